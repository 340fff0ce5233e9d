/*
 * Drives the display model from two independent choices, a shape and a colour variant, that arrive
 * one at a time through SetState. Init creates the particle effects for every combination with
 * emission 0, so a choice later changes emission and creates nothing. The current shape and
 * variant select which three effects are addressed, which is why SetState hides the old ones
 * before it changes either and shows the new ones afterwards. Update then waits for the chosen
 * animation to finish and starts the idle loop.
 */
#include "jx_objects/electro/game_stem_box.h"

#include "jx_objects/remaining/game_fx_activable.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/post/game_post_process_manager.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/scene/kavu_node.h"

#include <cctype>

namespace game
{

namespace
{

// Both are exclusive upper bounds tested in this order: 2 is a shape, 3 fails the first test and
// is a variant, and 6 or more passes neither and changes no choice.
constexpr u8 kDisplayShapeStates = 3;
constexpr u8 kDisplayVariantStates = 6;
const char* const kDisplayDoor = "door";
const char* const kDisplayNotBody[] = {"line", "door", "butt"};

// Lowers the case of the name alone, so the prefix must be given in lower case. A name shorter
// than the prefix fails at its terminating zero, before anything past its end is read.
bool StartsWithNoCase(const char* name, const char* prefix)
{
    for (; *prefix != '\0'; ++name, ++prefix)
    {
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // can hold.
        if (std::tolower(static_cast<unsigned char>(*name)) != *prefix)
        {
            return false;
        }
    }
    return true;
}

// Decides by prefix which entities take the body texture. "butt" keeps out "button01" and
// "button02", whose materials are switched separately by the first shape and the first variant.
bool IsDisplayBodyName(const char* name)
{
    for (const char* prefix : kDisplayNotBody)
    {
        if (StartsWithNoCase(name, prefix))
        {
            return false;
        }
    }
    return true;
}

} // namespace

CAssetStemBoxDisplay::CAssetStemBoxDisplay()
{
    SetActor(AddComponent<CComponentActor>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
    m_RefreshBoundsBeforeCulling = false;
    // Enable and Disable test this flag before they join or leave the update list; starting with
    // true makes the first Enable skip the join.
    m_OnUpdateList = true;
}

// The display owns up to 36 effect instances (3 rows, 4 variants, 3 nodes) and stops them here. A
// copy would stop the same ids again, which the deleted copy operations rule out.
CAssetStemBoxDisplay::~CAssetStemBoxDisplay()
{
    for (auto& row : m_Effects)
    {
        for (auto& variant : row)
        {
            for (u32 id : variant)
            {
                StopObjectEffect(id);
            }
        }
    }
}

u32 CAssetStemBoxDisplay::GetEffectId(u32 row, u32 variant, u32 node) const
{
    return row < SHAPE_ROWS && variant < VARIANT_COUNT && node < NODE_COUNT ? m_Effects[row][variant][node] : 0;
}

u32 CAssetStemBoxDisplay::GetCurrentRow() const
{
    // No shape shows the tesseract's effects.
    return m_Shape == 0 ? 0u : u32(m_Shape - 1);
}

// A true result also means that the actor exists, so callers use GetActor() after it without a
// null test of their own.
bool CAssetStemBoxDisplay::HasLayer(u32 layer) const
{
    const CComponentActor* actor = GetActor();
    return actor != nullptr && actor->IsModelLoaded() && layer < actor->GetLayerCount();
}

void CAssetStemBoxDisplay::PlayOn(u32 layer, u32 animation, bool loop)
{
    if (HasLayer(layer))
    {
        GetActor()->PlayAnimation(layer, animation, loop, 1.0f, 0);
    }
}

void CAssetStemBoxDisplay::RewindAndStop(u32 layer)
{
    if (HasLayer(layer))
    {
        GetActor()->SetAnimationTime(layer, 0);
        GetActor()->StopAnimation(layer, 0);
    }
}

void CAssetStemBoxDisplay::Init()
{
    m_OffsetY = GetSettingFloat(KCRC32StringNoCase("offset_y"), 10.0f);
    if (CComponentActor* actor = GetActor())
    {
        actor->SetOffset(CKVector3(0.0f, m_OffsetY, 0.0f));
    }
    PlayOn(NO_SHAPE_LAYER, START, true);
    m_LastState = STATE_AFTER_INIT;
    CreateEffects();
    m_Activate.Resolve(*this, KCRC32StringNoCase("activable_asset"));
    m_Deactivate.Resolve(*this, KCRC32StringNoCase("deactivate_list"));
    PlayOn(DOOR_LAYER, FX_STASE, true);
    m_ShapeButton.FindByEntity(GetActor(), "button01");
    m_VariantButton.FindByEntity(GetActor(), "button02");
    FindBody();
}

void CAssetStemBoxDisplay::CreateEffects()
{
    IParticleInstances* instances = GetParticleInstances();
    CComponentActor* actor = GetActor();
    if (instances == nullptr || actor == nullptr)
    {
        return;
    }
    for (u32 node = 0; node < NODE_COUNT; ++node)
    {
        Kavu::CNode* emitter = actor->FindModelNode(KCRC32StringNoCase(NODES[node]));
        if (emitter == nullptr)
        {
            // The ids of a missing node keep their initial 0, which GetEffectId reports as no
            // effect.
            continue;
        }
        for (u32 row = 0; row < SHAPE_ROWS; ++row)
        {
            for (u32 variant = 0; variant < VARIANT_COUNT; ++variant)
            {
                Kavu::CNode* root = nullptr;
                const u32 id = instances->CreateInstance(EFFECTS[row][variant], CKVector3(0.0f, 0.0f, 0.0f), &root);
                m_Effects[row][variant][node] = id;
                if (root != nullptr)
                {
                    root->SetParent(emitter, false);
                    // Moves the effect one unit along y from its own position, in the space of the
                    // emitter it has just been attached to.
                    root->SetPosition(root->GetPosition() + CKVector3(0.0f, 1.0f, 0.0f));
                    root->SetTransformDirty();
                }
                // Every instance starts without emission; ShowEffects raises it for the chosen
                // three.
                SetObjectEffectEmission(id, 0.0f);
            }
        }
    }
}

// Collects the materials once so that ShowBody can retexture them without searching the model
// again. Clearing first keeps a repeated call from adding an entity twice.
void CAssetStemBoxDisplay::FindBody()
{
    m_Body.clear();
    const CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr && actor->IsModelLoaded() ? actor->GetModel() : nullptr;
    if (model == nullptr)
    {
        return;
    }
    for (Kavu::CNode* entity : model->GetEntities())
    {
        const char* name = entity != nullptr ? entity->GetName() : nullptr;
        if (name == nullptr || !IsDisplayBodyName(name))
        {
            continue;
        }
        CObjectMaterial material;
        material.FindByEntity(actor, name);
        if (material.IsFound())
        {
            m_Body.push_back(material);
        }
    }
}

void CAssetStemBoxDisplay::ShowBody(const char* texture)
{
    // Keeps the pointer and not a copy, so the text must outlive the display; the callers pass
    // entries of the constant BODY_TEXTURES.
    m_BodyTexture = texture;
    const Kavu::TTextureHandle handle = TakeTexture(texture);
    for (CObjectMaterial& material : m_Body)
    {
        material.Show(handle, texture);
    }
}

void CAssetStemBoxDisplay::Start()
{
    PlayOn(FLAP_LAYER, FLIP_FLAP, true);
    // Entry 0 is the look before any variant is chosen. This relies on Init having filled m_Body,
    // as ShowBody reaches no mesh otherwise.
    ShowBody(BODY_TEXTURES[0]);
}

void CAssetStemBoxDisplay::ComputeBounds()
{
    m_Bounds.m_Centre = GetWorldPosition();
    // A cube of 40 units a side around the object's position, whatever the size of the model.
    m_Bounds.m_HalfSize = CKVector3(BOUNDS_HALF_SIZE, BOUNDS_HALF_SIZE, BOUNDS_HALF_SIZE);
}

void CAssetStemBoxDisplay::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    if (m_OnUpdateList)
    {
        LeaveUpdateList(*this);
    }
}

void CAssetStemBoxDisplay::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    // Comes after the model is shown, so that the door of an opened display ends up hidden.
    if (m_Opened && GetActor() != nullptr)
    {
        GetActor()->SetNodeVisible(kDisplayDoor, false);
    }
    if (!m_OnUpdateList)
    {
        JoinUpdateList(*this);
    }
}

