/*
 * Runs Pyro particle emitters as scene entities and groups the emitters of one file under an
 * actor. LoadPyroActor gets the entities from the manager, and AdoptEmitters reads their property
 * text and builds the root. From then on Update drives an active entity: it sets gravity or the
 * world transform, advances the emitter, and flushes the draws into the entity's draw list, which
 * CreateEntityRenderData has handed to the render data. An entity owns its emitter and holds a
 * reference on the file the emitter came from, so the emitter goes first. Actor calls mostly fan
 * out over m_Emitters.
 */
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"

#include "kavu_particles/pyro/kavu_pyro_binding.h"
#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "jx_core/string/jx_string_format.h"
#include "kavu/display/kavu_display.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/world/kavu_scene.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{

// Emitter units per world unit. Positions are multiplied by this on the way into the emitter, and
// ComputeAabb multiplies by 0.01 on the way back.
constexpr f32 PYRO_UNITS = 100.0f;
constexpr f32 PYRO_SMALL = 0.00001f;
constexpr f32 PYRO_PREGENERATE_STEP = 1.0f / 30.0f;
std::atomic<u32> g_PyroMaterialCounter{0};

CCamera* PyroDisplayCamera()
{
    CDisplay* display = CDisplay::GetInstance();
    return display != nullptr ? display->GetCamera() : nullptr;
}

// In the scene: the node's topmost ancestor is the scene's root (an actor's
// AddToScene hangs its root there; templates hang nowhere).
bool PyroNodeIsInScene(const CNode* node)
{
    CScene* scene = CScene::GetInstance();
    if (scene == nullptr)
    {
        return false;
    }
    while (node->GetParent() != nullptr)
    {
        node = node->GetParent();
    }
    return node == scene->GetRoot();
}

// Unpacks ARGB into red, green, blue, alpha order, scaled to 0..1. For example 0x80FF0000 becomes
// 1, 0, 0 and about 0.5.
void ColourToFloats(u32 argb, f32* out)
{
    out[0] = f32((argb >> 16) & 0xFF) / 255.0f;
    out[1] = f32((argb >> 8) & 0xFF) / 255.0f;
    out[2] = f32(argb & 0xFF) / 255.0f;
    out[3] = f32((argb >> 24) & 0xFF) / 255.0f;
}

} // namespace

// ---- entity -------------------------------------------------------------------------

CEntityParticlePyro::CEntityParticlePyro(const char* path, PyroParticles::IPyroParticleEmitter* emitter,
                                         CPyroFile* file)
    : m_Emitter(emitter), m_File(file)
{
    // This reference keeps the template data alive for as long as the emitter exists; the
    // destructor or Destroy gives it back.
    if (m_File != nullptr)
    {
        m_File->AddRef();
    }
    char name[520];
    std::snprintf(name, sizeof(name), "%s/%s", path != nullptr ? path : "",
                  emitter != nullptr ? emitter->GetName() : "");
    SetName(name);
    m_WorldChanged = 1;
    PlaceFromEmitter();
}

CEntityParticlePyro::~CEntityParticlePyro()
{
    // Destroy nulls both pointers, so nothing is released twice if it ran earlier. The emitter is
    // deleted before the file reference is dropped.
    delete m_Emitter;
    m_Emitter = nullptr;
    if (m_File != nullptr)
    {
        m_File->Release();
        m_File = nullptr;
    }
}

void CEntityParticlePyro::Destroy()
{
    DestroyOwnMaterial();
    // The instance reads its template's data: it goes before the file.
    delete m_Emitter;
    m_Emitter = nullptr;
    if (m_File != nullptr)
    {
        m_File->Release();
        m_File = nullptr;
    }
    CEntity::Destroy();
}

