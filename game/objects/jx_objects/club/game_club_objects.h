// The club's stage objects: the green-screen rhythm mini game and its notes,
// the VIP rooms that open in groups, the disco girls who gather at the level
// 3-2 bailer, the interactive grounds that light the stage and switch the
// interactive background, and the crowd that carries the player.
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/names/jx_crc32.h"

#include <string>

namespace Kavu
{
class CAnimation;
class CNode;
} // namespace Kavu

namespace game
{

class CAssetLvl32Bailer;
class CPhysicBody;
class CAssetInteractiveBackground;
class CAssetActivatingSpot;

// ---- the green-screen mini game ------------------------------------------------------

// One note of a chart: due at m_Time ms of the chart clock, flying at
// m_Speed units a second, playing the first four characters of its code.
struct SGreenScreenEntry
{
    f32 m_Time = 0.0f;
    f32 m_Speed = 0.0f;
    std::string m_Code;
};

// The chart text of one zone ("time|speed|code;..."). A time of an optional
// "-" and digits only is its value, saturated to the s32 range; anything else
// 0. A speed of an optional "-", digits and at most one "," or "." is read
// as a decimal up to its first ",", anything else 0. At most max entries are
// kept, the rest ignored.
void ParseGreenScreenChart(const char* text, CKArray<SGreenScreenEntry>& out, u32 max);

class CAssetGreenScreenMiniGame;

class CAssetGreenScreenMiniGameNote : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetGreenScreenMiniGameNote, CAsset)

public:
    static constexpr u32 kZoneTextures[5] = {0x58099AA6u, 0x2F0EAA30u, 0xB607FB8Au, 0xC66D0F05u, 0xB16A3F93u};
    static constexpr f32 kFlightHeight = 1.6f;

    CAssetGreenScreenMiniGameNote();

    void PreUpdate(u32 dtMs) override;

    void Launch(const CKVector3& target, const CKVector3& start, f32 speed, CAssetGreenScreenMiniGame* owner, u8 zone,
                const char* code);
    void MarkDone() { m_Done = true; }

    u32 GetSoundCode() const { return m_SoundCode; }
    u8 GetZone() const { return m_Zone; }
    bool IsDestroyRequested() const { return m_DestroyRequested; }

    f32 m_Speed = 0.0f;
    CKVector3 m_Start;
    CKVector3 m_Target;
    CAssetGreenScreenMiniGame* m_Owner = nullptr;
    u8 m_Zone = 0;
    u32 m_SoundCode = 0;
    bool m_Done = false;
    bool m_DestroyRequested = false;

private:
    void RequestDestroy();
};

// The mini game on its stage: five lanes, their zones and keys, two passes
// of a 32-beat chart against the music, then the results on the HUD. The
// level's script shows and hides its stage (ILevelGreenScreenStage).
class CAssetGreenScreenMiniGame : public CAssetActivable, public ILevelGreenScreenStage
{
public:
    JX_ASSET_CLASS(CAssetGreenScreenMiniGame, CAssetActivable)

public:
    static constexpr u32 kZones = 5;
    static constexpr u32 kMaxEntries = 50;
    static constexpr u32 kMaxNotes = 50;
    static constexpr f32 kLeadMs = 1666.6666f;
    static constexpr u32 kPassBeats = 32;
    static constexpr u32 kPasses = 2;
    static constexpr u32 kHitScore = 100;
    static constexpr u32 kPerfectScore = 4000;
    static constexpr s32 kPerfectAchievement = 8;
    static constexpr u32 kActionConfirm = 2;
    static constexpr u32 kActionPulse = 12;
    static constexpr u32 kMusic = 0x54524131u;     // "TRA1"
    static constexpr u32 kCountDown = 0x4344574Eu; // "CDWN"
    static constexpr u32 kAmbient = 0x5A493230u;   // "ZI20"
    static constexpr u32 kHitAnimations[kZones] = {0xB96C8065u, 0x2065D1DFu, 0x5762E149u, 0xC90674EAu, 0xBE01447Cu};
    static constexpr u32 kArrowLayer = 5;
    static constexpr u32 kTitleText = 0x2810001;
    static constexpr u32 kScoreText = 0x2810002;
    static constexpr u32 kBestText = 0x2810003;
    static constexpr u32 kPadPromptText = 0x2810004;
    static constexpr u32 kKeyboardPromptText = 0x2810005;
    enum ETexture : u32
    {
        eStartMask,
        eCount1,
        eCount2,
        eCount3,
        eCount4,
        eSingleFull,
        eDoubleFull,
        eSingleEmpty,
        eDoubleEmpty,
        eExit,
        eRestart,
        eExitPc,
        eRestartPc,
        TEXTURE_COUNT
    };
    static constexpr const char* kTextureNames[TEXTURE_COUNT] = {
        "start_mask",   "1",    "2",       "3",       "4",         "single_full", "double_full", "single_empty",
        "double_empty", "exit", "restart", "exit_pc", "restart_pc"};

