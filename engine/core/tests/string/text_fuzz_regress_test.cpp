// Text files and stream strings against the inputs the text_stream fuzz
// target found worth keeping, and the seed corpus of that target, written by
// the streams' own writers (JX_WRITE_TEXT_CORPUS=1 rewrites the files).
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string.h"

#include "test_common/seed_corpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

using FuzzBytes = std::vector<u8>;

FuzzBytes Text(const std::string& s)
{
    return FuzzBytes(s.begin(), s.end());
}

// Stream strings written by the writers, in the given byte order.
FuzzBytes Strings(bool native, const std::vector<std::string>& texts)
{
    std::vector<u8> block(4096);
    CKMemoryFile out;
    EXPECT_TRUE(out.OpenMemory(block.data(), 0, u32(block.size()), eWrite,
                               native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED, "seed"));
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (i % 2 == 0)
        {
            EXPECT_TRUE(KStreamWriteString(&out, texts[i].c_str()));
        }
        else
        {
            CKStrUTF8 s;
            s.AssignUTF8(texts[i].c_str());
            EXPECT_TRUE(s.Write(&out));
        }
    }
    block.resize(out.GetFileSize());
    return block;
}

// UTF-16 with its mark, from code units.
FuzzBytes Wide(bool littleEndian, const std::u16string& units)
{
    FuzzBytes b = littleEndian ? FuzzBytes{0xFF, 0xFE} : FuzzBytes{0xFE, 0xFF};
    for (char16_t u : units)
    {
        u8 lo = u8(u & 0xFF), hi = u8(u >> 8);
        b.push_back(littleEndian ? lo : hi);
        b.push_back(littleEndian ? hi : lo);
    }
    return b;
}

std::vector<std::pair<std::string, FuzzBytes>> SeedCorpus()
{
    FuzzBytes bom = {0xEF, 0xBB, 0xBF};
    FuzzBytes utf8Marked = bom;
    for (u8 c : Text("Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC\n"))
        utf8Marked.push_back(c);
    return {
        {"ascii.txt", Text("line one\r\nline two\n")},
        {"utf8_mark.txt", utf8Marked},
        {"utf8_plain.txt", Text("\xCE\xB1\xCE\xB2 \xF0\x9F\x8E\xB5")},
        {"latin1.txt", Text("caf\xE9 na\xEFve\n")},
        {"utf16le.txt", Wide(true, u"A\u00E9\u20AC\xD83C\xDFB5")},
        {"utf16be.txt", Wide(false, u"Z\xD83C\xDFB5.")},
        {"strings_native.bin", Strings(true, {"name", "\xC3\xA4rger", "", "levels/one"})},
        {"strings_swapped.bin", Strings(false, {"swapped", "text"})},
    };
}

bool ReadText(const FuzzBytes& bytes, CKStrUTF8* out)
{
    FuzzBytes copy = bytes;
    copy.push_back(0);
    CKMemoryFile file;
    EXPECT_TRUE(file.OpenMemory(copy.data(), u32(bytes.size()), u32(bytes.size()), eRead, KFILE_FLAG_NATIVE, "t"));
    return out->ReadTextStream(&file);
}

// The committed seeds are current, and each is read as its writer meant.
TEST(TextFuzzCorpus, SeedsAreCurrentAndRead)
{
    std::string corpus = JxTest::SeedCorpusDir(__FILE__, "text_stream_corpus");
    for (const auto& seed : SeedCorpus())
    {
        SCOPED_TRACE(seed.first);
        JxTest::CheckOrWriteSeed(corpus, seed.first, seed.second, "JX_WRITE_TEXT_CORPUS");
    }
    CKStrUTF8 text;
    ASSERT_TRUE(ReadText(SeedCorpus()[4].second, &text));
    EXPECT_STREQ(text.GetText(), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
    EXPECT_EQ(text.GetCharCount(), 4u);
    ASSERT_TRUE(ReadText(SeedCorpus()[3].second, &text));
    EXPECT_STREQ(text.GetText(), "caf\xC3\xA9 na\xC3\xAFve\n");
}

} // namespace
