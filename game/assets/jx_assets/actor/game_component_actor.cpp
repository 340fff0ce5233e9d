/*
 * Gives an asset its 3D model: loads it, hangs it under the asset's node and forwards animation,
 * visibility, texture and colour requests to it. During a load, layers and animation ids are
 * collected first and turned into animation pointers once the model is in place. Those pointers
 * belong to the current model, so DropModel clears them together with it. In each frame Update
 * moves the model, PostUpdate sends the animation events passed since the last mark, and
 * LateUpdate sets the new mark. Without a model the requests do nothing or return a neutral value.
 */
#include "jx_assets/actor/game_component_actor.h"

#include "jx_assets/asset/game_asset.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_node.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_actor_animations.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <cstdio>
#include <cstring>

namespace game
{

namespace
{

// Shared by the components of the whole process, so that models loaded from the same file still
// get different names.
u32 g_ActorModelNumber = 0;

constexpr u32 kActorDiffuseColor = KCRC32::Hash("DiffuseColor");
const char* const kActorBreakTexture = "plateform_break01";
const char* const kActorPlayerEntity = "Player";

// The entity's material of that index, null when it has none there.
Kavu::IMaterial* ActorMaterial(Kavu::CEntity* entity, u32 index)
{
    if (entity == nullptr || index >= entity->GetMaterialCount())
    {
        return nullptr;
    }
    return Kavu::FindMaterial(entity->GetMaterial(index));
}

// The material's texture parameter of that hash, null when it has none
// (a parameter of another type is never written as a texture).
Kavu::CParameter* ActorTextureParameter(Kavu::IMaterial* material, u32 parameterHash)
{
    if (material == nullptr)
    {
        return nullptr;
    }
    Kavu::CParameter* p = material->GetSettings().FindByHash(parameterHash);
    return p != nullptr && p->m_Type == Kavu::PARAM_TEXTURE ? p : nullptr;
}

// The parameter's value is read as a 32-bit texture key. The bytes are copied out, which needs no
// particular alignment of the stored value.
u32 ActorHeldTexture(Kavu::IMaterial& material, const Kavu::CParameter& parameter)
{
    u32 key = 0;
    std::memcpy(&key, material.GetSettings().GetValue(parameter), sizeof key);
    return key;
}

// A handle without a descriptor has key 0, so 0 stands for "no texture" in the functions below.
u32 ActorTextureKey(const Kavu::TTextureHandle& texture)
{
    return texture.GetDescriptor() != nullptr ? texture.GetDescriptor()->GetKey() : 0;
}

// The caller must already have checked, through ActorTextureParameter, that the material has a
// texture parameter of this hash.
void ActorWriteTexture(Kavu::IMaterial& material, u32 parameterHash, const Kavu::TTextureHandle& texture)
{
    material.GetSettings().SetTexture(parameterHash, ActorTextureKey(texture));
    material.MarkChanged();
}

// Goes through every material of the entity and skips those without a diffuse colour of vector
// type, so a mixed entity is coloured only where it can be.
void ActorWriteColor(Kavu::CEntity& entity, const f32 (&colour)[4])
{
    for (u32 i = 0; i < entity.GetMaterialCount(); ++i)
    {
        Kavu::IMaterial* material = Kavu::FindMaterial(entity.GetMaterial(i));
        Kavu::CParameter* p = material != nullptr ? material->GetSettings().FindByHash(kActorDiffuseColor) : nullptr;
        if (p == nullptr || (p->m_Type != Kavu::PARAM_VECTOR4 && p->m_Type != Kavu::PARAM_VECTOR3))
        {
            continue;
        }
        material->GetSettings().SetVector4(kActorDiffuseColor, colour[0], colour[1], colour[2], colour[3]);
        material->MarkChanged();
    }
}

// Alpha is the top byte of the input but the last element of the output: 0xFF804020 becomes about
// 0.50, 0.25, 0.13 and 1.0.
void ActorUnpackColor(u32 argb, f32 (&out)[4])
{
    out[0] = f32((argb >> 16) & 0xFF) / 255.0f;
    out[1] = f32((argb >> 8) & 0xFF) / 255.0f;
    out[2] = f32(argb & 0xFF) / 255.0f;
    out[3] = f32(argb >> 24) / 255.0f;
}

// A text setting of the description element; false when missing.
bool ActorText(const CKXmlNode& node, const char* name, std::string& out)
{
    char buffer[CComponentActor::TEXT_SIZE] = {0};
    if (!node.GetAttributeText(name, buffer, sizeof buffer))
    {
        // A value that does not fit is there, but reads as empty.
        out.clear();
        CKStrUTF8 value;
        return node.GetAttribute(name, value);
    }
    out = buffer;
    return true;
}

// The file name of a path, without folder and extension.
std::string ActorBaseName(const std::string& path)
{
    // Both kinds of slash end a folder, and only the last dot starts the extension:
    // "models/hero.v2.dae" gives "hero.v2".
    const size_t cut = path.find_last_of("/\\");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string ActorWithExtension(const std::string& path, const char* extension)
{
    const size_t cut = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // A dot counts only after the last slash, so a dot in a folder name is kept: "a.b/hero"
    // becomes "a.b/hero.xmc", and "anims/hero.dae" becomes "anims/hero.xmc".
    const std::string stem =
        dot != std::string::npos && (cut == std::string::npos || dot > cut) ? path.substr(0, dot) : path;
    return stem + "." + extension;
}

} // namespace

CComponentActor::CComponentActor(CAsset* owner) : CComponent(owner) {}

CComponentActor::~CComponentActor()
{
    DropModel();
}

// Hands out the current number and then advances. NAME_COUNTER_WRAP itself is still given out once
// before the count returns to 0.
u32 CComponentActor::NextModelNumber()
{
    const u32 n = g_ActorModelNumber;
    g_ActorModelNumber = n >= NAME_COUNTER_WRAP ? 0 : n + 1;
    return n;
}

// Sets the number the next loaded model will get; a value past the wrap limit starts again at 0.
void CComponentActor::SetModelNumber(u32 next)
{
    g_ActorModelNumber = next > NAME_COUNTER_WRAP ? 0 : next;
}

// ---- loading -----------------------------------------------------------------

void CComponentActor::Load(const CKXmlNode* element)
{
    if (element == nullptr)
    {
        return;
    }
    // The flag tells a missing setting from one that is present. A text too long for the buffer
    // sets the flag but leaves the string empty.
    m_HasFileName = ActorText(*element, "filename", m_FileName);
    m_HasAnimFileName = ActorText(*element, "animfilename", m_AnimFileName);
    m_HasRootName = ActorText(*element, "rootname", m_RootName);
    m_CloneMaterial = element->GetAttributeBool("clone_material", false);
    m_AutoLoad = element->GetAttributeBool("auto_load_3d", true);
    // With auto_load_3d off, the names are only kept, and a later LoadModel call uses them.
    if (m_AutoLoad)
    {
        LoadModel();
    }
    m_TransformDirty = true;
}

// Returns the component to its state without a model. The layers and the additive table hold plain
// pointers to the model's animations, so they must never outlive it. The offset, the visibility
// flag and the hidden node names are kept for the next model.
void CComponentActor::DropModel()
{
    if (m_Model != nullptr)
    {
        // The actor has to leave the scene before it is deleted.
        m_Model->RemoveFromScene();
        delete m_Model;
        m_Model = nullptr;
    }
    m_Layers.clear();
    m_AdditiveAnimations.clear();
    m_PendingIds.clear();
    m_AnimDescriptions = nullptr;
    m_ModelLoaded = false;
    m_TransformDirty = true;
}

void CComponentActor::LoadModel()
{
    DropModel();
    if (m_HasFileName)
    {
        // Held in a local so that the pointer passed to ReloadModel stays valid for the whole
        // call.
        const std::string description = m_HasAnimFileName ? ActorWithExtension(m_AnimFileName, "xmc") : std::string();
        ReloadModel(m_FileName.c_str(), m_HasAnimFileName ? description.c_str() : nullptr, MODEL_RENDER_FLAGS,
                    m_CloneMaterial);
    }
    else
    {
        // The empty actor lets code that needs a model work without a file. It is not attached to
        // the owner's node, and m_ModelLoaded stays false.
        m_Model = Kavu::CreateEmptyActor("__dummy");
        m_Model->AddToScene(nullptr);
    }
    m_TransformDirty = true;
}

// Replaces the model in a fixed order: detach what hangs on the old one, drop it, load, add to the
// scene, name, resolve the animations, attach to the owner, and hang the attachments back on. A
// null file name leaves the current model as it is.
void CComponentActor::ReloadModel(const char* fileName, const char* descriptionFile, u32 renderFlags,
                                  bool cloneMaterials)
{
    if (fileName == nullptr)
    {
        return;
    }
    GetOwner()->DetachAttachments();
    // Must come before the loaders. They receive this component, and dropping afterwards would
    // wipe the layers and pending ids collected during the load.
    DropModel();
    C3DResourceManager* resources = C3DResourceManager::GetInstance();
    Kavu::CActor* model = nullptr;
    if (resources != nullptr)
    {
        model = descriptionFile != nullptr
                    ? resources->CreateFromDescription(fileName, descriptionFile, this, cloneMaterials ? 1 : 0)
                    : resources->LoadDescription(fileName, this, cloneMaterials ? 1 : 0);
    }
    // Reached without a resource manager or when it returned no model. The actor is then loaded
    // directly, and its description is applied as a separate step if a manager and a path exist.
    if (model == nullptr)
    {
        model = Kavu::LoadActorWithResources(fileName);
        char path[C3DResourceManager::PATH_SIZE] = {0};
        if (descriptionFile != nullptr)
        {
            std::snprintf(path, sizeof path, "%s", descriptionFile);
        }
        else
        {
            C3DResourceManager::DefaultDescriptionPath(fileName, path, sizeof path);
        }
        if (resources != nullptr && path[0] != 0)
        {
            resources->ApplyAnimationDescription(path, model, this);
        }
    }
    // The value 1 means that the loaded model keeps its own render flags.
    if (renderFlags != 1)
    {
        model->SetRenderFlag(renderFlags, false);
    }
    model->AddToScene(nullptr);
    m_Model = model;
    m_ModelLoaded = true;
    char name[160];
    // The file "models/hero.dae" with number 12 gives "hero_12". A longer name is cut to fit the
    // buffer.
    std::snprintf(name, sizeof name, "%s_%u", ActorBaseName(fileName).c_str(), NextModelNumber());
    m_Model->SetName(name);
    // Looks the ids up in m_Model, so it can only run after the new model has been stored there.
    ResolveAnimationIds();
    AttachModel();
    GetOwner()->ReattachAttachments();
    m_TransformDirty = true;
}

// Takes ownership: the actor is deleted by the next DropModel. Null just removes the present
// model. Unlike ReloadModel, this gives the actor no numbered name and resolves no pending
// animation ids.
void CComponentActor::SetModel(Kavu::CActor* model)
{
    DropModel();
    if (model == nullptr)
    {
        return;
    }
    m_Model = model;
    m_Model->AddToScene(nullptr);
    AttachModel();
    m_ModelLoaded = true;
    m_TransformDirty = true;
}

void CComponentActor::AttachModel()
{
    Attach(&GetOwner()->GetNode());
}

// Makes the model's root a child of the node, so the model follows it. Nothing happens while the
// model, its root or the node is missing.
void CComponentActor::Attach(Kavu::CNode* node)
{
    if (m_Model != nullptr && m_Model->GetRoot() != nullptr && node != nullptr)
    {
        m_Model->GetRoot()->SetParent(node, false);
    }
}

// ---- description ---------------------------------------------------------------

void CComponentActor::SetAnimationDescription(const SAnimationDescription* description)
{
    m_AnimDescriptions = description;
}

// Nothing in the record is read. A layer's index is simply the order of these calls, and it is the
// index that StoreAnimationId and PlayAnimation refer to.
void CComponentActor::AddAnimationLayer(const SAnimationLayerRecord&)
{
    // Layers past the maximum are refused; their animations then play
    // nowhere.
    if (m_Layers.size() < MAX_LAYERS)
    {
        m_Layers.push_back(std::make_unique<CAnimationLayer>(this));
    }
}

// The id cannot be looked up yet, because m_Model is set only after loading. ResolveAnimationIds
// does that later.
void CComponentActor::StoreAnimationId(s32 layer, u32 nameHash, u32 animationId)
{
    m_PendingIds.push_back({layer, nameHash, animationId});
}

// The id is an index into the model's animation manager. A model without animations of this kind,
// or an id past the end, gives null.
Kavu::CAnimation* CComponentActor::AnimationById(u32 id) const
{
    auto* animations = m_Model != nullptr ? dynamic_cast<Kavu::CActorAnimations*>(m_Model->GetAnimations()) : nullptr;
    if (animations == nullptr || id >= animations->GetAnimationManager().GetCount())
    {
        return nullptr;
    }
    return animations->GetAnimationManager().Get(id);
}

// Turns the collected ids into animation pointers. With two layers, layer 1 fills the second one,
// layer 2 is dropped, and a negative layer puts the animation in the additive table. Ids without
// an animation are skipped, and the list is emptied at the end so nothing is resolved twice.
void CComponentActor::ResolveAnimationIds()
{
    for (const SPendingId& pending : m_PendingIds)
    {
        Kavu::CAnimation* animation = AnimationById(pending.m_Id);
        if (animation == nullptr)
        {
            continue;
        }
        if (pending.m_Layer >= 0)
        {
            if (u32(pending.m_Layer) < m_Layers.size())
            {
                m_Layers[u32(pending.m_Layer)]->SetInstance(pending.m_Hash, animation);
            }
            continue;
        }
        if (m_AdditiveAnimations.size() < MAX_ADDITIVE)
        {
            m_AdditiveAnimations[pending.m_Hash] = animation;
        }
    }
    m_PendingIds.clear();
}

// The result points into the description itself, so it is valid only while that description is
// alive and unchanged.
const SAnimationEntry* CComponentActor::FindEntry(u32 nameHash) const
{
    if (m_AnimDescriptions == nullptr)
    {
        return nullptr;
    }
    auto found = m_AnimDescriptions->m_Entries.find(nameHash);
    return found != m_AnimDescriptions->m_Entries.end() ? &found->second : nullptr;
}

// ---- frame passes ----------------------------------------------------------------

void CComponentActor::WriteOffset()
{
    // The dirty flag stays set while there is no root, so an offset given before the model exists
    // is written once it does.
    if (!m_TransformDirty || m_Model == nullptr || m_Model->GetRoot() == nullptr)
    {
        return;
    }
    Kavu::CNode* root = m_Model->GetRoot();
    root->SetPosition(m_Offset);
    root->GetBaseTransformer().SetRotation(m_OffsetRotation);
    // The rotation was set on the transformer directly, so the node has to be told that its
    // transform changed.
    root->SetTransformDirty();
    m_TransformDirty = false;
}

void CComponentActor::Update(u32 frameTime)
{
    if (m_Model == nullptr)
    {
        return;
    }
    // Written before the model updates, so that this frame's update already uses a changed offset.
    WriteOffset();
    m_Model->Update(f32(frameTime));
}

// Runs after Update has moved the animations and before LateUpdate moves the marks. In another
// order, the event window would be empty or cover the wrong stretch.
void CComponentActor::PostUpdate(u32)
{
    for (const std::unique_ptr<CAnimationLayer>& layer : m_Layers)
    {
        if (layer->GetCurrent() != 0)
        {
            layer->SendLayerEvents(m_AnimDescriptions);
        }
    }
}

void CComponentActor::LateUpdate(u32)
{
    for (const std::unique_ptr<CAnimationLayer>& layer : m_Layers)
    {
        layer->MarkEventTime();
    }
    // Picks up an offset changed since Update, which would otherwise show one frame late.
    WriteOffset();
}

void CComponentActor::SendAnimationEvent(u32 animation, u32 time, u32 value1, u32 value2)
{
    GetOwner()->NotifyAnimationEvent(animation, time, value1, value2);
}

// ---- visibility ------------------------------------------------------------------

void CComponentActor::SetVisible(bool visible)
{
    if (m_Model == nullptr)
    {
        return;
    }
    for (Kavu::CNode* node : m_Model->GetNodes())
    {
        // Showing the model skips nodes that were hidden by name, so they stay hidden. Hiding it
        // applies to every node.
        if (visible && m_HiddenNodes.count(KCRC32String(node->GetName())) != 0)
        {
            continue;
        }
        node->SetVisible(visible, false);
    }
    m_Visible = visible;
}

// Sets the node and records its name, so that a later SetVisible(true) respects the choice. Once
// MAX_HIDDEN_NODES names are stored, a further node is still hidden now but not remembered.
void CComponentActor::SetNodeVisibility(Kavu::CNode* node, bool visible, bool recursive)
{
    const char* name = node->GetName();
    node->SetVisible(visible, false);
    const u32 hash = KCRC32String(name);
    if (visible)
    {
        m_HiddenNodes.erase(hash);
    }
    else if (m_HiddenNodes.size() < MAX_HIDDEN_NODES)
    {
        m_HiddenNodes.insert(hash);
    }
    // The recursive flag sits in the loop condition, so without it no child is visited.
    for (u32 i = 0; recursive && i < node->GetChildCount(); ++i)
    {
        SetNodeVisibility(node->GetChild(i), visible, true);
    }
}

void CComponentActor::SetNodeVisible(const char* name, bool visible)
{
    // While the whole model is hidden, a request to show a node is ignored completely: the node
    // stays in the hidden set if it was there. Requests to hide are still accepted.
    if (m_Model == nullptr || name == nullptr || (!m_Visible && visible))
    {
        return;
    }
    if (Kavu::CNode* node = FindNode(name))
    {
        node->SetVisible(visible, false);
    }
    // The name is recorded even when the model has no such node, so SetVisible can apply it to a
    // model loaded later.
    const u32 hash = KCRC32String(name);
    if (visible)
    {
        m_HiddenNodes.erase(hash);
    }
    else if (m_HiddenNodes.size() < MAX_HIDDEN_NODES)
    {
        m_HiddenNodes.insert(hash);
    }
}

void CComponentActor::SetNodeVisibleRecursive(const char* name, bool visible)
{
    if (m_Model == nullptr || name == nullptr || (!m_Visible && visible))
    {
        return;
    }
    // Unlike SetNodeVisible, an unknown name changes nothing here, because names are recorded only
    // while walking from a node that was found.
    if (Kavu::CNode* node = FindNode(name))
    {
        SetNodeVisibility(node, visible, true);
    }
}

bool CComponentActor::IsNodeHidden(const char* name) const
{
    // Answers from the recorded names, not from the node: after SetVisible(false) alone, a node
    // still counts as not hidden.
    return m_HiddenNodes.count(KCRC32String(name)) != 0;
}

// ---- nodes -------------------------------------------------------------------------

Kavu::CNode* CComponentActor::FindNode(const char* name) const
{
    // The name matches in any letter case. The functions below that take a node name rely on the
    // null returned for a missing model, name or node.
    return m_Model != nullptr && name != nullptr ? m_Model->FindNodeByCrc(KCRC32StringNoCase(name)) : nullptr;
}

void CComponentActor::SetNodePosition(const char* name, const CKVector3& position)
{
    if (Kavu::CNode* node = FindNode(name))
    {
        node->SetPosition(position);
    }
}

void CComponentActor::SetNodeRotation(const char* name, const CKQuaternion& rotation)
{
    if (Kavu::CNode* node = FindNode(name))
    {
        node->GetBaseTransformer().SetRotation(rotation);
        node->SetTransformDirty();
    }
}

Kavu::CNode* CComponentActor::FindDummyCam() const
{
    return FindNode("dummy_cam");
}

CKVector3 CComponentActor::GetNodeWorldPosition(const char* name) const
{
    Kavu::CNode* node = FindNode(name);
    if (node == nullptr)
    {
        return CKVector3();
    }
    // Brings the matrix up to date first, so that a position or rotation set earlier in the same
    // frame is included.
    node->UpdateWorldMatrix();
    return node->GetWorldPosition();
}

CKMatrix4x3 CComponentActor::GetNodeWorldMatrix(const char* name) const
{
    Kavu::CNode* node = FindNode(name);
    if (node == nullptr)
    {
        return CKMatrix4x3();
    }
    node->UpdateWorldMatrix();
    return node->GetWorldMatrix();
}

Kavu::CNode* CComponentActor::GetModelRoot() const
{
    return m_Model != nullptr ? m_Model->GetRoot() : nullptr;
}

// The hash goes into the same lookup that FindNode uses, so it has to be made without regard to
// letter case. 0 means no node.
Kavu::CNode* CComponentActor::FindModelNode(u32 nameHash) const
{
    return m_Model != nullptr && nameHash != 0 ? m_Model->FindNodeByCrc(nameHash) : nullptr;
}

// Leaves bounds untouched and returns false without a model, whereas GetBounds returns a
// default-built result.
bool CComponentActor::GetModelBounds(Kavu::CAabb& bounds) const
{
    if (m_Model == nullptr)
    {
        return false;
    }
    bounds = m_Model->ComputeBoundingBox(true);
    return true;
}

SActorBounds CComponentActor::GetBounds() const
{
    SActorBounds bounds;
    if (m_Model == nullptr)
    {
        return bounds;
    }
    const Kavu::CAabb& box = m_Model->ComputeBoundingBox(true);
    bounds.m_Centre = box.m_Centre;
    bounds.m_HalfSize = box.m_HalfSize;
    return bounds;
}

// Only stores the value and marks it; WriteOffset moves the model's root on the next Update or
// LateUpdate.
void CComponentActor::SetOffset(const CKVector3& offset)
{
    m_Offset = offset;
    m_TransformDirty = true;
}

void CComponentActor::SetOffsetRotation(const CKQuaternion& rotation)
{
    m_OffsetRotation = rotation;
    m_TransformDirty = true;
}

// ---- layers ------------------------------------------------------------------------

CAnimationLayer* CComponentActor::GetLayer(u32 layer) const
{
    // The single range check for the layer functions below: an index past the end, or a missing
    // model, gives null, and the caller then does nothing or returns its neutral value.
    return m_Model != nullptr && layer < m_Layers.size() ? m_Layers[layer].get() : nullptr;
}

void CComponentActor::PlayAnimation(u32 layer, u32 nameHash, bool loop, f32 speed, s32 startTime)
{
    if (CAnimationLayer* l = GetLayer(layer))
    {
        l->PlayOnLayer(m_AnimDescriptions, nameHash, loop, speed, startTime);
    }
}

void CComponentActor::PauseAnimation(u32 layer)
{
    CAnimationLayer* l = GetLayer(layer);
    // Two things can be missing, the layer and its current animation. Either one makes this null,
    // and the same pattern guards the functions that follow.
    if (Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr)
    {
        a->Pause();
    }
}

void CComponentActor::ResumeAnimation(u32 layer)
{
    CAnimationLayer* l = GetLayer(layer);
    if (Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr)
    {
        a->Resume();
    }
}

void CComponentActor::StopAnimation(u32 layer, s32 fadeMs)
{
    if (CAnimationLayer* l = GetLayer(layer))
    {
        l->StopLayer(fadeMs);
    }
}

bool CComponentActor::IsAnimationFinished(u32 layer) const
{
    const CAnimationLayer* l = GetLayer(layer);
    // A missing layer counts as finished, so code waiting for the end of an animation does not
    // wait forever.
    return l == nullptr || l->IsLayerFinished();
}

u32 CComponentActor::GetLayerAnimation(u32 layer) const
{
    const CAnimationLayer* l = GetLayer(layer);
    return l != nullptr ? l->GetCurrent() : 0;
}

// Returns the running time, which IsLayerFinished tests for forward play. GetAnimationPosition
// returns the local time, which it tests for backward play and which the events use.
s32 CComponentActor::GetAnimationTime(u32 layer) const
{
    const CAnimationLayer* l = GetLayer(layer);
    const Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr;
    return a != nullptr ? a->GetRunningTime() : 0;
}

s32 CComponentActor::GetAnimationPosition(u32 layer) const
{
    const CAnimationLayer* l = GetLayer(layer);
    const Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr;
    return a != nullptr ? a->GetLocalTime() : 0;
}

void CComponentActor::SetAnimationTime(u32 layer, s32 time)
{
    CAnimationLayer* l = GetLayer(layer);
    if (Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr)
    {
        a->SetTime(time);
    }
}

f32 CComponentActor::GetAnimationSpeed(u32 layer) const
{
    const CAnimationLayer* l = GetLayer(layer);
    const Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr;
    return a != nullptr ? a->GetSpeed() : 1.0f;
}

// Changes the running animation but not the speed stored in the layer. PlayOnLayer compares the
// animation's own speed, so after a change from 1 to 2, playing the same animation at 1 starts it
// again.
void CComponentActor::SetLayerAnimationSpeed(u32 layer, f32 speed)
{
    CAnimationLayer* l = GetLayer(layer);
    if (Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr)
    {
        a->SetSpeed(speed);
    }
}

// Acts on layer 0 only and, unlike SetLayerAnimationSpeed, also updates the layer's stored speed,
// even when no animation is playing there.
void CComponentActor::SetAnimationSpeed(f32 speed)
{
    CAnimationLayer* l = GetLayer(0);
    if (l == nullptr)
    {
        return;
    }
    if (Kavu::CAnimation* a = l->GetCurrentInstance())
    {
        a->SetSpeed(speed);
    }
    l->SetSpeed(speed);
}

bool CComponentActor::IsAnimationLooping(u32 layer) const
{
    const CAnimationLayer* l = GetLayer(layer);
    const Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr;
    // A loop count of 0 means endless, as PlayOnLayer sets it; a single play has 1.
    return a != nullptr && a->GetLoopCount() == 0;
}

s32 CComponentActor::GetLayerAnimationLength(u32 layer) const
{
    const CAnimationLayer* l = GetLayer(layer);
    const Kavu::CAnimation* a = l != nullptr ? l->GetCurrentInstance() : nullptr;
    return a != nullptr ? a->GetDuration() : 0;
}

// Searches all animations of the model, whether or not they are in a layer, and hashes every name
// on the way, so it is costly to call each frame. An unknown animation gives 1, while
// GetLayerAnimationLength gives 0 when nothing plays.
s32 CComponentActor::GetAnimationLength(u32 nameHash) const
{
    auto* animations = m_Model != nullptr ? dynamic_cast<Kavu::CActorAnimations*>(m_Model->GetAnimations()) : nullptr;
    if (animations == nullptr)
    {
        return 1;
    }
    const Kavu::CAnimationManager& manager = animations->GetAnimationManager();
    for (u32 i = 0; i < manager.GetCount(); ++i)
    {
        const Kavu::CAnimation* a = manager.Get(i);
        if (a != nullptr && KCRC32String(a->GetName()) == nameHash)
        {
            return a->GetDuration();
        }
    }
    return 1;
}

// ---- additive ------------------------------------------------------------------------

Kavu::CAnimation* CComponentActor::FindAdditive(u32 nameHash) const
{
    if (m_Model == nullptr)
    {
        return nullptr;
    }
    auto found = m_AdditiveAnimations.find(nameHash);
    return found != m_AdditiveAnimations.end() ? found->second : nullptr;
}

void CComponentActor::PlayAdditive(u32 nameHash, bool loop, f32 speed, s32 startTime)
{
    (void)startTime;
    Kavu::CAnimation* a = FindAdditive(nameHash);
    // A loop that is already active is left alone, so repeated calls do not restart it. A single
    // play starts again on each call.
    if (a == nullptr || a->GetData() == nullptr || (loop && a->IsActive()))
    {
        return;
    }
    const SAnimationEntry* entry = FindEntry(nameHash);
    const s32 fade = entry != nullptr ? entry->m_FadeIn : CAnimationLayer::DEFAULT_FADE;
    a->SetSpeed(speed);
    a->SetLoopCount(loop ? 0 : 1);
    // Starts at time 0 and uses the entry's fade-in time for both fades, unscaled by the speed.
    a->PlayWithFade(0, loop ? 0 : 1, 1.0f, false, fade, fade);
}

void CComponentActor::StopAdditive(u32 nameHash)
{
    Kavu::CAnimation* a = FindAdditive(nameHash);
    if (a == nullptr)
    {
        return;
    }
    const SAnimationEntry* entry = FindEntry(nameHash);
    const s32 fade = entry != nullptr ? entry->m_FadeOut : CAnimationLayer::DEFAULT_FADE;
    // Here the fade does follow the speed: 100 ms at half speed becomes 50, and any fade other
    // than 0 lasts at least 10 ms.
    a->Stop(CAnimationLayer::ScaleFade(fade, a->GetSpeed()));
}

// An unknown or looping animation is never finished, the opposite of what IsAnimationFinished says
// for a missing layer. Otherwise the end counts from the start of the fade-out: 500 ms with a fade
// of 100 finishes at 400.
bool CComponentActor::IsAdditiveFinished(u32 nameHash) const
{
    const Kavu::CAnimation* a = FindAdditive(nameHash);
    if (a == nullptr || a->GetLoopCount() == 0)
    {
        return false;
    }
    const SAnimationEntry* entry = FindEntry(nameHash);
    const s32 fadeOut = entry != nullptr ? entry->m_FadeOut : CAnimationLayer::DEFAULT_FADE;
    if (a->GetSpeed() >= 0.0f)
    {
        return a->GetRunningTime() >= a->GetDuration() - fadeOut;
    }
    return a->GetLocalTime() <= fadeOut;
}

void CComponentActor::StopAllAdditive()
{
    for (auto& item : m_AdditiveAnimations)
    {
        if (item.second->IsActive())
        {
            // A fade of 0 stops the animation at once, without blending out.
            item.second->Stop(0);
        }
    }
}

void CComponentActor::SetAdditiveSpeed(u32 nameHash, f32 speed)
{
    if (Kavu::CAnimation* a = FindAdditive(nameHash))
    {
        a->SetSpeed(speed);
    }
}

// ---- looks -----------------------------------------------------------------------------

void CComponentActor::SetEntityFlags(u32 flags)
{
    if (m_Model != nullptr)
    {
        m_Model->SetRenderFlag(flags, false);
    }
}

void CComponentActor::ClearEntityFlags(u32 flags)
{
    if (m_Model != nullptr)
    {
        m_Model->ClearRenderFlag(flags, false);
    }
}

// ---- textures and colours ---------------------------------------------------------------

Kavu::CEntity* CComponentActor::GetMeshEntity(u32 index) const
{
    return m_Model != nullptr ? m_Model->GetEntity(index) : nullptr;
}

// Writes only where the material exists and has a texture parameter of that hash; otherwise
// nothing changes. The check also covers a null entity and a material index out of range.
void CComponentActor::SetTextureByKey(Kavu::CEntity* entity, u32 materialIndex, u32 parameterHash, u32 textureKey)
{
    Kavu::IMaterial* material = ActorMaterial(entity, materialIndex);
    if (ActorTextureParameter(material, parameterHash) == nullptr)
    {
        return;
    }
    Kavu::TTextureHandle texture;
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->FindHandle(textureKey, &texture);
    }
    ActorWriteTexture(*material, parameterHash, texture);
}

void CComponentActor::ApplyBreakTexture()
{
    SetMeshTextureByName(kActorBreakTexture, "DiffuseTexture", 0, 0);
}

void CComponentActor::SetMeshTextureByName(const char* textureName, const char* parameterName, u32 entityIndex,
                                           u32 materialIndex)
{
    // Both names are hashed or looked up below, so a null one ends the call first.
    if (textureName == nullptr || parameterName == nullptr)
    {
        return;
    }
    const u32 parameterHash = KCRC32String(parameterName);
    Kavu::IMaterial* material = ActorMaterial(GetMeshEntity(entityIndex), materialIndex);
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    // The target first, so that a call that changes nothing makes no empty
    // descriptor.
    if (ActorTextureParameter(material, parameterHash) == nullptr || textures == nullptr)
    {
        return;
    }
    Kavu::TTextureHandle texture;
    textures->GetTextureHandle(textureName, &texture);
    ActorWriteTexture(*material, parameterHash, texture);
}

void CComponentActor::SetMeshTexture(u32 textureKey, u32 parameterHash, u32 entityIndex, u32 materialIndex)
{
    SetTextureByKey(GetMeshEntity(entityIndex), materialIndex, parameterHash, textureKey);
}

// Takes a handle the caller already holds, so no texture lookup is needed. It always writes to the
// entity's first material.
void CComponentActor::SetMeshTextureHandle(u32 entityIndex, u32 parameterHash, const Kavu::TTextureHandle& texture)
{
    Kavu::IMaterial* material = ActorMaterial(GetMeshEntity(entityIndex), 0);
    if (ActorTextureParameter(material, parameterHash) != nullptr)
    {
        ActorWriteTexture(*material, parameterHash, texture);
    }
}

void CComponentActor::SetPlayerTexture(u32 textureKey, u32 parameterHash)
{
    if (m_Model == nullptr)
    {
        return;
    }
    Kavu::CNode* player = m_Model->FindEntity(kActorPlayerEntity);
    // The cast relies on FindEntity returning only entities. A null result passes through and is
    // refused by the material lookup.
    SetTextureByKey(static_cast<Kavu::CEntity*>(player), 0, parameterHash, textureKey);
}

// Changes only the first entity whose first material holds currentTexture: with entities holding
// 5, 7 and 7, replacing 7 changes the second and leaves the third. Key 0 is refused because it
// would match a material without a texture.
void CComponentActor::ReplaceMeshTexture(u32 textureKey, u32 parameterHash, u32 currentTexture)
{
    if (m_Model == nullptr || currentTexture == 0)
    {
        return;
    }
    for (u32 i = 0; i < m_Model->GetEntities().GetCount(); ++i)
    {
        Kavu::CEntity* entity = m_Model->GetEntity(i);
        Kavu::IMaterial* material = ActorMaterial(entity, 0);
        const Kavu::CParameter* p = ActorTextureParameter(material, parameterHash);
        if (p != nullptr && ActorHeldTexture(*material, *p) == currentTexture)
        {
            SetTextureByKey(entity, 0, parameterHash, textureKey);
            return;
        }
    }
}

// Unpacks the colour once and applies it to every entity of the model, alpha included.
void CComponentActor::SetMaterialColor(u32 argb)
{
    if (m_Model == nullptr)
    {
        return;
    }
    f32 colour[4];
    ActorUnpackColor(argb, colour);
    for (u32 i = 0; i < m_Model->GetEntities().GetCount(); ++i)
    {
        ActorWriteColor(*m_Model->GetEntity(i), colour);
    }
}

// Needs a loaded model even though the entity is passed in, and colours all materials of that one
// entity.
void CComponentActor::SetEntityColor(Kavu::CEntity* entity, u32 argb)
{
    if (m_Model == nullptr || entity == nullptr)
    {
        return;
    }
    f32 colour[4];
    ActorUnpackColor(argb, colour);
    ActorWriteColor(*entity, colour);
}

} // namespace game