void CEntityParticlePyro::PlaceFromEmitter()
{
    if (m_Emitter == nullptr)
    {
        return;
    }
    CKVector3 offset;
    CKVector3 angles;
    m_Emitter->GetPlacementPosition(&offset.x, &offset.y, &offset.z);
    m_Emitter->GetPlacementAngles(&angles.x, &angles.y, &angles.z);
    CKQuaternion qx;
    CKQuaternion qy;
    CKQuaternion qz;
    qx.SetAxisAngle(CKVector3(1, 0, 0), angles.x);
    qy.SetAxisAngle(CKVector3(0, 1, 0), angles.y);
    qz.SetAxisAngle(CKVector3(0, 0, 1), angles.z);
    // Rotations do not commute, so the x, y, z order of the product matters. The Set below
    // replaces the whole base transform, scale included, so a caller's own placement has to come
    // afterwards.
    const CKQuaternion rotation = CKQuaternion::Multiply(CKQuaternion::Multiply(qx, qy), qz);
    GetBaseTransformer().Set(rotation, CKVector3(1, 1, 1), offset);
    SetTransformDirty();
}

void CEntityParticlePyro::ReadProperties()
{
    const char* text = m_Emitter != nullptr ? m_Emitter->GetProperties() : nullptr;
    if (text == nullptr)
    {
        text = "";
    }
    // A plain substring search: a word also counts inside a longer one, and its place in the text
    // does not matter. Render flags are just added here, while the bool settings are overwritten
    // even when the text is empty.
    auto has = [text](const char* word) { return std::strstr(text, word) != nullptr; };
    if (has("DownScale"))
    {
        SetRenderFlag(PYRO_RENDER_FLAG_DOWN_SCALED);
    }
    m_SoftParticles = has("SoftParticles");
    m_Detached = has("Detached");
    if (has("UseLighting") || has("ReceiveLighting"))
    {
        SetRenderFlag(RENDER_FLAG_LIGHTING);
    }
    if (has("UseAmbientSH") || has("ReceiveAmbientSH"))
    {
        SetRenderFlag(RENDER_FLAG_AMBIENT_SH);
    }
    m_SubFrameInterpolation = !has("NoSubFrameInterpolation");
    m_InfiniteEmission = has("InfiniteEmission");
    const char* time = std::strstr(text, "PregenerateTime");
    const char* count = std::strstr(text, "PregenerateParticles");
    // With neither word present, the current pregeneration settings stay. With one of them, both
    // limits are cleared first, so "PregenerateTime=2.5" alone gives 2.5 seconds and a count of 0,
    // which Pregenerate takes as no particle limit.
    if (time == nullptr && count == nullptr)
    {
        return;
    }
    m_PregenerateTime = 0.0f;
    m_PregenerateCount = 0;
    if (time != nullptr && std::sscanf(time, "PregenerateTime=%f", &m_PregenerateTime) != 1)
    {
        m_PregenerateTime = 0.0f;
    }
    int n = 0;
    if (count != nullptr && std::sscanf(count, "PregenerateParticles=%d", &n) == 1 && n > 0)
    {
        m_PregenerateCount = u32(n);
    }
    m_Pregenerate = true;
    m_PregeneratePending = true;
}

