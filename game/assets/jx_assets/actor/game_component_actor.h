// game::CComponentActor: the component that shows an asset's 3-D model. It
// loads the model its settings name (through the 3-D resource manager,
// which also gives the model's animation layers and description), hangs it
// under the asset's node, shows and hides it whole or node by node (nodes
// hidden one by one stay hidden when the model is shown again), plays its
// animations on layers with cross-fades and outside them ("additive"),
// sends the description's animation events to the owner, and sets render
// flags and colours of its mesh entities.
//
// Every operation does nothing, or answers its default, without a model or
// with a layer index past the layers.
#pragma once

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/component/game_component.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/math/jx_math_vector.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Kavu
{
struct CAabb;
class CActor;
class CAnimation;
class CEntity;
class CNode;
class TTextureHandle;
} // namespace Kavu

namespace game
{

struct SActorBounds
{
    CKVector3 m_Centre;
    CKVector3 m_HalfSize;
};

class CComponentActor : public CComponent, public IAnimationComponent
{
    JX_COMPONENT_CLASS(CComponentActor, CComponent)

public:
    static constexpr u32 MAX_LAYERS = 10;
    static constexpr u32 MAX_HIDDEN_NODES = 20000;
    static constexpr u32 MAX_ADDITIVE = 20000;
    static constexpr u32 NAME_COUNTER_WRAP = 99999;
    static constexpr u32 MODEL_RENDER_FLAGS = 0x20000;
    static constexpr u32 TEXT_SIZE = 128;

    explicit CComponentActor(CAsset* owner);
    ~CComponentActor() override;

    void Load(const CKXmlNode* element) override;
    void Update(u32 frameTime) override;
    void PostUpdate(u32 frameTime) override;
    void DebugDraw() override {}
    void Attach(Kavu::CNode* node) override;
    // The owner's late pass: every layer's event time moves to its
    // animation's position, a pending offset goes to the model's root.
    virtual void LateUpdate(u32 frameTime);
    // What the asset's passes read: the model's root, a model node by the
    // case-folded CRC-32 of its name, the model's box (false without a
    // model).
    virtual Kavu::CNode* GetModelRoot() const;
    virtual Kavu::CNode* FindModelNode(u32 nameHash) const;
    virtual bool GetModelBounds(Kavu::CAabb& bounds) const;

    // ---- model ---------------------------------------------------------------
    void LoadModel();
    void ReloadModel(const char* fileName, const char* descriptionFile, u32 renderFlags, bool cloneMaterials);
    // Takes a ready actor as the model (owned from now on).
    void SetModel(Kavu::CActor* model);
    Kavu::CActor* GetModel() const { return m_Model; }
    bool IsModelLoaded() const { return m_ModelLoaded; }

    // ---- visibility ------------------------------------------------------------
    void SetVisible(bool visible);
    bool IsVisible() const { return m_Model != nullptr && m_Visible; }
    void SetNodeVisible(const char* name, bool visible);
    void SetNodeVisibleRecursive(const char* name, bool visible);
    bool IsNodeHidden(const char* name) const;
    u32 GetHiddenNodeCount() const { return u32(m_HiddenNodes.size()); }

    // ---- nodes -----------------------------------------------------------------
    void SetNodePosition(const char* name, const CKVector3& position);
    void SetNodeRotation(const char* name, const CKQuaternion& rotation);
    Kavu::CNode* FindDummyCam() const;
    CKVector3 GetNodeWorldPosition(const char* name) const;
    CKMatrix4x3 GetNodeWorldMatrix(const char* name) const;
    SActorBounds GetBounds() const;
    void SetOffset(const CKVector3& offset);
    const CKVector3& GetOffset() const { return m_Offset; }
    void SetOffsetRotation(const CKQuaternion& rotation);
    const CKQuaternion& GetOffsetRotation() const { return m_OffsetRotation; }

    // ---- layers ------------------------------------------------------------------
    void PlayAnimation(u32 layer, u32 nameHash, bool loop, f32 speed, s32 startTime);
    void PauseAnimation(u32 layer);
    void ResumeAnimation(u32 layer);
    void StopAnimation(u32 layer, s32 fadeMs);
    bool IsAnimationFinished(u32 layer) const;
    u32 GetLayerAnimation(u32 layer) const;
    s32 GetAnimationTime(u32 layer) const;
    s32 GetAnimationPosition(u32 layer) const;
    void SetAnimationTime(u32 layer, s32 time);
    f32 GetAnimationSpeed(u32 layer) const;
    void SetLayerAnimationSpeed(u32 layer, f32 speed);
    void SetAnimationSpeed(f32 speed);
    bool IsAnimationLooping(u32 layer) const;
    s32 GetLayerAnimationLength(u32 layer) const;
    s32 GetAnimationLength(u32 nameHash) const;
    u32 GetLayerCount() const { return u32(m_Layers.size()); }
    CAnimationLayer* GetLayer(u32 layer) const;

