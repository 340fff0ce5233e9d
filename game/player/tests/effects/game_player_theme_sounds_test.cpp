// The player's action sounds come from the theme's sound bank: the game's
// effect table and the bank as the data build writes them, a jump that plays
// nothing until the level's services hold the bank, and nothing again once
// they let it go.
#include "jx_player/actions/game_player_actions.h"
#include "jx_player/record/game_asset_player.h"

#include "jx_assets/level/game_level_services.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/audio/game_audio_manager.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "test_common/data_root.h"
#include "xmlc/xmlc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::PlayerState;

constexpr u32 kJumpSound = 'JUMP';

std::string ReadSource(const std::string& name)
{
    std::ifstream in(std::string(JX_PLAYER_AUDIO_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A bank as the data build writes it.
std::vector<u8> BuiltBank(const std::string& name)
{
    std::ifstream in(std::string(JX_SOUND_BANKS_DIR) + "/" + name + ".msb", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    EXPECT_FALSE(text.empty()) << name;
    return std::vector<u8>(text.begin(), text.end());
}

// Every sound the actions play, with the handle the default host gave.
class CPlayedSounds final : public game::IPlayerActionHost
{
public:
    CPlayedSounds() { game::SetPlayerActionHost(this); }
    ~CPlayedSounds() override { game::SetPlayerActionHost(nullptr); }
    u32 PlaySound(u32 code, f32 volume) override
    {
        const u32 handle = IPlayerActionHost::PlaySound(code, volume);
        m_Played.push_back({code, handle});
        return handle;
    }
    std::vector<std::pair<u32, u32>> m_Played;
};

class CJumpingPlayer final : public CAssetPlayer
{
public:
    CJumpingPlayer()
    {
        SetPhysic(AddComponent<game::CComponentPhysic>());
        m_Sounds.m_Jump = m_Sounds.m_JumpAlt = kJumpSound;
    }
    void PlayAnimation(s32 kind) override { m_CurrentAnim = kind; }
    // A jump from standing on the ground; the handle of its sound.
    u32 Jump(CPlayedSounds& sounds)
    {
        GetPhysic()->m_GroundContact = true;
        m_State = PlayerState::Idle;
        m_JumpCount = 1;
        sounds.m_Played.clear();
        StartJump();
        EXPECT_EQ(1u, sounds.m_Played.size());
        EXPECT_EQ(kJumpSound, sounds.m_Played.empty() ? 0u : sounds.m_Played[0].first);
        return sounds.m_Played.empty() ? 0u : sounds.m_Played[0].second;
    }
};

TEST(PlayerThemeSounds, AJumpSoundsOnlyWhileTheLevelHoldsTheThemesBank)
{
    TestCommon::CDataRoot root("jx_player_sounds");
    root.Write("common/audio/sfx/THEMEA.msb", BuiltBank("THEMEA"));
    game::CAudioManager audio;
    std::vector<u8> table;
    std::string error;
    const std::string text = ReadSource("sfx.xml");
    ASSERT_TRUE(XmlcCompile(text.data(), text.size(), table, error)) << error;
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(table.data(), u32(table.size()), u32(table.size()), eRead, 0, "sfx.xmc"));
    CKXmlNodeLite document;
    ASSERT_TRUE(document.Load(&file));
    CKSoundFXManager& effects = *audio.GetWorld()->GetFXManager();
    ASSERT_TRUE(effects.Load(&document));

    CPlayedSounds sounds;
    CJumpingPlayer player;
    EXPECT_EQ(0u, player.Jump(sounds));

    game::CLevelServices services;
    services.LoadThemeSounds('A');
    const u32 handle = player.Jump(sounds);
    EXPECT_NE(0u, handle);
    EXPECT_NE(nullptr, audio.GetWorld()->GetInstance(handle));

    effects.StopAll(0);
    services.ReleaseThemeSounds();
    EXPECT_EQ('Z', audio.GetThemeBankLetter());
    EXPECT_EQ(0u, player.Jump(sounds));
}

} // namespace