void CEntityParticlePyro::Update(f32 dtMs)
{
    if (m_StartOnEnterScene && !m_SceneStartDone && PyroNodeIsInScene(this))
    {
        // Marked done even if the entity was already active, so a later Stop is not undone by the
        // next Update. Reset arms it again.
        m_SceneStartDone = true;
        if (!m_Active)
        {
            Start();
        }
    }
    // Returning here leaves m_Time and the particles as they are, so the effect resumes where it
    // paused. Without a camera there is no pause.
    if (m_Active && m_PauseOutsideFrustum)
    {
        CCamera* camera = PyroDisplayCamera();
        if (camera != nullptr && !camera->GetFrustum().IsAabbVisible(GetAabb()))
        {
            return;
        }
    }
    // Milliseconds become seconds scaled by the speed factor: 50 ms at factor 2 is a step of 0.1.
    // A factor of zero or less freezes the effect, since the test below rejects the step.
    const f32 step = dtMs / 1000.0f * m_SpeedFactor;
    if (step < PYRO_SMALL || !m_Active || m_Emitter == nullptr)
    {
        return;
    }
    m_Emitter->SetInterpolateSpawnPosition(m_SubFrameInterpolation);
    if (m_Detached)
    {
        // A detached emitter simulates in world space, so it has to follow the entity's world
        // transform on each step.
        UpdateEmitterTransform(false);
    }
    else
    {
        CKVector3 direction;
        // An attached emitter simulates in the entity's own space, so world down (-Z) is brought
        // into that space by the inverse matrix. Scale in the matrix changes the length, hence the
        // normalisation: (0, 0, -0.5) becomes (0, 0, -1). A vanishing vector falls back to -Z
        // instead of being divided by zero.
        RotateVector(CKVector3(0, 0, -1), direction, GetObjectMatrixInverse());
        const f32 length = direction.Length();
        direction = length < PYRO_SMALL ? CKVector3(0, 0, -1) : direction * (1.0f / length);
        m_Emitter->SetGravity(direction.x, direction.y, direction.z);
    }
    // Move and Prepare get the same start time and step, and m_Time advances after both.
    // Pregenerate follows the same pattern, so the two can follow one another on one clock.
    m_Emitter->Move(m_Time, step);
    const s32 n = m_Emitter->Prepare(m_Time, step);
    if (n > 0)
    {
        if (CEntityParticlePyroManager* binding = CEntityParticlePyroManager::GetInstance())
        {
            binding->CountActive(GetParticleCount());
        }
        m_HadParticles = true;
        // RenderAll has to come before FlushDraws, which passes what was drawn on to this entity's
        // draw list.
        m_Emitter->RenderAll();
        FlushDraws();
    }
    else if (!m_InfiniteEmission && m_HadParticles)
    {
        // An effect whose first particle is still to come is not finished, which is why
        // m_HadParticles is required. Infinite emission does not end this way until StopEmission
        // clears its flag.
        m_Finished = true;
    }
    m_Time += step;
    // The particles have moved even if the entity has not, so the bounding box has to be worked
    // out again.
    m_WorldChanged = 1;
    SetTransformDirty();
}

void CEntityParticlePyro::FlushDraws()
{
    CEntityParticlePyroManager* binding = CEntityParticlePyroManager::GetInstance();
    if (binding != nullptr)
    {
        binding->Flush(binding->GetDevice(), m_DrawList, m_SoftParticles, m_Fade);
    }
}

void CEntityParticlePyro::Start()
{
    // Runs once per arming: Reset and SetPregenerate set the pending flag again. With
    // m_Pregenerate off the flag simply stays set.
    if (m_PregeneratePending && m_Pregenerate)
    {
        Pregenerate(m_PregenerateCount, m_PregenerateTime);
        m_PregeneratePending = false;
    }
    if (m_Detached)
    {
        UpdateEmitterTransform(true);
    }
    // m_Time and m_Finished are left alone here; Reset is what clears them.
    m_Active = true;
    m_WorldChanged = 1;
    m_HadParticles = false;
}

void CEntityParticlePyro::Stop()
{
    m_Active = false;
    // Ends the effect at once, living particles included, since Update no longer advances it.
    // Deactivate also halts it but leaves m_Finished as it was.
    m_Finished = true;
}

void CEntityParticlePyro::StopEmission()
{
    // The entity stays active, so living particles play out. Clearing the infinite flag lets
    // Update report the effect as finished once none are left.
    m_InfiniteEmission = false;
    if (m_Emitter != nullptr)
    {
        m_Emitter->SetEmissionMultiplier(0.0f);
    }
}

void CEntityParticlePyro::Deactivate()
{
    m_Active = false;
    m_HadParticles = false;
}

void CEntityParticlePyro::SetDetached(bool on)
{
    m_Detached = on;
    // The render side was told at its creation; it draws in world space too.
    if (m_RenderData != nullptr)
    {
        static_cast<CEntityParticlePyroRenderData*>(m_RenderData)->SetWorldSpace(on);
    }
}

void CEntityParticlePyro::UpdateEmitterTransform(bool teleport)
{
    if (m_Emitter == nullptr)
    {
        return;
    }
    UpdateWorldMatrix();
    const f32 scale = m_Emitter->GetScale();
    // The emitter's scale is divided out of the position it receives: world x 2 at scale 4 becomes
    // 2 * 100 / 4 = 50. A scale of 0 counts as 1 to avoid dividing by zero.
    const f32 inverse = scale != 0.0f ? 1.0f / scale : 1.0f;
    const CKVector3 p = GetWorldPosition() * (PYRO_UNITS * inverse);
    if (teleport)
    {
        m_Emitter->Teleport(p.x, p.y, p.z);
    }
    else
    {
        m_Emitter->SetPosition(p.x, p.y, p.z);
    }
    UpdateWorldMatrix();
    CKVector3 s;
    CKQuaternion rotation;
    // Separates scale from rotation so that the emitter receives a pure rotation matrix; the
    // extracted scale is dropped.
    GetWorldMatrix().GetMatrix3().ExtractScale(s, rotation);
    const CKMatrix3 m = rotation.ToMatrix3();
    m_Emitter->SetRotation(true, m.m);
}

