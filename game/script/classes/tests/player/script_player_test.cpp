// game.CAssetPlayer on the real player of a running level: its class table
// and Lua parent, the methods' edge cases (input block and pulse lists
// first), the checked integer conversion, the refusal of a missing text and
// the guard that answers nothing for an instance kept past its level or
// pushed for an object of another class.
#include "jx_script_classes/player/script_player.h"
#include "tests/support/script_level_fixture.h"

#include "jx_assets/settings/game_settings_block.h"

#include <limits>

namespace
{

using game::CAssetPlayer;
using ScriptClassesTest::ScriptLevel;

// Most tests here drive the player from Lua through the global p and then read the C++ fields
// directly, so a wrong argument conversion shows up in the field and not just in what a script
// reads back.
class PlayerClass : public ScriptLevel
{
protected:
    // Enters a level with an empty object list and leaves the script's view of its player in the
    // Lua global p. The returned reference is valid only while m_Level lives, whereas p stays in
    // the script state after the level is gone.
    CAssetPlayer& EnterWithPlayer()
    {
        EnterLevel("");
        CAssetPlayer* player = game::AsPlayer(m_Level->GetPlayer());
        EXPECT_NE(player, nullptr);
        Run("p = game.CLevel.GetInstance():GetAssetPlayer()");
        return *player;
    }
    // Copied into a vector so that one comparison covers order, length and duplicates together.
    static std::vector<u32> Codes(const CKArray<u32>& list) { return std::vector<u32>(list.begin(), list.end()); }
    static u32 Code(const char* text) { return game::StringToFourCC(text); }
};

TEST_F(PlayerClass, ClassTableHoldsTheNineteenMethodsThePlaceholderAndTheAssetParent)
{
    // The names are compared as an ordered list, so adding, dropping or moving a method in the
    // class table means changing this list too.
    EXPECT_EQ((std::vector<std::string>{"BlockInputsPlayer", "DisableSpecialMoves", "ActiveSuperPower",
                                        "ActivateMirror", "DisableMirror", "IsSpecialMovesDisabled",
                                        "EnableFeverSystem", "AddPulseId", "ResetPulseIds", "BlockPlayerInput", "Hide",
                                        "ForcePosition", "SetPositionRespawn", "ChangeFadeInFadeOutLoops",
                                        "ChangeActionsSoundsUniverse1", "ChangeActionsSoundsUniverse2",
                                        "ChangeActionsSoundsUniverse3", "ResetPulseUniverseIds", "AddPulseIdUniverse"}),
              MethodNames<CAssetPlayer>());
    EXPECT_TRUE(EachMethodHasOneOverload<CAssetPlayer>());
    EXPECT_TRUE(StaticNames<CAssetPlayer>().empty());
    // A count of one together with the lookup below proves that "__dummy" is the only property.
    EXPECT_EQ(KScript::LuaBinding<CAssetPlayer>::GetProperties().GetCount(), 1u);
    EXPECT_NE(KScript::LuaBinding<CAssetPlayer>::FindProperty("__dummy"), nullptr);
    EXPECT_TRUE(Bool("game__CAssetPlayer == game.CAssetPlayer"));
    EXPECT_EQ(Text("game__CAssetPlayer.__ParentName"), "game__CAsset");
    // Lua compares functions by identity, so this holds only if the player's table yields the very
    // function of the parent's table, not a second wrapper around the same method.
    EXPECT_TRUE(Bool("game__CAssetPlayer.GetAssetID == game__CAsset.GetAssetID"));
}

TEST_F(PlayerClass, LevelHandsOutItsPlayerWhoseIdComesThroughTheParent)
{
    CAssetPlayer& player = EnterWithPlayer();
    // The id has its top bit set: read as a signed 32-bit value it would reach Lua as -2147483646
    // instead of 2147483650.
    player.SetAssetId(0x80000002u);
    EXPECT_TRUE(Bool("p ~= nil and getmetatable(p) ~= nil"));
    EXPECT_EQ(Number("p:GetAssetID()"), 2147483650.0);
    EXPECT_TRUE(Bool("game.CLevel.GetInstance():GetAssetPlayer():GetAssetID() == p:GetAssetID()"));
}

TEST_F(PlayerClass, LevelScriptTakesTheControlsAwayThroughTheLevelsPlayer)
{
    // The script runs as part of entering the level, so the player must already be there for it.
    // The test runs no frame afterwards, which is why the countdown below is still the full 500.
    EnterLevel("", "level = game.CLevel.GetInstance()\n"
                   "if level ~= nil then\n"
                   "    level:GetAssetPlayer():BlockInputsPlayer(500)\n"
                   "end\n");
    const CAssetPlayer* player = game::AsPlayer(m_Level->GetPlayer());
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsInputBlocked());
    EXPECT_EQ(player->m_InputBlockTimer, 500);
}

