// The ".lng" writer's word layout, its XML source rules and the dump.
#include "lng/lng.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Takes a word index, not a byte offset; the caller must keep index * 4 + 3 inside the vector.
u32 Word(const std::vector<u8>& b, size_t index)
{
    const size_t at = index * 4;
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

TEST(LngWriter, WordsFollowTheFileLayout)
{
    JxLng::SSource source;
    // Given out of order to show the sort; 0x30 | 0x11 makes the mask 0x31. "gone" is dropped, so
    // it adds no code points and no pool bytes, yet it keeps its place in the record with offset
    // 4, the pool size after "a" and "b" with their NULs.
    source.m_Texts = {{0x30, {{"b", 7, true}, {"gone", 1, false, false}}}, {0x11, {{"a", 0}}}};
    const std::vector<u8> bytes = JxLng::Build(source);
    // flags, mask, V, N, M, code points a b, then the records sorted by id.
    const u32 expected[] = {1,          0x31, 2,    2, 2,          'a', 'b',        0x11, 1,
                            0x01000000, 0,    0x30, 2, 0x01800002, 7,   0x00000004, 1,    4};
    for (size_t i = 0; i < sizeof expected / 4; ++i)
    {
        EXPECT_EQ(expected[i], Word(bytes, i)) << i;
    }
    // Eighteen words and a pool of 4 bytes make 76 bytes. An ASSERT, so that the compare below
    // cannot read past a short vector.
    ASSERT_EQ(sizeof expected + 4, bytes.size());
    EXPECT_EQ(0, std::memcmp(&bytes[sizeof expected], "a\0b\0", 4));
}

TEST(LngWriter, TheXmlSourceNeedsDistinctIds)
{
    JxLng::SSource source;
    std::string error;
    ASSERT_TRUE(JxLng::ParseXml("<texts flags=\"0\"><text id=\"0x10\"><variant key=\"2\" vars=\"true\">x</variant>"
                                "<variant kept=\"false\">y</variant></text></texts>",
                                &source, &error))
        << error;
    EXPECT_EQ(0u, source.m_Flags);
    ASSERT_EQ(1u, source.m_Texts.size());
    ASSERT_EQ(2u, source.m_Texts[0].m_Variants.size());
    EXPECT_EQ(2u, source.m_Texts[0].m_Variants[0].m_Key);
    EXPECT_TRUE(source.m_Texts[0].m_Variants[0].m_Variables);
    EXPECT_FALSE(source.m_Texts[0].m_Variants[1].m_Kept);
    // In turn: one id written in two ways, an id that is no number, id zero, a wrong root and
    // broken XML.
    for (const char* bad : {"<texts><text id=\"0x10\"/><text id=\"16\"/></texts>", "<texts><text id=\"x\"/></texts>",
                            "<texts><text id=\"0\"/></texts>", "<other/>", "<texts"})
    {
        EXPECT_FALSE(JxLng::ParseXml(bad, &source, &error)) << bad;
    }
}

TEST(LngWriter, TheDumpListsTextsAndStopsAtBrokenCounts)
{
    JxLng::SSource source;
    source.m_Texts = {{0x11, {{"hello", 3}}}};
    const std::vector<u8> good = JxLng::Build(source);
    const std::string dump = JxLng::Dump(good.data(), good.size());
    EXPECT_NE(std::string::npos, dump.find("text 0x00000011")) << dump;
    EXPECT_NE(std::string::npos, dump.find("key 3 @0 \"hello\"")) << dump;
    // The pool's size word 6 is now read as the id of a second record, and "hell" as its variant
    // count 0x6C6C6568, far more than the 2 bytes left can hold.
    const std::vector<u8> badN = JxLng::Build(source, JxLng::SFaults{-1, 'N', false});
    EXPECT_NE(std::string::npos, JxLng::Dump(badN.data(), badN.size()).find("beyond the file"));
    // The pool is 6 bytes, "hello" and its NUL, so the broken offset is 6.
    const std::vector<u8> badOffset = JxLng::Build(source, JxLng::SFaults{-1, 0, true});
    EXPECT_NE(std::string::npos, JxLng::Dump(badOffset.data(), badOffset.size()).find("outside the pool"));
    // Seven bytes hold one whole word and only 3 bytes of the second.
    EXPECT_EQ("truncated header\n", JxLng::Dump(good.data(), 7));
}
} // namespace
