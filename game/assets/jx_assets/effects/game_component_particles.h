// game::CComponentParticles: particle effects attached to an asset, from its
// description ("particle_fx" elements), its level-list instance or at run
// time, either under a node of the asset's model or at a place in the world,
// with their emission switched off and on as a whole.
//
// The effects are instances of the particle-system manager, known here by
// id only: an instance the manager has destroyed is skipped. At most
// MAX_EFFECTS are kept; an effect past them is stopped and refused. When the
// component goes, its effects stop emitting and the manager removes them once
// their particles are gone (an effect under the model is moved to the scene
// first, where it was, so the particles fade where they are).
#pragma once

#include "jx_assets/component/game_component.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"

#include <vector>

namespace Kavu
{
class CActorParticleSystemPyro;
class CNode;
} // namespace Kavu

namespace game
{

class CComponentParticles : public CComponent
{
    JX_COMPONENT_CLASS(CComponentParticles, CComponent)

public:
    static constexpr u32 MAX_EFFECTS = 32;
    static constexpr u32 NAME_SIZE = 128;
    static constexpr u32 FILE_NAME_SIZE = 256;
    static constexpr const char* ATTACHED_MODE = "master_3d";

    struct SEffect
    {
        bool m_Attached = false;
        u32 m_Id = 0;
    };

    explicit CComponentParticles(CAsset* owner);
    ~CComponentParticles() override;

    void Load(const CKXmlNode* element) override;
    void LoadInstance(const CKXmlNode* element) override;
    void PostLoad() override {}
    // Before the owner goes: attached effects leave the model for the scene.
    void OnDestroy() override;

    // The new instance, or null when the file gives none or the list is
    // full. emissionScale is the first system's emission multiplier,
    // lifeScale its particles' life multiplier (applied when above 0).
    Kavu::CActorParticleSystemPyro* AddEffect(const char* fileName, const char* nodeName, bool attached,
                                              bool infiniteEmission, bool detachParticles, f32 heightOffset,
                                              f32 emissionScale, f32 lifeScale);
    // Every node of every effect (not their children).
    void SetEffectsVisible(bool visible);
    // No new particles; the live ones finish, and the effects stay.
    void StopEmission();
    // Emission back as it was before StopEmission, every emitter restarted.
    void StartEmission();

    u32 GetEffectCount() const { return m_Effects.GetCount(); }
    const SEffect& GetEffect(u32 index) const { return m_Effects[index]; }
    // The live instance of an effect (null when the manager dropped it).
    Kavu::CActorParticleSystemPyro* GetInstance(u32 index) const;

private:
    // The emission multipliers StopEmission took, per emitter, to be given
    // back by StartEmission.
    struct SSavedEmission
    {
        bool m_Restore = false;
        std::vector<f32> m_Multipliers;
    };

    void LoadEffects(const CKXmlNode* element);
    // Appends the effect; a full list stops the instance and answers false.
    bool Append(bool attached, u32 id);
    Kavu::CNode* FindModelNode(const char* nodeName) const;
    void ReleaseAttachedEffects();

    CKArray<SEffect> m_Effects;
    std::vector<SSavedEmission> m_Saved;
};

} // namespace game