TEST_F(PlayerClass, InputBlockKeepsTheCountdownAsConvertedAndRestartsTheIdleTimer)
{
    CAssetPlayer& player = EnterWithPlayer();
    // Numbers are cut toward zero (0.9 gives 0, -3.7 gives -3), values beyond the s32 range stop
    // at its limits, and a missing argument or NaN gives 0. Any BlockInputsPlayer call blocks,
    // even with a zero or negative countdown; only BlockPlayerInput(false) releases.
    const struct
    {
        const char* m_Call;
        bool m_Blocked;
        s32 m_Countdown;
    } rows[] = {
        {"p:BlockInputsPlayer(500)", true, 500},
        {"p:BlockInputsPlayer(0.9)", true, 0},
        {"p:BlockInputsPlayer(-3.7)", true, -3},
        {"p:BlockInputsPlayer()", true, 0},
        {"p:BlockInputsPlayer(1e12)", true, std::numeric_limits<s32>::max()},
        {"p:BlockInputsPlayer(-1e12)", true, std::numeric_limits<s32>::min()},
        {"p:BlockInputsPlayer(0/0)", true, 0},
        {"p:BlockPlayerInput(false)", false, 0},
        {"p:BlockPlayerInput(true)", true, 0},
    };
    for (const auto& row : rows)
    {
        // The flag starts as the opposite of the expected one, and the timers at values no row
        // expects, so a call that leaves a field untouched fails its row. The 77 also shows that
        // BlockPlayerInput, which takes no countdown, clears an old one.
        player.m_InputBlocked = !row.m_Blocked;
        player.m_InputBlockTimer = 77;
        player.m_IdleTime = 1234;
        Run(row.m_Call);
        EXPECT_EQ(player.m_InputBlocked, row.m_Blocked) << row.m_Call;
        EXPECT_EQ(player.m_InputBlockTimer, row.m_Countdown) << row.m_Call;
        EXPECT_EQ(player.m_IdleTime, 0u) << row.m_Call;
    }
}

TEST_F(PlayerClass, PulseListsKeepOneCopyOnTheMainListTwoOnAUniverseListAndIgnoreOtherUniverses)
{
    CAssetPlayer& player = EnterWithPlayer();
    Run("p:AddPulseId('SWAP') p:AddPulseId('SWAP') p:AddPulseId('AB')");
    EXPECT_EQ(Codes(player.m_PulseIds), (std::vector<u32>{Code("SWAP"), Code("AB")}));
    // Scripts count universes from 1, the array from 0, so universe 2 is entry 1. Unlike the main
    // list, it does not drop the repeated code.
    Run("p:AddPulseIdUniverse(2, 'SWAP') p:AddPulseIdUniverse(2, 'SWAP')");
    EXPECT_EQ(Codes(player.m_UniversePulseIds[1]), (std::vector<u32>{Code("SWAP"), Code("SWAP")}));
    // 0, 4 and -1 lie just outside or below the range 1 to 3. Neither these adds nor the reset of
    // universe 4 may reach a neighbouring list, so universe 2 still has its two codes.
    Run("p:AddPulseIdUniverse(0, 'SWAP') p:AddPulseIdUniverse(4, 'SWAP') p:AddPulseIdUniverse(-1, 'SWAP')");
    Run("p:ResetPulseUniverseIds(4)");
    EXPECT_TRUE(player.m_UniversePulseIds[0].IsEmpty());
    EXPECT_EQ(player.m_UniversePulseIds[1].GetCount(), 2u);
    EXPECT_TRUE(player.m_UniversePulseIds[2].IsEmpty());
    // The universe number is cut toward zero as well: 2.9 means universe 2 and empties entry 1.
    Run("p:ResetPulseUniverseIds(2.9)");
    EXPECT_TRUE(player.m_UniversePulseIds[1].IsEmpty());
    Run("p:ResetPulseIds()");
    EXPECT_TRUE(player.m_PulseIds.IsEmpty());
}