// Simulates ahead in fixed steps of 1/30 second without drawing, so an effect can begin already
// populated. A limit of 0 is off, and PREGENERATE_STEPS bounds the loop even with both off. m_Time
// keeps its advanced value, and Update carries on from there.
u32 CEntityParticlePyro::Pregenerate(u32 maxParticles, f32 maxTime)
{
    if (m_Emitter == nullptr)
    {
        return 0;
    }
    const f32 t0 = m_Time;
    u32 steps = 0;
    while (steps < PREGENERATE_STEPS)
    {
        m_Emitter->Move(m_Time, PYRO_PREGENERATE_STEP);
        const s32 n = m_Emitter->Prepare(m_Time, PYRO_PREGENERATE_STEP);
        ++steps;
        bool done = maxParticles > 0 && n > s32(maxParticles);
        // Tested against the time before this step is added. With maxTime 0.05 the elapsed values
        // are 0, 0.033 and 0.067, so the third step is the last and m_Time has moved by 0.1.
        done = done || (maxTime > PYRO_SMALL && m_Time - t0 > maxTime);
        m_Time += PYRO_PREGENERATE_STEP;
        if (done)
        {
            break;
        }
    }
    return steps;
}

void CEntityParticlePyro::SetPregenerate(u32 count, f32 time, bool enable)
{
    m_PregenerateCount = count;
    m_PregenerateTime = time;
    m_Pregenerate = enable;
    // Takes effect at the next Start, even if an earlier pregeneration has already run.
    m_PregeneratePending = true;
}

void CEntityParticlePyro::SetColor(u32 argb)
{
    f32 c[4];
    ColourToFloats(argb, c);
    if (m_Emitter != nullptr)
    {
        m_Emitter->SetColor(c[0], c[1], c[2], c[3]);
    }
}

void CEntityParticlePyro::SetAltColor(u32 argb)
{
    f32 c[4];
    ColourToFloats(argb, c);
    if (m_Emitter != nullptr)
    {
        m_Emitter->SetTint(c[0], c[1], c[2], c[3]);
    }
}

void CEntityParticlePyro::SetEmissionScale(f32 scale)
{
    if (m_Emitter != nullptr)
    {
        m_Emitter->SetEmissionMultiplier(scale);
    }
}

void CEntityParticlePyro::SetScale(f32 scale)
{
    if (m_Emitter != nullptr)
    {
        // Changes the emitter and not the node's transform. UpdateEmitterTransform reads this
        // scale back to correct the position of a detached emitter.
        m_Emitter->SetScale(scale);
    }
}

void CEntityParticlePyro::Teleport(const CKVector3& position)
{
    if (m_Emitter != nullptr)
    {
        m_Emitter->Teleport(position.x, position.y, position.z);
    }
}

u32 CEntityParticlePyro::GetParticleCount() const
{
    return m_Emitter != nullptr ? u32(m_Emitter->GetNumParticles()) : 0;
}

void CEntityParticlePyro::Reset()
{
    // m_Active is not touched: a running effect begins again from time 0, without pregeneration
    // because that happens in Start. A stopped one waits for Start, or for the next Update in the
    // scene if m_StartOnEnterScene is set.
    m_Time = 0.0f;
    if (m_Emitter != nullptr)
    {
        m_Emitter->Restart();
    }
    m_Finished = false;
    m_HadParticles = false;
    m_PregeneratePending = true;
    m_SceneStartDone = false;
}

