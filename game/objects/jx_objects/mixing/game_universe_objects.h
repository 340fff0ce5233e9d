// The mixing world's objects that follow the colour universe: the lasers
// whose beam is music, a solid bar or death by universe, the sound CD whose
// stems those beams gate, the sound emitter that swaps universes with the
// level, and the sound ground that opens in its own universe for a slam.
//
// What the data may leave out is skipped where it is used: a missing CD, a
// model without its "dummy_fx" node, an effect that was not made, a level
// without a camera or a light manager.
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/mixing/game_laser_beam.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_contact_assets.h"

#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CShadow2DBeamLight;

// ---- sound CD --------------------------------------------------------------------------

// Three stems, one per universe, started and stopped as level ambient sounds
// by the lasers that guard it.
class CAssetCD : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetCD, CAsset)

public:
    static constexpr u32 FADE_MS = 200;

    CAssetCD();
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;

    // Universes 0..2; any other does nothing.
    void StopUniverseSound(u32 universe);
    void StartUniverseSound(u32 universe);

    u32 m_StemCodes[3] = {};
    f32 m_StemVolumes[3] = {1.0f, 1.0f, 1.0f};
};

// ---- universe laser --------------------------------------------------------------------

class CAssetLaserAbs : public CAssetUniverse
{
public:
    JX_ASSET_CLASS(CAssetLaserAbs, CAssetUniverse)

public:
    enum EType : u8
    {
        eMusic = eLaserMusic,
        ePhysic = eLaserPhysic,
        eDeath = eLaserDeath,
    };
    enum EDirection : u8
    {
        ePlusX = eLaserPlusX,
        eMinusZ = eLaserMinusZ,
        ePlusZ = eLaserPlusZ,
        eMinusX = eLaserMinusX,
        eNoDirection = eLaserNoDirection,
    };
    static constexpr const char* DEATH_MODEL = CLaserDeathEffect::MODEL;
    static constexpr const char* DEATH_ANIMATION = CLaserDeathEffect::ANIMATION;
    // The length a physic beam is given before its first cast.
    static constexpr f32 PHYSIC_START_LENGTH = 3000.0f;
    static constexpr f32 BAR_HALF_HEIGHT = 0.25f;
    static constexpr f32 BEAM_WIDTH = LASER_BEAM_WIDTH;
    static constexpr f32 PARKED = CLaserDeathEffect::PARKED;

    CAssetLaserAbs();
    ~CAssetLaserAbs() override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;
    void SetUniverse(u8 universe) override;
    void ResetUniverse() override {}

    // The type of a universe (music for one outside 0..2).
    u8 TypeOf(u8 universe) const { return universe < 3 ? m_Types[universe] : u8(eMusic); }
    u8 CurrentType() const { return TypeOf(m_Universe); }
    // The half length of the bar's box (0 while none is set).
    f32 GetBarHalfLength() const { return m_BarHalfLength; }
    bool HasBar() const;
    const CShadow2DBeamLight* GetLight() const { return m_Light; }
    const char* GetTextureName() const { return m_TextureName; }

    CShadow2DBeamLight* m_Light = nullptr;
    f32 m_CurrentLength = 0.0f;
    f32 m_NominalLength = 20.0f;
    u32 m_SoundCode = 0;
    bool m_Physic = false;
    bool m_RebuildPending = false;
    CKVector3 m_BeamEnd;
    CAssetCD* m_CD = nullptr;
    u8 m_Types[3] = {};
    CLaserDeathEffect m_Death;
    u8 m_Facing = 0;
    u8 m_Direction = eNoDirection;
    f32 m_Angle = 0.0f;

private:
    void ShowType(u8 type);
    void RebuildBar();
    void SwitchBar(bool on);
    void PlaceDeathEffect(f32 fraction);
    void HitNearest();
    void TurnDeathEffect();

    f32 m_BarHalfLength = 0.0f;
    const char* m_TextureName = "";
    // The beam's hit deleted after the rays that found it is not acted on.
    CLaserBeamHit m_Hit;
};

// ---- sound emitter ---------------------------------------------------------------------

// A universe changer with a coloured fountain: a pulse swaps its universe
// with the level's.
class CAssetSoundEmitterAbs : public CAssetUniverseChanger
{
public:
    JX_ASSET_CLASS(CAssetSoundEmitterAbs, CAssetUniverseChanger)

public:
    static constexpr const char* EFFECT = "common/vfx/pyro/sound_emitter_fx.pyro";
    static constexpr u32 PREGENERATE_PARTICLES = 1000;
    static constexpr f32 PREGENERATE_MS = 1000.0f;
    // The universes' colours as the emitters take them (red, blue, green).
    static constexpr u32 UNIVERSE_ARGB[3] = {0xFFE9271Du, 0xFF279BFDu, 0xFF75CF2Du};

    CAssetSoundEmitterAbs();
    ~CAssetSoundEmitterAbs() override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void ResetUniverse() override;
    bool SwitchTo(u8 levelUniverse) override;

    // The ARGB of a universe's colour; false outside 0..2.
    static bool UniverseARGB(u8 universe, u32* argb);

    u32 m_Fountain = 0;
    // The colour last given to the fountain (0 before any).
    u32 m_FountainColour = 0;

private:
    // Fountain and indicator in the colour of the current universe; one
    // outside 0..2 keeps the colours they have.
    void ShowCurrentColour();
};

// ---- sound ground ----------------------------------------------------------------------

// A floor block open in its musical colour's universe, where a slam smashes
// it; closed and solid in the others.
class CAssetSoundGround : public CAssetUniverse, public IContactSoundGround
{
public:
    JX_ASSET_CLASS(CAssetSoundGround, CAssetUniverse)

public:
    static constexpr const char* EFFECT = "common/vfx/pyro/sound_ground_fx.pyro";
    static constexpr u32 BREAK_SOUND = CAssetObstacleDestroyable::BREAK_SOUND;
    static constexpr u32 RUMBLE_MS = 200;
    static constexpr u32 IDLE_OPEN = KCRC32::Hash("idle_open");
    static constexpr u32 IDLE_CLOSE = KCRC32::Hash("idle_close");

    CAssetSoundGround();
    ~CAssetSoundGround() override;
    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override {}
    void Update(u32 dtMs) override;
    void SetUniverse(u8 universe) override;

    bool IsOpen() const override { return m_Open; }
    bool IsDestroyed() const override { return m_Destroyed; }
    void Break() override;
    void SpawnBreakEffect();

    bool m_Breaking = false;
    // Read and kept: the break plays "BREW".
    u32 m_DestroySound = 0;
    u8 m_MusicalColour = 0;
    bool m_Open = false;
    bool m_Destroyed = false;
    u32 m_BreakEffect = 0;
    bool m_Closed = false;

private:
    void ShowOpen(bool open);
};

} // namespace game