    CAssetGreenScreenMiniGame();
    ~CAssetGreenScreenMiniGame() override;
    CAssetGreenScreenMiniGame(const CAssetGreenScreenMiniGame&) = delete;
    CAssetGreenScreenMiniGame& operator=(const CAssetGreenScreenMiniGame&) = delete;

    bool OnCollision(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void DrawHud() override;
    void Activate() override;
    void Deactivate() override;

    // The stage with the TV-screen post-process, or neither; the keys show
    // released either way.
    void SetVisible(bool visible);
    void SetStageVisible(bool visible) override { SetVisible(visible); }
    void RefreshKeys();
    bool CheckZoneHit(u32 zone);
    CAsset* CreateNote(const CKVector3& position, const CKQuaternion& rotation);

    // A note arrived on a pressed zone: its score and the achievement.
    void ScoreHit();
    // The note leaves the live list (when it is in it).
    void RemoveNote(CAssetGreenScreenMiniGameNote* note);

    s32 GetState() const { return m_State; }
    u32 GetScore() const { return m_Score; }
    u32 GetBestScore() const { return m_BestScore; }
    u32 GetPassCount() const { return m_PassCount; }
    f32 GetClock() const { return m_Clock; }
    bool IsCountingIn() const { return m_CountIn; }
    // Lanes 0..4 (zones 1..5).
    u32 GetNextIndex(u32 zone) const { return zone < kZones ? m_NextIndex[zone] : 0; }
    const CKArray<SGreenScreenEntry>& GetChart(u32 zone) const { return m_Charts[zone < kZones ? zone : 0]; }
    const CKArray<CAssetGreenScreenMiniGameNote*>& GetNotes() const { return m_Notes; }
    // Lane 0..4.
    bool IsKeyShownPressed(u32 zone) const { return zone < kZones && m_KeyShownPressed[zone]; }
    bool IsArrowShown() const { return m_ArrowShown; }
    bool IsStageVisible() const { return m_StageVisible; }
    // The model's five key-on and five key-off entities and the arrow all found.
    bool HasStageEntities() const;
    u32 GetMusicHandle() const { return m_MusicHandle; }
    // Set by the zones' contacts: zone 1..5.
    void PressZone(u32 zone)
    {
        if (zone >= 1 && zone <= kZones)
        {
            m_Pressed[zone - 1] = true;
        }
    }

    s32 m_State = 0;

private:
    void ChartStep(u32 dtMs);
    void ShowArrow(bool shown);
    void SwitchLastBodyOn();
    void StartCountDown(bool fromResults);
    void DrawScoreLine(const CKVector2& at, f32 scale) const;
    void DrawSprite(u32 texture, const CKVector2& at, const CKVector2& size, u32 colour = 0xFFFFFFFFu) const;
    void DrawText(const std::string& text, const CKVector2& at, f32 scale, u32 colour) const;
    void ForAnimationLayers(bool pause);
    Kavu::CNode* FindEntity(const char* name) const;

    CKArray<CAssetGreenScreenMiniGameNote*> m_Notes;
    CKArray<SGreenScreenEntry> m_Charts[kZones];
    f32 m_Clock = 0.0f;
    u8 m_NextIndex[kZones] = {};
    bool m_Pressed[kZones] = {};
    Kavu::CNode* m_KeysOn[kZones] = {};
    Kavu::CNode* m_KeysOff[kZones] = {};
    Kavu::CNode* m_Arrow = nullptr;
    CPhysicBody* m_ExitBody = nullptr;
    bool m_CountIn = false;
    u32 m_MusicHandle = 0;
    u32 m_Score = 0;
    u32 m_BestScore = 0;
    u32 m_PassCount = 0;
    f32 m_ScoreScale = 1.0f;
    f32 m_PromptScale = 1.0f;
    Kavu::TTextureHandle m_Textures[TEXTURE_COUNT];
    // What the keys, the arrow and the stage show (also without a model).
    bool m_KeyShownPressed[kZones] = {};
    bool m_ArrowShown = true;
    bool m_StageVisible = true;
};

// ---- VIP rooms ------------------------------------------------------------------------

class CAssetVipRoomBase : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetVipRoomBase, CAssetPulse)

