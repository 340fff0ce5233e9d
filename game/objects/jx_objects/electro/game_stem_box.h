// The stem boxes that mix the electro level's music and the display that
// shows what they chose. Pulsing a box starts its stem (an ambient sound of
// the level) and switches off the other boxes of its exclusive group; the
// level's boxes record which stems have played together in one matrix for
// the whole program, and the pulse that brings it to 18 entries unlocks the
// mixing achievement. Each switch-on sends the box's display a state: 0..2
// a shape, 3..5 a colour variant. The first time both are chosen the display
// opens its door, flashes the screen and activates its list; every later
// change re-targets the list's fx-activable objects.
//
// Ids from level data that name nothing or an asset of another class are
// skipped where they are used, and so are the model's missing layers, nodes
// and entities.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/names/jx_crc32.h"

#include <vector>

namespace game
{

class CAssetStemBoxDisplay;

class CAssetStemBox : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetStemBox, CAssetPulse)

public:
    static constexpr u32 ON = KCRC32::Hash("on");
    static constexpr u32 OFF = KCRC32::Hash("off");
    static constexpr const char* ON_TEXTURE = "stem_box_on";
    static constexpr const char* OFF_TEXTURE = "stem_box_off";
    static constexpr u32 MATRIX_SIZE = 6;
    static constexpr u32 MAX_BOXES = 1024;
    static constexpr u32 COMBINATIONS_FOR_ACHIEVEMENT = 18;
    // "ALL_STEM_BOX_COMBINATIONS_1_1": index 1, the game's number 2.
    static constexpr s32 ACHIEVEMENT = 2;

    CAssetStemBox();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void OnPulse() override;

    // What a pulsed box of the same group asks of the others.
    void SwitchOff();

    // The combinations recorded since the last stem box was made.
    static u8 GetCombination(u32 row, u32 column);
    static u32 CountCombinations();

    bool IsOn() const { return m_On; }
    u32 GetStemCode() const { return m_StemCode; }
    s32 GetIndex() const { return m_Index; }
    u32 GetFadeInMs() const { return m_FadeInMs; }
    u32 GetFadeOutMs() const { return m_FadeOutMs; }
    const CObjectAssetList& GetGroup() const { return m_Group; }
    CAssetStemBoxDisplay* GetDisplay() const { return m_Display; }
    u8 GetDisplayState() const { return m_DisplayState; }
    const CKArray<CAsset*>& GetAllBoxes() const { return m_AllBoxes; }
    // The texture mesh 0 last showed ("" before the first switch).
    const char* GetShownTexture() const { return m_Material.GetShown(); }

private:
    bool IsInGroup(const CAsset* box) const;
    void RecordCombinations();
    void UnlockWhenComplete();
    void CollectBoxes();
    void PlayLook(u32 animation);

    bool m_On = false;
    u32 m_StemCode = 0;
    CObjectAssetList m_Group;
    u32 m_FadeInMs = 0;
    u32 m_FadeOutMs = 0;
    CAssetStemBoxDisplay* m_Display = nullptr;
    u8 m_DisplayState = 0;
    Kavu::TTextureHandle m_OffTexture;
    Kavu::TTextureHandle m_OnTexture;
    CObjectMaterial m_Material;
    s32 m_Index = -1;
    CKArray<CAsset*> m_AllBoxes;
};

class CAssetStemBoxDisplay : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetStemBoxDisplay, CAsset)