void CEntityParticlePyro::CreateEntityRenderData()
{
    // PrepareRender calls this each time, so existing render data ends it here. If the factory
    // returns null, nothing has been stored yet and the next call tries again.
    if (m_RenderData != nullptr)
    {
        return;
    }
    CRenderDataFactory* factory = CRenderDataFactory::GetInstance();
    CEntityParticlePyroRenderData* data = factory != nullptr ? factory->CreateEntityParticlePyroRenderData(this)
                                                             : new CEntityParticlePyroRenderData(this);
    if (data == nullptr)
    {
        return;
    }
    CEntityParticlePyroManager* binding = CEntityParticlePyroManager::GetInstance();
    m_DrawList = new CPyroDrawList(binding != nullptr ? binding->GetMaterialRenderData() : nullptr);
    data->SetDrawList(m_DrawList);
    data->SetQuadIndices(binding != nullptr ? binding->GetQuadIndices() : nullptr, PYRO_QUAD_CAPACITY);
    // Hands over the current mode, which covers a detached flag that ReadProperties set directly;
    // later changes go through SetDetached.
    data->SetWorldSpace(m_Detached);
    m_DrawList->SetMaterialOverride(CreateOwnMaterial());
    m_RenderData = data;
}

CMaterialRenderData* CEntityParticlePyro::CreateOwnMaterial()
{
    const char* effect = m_Emitter != nullptr ? m_Emitter->GetMaterialName() : nullptr;
    CMaterialManager* materials = CMaterialManager::Instance();
    if (effect == nullptr || effect[0] == 0 || materials == nullptr)
    {
        return nullptr;
    }
    char name[64];
    // The counter makes the names distinct, starting at __pyroMaterial1. Relaxed ordering is
    // enough because just the uniqueness of the number matters.
    std::snprintf(name, sizeof(name), "__pyroMaterial%u",
                  g_PyroMaterialCounter.fetch_add(1, std::memory_order_relaxed) + 1);
    CMaterial* material = materials->CreateMaterial(name, CMaterial::ClassType);
    if (material == nullptr)
    {
        return nullptr;
    }
    // The effect name has to be set before BindEffect, which binds by it.
    material->SetEffectName(effect);
    material->BindEffect();
    m_OwnMaterial = material;
    return material->GetRenderData();
}

void CEntityParticlePyro::DestroyOwnMaterial()
{
    CMaterialManager* materials = CMaterialManager::Instance();
    if (m_OwnMaterial != nullptr && materials != nullptr)
    {
        materials->Destroy(m_OwnMaterial);
    }
    // Cleared even when the material manager is gone, so that no stale pointer remains.
    m_OwnMaterial = nullptr;
}

void CEntityParticlePyro::PrepareRender(u32 argument)
{
    (void)argument;
    // Render data is made lazily, at the first PrepareRender, and so picks up settings made
    // between loading and first use.
    CreateEntityRenderData();
    ComputeRenderFlags();
    if (m_Emitter != nullptr)
    {
        m_Emitter->PrepareRender();
    }
}

const CAabb& CEntityParticlePyro::GetAabb()
{
    if (HasWorldChanged())
    {
        ComputeAabb();
    }
    // Despite its name, m_LocalBox holds the box in world space after ComputeAabb.
    return m_LocalBox;
}

const CAabb& CEntityParticlePyro::ComputeAabb()
{
    if (m_Emitter == nullptr)
    {
        return m_LocalBox;
    }
    CKVector3 lo;
    CKVector3 hi;
    CKVector3 p;
    m_Emitter->GetBounds(&lo.x, &hi.x);
    m_Emitter->GetPosition(&p.x, &p.y, &p.z);
    CAabb box;
    // Inverted bounds mean there are no particles. The box then becomes a cube of half size 1
    // around the emitter, which gives the frustum test in Update something to work with.
    if (hi.x < lo.x)
    {
        box.m_Centre = p * 0.01f;
        box.m_HalfSize = CKVector3(1, 1, 1);
    }
    else
    {
        // The bounds are widened to take in the emitter's own position, then converted to world
        // units: 250 becomes 2.5.
        lo = CKVector3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)) * 0.01f;
        hi = CKVector3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)) * 0.01f;
        box.m_Centre = (lo + hi) * 0.5f;
        box.m_HalfSize = (hi - lo) * 0.5f;
        // A box shrunk to a point, such as one particle sitting on the emitter, gets the same unit
        // half size.
        if (box.m_HalfSize.Length() < PYRO_SMALL)
        {
            box.m_HalfSize = CKVector3(1, 1, 1);
        }
    }
    static const CKMatrix4x3 identity;
    // A detached emitter's bounds are already in world space, so applying the entity's matrix
    // would move them twice.
    const CKMatrix4x3& m = m_Detached ? identity : GetWorldMatrix();
    CKVector3 h;
    for (int i = 0; i < 3; ++i)
    {
        // Absolute values give the half size of the axis-aligned box around the rotated one;
        // signed entries could cancel out and shrink it. Half sizes 1, 2, 3 turned 90 degrees
        // about z become 2, 1, 3.
        h[i] = std::fabs(m(0, i)) * box.m_HalfSize.x + std::fabs(m(1, i)) * box.m_HalfSize.y +
               std::fabs(m(2, i)) * box.m_HalfSize.z;
    }
    const CKVector3& c = box.m_Centre;
    m_LocalBox.m_Centre = CKVector3(c.x * m(0, 0) + c.y * m(1, 0) + c.z * m(2, 0) + m(3, 0),
                                    c.x * m(0, 1) + c.y * m(1, 1) + c.z * m(2, 1) + m(3, 1),
                                    c.x * m(0, 2) + c.y * m(1, 2) + c.z * m(2, 2) + m(3, 2));
    m_LocalBox.m_HalfSize = h;
    return m_LocalBox;
}

