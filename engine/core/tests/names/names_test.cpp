#include "jx_core/names/jx_crc32.h"
#include "jx_core/names/jx_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{

// A name of exactly length characters, distinct for each (tag, i).
std::string MakeName(const char* tag, int i, u32 length)
{
    std::string s = std::string(tag) + "_" + std::to_string(i) + "_";
    s.resize(length, 'x');
    return s;
}

} // namespace

TEST(Names, EmptyNullAndDefaultShareTheEmptyRecord)
{
    CKName byDefault;
    CKName fromNull(nullptr);
    CKName fromEmpty("");
    CKName reset("something");
    reset.Set(nullptr);
    EXPECT_EQ(byDefault, fromNull);
    EXPECT_EQ(byDefault, fromEmpty);
    EXPECT_EQ(byDefault, reset);
    EXPECT_EQ(byDefault.GetHash(), 0u);
    EXPECT_STREQ(byDefault.GetText(), "");
    EXPECT_TRUE(byDefault.IsEmpty());
}

TEST(Names, EqualTextsShareOneRecord)
{
    // Names stay interned for the program: each run takes new ones.
    static int s_Run = 0;
    const std::string alpha = "Names.Interning.Alpha." + std::to_string(s_Run);
    const std::string beta = "Names.Interning.Beta." + std::to_string(s_Run++);
    u32 before = CKName::GetRecordCount();
    CKName a(alpha.c_str());
    CKName b;
    b = alpha.c_str();
    CKName c(beta.c_str());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetRecord(), b.GetRecord());
    EXPECT_NE(a, c);
    EXPECT_EQ(CKName::GetRecordCount(), before + 2);
    EXPECT_EQ(a.GetHash(), KCRC32String(alpha.c_str()));
    EXPECT_STREQ(c.GetText(), beta.c_str());
    // Case matters: the hash is the plain CRC-32.
    std::string shouted = alpha;
    for (char& ch : shouted)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    CKName upper(shouted.c_str());
    EXPECT_NE(upper, a);
}

TEST(Names, FindAnswersWhetherTheTextIsKnown)
{
    CKName out("Names.Find.Untouched");
    const SKNameRecord* untouched = out.GetRecord();
    EXPECT_FALSE(CKName::Find("Names.Find.NeverInterned", out));
    EXPECT_EQ(out.GetRecord(), untouched) << "out is written only when found";

    CKName known("Names.Find.Known");
    u32 before = CKName::GetRecordCount();
    EXPECT_TRUE(CKName::Find("Names.Find.Known", out));
    EXPECT_EQ(out, known);
    const SKNameRecord* record = nullptr;
    EXPECT_TRUE(CKName::Find("Names.Find.Known", record));
    EXPECT_EQ(record, known.GetRecord());
    EXPECT_FALSE(CKName::Find("Names.Find.StillUnknown", record));
    EXPECT_EQ(record, known.GetRecord());
    EXPECT_EQ(CKName::GetRecordCount(), before) << "Find never adds";
    EXPECT_TRUE(CKName::Find("", out));
    EXPECT_TRUE(out.IsEmpty());
}

TEST(Names, RecordsPackIntoChunksAndANewChunkStartsWhenOneDoesNotFit)
{
    CKName::ReleaseChunks();
    EXPECT_EQ(CKName::GetChunkCount(), 0u);
    EXPECT_EQ(CKName::GetRecordCount(), 0u);

    // Records of one size that fill the first chunk's room exactly but one.
    const u32 room = CKName::CHUNK_SIZE - CKName::CHUNK_HEADER_SIZE;
    u32 length = 83;
    u32 size = CKName::GetRecordSize(length);
    ASSERT_EQ(room % size, 0u) << "pick a length whose records tile a chunk";
    u32 perChunk = room / size;
    CKName previous;
    for (u32 i = 0; i + 1 < perChunk; ++i)
    {
        CKName n(MakeName("fill", int(i), length).c_str());
        if (i > 0)
        {
            EXPECT_EQ(reinterpret_cast<const u8*>(n.GetRecord()) - reinterpret_cast<const u8*>(previous.GetRecord()),
                      sptr(size));
        }
        previous = n;
    }
    EXPECT_EQ(CKName::GetChunkCount(), 1u);

    // One slot of `size` bytes is left; a larger record starts a new chunk.
    u32 longer = length + 8;
    ASSERT_GT(CKName::GetRecordSize(longer), size);
    CKName big(MakeName("big", 0, longer).c_str());
    EXPECT_EQ(CKName::GetChunkCount(), 2u);
    // The rest of the old chunk stays empty: the next small record follows the
    // big one in the new chunk.
    CKName next(MakeName("next", 0, length).c_str());
    EXPECT_EQ(CKName::GetChunkCount(), 2u);
    EXPECT_EQ(reinterpret_cast<const u8*>(next.GetRecord()) - reinterpret_cast<const u8*>(big.GetRecord()),
              sptr(CKName::GetRecordSize(longer)));
    EXPECT_EQ(CKName::GetRecordCount(), perChunk + 1);

    // A name longer than a chunk gets a chunk of its own; the current chunk
    // keeps filling afterwards.
    std::string huge(3 * CKName::CHUNK_SIZE, 'h');
    CKName hugeName(huge.c_str());
    EXPECT_EQ(hugeName.GetText(), huge);
    EXPECT_EQ(hugeName.GetHash(), KCRC32String(huge.c_str()));
    EXPECT_EQ(CKName::GetChunkCount(), 3u);
    CKName after(MakeName("after", 0, length).c_str());
    EXPECT_EQ(reinterpret_cast<const u8*>(after.GetRecord()) - reinterpret_cast<const u8*>(next.GetRecord()),
              sptr(size));
    EXPECT_EQ(CKName(huge.c_str()), hugeName);

    // Every record is still found.
    for (u32 i = 0; i + 1 < perChunk; ++i)
    {
        CKName out;
        ASSERT_TRUE(CKName::Find(MakeName("fill", int(i), length).c_str(), out)) << i;
        EXPECT_EQ(out.GetText(), MakeName("fill", int(i), length));
    }

    CKName::ReleaseChunks();
    EXPECT_EQ(CKName::GetChunkCount(), 0u);
    CKName out;
    EXPECT_FALSE(CKName::Find(MakeName("fill", 0, length).c_str(), out));
    CKName again(MakeName("fill", 0, length).c_str());
    EXPECT_EQ(again.GetText(), MakeName("fill", 0, length));
}