public:
    static constexpr u32 LAYER_COUNT = 6;
    static constexpr u32 NODE_COUNT = 3;
    static constexpr u32 SHAPE_ROWS = 3;
    static constexpr u32 VARIANT_COUNT = 4;
    static constexpr u32 EFFECT_COUNT = SHAPE_ROWS * VARIANT_COUNT * NODE_COUNT;
    static constexpr u8 STATE_AFTER_INIT = 4;
    static constexpr f32 BOUNDS_HALF_SIZE = 20.0f;
    static constexpr const char* NODES[NODE_COUNT] = {"dummy_fx01", "dummy_fx02", "dummy_fx03"};
    static constexpr const char* EFFECTS[SHAPE_ROWS][VARIANT_COUNT] = {
        {"common/vfx/pyro/fx_teseract_particles.pyro", "common/vfx/pyro/fx_teseract_particles_1.pyro",
         "common/vfx/pyro/fx_teseract_particles_2.pyro", "common/vfx/pyro/fx_teseract_particles_3.pyro"},
        {"common/vfx/pyro/fx_icosahedron_particles.pyro", "common/vfx/pyro/fx_icosahedron_particles_1.pyro",
         "common/vfx/pyro/fx_icosahedron_particles_2.pyro", "common/vfx/pyro/fx_icosahedron_particles_3.pyro"},
        {"common/vfx/pyro/fx_dodecahedron_particles.pyro", "common/vfx/pyro/fx_dodecahedron_particles_1.pyro",
         "common/vfx/pyro/fx_dodecahedron_particles_2.pyro", "common/vfx/pyro/fx_dodecahedron_particles_3.pyro"}};
    // The fx-activable effects by shape and variant (1..3 each).
    static constexpr const char* FX_NAMES[SHAPE_ROWS][VARIANT_COUNT - 1] = {
        {"fx_teseract_particles_1", "fx_teseract_particles_2", "fx_teseract_particles_3"},
        {"fx_icosahedron_particles_1", "fx_icosahedron_particles_2", "fx_icosahedron_particles_3"},
        {"fx_dodecahedron_particles_1", "fx_dodecahedron_particles_2", "fx_dodecahedron_particles_3"}};
    // Per shape 0 (none) to 3: its layer and its animations.
    static constexpr u32 SHAPE_LAYERS[4] = {3, 0, 1, 2};
    static constexpr u32 UP[4] = {0, KCRC32::Hash("up1"), KCRC32::Hash("up2"), KCRC32::Hash("up3")};
    static constexpr u32 DOWN[4] = {KCRC32::Hash("down4"), KCRC32::Hash("down1"), KCRC32::Hash("down2"),
                                    KCRC32::Hash("down3")};
    static constexpr u32 IDLE[4] = {KCRC32::Hash("idle4"), KCRC32::Hash("idle1"), KCRC32::Hash("idle2"),
                                    KCRC32::Hash("idle3")};
    static constexpr u32 START = KCRC32::Hash("start");
    static constexpr u32 IDLE_COLOR = KCRC32::Hash("idle_color");
    static constexpr u32 FX_STASE = KCRC32::Hash("fx_stase");
    static constexpr u32 FX_ON = KCRC32::Hash("fx_on");
    static constexpr u32 FLIP_FLAP = KCRC32::Hash("flip_flap");
    static constexpr u32 NO_SHAPE_LAYER = 3;
    static constexpr u32 DOOR_LAYER = 4;
    static constexpr u32 FLAP_LAYER = 5;
    static constexpr const char* ON_TEXTURE = "stem_box_on";
    static constexpr const char* BODY_TEXTURES[VARIANT_COUNT] = {"stem_box_model3", "stem_box_model", "stem_box_model1",
                                                                 "stem_box_model2"};

    CAssetStemBoxDisplay();
    ~CAssetStemBoxDisplay() override;
    CAssetStemBoxDisplay(const CAssetStemBoxDisplay&) = delete;
    CAssetStemBoxDisplay& operator=(const CAssetStemBoxDisplay&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;

    void SetState(u8 state);

    u8 GetShape() const { return m_Shape; }
    u8 GetVariant() const { return m_Variant; }
    u8 GetLastState() const { return m_LastState; }
    bool IsOpened() const { return m_Opened; }
    bool IsIdlePending() const { return m_IdlePending; }
    f32 GetOffsetY() const { return m_OffsetY; }
    // The instance of a shape row (0 tesseract, 1 icosahedron, 2
    // dodecahedron), variant and emitter node; 0 when none was made.
    u32 GetEffectId(u32 row, u32 variant, u32 node) const;
    // The row and variant of the three effects shown now, and whether they
    // emit.
    u32 GetCurrentRow() const;
    bool AreEffectsShown() const { return m_EffectsShown; }
    u32 GetFlashes() const { return m_Flashes; }
    const char* GetShapeButtonTexture() const { return m_ShapeButton.GetShown(); }
    const char* GetVariantButtonTexture() const { return m_VariantButton.GetShown(); }
    const char* GetBodyTexture() const { return m_BodyTexture; }
    u32 GetBodyMeshCount() const { return u32(m_Body.size()); }
    const CObjectAssetList& GetActivateList() const { return m_Activate; }

private:
    bool HasLayer(u32 layer) const;
    void PlayOn(u32 layer, u32 animation, bool loop);
    void RewindAndStop(u32 layer);
    void CreateEffects();
    void ShowEffects(bool shown);
    void ChooseShape(u8 shape);
    void ChooseVariant(u8 variant);
    void Open();
    void RetargetFx();
    void FindBody();
    void ShowBody(const char* texture);

    f32 m_OffsetY = 10.0f;
    u8 m_LastState = STATE_AFTER_INIT;
    bool m_Opened = false;
    u32 m_Effects[SHAPE_ROWS][VARIANT_COUNT][NODE_COUNT] = {};
    u8 m_Variant = 0;
    u8 m_Shape = 0;
    CObjectAssetList m_Activate;
    CObjectAssetList m_Deactivate;
    bool m_IdlePending = false;
    bool m_EffectsShown = false;
    u32 m_Flashes = 0;
    CObjectMaterial m_ShapeButton;
    CObjectMaterial m_VariantButton;
    std::vector<CObjectMaterial> m_Body;
    const char* m_BodyTexture = "";
};

} // namespace game
