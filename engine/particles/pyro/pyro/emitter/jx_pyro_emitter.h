// Emitters and their particle layers: the parameter model of an effect, its
// file record by version, and the copy that makes an instance of a template.
// Nearly every quantity is a keyframe curve; an instance shares its
// template's keys, gradient, mesh list and sub-emitter templates, so the
// template must outlive it.
#pragma once

#include "pyro/curve/jx_pyro_curve.h"
#include "pyro/math/jx_pyro_math.h"

#include <initializer_list>

namespace PyroParticles
{

class CPyroParticleLibrary;
class CPyroFile;
class CPyroBitmap;
class CPyroAse;
// A mesh instance of the file's scene.
class CPyroAseInstance;
class CPyroParticle;
class CPyroParticleEmitter;
class CPyroParticleLayer;

// What the file reader hands down to the records it reads: the file's
// bitmaps and mesh instances by identifier, and its scene. Without links
// every reference reads as null.
class IPyroRecordLinks
{
public:
    virtual ~IPyroRecordLinks() = default;
    virtual CPyroBitmap* FindBitmap(u32 id) const = 0;
    virtual CPyroAseInstance* FindMeshInstance(u32 id) const = 0;
    virtual CPyroAse* GetScene() const = 0;
};

// A host object that particles of an emitter collide with. Position,
// velocity and direction are 3 floats each; on a hit (a result other than 0)
// they hold the state after the hit and hitTime the time from the start of
// the remaining step to the hit.
class IPyroCollider
{
public:
    virtual s32 Collide(f32 time, f32* position, f32* velocity, f32* direction, f32 remaining, f32 size, f32 bounce,
                        s32 index, f32* hitTime, s32 zero) = 0;

protected:
    ~IPyroCollider() = default;
};

// Called for every particle born, with (position x, y, z, direction x, y, z,
// angle, emitter position x, y, z); the callback may change all ten.
typedef void (*PyroSpawnCallback)(f32* values, void* data);

// The emitter interface the host drives, in its slot order. Times are host
// seconds; a negative render limit means no limit.
class IPyroParticleEmitter
{
public:
    virtual void Restart() = 0;
    virtual s32 Render(s32 limit, bool randomSubset) = 0;
    virtual s32 RenderAll() = 0;
    virtual void MoveTo(f32 time, f32 dt, f32 x, f32 y, f32 z, s32 emit) = 0;
    virtual void Move(f32 time, f32 dt) = 0;
    // The live particles, those of carried sub-emitters included.
    virtual s32 Prepare(f32 time, f32 dt) = 0;
    virtual bool Is3D() const = 0;
    virtual const char* GetName() const = 0;
    virtual void SetTransformMatrix(const f32* m) = 0;
    virtual void SetMatrix34(const f32* m) = 0;
    virtual void SetWind(f32 x, f32 y, f32 z) = 0;
    virtual void GetWind(f32* x, f32* y, f32* z) const = 0;
    virtual void SetTint(f32 r, f32 g, f32 b, f32 a) = 0;
    virtual void GetTint(f32* r, f32* g, f32* b, f32* a) const = 0;
    virtual void SetColor(f32 r, f32 g, f32 b, f32 a) = 0;
    virtual void GetColor(f32* r, f32* g, f32* b, f32* a) const = 0;
    virtual bool HasParticles() const = 0;
    virtual s32 GetNumParticles() const = 0;
    virtual void AddCollider(IPyroCollider* collider) = 0;
    virtual void SetRenderVector(f32 x, f32 y, f32 z) = 0;
    virtual void GetRenderVector(f32* x, f32* y, f32* z) const = 0;
    virtual void SetGravity(f32 x, f32 y, f32 z) = 0;
    virtual void SetScale(f32 scale) = 0;
    virtual f32 GetScale() const = 0;
    virtual void SetSpawnCallback(PyroSpawnCallback callback, void* data) = 0;
    virtual void SetUserData(void* data) = 0;
    virtual void* GetUserData() const = 0;
    virtual f32 GetReferenceValue() const = 0;
    virtual bool UsesRenderFlagC() const = 0;
    virtual void SetPosition(f32 x, f32 y, f32 z) = 0;
    // Moves without a spawn trail between the old and the new place.
    virtual void Teleport(f32 x, f32 y, f32 z) = 0;
    virtual void GetPosition(f32* x, f32* y, f32* z) const = 0;
    virtual void SetRotation(bool enable, const f32* m) = 0;
    virtual void GetBounds(f32* min, f32* max) const = 0;
    virtual const char* GetProperties() const = 0;
    virtual const char* GetMaterialName() const = 0;
    virtual f32 GetEmissionValue() const = 0;
    virtual void PrepareRender() = 0;
    virtual void SetInterpolateSpawnPosition(bool interpolate) = 0;
    virtual void SetShapeSize(f32 x, f32 y, f32 z) = 0;
    virtual void GetShapeSize(f32* x, f32* y, f32* z) const = 0;
    virtual void SetEmissionMultiplier(f32 multiplier) = 0;
    virtual f32 GetEmissionMultiplier() const = 0;
    virtual bool GetRenderFlagA() const = 0;
    virtual bool GetRenderFlagB() const = 0;
    virtual f32 GetLifeMultiplier() const = 0;
    virtual void SetLifeMultiplier(f32 multiplier) = 0;
    virtual f32 GetVisibilityMultiplier() const = 0;
    virtual void SetVisibilityMultiplier(f32 multiplier) = 0;
    virtual void GetPlacementAngles(f32* x, f32* y, f32* z) const = 0;
    virtual void GetPlacementPosition(f32* x, f32* y, f32* z) const = 0;
    virtual ~IPyroParticleEmitter() = default;
};

// File versions at which the record changes.
enum : s32
{
    PYRO_VERSION_SUB_EMITTER_MODE = 0x16000,
    PYRO_VERSION_REFERENCE_VALUE = 0x24000,
    PYRO_VERSION_SHAPE_HEIGHT = 0x25000,
    PYRO_VERSION_SIZE_Y = 0x26000,
    PYRO_VERSION_SPARE_CURVE = 0x27000,
    PYRO_VERSION_ROTATION_RANGE = 0x27002,
    PYRO_VERSION_PROPERTIES = 0x27003,
    PYRO_VERSION_MATERIAL = 0x27004,
    PYRO_VERSION_RANDOM_MIRROR = 0x27005,
    PYRO_VERSION_MAX_PARTICLES = 0x27006,
    PYRO_VERSION_SHAPE_DEPTH = 0x27007,
    PYRO_VERSION_RENDER_FLAGS = 0x27008,
    PYRO_VERSION_PLACEMENT = 0x27009,
    PYRO_VERSION_PLANE = 0x2700A,
};

// Emitter time is host time times this.
constexpr f32 PYRO_TIME_SCALE = 50.0f;
constexpr s32 PYRO_PROPERTIES_SIZE = 256;
constexpr s32 PYRO_MATERIAL_NAME_SIZE = 64;
constexpr s32 PYRO_MATERIAL_NAME_KEPT = 31;
// Sub-emitters below the top emitter of a record.
constexpr s32 PYRO_MAX_SUB_EMITTER_DEPTH = 16;
// Particles one emission event may make on a grid (a layer's cap).
constexpr s64 PYRO_MAX_GRID_PARTICLES = 5000;

enum EPyroEmitterCurve : s32
{
    E_LIFE_FACTOR,
    E_EMISSION_FACTOR,
    E_VISIBILITY_FACTOR,
    E_SPIN_FACTOR,
    E_MESH_SPIN_FACTOR,
    E_VELOCITY_FACTOR,
    E_WEIGHT_FACTOR,
    E_BOUNCE_FACTOR,
    E_ZOOM,
    E_TINT_BLEND,
    E_SIZE_FACTOR,
    E_MOTION_RAND_FACTOR,
    E_DIRECTION_ANGLE,
    E_DIRECTION_SPREAD,
    E_SHAPE_ANGLE,
    E_SHAPE_WIDTH,
    E_SHAPE_HEIGHT,
    E_SHAPE_DEPTH,
    E_WIND_FACTOR,
    E_ORBIT_FACTOR,
    E_ATTRACTION_FACTOR,
    EMITTER_CURVE_COUNT
};

// The emitter's current values, in their slot order.
enum EPyroEmitterValue : s32
{
    V_LIFE,
    V_EMISSION,
    V_VISIBILITY,
    V_SPIN,
    V_MESH_SPIN,
    V_VELOCITY,
    V_SIZE,
    V_MOTION_RAND,
    V_DIRECTION_ANGLE,
    V_DIRECTION_SPREAD,
    V_TINT_BLEND,
    V_BOUNCE,
    V_ZOOM,
    V_WEIGHT,
    V_SHAPE_ANGLE,
    V_SHAPE_WIDTH,
    V_SHAPE_HEIGHT,
    V_SHAPE_DEPTH,
    V_WIND,
    V_ORBIT,
    V_ATTRACTION,
    EMITTER_VALUE_COUNT
};

enum EPyroLayerCurve : s32
{
    L_LIFE,
    L_NUMBER,
    L_VISIBILITY,
    L_BOUNCE,
    L_SPIN,
    L_MESH_SPIN,
    L_VELOCITY,
    L_SIZE_X,
    L_SIZE_Y,
    L_WEIGHT,
    L_MOTION_RAND,
    L_WIND,
    L_CONE_ANGLE_A,
    L_CONE_ANGLE_B,
    L_ORBIT,
    L_ATTRACTION,
    L_LIFE_VAR,
    L_SIZE_X_VAR,
    L_SIZE_Y_VAR,
    L_NUMBER_VAR,
    L_VELOCITY_VAR,
    L_SPARE,
    L_BOUNCE_VAR,
    L_WIND_VAR,
    L_MOTION_RAND_VAR,
    L_ORBIT_VAR,
    L_ATTRACTION_VAR,
    L_WEIGHT_VAR,
    L_SPIN_VAR,
    L_MESH_SPIN_VAR,
    L_SIZE_X_OVER_LIFE,
    L_SIZE_Y_OVER_LIFE,
    L_VELOCITY_OVER_LIFE,
    L_SPIN_OVER_LIFE,
    L_MESH_SPIN_OVER_LIFE,
    L_MOTION_RAND_OVER_LIFE,
    L_WIND_OVER_LIFE,
    L_WEIGHT_OVER_LIFE,
    L_BOUNCE_OVER_LIFE,
    L_VISIBILITY_OVER_LIFE,
    L_ORBIT_OVER_LIFE,
    L_ATTRACTION_OVER_LIFE,
    L_ORBIT_SHIFT,
    L_ORBIT_SHIFT_VAR,
    L_ORBIT_SHIFT_OVER_LIFE,
    LAYER_CURVE_COUNT
};

struct CPyroColorKey
{
    f32 Time;
    f32 R, G, B, A;
};

struct CPyroColorGradient
{
    s32 m_Count = 0;
    CPyroColorKey* m_Keys = nullptr;
    s32 m_Repeat = 0;
    bool m_RandomPick = false;
    // The keys belong to the template.
    bool m_Shared = false;
};

struct CPyroMeshEntry
{
    CPyroAseInstance* m_Instance;
    s32 m_Weight;
    f32 m_Scale;
    bool m_RandomAxis;
};

struct CPyroMeshList
{
    s32 m_TotalWeight = 0;
    CPyroMeshEntry* m_Entries = nullptr;
    s32 m_Count = 0;
    CPyroAse* m_Scene = nullptr;
    // The entries belong to the template.
    bool m_Shared = false;
};

constexpr CPyroMatrix33 PYRO_IDENTITY33 = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr CPyroMatrix34 PYRO_IDENTITY34 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// The layer's plain fields: what an instance copies as it stands.
struct SPyroLayerParams
{
    bool m_IsCopy = false;
    u32 m_RotationMode = 0;
    s32 m_RotationAngle = 0;
    s32 m_RotationMin = 0;
    s32 m_RotationMax = 0;
    bool m_RandomMirrorU = false;
    bool m_RandomMirrorV = false;
    s32 m_MaxParticles = 0;
    bool m_Orbit3D = false;
    bool m_RenderFlagC = false;
    bool m_FlipU = false;
    bool m_FlipV = false;
    bool m_Burst = false;
    bool m_Immortal = false;
    bool m_RandomSpinSign = false;
    bool m_RandomOrbitSign = false;
    bool m_SameSizeXY = true;
    bool m_BurstDone = false;
    bool m_RenderFlagD = false;
    bool m_RenderFlagE = false;
    f32 m_EmitterLink = 0.0f;
    f32 m_EmissionCarry = 0.0f;
    u32 m_OrientationMode = 0;
    bool m_HasOrientation = false;
    CPyroMatrix33 m_Orientation = PYRO_IDENTITY33;
    CPyroMatrix33 m_CombinedOrientation = PYRO_IDENTITY33;
    CPyroVector3 m_OrientationAngles = {0, 0, 0};
    s32 m_NumSubEmitters = 0;
    // Owned by the template's layer (not by a copy).
    CPyroParticleEmitter* m_SubEmitters = nullptr;
    s32 m_BurstCount = 0;
    s32 m_LiveCount = 0;
    CPyroParticle* m_Particles = nullptr;
    CPyroParticleEmitter* m_Owner = nullptr;
    CPyroMeshList m_Meshes;
    CPyroColorGradient m_Gradient;
    CPyroBitmap* m_Bitmap = nullptr;
    CPyroParticleLibrary* m_Library = nullptr;
    CPyroFile* m_File = nullptr;
    CPyroVector3 m_BoundsMin = {0, 0, 0};
    CPyroVector3 m_BoundsMax = {0, 0, 0};
    f32 m_RenderFactors[4] = {0, 0, 0, 0};
    f32 m_FrameWidth = 0.0f;
    f32 m_FrameHeight = 0.0f;
    f32 m_PivotA = 0.0f;
    f32 m_PivotB = 0.0f;
    f32 m_RenderPivot[2] = {0, 0};
};

class CPyroParticleLayer : public SPyroLayerParams
{
public:
    CPyroParticleLayer() = default;
    ~CPyroParticleLayer();
    CPyroParticleLayer(const CPyroParticleLayer&) = delete;
    CPyroParticleLayer& operator=(const CPyroParticleLayer&) = delete;

