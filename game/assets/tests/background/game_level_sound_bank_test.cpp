// The level's own sound bank: the background asset's
// "bank_name" bank is loaded with the level, once, and given back when the
// level's assets go; a name that no bank has loads nothing.
#include "jx_assets/background/game_asset_background_physic.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_asset_fixtures.h"

#include "jx_app/audio/game_audio_manager.h"

#include "host/audio/mixer.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "msb/msb_writer.h"
#include "test_common/data_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace game;

std::string BankLevelText(const char* bank)
{
    return std::string("<level><asset type=\"CAssetBackgroundPhysic\"><settings>"
                       "<setting name=\"bpm\" type=\"int\" value=\"120\"/>"
                       "<setting name=\"bank_name\" type=\"string\" value=\"") +
           bank + "\"/></settings></asset></level>";
}

class LevelSoundBank : public ::testing::Test
{
protected:
    // Writes a bank file with one sound, then gives the effects manager a list that names that
    // bank. Afterwards the bank is known but holds no reference, so a test sees exactly what
    // loading a level adds. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        std::vector<u8> bank;
        std::string error;
        ASSERT_TRUE(WriteMsb({{"drip", MsbTone(4800, 48000, 440, 0.25)}}, &bank, &error)) << error;
        // The names tie the pieces together: the file name matches the bank "LVA0" in the list
        // below, and the sound "drip" matches its data file.
        m_Root.Write("common/audio/sfx/LVA0.msb", bank);
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_Audio.reset(new CAudioManager(&options));
        // This document lives only until the function returns, while the tests go on using the
        // effects it described.
        const test_assets::SDocument effects =
            test_assets::Compile("<sfx><category id=\"LVA0\"><sound id=\"DRIP\"><data file=\"drip\"/></sound>"
                                 "</category><hdbank name=\"LVA0\"><category id=\"LVA0\"/></hdbank></sfx>");
        ASSERT_TRUE(Effects()->Load(&effects.Root()));
        ASSERT_GE(Effects()->FindBank("LVA0"), 0);
    }
    CKSoundFXManager* Effects() { return m_Audio->GetWorld()->GetFXManager(); }
    // Looks the bank up by name on each call; the name has to be known, which SetUp checks.
    s32 References() { return Effects()->GetBank(Effects()->FindBank("LVA0"))->m_ReferenceCount; }
    // Returns the level's background asset, or null if none was created. The assets are
    // initialised but not started, so the bank has to be loaded by then.
    CAssetBackgroundPhysic* Load(const char* bank)
    {
        m_List = test_assets::Compile(BankLevelText(bank));
        m_Manager.reset(new CAssetManager());
        m_Manager->LoadAssets(m_List.Root());
        m_Manager->BuildCategoryLists();
        m_Manager->InitAllAssets();
        const CKArray<CAsset*>& assets = m_Manager->GetAssets();
        for (u32 i = 0; i < assets.GetCount(); ++i)
            if (auto* background = dynamic_cast<CAssetBackgroundPhysic*>(assets[i]))
                return background;
        return nullptr;
    }

    // Members are destroyed in reverse order: the asset manager goes before the audio manager, so
    // a background asset can still give its bank back when a test ends early.
    TestCommon::CDataRoot m_Root{"jx_level_bank"};
    std::unique_ptr<CAudioManager> m_Audio;
    test_assets::CAssetDataScope m_Data;
    std::unique_ptr<CAssetManager> m_Manager;
    test_assets::SDocument m_List;
};

TEST_F(LevelSoundBank, TheLevelsBankLoadsWithItAndGoesWithIt)
{
    // The effect is in the list, but its bank is not loaded yet, so nothing plays and the handle
    // is 0.
    EXPECT_EQ(0u, m_Audio->PlaySfx(u32('DRIP'), 1.0f));
    CAssetBackgroundPhysic* background = Load("LVA0");
    ASSERT_NE(nullptr, background);
    EXPECT_EQ(Effects()->FindBank("LVA0"), background->GetSoundBank());
    EXPECT_EQ(1, References());
    // Settings read again do not take a second reference.
    background->PostLoad();
    EXPECT_EQ(1, References());
    const u32 drip = m_Audio->PlaySfx(u32('DRIP'), 1.0f);
    EXPECT_NE(0u, drip);
    // Stopped first, so that the sound is not still playing when its bank is given back.
    m_Audio->GetWorld()->StopSound(drip, 0);
    // Destroying the manager destroys the background asset, which drops its reference.
    m_Manager.reset();
    EXPECT_EQ(0, References());
    EXPECT_EQ(0u, m_Audio->PlaySfx(u32('DRIP'), 1.0f));
}

TEST_F(LevelSoundBank, ANameNoBankHasLoadsNothing)
{
    CAssetBackgroundPhysic* background = Load("NOPE");
    ASSERT_NE(nullptr, background);
    // -1 is also what marks an unknown bank in FindBank's result.
    EXPECT_EQ(-1, background->GetSoundBank());
    EXPECT_EQ(0, References());
    m_Manager.reset();
    // Releasing "no bank" must not touch a real one: the count stays at 0 and does not fall to -1.
    EXPECT_EQ(0, References());
}

} // namespace
