// The set pieces that end the first electro levels and the generator scene
// between them. Each takes the level camera to its model's "dummy_camera",
// holds or hides the player and hands over to a cut-scene or a video:
// - the level-1 character walks through three idles on four pulses, then
//   starts the ending dialog;
// - the level 1-2 end and the broken generator make the player hammer the
//   pulse button: "mashup" plays forwards while the presses keep coming and
//   runs back when they stop for more than 300 ms; played to its end it
//   starts the ending cut-scene, or powers the generator up, plays a video
//   and gives the player its super power.
//
// What the model or the level may lack is skipped where it is used: the
// camera node (no take-over), the effect nodes, the "generator" entity, a
// "smash_flash" id that names no activable.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

namespace RtcEnd
{

constexpr u32 Code(const char (&text)[5])
{
    return (u32(u8(text[0])) << 24) | (u32(u8(text[1])) << 16) | (u32(u8(text[2])) << 8) | u32(u8(text[3]));
}

constexpr u32 PULSE_SOUND = Code("FX06");
constexpr u32 DONE_SOUND = Code("FX07");
constexpr u32 END_MASH_SOUND = Code("FX08");
constexpr u32 POWER_MASH_SOUND = Code("FX05");
constexpr u32 POWER_CUT_SOUND = Code("CUT1");
constexpr u32 IDLE_TEXT = KCRC32::Hash("idle_text");
constexpr u32 MASHUP = KCRC32::Hash("mashup");
constexpr u32 REVERSE_MASHUP = KCRC32::Hash("reverse_mashup");
constexpr const char* CUT_SCENE = "end_level";
constexpr const char* CAMERA_NODE = "dummy_camera";
// The pulse action of the input manager.
constexpr u32 PULSE_ACTION = 12;
constexpr u32 OVERLAY_MS = 150;
constexpr u32 MASH_FADE_MS = 100;
// Presses must add up to more than this before the mash starts...
constexpr u32 MASH_START_MS = 50;
// ...and may not pause for more than this while it runs.
constexpr u32 MASH_RELEASE_MS = 300;

// The level camera follows the model's "dummy_camera" (mode 6) and jumps
// there; without the node or a camera nothing changes.
void TakeOverCamera(const CAsset& asset);
// The level's white cover for that long.
void StartScreenOverlay(u32 durationMs);

// What differs between the two button mashes; times in the first layer's
// animation ms.
struct SMashTable
{
    s32 m_RestartAbove;
    // Where "mashup" starts again after a release: base - t while a restart
    // is allowed (negative: always from 0).
    s32 m_RestartBase;
    s32 m_ReverseBase;
    f32 m_ReverseSpeed;
    u32 m_Sound;
    // After a full run back: "mashup" waits paused at 0 (the level end), or
    // the mash sound stops (the generator).
    bool m_WaitPaused;
};

constexpr SMashTable END_MASH = {3979, -1, 3966, 4.0f, END_MASH_SOUND, true};
constexpr SMashTable POWER_MASH = {1083, 1066, 1067, 10.0f, POWER_MASH_SOUND, false};

// The press and release timers of one mash on the owner's first layer.
struct SButtonMash
{
    // One frame of the mash; true when the pulse action was pressed in it
    // (the caller makes its pulse effect).
    bool Update(CAsset& owner, const SMashTable& table, u32 dtMs);
    // Mashing and "mashup" has played to its end.
    bool IsComplete(const CAsset& owner) const;
    void StopSound(u32 fadeMs);

    bool m_Mashing = false;
    u32 m_ReleaseMs = 0;
    u32 m_PressMs = 0;
    bool m_CanRestart = false;
    u32 m_Sound = 0;
};

} // namespace RtcEnd

class CAssetLvl1RtcEnd : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetLvl1RtcEnd, CAssetPulse)

public:
    static constexpr u32 IDLES[4] = {KCRC32::Hash("idle00"), KCRC32::Hash("idle01"), KCRC32::Hash("idle02"),
                                     KCRC32::Hash("idle03")};
    // Where the player stands for the dialog, from the object.
    static constexpr f32 PLAYER_OFFSET_X = -6.5f;
    static constexpr f32 PLAYER_OFFSET_Z = 1.5f;
    static constexpr s32 PLAYER_ANIMATION = 2;

    CAssetLvl1RtcEnd();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void OnPulse() override;

    u8 m_PulseCount = 0;
    bool m_Started = false;
    bool m_StartWithDialog = false;

private:
    void StartEnding();
};

class CAssetLvl1_2RtcEnd : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetLvl1_2RtcEnd, CAssetActivable)

public:
    enum EPhase : u32
    {
        eMash = 0,
        eRtc = 1,
        eCutScene = 2,
    };
    static constexpr u32 IDLE = KCRC32::Hash("idle_00");
    static constexpr u32 RTC = KCRC32::Hash("rtc");
    static constexpr s32 REVERSE_WAIT_MS = 3983;
    static constexpr const char* PULSE_EFFECT = "common/vfx/pyro/electro_pulse_power.pyro";
    static constexpr f32 PULSE_EFFECT_AT[3] = {2121.9f, 0.0f, 244.48f};
    static constexpr f32 PLAYER_AT[3] = {2177.0f, -125.0f, 243.5f};

    CAssetLvl1_2RtcEnd();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;

    RtcEnd::SButtonMash m_Mash;
    u32 m_Phase = eMash;
    bool m_StartWithDialog = false;
    // The last pulse effect made.
    u32 m_PowerEffect = 0;

private:
    void UpdateMash(u32 dtMs);
};

class CAssetLvl1_2RtcPower : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetLvl1_2RtcPower, CAssetActivable)

public:
    enum EPhase : u32
    {
        eIntro = 0,
        eMash = 1,
        eRtc = 2,
        eVideo = 3,
        eDone = 4,
    };
    static constexpr u32 IDLE = KCRC32::Hash("idle00");
    static constexpr u32 INTRO = KCRC32::Hash("rtc01");
    static constexpr u32 OUTRO = KCRC32::Hash("rtc02");
    static constexpr const char* GENERATOR_EFFECT = "common/vfx/pyro/fx_generator_lvl12.pyro";
    static constexpr const char* GENERATOR_NODE = "dummy_fx01";
    static constexpr f32 GENERATOR_EMISSION = 10.0f;
    static constexpr const char* PULSE_EFFECT = "common/vfx/pyro/electro_pulse.pyro";
    static constexpr const char* PULSE_NODE = "dummy_fx_offset";
    static constexpr const char* VIDEO = "themes/theme_A/video/lvl12_power";
    static constexpr u32 VIDEO_END_OVERLAY_MS = 100;
    static constexpr const char* GENERATOR_ENTITY = "generator";
    static constexpr const char* BROKEN_TEXTURE = "generator_broken";
    static constexpr f32 PLAYER_AT[3] = {1450.0f, 0.0f, -81.5f};
    static constexpr f32 SUPER_POWER = 3.0f;

    CAssetLvl1_2RtcPower();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override {}
    void Update(u32 dtMs) override;
    void Activate() override;

    RtcEnd::SButtonMash m_Mash;
    u32 m_Phase = eIntro;
    u32 m_GeneratorEffect = 0;
    // Looked up when used: it may be gone or be no activable.
    u64 m_FlashAsset = 0;
    CObjectMaterial m_Generator;

private:
    void SwitchFlash(bool on) const;
    void SpawnPulseEffect();
    void FinishMash();
    void GivePower();
};

u32 LinkRtcEndClasses();

} // namespace game