    // Becomes the instance of a template's layer: everything shared.
    void CopyFromTemplate(const CPyroParticleLayer& source, CPyroParticleEmitter* owner);
    // The record; `depth` counts the emitters above the owner.
    void Read(Engine::CArchive& ar, s32 version, s32 depth);
    bool UsesBitmap(const CPyroBitmap* bitmap) const;

    // Running the layer (the particle room): emission and ageing in a move,
    // integration and bounds in a prepare, drawing through the library's
    // device, and the constants the drawing needs.
    void Emit(f32 time, f32 dt, bool emit);
    void Update(f32 time, f32 dt);
    s32 Prepare(f32 time, f32 dt);
    s32 Draw(s32 limit, bool randomSubset);
    void PrepareRender(bool emitter3D);
    void UpdateOrientation();
    // Live particles plus those of the sub-emitters they carry.
    s32 GetNumParticles() const;
    bool HasParticles() const { return m_Particles != nullptr; }
    // Returns every particle to the pool.
    void ReleaseAll();

    CPyroCurve m_Curves[LAYER_CURVE_COUNT];

private:
    void MakeParticle(f32 time, f32 emitterTime, const f32* step, s32 index);
    void ReadGradient(Engine::CArchive& ar);
    void ReadSubEmitters(Engine::CArchive& ar, s32 version, s32 depth);
    void ReadMeshes(Engine::CArchive& ar);
    void ReadCurves(Engine::CArchive& ar, s32 version, std::initializer_list<s32> curves);
};

// The emitter's plain fields: what an instance copies as it stands.
struct SPyroEmitterParams
{
    f32 m_Tint[4] = {1, 1, 1, 1};
    f32 m_ColorMultiplier[4] = {1, 1, 1, 1};
    f32 m_Scale = 1.0f;
    CPyroVector3 m_RenderVector = {0, 0, 0};
    f32 m_CurrentValues[EMITTER_VALUE_COUNT] = {};
    CPyroMatrix33 m_DirectionBasis = PYRO_IDENTITY33;
    CPyroVector3 m_Direction = {0, 0, 0};
    CPyroVector3 m_Gravity = {0, 0, -1};
    CPyroVector3 m_ShapeSizeMultiplier = {1, 1, 1};
    f32 m_EmissionMultiplier = 1.0f;
    f32 m_LifeMultiplier = 1.0f;
    f32 m_VisibilityMultiplier = 1.0f;
    CPyroVector3 m_PlacementPosition = {0, 0, 0};
    CPyroVector3 m_PlacementAngles = {0, 0, 0};
    u32 m_PlaneMode = 0;
    CPyroVector3 m_PlaneNormal = {0, 0, 1};
    f32 m_PlaneOffset = 0.0f;
    CPyroVector3 m_Position = {0, 0, 0};
    bool m_EmitOnMove = true;
    CPyroParticleLibrary* m_Library = nullptr;
    CPyroParticleLayer* m_ParentLayer = nullptr;
    CPyroFile* m_File = nullptr;
    const IPyroRecordLinks* m_Links = nullptr;
    bool m_Reverse = false;
    bool m_BothWays = false;
    bool m_GridPlacement = false;
    s32 m_GridCountX = 0;
    s32 m_GridCountY = 0;
    bool m_DirectionFromCenter = false;
    bool m_RenderFlagA = false;
    bool m_RenderFlagB = false;
    u32 m_Shape = 0;
    bool m_IsCopy = false;
    bool m_Emitting = true;
    bool m_Emitter3D = false;
    u32 m_SubEmitterMode = 0;
    CPyroVector3 m_Wind = {0, 0, 0};
    CPyroMatrix33 m_TransformMatrix = PYRO_IDENTITY33;
    // Host colliders; an instance starts on its template's array.
    IPyroCollider** m_Colliders = nullptr;
    s32 m_ColliderCount = 0;
    s32 m_ColliderCapacity = 0;
    CPyroParticleEmitter* m_ParentEmitter = nullptr;
    const CPyroParticleEmitter* m_Template = nullptr;
    PyroSpawnCallback m_SpawnCallback = nullptr;
    void* m_SpawnCallbackData = nullptr;
    void* m_UserData = nullptr;
    f32 m_ReferenceValue = 100.0f;
    CPyroMatrix34 m_Matrix34 = PYRO_IDENTITY34;
    bool m_Matrix34IsIdentity = true;
    CPyroVector3 m_BoundsMin = {0, 0, 0};
    CPyroVector3 m_BoundsMax = {0, 0, 0};
    char m_Properties[PYRO_PROPERTIES_SIZE] = {};
    char m_MaterialName[PYRO_MATERIAL_NAME_SIZE] = {};
    bool m_InterpolateSpawnPosition = false;
    CPyroVector3 m_PreviousPosition = {0, 0, 0};
    CPyroVector3 m_TargetPosition = {0, 0, 0};
    CPyroMatrix33 m_Rotation = PYRO_IDENTITY33;
    bool m_RotationEnabled = false;
};

class CPyroParticleEmitter : public IPyroParticleEmitter, public SPyroEmitterParams
{
public:
    // An empty emitter, every curve cleared.
    CPyroParticleEmitter() = default;
    // An instance of a template.
    explicit CPyroParticleEmitter(const CPyroParticleEmitter& source);
    ~CPyroParticleEmitter() override;
    CPyroParticleEmitter& operator=(const CPyroParticleEmitter&) = delete;

