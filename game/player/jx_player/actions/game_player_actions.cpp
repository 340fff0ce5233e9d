/*
 * Connects the player's actions to the game's managers through a default host, and holds the slot
 * where another host can take its place. The methods that need a manager look it up at each call
 * and fall back to zero, false or no effect when there is none, so the actions can run without
 * audio, input or a level. Callers go through GetPlayerActionHost, which picks the host anew each
 * time. The free functions at the end choose a pulse sound and find the role an asset plays for
 * the actions.
 */
#include "jx_player/actions/game_player_actions.h"

#include "jx_player/movement/game_player_movement.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/level/game_level.h"

#include "jx_app/achievements/game_achievements.h"
#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/post/game_post_processes.h"
#include "jx_app/settings/game_settings.h"

#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "ui/text/jx_text_manager.h"

#include <random>

namespace game
{

namespace
{

constexpr const char* HINT_FONT = "Bad Mofo_black";
constexpr s32 HINT_FONT_SIZE = 70;

// Not owned: whoever installs a host keeps it alive until another host or null replaces it.
IPlayerActionHost* s_ActionHost = nullptr;

CKSoundWorld* ActionSoundWorld()
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->GetWorld() : nullptr;
}

} // namespace

u32 IPlayerActionHost::PlaySound(u32 code, f32 volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlaySound(code, volume) : 0;
}

void IPlayerActionHost::StopSound(u32 handle, u32 fadeMs)
{
    CKSoundWorld* world = ActionSoundWorld();
    // Zero is what PlaySound returns when there is no audio manager, so a stored handle can be
    // passed here without a check.
    if (handle != 0 && world != nullptr)
    {
        world->StopSound(handle, fadeMs);
    }
}

void IPlayerActionHost::SetMusicLowPass(u32 hz)
{
    if (CKSoundWorld* world = ActionSoundWorld())
    {
        world->SetFilterCutoff(f32(hz));
    }
}

bool IPlayerActionHost::IsAchievementUnlocked(s32 number)
{
    // The game:: prefix is needed: without it the name would find this method and call itself
    // without end.
    return game::IsAchievementUnlocked(number);
}

void IPlayerActionHost::UnlockAchievement(s32 number)
{
    game::UnlockAchievement(number);
}

bool IPlayerActionHost::WasActionPressed(u32 action)
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->WasActionPressed(action);
}

bool IPlayerActionHost::IsActionDown(u32 action)
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->IsActionDown(action);
}

bool IPlayerActionHost::IsPadUsedLast()
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && !input->IsKeyboardUsedLast();
}

void IPlayerActionHost::StartVibration(u32 ms, f32 motor0, f32 motor1)
{
    if (CInputManager* input = CInputManager::GetInstance())
    {
        input->StartVibration(ms, motor0, motor1);
    }
}

u64 IPlayerActionHost::ReadCounter()
{
    return PlayerCounter();
}

bool IPlayerActionHost::GetTimeAttack(STimeAttackActionValues& out)
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    const CLevel* level = CLevel::GetInstance();
    if (settings == nullptr || level == nullptr || settings->m_GameMode != eGameModeTimeAttack)
    {
        return false;
    }
    // The cast of a null pointer gives null, so a level with no settings object ends in the same
    // false as one whose settings lack this role.
    const auto* values = dynamic_cast<const ITimeAttackActionValues*>(level->GetTimeAttackSettings());
    if (values == nullptr)
    {
        return false;
    }
    // Written only on success; on false the caller's struct keeps what it held.
    out = values->GetActionValues();
    return true;
}

// The level's combo and clock belong to the game modes.
void IPlayerActionHost::AddComboScore(s32 points)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        level->AddComboScore(points);
    }
}

void IPlayerActionHost::AddTimeAttackTime(s32 ms)
{
    if (CLevel* level = CLevel::GetInstance())
    {
        level->AddTimeAttackTime(ms);
    }
}

void IPlayerActionHost::SetFeverPostStrength(char theme, f32 strength)
{
    CPostProcessManager* post = CPostProcessManager::GetInstance();
    if (post == nullptr)
    {
        return;
    }
    if (theme == 'A' && post->GetElectro() != nullptr)
    {
        post->GetElectro()->m_Strength = strength;
    }
    if (theme == 'C' && post->GetDisco() != nullptr)
    {
        post->GetDisco()->m_Strength = strength;
    }
}

void IPlayerActionHost::AddDebugLine(const char* text)
{
    if (CGame* game = CGame::GetInstance())
    {
        game->AddDebugLine(text);
    }
}

void IPlayerActionHost::DrawHintText(u32 textId, f32 x, f32 y, f32 scale, u32 alpha)
{
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return;
    }
    CKTextStyle style;
    {
        // The inner block ends the lock after the font lookup, before the draw call.
        KSystem::CMutexScope guard(text->GetLock());
        style.m_FontId = text->GetFontId(HINT_FONT, HINT_FONT_SIZE, nullptr);
    }
    style.m_HorizontalAlign = CKTextStyle::ALIGN_RIGHT;
    style.m_ScaleX = style.m_ScaleY = scale;
    // Alpha fills the top byte, so 128 gives 0x80FFFFFF; 256 would be shifted out and draw fully
    // transparent.
    style.m_Colour = (alpha << 24) | 0x00FFFFFFu;
    CKTextRect drawn;
    text->DrawTextById(&drawn, textId, &style, x, y);
}

void SetPlayerActionHost(IPlayerActionHost* host)
{
    s_ActionHost = host;
}

IPlayerActionHost& GetPlayerActionHost()
{
    static IPlayerActionHost s_Default;
    return s_ActionHost != nullptr ? *s_ActionHost : s_Default;
}

u32 ChoosePulseIndex(u64 counter, u32 count, u32 last)
{
    // Also covers a count of 0, so the caller must check for an empty list itself; for a count of
    // 1 it avoids a modulo by zero below.
    if (count <= 1)
    {
        return 0;
    }
    // Both halves of the counter go into the seed: 0x0001000200030004 gives 0x00020006. The same
    // counter, count and last index give the same choice.
    std::minstd_rand generator(u32(counter ^ (counter >> 32)));
    // A last index out of range means there is nothing to avoid, so the whole range is drawn from.
    if (last >= count)
    {
        return u32(generator() % count);
    }
    // Draws from one index fewer and steps over the last one: with count 4 and last 1, draws 0, 1
    // and 2 become 0, 2 and 3.
    const u32 drawn = u32(generator() % (count - 1));
    return drawn >= last ? drawn + 1 : drawn;
}

IPlayerTuner* PlayerTunerOf(CAsset* asset)
{
    // A cast across to a role that CAsset itself does not declare; a null asset gives null, so
    // callers test only the result.
    return dynamic_cast<IPlayerTuner*>(asset);
}

IPlayerUniverseChanger* PlayerUniverseChangerOf(CAsset* asset)
{
    return dynamic_cast<IPlayerUniverseChanger*>(asset);
}

IPlayerPulseFailure* PlayerPulseFailureOf(CAsset* asset)
{
    return dynamic_cast<IPlayerPulseFailure*>(asset);
}

} // namespace game
