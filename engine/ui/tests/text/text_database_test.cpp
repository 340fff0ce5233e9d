// Localisation files: reading, refusing malformed files, variant choice,
// variable expansion and the loaded-file set.
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/math/jx_rand.h"
#include "lng/lng.h"
#include "tests/support/ui_test_support.h"
#include "ui/text/jx_text_database.h"

#include <cstring>
#include <set>

namespace
{
using JxLng::SFaults;
using JxLng::SSource;
using JxLng::SText;
using JxLng::SVariant;

// Five texts in ascending id order, which the format demands. In a variant the number is the
// context it answers to, the first flag turns on variable expansion and a false second flag drops
// it, as with "Gone". Id 0x01037010 has two variants for context 1 and one for context 2.
SSource Sample()
{
    SSource s;
    s.m_Texts = {{0x0103700B, {{"Play", 0}}},
                 {0x01037010, {{"Hop", 1}, {"Leap", 1}, {"Jump", 2}}},
                 {0x01037020, {{"Gone", 0, false, false}}},
                 {0x01037030, {{"Press %(JUMP) now", 0, true}}},
                 {0x01037040, {{"\xC3\xA9t\xC3\xA9 \xD0\x96", 0}}}};
    return s;
}

void Append(std::vector<u8>& out, u32 value)
{
    // Lowest byte first: 0x01000002 is written as 02 00 00 01.
    for (u32 i = 0; i < 4; ++i)
    {
        out.push_back(u8(value >> (8 * i)));
    }
}

class TextDatabase : public uitest::CTextFixture
{
protected:
    // Writes the bytes into the data root and loads them through the manager; 0 means the file was
    // refused. Loads under the same path share one entry, so tests that need several files pass
    // different paths.
    u32 Load(const std::vector<u8>& bytes, const char* path = "common/localization/en.lng")
    {
        m_Root.Write(path, bytes);
        return Manager().LoadTextFile(path);
    }
    std::string Text(u32 id, s32 context = 0)
    {
        CKStrUTF8 out;
        return Manager().GetText(out, id, context) ? std::string(out.GetText()) : std::string("<none>");
    }
};

TEST_F(TextDatabase, ReadsTextsCodePointsAndVariantsOfABuiltFile)
{
    ASSERT_NE(0u, Load(JxLng::Build(Sample())));
    EXPECT_EQ("Play", Text(0x0103700B));
    // Only "Jump" answers to context 2, so the result is certain; context 1 would leave a random
    // pick between two.
    EXPECT_EQ("Jump", Text(0x01037010, 2));
    EXPECT_EQ("\xC3\xA9t\xC3\xA9 \xD0\x96", Text(0x01037040));
    // Every code point of the kept texts reaches the charset, dropped ones not.
    const CKHashMap<u32, u32>& charset = Manager().GetCharset();
    // '%' is here because the charset is taken from the stored text, before variables are
    // expanded.
    for (u32 c : {u32('P'), 0xE9u, 0x416u, u32('%'), u32(' ')})
    {
        EXPECT_TRUE(charset.Contains(c)) << std::hex << c;
    }
    // 'G' occurs in "Gone" alone, whose variant was dropped.
    EXPECT_FALSE(charset.Contains(u32('G')));
}

TEST_F(TextDatabase, AbsentTextsAndVariantsTheFilterRejects)
{
    ASSERT_NE(0u, Load(JxLng::Build(Sample())));
    const CKTextFile* file = Manager().GetDatabase()->GetFile(Manager().GetTextFileId("common/localization/en.lng"));
    ASSERT_NE(nullptr, file);
    // Found, but its only variant was dropped.
    EXPECT_GE(file->FindText(0x01037020), 0);
    // A record can exist while none of its variants can be used; the lookup then fails just as for
    // an unknown id.
    EXPECT_EQ("<none>", Text(0x01037020));
    // No bit in common with the mask, id 0, and ids between records.
    EXPECT_EQ(-1, file->FindText(0x10000000));
    EXPECT_EQ(-1, file->FindText(0));
    // Falls between 0x0103700B and 0x01037010 and shares bits with both, so the mask cannot reject
    // it and the search itself has to.
    EXPECT_EQ(-1, file->FindText(0x0103700C));
    // The default filter takes the context as the key.
    EXPECT_EQ("<none>", Text(0x01037010, 3));
    // Starts filled to show that a failed lookup empties the output and does not leave the old
    // text in it.
    CKStrUTF8 out("stale");
    EXPECT_FALSE(Manager().GetText(out, 0x01037099, 0));
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(TextDatabase, BinarySearchFindsEveryRecordOfLargeAndSmallFiles)
{
    // Small counts bring out errors at the ends of the search and at odd and even halves; 1000
    // makes it go deep.
    for (u32 count : {1u, 2u, 3u, 4u, 5u, 17u, 1000u})
    {
        SSource s;
        for (u32 i = 0; i < count; ++i)
        {
            // Ids three apart leave gaps to probe: with records 0x100 and 0x103, the ids 0x101 and
            // 0x104 have to miss, the last of them beyond the end.
            s.m_Texts.push_back({0x100 + 3 * i, {{"t" + std::to_string(i), 0}}});
        }
        CKTextFile file;
        const std::vector<u8> bytes = JxLng::Build(s);
        ASSERT_TRUE(file.ReadBuffer(bytes.data(), u32(bytes.size())));
        for (u32 i = 0; i < count; ++i)
        {
            EXPECT_EQ(s32(i), file.FindText(0x100 + 3 * i)) << count;
            EXPECT_EQ(-1, file.FindText(0x101 + 3 * i)) << count;
        }
    }
}

TEST_F(TextDatabase, OnlyTheFirstEightAcceptedVariantsAreDrawnFrom)
{
    SSource s;
    s.m_Texts.push_back({0x20, {}});
    for (u32 i = 0; i < 10; ++i)
    {
        // All ten variants answer to context 0, so each of them passes the filter and only the
        // limit of eight can keep v8 and v9 out.
        s.m_Texts[0].m_Variants.push_back({"v" + std::to_string(i), 0});
    }
    ASSERT_NE(0u, Load(JxLng::Build(s)));
    std::set<std::string> seen;
    // A fixed seed makes the run repeatable. With 400 draws among eight, the chance of missing one
    // is negligible.
    KSRand(7);
    for (u32 i = 0; i < 400; ++i)
    {
        seen.insert(Text(0x20));
    }
    EXPECT_EQ((std::set<std::string>{"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7"}), seen);
    // The draw comes from the engine's seedable source.
    KSRand(11);
    const std::string first = Text(0x20);
    KSRand(11);
    // Seeding with the same number again has to repeat the pick, which shows that no other source
    // of chance is involved.
    EXPECT_EQ(first, Text(0x20));
}

struct SExpansion
{
    const char* m_Source;
    const char* m_Expected;
};

// X expands to another variable, which makes nesting visible; SELF brings itself back each time
// and would never end without a limit. Unknown names give an empty text.
void Variables(u32, s32, const CKStrUTF8& name, CKStrUTF8& out)
{
    const std::string n = name.GetText();
    out.AssignUTF8(n == "X" ? "%(Y)" : n == "Y" ? "z" : n == "SELF" ? "a%(SELF)" : "");
}

TEST_F(TextDatabase, VariablesExpandThroughTheCallbackAndStopAfterEightLevels)
{
    // "%(X)" takes two levels: first to "%(Y)", then to "z". A '%' without a bracket stays as it
    // is, except at the very end of the text, where it is dropped; an unclosed "%(" swallows the
    // rest. SELF adds one 'a' on each of its eight levels.
    const SExpansion cases[] = {
        {"A%(X)B", "AzB"},
        {"100%", "100"},
        {"%%", "%%"},
        {"50% off", "50% off"},
        {"%(open", ""},
        {"a%(Y)%(Y)", "azz"},
        {"%(NONE)!", "!"},
        {"\xC3\xA9%(Y)\xC3\xA9", "\xC3\xA9z\xC3\xA9"},
        // A value that names itself: eight levels, then nothing.
        {"%(SELF)", "aaaaaaaa"},
    };
    SSource s;
    u32 id = 0x40;
    for (const SExpansion& c : cases)
    {
        // Ids run upwards from 0x40 in table order, and the second loop counts the same way, so
        // each case meets its own text.
        s.m_Texts.push_back({id++, {{c.m_Source, 0, true}}});
    }
    ASSERT_NE(0u, Load(JxLng::Build(s)));
    Manager().SetVariableCallback(Variables);
    id = 0x40;
    for (const SExpansion& c : cases)
    {
        EXPECT_EQ(c.m_Expected, Text(id++)) << c.m_Source;
    }
}

TEST_F(TextDatabase, VariablesStayLiteralWhenTheFileDoesNotExpand)
{
    SSource s;
    // The file's flags outrank the variant's own: expansion is asked for here but does not happen,
    // and the callback's value for X does not appear.
    s.m_Flags = 0;
    s.m_Texts.push_back({0x40, {{"A%(X)B", 0, true}}});
    ASSERT_NE(0u, Load(JxLng::Build(s)));
    Manager().SetVariableCallback(Variables);
    EXPECT_EQ("A%(X)B", Text(0x40));
}

// The lock is recursive: a callback may use the manager again.
void NestedLookup(u32, s32, const CKStrUTF8&, CKStrUTF8& out)
{
    // A string of its own, so the inner lookup does not write into the one being built. The text
    // it fetches has no variables, which ends the recursion.
    CKStrUTF8 inner;
    CKTextManager::GetInstance()->GetText(inner, 0x0103700B, 0);
    out.Assign(inner);
}

TEST_F(TextDatabase, ACallbackMayCallTheManagerAgain)
{
    ASSERT_NE(0u, Load(JxLng::Build(Sample())));
    Manager().SetVariableCallback(NestedLookup);
    // "%(JUMP)" is replaced by "Play", the text the callback looked up while the outer lookup was
    // still running.
    EXPECT_EQ("Press Play now", Text(0x01037030));
}

TEST_F(TextDatabase, MalformedFilesAreRefusedAndChangeNothing)
{
    const std::vector<u8> good = JxLng::Build(Sample());
    std::vector<u8> unterminated = good;
    // The last byte of the file is the zero that ends the last text; overwriting it lets that text
    // run off the pool.
    unterminated.back() = 'x';
    std::vector<u8> unsorted;
    // Five header words, then two records of four words with ids 2 and 1, in that order, then the
    // pool size of 4. Apart from the order the file is consistent: the id mask 3 covers both ids,
    // and offsets 0 and 2 point at "a" and "b".
    for (u32 w : {1u, 0x3u, 2u, 2u, 0u, 2u, 1u, 0x01000000u, 0u, 1u, 1u, 0x01000002u, 0u, 4u})
    {
        Append(unsorted, w);
    }
    unsorted.insert(unsorted.end(), {'a', 0, 'b', 0});
    // 65,537 kept variants: the first-variant index no longer fits.
    SSource many;
    many.m_Texts.push_back({1, std::vector<SVariant>(65535, SVariant{"", 0})});
    many.m_Texts.push_back({2, std::vector<SVariant>(2, SVariant{"", 0})});
    // Its first variant has index 65,537, which would wrap to 1 in 16 bits and point into the
    // first text.
    many.m_Texts.push_back({4, {{"", 0}}});
    struct SCase
    {
        const char* m_Name;
        // In SFaults the first value is the length to cut the file to, or -1 for none, the letter
        // names the count to falsify and the flag spoils an offset. A cut at 24 leaves the 20-byte
        // header and one code point.
        std::vector<u8> m_Bytes;
    } cases[] = {
        {"empty", {}},
        {"header cut", JxLng::Build(Sample(), SFaults{10, 0, false})},
        {"code points cut", JxLng::Build(Sample(), SFaults{24, 0, false})},
        {"records cut", JxLng::Build(Sample(), SFaults{s64(good.size()) - 40, 0, false})},
        {"pool cut", JxLng::Build(Sample(), SFaults{s64(good.size()) - 2, 0, false})},
        {"kept beyond V", JxLng::Build(Sample(), SFaults{-1, 'V', false})},
        {"records beyond N", JxLng::Build(Sample(), SFaults{-1, 'N', false})},
        {"code points beyond M", JxLng::Build(Sample(), SFaults{-1, 'M', false})},
        {"pool beyond P", JxLng::Build(Sample(), SFaults{-1, 'P', false})},
        {"offset past the pool", JxLng::Build(Sample(), SFaults{-1, 0, true})},
        {"text not terminated", unterminated},
        {"ids out of order", unsorted},
        {"more than 65,536 variants", JxLng::Build(many)},
    };
    for (const SCase& c : cases)
    {
        // The path is the same for each case, which works because a refused file leaves no entry
        // that the next load could find.
        EXPECT_EQ(0u, Load(c.m_Bytes)) << c.m_Name;
        EXPECT_EQ(0u, Manager().GetDatabase()->GetFileCount()) << c.m_Name;
        // Checks that no code points slip into the charset from a file that is refused late, after
        // its code points were already read.
        EXPECT_EQ(0u, Manager().GetCharset().GetCount()) << c.m_Name;
    }
    // The same bytes untouched load.
    EXPECT_NE(0u, Load(good));
}

TEST_F(TextDatabase, OnePathIsOneCountedEntryAndTheSeventeenthFileIsRefused)
{
    m_Root.Write("common/localization/en.lng", JxLng::Build(Sample()));
    const u32 id = Manager().LoadTextFile("common/localization/en.lng");
    ASSERT_NE(0u, id);
    // Backslashes and "./" are evened out before paths are compared, so this names the same file
    // and raises its count to two.
    EXPECT_EQ(id, Manager().LoadTextFile("common\\localization/./en.lng"));
    EXPECT_EQ(1u, Manager().GetDatabase()->GetFileCount());
    Manager().UnloadTextFile(id);
    // One of the two loads still holds the file, so its texts stay available until the second
    // unload.
    EXPECT_EQ("Play", Text(0x0103700B));
    Manager().UnloadTextFile(id);
    EXPECT_EQ("<none>", Text(0x0103700B));
    Manager().UnloadTextFile(id); // unknown now: ignored
    EXPECT_EQ(0u, Manager().LoadTextFile("common/localization/missing.lng"));

    // The database is empty again at this point, so all places are free. Each file gets its own
    // path, since a repeated one would only raise a count.
    for (u32 i = 0; i < CKTextDatabase::MAX_FILES; ++i)
    {
        ASSERT_NE(0u, Load(JxLng::Build(Sample()), ("f" + std::to_string(i) + ".lng").c_str())) << i;
    }
    EXPECT_EQ(0u, Load(JxLng::Build(Sample()), "f16.lng"));
    // The refused file must not push out one that was already loaded.
    EXPECT_EQ(CKTextDatabase::MAX_FILES, Manager().GetDatabase()->GetFileCount());
}

TEST_F(TextDatabase, SwappedStreamsReadBigEndianWords)
{
    SSource s;
    s.m_Texts.push_back({0x20, {{"ab", 0}}});
    // Built in the normal byte order and turned around below, so the test needs no second writer.
    std::vector<u8> bytes = JxLng::Build(s);
    // Twelve words (header, two code points, one record, P), then the pool.
    ASSERT_EQ(12u * 4 + 3, bytes.size());
    for (size_t w = 0; w < 12; ++w)
    {
        // Swaps the outer and then the inner bytes: 20 00 00 00 becomes 00 00 00 20. The pool is
        // left alone, as single bytes have no order.
        std::swap(bytes[4 * w], bytes[4 * w + 3]);
        std::swap(bytes[4 * w + 1], bytes[4 * w + 2]);
    }
    CKMemoryFile stream;
    // The swapped flag on the stream is what tells the reader to turn each word back; the data
    // itself carries no such mark in this test.
    ASSERT_TRUE(
        stream.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, KFILE_FLAG_SWAPPED, "swapped"));
    CKTextFile file;
    ASSERT_TRUE(file.Read(&stream));
    CKStrUTF8 out;
    EXPECT_TRUE(file.GetText(out, 0x20, 0));
    EXPECT_STREQ("ab", out.GetText());
}

TEST_F(TextDatabase, TheCharsetStopsAtItsTenThousandthEntry)
{
    // Goes five beyond the limit with values that are all different, so the last five have to be
    // turned away.
    for (u32 c = 1; c <= CKTextManager::CHARSET_MAX + 5; ++c)
    {
        Manager().AddCodePoint(c);
    }
    EXPECT_EQ(CKTextManager::CHARSET_MAX, Manager().GetCharset().GetCount());
    // A new code point gets null once the charset is full.
    EXPECT_EQ(nullptr, Manager().AddCodePoint(CKTextManager::CHARSET_MAX + 6));
    // One that is already in still gets its entry, even when the charset is full.
    ASSERT_NE(nullptr, Manager().AddCodePoint(1));
    // Code point 1 has been added three times by now and its value is still 1, so the value is not
    // a count of additions.
    EXPECT_EQ(1u, *Manager().AddCodePoint(1));
}

} // namespace