    // Set by the file reader before Read; passed down to layers and
    // sub-emitters.
    void SetLinks(CPyroParticleLibrary* library, CPyroFile* file, const IPyroRecordLinks* links);
    // Fills an empty emitter from its record. False when the record is cut
    // short or refused; the archive has failed then, and the emitter is
    // still whole enough to be destroyed.
    bool Read(Engine::CArchive& ar, s32 version);
    bool UsesBitmap(const CPyroBitmap* bitmap) const;

    // The host's interface (the particle room).
    void Restart() override;
    s32 Render(s32 limit, bool randomSubset) override;
    s32 RenderAll() override { return Render(-1, false); }
    void MoveTo(f32 time, f32 dt, f32 x, f32 y, f32 z, s32 emit) override;
    void Move(f32 time, f32 dt) override;
    s32 Prepare(f32 time, f32 dt) override;
    bool Is3D() const override { return GetTopEmitter()->m_Emitter3D; }
    const char* GetName() const override { return m_Name; }
    void SetTransformMatrix(const f32* m) override;
    void SetMatrix34(const f32* m) override;
    void SetWind(f32 x, f32 y, f32 z) override { m_Wind = {x, y, z}; }
    void GetWind(f32* x, f32* y, f32* z) const override;
    void SetTint(f32 r, f32 g, f32 b, f32 a) override;
    void GetTint(f32* r, f32* g, f32* b, f32* a) const override;
    void SetColor(f32 r, f32 g, f32 b, f32 a) override;
    void GetColor(f32* r, f32* g, f32* b, f32* a) const override;
    bool HasParticles() const override;
    s32 GetNumParticles() const override;
    void AddCollider(IPyroCollider* collider) override;
    void SetRenderVector(f32 x, f32 y, f32 z) override { m_RenderVector = {x, y, z}; }
    void GetRenderVector(f32* x, f32* y, f32* z) const override;
    void SetGravity(f32 x, f32 y, f32 z) override { m_Gravity = {x, y, z}; }
    void SetScale(f32 scale) override { m_Scale = scale; }
    f32 GetScale() const override { return m_Scale; }
    void SetSpawnCallback(PyroSpawnCallback callback, void* data) override;
    void SetUserData(void* data) override { m_UserData = data; }
    void* GetUserData() const override { return m_UserData; }
    f32 GetReferenceValue() const override { return m_ReferenceValue; }
    bool UsesRenderFlagC() const override;
    void SetPosition(f32 x, f32 y, f32 z) override { m_Position = {x, y, z}; }
    void Teleport(f32 x, f32 y, f32 z) override;
    void GetPosition(f32* x, f32* y, f32* z) const override;
    void SetRotation(bool enable, const f32* m) override;
    void GetBounds(f32* min, f32* max) const override;
    const char* GetProperties() const override { return m_Properties; }
    const char* GetMaterialName() const override { return m_MaterialName; }
    f32 GetEmissionValue() const override { return m_CurrentValues[V_EMISSION]; }
    void PrepareRender() override;
    void SetInterpolateSpawnPosition(bool interpolate) override { m_InterpolateSpawnPosition = interpolate; }
    void SetShapeSize(f32 x, f32 y, f32 z) override { m_ShapeSizeMultiplier = {x, y, z}; }
    void GetShapeSize(f32* x, f32* y, f32* z) const override;
    void SetEmissionMultiplier(f32 multiplier) override { m_EmissionMultiplier = multiplier; }
    f32 GetEmissionMultiplier() const override { return m_EmissionMultiplier; }
    bool GetRenderFlagA() const override { return m_RenderFlagA; }
    bool GetRenderFlagB() const override { return m_RenderFlagB; }
    f32 GetLifeMultiplier() const override { return m_LifeMultiplier; }
    void SetLifeMultiplier(f32 multiplier) override { m_LifeMultiplier = multiplier; }
    f32 GetVisibilityMultiplier() const override { return m_VisibilityMultiplier; }
    void SetVisibilityMultiplier(f32 multiplier) override { m_VisibilityMultiplier = multiplier; }
    void GetPlacementAngles(f32* x, f32* y, f32* z) const override;
    void GetPlacementPosition(f32* x, f32* y, f32* z) const override;

