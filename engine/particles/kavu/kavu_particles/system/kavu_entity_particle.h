// The engine's own particle systems. Kavu::CEntityParticleSystemBase
// ('KPSB') is the entity interface shared with sets (start, stop, the
// attractor); Kavu::CEntityParticleSystem ('KPSD') owns a fixed pool of
// particles described by a CSettings record, emits them from a shape at a
// noisy rate, moves them under the record's curves, kills them at the end of
// their life and hands the survivors to a vertex-fill kernel that writes the
// streams of its CGeometryParticle, which then expands them into quads.
//
// Random draws come from the engine's 15-bit generator (KRand): u in [0, 1]
// is a draw / 32767, and a particle's random word is one draw whose low
// byte gives its noise factor.
//
// A scene file stores a system as an embedded .xmc description (Load of a
// stream). Everything runs on the update thread; nothing here locks.
#pragma once

#include "kavu_particles/system/kavu_geometry_particle.h"
#include "kavu_particles/system/kavu_particle_settings.h"

#include "kavu/entity/kavu_entity.h"

#include <vector>

namespace Kavu
{

class CGeometryParticle;
class CResourceBank;
class CActor;
class CEntityParticleSystem;

enum : u32
{
    CLASS_TAG_PARTICLE_SYSTEM = 'KPSD',
};

class CEntityParticleSystemBase : public CEntity
{
public:
    static constexpr u32 ClassType = CLASS_TAG_PARTICLE_SYSTEM_BASE;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CEntity::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CEntityParticleSystemBase"; }
    bool NeedsUpdate() const override { return true; }
    void Reset() override = 0;

    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetAttractorNode(CNode* node) = 0;
    virtual void SetAttractorParams(f32 coefficient, f32 distance) = 0;
};

// The routine that writes a system's living particles into its geometry's
// streams (kavu_particle_kernels.h).
typedef void (*ParticleKernel)(CEntityParticleSystem* system);

class CEntityParticleSystem : public CEntityParticleSystemBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_PARTICLE_SYSTEM;
    static constexpr u32 DEFAULT_CAPACITY = 20;
    using CSettings = CParticleSystemSettings;

    struct SParticle
    {
        CKVector3 m_Position;
        f32 m_Age;
        CKVector3 m_Velocity;
        f32 m_Life;
        s32 m_Random;
        f32 m_InitialAngle;
        CKVector3 m_Direction;
        u32 m_Colour;
        s32 m_FlickerPhase;
        u8 m_Visible;
        s32 m_FlickerTime;
        u32 m_LastMove;
    };

