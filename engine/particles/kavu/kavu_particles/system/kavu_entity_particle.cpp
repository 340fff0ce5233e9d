/*
 * Loads a particle description, builds the geometry, tiles, pool and material it calls for, then
 * simulates in Update. ApplySettings copies the settings and hands over to Init, which must
 * succeed before anything can move. Update then runs in a fixed order: world matrix, emission and
 * ageing, motion, and last the kernel that fills the geometry. Pool records are handed around as
 * pointers, through m_Free while idle and m_Live while in flight, so the pool must keep its
 * storage while those lists are in use. The bank has to be set before loading, because geometry
 * and material creation both use it.
 */
#include "kavu_particles/system/kavu_entity_particle.h"

#include "kavu_particles/system/kavu_geometry_particle.h"
#include "kavu_particles/system/kavu_particle_kernels.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/math/jx_rand.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace Kavu
{

namespace
{

constexpr f32 SYSTEM_PI = 3.14159265358979f;
constexpr f32 SYSTEM_SMALL = 0.00001f;
// How fast the emission rate drifts towards its target, in particles per second for each second;
// see StepRate.
constexpr f32 SYSTEM_RATE_STEP = 15.0f;

// Numbers for geometry and material names, so that two systems do not ask a manager for the same
// name.
std::atomic<u32> g_ParticleGeometryCounter{0};
std::atomic<u32> g_ParticleMaterialCounter{0};
// The process-wide soft-particle switch behind "UseSoftZ": nothing sets it.
bool g_ParticleSoftZ = false;

// Stretches a unit draw to [-1, 1]: 0.25 becomes -0.5. It is used wherever a setting is a
// plus-or-minus noise or spread.
f32 SystemSigned()
{
    return 2.0f * ParticleRandomUnit() - 1.0f;
}

// A vector too short to divide by comes back unchanged, so callers can get a length near zero
// instead of 1.
CKVector3 SystemNormalised(const CKVector3& v)
{
    const f32 length = v.Length();
    return length > SYSTEM_SMALL ? v * (1.0f / length) : v;
}

// The speed curve plus its noise at t.
f32 SystemSpeedAt(const CParticleSystemSettings& s, f32 t, f32 noise)
{
    return CParticleSystemSettings::SampleCurve(s.m_SpeedCurve, t) +
           CParticleSystemSettings::SampleCurve(s.m_SpeedNoiseCurve, t) * noise;
}

bool SystemPathIsXmc(const char* path)
{
    char extension[KPATH_MAX] = {};
    KPathGetExtension(path, extension, sizeof extension);
    return strcasecmp(extension, "xmc") == 0;
}

} // namespace

// Both ends can come up, since KRAND_MAX itself is a possible draw. Scaling this by a count could
// therefore yield the count itself, which is why the index picks below use KRand() modulo the
// count.
f32 ParticleRandomUnit()
{
    return f32(KRand()) / f32(KRAND_MAX);
}

// m_Direction holds (length, azimuth, polar) and not a vector: +x is stored as (1, 0, pi/2). A
// system created from settings alone keeps this direction unless SetDirection is called.
CEntityParticleSystem::CEntityParticleSystem() : m_Direction(ToSpherical(CKVector3(1.0f, 0.0f, 0.0f)))
{
    m_Settings.m_Rate = 20.0f;
    m_Settings.m_RateNoise = 0.0f;
    m_FrameRandom = KRand();
    m_Direction.x = 1.0f;
}

CEntityParticleSystem::~CEntityParticleSystem() = default;

// ---- directions -----------------------------------------------------------------------------

CKVector3 CEntityParticleSystem::ToSpherical(const CKVector3& v)
{
    const f32 length = v.Length();
    // A vector near zero has no direction. It becomes azimuth 0 and polar pi/2, so SetDirection
    // turns it into +x; a direction element without attributes ends up the same way.
    const CKVector3 n = length > SYSTEM_SMALL ? v * (1.0f / length) : CKVector3(0.0f, 0.0f, 0.0f);
    f32 azimuth = 0.0f;
    if (CKVector2(n.x, n.y).Length() > SYSTEM_SMALL)
    {
        // The clamp absorbs rounding: a component a hair above 1 would make acos return NaN. As
        // acos gives only 0 to pi, the sign of y picks the side, so (0, -1, 0) gets azimuth -pi/2.
        azimuth = std::acos(n.x < -1.0f ? -1.0f : (n.x > 1.0f ? 1.0f : n.x));
        if (n.y < SYSTEM_SMALL)
        {
            azimuth = -azimuth;
        }
    }
    const f32 polar =
        length > SYSTEM_SMALL ? std::acos(n.z < -1.0f ? -1.0f : (n.z > 1.0f ? 1.0f : n.z)) : SYSTEM_PI * 0.5f;
    return CKVector3(length, azimuth, polar);
}

// Polar is measured from +z and azimuth from +x, so (r, 0, pi/2) gives (r, 0, 0). A polar angle
// past pi makes its sine negative and mirrors x and y, which the emission shapes rely on to cover
// both sides.
CKVector3 CEntityParticleSystem::FromSpherical(f32 r, f32 azimuth, f32 polar)
{
    const f32 sp = std::sin(polar);
    return CKVector3(r * std::cos(azimuth) * sp, r * std::sin(azimuth) * sp, r * std::cos(polar));
}

void CEntityParticleSystem::SetDirection(const CKVector3& v)
{
    m_Direction = ToSpherical(v);
    // The length is dropped: only the two angles steer particles, and their speed comes from the
    // speed curve.
    m_Direction.x = 1.0f;
}

// ---- loading --------------------------------------------------------------------------------

bool CEntityParticleSystem::LoadFromFile(const char* path)
{
    if (path == nullptr)
    {
        // The cast picks the XML overload of Load, which returns false for a null root.
        return Load(static_cast<const CKXmlNode*>(nullptr));
    }
    std::unique_ptr<CKFile> file(KFileOpen(path, 1));
    std::unique_ptr<CKXmlNode> root;
    if (file != nullptr)
    {
        // The extension, compared without regard to case, chooses the parser: xmc gets the lite
        // node, anything else the raw one.
        root.reset(SystemPathIsXmc(path) ? static_cast<CKXmlNode*>(new CKXmlNodeLite())
                                         : static_cast<CKXmlNode*>(new CKXmlNodeRaw()));
        if (!root->Load(file.get()))
        {
            // A tree that failed to parse is discarded, so Load below sees null just as it does
            // when the file cannot be opened.
            root.reset();
        }
        file->Close();
    }
    const bool loaded = Load(root.get());
    char fir[KPATH_MAX] = {};
    KPathSetExtension("fir", path, fir, sizeof fir);
    // The point list lives in a sibling file that differs only in its extension. The comparison
    // keeps a path that already ends in fir from being read again as its own point list. A missing
    // list leaves the result of the load unchanged.
    if (fir[0] != 0 && std::strcmp(fir, path) != 0)
    {
        std::unique_ptr<CKFile> points(KFileOpen(fir, 1));
        if (points != nullptr)
        {
            CParticleSystemSettings::LoadPointList(m_PointList, points.get(), m_PointListName);
            points->Close();
        }
    }
    return loaded;
}

bool CEntityParticleSystem::Load(const CKXmlNode* root)
{
    if (root == nullptr)
    {
        return false;
    }
    if (const CKXmlNode* emitter = root->GetChild("emitter"))
    {
        if (const CKXmlNode* d = emitter->GetChild("direction"))
        {
            SetDirection(CKVector3(d->GetAttributeFloat("x", 0.0f), d->GetAttributeFloat("y", 0.0f),
                                   d->GetAttributeFloat("z", 0.0f)));
        }
    }
    if (const CKXmlNode* particles = root->GetChild("particles"))
    {
        // Scale goes to the entity's transform and direction to m_Direction. Neither passes
        // through the settings record, so ApplySettings alone does not carry them.
        const f32 scale = particles->GetAttributeFloat("scale", 1.0f);
        GetLocalTransformer().SetScale(CKVector3(scale, scale, scale));
        SetTransformDirty();
    }
    CSettings loaded;
    loaded.Load(root);
    m_CurrentRate = loaded.m_Rate;
    m_TargetRate = loaded.m_Rate;
    if (ApplySettings(loaded))
    {
        return true;
    }
    MarkNotFound();
    return false;
}

bool CEntityParticleSystem::Load(CKStream* stream)
{
    CKXmlNodeLite root;
    // Checked left to right, so a null stream is never read and a failed parse never reaches the
    // settings.
    return stream != nullptr && root.Load(stream) && Load(static_cast<const CKXmlNode*>(&root));
}

void CEntityParticleSystem::MarkNotFound()
{
    SetName("_CPS:not_found");
}

bool CEntityParticleSystem::ApplySettings(const CSettings& settings)
{
    // Refused before the copy, so a record with no particles leaves the current settings
    // untouched.
    if (settings.m_MaxParticles == 0)
    {
        return false;
    }
    CopySettings(settings);
    return Init(settings.m_MaxParticles);
}

void CEntityParticleSystem::CopySettings(const CSettings& settings)
{
    m_Settings = settings;
}

// ---- set-up ---------------------------------------------------------------------------------

bool CEntityParticleSystem::Init(u32 particleCountMax)
{
    char name[8 + PARTICLE_NAME_SIZE];
    std::snprintf(name, sizeof name, "_CPS:%s", m_Settings.m_Name);
    SetName(name);
    // Capacities past the 16-bit indices of the geometry are refused like 0.
    if (particleCountMax == 0 || particleCountMax > CGeometryParticle::MAX_CAPACITY || m_Material != 0)
    {
        return false;
    }
    m_Capacity = particleCountMax;
    m_HasRotation = (m_Settings.m_ForcedRotation != 0 || std::fabs(m_Settings.m_Rotation) > SYSTEM_SMALL ||
                     std::fabs(m_Settings.m_RotationNoise) > SYSTEM_SMALL)
                        ? 1
                        : 0;
    // The no-rotation orientation also gets the rotation streams, even when m_HasRotation is 0, so
    // the vertex layout and the kernel's rotation bit can differ.
    const bool rotationStreams = m_HasRotation != 0 || m_Settings.m_Orientation == eNoRotation;
    m_HasCentre =
        (std::fabs(m_Settings.m_Centre[0]) > SYSTEM_SMALL || std::fabs(m_Settings.m_Centre[1]) > SYSTEM_SMALL) ? 1 : 0;
    u32 vertexKind = rotationStreams ? u32(CGeometryParticle::VERTEX_KIND_ROTATION) : 0u;
    m_Tiles.clear();
    m_TileCount = 0;
    // Multiplied in 64 bits: 65,536 by 65,536 would wrap to 0 in 32 bits and slip past the upper
    // limit.
    const u64 tiles = u64(m_Settings.m_TilesX) * m_Settings.m_TilesY;
    // An atlas whose tile count overflows or exceeds 65,536 is dropped.
    if (tiles > 1 && tiles <= 65536)
    {
        m_TileCount = u32(tiles);
        const u32 columns = m_Settings.m_TilesX;
        const u32 rows = m_Settings.m_TilesY;
        m_Tiles.reserve(m_TileCount);
        // Tiles are stored row by row, so the index is r * columns + c. With 4 columns and 2 rows,
        // tile 5 is row 1, column 1 and gets (0.25, 0.5, 0.5, 1).
        for (u32 r = 0; r < rows; ++r)
        {
            for (u32 c = 0; c < columns; ++c)
            {
                // Left edge first, as the rest rectangle (0, 0, 1, 1): the
                // quad's +x corners take u_b, so the tile shows unmirrored.
                m_Tiles.push_back(
                    {f32(c) / f32(columns), f32(r) / f32(rows), f32(c + 1) / f32(columns), f32(r + 1) / f32(rows)});
            }
        }
        vertexKind |= CGeometryParticle::VERTEX_KIND_ATLAS;
    }
    if (!CreateGeometry(vertexKind))
    {
        return false;
    }
    m_Pool.assign(m_Capacity, SParticle{});
    m_Free.reserve(m_Capacity);
    m_Live.reserve(m_Capacity);
    Reset();
    CreateMaterial();
    return true;
}

bool CEntityParticleSystem::CreateGeometry(u32 vertexKind)
{
    CGeometryManager* manager = CGeometryManager::Instance();
    if (manager == nullptr)
    {
        return false;
    }
    // The geometry class is made through the class factory.
    CFactory* factory = CFactory::GetInstance();
    // Registered on first need; the Find keeps later systems from registering the same tag again.
    if (factory != nullptr && factory->Find(CLASS_TAG_GEOMETRY_PARTICLE) == nullptr)
    {
        factory->Register(CLASS_TAG_GEOMETRY_PARTICLE, &CreateFactoryObject<CGeometryParticle>);
    }
    char name[32];
    std::snprintf(name, sizeof name, "_ParticleSystem%u", g_ParticleGeometryCounter.fetch_add(1) + 1);
    const u32 key = manager->Load(name, CLASS_TAG_GEOMETRY_PARTICLE, m_Bank);
    auto* geometry = dynamic_cast<CGeometryParticle*>(manager->Get(key));
    if (key == 0 || geometry == nullptr || !geometry->Init(m_Capacity, vertexKind, m_Settings.m_Orientation))
    {
        return false;
    }
    SetGeometry(key);
    return true;
}

void CEntityParticleSystem::CreateMaterial()
{
    CMaterialManager* materials = CMaterialManager::Instance();
    CGeometryParticle* geometry = GetParticleGeometry();
    if (materials == nullptr || geometry == nullptr)
    {
        return;
    }
    char name[48];
    std::snprintf(name, sizeof name, "ParticleSystemMaterial%u", g_ParticleMaterialCounter.fetch_add(1) + 1);
    m_Material = materials->CreateByName(name, CLASS_TAG_MATERIAL);
    CMaterial* material = materials->Find(m_Material);
    // Failing here does not fail Init: the system still simulates, with m_Material at 0 and the
    // texture and blend kind not passed to the geometry.
    if (material == nullptr)
    {
        m_Material = 0;
        return;
    }
    material->SetEffectName("particles");
    material->BindEffect();
    const u8 on = 1;
    const u8 soft = g_ParticleSoftZ ? 1 : 0;
    const f32 diffuse[4] = {1.0f, 1.0f, 1.0f, 0.999f};
    const f32 opacity = 0.999f;
    const f32 softness = 1.0f;
    // The shader parameter has no separate value for no rotation, so that orientation is sent as
    // 0.
    const s32 orientation = m_Settings.m_Orientation == eNoRotation ? 0 : m_Settings.m_Orientation;
    SetParticleMaterialValue(material, "UseTexture", PARAM_BOOL, &on, 1);
    SetParticleMaterialValue(material, "DiffuseColor", PARAM_VECTOR4, diffuse, sizeof diffuse);
    SetParticleMaterialValue(material, "ForceAlpha", PARAM_BOOL, &on, 1);
    SetParticleMaterialValue(material, "Opacity", PARAM_FLOAT, &opacity, 4);
    SetParticleMaterialValue(material, "UseSoftZ", PARAM_BOOL, &soft, 1);
    SetParticleMaterialValue(material, "ParticleSoftness", PARAM_FLOAT, &softness, 4);
    SetParticleMaterialValue(material, "OrientationMode", PARAM_INT, &orientation, 4);
    if (m_Bank != nullptr)
    {
        m_Bank->Add(material);
    }
    geometry->SetMaterial(m_Material, -1);
    geometry->SetTexture(m_Settings.m_Texture);
    geometry->SetBlendKind(m_Settings.m_Transparency);
}

CGeometryParticle* CEntityParticleSystem::GetParticleGeometry() const
{
    return dynamic_cast<CGeometryParticle*>(GetGeometry());
}

const CGeometryParticle::SRectangle* CEntityParticleSystem::GetTileRectangles() const
{
    return m_Tiles.empty() ? nullptr : m_Tiles.data();
}

// Age 1 over life 0 makes an idle record read as expired under the same test that EmitAndAge uses.
void CEntityParticleSystem::ResetRecord(SParticle& p)
{
    p = SParticle{};
    p.m_Life = 0.0f;
    p.m_Age = 1.0f;
    p.m_Colour = 0xFFFFFFFFu;
    p.m_Visible = 1;
}

// Puts the pool's records back in m_Free and stops emission. The fractional m_Carry is kept, and
// the emitted count and point cursor are cleared by Start instead.
void CEntityParticleSystem::Reset()
{
    m_CurrentRate = m_Settings.m_Rate;
    m_TargetRate = m_Settings.m_Rate;
    m_Emitting = 0;
    m_Rising = 1;
    m_Elapsed = 0;
    m_DelayLeft = 0;
    m_Free.clear();
    m_Live.clear();
    for (SParticle& p : m_Pool)
    {
        ResetRecord(p);
        m_Free.push_back(&p);
    }
}

// ---- control --------------------------------------------------------------------------------

void CEntityParticleSystem::Start()
{
    // Calling this while already emitting changes nothing, so it cannot restart the delay or the
    // duration.
    if (m_Emitting != 0)
    {
        return;
    }
    m_Emitting = 1;
    m_EmittedCount = 0;
    m_Elapsed = 0;
    m_PointCursor = 0;
    const f32 delay = m_Settings.m_Delay * 1000.0f;
    // Seconds become whole milliseconds, 1.5 giving 1500. The cap keeps the cast within a signed
    // 32-bit value, and a negative delay counts as none.
    m_DelayLeft = delay > 0.0f ? (delay < 2.0e9f ? s32(delay) : 2000000000) : 0;
}

void CEntityParticleSystem::Stop()
{
    // Only emission ends; particles already in flight go on moving until their life runs out.
    m_Emitting = 0;
}

void CEntityParticleSystem::SetAttractorParams(f32 coefficient, f32 distance)
{
    m_Settings.m_AttractorCoefficient = coefficient;
    m_Settings.m_AttractorDistance = distance;
}

f32 CEntityParticleSystem::GetEmissionRate() const
{
    // The average since Start, not the current rate: 30 particles in 1500 ms give 20. The fixed
    // answer at zero elapsed time avoids dividing by zero.
    return m_Elapsed == 0 ? 1000.0f : f32(m_EmittedCount) / (f32(m_Elapsed) / 1000.0f);
}

void CEntityParticleSystem::PrepareRender(u32 argument)
{
    // Opens the gate in Update: until this has run once, nothing is emitted or aged.
    m_Prepared = 1;
    CEntity::PrepareRender(argument);
    if (m_RenderData != nullptr && CanRedispatch())
    {
        RedispatchIfRegistered();
    }
}

void CEntityParticleSystem::Destroy()
{
    // Released before the base Destroy, after which no member is touched.
    m_Settings.m_Texture.Release();
    CEntity::Destroy();
}

CNode* CEntityParticleSystem::Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName)
{
    const u32 geometry = m_Geometry;
    // Hidden during the base clone so that it finds no geometry key to pass on, then restored on
    // the source.
    m_Geometry = 0;
    CNode* node = CEntity::Clone(sourceActor, destActor, flags, newName);
    m_Geometry = geometry;
    auto* clone = dynamic_cast<CEntityParticleSystem*>(node);
    if (clone == nullptr)
    {
        return node;
    }
    // Bank, direction and point list are set before ApplySettings, whose Init uses the bank. The
    // last two are not part of the settings record, so they need their own copies.
    clone->m_Bank = GetOwnerBank(destActor);
    clone->m_Direction = m_Direction;
    clone->m_PointList = m_PointList;
    clone->ApplySettings(m_Settings);
    return clone;
}

