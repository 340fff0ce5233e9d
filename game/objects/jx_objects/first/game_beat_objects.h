// The level objects that go with the music's bar: the bailer that blocks the
// way until the right loops play, the loop boxes the player switches with a
// pulse (each starts or stops one music layer and reports to its bailer),
// the platforms that are solid on the steps of their mask, and the floor
// spots that burn on theirs.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/names/jx_crc32.h"

namespace game
{

class CAssetLoop;

class CAssetBailer : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetBailer, CAssetRhythmic)

public:
    static constexpr u32 kMaxLoops = 15;
    static constexpr f32 kRejectSpeedX = -30.0f;
    static constexpr f32 kRejectSpeedZ = 18.0f;
    static constexpr u32 IDLE = KCRC32::Hash("bailer_idle");
    static constexpr u32 YES = KCRC32::Hash("bailer_yes");
    static constexpr u32 NO = KCRC32::Hash("bailer_no");
    static constexpr u32 BACK = KCRC32::Hash("bailer_back");
    static constexpr u32 REJECT = KCRC32::Hash("bailer_reject");
    static constexpr u32 HEADBANG = KCRC32::Hash("bailer_headbang");

    CAssetBailer();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    // A loop of this bailer was switched on or off. Counted while closed,
    // also while culling has the body off; dropped once the opening was
    // asked for.
    void ReportNote(bool switchedOn, bool good);
    // A loop naming this bailer at its Init; false past kMaxLoops (that loop
    // is never locked, its reports still count).
    bool AddLoop(CAssetLoop* loop);

    bool IsOpened() const { return m_Opened; }
    bool IsOpening() const { return m_OpenRequest || m_Opened; }

    bool m_OpenRequest = false;
    u8 m_BadNotesOn = 0;
    u8 m_GoodNotesOn = 0;
    u8 m_GoodNotesNeeded = 1;
    bool m_Opened = false;
    CKArray<CAssetLoop*> m_Loops;
};

class CAssetLoop : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetLoop, CAssetPulse)

public:
    static constexpr u32 OFF = KCRC32::Hash("off");
    static constexpr u32 ON = KCRC32::Hash("on");
    static constexpr u32 BAD = KCRC32::Hash("bad");
    static constexpr u32 LOCKED = KCRC32::Hash("disable");
    enum ELook : u32
    {
        eLookOff,
        eLookGood,
        eLookBad,
        eLookLocked,
        LOOK_COUNT
    };
    static constexpr const char* kLookTextures[LOOK_COUNT] = {"loopbox01", "loopbox02", "loopbox03", "loopbox04"};
    static constexpr const char* kParts[3] = {"loopbox", "loopbox_01", "vinyle"};

    CAssetLoop();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Start() override;
    void OnPulse() override;

    // The bailer opened: pulses are ignored from now on, the parts show
    // "loopbox04"; the music layer keeps playing as it was.
    void Lock();

    bool m_On = false;
    u32 m_SoundCode = 0;
    CAssetBailer* m_Bailer = nullptr;
    bool m_Good = false;
    u32 m_FadeInMs = 0;
    u32 m_FadeOutMs = 0;
    f32 m_Volume = 1.0f;
    Kavu::TTextureHandle m_Textures[LOOK_COUNT];
    CObjectMaterial m_Materials[3];

private:
    void ShowLook(ELook look, u32 parts);
};

class CAssetPlatform : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetPlatform, CAssetRhythmic)

public:
    static constexpr u32 kEffectRenderFlag = 0x1000000u;
    // How far a player caught in the platform is put above or below it.
    static constexpr f32 kPushOut = 1.275f;
    static constexpr f32 kReachZ = 1.09999f;
    static constexpr f32 kReachX = 2.9f;
    static constexpr f32 kBelow = -0.1f;
    static constexpr const char* kOn = "platform_alt_on";
    static constexpr const char* kOff = "platform_alt_off";

    CAssetPlatform();
    ~CAssetPlatform() override;

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override { (void)dtMs; }
    void OnBeat(u32 step) override;

    // Twice the arc cosine of the rotation's w (w clamped to [-1, 1], so a
    // w rounded past 1 reads as no rotation).
    static f32 RotationAngle(const CKQuaternion& rotation);
    // The z the player is put at, or false when it is left alone: only an
    // unrotated platform, the player within reach.
    static bool PushOutZ(const CKVector3& platform, const CKQuaternion& rotation, const CKVector3& player, f32* z);

    bool IsSolid() const;
    const char* GetShown() const { return m_Material.GetShown(); }

    u32 m_Effect = 0;
    CObjectMaterial m_Material;
    Kavu::TTextureHandle m_TextureOn;
    Kavu::TTextureHandle m_TextureOff;

private:
    void Show(bool on);
    void SetBody(bool on);
};

class CAssetBurningSpot : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetBurningSpot, CAssetRhythmic)

public:
    static constexpr u32 kEntityRenderFlag = 0x1000000u;
    // The warning shows once the warm-up time passes this (ms).
    static constexpr u32 kWarmUpMs = 130;
    static constexpr const char* kOff = "burning_spot_off";
    static constexpr const char* kMiddle = "burning_spot_middle";
    static constexpr const char* kOn = "burning_spot_on";

    CAssetBurningSpot();

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    const char* GetShown() const { return m_Shown; }

    Kavu::TTextureHandle m_TextureOff;
    Kavu::TTextureHandle m_TextureMiddle;
    Kavu::TTextureHandle m_TextureOn;
    bool m_Lit = false;
    bool m_PlayerInside = false;
    u32 m_WarmUpMs = 0;
    bool m_Warming = false;

private:
    void Show(const Kavu::TTextureHandle& texture, const char* name);

    const char* m_Shown = "";
};

u32 LinkBeatObjectClasses();

} // namespace game
