// A sequence's model over an actor: animations from its animation manager,
// textures through the material of a node's first mesh.
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_actor_animations.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <cstring>

namespace game
{

namespace
{

constexpr const char* kSequenceDiffuse = "DiffuseTexture";

// Reading and writing a texture both find their material here, so a saved key goes back to the
// place it came from. Null when there is no actor, entity, material or material manager.
Kavu::CMaterial* SequenceMaterialOf(Kavu::CActor* actor, const char* nodeName)
{
    if (actor == nullptr)
    {
        return nullptr;
    }
    Kavu::CNode* node =
        nodeName != nullptr && nodeName[0] != 0 ? actor->FindNodeByCrc(KCRC32String(nodeName)) : nullptr;
    // Also taken when a name was given but no node has it, so a misspelt name acts on the first
    // node.
    if (node == nullptr && actor->GetNodes().GetCount() != 0)
    {
        node = actor->GetNodes()[0];
    }
    // The cast gives null for a missing node as well as for one that is not an entity.
    auto* entity = dynamic_cast<Kavu::CEntity*>(node);
    Kavu::CMaterialManager* materials = Kavu::CMaterialManager::Instance();
    if (entity == nullptr || materials == nullptr || entity->GetMaterialCount() == 0)
    {
        return nullptr;
    }
    return materials->Get(entity->GetMaterial(0));
}

} // namespace

Kavu::CAnimation* CActorSequenceModel::FindAnimation(const char* name)
{
    auto* anims = m_Actor != nullptr ? dynamic_cast<Kavu::CActorAnimations*>(m_Actor->GetAnimations()) : nullptr;
    // An empty name, as a track without one has, is not searched for.
    return anims != nullptr && name != nullptr && name[0] != 0 ? anims->Find(name) : nullptr;
}

u32 CActorSequenceModel::GetDiffuseTexture(const char* nodeName)
{
    Kavu::CMaterial* material = SequenceMaterialOf(m_Actor, nodeName);
    if (material == nullptr)
    {
        return 0;
    }
    const Kavu::CParameter& parameter = material->GetSettings().FindParameter(kSequenceDiffuse);
    // Type and size are checked before the copy below, which reads four bytes whatever the
    // parameter holds.
    if (!parameter.IsValid() || parameter.GetType() != Kavu::PARAM_TEXTURE || parameter.GetSize() < sizeof(u32))
    {
        return 0;
    }
    u32 key = 0;
    std::memcpy(&key, material->GetSettings().GetValue(parameter), sizeof key);
    return key;
}

void CActorSequenceModel::SetDiffuseTexture(const char* nodeName, u32 textureKey)
{
    if (Kavu::CMaterial* material = SequenceMaterialOf(m_Actor, nodeName))
    {
        // Setting goes by the hash of the parameter's name, while reading looks it up by the name
        // itself.
        material->GetSettings().SetTexture(KCRC32String(kSequenceDiffuse), textureKey);
    }
}

u32 CActorSequenceModel::FindTexture(u32 nameHash)
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (textures == nullptr)
    {
        return 0;
    }
    Kavu::TTextureHandle handle;
    textures->FindHandle(nameHash, &handle);
    // The key of a texture is its name's hash, returned only if the manager gave the handle a
    // descriptor.
    return handle.GetDescriptor() != nullptr ? nameHash : 0;
}

} // namespace game