TEST_F(PlayerClass, PulseListsHoldTenCodesAndRefuseTheRest)
{
    CAssetPlayer& player = EnterWithPlayer();
    // The loop makes twelve distinct codes, so the main list's duplicate check cannot shorten it.
    // The tenth entry is still number 10, which shows that codes 11 and 12 are turned away rather
    // than pushing out older ones.
    Run("for i = 1, 12 do p:AddPulseId('P' .. i) p:AddPulseIdUniverse(3, 'U' .. i) end");
    ASSERT_EQ(player.m_PulseIds.GetCount(), 10u);
    ASSERT_EQ(player.m_UniversePulseIds[2].GetCount(), 10u);
    EXPECT_EQ(player.m_PulseIds[9], Code("P10"));
    EXPECT_EQ(player.m_UniversePulseIds[2][9], Code("U10"));
}

TEST_F(PlayerClass, MissingTextsAreRefusedWithoutAChange)
{
    CAssetPlayer& player = EnterWithPlayer();
    Run("p:AddPulseId('KEEP') p:AddPulseIdUniverse(1, 'KEEP')");
    // No argument, a table and an explicit nil all count as a missing text. Each list must still
    // hold just KEEP, with no empty or zero code added.
    Run("p:AddPulseId() p:AddPulseId({}) p:AddPulseIdUniverse(1) p:AddPulseIdUniverse(1, nil)");
    EXPECT_EQ(Codes(player.m_PulseIds), std::vector<u32>{Code("KEEP")});
    EXPECT_EQ(Codes(player.m_UniversePulseIds[0]), std::vector<u32>{Code("KEEP")});

    // Taken by value, so the call below cannot change what it is compared with.
    const game::SPlayerSoundSet before = player.m_UniverseSounds[0];
    // Ten texts where eleven are needed: the pound impact is missing. The jump slot did get a
    // text, so finding it unchanged shows that the whole call is refused, not only the missing
    // slot.
    Run("p:ChangeActionsSoundsUniverse1('J1', 'J2', 'D1', 'D2', 'G1', 'R1', 'W1', 'A1', 'L1', 'WJ')");
    EXPECT_EQ(player.m_UniverseSounds[0].m_Jump, before.m_Jump);
    EXPECT_EQ(player.m_UniverseSounds[0].m_PoundImpact, before.m_PoundImpact);
}

TEST_F(PlayerClass, ActionSoundsKeepNotoSlotsAndTakeTheOthers)
{
    CAssetPlayer& player = EnterWithPlayer();
    // The texts go to slots by position: the first is the jump, the sixth the run loop, the ninth
    // the dash loop, the tenth the wall jump and the eleventh the pound impact.
    Run("p:ChangeActionsSoundsUniverse2('J1', 'J2', 'D1', 'D2', 'G1', 'R1', 'W1', 'A1', 'L1', 'WJ', 'IM')");
    const game::SPlayerSoundSet set = player.m_UniverseSounds[1];
    EXPECT_EQ(set.m_Jump, Code("J1"));
    EXPECT_EQ(set.m_Loops[game::SPlayerSoundSet::eLoopDash], Code("L1"));
    EXPECT_EQ(set.m_PoundImpact, Code("IM"));
    // NOTO in a position means that its slot keeps its code. The checks read the player again
    // because set is a copy made before this call.
    Run("local n = 'NOTO' p:ChangeActionsSoundsUniverse2(n, n, n, n, n, n, n, n, n, n, n)");
    EXPECT_EQ(player.m_UniverseSounds[1].m_Jump, Code("J1"));
    EXPECT_EQ(player.m_UniverseSounds[1].m_WallJump, Code("WJ"));
    EXPECT_EQ(player.m_UniverseSounds[1].m_Loops[game::SPlayerSoundSet::eLoopRun], Code("R1"));
}

