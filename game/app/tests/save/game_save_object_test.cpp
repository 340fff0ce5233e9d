// The save object's "option" and "progression" blocks: the dirty rule, the
// stored bytes, round trips in both byte orders and through the payload,
// and blocks that are short or hold values out of range.
#include "jx_app/save/game_save_object.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using game::CDefaultSaveObject;
// The two blocks take 20 and 1705 bytes, so 4096 leaves room for both along with their headers.
constexpr u32 PAYLOAD = 4096;

// The bytes of one block of a saved payload (empty when absent).
std::vector<u8> BlockOf(const CDefaultSaveObject& save, const char* name)
{
    // A block is found by the CRC of its name. Its length sits at byte 4 of an 8-byte header and
    // the data follows directly. The length is copied out with memcpy, since nothing here promises
    // that the header is aligned for a u32.
    const u8* header = save.FindBlock(KCRC32String(name));
    if (header == nullptr)
        return {};
    u32 length;
    std::memcpy(&length, header + 4, 4);
    return std::vector<u8>(header + 8, header + 8 + length);
}

// Sets the values that ExpectFilled looks for. The two functions are a pair: a value changed here
// has to change there as well.
void Fill(CDefaultSaveObject& save)
{
    save.SetEffectsVolume(0.25f);
    save.SetCharacterVolume(0.5f);
    save.SetEnvironmentVolume(0.75f);
    save.SetHelpAtStart(true);
    save.SetUseVibrations(false);
    save.SetHelpUsesVisual(false);
    save.SetImageQuality(1);
    save.SetLevelCompleted(3, true);
    save.SetBestTime(3, 125500);
    // All eight bytes differ, so a score cut to 32 bits or stored with its halves exchanged cannot
    // compare equal.
    save.SetBestScore(3, 0x0123456789ABCDEFll);
    save.SetFailCount(3, 12);
    // Level 99 has the last of the 100 records, and the negative score shows that the sign
    // survives.
    save.SetBestScore(99, -5);
    save.SetStoryProgress(7);
    save.SetFirstLaunch(false);
}

// Checks the values from Fill and also some that Fill leaves alone, such as level 4 and the fail
// count of level 0. A record read at the wrong offset would spill into those.
void ExpectFilled(const CDefaultSaveObject& save)
{
    EXPECT_FLOAT_EQ(0.25f, save.GetEffectsVolume());
    EXPECT_FLOAT_EQ(0.5f, save.GetCharacterVolume());
    EXPECT_FLOAT_EQ(0.75f, save.GetEnvironmentVolume());
    EXPECT_TRUE(save.GetHelpAtStart());
    EXPECT_FALSE(save.GetUseVibrations());
    EXPECT_TRUE(save.GetHelpUsesVibrations());
    EXPECT_FALSE(save.GetHelpUsesVisual());
    EXPECT_EQ(1, save.GetImageQuality());
    EXPECT_TRUE(save.IsLevelCompleted(3));
    EXPECT_FALSE(save.IsLevelCompleted(4));
    EXPECT_EQ(125500u, save.GetBestTime(3));
    EXPECT_EQ(CDefaultSaveObject::NO_TIME, save.GetBestTime(4));
    EXPECT_EQ(0x0123456789ABCDEFll, save.GetBestScore(3));
    EXPECT_EQ(-5, save.GetBestScore(99));
    EXPECT_EQ(12, save.GetFailCount(3));
    EXPECT_EQ(-1, save.GetFailCount(0));
    EXPECT_EQ(7, save.GetStoryProgress());
    EXPECT_FALSE(save.IsFirstLaunch());
}

// Save's argument picks the part to write: 1 is the option block, 2 the progression block, and 0
// in the later tests writes both. A dirty flag falls only when its own block is written.
TEST(SaveObject, DirtyFlagsFollowChangesAndTheWrittenPart)
{
    CDefaultSaveObject save(PAYLOAD);
    save.SetCharacterVolume(1.0f); // the default: no change
    save.SetFailCount(200, 3);     // no such level
    EXPECT_FALSE(save.AreOptionsDirty());
    EXPECT_FALSE(save.IsProgressionDirty());
    // One change for each block, so both flags are up before the first save and each save can be
    // seen to clear just one.
    save.SetCharacterVolume(0.5f);
    save.SetBestTime(2, 1000);
    ASSERT_TRUE(save.Save(1));
    EXPECT_FALSE(save.AreOptionsDirty());
    EXPECT_TRUE(save.IsProgressionDirty());
    EXPECT_EQ(CDefaultSaveObject::OPTION_BLOCK_SIZE, BlockOf(save, "option").size());
    EXPECT_TRUE(BlockOf(save, "progression").empty());
    ASSERT_TRUE(save.Save(2));
    EXPECT_FALSE(save.IsProgressionDirty());
    // Other parts touch nothing.
    save.SetHelpAtStart(true);
    ASSERT_TRUE(save.Save(3));
    EXPECT_TRUE(save.AreOptionsDirty());

    save.ResetProgression();
    EXPECT_TRUE(save.IsFirstLaunch());
    EXPECT_EQ(0, save.GetStoryProgress());
    // The best time set earlier survives, so the reset leaves the level records as they are.
    EXPECT_EQ(1000u, save.GetBestTime(2));
}