void CAssetStemBoxDisplay::Pause()
{
    for (u32 layer = 0; layer < LAYER_COUNT; ++layer)
    {
        if (HasLayer(layer))
        {
            GetActor()->PauseAnimation(layer);
        }
    }
    for (u32 node = 0; node < NODE_COUNT; ++node)
    {
        // Pausing the current three is enough, since the effects of every other combination have
        // emission 0.
        PauseObjectEffect(m_Effects[GetCurrentRow()][m_Variant][node], true);
    }
}

void CAssetStemBoxDisplay::Resume()
{
    for (u32 layer = 0; layer < LAYER_COUNT; ++layer)
    {
        if (HasLayer(layer))
        {
            GetActor()->ResumeAnimation(layer);
        }
    }
    for (u32 node = 0; node < NODE_COUNT; ++node)
    {
        PauseObjectEffect(m_Effects[GetCurrentRow()][m_Variant][node], false);
    }
}

// Addresses the effects through m_Shape and m_Variant, so hiding must happen while these still
// hold the old choice; otherwise the old effects would go on emitting.
void CAssetStemBoxDisplay::ShowEffects(bool shown)
{
    m_EffectsShown = shown;
    for (u32 node = 0; node < NODE_COUNT; ++node)
    {
        SetObjectEffectEmission(m_Effects[GetCurrentRow()][m_Variant][node], shown ? 1.0f : 0.0f);
    }
}