    CPyroVector3* GetRenderVector(CPyroVector3* out) const
    {
        *out = m_RenderVector;
        return out;
    }
    f32 GetTimeScale() const { return PYRO_TIME_SCALE; }
    // The emitter at the end of the ParentEmitter links.
    const CPyroParticleEmitter* GetTopEmitter() const;
    void SetDirection(const CPyroVector3& direction) { m_Direction = direction; }

    s32 GetNumLayers() const { return m_NumLayers; }
    CPyroParticleLayer& GetLayer(s32 index) { return m_Layers[index]; }
    const CPyroParticleLayer& GetLayer(s32 index) const { return m_Layers[index]; }

    CPyroCurve m_Curves[EMITTER_CURVE_COUNT];

    // Bytes the smallest record of a version takes: what a count of emitters
    // or layers needs per element before anything is allocated for it.
    static s64 MinRecordBytes(s32 version);
    static s64 MinLayerRecordBytes(s32 version);

private:
    friend class CPyroParticleLayer;

    void UpdateCurrentValues(f32 emitterTime);
    void UpdateDirectionBasis();
    void ReadRecord(Engine::CArchive& ar, s32 version, s32 depth);
    void ReadLayers(Engine::CArchive& ar, s32 version, s32 depth);
    void ReadCurves(Engine::CArchive& ar, s32 version, std::initializer_list<s32> curves);
    void CheckGrid(Engine::CArchive& ar);

    s32 m_NumLayers = 0;
    CPyroParticleLayer* m_Layers = nullptr;
    char* m_Name = nullptr;
};

} // namespace PyroParticles