// ---- simulation -----------------------------------------------------------------------------

void CEntityParticleSystem::Update(f32 dt)
{
    if ((m_Emitting == 0 && m_Live.empty()) || m_Prepared == 0 || m_Pool.empty())
    {
        return;
    }
    // Whole milliseconds only, so 16.7 counts as 16. The cap keeps the cast within range of a u32.
    const u32 ms = dt > 0.0f ? (dt < 4.0e9f ? u32(dt) : 4000000000u) : 0u;
    if (m_DelayLeft > 0)
    {
        // Capping the step keeps the subtraction from overflowing. The step that uses up the delay
        // is simulated in full: with 10 ms left and a 30 ms step, all 30 ms count.
        m_DelayLeft -= s32(ms < 0x7FFFFFFFu ? ms : 0x7FFFFFFFu);
        if (m_DelayLeft > 0)
        {
            return;
        }
    }
    // Refreshed before emission, because particles outside local space are placed through this
    // matrix as they spawn.
    UpdateWorldMatrix();
    CKVector3 translation, scale;
    CKQuaternion rotation;
    GetWorldMatrix().Decompose(translation, rotation, scale);
    // Kernels get a single scale, the mean of the three axes: (1, 1, 4) gives 2.
    m_WorldScale = (scale.x + scale.y + scale.z) / 3.0f;
    // A step of no length keeps the previous draw, so whatever depends on it does not change while
    // time stands still.
    if (ms != 0)
    {
        m_FrameRandom = KRand();
    }
    m_Elapsed += ms;
    // A duration of 0 means no limit.
    if (m_Settings.m_Duration != 0.0f && f32(m_Elapsed) / 1000.0f > m_Settings.m_Duration)
    {
        Stop();
    }
    const f32 s = f32(ms) * 0.001f;
    // Ageing comes first because it removes expired records. The survivors have a life greater
    // than their age, so UpdateParticles can divide by the life.
    EmitAndAge(s);
    UpdateParticles(s);
    if (m_Settings.m_Orientation == eAxisAligned)
    {
        if (CGeometryParticle* geometry = GetParticleGeometry())
        {
            const CKVector3 axis = CKVector3(1.0f, 0.0f, 0.0f).TransformByMatrix3(GetWorldMatrix().GetMatrix3());
            geometry->SetAxis(axis.x, axis.y, axis.z);
        }
    }
    m_BoundsDirty = 1;
    SelectAndRunKernel();
    AddDirtyFlags(2);
}

