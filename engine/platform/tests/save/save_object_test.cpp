// Save objects: the header, block rewriting with compaction, parts, absent
// blocks, blocks that do not fit, damaged or foreign payloads, the payload
// size from the save type, and the fuzz seeds written from the writer.
#include <gtest/gtest.h>

#include "jx_core/names/jx_crc32.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/system/jx_platform_system.h"
#include "test_common/seed_corpus.h"
#include "tests/support/save_doubles.h"

using namespace KPlatformUtility;
using SaveTest::GameSave;

namespace
{

// Puts four bytes together with the lowest first, so the bytes 20, 0, 0, 0 read as 20 whatever the
// byte order or alignment rules of the host. The offset counts from the start of the payload,
// header included, and offset + 4 must lie within the buffer.
u32 Word(const CSaveObject& save, u32 offset)
{
    const u8* p = save.GetBuffer() + offset;
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

// The inverse of Word: it writes straight into the object's buffer, past the block writer. The
// tests use it to plant sizes and lengths that Save would not produce.
void PutWord(CSaveObject& save, u32 offset, u32 value)
{
    u8* p = save.GetBuffer() + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = u8(value >> (8 * i));
}

// (name key, data) of every block in order.
std::vector<std::pair<u32, std::string>> Blocks(const CSaveObject& save)
{
    std::vector<std::pair<u32, std::string>> blocks;
    // The blocks start behind the five header words. A block is its key, its length and then that
    // many bytes, so "volume=7" at offset 20 puts the next block at 20 + 8 + 8 = 36. The length is
    // taken as it stands, so the payload has to come from the writer and not from PutWord.
    for (u32 offset = 20; offset + 8 <= save.GetUsedSize();)
    {
        const u32 length = Word(save, offset + 4);
        blocks.emplace_back(Word(save, offset),
                            std::string(reinterpret_cast<const char*>(save.GetBuffer()) + offset + 8, length));
        offset += 8 + length;
    }
    return blocks;
}

// A block stores the CRC-32 of its name, not the name itself, so the expected lists compare
// against these keys.
const u32 kOption = KCRC32String("option");
const u32 kProgression = KCRC32String("progression");

// Writes the option block whichever part is asked for. Its payloads therefore lack the progression
// block, which a plain GameSave looks for when it loads them.
struct OnlyOption : GameSave
{
    using GameSave::GameSave;
    bool Serialize(s32) override
    {
        WriteBlock("option", m_Option);
        return true;
    }
};

} // namespace

TEST(SaveObject, FreshObjectSavedWithoutBlocksHasTheBareHeader)
{
    struct Empty : GameSave
    {
        bool Serialize(s32) override { return true; }
    } save;
    save.Save(0);
    EXPECT_EQ(save.GetUsedSize(), 20u);
    // Word 0 is the used size, here just the header's own 20 bytes. The other four words are the
    // ids of the save; the last, 5, is the one the foreign header test changes to 4.
    const u32 header[5] = {20, 1, 0, 0, 5};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(Word(save, 4 * i), header[i]) << i;
    EXPECT_EQ(save.GetBufferSize(), 256u);
    for (u32 i = 20; i < save.GetBufferSize(); ++i)
        ASSERT_EQ(save.GetBuffer()[i], 0) << i;
}

TEST(SaveObject, RewrittenBlockMovesToTheEndAndKeepsTheOthers)
{
    OnlyOption only;
    only.Save(0);
    only.m_Option = "volume=10";
    only.Save(0);
    // A second Save must replace the block, not append a duplicate with the same key. The used
    // size shrinks and grows with it: 20 for the header, 8 for the block's key and length, 9 for
    // "volume=10".
    EXPECT_EQ(Blocks(only), (std::vector<std::pair<u32, std::string>>{{kOption, "volume=10"}}));
    EXPECT_EQ(only.GetUsedSize(), 20u + 8 + 9);
    EXPECT_EQ(Word(only, 0), only.GetUsedSize());

    GameSave save;
    save.Save(0);
    ASSERT_EQ(Blocks(save),
              (std::vector<std::pair<u32, std::string>>{{kOption, "volume=7"}, {kProgression, "level=3"}}));
    save.m_Option = "v=1";
    // Part 1 rewrites the option block alone. The old one at 20 is cut out, progression slides
    // from 36 down to 20, and the new option goes to 20 + 8 + 7 = 35. The used size drops from 51
    // to 46, so bytes 46 to 50 have to be cleared.
    save.Save(1);
    EXPECT_EQ(Blocks(save), (std::vector<std::pair<u32, std::string>>{{kProgression, "level=3"}, {kOption, "v=1"}}));
    // The freed bytes behind the used size are zero again.
    for (u32 i = save.GetUsedSize(); i < save.GetBufferSize(); ++i)
        ASSERT_EQ(save.GetBuffer()[i], 0) << i;
}

TEST(SaveObject, PartsReadAndWriteOnlyTheirBlocks)
{
    GameSave save;
    save.Save(0);
    save.m_Option = "volume=1";
    save.m_Progression = "level=9";
    save.Save(1); // options only: the stored progression stays
    GameSave back;
    ASSERT_TRUE(back.SetPayload(save.GetBuffer(), save.GetBufferSize()));
    ASSERT_TRUE(back.Load(0));
    EXPECT_EQ(back.m_Option, "volume=1");
    EXPECT_EQ(back.m_Progression, "level=3");

    back.m_Option = back.m_Progression = "unchanged";
    // Part 2 reads progression alone. Both fields are overwritten first, so a field that still
    // says "unchanged" was not touched by this Load.
    ASSERT_TRUE(back.Load(2));
    EXPECT_EQ(back.m_Option, "unchanged");
    EXPECT_EQ(back.m_Progression, "level=3");
    EXPECT_EQ(back.GetMode(), CSaveObject::eIdle);
}

TEST(SaveObject, AbsentBlockReadsNullAndKeepsTheValues)
{
    OnlyOption save;
    save.Save(0);
    GameSave back;
    back.SetPayload(save.GetBuffer(), save.GetBufferSize());
    back.m_Progression = "mine";
    // A missing block does not make Load fail: the payload is well formed, and the field keeps
    // what the game had set before.
    ASSERT_TRUE(back.Load(0));
    EXPECT_EQ(back.m_Option, "volume=7");
    EXPECT_EQ(back.m_Progression, "mine");
    EXPECT_EQ(back.FindBlock(KCRC32String("progression")), nullptr);
    EXPECT_NE(back.FindBlock(kOption), nullptr);
    // The block is there, as the FindBlock call above shows. The null comes from the mode:
    // BeginBlock hands out blocks during a Save or a Load, while FindBlock also works in between.
    EXPECT_EQ(back.BeginBlock("option"), nullptr); // idle
}

TEST(SaveObject, BlocksStopAtTheEndOfThePayload)
{
    GameSave save(40);
    save.m_Option = std::string(30, 'x'); // 20 + 8 + 12 bytes fit
    save.m_Progression = "p";
    save.Save(0);
    EXPECT_EQ(save.GetUsedSize(), 40u);
    // The option text is cut to the 12 bytes that remain, and its stored length says 12, so the
    // payload stays readable. Progression finds no room at all and leaves no trace.
    EXPECT_EQ(Blocks(save), (std::vector<std::pair<u32, std::string>>{{kOption, std::string(12, 'x')}}));

    // The option block ends at 20 + 8 + 4 = 32. The 4 bytes left are fewer than the 8 a block
    // needs for its key and length, so the used size stays at 32.
    GameSave tight(36); // a header of a second block would not leave room
    tight.m_Option = "abcd";
    tight.Save(0);
    EXPECT_EQ(Blocks(tight), (std::vector<std::pair<u32, std::string>>{{kOption, "abcd"}}));
    EXPECT_EQ(tight.GetUsedSize(), 32u);
}

TEST(SaveObject, DamagedPayloadIsRefusedWithoutDeserializing)
{
    GameSave good;
    good.Save(0);
    const u32 optionLength = 20 + 4; // offset of the option block's length
    // The good payload uses 51 bytes of 256. Length 200 would end at 28 + 200 = 228, beyond 51.
    // Length 0xFFFFFFFC makes 28 + length wrap to 24 in 32 bits, which looks in range unless the
    // check avoids the addition. Used size 31 ends inside the option block, and 55 leaves 4 stray
    // bytes that cannot hold a block.
    struct Case
    {
        const char* m_Name;
        u32 m_Offset;
        u32 m_Value;
    } const cases[] = {
        {"used size below the header", 0, 19},
        {"used size zero", 0, 0},
        {"used size beyond the payload", 0, 257},
        {"used size huge", 0, 0xFFFFFFF0u},
        {"block longer than the used size", optionLength, 200},
        {"block length wrapping", optionLength, 0xFFFFFFFCu},
        {"used size inside a block", 0, 20 + 8 + 3},
        {"used size behind the last block", 0, good.GetUsedSize() + 4},
    };
    for (const Case& c : cases)
    {
        GameSave save;
        save.SetPayload(good.GetBuffer(), good.GetBufferSize());
        PutWord(save, c.m_Offset, c.m_Value);
        save.m_Option = "mine";
        EXPECT_FALSE(save.Load(0)) << c.m_Name;
        EXPECT_EQ(save.m_Deserialized, 0) << c.m_Name;
        EXPECT_EQ(save.m_Option, "mine") << c.m_Name;
        // Saving again starts from the game's values.
        save.Save(0);
        // Had the refused payload been kept, Save would rewrite blocks inside the damaged data.
        // Option before progression is the order of a first Save, so the object has started over
        // from an empty payload.
        EXPECT_EQ(Blocks(save),
                  (std::vector<std::pair<u32, std::string>>{{kOption, "mine"}, {kProgression, "level=3"}}))
            << c.m_Name;
    }
}

TEST(SaveObject, ForeignHeaderIsUsedOnlyWhenTheGameAcceptsIt)
{
    struct Gate : CSystemCallbacks
    {
        bool m_Accept = false;
        u32 m_Seen[4] = {};
        bool AcceptSaveHeader(CSaveObject*, const u32 header[4]) override
        {
            // The ids are copied because the test looks at them after the callback has returned.
            std::copy(header, header + 4, m_Seen);
            return m_Accept;
        }
    } gate;
    CPlatformSystem* system = new CPlatformSystem();
    system->Init("", &gate, nullptr, nullptr, nullptr);
    // The second argument becomes the fourth id, so this payload differs from a default GameSave,
    // which has 5 there.
    GameSave old(256, 4);
    old.Save(0);
    for (bool accept : {false, true})
    {
        gate.m_Accept = accept;
        GameSave save;
        save.SetPayload(old.GetBuffer(), old.GetBufferSize());
        EXPECT_EQ(save.Load(0), accept);
        EXPECT_EQ(save.m_Deserialized, accept ? 1 : 0);
        EXPECT_EQ(gate.m_Seen[3], 4u);
        // The ids count as loaded once the game has accepted them. After a refusal they stay 0,
        // although the callback has seen the 4.
        EXPECT_EQ(save.GetLoadedIds()[3], accept ? 4u : 0u);
    }
    // The system was given the address of gate, so it has to go before gate leaves scope.
    DestroyPlatformManagers();
}

TEST(SaveObject, PayloadSizeComesFromTheSaveType)
{
    struct Plain : CSaveObject
    {
        // Names no size, so the constructor has to find one: the size of the registered type
        // "Saves", or kDefaultSize when there is no manager or no type of that name.
        Plain() : CSaveObject(1, 0, 0, 5) {}
        bool Serialize(s32) override { return true; }
        bool Deserialize(s32) override { return true; }
    };
    EXPECT_EQ(Plain().GetBufferSize(), CSaveObject::kDefaultSize);
    auto* manager = new CSaveManager();
    CSaveObjectType type;
    std::snprintf(type.m_Type, sizeof(type.m_Type), "saves"); // another case is another type
    type.m_Size = 100;
    manager->AddSaveType(type);
    EXPECT_EQ(Plain().GetBufferSize(), CSaveObject::kDefaultSize);
    std::snprintf(type.m_Type, sizeof(type.m_Type), "Saves");
    type.m_Size = 3000;
    manager->AddSaveType(type);
    EXPECT_EQ(Plain().GetBufferSize(), 3000u);
    // A manager left behind would give its 3000 bytes to objects made in later tests.
    CSaveManager::DestroyInstance();
}

TEST(SaveObject, LongerStoredPayloadIsRefused)
{
    GameSave save(64);
    std::vector<u8> bytes(65, 7);
    // One byte too many refuses the whole payload instead of cutting it: byte 0 is still 0, not 7.
    // A shorter one is accepted and the rest of the buffer stays zero.
    EXPECT_FALSE(save.SetPayload(bytes.data(), 65));
    EXPECT_EQ(save.GetBuffer()[0], 0);
    ASSERT_TRUE(save.SetPayload(bytes.data(), 30));
    EXPECT_EQ(save.GetBuffer()[29], 7);
    EXPECT_EQ(save.GetBuffer()[30], 0);
}

// The payload fuzz target's seeds are payloads of the writer. With
// JX_WRITE_SAVE_CORPUS set this test (re)writes them; otherwise it checks
// that they are current.
TEST(SaveObject, SeedCorpusIsCurrent)
{
    const std::string dir = JxTest::SeedCorpusDir(__FILE__, "save_payload_corpus");
    // Takes the whole buffer, not just the used part, so the zero bytes behind the last block
    // belong to the seed.
    auto bytes = [](const CSaveObject& save)
    { return std::vector<u8>(save.GetBuffer(), save.GetBuffer() + save.GetBufferSize()); };
    GameSave game;
    game.Save(0);
    JxTest::CheckOrWriteSeed(dir, "game.bin", bytes(game), "JX_WRITE_SAVE_CORPUS");
    game.m_Option = "volume=2;music=1";
    game.Save(1);
    JxTest::CheckOrWriteSeed(dir, "rewritten.bin", bytes(game), "JX_WRITE_SAVE_CORPUS");
    GameSave full(64);
    full.m_Option = std::string(100, 'o');
    full.Save(0);
    JxTest::CheckOrWriteSeed(dir, "full.bin", bytes(full), "JX_WRITE_SAVE_CORPUS");
    // Has to follow the "rewritten.bin" seed, which needs the intact payload. Save(1) has moved
    // option to the end, so offset 24 now holds the length of the progression block.
    PutWord(game, 24, 0xFFFFFFF0u);
    JxTest::CheckOrWriteSeed(dir, "bad_length.bin", bytes(game), "JX_WRITE_SAVE_CORPUS");
}