bool CEntityParticlePyro::IsAlpha()
{
    return m_Emitter == nullptr || (!m_Emitter->GetRenderFlagA() && !m_Emitter->GetRenderFlagB());
}

bool CEntityParticlePyro::UsesAlphaSwitch()
{
    return m_Emitter != nullptr && m_Emitter->GetRenderFlagB();
}

CNode* CEntityParticlePyro::Clone(CNodeOwner* sourceActor, CNodeOwner* destActor, u32 flags, const char* newName)
{
    (void)sourceActor;
    (void)flags;
    if (m_Emitter == nullptr || m_File == nullptr || m_File->GetFile() == nullptr)
    {
        return nullptr;
    }
    // The clone gets a fresh emitter made from the file by name, so particles, elapsed time and
    // any colour or scale set on the source emitter are not carried over.
    PyroParticles::IPyroParticleEmitter* emitter = m_File->GetFile()->CreateEmitter(m_Emitter->GetName());
    if (emitter == nullptr)
    {
        return nullptr;
    }
    auto* clone = new CEntityParticlePyro();
    clone->m_Emitter = emitter;
    clone->m_File = m_File;
    // The default constructor takes no file reference, so it is added by hand to match the Release
    // in the clone's teardown.
    m_File->AddRef();
    clone->m_SoftParticles = m_SoftParticles;
    clone->m_Fade = m_Fade;
    clone->m_SpeedFactor = m_SpeedFactor;
    clone->m_StartOnEnterScene = m_StartOnEnterScene;
    clone->m_Detached = m_Detached;
    clone->m_InfiniteEmission = m_InfiniteEmission;
    clone->m_PauseOutsideFrustum = m_PauseOutsideFrustum;
    clone->m_SubFrameInterpolation = m_SubFrameInterpolation;
    clone->m_Pregenerate = m_Pregenerate;
    clone->m_PregenerateCount = m_PregenerateCount;
    clone->m_PregenerateTime = m_PregenerateTime;
    // The clone pregenerates at its own first Start, even if the source has already done so.
    clone->m_PregeneratePending = true;
    clone->m_ForcedFlags = m_ForcedFlags;
    clone->SetName(newName != nullptr ? newName : GetName());
    clone->m_WorldChanged = 1;
    clone->m_SourceNode = this;
    if (destActor != nullptr)
    {
        destActor->AddNode(clone);
    }
    return clone;
}

// ---- actor --------------------------------------------------------------------------

void CActorParticleSystemPyro::AdoptEmitters(const std::vector<CEntityParticlePyro*>& emitters)
{
    for (CEntityParticlePyro* e : emitters)
    {
        // Properties are read before the entity is first rendered, so its render data is created
        // with the right detached mode.
        e->ReadProperties();
        AddNode(e);
        m_Emitters.push_back(e);
    }
    BuildRoot();
}