    CEntityParticleSystem();
    ~CEntityParticleSystem() override;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CEntityParticleSystemBase::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    // An embedded compiled description.
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CEntityParticleSystem"; }
    // dt in milliseconds.
    void Update(f32 dt) override;
    void Render() override {}
    void PrepareRender(u32 argument) override;
    void Destroy() override;
    // The clone builds its own geometry and material from these settings.
    CNode* Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName) override;
    void Reset() override;
    const CAabb& ComputeAabb() override;
    bool IsAlpha() override { return true; }
    void Start() override;
    void Stop() override;
    void SetAttractorNode(CNode* node) override { m_AttractorNode = node; }
    void SetAttractorParams(f32 coefficient, f32 distance) override;

    virtual void UpdateParticles(f32 s);
    virtual void StepParticle(SParticle& particle, f32 s);
    virtual f32 GetEmissionRate() const;
    virtual void CopySettings(const CSettings& settings);
    virtual void SetDirection(const CKVector3& v);
    virtual void GetEmitPosition(CKVector3& out);
    virtual SParticle* GetParticle(u32 index) { return index < m_Pool.size() ? &m_Pool[index] : nullptr; }
    virtual bool LoadFromFile(const char* path);
    virtual bool Load(const CKXmlNode* root);
    virtual bool ApplySettings(const CSettings& settings);
    virtual bool Init(u32 particleCountMax);

    // ---- state the kernels and tests read ----------------------------------
    const CSettings& GetSettings() const { return m_Settings; }
    CSettings& GetSettingsForWrite() { return m_Settings; }
    u32 GetLiveCount() const { return u32(m_Live.size()); }
    const SParticle& GetLive(u32 index) const { return *m_Live[index]; }
    SParticle& GetLiveForWrite(u32 index) { return *m_Live[index]; }
    u32 GetCapacity() const { return m_Capacity; }
    u32 GetFreeCount() const { return u32(m_Free.size()); }
    f32 GetWorldScale() const { return m_WorldScale; }
    u32 GetTileCount() const { return m_TileCount; }
    const CGeometryParticle::SRectangle* GetTileRectangles() const;
    s32 GetFrameRandom() const { return m_FrameRandom; }
    bool HasRotation() const { return m_HasRotation != 0; }
    bool HasCentre() const { return m_HasCentre != 0; }
    u32 GetKernelMask() const { return m_KernelMask; }
    // The five feature bits of the kernel table (kavu_particle_kernels.h).
    u32 ComputeFeatureMask() const;
    CGeometryParticle* GetParticleGeometry() const;
    u32 GetMaterialKey() const { return m_Material; }
    bool IsEmitting() const { return m_Emitting != 0; }
    bool IsPrepared() const { return m_Prepared != 0; }
    u32 GetElapsed() const { return m_Elapsed; }
    u32 GetEmittedCount() const { return m_EmittedCount; }
    f32 GetCurrentRate() const { return m_CurrentRate; }
    f32 GetCarry() const { return m_Carry; }
    const CKVector3& GetDirectionSpherical() const { return m_Direction; }
    std::vector<CKVector3>& GetPointList() { return m_PointList; }
    const char* GetPointListName() const { return m_PointListName; }
    CNode* GetAttractorNode() const { return m_AttractorNode; }
    void SetBank(CResourceBank* bank) { m_Bank = bank; }
    CResourceBank* GetBank() const { return m_Bank; }

    // Direction vector to (length, azimuth, polar) and back.
    static CKVector3 ToSpherical(const CKVector3& v);
    static CKVector3 FromSpherical(f32 r, f32 azimuth, f32 polar);

private:
    void SpawnParticle(const CKVector3& emitPosition);
    // Unlinks the live entry index (the last one takes its place).
    void KillParticle(u32 index);
    void ResetRecord(SParticle& p);
    void EmitAndAge(f32 s);
    void StepRate(f32 s);
    bool CreateGeometry(u32 vertexKind);
    void CreateMaterial();
    void MarkNotFound();
    void SelectAndRunKernel();

    CSettings m_Settings;
    std::vector<CKVector3> m_PointList;
    char m_PointListName[PARTICLE_NAME_SIZE] = {};
    u8 m_Prepared = 0;
    f32 m_CurrentRate = 0.0f;
    f32 m_TargetRate = 0.0f;
    u8 m_Rising = 1;
    f32 m_Carry = 0.0f;
    f32 m_WorldScale = 1.0f;
    u32 m_Capacity = DEFAULT_CAPACITY;
    u32 m_EmittedCount = 0;
    u8 m_Emitting = 0;
    u32 m_Elapsed = 0;
    s32 m_DelayLeft = 0;
    std::vector<SParticle> m_Pool;
    std::vector<SParticle*> m_Free;
    std::vector<SParticle*> m_Live;
    u32 m_TileCount = 0;
    s32 m_FrameRandom = 0;
    std::vector<CGeometryParticle::SRectangle> m_Tiles;
    CKVector3 m_Direction;
    u32 m_PointCursor = 0;
    CResourceBank* m_Bank = nullptr;
    CNode* m_AttractorNode = nullptr;
    u32 m_Material = 0;
    u8 m_BoundsDirty = 1;
    u8 m_HasRotation = 0;
    u8 m_HasCentre = 0;
    ParticleKernel m_Kernel = nullptr;
    u32 m_KernelMask = 0;
};

// Creation: null (the system destroyed) when the description does not give
// a system; otherwise the system joins the actor and hangs under parent.
CEntityParticleSystem* CreateParticleSystem(const char* path, CResourceBank* bank, CActor* actor, CNode* parent);
CEntityParticleSystem* CreateParticleSystemFromSettings(const CParticleSystemSettings& settings, CResourceBank* bank,
                                                        CActor* actor, CNode* parent);
// u in [0, 1] from the engine's generator.
f32 ParticleRandomUnit();

} // namespace Kavu