public:
    static constexpr u32 OFF = KCRC32::Hash("off");
    static constexpr u32 OPEN = KCRC32::Hash("open");
    static constexpr u32 CLOSE = KCRC32::Hash("close");
    static constexpr s32 kAchievement = 9;

    CAssetVipRoomBase();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void OnPulse() override;

    // Closes an open room: its linked asset off, the indicator looping again.
    void Close();

    bool IsOpen() const { return m_Open; }
    bool IsVisited() const { return m_Visited; }
    CAssetActivable* GetLinked() const { return m_Linked; }
    const CKArray<CAssetVipRoomBase*>& GetGroup() const { return m_Group; }

private:
    // Layer 0 at once: "open" or "close" from its start or at its last pose.
    void ShowDoor(u32 animation, bool finalPose);

    CAssetActivable* m_Linked = nullptr;
    bool m_Open = false;
    CKArray<CAssetVipRoomBase*> m_Group;
    bool m_Visited = false;
};

// The three rooms differ only by their descriptions (model and settings).
class CAssetVipRoom : public CAssetVipRoomBase
{
public:
    JX_ASSET_CLASS(CAssetVipRoom, CAssetVipRoomBase)
    CAssetVipRoom();
};

class CAssetVipRoom1 : public CAssetVipRoomBase
{
public:
    JX_ASSET_CLASS(CAssetVipRoom1, CAssetVipRoomBase)
    CAssetVipRoom1();
};

class CAssetVipRoom2 : public CAssetVipRoomBase
{
public:
    JX_ASSET_CLASS(CAssetVipRoom2, CAssetVipRoomBase)
    CAssetVipRoom2();
};

// ---- disco girls and their bailer -----------------------------------------------------

class CAssetDiscoGirl : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetDiscoGirl, CAssetPulse)

public:
    static constexpr u32 IDLE = KCRC32::Hash("idle");
    static constexpr u32 HAPPY = KCRC32::Hash("happy");
    static constexpr u32 WALK = KCRC32::Hash("walk");
    enum EState : s32
    {
        eWaiting,
        eCheering,
        eWalking,
        eArrived,
        eLeaving
    };

    CAssetDiscoGirl();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnPulse() override;
    // The culling box grows to hold the place.
    virtual void ExtendBounds();

    // The bailer opened: she walks off for good.
    void WalkAway();
    // As the player's BlockInputsPlayer: blocked for ms, idle time 0.
    void BlockPlayer(CAssetPlayer& player, s32 ms) { player.BlockInputsPlayer(ms); }

    s32 GetState() const { return m_State; }
    const CKVector3& GetPlace() const { return m_Place; }
    CAssetLvl32Bailer* GetBailer() const { return m_Bailer; }
    u32 GetAmbientCode() const { return m_AmbientCode; }
    u32 GetPulseCode() const { return m_PulseCode; }

protected:
    CKVector3 m_Place;

private:
    void Arrive();

    s32 m_State = eWaiting;
    u32 m_AmbientCode = 0;
    u32 m_PulseCode = 0;
    s32 m_FadeInMs = 0;
    CAssetLvl32Bailer* m_Bailer = nullptr;
};

class CAssetDiscoGirlBlue : public CAssetDiscoGirl
{
public:
    JX_ASSET_CLASS(CAssetDiscoGirlBlue, CAssetDiscoGirl)
    void Init() override;
};

class CAssetDiscoGirlOrange : public CAssetDiscoGirl
{
public:
    JX_ASSET_CLASS(CAssetDiscoGirlOrange, CAssetDiscoGirl)
    void Init() override;
};

class CAssetDiscoGirlYellow : public CAssetDiscoGirl
{
public:
    JX_ASSET_CLASS(CAssetDiscoGirlYellow, CAssetDiscoGirl)
    void Init() override;
};

class CAssetLvl32Bailer : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetLvl32Bailer, CAssetRhythmic)

public:
    static constexpr u32 kMaxGirls = 3;
    static constexpr f32 kPushSpeedX = -30.0f;
    static constexpr f32 kPushSpeedZ = 18.0f;
    static constexpr u32 IDLE = KCRC32::Hash("bailer_idle");
    static constexpr u32 PUSH = 0x0B7549F1u;
    static constexpr u32 WELCOME = 0x4333FAE9u;
    static constexpr u32 DANCE = 0x735B70FEu;

    CAssetLvl32Bailer();

    bool OnCollision(CContactInfo& contact) override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    // A girl reached her place beside the bailer.
    void GirlArrived();

    bool IsOpened() const { return m_Opened; }
    bool IsReady() const { return m_Ready; }
    bool IsOpenRequested() const { return m_OpenRequested; }
    u8 GetGirlCount() const { return m_GirlCounter; }
    u8 GetPushCount() const { return m_PushCounter; }
    const CKArray<CAssetDiscoGirl*>& GetGirls() const { return m_Girls; }