// Lets the rate wander between random targets instead of jumping. At 20 with a target of 22.5,
// steps of 0.1 s go to 21.5 and then 23; the next call sees the target passed and draws another.
// With no noise the rate still swings by a step around its setting.
void CEntityParticleSystem::StepRate(f32 s)
{
    if ((m_Rising != 0 && m_TargetRate <= m_CurrentRate) || (m_Rising == 0 && m_TargetRate >= m_CurrentRate))
    {
        m_TargetRate = m_Settings.m_Rate + m_Settings.m_RateNoise * SystemSigned();
        m_Rising = m_CurrentRate < m_TargetRate ? 1 : 0;
    }
    m_CurrentRate += m_Rising != 0 ? SYSTEM_RATE_STEP * s : -SYSTEM_RATE_STEP * s;
}

void CEntityParticleSystem::EmitAndAge(f32 s)
{
    // Taken before StepRate moves it, so this step emits at the rate the last one left behind.
    const f32 rate = m_CurrentRate;
    StepRate(s);
    // A rate pushed below zero emits nothing and keeps no negative carry.
    const f32 amount = rate * s + m_Carry;
    const f32 whole = amount > 0.0f ? std::floor(amount) : 0.0f;
    m_Carry = amount > 0.0f ? amount - whole : 0.0f;
    if (m_Emitting != 0)
    {
        // Compared as a float first, so a huge amount is never cast. Particles that find no free
        // record are dropped, not owed to the next step.
        const u32 n = whole < f32(m_Capacity) ? u32(whole) : m_Capacity;
        for (u32 i = 0; i < n && !m_Free.empty(); ++i)
        {
            CKVector3 e;
            GetEmitPosition(e);
            SpawnParticle(e);
        }
    }
    const u32 period = m_Settings.m_AlphaFlicker > 0 ? 1000u / u32(m_Settings.m_AlphaFlicker) : 0u;
    // New particles are aged in the same step they spawn. The index stays put after a kill,
    // because the last live entry has moved into that slot and still needs its turn.
    for (u32 i = 0; i < m_Live.size();)
    {
        SParticle& p = *m_Live[i];
        p.m_Age += s;
        if (p.m_Life <= p.m_Age)
        {
            KillParticle(i);
            continue;
        }
        if (m_Settings.m_AlphaFlicker > 0 && m_Elapsed - u32(p.m_FlickerTime) - u32(p.m_FlickerPhase) >= period)
        {
            // Time plus phase now equals the moment of the toggle, so the next one comes a full
            // period later. A flicker of 10 gives 100 ms: toggled at 250, the particle toggles
            // again from 350. Values above 1000 give a period of 0 and toggle at each step.
            p.m_FlickerTime = s32(m_Elapsed - u32(p.m_FlickerPhase));
            p.m_Visible ^= 1;
        }
        ++i;
    }
}

