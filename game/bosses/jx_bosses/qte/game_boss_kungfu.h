// game::CAssetBossKungfu: the kung-fu boss scene. Once activated it takes
// the level camera to its model's "Camera01", plays "sequence_QTE" and asks
// for one action every four beats: seven prompts slide towards a shrinking
// ring and each is answered within the beat window around the third beat
// after its own. A wrong, early or missing press rewinds the scene over four
// beats (count-down, "REW1") until the level restarts its music cycle; the
// seventh answer plays the end video and, 16.7 s later, opens the exit.
// While the sequence runs, 30 ghost copies of the player trail its path.
//
// The level calls OnBeatWindowEnd once per beat after the window closed
// (through its pulse-tick hook).
#pragma once

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"

#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{
class CActor;
class CAnimation;
class CNode;
} // namespace Kavu

namespace game
{

class CAssetBossKungfu : public CAssetActivable, public ILevelPulseTickHook
{
public:
    JX_ASSET_CLASS(CAssetBossKungfu, CAssetActivable)

public:
    enum EState : s32
    {
        eIdle = 0,
        eRunning = 2,
        eRewinding = 3,
        eEnded = 4,
    };
    static constexpr u32 kGhosts = 30;
    static constexpr u32 kMaxPoses = 50;
    static constexpr u32 kMaxSamples = 15;
    static constexpr u32 kSampleMs = 16;
    static constexpr u32 kExitMs = 16700;
    static constexpr u32 kAnchors = 8;
    static constexpr const char* kRewindFile = "common/assets/boss/disco/qte/rewind.dae";
    static constexpr const char* kGhostFile = "common/assets/characters/pj_disco/pj_disco_ghost.dae";
    // The actor file the ghost's name loads.
    static constexpr const char* kGhostActorFile = "common/assets/characters/pj_disco/pj_disco_ghost.kwo";
    static constexpr const char* kEndVideo = "themes/theme_C/video/qte_end";
    static constexpr u32 kHitBurstKey = 0xCCCD077Fu;

    struct SPrompt
    {
        u8 m_Beat = 0;
        u32 m_Age = 0;
        u8 m_Kind = 0;
        CKVector2 m_Position;
    };
    struct SGhostPose
    {
        CKVector3 m_Position;
        f32 m_Yaw = 0.0f;
        f32 m_One = 1.0f;
    };
    // What one ghost shows this frame (applied to its actor when it has one).
    struct SGhostLook
    {
        bool m_Shown = false;
        CKVector3 m_Position;
        CKQuaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
        CKVector3 m_Scale{1.0f, 1.0f, 1.0f};
        u32 m_Colour = 0;
    };

    CAssetBossKungfu();
    ~CAssetBossKungfu() override;

    void Pause() override;
    void Resume() override;
    void Init() override;
    void PostUpdate(u32 dtMs) override;
    void PreUpdate(u32 dtMs) override;
    void DrawHud() override;
    void DrawOverlay() override;
    void OnBeat(u32 step) override;
    void OnMusicStart() override;
    void Activate() override;

    // The level's window end of each beat.
    void OnLevelPulseTicked() override { OnBeatWindowEnd(); }
    void OnBeatWindowEnd();
    void StartSequence();
    void FailSequence();
    void OnPromptHit();

    // The trail's step with the player's position: samples every 16 ms,
    // resampling into poses 0.5 apart, the ghosts placed and coloured.
    void StepTrail(u32 dtMs, const CKVector3& player);

    s32 m_State = eIdle;
    Kavu::CAnimation* m_SequenceAnim = nullptr;
    Kavu::CAnimation* m_RewindAnim = nullptr;
    u8 m_BeatCount = 0;
    CKVector2 m_Anchors[kAnchors];
    CKArray<SPrompt> m_Prompts{2, 100};
    bool m_Hit = false;
    bool m_Wrong = false;
    bool m_PressDue = false;
    u32 m_EndTime = 0;
    u32 m_HitEffect = 0;
    u32 m_TrailEffect = 0;
    CKArray<CKVector3> m_PathSamples{kMaxSamples, kMaxSamples};
    CKArray<SGhostPose> m_GhostPoses{kMaxPoses, kMaxPoses};
    Kavu::CActor* m_Ghosts[kGhosts] = {};
    SGhostLook m_GhostLooks[kGhosts];
    u32 m_SampleTime = 0;
    u32 m_SequenceTime = 0;
    u8 m_NextShake = 0;
    CKArray<u32> m_ShakeTimes{8, 8};
    Kavu::CNode* m_PlayerNode = nullptr;
    Kavu::CNode* m_CameraNode = nullptr;
    bool m_SkipWindowEnd = false;
    f32 m_RewindTime = 0.0f;
    u32 m_PromptClock = 0;
    Kavu::TTextureHandle m_Digits[4];
    Kavu::TTextureHandle m_RingTexture;
    bool m_Rewinding = false;
    // The speed the rewind was given (t / 4p).
    f32 m_RewindSpeed = 0.0f;

private:
    void LoadGhosts();
    void DropGhosts();
    void ShowGhost(u32 index, bool shown);
    void ResamplePath();
    void PlaceGhosts();
    void HandlePress(u32 kind);
    void DrawCountDown();
    void DrawPrompts(bool& anyVisible);
    void DrawRing(bool anyVisible);
    CKVector3 PlayerNodePosition() const;
};

// The prompt kind an input action answers (0 jump, 1 dash, 2 slam, 3 pulse;
// 255 for another action).
u8 KungfuKindOfAction(u32 action);
// The rewind's speed: the t ms played covered in four beats of p ms (0 for
// a beat of no length).
f32 KungfuRewindSpeed(f32 playedMs, f32 beatMs);
// A prompt's alpha at its age: a fade-in over the first beat, opaque in the
// second and third, 255 - trunc((age - 3p) / p x 255) in the fourth.
u32 KungfuPromptAlpha(u32 ageMs, u32 beatMs);

} // namespace game