// A record is a completed flag (1 byte), best time (4), fail count (4) and best score (8), 17
// bytes in all. After the 100 records come the story index (4 bytes) and the first launch flag
// (1).
TEST(SaveObject, ProgressionBytesAreLittleEndianRecordsOfSeventeen)
{
    CDefaultSaveObject save(PAYLOAD);
    // 125500 is 0x0001EA3C, which gives the bytes 3C EA 01 00 in the expected record.
    save.SetBestTime(1, 125500);
    save.SetFailCount(1, 2);
    save.SetBestScore(1, 0x1122334455667788ll);
    save.SetStoryProgress(5);
    ASSERT_TRUE(save.Save(0));
    const std::vector<u8> block = BlockOf(save, "progression");
    // 100 records of 17 bytes plus the tail of 5 make 1705.
    ASSERT_EQ(1705u, block.size());
    const std::vector<u8> record(block.begin() + 17, block.begin() + 34);
    const std::vector<u8> expected = {0,    0x3C, 0xEA, 0x01, 0x00, 2,    0,    0,   0,
                                      0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(expected, record);
    // Story index 5 in little-endian order, then 1 because the first launch flag was never
    // cleared.
    const std::vector<u8> tail(block.end() - 5, block.end());
    EXPECT_EQ((std::vector<u8>{5, 0, 0, 0, 1}), tail);
}

TEST(SaveObject, BlocksRoundTripInBothByteOrders)
{
    for (u32 flags : {u32(KFILE_FLAG_NATIVE), u32(KFILE_FLAG_SWAPPED)})
    {
        SCOPED_TRACE(flags);
        std::vector<u8> bytes(2048);
        {
            // One save object at a time: it is the process's.
            CDefaultSaveObject written(PAYLOAD);
            Fill(written);
            CKMemoryFile out;
            ASSERT_TRUE(out.OpenMemory(bytes.data(), 0, u32(bytes.size()), eWrite, flags, "blocks"));
            ASSERT_TRUE(written.WriteOptions(&out));
            ASSERT_TRUE(written.WriteProgression(&out));
            // The blocks are written back to back without headers: 20 + 1705 = 1725. The reader
            // therefore has to take them in the same order.
            ASSERT_EQ(1725u, out.GetPosition());
        }
        // The first volume in the stream's order.
        const u8 quarter[4] = {0x00, 0x00, 0x80, 0x3E};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(quarter[flags == KFILE_FLAG_NATIVE ? i : 3 - i], bytes[i]);

        CDefaultSaveObject read(PAYLOAD);
        CKMemoryFile in;
        ASSERT_TRUE(in.OpenMemory(bytes.data(), 1725, 1725, eRead, flags, "blocks"));
        ASSERT_TRUE(read.ReadOptions(&in));
        ASSERT_TRUE(read.ReadProgression(&in));
        ExpectFilled(read);
    }
}

TEST(SaveObject, PayloadRoundTripKeepsTheMainVolumeOut)
{
    std::vector<u8> payload;
    {
        CDefaultSaveObject written(PAYLOAD);
        Fill(written);
        written.SetMainVolumeOption(0.3f);
        ASSERT_TRUE(written.Save(0));
        // The bytes are copied while the save object is alive, because the buffer belongs to it
        // and the next object is only made after it is gone.
        payload.assign(written.GetBuffer(), written.GetBuffer() + written.GetBufferSize());
    }
    CDefaultSaveObject read(PAYLOAD);
    ASSERT_TRUE(read.SetPayload(payload.data(), u32(payload.size())));
    ASSERT_TRUE(read.Load(0));
    ExpectFilled(read);
    // 0.3 was set before saving, yet the loaded object answers 1.0: the main volume does not
    // travel in the payload.
    EXPECT_FLOAT_EQ(1.0f, read.GetMainVolume());
}

TEST(SaveObject, ShortAndHostileBlocksKeepOrMendTheirValues)
{
    auto floatBytes = [](f32 v)
    {
        u8 b[4];
        std::memcpy(b, &v, 4);
        return std::vector<u8>(b, b + 4);
    };
    // Builds a 20-byte option block: three floats (12 bytes), four flag bytes and the quality as
    // four little-endian bytes. The quality is cast to u32 before shifting, so -3 becomes FD FF FF
    // FF.
    auto option = [&](f32 effects, f32 character, f32 environment, u8 flag, s32 quality)
    {
        std::vector<u8> b = floatBytes(effects);
        for (f32 v : {character, environment})
        {
            const std::vector<u8> f = floatBytes(v);
            b.insert(b.end(), f.begin(), f.end());
        }
        b.insert(b.end(), {flag, 0, flag, 0});
        for (u32 i = 0; i < 4; ++i)
            b.push_back(u8(u32(quality) >> (8 * i)));
        return b;
    };
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    // The fields after the bytes are the values expected once the block is read. A volume that is
    // NaN, infinite or outside 0 to 1 falls back to its default, so -0.1 gives 1.0 and not 0. The
    // quality is held to its range instead: -3 gives 0 and 9 gives 2.
    struct SCase
    {
        const char* m_What;
        std::vector<u8> m_Bytes;
        f32 m_Effects, m_Character, m_Environment;
        bool m_Flags;
        s32 m_Quality;
    } cases[] = {
        {"in range", option(0.5f, 0.0f, 1.0f, 1, 0), 0.5f, 0.0f, 1.0f, true, 0},
        {"NaN and out of range volumes", option(nan, -0.1f, 1.5f, 7, 9), 0.8f, 1.0f, 1.0f, true, 2},
        {"infinite volume, negative quality", option(0.1f, inf, 0.2f, 0, -3), 0.1f, 1.0f, 0.2f, false, 0},
        {"one byte short", std::vector<u8>(19, 0), 0.8f, 1.0f, 1.0f, true, 2},
        {"empty", {}, 0.8f, 1.0f, 1.0f, true, 2},
    };
    for (SCase& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        CDefaultSaveObject save(PAYLOAD);
        save.SetHelpAtStart(true); // a short block keeps what was there
        CKMemoryFile in;
        u8 none = 0;
        // data() of an empty vector may be null, so the empty case passes the address of a real
        // byte with length 0.
        u8* data = c.m_Bytes.empty() ? &none : c.m_Bytes.data();
        ASSERT_TRUE(
            in.OpenMemory(data, u32(c.m_Bytes.size()), u32(c.m_Bytes.size()), eRead, KFILE_FLAG_NATIVE, "option"));
        EXPECT_EQ(c.m_Bytes.size() == 20, save.ReadOptions(&in));
        EXPECT_FLOAT_EQ(c.m_Effects, save.GetEffectsVolume());
        EXPECT_FLOAT_EQ(c.m_Character, save.GetCharacterVolume());
        EXPECT_FLOAT_EQ(c.m_Environment, save.GetEnvironmentVolume());
        EXPECT_EQ(c.m_Bytes.size() == 20 ? c.m_Flags : true, save.GetHelpAtStart());
        EXPECT_EQ(c.m_Quality, save.GetImageQuality());
    }

    // A short progression block changes no level.
    std::vector<u8> shortBlock(1704, 0xFF);
    CDefaultSaveObject save(PAYLOAD);
    CKMemoryFile in;
    // One byte short of 1705. Had any of it been applied, the 0xFF in the first byte would mark
    // level 0 as completed.
    ASSERT_TRUE(in.OpenMemory(shortBlock.data(), 1704, 1704, eRead, KFILE_FLAG_NATIVE, "progression"));
    EXPECT_FALSE(save.ReadProgression(&in));
    EXPECT_FALSE(save.IsLevelCompleted(0));
    EXPECT_TRUE(save.IsFirstLaunch());
    // A whole one of hostile bytes: flags are 0 or 1, counts and the story
    // index stay in their range.
    std::vector<u8> hostile(1705, 0xFF);
    ASSERT_TRUE(in.OpenMemory(hostile.data(), 1705, 1705, eRead, KFILE_FLAG_NATIVE, "progression"));
    ASSERT_TRUE(save.ReadProgression(&in));
    EXPECT_TRUE(save.IsLevelCompleted(0));
    // Four bytes of 0xFF read as -1, which is still a permitted fail count; the same bytes as a
    // story index are below its range and become 0.
    EXPECT_EQ(-1, save.GetFailCount(0));
    EXPECT_EQ(0, save.GetStoryProgress());
    EXPECT_TRUE(save.IsFirstLaunch());
    hostile[17 * 100] = 0x80; // story index 0xFFFFFF80 is negative
    // Level 5's record starts at byte 85 and its fail count at byte 90. With these two edits the
    // count is 0x80FFFF00, far below -1, and is raised to -1.
    hostile[17 * 5 + 5] = 0x00;
    hostile[17 * 5 + 8] = 0x80; // fail count below -1
    ASSERT_TRUE(in.OpenMemory(hostile.data(), 1705, 1705, eRead, KFILE_FLAG_NATIVE, "progression"));
    ASSERT_TRUE(save.ReadProgression(&in));
    EXPECT_EQ(-1, save.GetFailCount(5));
    EXPECT_EQ(0, save.GetStoryProgress());
}

} // namespace