// Needs a free record; EmitAndAge checks m_Free before each call.
void CEntityParticleSystem::SpawnParticle(const CKVector3& emitPosition)
{
    SParticle* record = m_Free.back();
    m_Free.pop_back();
    m_Live.push_back(record);
    SParticle& p = *record;
    // One draw kept for the particle's whole life, so its noise factor stays the same each time
    // the speed curve is sampled.
    p.m_Random = KRand();
    p.m_Age = 0.0f;
    // Noise larger than the life can make this zero or negative. Such a particle still counts as
    // emitted, but the ageing loop removes it before it is moved.
    p.m_Life = m_Settings.m_Life + m_Settings.m_LifeNoise * SystemSigned();
    const bool local = m_Settings.m_LocalSpace != 0;
    // In local space the particle keeps the system's coordinates and follows it. Otherwise it is
    // fixed in the world here, and later moves of the system leave it behind.
    p.m_Position = local ? emitPosition : emitPosition.TransformByMatrix(GetWorldMatrix());
    const f32 polar = m_Direction.z + SystemSigned() * m_Settings.m_SpreadPolar;
    const f32 azimuth = m_Direction.y + SystemSigned() * m_Settings.m_SpreadAzimuth;
    CKVector3 d = FromSpherical(1.0f, azimuth, polar);
    if (!local)
    {
        d = d.TransformByMatrix3(GetWorldMatrix().GetMatrix3());
    }
    p.m_Velocity = d * SystemSpeedAt(m_Settings, 0.0f, ParticleNoiseFactor(p.m_Random));
    p.m_Direction = d;
    p.m_InitialAngle = m_Settings.m_InitialRotationMode == 0.0f ? m_Settings.m_InitialRotation
                                                                : 2.0f * SYSTEM_PI * ParticleRandomUnit();
    p.m_Colour = 0xFFFFFFFFu;
    const u32 listed =
        m_Settings.m_ColourListCount < PARTICLE_COLOUR_LIST ? m_Settings.m_ColourListCount : PARTICLE_COLOUR_LIST;
    // The count is capped at the array size, and an empty list keeps white and avoids a modulo by
    // zero.
    if (m_Settings.m_GradientMode == 1 && listed != 0)
    {
        p.m_Colour = m_Settings.m_ColourList[u32(KRand()) % listed];
    }
    p.m_FlickerPhase = s32(500.0f * ParticleRandomUnit());
    p.m_FlickerTime = 0;
    p.m_Visible = 1;
    p.m_LastMove = 0;
    ++m_EmittedCount;
}