TEST_F(PlayerClass, FlagsFeverPositionsAndFadeTimes)
{
    CAssetPlayer& player = EnterWithPlayer();
    Run("p:DisableSpecialMoves(true)");
    EXPECT_TRUE(Bool("p:IsSpecialMovesDisabled()"));
    Run("p:DisableSpecialMoves(false)");
    EXPECT_FALSE(Bool("p:IsSpecialMovesDisabled()"));

    // Both values start away from 0.5, so the reset is visible: switching the system on leaves the
    // level at 0.9, while switching it off puts level and target back to 0.5.
    player.m_FeverLevel = 0.9f;
    player.m_FeverTarget = 0.8f;
    Run("p:EnableFeverSystem(true)");
    EXPECT_EQ(player.m_FeverLevel, 0.9f);
    Run("p:EnableFeverSystem(false)");
    EXPECT_FALSE(player.m_FeverEnabled);
    EXPECT_EQ(player.m_FeverLevel, 0.5f);
    EXPECT_EQ(player.m_FeverTarget, 0.5f);

    Run("p:ActiveSuperPower(true, 1.5) p:ActivateMirror(1, 12.5)");
    EXPECT_TRUE(player.m_SuperPower);
    EXPECT_EQ(player.m_SuperPowerFactor, 1.5f);
    EXPECT_TRUE(player.m_MirrorActive);
    EXPECT_NE(player.m_MirrorAxis, 0);
    EXPECT_EQ(player.m_MirrorValue, 12.5f);
    // Hide takes the opposite sense of the field it sets: true clears m_Shown.
    Run("p:DisableMirror() p:Hide(true)");
    EXPECT_FALSE(player.m_MirrorActive);
    EXPECT_FALSE(player.m_Shown);

    // A point is put in the path first, so that the empty check proves ForcePosition drops the old
    // trail.
    player.m_AfterimagePath.PushBack(CKVector3(1, 2, 3));
    // The height of 7 must survive: SetPositionRespawn(5, 6) sets x and z only.
    player.m_RespawnPosition = CKVector3(1.0f, 7.0f, 2.0f);
    Run("p:ForcePosition(40, 3) p:SetPositionRespawn(5, 6)");
    EXPECT_TRUE(player.m_AfterimagePath.IsEmpty());
    EXPECT_EQ(player.GetWorldPosition().x, 40.0f);
    EXPECT_EQ(player.m_RespawnPosition.x, 5.0f);
    EXPECT_EQ(player.m_RespawnPosition.y, 7.0f);
    EXPECT_EQ(player.m_RespawnPosition.z, 6.0f);

    Run("p:ChangeFadeInFadeOutLoops(1, 2, 3, 4, 5, 6, 7, 8, 9, 10.7)");
    EXPECT_EQ(std::vector<s32>(player.m_FadeTimes, player.m_FadeTimes + CAssetPlayer::FADE_TIMES),
              (std::vector<s32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(PlayerClass, InstanceKeptPastItsLevelOrPushedForAnotherAssetAnswersNothing)
{
    EnterWithPlayer();
    // Another asset of the live manager pushed as a player.
    lua_State* L = m_State->GetLuaState();
    // Wraps an address that is not a player's in the player's Lua class: the level's camera, or
    // the world fixture when there is no camera. The casts give both branches the common type
    // void*.
    KScript::LuaBinding<CAssetPlayer>::PushAddress(
        L, m_Level->GetCamera() != nullptr ? static_cast<void*>(m_Level->GetCamera()) : static_cast<void*>(&m_World));
    lua_setglobal(L, "other");
    // The metatable says player, so only a check of the object itself can refuse this call before
    // the address is used as a CAssetPlayer.
    EXPECT_FALSE(Bool("other:IsSpecialMovesDisabled()"));
    Run("other:BlockInputsPlayer(5) other:AddPulseId('SWAP')");

    // Destroys the level but not the script state, so p still carries the old player's address.
    // GetAssetID, reached through the parent class, has to refuse it as well.
    m_Level.reset();
    EXPECT_FALSE(Bool("p:IsSpecialMovesDisabled()"));
    EXPECT_TRUE(IsNil("p:GetAssetID()"));
    Run("p:DisableSpecialMoves(true) p:AddPulseId('SWAP') p:ForcePosition(1, 2)");
}

} // namespace
