// Kavu::CEntityParticleSystemSet ('KPSS'): a group of engine particle
// systems hung under one node, started, stopped and bounded together, and
// Kavu::CActorParticleSystem, the actor whose root is such a set so that an
// effect is placed in the scene as one unit.
//
// Set file (text XML, or .xmc by its extension): a root whose `psystem`
// children name the systems' description files by their `name` attribute;
// each is looked for in the set file's folder under its base name with the
// set file's own extension. A root without `psystem` children is itself
// one system's description. A listed system that does not load is left out
// and the set keeps the others.
#pragma once

#include "kavu_particles/system/kavu_entity_particle.h"

#include "kavu/actor/kavu_actor.h"

#include <string>
#include <vector>

namespace Kavu
{

class CActorGroup;

enum : u32
{
    CLASS_TAG_PARTICLE_SYSTEM_SET = 'KPSS',
};

class CEntityParticleSystemSet : public CEntityParticleSystemBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_PARTICLE_SYSTEM_SET;

    CEntityParticleSystemSet() = default;
    // Frees the list only: the children are the actor's nodes.
    ~CEntityParticleSystemSet() override = default;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CEntityParticleSystemBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CEntityParticleSystemSet"; }
    void Update(f32 dt) override;
    void Render() override {}
    void PrepareRender(u32 argument) override;
    void SetVisible(bool visible, bool recursive) override;
    void CloneChildren(CNode* sourceNode, CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags) override;
    void Reset() override;
    const CAabb& ComputeAabb() override;
    bool IsAlpha() override { return true; }
    void Start() override;
    void Stop() override;
    void SetAttractorNode(CNode* node) override;
    void SetAttractorParams(f32 coefficient, f32 distance) override;

    virtual u32 GetSystemCount() const { return u32(m_Systems.size()); }
    virtual CEntityParticleSystem* GetSystem(u32 index) const
    {
        return index < m_Systems.size() ? m_Systems[index] : nullptr;
    }

    void AddSystem(CEntityParticleSystem* system) { m_Systems.push_back(system); }
    CActor* GetActor() const { return m_Actor; }
    void SetActor(CActor* actor) { m_Actor = actor; }

private:
    std::vector<CEntityParticleSystem*> m_Systems;
    CActor* m_Actor = nullptr;
};

class CActorParticleSystem : public CActor
{
public:
    CActorParticleSystem() = default;
    ~CActorParticleSystem() override = default;

    CEntityParticleSystemSet* GetSet() const { return m_Set; }
    void SetSet(CEntityParticleSystemSet* set) { m_Set = set; }
    CEntityParticleSystem* GetSystem(u32 index) const { return m_Set != nullptr ? m_Set->GetSystem(index) : nullptr; }

private:
    CEntityParticleSystemSet* m_Set = nullptr;
};

// The description path of a listed name: the set file's folder, the name's
// base name, a dot and the set file's extension.
std::string ParticleSetChildPath(const char* setPath, const char* name);

// Null when the set file cannot be opened or parsed (the set has joined the
// actor already).
CEntityParticleSystemSet* CreateParticleSystemSet(const char* path, CActor* actor, CResourceBank* bank, CNode* parent);
// The children of a loaded set document at path (its `psystem` list, or the
// document as one system).
void FillParticleSystemSet(CEntityParticleSystemSet* set, const CKXmlNode* root, const char* path, CActor* actor,
                           CResourceBank* bank);
CEntityParticleSystemSet* CreateParticleSystemSetFromSettings(const CParticleSystemSettings* settings, u32 count,
                                                              CActor* actor, CResourceBank* bank, CNode* parent);
CNode* CreateParticleSystemNode(const char* path, CResourceBank* bank, CActor* actor, CNode* parent, bool asSet);
// Null (the actor destroyed) when the set does not load.
CActorParticleSystem* CreateParticleSystemActor(const char* path, CActorGroup* group, CNode* parent);
CActorParticleSystem* CreateParticleSystemActorFromSettings(const CParticleSystemSettings* settings, u32 count,
                                                            CActorGroup* group, CNode* parent);

// The class factory's 'KPSD', 'KPSS' and 'GPAR' creators, added once; false
// without a factory or without room.
bool RegisterParticleSystemClasses();

} // namespace Kavu