// The record goes back to m_Free and the last live entry fills the gap, so the order of m_Live is
// not stable and loops must revisit the same index.
void CEntityParticleSystem::KillParticle(u32 index)
{
    SParticle* p = m_Live[index];
    ResetRecord(*p);
    m_Free.push_back(p);
    m_Live[index] = m_Live.back();
    m_Live.pop_back();
}

void CEntityParticleSystem::GetEmitPosition(CKVector3& out)
{
    // The radius is drawn evenly, so the round shapes are denser towards their centre.
    const f32 r = m_Settings.m_Radius * ParticleRandomUnit();
    switch (m_Settings.m_Shape)
    {
    case eDiscShape:
        // An azimuth of pi/2 makes x vanish, so the disc lies in the YZ plane.
        out = FromSpherical(r, SYSTEM_PI * 0.5f, 2.0f * SYSTEM_PI * ParticleRandomUnit());
        return;
    case ePartialSphereShape:
    {
        // A quarter turn of azimuth with a full turn of polar gives x and y the same sign, filling
        // two opposite quarters of the ball.
        const f32 azimuth = SYSTEM_PI * 0.5f * ParticleRandomUnit();
        out = FromSpherical(r, azimuth, 2.0f * SYSTEM_PI * ParticleRandomUnit());
        return;
    }
    case eSphereShape:
    {
        // Half a turn of azimuth is enough for the whole ball, as polar angles past pi mirror to
        // the other side.
        const f32 azimuth = (ParticleRandomUnit() - 0.5f) * SYSTEM_PI;
        out = FromSpherical(r, azimuth, 2.0f * SYSTEM_PI * ParticleRandomUnit());
        return;
    }
    case ePointListShape:
    {
        if (m_PointList.empty())
        {
            out = CKVector3(0.0f, 0.0f, 0.0f);
            return;
        }
        const f32 jx = ParticleRandomUnit() - 0.5f;
        const f32 jy = ParticleRandomUnit() - 0.5f;
        const f32 jz = ParticleRandomUnit() - 0.5f;
        // The offset has length m_Radius in a random direction, so particles land on a sphere
        // around the point, not inside it.
        const CKVector3 jitter = SystemNormalised(CKVector3(jx, jy, jz)) * m_Settings.m_Radius;
        const u32 count = u32(m_PointList.size());
        u32 index;
        if (m_Settings.m_PointListSorted != 0)
        {
            // Points are taken in turn, 0, 1, 2, 0 for a list of three, from the first again after
            // Start. The modulo on the read guards against a list that has become shorter since
            // the cursor was stored.
            index = m_PointCursor % count;
            m_PointCursor = (m_PointCursor + 1) % count;
        }
        else
        {
            index = u32(KRand()) % count;
        }
        out = m_PointList[index] + jitter;
        return;
    }
    case eRectangleShape:
    {
        // Radius and height are half extents: a radius of 2 spans y from -2 to 2.
        const f32 y = SystemSigned() * m_Settings.m_Radius;
        const f32 z = SystemSigned() * m_Settings.m_Height;
        CKQuaternion q;
        GetLocalTransformer().GetRotation(q);
        out = CKVector3(0.0f, y, z).TransformByMatrix3(q.ToMatrix3());
        return;
    }
    default:
        out = CKVector3(0.0f, 0.0f, 0.0f);
        return;
    }
}

