// The player's one-shot action sounds, the jump sound of a beat, the loop
// fades and the spider hunters' SPI1 loop.
#include "jx_player/record/game_asset_player.h"

#include "jx_assets/level/game_level_runtime.h"

#include "jx_app/audio/game_audio_manager.h"

#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include <algorithm>

namespace game
{

namespace
{

// Looked up anew at each use, so no instance pointer is kept between frames. Null for handle 0 or
// without a sound world.
CKSoundInstance* ActionSoundInstance(u32 handle)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    CKSoundWorld* world = audio != nullptr ? audio->GetWorld() : nullptr;
    return handle != 0 && world != nullptr ? world->GetInstance(handle) : nullptr;
}

bool LevelCountsIn()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    return level != nullptr && level->GetClock().IsCountingIn();
}

} // namespace

// Returns 0 for no sound: id 0, no audio manager, or a level still counting in.
u32 CAssetPlayer::PlayActionSound(u32 id)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    if (id == 0 || audio == nullptr || LevelCountsIn())
    {
        return 0;
    }
    return audio->PlaySound(id, 1.0f);
}

u32 CAssetPlayer::GetJumpSound() const
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    // Without a level the flip counts as false and the alternate sound is chosen.
    const bool flip = level != nullptr && level->GetClock().GetBeatFlip();
    return flip ? m_Sounds.m_Jump : m_Sounds.m_JumpAlt;
}

void CAssetPlayer::FadeLoop(u32 loop, f32 target, s32 ms)
{
    // The count-in holds back only fades to an audible level; a fade to 0 still goes through, so a
    // loop can be silenced at any time.
    if (loop >= SPlayerSoundSet::LOOP_COUNT || (target > 0.0f && LevelCountsIn()))
    {
        return;
    }
    if (CKSoundInstance* instance = ActionSoundInstance(m_LoopInstances[loop]))
    {
        // A negative time would wrap to a huge unsigned one (-1 becomes 4294967295 ms), so it is
        // raised to 0.
        instance->FadeTo(u32(std::max(ms, 0)), target);
    }
}

void CAssetPlayer::FadeLoopIn(u32 loop)
{
    // Indexed by loop number, so the rows must keep the order of the loops; a number past the
    // table gets 0 ms.
    static const s32 fades[4] = {eFadeRunIn, eFadeWallIn, eFadeAirIn, eFadeDashIn};
    FadeLoop(loop, 1.0f, loop < 4 ? m_FadeTimes[fades[loop]] : 0);
}

void CAssetPlayer::FadeLoopOut(u32 loop)
{
    static const s32 fades[4] = {eFadeRunOut, eFadeWallOut, eFadeAirOut, eFadeDashOut};
    FadeLoop(loop, 0.0f, loop < 4 ? m_FadeTimes[fades[loop]] : 0);
}

// The request lasts for one call: whoever wants the loop must ask again before each update, or the
// next one fades it out. Fades start only when the request changes, not every frame.
void CAssetPlayer::UpdateSpiLoop()
{
    CKSoundInstance* spi = ActionSoundInstance(m_SpiLoop);
    if (m_SpiLoopRequested && !m_SpiLoopPlaying)
    {
        if (spi != nullptr)
        {
            // Resumed before the fade, so that the fade in runs on a playing instance.
            spi->Resume();
            spi->FadeTo(30, 1.0f);
        }
        m_SpiLoopPlaying = true;
    }
    else if (!m_SpiLoopRequested && m_SpiLoopPlaying)
    {
        if (spi != nullptr)
        {
            spi->FadeTo(200, 0.0f);
        }
        m_SpiLoopPlaying = false;
    }
    m_SpiLoopRequested = false;
}

} // namespace game