void CAssetStemBoxDisplay::ChooseShape(u8 shape)
{
    if (m_Shape == 0)
    {
        m_ShapeButton.Show(TakeTexture(ON_TEXTURE), ON_TEXTURE);
    }
    // The old shape goes down while the new one comes up, each on its own layer: from shape 1 to
    // 2, "up2" plays on layer 1 and "down1" on layer 0. The first choice sends "down4" to layer 3.
    // m_Shape is overwritten last because both steps read the old value.
    if (m_Shape != shape)
    {
        PlayOn(SHAPE_LAYERS[shape], UP[shape], false);
        PlayOn(SHAPE_LAYERS[m_Shape], DOWN[m_Shape], false);
    }
    m_Shape = shape;
}

void CAssetStemBoxDisplay::ChooseVariant(u8 variant)
{
    if (m_Variant == 0)
    {
        m_VariantButton.Show(TakeTexture(ON_TEXTURE), ON_TEXTURE);
    }
    m_Variant = variant;
    ShowBody(BODY_TEXTURES[variant]);
}

void CAssetStemBoxDisplay::Open()
{
    if (CComponentActor* actor = GetActor())
    {
        actor->SetNodeVisible(kDisplayDoor, false);
    }
    RewindAndStop(DOOR_LAYER);
    PlayOn(DOOR_LAYER, FX_ON, true);
    m_Opened = true;
    ++m_Flashes;
    if (CPostProcessManager* post = CPostProcessManager::GetInstance())
    {
        post->FlashScreen(true);
    }
    m_Activate.ForEach<CAssetActivable>([](CAssetActivable& asset) { asset.Activate(); });
    m_Deactivate.ForEach<CAssetActivable>([](CAssetActivable& asset) { asset.Deactivate(); });
}

void CAssetStemBoxDisplay::RetargetFx()
{
    // Needs a shape and a variant other than 0, as both are reduced by one: shape 2 with variant 3
    // reads FX_NAMES[1][2], "fx_icosahedron_particles_3".
    const char* name = FX_NAMES[m_Shape - 1][m_Variant - 1];
    m_Activate.ForEach<CAssetFxActivable>([name](CAssetFxActivable& fx) { fx.ChangeFx(name); });
}

// Example from a fresh display: state 4 chooses variant 2, shows the effects of row 0 and loops
// "idle_color" on layer 3. State 1 then chooses shape 2, shows row 1 with variant 2, opens the
// door and sends "fx_icosahedron_particles_2" to the list.
void CAssetStemBoxDisplay::SetState(u8 state)
{
    ShowEffects(false);
    if (state < kDisplayShapeStates)
    {
        // Clears the three shape layers and the no-shape layer before the up and down animations
        // start; the door and flap layers keep running.
        for (u32 layer = 0; layer <= NO_SHAPE_LAYER; ++layer)
        {
            RewindAndStop(layer);
        }
    }
    m_IdlePending = true;
    if (state < kDisplayShapeStates)
    {
        ChooseShape(u8(state + 1));
    }
    else if (state < kDisplayVariantStates)
    {
        ChooseVariant(u8(state - 2));
    }
    m_LastState = state;
    ShowEffects(true);
    if (m_Shape != 0 && m_Variant != 0)
    {
        // Opening happens once, since nothing here resets m_Opened, and it activates the list
        // before RetargetFx changes its effects.
        if (!m_Opened)
        {
            Open();
        }
        RetargetFx();
    }
    else if (m_Variant != 0)
    {
        RewindAndStop(NO_SHAPE_LAYER);
        PlayOn(NO_SHAPE_LAYER, IDLE_COLOR, true);
    }
}

void CAssetStemBoxDisplay::Update(u32 dtMs)
{
    (void)dtMs;
    // For a shape state the number is also the layer of its up animation: state 1 chooses shape 2,
    // whose layer is SHAPE_LAYERS[2] = 1.
    if (!m_IdlePending || !HasLayer(m_LastState) || !GetActor()->IsAnimationFinished(m_LastState))
    {
        return;
    }
    m_IdlePending = false;
    PlayOn(SHAPE_LAYERS[m_Shape], IDLE[m_Shape], true);
}

} // namespace game