void CEntityParticleSystem::UpdateParticles(f32 s)
{
    const bool attract = m_AttractorNode != nullptr || m_Settings.m_AttractorEnabled != 0;
    const CKVector3 centre = m_AttractorNode != nullptr ? m_AttractorNode->GetWorldPosition() : CKVector3(0, 0, 0);
    // Kept above zero because the falloff divides by it.
    const f32 reach = m_Settings.m_AttractorDistance >= SYSTEM_SMALL ? m_Settings.m_AttractorDistance : SYSTEM_SMALL;
    for (u32 i = 0; i < m_Live.size();)
    {
        SParticle& p = *m_Live[i];
        if (attract)
        {
            const CKVector3 rel = p.m_Position - centre;
            const f32 dist = rel.Length();
            if (dist < reach && dist > 0.0f)
            {
                // The pull fades linearly to nothing at the reach. With coefficient 10, reach 4,
                // distance 1 and a step of 0.1 s, the velocity gains 10 * 0.1 * 0.75 = 0.75
                // towards the centre; a negative coefficient pushes away. At distance 0 there is
                // no direction, so the pull is skipped.
                p.m_Velocity -= rel * (m_Settings.m_AttractorCoefficient / dist * s * (1.0f - dist / reach));
            }
            // An attractor node alone only pulls; particles are swallowed only when the settings
            // enable the attractor.
            if (m_Settings.m_AttractorEnabled != 0 && dist <= m_Settings.m_AttractorRadius)
            {
                KillParticle(i);
                continue;
            }
        }
        const f32 t = p.m_Age / p.m_Life;
        const f32 before = (p.m_Age - s) / p.m_Life;
        const f32 noise = ParticleNoiseFactor(p.m_Random);
        p.m_Position += p.m_Velocity * s;
        // Adds just the change in the speed curve since the last step, so what gravity, friction
        // and the attractor have built up survives. A curve going from 2 to 3 adds 1 along
        // m_Direction. On the first step the earlier sample is at 0, matching the speed set at
        // spawn.
        p.m_Velocity +=
            p.m_Direction * (SystemSpeedAt(m_Settings, t, noise) - SystemSpeedAt(m_Settings, before, noise));
        const f32 moves = CParticleSystemSettings::SampleCurve(m_Settings.m_RandomMoveCurve, t);
        // The wait depends on the particle's own low random byte, which keeps turns out of step:
        // byte 128 and a curve value of 2 give about 251 ms. A curve value of 0 turns the moves
        // off and avoids the division.
        if (moves != 0.0f && f32(m_Elapsed - p.m_LastMove) >= 1000.0f * (f32(u32(p.m_Random) & 0xFFu) / 255.0f) / moves)
        {
            const f32 rx = SystemSigned();
            const f32 ry = SystemSigned();
            const f32 rz = SystemSigned();
            p.m_Direction = SystemNormalised(p.m_Direction + SystemNormalised(CKVector3(rx, ry, rz)));
            // The heading changes but the speed is kept. Gravity comes afterwards, so this step's
            // fall is not turned with it.
            p.m_Velocity = p.m_Direction * p.m_Velocity.Length();
            p.m_LastMove = m_Elapsed;
        }
        p.m_Velocity.z -= CParticleSystemSettings::SampleCurve(m_Settings.m_GravityCurve, t) * s;
        // Removes a share of the velocity: friction 2 over 0.1 s leaves 80 percent.
        p.m_Velocity -= p.m_Velocity * (s * CParticleSystemSettings::SampleCurve(m_Settings.m_AirFrictionCurve, t));
        ++i;
    }
}