private:
    void PlayCutScene(const char* name);

    bool m_OpenRequested = false;
    u8 m_GirlCounter = 0;
    bool m_Ready = false;
    u8 m_PushCounter = 0;
    bool m_BodyEnabled = true;
    bool m_Opened = false;
    CKArray<CAssetDiscoGirl*> m_Girls;
};

// ---- interactive grounds and their background -----------------------------------------

class CAssetInteractiveBackground : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetInteractiveBackground, CAsset)

public:
    static constexpr u32 kPictures = 4;
    static constexpr const char* kTextureNames[kPictures] = {"background1", "background2", "background3",
                                                             "background4"};

    CAssetInteractiveBackground();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;

    // Picture 1..4 on "bg_swap"; any other value changes nothing.
    void SetBackground(u8 picture);
    // The picture shown last (0 before any).
    u8 GetPicture() const { return m_Picture; }

private:
    Kavu::TTextureHandle m_Textures[kPictures];
    u8 m_Picture = 0;
};

class CAssetInteractiveGround : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetInteractiveGround, CAssetActivable)

public:
    static constexpr u32 BASE = KCRC32::Hash("base");
    static constexpr u32 ON = KCRC32::Hash("on");
    static constexpr u32 OFF = KCRC32::Hash("off");
    static constexpr u32 kBackgroundRenderFlag = 0x01000000u;
    static constexpr u32 kLoopFadeMs = 100;
    static constexpr f32 kFromAbove = 0.9f;
    static constexpr const char* EFFECT = "common/vfx/pyro/interactive_ground.pyro";

    CAssetInteractiveGround();
    ~CAssetInteractiveGround() override;
    CAssetInteractiveGround(const CAssetInteractiveGround&) = delete;
    CAssetInteractiveGround& operator=(const CAssetInteractiveGround&) = delete;

    bool OnCollision(CContactInfo& contact) override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Deactivate() override;

    void LightUp();
    void TurnOff();

    bool IsLit() const { return m_Lit; }
    u32 GetSoundCode() const { return m_SoundCode; }
    u32 GetLoopHandle() const { return m_LoopHandle; }
    u8 GetBackgroundIndex() const { return m_BackgroundIndex; }
    CAssetInteractiveBackground* GetBackground() const { return m_Background; }
    const CObjectAssetList& GetSpots() const { return m_Spots; }
    const f32* GetEffectColour() const { return m_EffectColour; }
    // The glow and plaque colour as last set (white while unlit).
    const f32* GetShownColour() const { return m_ShownColour; }
    bool IsPlayerInTrigger() const { return m_PlayerInTrigger; }
    bool HasColourMaterials() const { return m_GlowMaterial != nullptr && m_PlaqueMaterial != nullptr; }

private:
    void ShowColour(const f32 (&colour)[4]);
    void SetEmission(f32 scale);

    u32 m_SoundCode = 0;
    CObjectAssetList m_Spots;
    bool m_Lit = false;
    u32 m_LoopHandle = 0;
    f32 m_EffectColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 m_GlowColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_Touched = false;
    u8 m_BackgroundIndex = 0;
    u32 m_EffectInstance = 0;
    CAssetInteractiveBackground* m_Background = nullptr;
    bool m_PlayerInTrigger = false;
    Kavu::IMaterial* m_GlowMaterial = nullptr;
    Kavu::IMaterial* m_PlaqueMaterial = nullptr;
    f32 m_ShownColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// ---- the crowd ------------------------------------------------------------------------

class CAssetCrowd : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetCrowd, CAsset)

public:
    static constexpr const char* ANIMATION = "crowd";
    static constexpr f32 kThrowX = 14.0f;
    static constexpr f32 kThrowZ = 15.0f;

    CAssetCrowd();

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void PostUpdate(u32 dtMs) override;

    // The player flies over the crowd: in the air with the crowd's velocity.
    void ThrowPlayer(CAssetPlayer& player);
    bool IsPlayerInside() const { return m_PlayerInside; }
    Kavu::CAnimation* GetAnimation() const { return m_Animation; }

    // The dance as last (re)started: how often and at which time (also
    // without a model).
    u32 m_DanceStarts = 0;
    s32 m_DanceTimeMs = 0;
    bool m_DancePaused = false;

private:
    void StartDance(s32 timeMs);

    Kavu::CAnimation* m_Animation = nullptr;
    bool m_PlayerInside = false;
};

} // namespace game