    // ---- additive ----------------------------------------------------------------
    void PlayAdditive(u32 nameHash, bool loop, f32 speed, s32 startTime);
    void StopAdditive(u32 nameHash);
    bool IsAdditiveFinished(u32 nameHash) const;
    void StopAllAdditive();
    void SetAdditiveSpeed(u32 nameHash, f32 speed);
    Kavu::CAnimation* FindAdditive(u32 nameHash) const;

    // ---- looks -------------------------------------------------------------------
    // Textures go into a texture parameter (by the CRC-32 of its name) of
    // one material of one mesh entity; a missing entity, material or
    // texture parameter leaves everything as it was. The handle taken for
    // a call is let go at its end. Texture keys the texture manager does
    // not hold set no texture.
    void ApplyBreakTexture();
    // An unknown name gets the manager's empty descriptor.
    void SetMeshTextureByName(const char* textureName, const char* parameterName, u32 entityIndex, u32 materialIndex);
    void SetMeshTexture(u32 textureKey, u32 parameterHash, u32 entityIndex, u32 materialIndex);
    void SetMeshTextureHandle(u32 entityIndex, u32 parameterHash, const Kavu::TTextureHandle& texture);
    // Material 0 of the mesh entity named "Player".
    void SetPlayerTexture(u32 textureKey, u32 parameterHash);
    // Material 0 of the first mesh entity whose parameter holds
    // currentTexture (a texture key; 0, no texture, matches none).
    void ReplaceMeshTexture(u32 textureKey, u32 parameterHash, u32 currentTexture);
    // "DiffuseColor" = (R, G, B, A) / 255 of a packed 0xAARRGGBB colour,
    // on every material of every mesh entity, or of one entity.
    void SetMaterialColor(u32 argb);
    void SetEntityColor(Kavu::CEntity* entity, u32 argb);
    void SetEntityFlags(u32 flags);
    void ClearEntityFlags(u32 flags);

    // The owner's animation-event notification (asset, then behaviours).
    void SendAnimationEvent(u32 animation, u32 time, u32 value1, u32 value2);

    // Filled by the 3-D resource manager.
    void SetAnimationDescription(const SAnimationDescription* description) override;
    void AddAnimationLayer(const SAnimationLayerRecord& record) override;
    void StoreAnimationId(s32 layer, u32 nameHash, u32 animationId) override;
    const SAnimationDescription* GetAnimationDescription() const { return m_AnimDescriptions; }

    // The process-wide counter that numbers model instances.
    static u32 NextModelNumber();
    static void SetModelNumber(u32 next);

    const std::string& GetFileName() const { return m_FileName; }
    bool IsAutoLoad() const { return m_AutoLoad; }

private:
    struct SPendingId
    {
        s32 m_Layer;
        u32 m_Hash;
        u32 m_Id;
    };

    void DropModel();
    // The ids the resource manager stored become the model's instances.
    void ResolveAnimationIds();
    Kavu::CAnimation* AnimationById(u32 id) const;
    Kavu::CNode* FindNode(const char* name) const;
    void SetNodeVisibility(Kavu::CNode* node, bool visible, bool recursive);
    void AttachModel();
    void WriteOffset();
    const SAnimationEntry* FindEntry(u32 nameHash) const;
    Kavu::CEntity* GetMeshEntity(u32 index) const;
    // The texture of that key (null when the manager holds none) into the
    // entity's material.
    void SetTextureByKey(Kavu::CEntity* entity, u32 materialIndex, u32 parameterHash, u32 textureKey);

    Kavu::CActor* m_Model = nullptr;
    bool m_Visible = true;
    bool m_HasFileName = false;
    std::string m_FileName;
    bool m_HasAnimFileName = false;
    std::string m_AnimFileName;
    bool m_HasRootName = false;
    std::string m_RootName;
    bool m_CloneMaterial = false;
    bool m_AutoLoad = true;
    bool m_ModelLoaded = false;
    std::unordered_set<u32> m_HiddenNodes;
    std::vector<std::unique_ptr<CAnimationLayer>> m_Layers;
    const SAnimationDescription* m_AnimDescriptions = nullptr;
    std::unordered_map<u32, Kavu::CAnimation*> m_AdditiveAnimations;
    std::vector<SPendingId> m_PendingIds;
    bool m_DebugDraw = false;
    CKVector3 m_Offset;
    CKQuaternion m_OffsetRotation;
    bool m_TransformDirty = true;
};

} // namespace game