// Moves one record by the speed, gravity and friction rules of UpdateParticles, but ages it itself
// and skips the attractor, the random moves and the kill test. The caller must pass a record with
// a nonzero life.
void CEntityParticleSystem::StepParticle(SParticle& p, f32 s)
{
    p.m_Age += s;
    const f32 t = p.m_Age / p.m_Life;
    const f32 before = (p.m_Age - s) / p.m_Life;
    const f32 noise = ParticleNoiseFactor(p.m_Random);
    p.m_Position += p.m_Velocity * s;
    p.m_Velocity += p.m_Direction * (SystemSpeedAt(m_Settings, t, noise) - SystemSpeedAt(m_Settings, before, noise));
    p.m_Velocity.z -= CParticleSystemSettings::SampleCurve(m_Settings.m_GravityCurve, t) * s;
    p.m_Velocity -= p.m_Velocity * (s * CParticleSystemSettings::SampleCurve(m_Settings.m_AirFrictionCurve, t));
}

// Rotation, atlas and centre come from values fixed in Init, so later writes to those settings do
// not change their bits. Local space and flip are read from the settings on each call and can
// switch kernels while running.
u32 CEntityParticleSystem::ComputeFeatureMask() const
{
    u32 mask = 0;
    mask |= m_HasRotation != 0 ? PARTICLE_FEATURE_ROTATION : 0u;
    mask |= m_TileCount > 1 ? PARTICLE_FEATURE_ATLAS : 0u;
    mask |= m_Settings.m_LocalSpace != 0 ? PARTICLE_FEATURE_LOCAL : 0u;
    mask |= m_HasCentre != 0 ? PARTICLE_FEATURE_CENTRE : 0u;
    mask |= (m_Settings.m_FlipX != 0 || m_Settings.m_FlipY != 0) ? PARTICLE_FEATURE_FLIP : 0u;
    return mask;
}

