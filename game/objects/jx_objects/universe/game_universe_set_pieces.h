// The universe set pieces: sound paths that are solid only in their own
// universe (and the system that switches them with its model's layers),
// the shower that switches the level to its colour as the player walks
// through it, the wall a dash breaks only in its universe, and the well the
// player pulses at, which puffs its colour on a fixed cycle.
//
// What the data may leave out is skipped where it is used: a path id of
// another class, a model without "layer0".."layer2", "shower", "color",
// "color02" or "dummy_fx", an effect that was not made, a level without a
// camera. A universe outside 0..2 selects no colour and switches nothing.
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/remaining/game_remaining_objects.h"

namespace Kavu
{
class CAnimation;
}

namespace game
{

// The universes' colours as 32-bit ARGB; false outside 0..2.
bool UniverseSetPieceARGB(u32 universe, u32* argb);

// ---- sound paths -----------------------------------------------------------------------

// A row of thin static boxes along its level-list path, one per segment
// ("soundpath_0", "soundpath_1", ...): each covers its segment and 0.25
// beyond both ends, 0.5 thick and 2 deep. A segment along neither axis is
// taken as one along z.
class CAssetSoundPath : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetSoundPath, CAsset)

public:
    static constexpr f32 END_OVERHANG = 0.25f;
    static constexpr f32 HALF_THICKNESS = 0.25f;
    static constexpr f32 HALF_DEPTH = 1.0f;

    struct SBox
    {
        CKVector3 m_Centre;
        CKVector3 m_HalfSize;
    };
    // The box of one segment, relative to the path's own point.
    static SBox SegmentBox(const SPathSegment& segment);

    CAssetSoundPath();
    void Init() override;
    // The path and every one of its boxes moved to the point.
    void MoveTo(const CKVector3& position);
    // Every box on or off (they belong to no mode of the component).
    void SetSolid(bool solid);
    bool IsSolid() const;

    u32 m_BoxCount = 0;
};

// Three paths, one per universe, and a model with one visual layer each:
// only the current universe's path is solid and shown.
class CAssetSoundPathSystem : public CAssetUniverse
{
public:
    JX_ASSET_CLASS(CAssetSoundPathSystem, CAssetUniverse)

public:
    static constexpr const char* LAYERS[3] = {"layer0", "layer1", "layer2"};

    CAssetSoundPathSystem();
    void Start() override;
    void SetUniverse(u8 universe) override;

    // Only ids naming a CAssetSoundPath are kept.
    CAssetSoundPath* m_Paths[3] = {};

private:
    void ShowUniverse(u8 universe);
};

// ---- sound shower ----------------------------------------------------------------------

// Walking through it in another universe switches the level to the
// shower's universe at the next update, with "SHOW".
class CAssetSoundShower : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetSoundShower, CAsset)

public:
    static constexpr const char* EFFECT = "common/vfx/pyro/sound_shower_fx.pyro";
    static constexpr u32 SOUND = (u32('S') << 24) | (u32('H') << 16) | (u32('O') << 8) | u32('W');

    CAssetSoundShower();
    ~CAssetSoundShower() override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override { (void)contact; }
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;

    u8 m_ShowerUniverse = 0;
    u32 m_Effect = 0;
    bool m_SwitchPending = false;
    // The colour given to the effect and the "shower" material (0: none).
    u32 m_Colour = 0;
};

// ---- sound wall ------------------------------------------------------------------------

// Open and breakable by a dash in its own universe, closed and solid in the
// others; broken for good, its bodies off one update after the hit.
class CAssetSoundWall : public CAssetUniverse
{
public:
    JX_ASSET_CLASS(CAssetSoundWall, CAssetUniverse)

public:
    static constexpr const char* EFFECT = "common/vfx/pyro/sound_wall_fx.pyro";
    static constexpr u32 BREAK_SOUND = CAssetObstacleDestroyable::BREAK_SOUND;
    static constexpr u32 RUMBLE_MS = 200;
    static constexpr u32 IDLE_OPEN = KCRC32::Hash("idle_open");
    static constexpr u32 IDLE_CLOSE = KCRC32::Hash("idle_close");

    CAssetSoundWall();
    ~CAssetSoundWall() override;
    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void SetUniverse(u8 universe) override;
    // Once: nothing while a break waits for its update or the bodies are off.
    void Break();

    bool m_BreakPending = false;
    s32 m_UniverseForDestroy = 0;
    bool m_Breakable = false;
    bool m_Broken = false;
    u32 m_Effect = 0;
    bool m_Closed = false;
    u32 m_BreakSound = 0;

private:
    void ShowOpen(bool open);
};

// ---- wells -----------------------------------------------------------------------------

// A universe changer shaped as a well: it puffs its colour 1750 ms into
// every 3033 ms cycle and, after a switch, blends its indicator back to its
// own colour over 500 ms once the changer's blend is over.
class CAssetWellAbs : public CAssetUniverseChanger
{
public:
    JX_ASSET_CLASS(CAssetWellAbs, CAssetUniverseChanger)

public:
    static constexpr const char* EFFECT = "common/vfx/pyro/well_fx.pyro";
    static constexpr u32 CYCLE_MS = 3033;
    static constexpr u32 PUFF_MS = 1750;
    static constexpr u32 WELL_BLEND_MS = 500;

    CAssetWellAbs();
    ~CAssetWellAbs() override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    bool SwitchTo(u8 levelUniverse) override;

    Kavu::CAnimation* m_Animation = nullptr;
    u32 m_CycleTime = 0;
    bool m_PuffPending = true;
    u32 m_WellBlendElapsed = 0;
    bool m_WellBlending = false;
    f32 m_WellFrom[4] = {};
    f32 m_WellTo[4] = {};
    u32 m_EffectColour = 0;
    u32 m_Effect = 0;
    // How many puffs were made (whether the effect could be made or not).
    u32 m_Puffs = 0;

private:
    void Puff();
};

} // namespace game
