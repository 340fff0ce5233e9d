/*
 * Creates particle effects through the particle system manager, from description elements or on
 * request, and keeps them in a bounded list. The list holds ids, not pointers, because the manager
 * can delete an instance on its own; methods look the id up again and skip an effect that is gone.
 * m_Effects and m_Saved grow together in Append and share their indices, which lets StopEmission
 * store multipliers that StartEmission puts back. Effects hung under a model node move to the
 * scene root in OnDestroy or, at the latest, in the destructor.
 */
#include "jx_assets/effects/game_component_particles.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_node.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

namespace game
{

namespace
{

const CKVector3 kParticlesWorldUp(0.0f, 0.0f, 1.0f);

Kavu::CActorParticleSystemPyro* LiveParticleInstance(u32 id)
{
    Kavu::CParticleSystemManager* manager = Kavu::CParticleSystemManager::GetInstance();
    return manager != nullptr ? manager->GetInstance(id) : nullptr;
}

// The loading code and AddEffect apply their settings to this first system only, while
// StopEmission and StartEmission go through all systems of an instance. Null for a missing
// instance or one without systems.
Kavu::CEntityParticlePyro* FirstParticleSystem(Kavu::CActorParticleSystemPyro* instance)
{
    return instance != nullptr && !instance->GetEmitters().empty() ? instance->GetEmitters().front() : nullptr;
}

// A text attribute that fits its buffer; a missing or longer one is empty.
void ParticleText(const CKXmlNode& element, const char* name, char* buffer, u32 size)
{
    if (!element.GetAttributeText(name, buffer, size))
    {
        // The callers pass uninitialised arrays, so a failed read must still leave a terminated
        // string.
        buffer[0] = 0;
    }
}

// The instance goes under the node, where it stands relative to it.
void PutUnder(Kavu::CActorParticleSystemPyro* instance, Kavu::CNode* node)
{
    Kavu::CNode* root = instance->GetRoot();
    if (root != nullptr && node != nullptr)
    {
        root->ReplaceParent(node, false);
    }
}

} // namespace

CComponentParticles::CComponentParticles(CAsset* owner) : CComponent(owner)
{
    m_Effects.Init(MAX_EFFECTS, MAX_EFFECTS);
}

CComponentParticles::~CComponentParticles()
{
    // Covers a component deleted without OnDestroy. After OnDestroy the attached flags are already
    // cleared, and this call finds nothing to move.
    ReleaseAttachedEffects();
    for (u32 i = 0; i < m_Effects.GetCount(); ++i)
    {
        // Infinite emission off and no new particles: the manager deletes
        // the instance once the live ones are gone.
        if (Kavu::CActorParticleSystemPyro* instance = LiveParticleInstance(m_Effects[i].m_Id))
        {
            instance->StopEmission();
        }
    }
    m_Effects.Clear();
}

void CComponentParticles::OnDestroy()
{
    // The effects stay in the list and go on emitting; the destructor is what stops them.
    ReleaseAttachedEffects();
}

void CComponentParticles::ReleaseAttachedEffects()
{
    Kavu::CScene* scene = Kavu::CScene::GetInstance();
    Kavu::CNode* sceneRoot = scene != nullptr ? scene->GetRoot() : nullptr;
    for (SEffect& effect : m_Effects)
    {
        Kavu::CActorParticleSystemPyro* instance = effect.m_Attached ? LiveParticleInstance(effect.m_Id) : nullptr;
        Kavu::CNode* root = instance != nullptr ? instance->GetRoot() : nullptr;
        if (root == nullptr)
        {
            continue;
        }
        root->ReplaceParent(sceneRoot, true);
        effect.m_Attached = false;
    }
}

Kavu::CNode* CComponentParticles::FindModelNode(const char* nodeName) const
{
    CComponentActor* actor = GetOwner()->GetActor();
    if (actor == nullptr || nodeName == nullptr || nodeName[0] == 0)
    {
        return nullptr;
    }
    // The lookup is by a hash that ignores case, so "Hand" and "hand" find the same node. Callers
    // take null as "not attached".
    return actor->FindModelNode(KCRC32StringNoCase(nodeName));
}

bool CComponentParticles::Append(bool attached, u32 id)
{
    SEffect* slot = m_Effects.IsFull() ? nullptr : m_Effects.AddNew();
    if (slot == nullptr)
    {
        // Past the list the effect could never be stopped or shown again.
        if (Kavu::CActorParticleSystemPyro* instance = LiveParticleInstance(id))
        {
            instance->Stop();
        }
        return false;
    }
    slot->m_Attached = attached;
    slot->m_Id = id;
    // One entry for each effect, even if it is never stopped: StopEmission and StartEmission index
    // m_Saved with the position in m_Effects, so the third effect needs entry 2 in both.
    m_Saved.emplace_back();
    return true;
}

// Null means an index past the end or an effect that has ended. An ended effect keeps its slot, so
// the indices of the others don't shift.
Kavu::CActorParticleSystemPyro* CComponentParticles::GetInstance(u32 index) const
{
    return index < m_Effects.GetCount() ? LiveParticleInstance(m_Effects[index].m_Id) : nullptr;
}

void CComponentParticles::Load(const CKXmlNode* element)
{
    LoadEffects(element);
}

void CComponentParticles::LoadInstance(const CKXmlNode* element)
{
    LoadEffects(element);
}

// Serves both the description and the level-list instance. Each call appends, so the instance's
// effects add to those of the description and don't replace them.
void CComponentParticles::LoadEffects(const CKXmlNode* element)
{
    Kavu::CParticleSystemManager* manager = Kavu::CParticleSystemManager::GetInstance();
    if (element == nullptr || manager == nullptr)
    {
        return;
    }
    for (const CKXmlNode* fx = element->GetChild("particle_fx"); fx != nullptr; fx = fx->GetNextSibling("particle_fx"))
    {
        char name[NAME_SIZE];
        char mode[NAME_SIZE];
        char file[FILE_NAME_SIZE];
        ParticleText(*fx, "name", name, sizeof name);
        ParticleText(*fx, "attached_mode", mode, sizeof mode);
        ParticleText(*fx, "filename", file, sizeof file);
        const u32 id = manager->CreateInstance(file);
        Kavu::CActorParticleSystemPyro* instance = manager->GetInstance(id);
        if (instance == nullptr)
        {
            continue;
        }
        bool attached = KStrEqualsNoCase(mode, ATTACHED_MODE);
        Kavu::CEntityParticlePyro* first = FirstParticleSystem(instance);
        if (first != nullptr)
        {
            first->SetInfiniteEmission(fx->GetAttributeBool("infinite_emission", true));
        }
        // The "name" attribute is the model node to hang the effect on, and it matters only in
        // attached mode.
        Kavu::CNode* node = attached ? FindModelNode(name) : nullptr;
        // Without that node the effect stays where it was made.
        attached = node != nullptr;
        if (attached)
        {
            PutUnder(instance, node);
        }
        if (first != nullptr)
        {
            first->SetDetached(fx->GetAttributeBool("detach_particles", false));
        }
        // The result can be ignored: with a full list Append stops the instance itself, and no
        // pointer to it is kept here.
        Append(attached, id);
    }
}

// The result is null without a manager, file name or instance, and also when the list is full.
// Since the manager may delete the instance later, the pointer shouldn't be kept; GetInstance
// finds it again by index.
Kavu::CActorParticleSystemPyro* CComponentParticles::AddEffect(const char* fileName, const char* nodeName,
                                                               bool attached, bool infiniteEmission,
                                                               bool detachParticles, f32 heightOffset,
                                                               f32 emissionScale, f32 lifeScale)
{
    Kavu::CParticleSystemManager* manager = Kavu::CParticleSystemManager::GetInstance();
    if (manager == nullptr || fileName == nullptr)
    {
        return nullptr;
    }
    const u32 id = manager->CreateInstance(fileName);
    Kavu::CActorParticleSystemPyro* instance = manager->GetInstance(id);
    if (instance == nullptr)
    {
        return nullptr;
    }
    Kavu::CEntityParticlePyro* first = FirstParticleSystem(instance);
    if (first != nullptr)
    {
        first->SetInfiniteEmission(infiniteEmission);
    }
    Kavu::CNode* node = attached ? FindModelNode(nodeName) : nullptr;
    attached = node != nullptr;
    if (attached)
    {
        PutUnder(instance, node);
    }
    else if (Kavu::CNode* root = instance->GetRoot())
    {
        // Also reached when attachment was asked for but the node wasn't found. The height offset
        // counts only here: an owner at (4, 0, 2) with an offset of 1.5 puts the effect at (4, 0,
        // 3.5).
        root->SetPosition(GetOwner()->GetWorldPosition() + kParticlesWorldUp * heightOffset);
    }
    if (first != nullptr)
    {
        first->SetEmissionScale(emissionScale);
        // A life scale of zero or less leaves the emitter's own multiplier as it is.
        if (lifeScale > 0.0f && first->GetEmitter() != nullptr)
        {
            first->GetEmitter()->SetLifeMultiplier(lifeScale);
        }
        first->SetDetached(detachParticles);
    }
    instance->Start();
    // Append has stopped the instance if this fails, so the caller gets null and not an effect
    // that is ending.
    if (!Append(attached, id))
    {
        return nullptr;
    }
    return instance;
}

void CComponentParticles::SetEffectsVisible(bool visible)
{
    for (u32 i = 0; i < m_Effects.GetCount(); ++i)
    {
        Kavu::CActorParticleSystemPyro* instance = GetInstance(i);
        if (instance == nullptr)
        {
            continue;
        }
        for (Kavu::CNode* node : instance->GetNodes())
        {
            node->SetVisible(visible, false);
        }
    }
}

void CComponentParticles::StopEmission()
{
    for (u32 i = 0; i < m_Effects.GetCount(); ++i)
    {
        Kavu::CActorParticleSystemPyro* instance = GetInstance(i);
        if (instance == nullptr)
        {
            continue;
        }
        SSavedEmission& saved = m_Saved[i];
        // Only the first stop since the last start saves the multipliers. With 0.5 in force, the
        // first call saves 0.5 and sets the scale to 0; a second call that saved again could store
        // that 0, and StartEmission would then bring back nothing.
        const bool first = !saved.m_Restore;
        if (first)
        {
            saved.m_Multipliers.clear();
        }
        for (Kavu::CEntityParticlePyro* system : instance->GetEmitters())
        {
            PyroParticles::IPyroParticleEmitter* emitter = system->GetEmitter();
            if (first)
            {
                // A system without an emitter still gets an entry, so that position s in the saved
                // list stays the position of the system.
                saved.m_Multipliers.push_back(emitter != nullptr ? emitter->GetEmissionMultiplier() : 1.0f);
            }
            // Emission off, infinite emission kept: the effect stays for
            // StartEmission while its live particles finish.
            system->SetEmissionScale(0.0f);
        }
        saved.m_Restore = true;
    }
}

void CComponentParticles::StartEmission()
{
    for (u32 i = 0; i < m_Effects.GetCount(); ++i)
    {
        Kavu::CActorParticleSystemPyro* instance = GetInstance(i);
        if (instance == nullptr)
        {
            continue;
        }
        SSavedEmission& saved = m_Saved[i];
        const std::vector<Kavu::CEntityParticlePyro*>& systems = instance->GetEmitters();
        for (size_t s = 0; s < systems.size(); ++s)
        {
            // Without an earlier stop nothing is restored and the systems are merely started. The
            // size check covers an instance with more systems now than when it was stopped.
            if (saved.m_Restore && s < saved.m_Multipliers.size())
            {
                systems[s]->SetEmissionScale(saved.m_Multipliers[s]);
            }
            // Start re-anchors a detached system's particles to its emitter.
            systems[s]->Start();
        }
        // Lets the next StopEmission save afresh, picking up any scale changed in the meantime.
        saved.m_Restore = false;
    }
}

} // namespace game