void CEntityParticleSystem::SelectAndRunKernel()
{
    const u32 mask = ComputeFeatureMask();
    // The lookup is repeated only when the mask changes. The result is called unchecked, so
    // SelectParticleKernel must return a routine for each mask that can occur.
    if (m_Kernel == nullptr || mask != m_KernelMask)
    {
        m_KernelMask = mask;
        m_Kernel = SelectParticleKernel(mask);
    }
    m_Kernel(this);
    // The quads follow the streams at once.
    if (CGeometryParticle* geometry = GetParticleGeometry())
    {
        geometry->Update(0.0f);
    }
}

const CAabb& CEntityParticleSystem::ComputeAabb()
{
    // The stored box is reused until Update marks it dirty; a hidden system keeps its old box and
    // stays dirty.
    if (m_Pool.empty() || !IsVisible() || m_BoundsDirty == 0)
    {
        return m_LocalBox;
    }
    CAabb box;
    if (m_Live.empty())
    {
        // With nothing alive the box is 2 units wide around the origin, so it never collapses to a
        // point.
        box.m_Centre = CKVector3(0.0f, 0.0f, 0.0f);
        box.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    }
    else
    {
        CKVector3 lo = m_Live[0]->m_Position;
        CKVector3 hi = lo;
        for (const SParticle* p : m_Live)
        {
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = p->m_Position[a] < lo[a] ? p->m_Position[a] : lo[a];
                hi[a] = p->m_Position[a] > hi[a] ? p->m_Position[a] : hi[a];
            }
        }
        // Corners become centre and half size: -1 and 3 on an axis give 1 and 2.
        box.m_Centre = (lo + hi) * 0.5f;
        box.m_HalfSize = (hi - lo) * 0.5f;
    }
    // Local positions are carried into the world, while others are there already, so m_LocalBox
    // ends up in world space either way.
    if (m_Settings.m_LocalSpace != 0)
    {
        const CKMatrix4x3& world = GetWorldMatrix();
        box.m_Centre = box.m_Centre.TransformByMatrix(world);
        box.m_HalfSize = CAabb::RotateHalfSize(box.m_HalfSize, world);
    }
    m_LocalBox = box;
    m_BoundsDirty = 0;
    return m_LocalBox;
}

// ---- creation -------------------------------------------------------------------------------

namespace
{

CEntityParticleSystem* FinishParticleSystem(CEntityParticleSystem* system, CActor* actor, CNode* parent)
{
    if (actor != nullptr)
    {
        actor->AddNode(system);
    }
    if (parent != nullptr)
    {
        system->SetParent(parent, false);
    }
    return system;
}

// An explicit bank wins over the actor's; with neither, the system runs with a null bank.
CResourceBank* ParticleBankOf(CResourceBank* bank, CActor* actor)
{
    return bank != nullptr ? bank : (actor != nullptr ? actor->GetResourceBank() : nullptr);
}

} // namespace

CEntityParticleSystem* CreateParticleSystem(const char* path, CResourceBank* bank, CActor* actor, CNode* parent)
{
    auto* system = new CEntityParticleSystem;
    system->CreateRenderData();
    // Set before loading, since Init passes the bank to the geometry and adds the material to it.
    system->SetBank(ParticleBankOf(bank, actor));
    if (!system->LoadFromFile(path))
    {
        // A failed system has not yet joined the actor or a parent, so destroying it leaves no
        // link behind.
        system->Destroy();
        return nullptr;
    }
    return FinishParticleSystem(system, actor, parent);
}

CEntityParticleSystem* CreateParticleSystemFromSettings(const CParticleSystemSettings& settings, CResourceBank* bank,
                                                        CActor* actor, CNode* parent)
{
    auto* system = new CEntityParticleSystem;
    system->CreateRenderData();
    system->SetBank(ParticleBankOf(bank, actor));
    if (!system->ApplySettings(settings))
    {
        system->SetName("_CPS:not_found");
        system->Destroy();
        return nullptr;
    }
    return FinishParticleSystem(system, actor, parent);
}

} // namespace Kavu