void CActorParticleSystemPyro::BuildRoot()
{
    // A lone emitter serves as the root itself. Several, or none, get a separate root node, so the
    // list has to be complete before this runs.
    if (m_Emitters.size() == 1)
    {
        SetRoot(m_Emitters[0]);
        return;
    }
    CRootNode* root = new CRootNode();
    AddNode(root);
    for (CEntityParticlePyro* e : m_Emitters)
    {
        e->SetParent(root, false);
    }
    SetRoot(root);
}

CActor* CActorParticleSystemPyro::Clone(CActorGroup* group, u32 flags)
{
    auto* clone = new CActorParticleSystemPyro();
    for (CEntityParticlePyro* e : m_Emitters)
    {
        CNode* node = e->Clone(this, clone, flags, nullptr);
        if (auto* entity = dynamic_cast<CEntityParticlePyro*>(node))
        {
            // The entity's Clone copies no transform, so the placement stored in the emitter is
            // applied here. Emitters that could not be cloned are left out of the new actor.
            entity->PlaceFromEmitter();
            clone->m_Emitters.push_back(entity);
        }
    }
    clone->BuildRoot();
    clone->SetName("Pyro");
    clone->SetResourcePath(GetResourcePath());
    if (CScene* scene = CScene::GetInstance())
    {
        scene->AddActor(clone);
    }
    clone->SetActorGroup(group);
    return clone;
}

void CActorParticleSystemPyro::Start()
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->Start();
}

void CActorParticleSystemPyro::Stop()
{
    // IsFinished holds right after this, whereas StopEmission leaves it false until the emitters
    // that had particles have run out.
    for (CEntityParticlePyro* e : m_Emitters)
        e->Stop();
}

void CActorParticleSystemPyro::StopEmission()
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->StopEmission();
}

void CActorParticleSystemPyro::Deactivate()
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->Deactivate();
}

void CActorParticleSystemPyro::SetScale(f32 scale)
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->SetScale(scale);
}

void CActorParticleSystemPyro::SetColor(u32 argb)
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->SetColor(argb);
}

void CActorParticleSystemPyro::SetAltColor(u32 argb)
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->SetAltColor(argb);
}

void CActorParticleSystemPyro::SetPauseOutsideFrustum()
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->SetPauseOutsideFrustum();
}

void CActorParticleSystemPyro::SetStartOnEnterScene(bool on)
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->SetStartOnEnterScene(on);
}

void CActorParticleSystemPyro::ResetEmitters()
{
    for (CEntityParticlePyro* e : m_Emitters)
        e->Reset();
}

void CActorParticleSystemPyro::SetVector(const CKVector3& vector)
{
    for (CEntityParticlePyro* e : m_Emitters)
    {
        // The vector is passed on as the emitters' wind.
        if (e->GetEmitter() != nullptr)
            e->GetEmitter()->SetWind(vector.x, vector.y, vector.z);
    }
}

u32 CActorParticleSystemPyro::GetParticleCount() const
{
    u32 n = 0;
    for (const CEntityParticlePyro* e : m_Emitters)
        n += e->GetParticleCount();
    return n;
}

bool CActorParticleSystemPyro::IsFinished() const
{
    // One unfinished emitter is enough to keep the actor going. An actor without emitters counts
    // as finished.
    for (const CEntityParticlePyro* e : m_Emitters)
    {
        if (!e->IsFinished())
            return false;
    }
    return true;
}

CActorParticleSystemPyro* LoadPyroActor(const char* path)
{
    CEntityParticlePyroManager* binding = CEntityParticlePyroManager::GetInstance();
    if (binding == nullptr || path == nullptr)
    {
        return nullptr;
    }
    std::vector<CEntityParticlePyro*> entities;
    if (!binding->LoadPyroFile(path, &entities) || entities.empty())
    {
        // A load that fails partway can leave entities in the list. No actor has adopted them, so
        // they are destroyed here.
        for (CEntityParticlePyro* e : entities)
            e->Destroy();
        return nullptr;
    }
    auto* actor = new CActorParticleSystemPyro();
    actor->SetName("Pyro");
    actor->SetResourcePath(path);
    // Without a scene the actor is still built and returned, just not added to one.
    if (CScene* scene = CScene::GetInstance())
    {
        scene->AddActor(actor);
    }
    actor->AdoptEmitters(entities);
    actor->SetActorGroup(nullptr);
    return actor;
}

} // namespace Kavu
