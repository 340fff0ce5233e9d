// The seven player variants a level list names, one per world and special
// level: each loads its models (body, afterimages, wall-slide models,
// mirror body, death effect), writes the movement tuning, sets its action
// sounds and plays its animations and textures. Movement, actions and
// effects are the base class's.
#pragma once

#include "jx_player/record/game_asset_player.h"
#include "jx_player/variants/game_player_look_tables.h"

namespace Kavu
{
class CEntity;
}

namespace game
{

// What a variant loads and how its Init differs.
struct SPlayerVariantLook
{
    EPlayerLookFamily m_Family = EPlayerLookFamily::Electro;
    // Model file prefix under its folder: "pj", "pj_dub", "pj_disco".
    const char* m_Prefix = "pj";
    bool m_HideAfterimagesFrom4 = true;
    bool m_TrailFlag = false;
    bool m_PowerTuning = false;
};

// The shared parts of the variants.
namespace PlayerVariant
{
// The folder and file of a model: "common/assets/characters/<prefix>/<prefix><suffix>.dae".
void ModelPath(const char* prefix, const char* suffix, char (&out)[128]);
// Every variant's Init but the disco's, in its order; InitPlayer included.
void InitStandard(CAssetPlayer& player, const SPlayerVariantLook& look);
void InitDisco(CAssetPlayer& player, const SPlayerVariantLook& look);
// Afterimages, mirror meshes, effect instances, wall models, death actor
// and the light go.
void Destroy(CAssetPlayer& player);
// SetHidden of the tutorial and electro variants: afterimages 0..3 only,
// all of them with the super power.
void SetHiddenFirstFour(CAssetPlayer& player, bool hide);
// PlayAnimation of every variant (glow: the disco's glow entity or null).
void PlayAnimation(CAssetPlayer& player, EPlayerLookFamily family, s32 kind, Kavu::CEntity* glow);
} // namespace PlayerVariant

class CAssetPlayerTutoV2 : public CAssetPlayer
{
public:
    JX_ASSET_CLASS(CAssetPlayerTutoV2, CAssetPlayer)

public:
    CAssetPlayerTutoV2();
    ~CAssetPlayerTutoV2() override;
    void Init() override;
    void SetHidden(bool hide) override;
    void PlayAnimation(s32 kind) override;
};

class CAssetPlayerDisco : public CAssetPlayer
{
public:
    JX_ASSET_CLASS(CAssetPlayerDisco, CAssetPlayer)

public:
    CAssetPlayerDisco();
    ~CAssetPlayerDisco() override;
    void Init() override;
    void PlayAnimation(s32 kind) override;

    Kavu::CEntity* m_GlowEntity = nullptr;
};

class CAssetPlayerDiscoBoss : public CAssetPlayerDisco
{
public:
    JX_ASSET_CLASS(CAssetPlayerDiscoBoss, CAssetPlayerDisco)
};

class CAssetPlayerElectro : public CAssetPlayer
{
public:
    JX_ASSET_CLASS(CAssetPlayerElectro, CAssetPlayer)

public:
    CAssetPlayerElectro();
    ~CAssetPlayerElectro() override;
    void Init() override;
    void SetHidden(bool hide) override;
    void PlayAnimation(s32 kind) override;
};

class CAssetPlayerElectroBoss : public CAssetPlayerElectro
{
public:
    JX_ASSET_CLASS(CAssetPlayerElectroBoss, CAssetPlayerElectro)
};

class CAssetPlayerElectroL12 : public CAssetPlayer
{
public:
    JX_ASSET_CLASS(CAssetPlayerElectroL12, CAssetPlayer)

public:
    CAssetPlayerElectroL12();
    ~CAssetPlayerElectroL12() override;
    void Init() override;
    void SetHidden(bool hide) override;
    void PlayAnimation(s32 kind) override;
};

class CAssetPlayerDub : public CAssetPlayer
{
public:
    JX_ASSET_CLASS(CAssetPlayerDub, CAssetPlayer)

public:
    static constexpr u32 MAX_MASKED_ENTITIES = 1024;
    static constexpr u32 SEE_THROUGH_MS = 500;

    CAssetPlayerDub();
    ~CAssetPlayerDub() override;
    void Init() override;
    void PostUpdate(u32 dtMs) override;
    void PlayAnimation(s32 kind) override;
    // The level's SetSeeThroughWalls in theme 'B': a change reverses a
    // running transition from where it stands.
    void SetSeeThrough(bool seeThrough);
    // The masking radius of this frame (0 closed, 10 open).
    f32 GetMaskRadius() const { return m_Look.m_MaskRadius; }

    CKArray<Kavu::CEntity*> m_MaskedEntities;
    bool m_SeeThrough = false;
    u32 m_SeeThroughTimer = SEE_THROUGH_MS;

private:
    void CollectMaskedEntities();
};

// Keeps the variants (and their registrations) in programs that link the
// player.
u32 LinkPlayerVariantClasses();

} // namespace game
