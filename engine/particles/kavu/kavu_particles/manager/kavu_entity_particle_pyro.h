// One Pyro effect file as scene objects: Kavu::CActorParticleSystemPyro, an
// actor whose nodes are Kavu::CEntityParticlePyro entities, one per emitter
// of the file. Each entity owns one emitter instance of the library, places
// it where its node is, steps it with the scene's frame time, lets the
// library draw it into the engine device and sends the records to its
// render side. The library works in units 100 times the engine's.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/entity/kavu_entity.h"

#include "pyro/emitter/jx_pyro_emitter.h"

#include <vector>

namespace Kavu
{

class CPyroFile;
class CPyroDrawList;
class CEntityParticlePyroRenderData;
class CMaterial;
class CMaterialRenderData;

class CEntityParticlePyro : public CEntity
{
public:
    static constexpr u32 ClassType = 'CENP';
    static constexpr u32 PREGENERATE_STEPS = 1000;

    // An entity of the emitter instance (taken over) made from the file at
    // path; it holds one reference on the file.
    CEntityParticlePyro(const char* path, PyroParticles::IPyroParticleEmitter* emitter, CPyroFile* file);
    ~CEntityParticlePyro() override;
    CEntityParticlePyro(const CEntityParticlePyro&) = delete;
    CEntityParticlePyro& operator=(const CEntityParticlePyro&) = delete;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CEntity::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CEntityParticlePyro"; }
    void Update(f32 dtMs) override;
    void PrepareRender(u32 argument) override;
    bool NeedsUpdate() const override { return true; }
    void Destroy() override;
    CNode* Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName) override;
    void Reset() override;
    const CAabb& ComputeAabb() override;
    const CAabb& GetAabb() override;
    bool IsAlpha() override;
    bool UsesAlphaSwitch() override;
    void CreateEntityRenderData() override;
    void SetColor(u32 argb) override;

    // Reads the emitter's property words (lighting, soft particles,
    // detached, pregeneration, ...).
    void ReadProperties();
    // The node transform from the emitter's authored offset and angles.
    void PlaceFromEmitter();

    void Start();
    void Stop();
    void StopEmission();
    void Deactivate();
    void UpdateEmitterTransform(bool teleport);
    // Answers the number of steps simulated.
    u32 Pregenerate(u32 maxParticles, f32 maxTime);
    void SetPregenerate(u32 count, f32 time, bool enable);
    void SetAltColor(u32 argb);
    void SetEmissionScale(f32 scale);
    void SetScale(f32 scale);
    void Teleport(const CKVector3& position);
    void SetPauseOutsideFrustum() { m_PauseOutsideFrustum = true; }
    // Over what the file's properties said: an infinite emitter never counts
    // as finished; a detached one leaves its particles where they were born.
    void SetInfiniteEmission(bool on) { m_InfiniteEmission = on; }
    void SetDetached(bool on);
    void SetSoftParticles(bool on) { m_SoftParticles = on; }
    void SetFade(f32 fade) { m_Fade = fade; }
    // Multiplies the step of every update (1.0: the scene's time).
    void SetSpeedFactor(f32 factor) { m_SpeedFactor = factor; }
    f32 GetSpeedFactor() const { return m_SpeedFactor; }
    // The entity starts itself at its first update while it is in the scene
    // (under the scene's root; templates never are), once until the next
    // Reset: a stopped entity stays stopped.
    void SetStartOnEnterScene(bool on) { m_StartOnEnterScene = on; }
    bool StartsOnEnterScene() const { return m_StartOnEnterScene; }

    PyroParticles::IPyroParticleEmitter* GetEmitter() const { return m_Emitter; }
    CPyroFile* GetFile() const { return m_File; }
    CPyroDrawList* GetDrawList() const { return m_DrawList; }
    bool IsActive() const { return m_Active; }
    bool IsFinished() const { return m_Finished; }
    bool HasHadParticles() const { return m_HadParticles; }
    bool IsDetached() const { return m_Detached; }
    bool HasInfiniteEmission() const { return m_InfiniteEmission; }
    bool IsPausedOutsideFrustum() const { return m_PauseOutsideFrustum; }
    bool UsesSoftParticles() const { return m_SoftParticles; }
    bool UsesSubFrameInterpolation() const { return m_SubFrameInterpolation; }
    bool IsPregeneratePending() const { return m_PregeneratePending; }
    bool WantsPregenerate() const { return m_Pregenerate; }
    u32 GetPregenerateCount() const { return m_PregenerateCount; }
    f32 GetPregenerateTime() const { return m_PregenerateTime; }
    f32 GetFade() const { return m_Fade; }
    f32 GetTime() const { return m_Time; }
    u32 GetParticleCount() const;

private:
    CEntityParticlePyro() = default;
    // The records the library drew for this entity go to its render side.
    void FlushDraws();
    // A material of the emitter's own effect (null when it names none).
    CMaterialRenderData* CreateOwnMaterial();
    void DestroyOwnMaterial();

    CPyroDrawList* m_DrawList = nullptr; // owned by the render data
    CMaterial* m_OwnMaterial = nullptr;
    f32 m_Time = 0.0f;
    f32 m_SpeedFactor = 1.0f;
    bool m_StartOnEnterScene = false;
    bool m_SceneStartDone = false;
    PyroParticles::IPyroParticleEmitter* m_Emitter = nullptr;
    CPyroFile* m_File = nullptr;
    bool m_Active = false;
    bool m_Finished = true;
    bool m_SoftParticles = false;
    f32 m_Fade = 1.0f;
    bool m_Detached = false;
    bool m_InfiniteEmission = false;
    bool m_PauseOutsideFrustum = false;
    bool m_SubFrameInterpolation = false;
    bool m_HadParticles = false;
    u32 m_PregenerateCount = 0;
    f32 m_PregenerateTime = 0.0f;
    bool m_Pregenerate = false;
    bool m_PregeneratePending = false;
};

class CActorParticleSystemPyro : public CActor
{
public:
    CActorParticleSystemPyro() = default;
    ~CActorParticleSystemPyro() override = default;

    CActor* Clone(CActorGroup* group, u32 flags) override;

    // Registers the entities (in file order) and builds the root node: the
    // only emitter, or a new root node parenting them all.
    void AdoptEmitters(const std::vector<CEntityParticlePyro*>& emitters);

    void Start();
    void Stop();
    void StopEmission();
    void Deactivate();
    void SetScale(f32 scale);
    void SetColor(u32 argb);
    void SetAltColor(u32 argb);
    void SetPauseOutsideFrustum();
    void SetStartOnEnterScene(bool on);
    void ResetEmitters();
    void SetVector(const CKVector3& vector);
    u32 GetParticleCount() const;
    bool IsFinished() const;

    const std::vector<CEntityParticlePyro*>& GetEmitters() const { return m_Emitters; }

private:
    void BuildRoot();

    std::vector<CEntityParticlePyro*> m_Emitters;
};

// The actor of an effect file, named "Pyro", in the scene's actor list and
// default group; null when the file cannot be loaded or has no emitter.
CActorParticleSystemPyro* LoadPyroActor(const char* path);

} // namespace Kavu
