/*
 * Draws light shafts with a flare, scrolls or steps the UVs of materials, and gives a mirror its
 * reflected camera and a light box its stored extent. The shaft entity builds its meshes and
 * materials once in Init, and until then Update and RenderShaft leave the materials alone. After
 * that its members reach the screen only through material parameters, which Update looks up by
 * name hash and writes again on each call. The two UV entities work the same way on the materials
 * they already have. The reflection node instead creates a converter on the first prepare and
 * keeps a private camera with a clip plane taken from its own world matrix.
 */
#include "kavu/extra/kavu_extra_entities.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/post/kavu_reflection_converter.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace Kavu
{

namespace
{
// These counters are shared by all light shafts so that each code-built resource gets its own
// name: the first geometry is _LightShaft1, the next _LightShaft2. They are atomic, so two threads
// building at once cannot draw the same number.
std::atomic<u32> g_ShaftGeometries{0};
std::atomic<u32> g_FlareGeometries{0};
std::atomic<u32> g_ShaftMaterials{0};
std::atomic<u32> g_FlareMaterials{0};

const char* const SHAFT_TEXTURE = "common/effects/texPC/blob";
const char* const FLARE_TEXTURE = "common/effects/texPC/flare";

// A value of the material's parameter; a missing or mistyped one is left.
void SetParameter(IMaterial* material, const char* name, const void* data, u32 size)
{
    if (material == nullptr)
    {
        return;
    }
    CParameter* p = material->GetSettings().FindByHash(KCRC32String(name));
    if (p != nullptr)
    {
        material->GetSettings().SetValue(*p, data, size);
    }
}

// The list may hold at most four values, the size of the local array. The byte count follows the
// list, so two values write 8 bytes and leave the padding zeros out.
void SetFloats(IMaterial* material, const char* name, std::initializer_list<f32> values)
{
    f32 data[4] = {0, 0, 0, 0};
    u32 n = 0;
    for (f32 v : values)
    {
        data[n++] = v;
    }
    SetParameter(material, name, data, n * 4);
}

void SetBool(IMaterial* material, const char* name, bool value)
{
    const u8 byte = value ? 1 : 0;
    SetParameter(material, name, &byte, 1);
}

// Unlike the setters this needs a non-null material. A parameter that is missing or not a float
// reads as 0, so a caller that adds to it starts from zero.
f32 GetFloat(IMaterial* material, const char* name)
{
    const CParameter* p = material->GetSettings().FindByHash(KCRC32String(name));
    if (p == nullptr || p->m_Type != PARAM_FLOAT)
    {
        return 0.0f;
    }
    f32 value;
    std::memcpy(&value, material->GetSettings().GetValue(*p), 4);
    return value;
}

u32 TextureKey(const TTextureHandle& handle)
{
    return handle.GetDescriptor() != nullptr ? handle.GetDescriptor()->GetKey() : 0;
}

void RequestTexture(const char* name, TTextureHandle& handle)
{
    // Released first, so that without a texture manager the handle ends up empty instead of
    // keeping the previous texture.
    handle.Release();
    if (CTextureManager* textures = CTextureManager::GetInstance())
    {
        textures->GetTextureHandle(name, &handle);
    }
}

// A code-built material of the effect, added to the bank when it is a
// resource.
u32 MakeMaterial(const char* format, std::atomic<u32>& counter, const char* effect, const TTextureHandle& texture,
                 CResourceBank* bank)
{
    char name[64];
    std::snprintf(name, sizeof name, format, counter.fetch_add(1) + 1);
    const u32 key = GetMaterialSource()->Create(name, 'KMAT');
    IMaterial* material = FindMaterial(key);
    if (material == nullptr)
    {
        // The key goes back even when no material can be found for it. Callers look it up again,
        // and the parameter helpers ignore a null material.
        return key;
    }
    // The effect is named and prepared before the texture is set, because SetParameter silently
    // skips a parameter that the settings do not hold at that moment.
    material->SetEffectName(effect);
    material->Prepare();
    const u32 textureKey = TextureKey(texture);
    SetParameter(material, "DiffuseTexture", &textureKey, 4);
    material->MarkChanged();
    // An IMaterial need not be a resource, so the cast decides whether the bank can take it.
    if (auto* resource = dynamic_cast<CResourceBase*>(material); resource != nullptr && bank != nullptr)
    {
        bank->Add(resource);
    }
    return key;
}

// Null means no manager or a failed creation. The key is written only on success, so the caller's
// variable keeps its earlier value otherwise.
CGeometryMesh* MakeMesh(const char* format, std::atomic<u32>& counter, CResourceBank* bank, u32* key)
{
    CGeometryManager* manager = CGeometryManager::Instance();
    if (manager == nullptr)
    {
        return nullptr;
    }
    char name[64];
    std::snprintf(name, sizeof name, format, counter.fetch_add(1) + 1);
    CGeometryMesh* mesh = manager->CreateMesh(name, CLASS_TAG_GEOMETRY_MESH);
    if (mesh == nullptr)
    {
        return nullptr;
    }
    *key = manager->GetKey(name, 0);
    if (bank != nullptr)
    {
        bank->Add(mesh);
    }
    return mesh;
}

// Two triangles over four consecutive vertices: quad 1 starts at vertex 4 and fills faces 2 and 3
// with 4, 5, 7 and 7, 5, 6. Both share the edge between the second and fourth corner and wind the
// same way. With 16-bit indices the highest usable quad is 16383.
void QuadFaces(CFace16* faces, u32 quad)
{
    const u16 b = u16(quad * 4);
    faces[quad * 2] = CFace16{{b, u16(b + 1), u16(b + 3)}};
    faces[quad * 2 + 1] = CFace16{{u16(b + 3), u16(b + 1), u16(b + 2)}};
}

// Runs before it returns, so the context may point to a local of the caller. Slots whose material
// cannot be found are skipped.
void ForEachMaterial(CEntity* entity, void (*apply)(IMaterial*, void*), void* context)
{
    for (u32 i = 0; i < entity->GetMaterialCount(); ++i)
    {
        IMaterial* material = FindMaterial(entity->GetMaterial(i));
        if (material != nullptr)
            apply(material, context);
    }
}
} // namespace

// ---- light shaft ---------------------------------------------------------------------

CEntityLightShaft::CEntityLightShaft()
{
    // The textures are requested before any Init, because the materials copy the texture keys
    // while they are being built.
    RequestTexture(SHAFT_TEXTURE, m_Texture);
    RequestTexture(FLARE_TEXTURE, m_FlareTexture);
    BindSettings();
}

CEntityLightShaft::~CEntityLightShaft()
{
    ReleaseTextures();
}

void CEntityLightShaft::BindSettings()
{
    // The settings are given the addresses of the members, so the declared type and element count
    // of each entry must match its field.
    m_Settings.Reset(16);
    m_Settings.AddParameter("Length", &m_Length, PARAMETER_FLOAT);
    m_Settings.AddParameter("SizeStart", &m_SizeStart, PARAMETER_FLOAT);
    m_Settings.AddParameter("SizeEnd", &m_SizeEnd, PARAMETER_FLOAT);
    m_Settings.AddParameter("Gradient", &m_Gradient, PARAMETER_FLOAT);
    m_Settings.AddParameter("Range", &m_Range, PARAMETER_FLOAT);
    m_Settings.AddParameter("Min", &m_Min, PARAMETER_FLOAT);
    m_Settings.AddParameter("Intensity", &m_Intensity, PARAMETER_FLOAT);
    m_Settings.AddParameter("Color", m_Color, PARAMETER_FLOAT, 4);
    m_Settings.AddParameter("OffsetZ", &m_OffsetZ, PARAMETER_FLOAT);
    m_Settings.AddParameter("ParticleCount", &m_ParticleCount, PARAMETER_INT);
    m_Settings.AddParameter("FlareColor", m_FlareColor, PARAMETER_FLOAT, 4);
    m_Settings.AddParameter("FlareSize", &m_FlareSize, PARAMETER_FLOAT);
    m_Settings.AddParameter("FlareOnly", &m_FlareOnly, PARAMETER_BOOL);
    m_Settings.AddParameter("FlareMin", &m_FlareMin, PARAMETER_FLOAT);
}

// Clamps the requested count to 0 through MAX_QUADS; a negative count gives no quads.
s32 CEntityLightShaft::GetQuadCount() const
{
    if (m_ParticleCount <= 0)
    {
        return 0;
    }
    return m_ParticleCount < MAX_QUADS ? m_ParticleCount : MAX_QUADS;
}

// Call it before Init to have it show: the material receives the texture's key once, when it is
// built, and this changes only the handle.
void CEntityLightShaft::SetTexture(const char* name)
{
    RequestTexture(name, m_Texture);
}

void CEntityLightShaft::SetFlareTexture(const char* name)
{
    RequestTexture(name, m_FlareTexture);
}

bool CEntityLightShaft::Init(CResourceBank* bank)
{
    // A second call changes nothing and answers false. True says that this call did the
    // initialisation; the results of the two builds are not part of the answer.
    if (m_Initialised != 0)
    {
        return false;
    }
    m_Bank = bank;
    // The quad count is fixed here. A later change of ParticleCount does not resize the mesh.
    m_QuadsInUse = GetQuadCount();
    if (m_FlareOnly == 0 && m_QuadsInUse > 0)
    {
        BuildShaft(bank, m_QuadsInUse);
    }
    BuildFlare(bank);
    m_Initialised = 1;
    return true;
}

bool CEntityLightShaft::BuildShaft(CResourceBank* bank, s32 quads)
{
    u32 key = 0;
    CGeometryMesh* mesh = MakeMesh("_LightShaft%u", g_ShaftGeometries, bank, &key);
    // Each quad takes four vertices and two faces, so 10 quads need 40 vertices and 20 faces.
    if (mesh == nullptr || !mesh->CreateBuffers(u32(quads) * 4, u32(quads) * 2, 1))
    {
        return false;
    }
    SetGeometry(key);
    CVertexBufferBase* vertices = mesh->GetVertexBuffer();
    // Each row is x, y, u, v of one corner, in the order that QuadFaces expects around the quad.
    const f32 corners[4][4] = {{-1, -1, 1, 1}, {-1, 1, 1, 0}, {1, 1, 0, 0}, {1, -1, 0, 1}};
    for (u32 q = 0; q < u32(quads); ++q)
    {
        // The quad's fraction along the row, carried in the normal's z. Four quads get 0, 0.25,
        // 0.5 and 0.75; 1 is not reached. The quads coincide in the mesh, and this value is all
        // that tells them apart.
        const f32 f = f32(q) / f32(quads);
        for (u32 c = 0; c < 4; ++c)
        {
            CGenericVertex v;
            v.m_Position = CKVector3(corners[c][0], corners[c][1], 0.0f);
            v.m_Normal = CKVector3(0.0f, 0.0f, f);
            v.m_Colour0 = 0xFFFFFFFFu;
            v.m_Uv[0] = CKVector2(corners[c][2], corners[c][3]);
            v.m_Uv[1] = v.m_Uv[0];
            vertices->SetVertex(q * 4 + c, v);
        }
        QuadFaces(mesh->GetFaceBuffer()->GetFaces(), q);
    }
    m_Material = MakeMaterial("LightShaftMaterial%u", g_ShaftMaterials, "light_shaft", m_Texture, bank);
    SetBool(FindMaterial(m_Material), "ForceAlpha", true);
    mesh->SetMaterial(m_Material, 0);
    return true;
}

bool CEntityLightShaft::BuildFlare(CResourceBank* bank)
{
    CGeometryMesh* mesh = MakeMesh("_LightShaftFlare%u", g_FlareGeometries, bank, &m_FlareGeometry);
    if (mesh == nullptr || !mesh->CreateBuffers(4, 2, 1))
    {
        return false;
    }
    const f32 uv[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    for (u32 c = 0; c < 4; ++c)
    {
        CGenericVertex v;
        // All four vertices get the same position and differ only in their UVs, so the flare's
        // extent cannot come from the mesh; Update supplies it as the Size parameter.
        v.m_Position = CKVector3();
        v.m_Normal = CKVector3(0.0f, 0.0f, 1.0f);
        v.m_Colour0 = 0xFFFFFFFFu;
        v.m_Uv[0] = CKVector2(uv[c][0], uv[c][1]);
        v.m_Uv[1] = v.m_Uv[0];
        mesh->GetVertexBuffer()->SetVertex(c, v);
    }
    QuadFaces(mesh->GetFaceBuffer()->GetFaces(), 0);
    m_FlareMaterial =
        MakeMaterial("LightShaftFlareMaterial%u", g_FlareMaterials, "light_shaft_flare", m_FlareTexture, bank);
    mesh->SetMaterial(m_FlareMaterial, 0);
    return true;
}

void CEntityLightShaft::Update(f32 dt)
{
    (void)dt;
    // Cleared on each update, so the mark holds only from a successful RenderShaft until the next
    // Update or RenderShaft.
    m_Drawn = 0;
    if (m_Initialised == 0)
    {
        return;
    }
    if (m_FlareOnly == 0)
    {
        // The shaft lies on the local z axis: an OffsetZ of 2 and a Length of 10 run it from 2 to
        // 12.
        m_Start = CKVector3(0.0f, 0.0f, m_OffsetZ);
        m_End = CKVector3(0.0f, 0.0f, m_Length + m_OffsetZ);
        IMaterial* shaft = FindMaterial(m_Material);
        SetFloats(shaft, "StartPos", {m_Start.x, m_Start.y, m_Start.z});
        SetFloats(shaft, "EndPos", {m_End.x, m_End.y, m_End.z});
        SetFloats(shaft, "Color", {m_Color[0], m_Color[1], m_Color[2], m_Color[3]});
        SetFloats(shaft, "SizeStartEnd", {m_SizeStart, m_SizeEnd});
        // Four settings travel in one vector, in this order. The name is hashed exactly as spelt,
        // so it must match the effect's parameter to the letter; a mismatch is skipped without an
        // error.
        SetFloats(shaft, "ShaftGrandientPowerClampIntensity", {m_Gradient, m_Range, m_Min, m_Intensity});
        if (shaft != nullptr)
            shaft->MarkChanged();
    }
    IMaterial* flare = FindMaterial(m_FlareMaterial);
    SetFloats(flare, "Color", {m_FlareColor[0], m_FlareColor[1], m_FlareColor[2], m_FlareColor[3]});
    SetFloats(flare, "Size", {m_FlareSize, m_FlareSize});
    SetFloats(flare, "MinIntensity", {m_FlareMin});
    SetFloats(flare, "OffsetZ", {m_OffsetZ});
    if (flare != nullptr)
    {
        flare->MarkChanged();
    }
}

void CEntityLightShaft::PrepareRender(u32 argument)
{
    (void)argument;
    // The incoming argument is dropped and 0 passed on, so the base is never asked to keep the
    // deformation.
    CEntity::PrepareRender(0);
    CGeometryManager* manager = CGeometryManager::Instance();
    // Only the shaft mesh is set as the entity's geometry, so the base does not know the flare
    // mesh and it has to be prepared here.
    if (CGeometryMesh* flare = manager != nullptr && m_FlareGeometry != 0 ? manager->Get(m_FlareGeometry) : nullptr)
    {
        flare->Prepare();
    }
}

void CEntityLightShaft::RenderShaft()
{
    m_Drawn = 0;
    // Alpha is not considered: a colour whose red, green and blue are all below the threshold
    // counts as black, and so do negative values.
    const bool black = m_Color[0] < 0.00001f && m_Color[1] < 0.00001f && m_Color[2] < 0.00001f;
    // A shaft of no quads has no geometry to draw.
    if (black || m_Intensity < 0.00001f || m_Initialised == 0 || m_FlareOnly != 0 || GetGeometryId() == 0)
    {
        return;
    }
    IMaterial* shaft = FindMaterial(m_Material);
    if (CNode* camera = GetDisplayView().m_Camera.load(std::memory_order_acquire))
    {
        // The world matrix is brought up to date before its first two rows are read as the
        // camera's axes. Without a camera the material keeps the axes of the last draw.
        camera->UpdateWorldMatrix();
        const CKMatrix4x3& world = camera->GetWorldMatrix();
        SetFloats(shaft, "CamX", {world.m[0], world.m[1], world.m[2]});
        SetFloats(shaft, "CamY", {world.m[3], world.m[4], world.m[5]});
        if (shaft != nullptr)
            shaft->MarkChanged();
    }
    CEntity::Render();
    m_Drawn = 1;
}

void CEntityLightShaft::SetDrawOverdraw(bool on)
{
    IMaterial* shaft = FindMaterial(m_Material);
    SetBool(shaft, "DrawOverdraw", on);
    SetBool(shaft, "Additive", on);
    if (shaft != nullptr)
    {
        shaft->MarkChanged();
    }
}

void CEntityLightShaft::ReleaseTextures()
{
    m_Texture.Release();
    m_FlareTexture.Release();
}

const CAabb& CEntityLightShaft::ComputeAabb()
{
    const CKMatrix4x3& object = GetObjectMatrix();
    const CKVector3 start(0.0f, 0.0f, m_OffsetZ), end(0.0f, 0.0f, m_Length + m_OffsetZ);
    const CKVector3 half = end - start;
    CAabb local;
    local.m_Centre = (start + end) * 0.5f;
    local.m_HalfSize = CKVector3(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));
    m_LocalBox.m_Centre = local.m_Centre.TransformByMatrix(object);
    m_LocalBox.m_HalfSize = CAabb::RotateHalfSize(local.m_HalfSize, object);
    // The box now matches the current object matrix, so the changed mark is dropped.
    m_WorldChanged = 0;
    return m_LocalBox;
}

// ---- scrolling UV ------------------------------------------------------------------------

void CEntityScrollUv::BindSettings()
{
    m_Settings.Reset(4);
    m_Settings.AddParameter("speed_u", &m_SpeedU, PARAMETER_FLOAT);
    m_Settings.AddParameter("speed_v", &m_SpeedV, PARAMETER_FLOAT);
}

// dt is in milliseconds and the speeds are UV units per second: speed 0.5, factor 1 and a dt of 20
// move the offset by 0.01. A factor near zero or negative stops the scrolling, while the elapsed
// time still advances.
void CEntityScrollUv::Update(f32 dt)
{
    m_Elapsed += s32(dt);
    if (m_Factor < 0.00001f)
    {
        return;
    }
    struct SStep
    {
        f32 m_U, m_V;
    } step{m_SpeedU * dt / 1000.0f * m_Factor, m_SpeedV * dt / 1000.0f * m_Factor};
    ForEachMaterial(
        this,
        [](IMaterial* material, void* context)
        {
            const SStep& s = *static_cast<SStep*>(context);
            // The running offset is kept in the material, not in the entity, so each step reads it
            // back and adds to it.
            SetFloats(material, "OffsetU", {GetFloat(material, "OffsetU") + s.m_U});
            SetFloats(material, "OffsetV", {GetFloat(material, "OffsetV") + s.m_V});
            material->MarkChanged();
        },
        &step);
}

void CEntityScrollUv::CopyFrom(CEntity* source, CResourceBank* bank, u32 mode, const char* name)
{
    CEntity::CopyFrom(source, bank, mode, name);
    // The scroll settings are taken only from a source of this class; any other source gives just
    // the entity part. The elapsed time is not copied.
    if (auto* scroll = dynamic_cast<CEntityScrollUv*>(source))
    {
        m_SpeedU = scroll->m_SpeedU;
        m_SpeedV = scroll->m_SpeedV;
        m_Factor = scroll->m_Factor;
    }
}

// ---- animated texture ------------------------------------------------------------------------

void CEntityAnimatedTexture::BindSettings()
{
    m_Settings.Reset(4);
    m_Settings.AddParameter("tile_u", &m_TileU, PARAMETER_FLOAT);
    m_Settings.AddParameter("tile_v", &m_TileV, PARAMETER_FLOAT);
    m_Settings.AddParameter("fps", &m_Fps, PARAMETER_FLOAT);
}

// Turns elapsed milliseconds into a tile, counted row by row. With 4 by 2 tiles, 10 fps, factor 1
// and 1250 ms, t is 12.5, cut to 12, which wraps to frame 4: column 0, row 1. A forced frame of 0
// or more replaces the clock and is reported unwrapped, though its column and row still wrap.
void CEntityAnimatedTexture::GetFrame(s32* frame, s32* column, s32* row) const
{
    // Fewer than one tile would divide by zero: count it as one.
    const s32 columns = m_TileU >= 1.0f ? s32(m_TileU) : 1;
    const s32 rows = m_TileV >= 1.0f ? s32(m_TileV) : 1;
    const s64 frames = s64(columns) * rows;
    s64 f = m_ForcedFrame;
    if (f < 0)
    {
        const f64 t = f64(m_Elapsed) / 1000.0 * m_Fps * m_Factor;
        // Converting a non-finite or too large value to an integer is undefined, so those fall
        // back to frame 0.
        f = std::isfinite(t) && std::fabs(t) < 9.0e15 ? s64(t) : 0;
        // The remainder of a negative number is negative in C++, so the frame count is added and
        // the remainder taken again. With 8 frames, -3 becomes 5 and a negative fps plays
        // backwards.
        f = ((f % frames) + frames) % frames;
    }
    *frame = s32(f);
    *column = s32(f % columns);
    *row = s32((f / columns) % rows);
}

void CEntityAnimatedTexture::Update(f32 dt)
{
    m_Elapsed += s32(dt);
    s32 frame, column, row;
    GetFrame(&frame, &column, &row);
    struct SOffsets
    {
        f32 m_U, m_V;
    } offsets{f32(column) / (m_TileU >= 1.0f ? m_TileU : 1.0f), f32(row) / (m_TileV >= 1.0f ? m_TileV : 1.0f)};
    // The offsets are absolute, not added up as in the scrolling entity: column 3 of 4 sets
    // OffsetU to 0.75 whatever was there before.
    ForEachMaterial(
        this,
        [](IMaterial* material, void* context)
        {
            const SOffsets& o = *static_cast<SOffsets*>(context);
            SetFloats(material, "OffsetU", {o.m_U});
            SetFloats(material, "OffsetV", {o.m_V});
            material->MarkChanged();
        },
        &offsets);
}

void CEntityAnimatedTexture::CopyFrom(CEntity* source, CResourceBank* bank, u32 mode, const char* name)
{
    CEntity::CopyFrom(source, bank, mode, name);
    // Only the playback settings are copied. The elapsed time and a forced frame remain this
    // entity's own.
    if (auto* animated = dynamic_cast<CEntityAnimatedTexture*>(source))
    {
        m_Factor = animated->m_Factor;
        m_TileU = animated->m_TileU;
        m_TileV = animated->m_TileV;
        m_Fps = animated->m_Fps;
    }
}

// ---- reflection node ----------------------------------------------------------------------------

CReflectionNode::CReflectionNode() : m_Camera(std::make_unique<CCamera>()) {}

CReflectionNode::~CReflectionNode()
{
    // The node owns the converter. Destroy only releases it and leaves the pointer set, so the
    // object itself is deleted here.
    delete m_Converter;
    m_Converter = nullptr;
}

bool CReflectionNode::Save(CKStream* stream)
{
    // The record is the node record followed by one float; the entity's geometry id, flag word and
    // light channels are not written. Load must read in the same order, and both stop at the first
    // failure.
    return CNode::Save(stream) && KStreamWriteFloat(stream, m_Saved);
}

bool CReflectionNode::Load(CKStream* stream)
{
    return CNode::Load(stream) && KStreamReadFloat(stream, &m_Saved);
}

void CReflectionNode::PrepareRender(u32 argument)
{
    (void)argument;
    // The converter is created and initialised once. If there is no display or it returns none,
    // the next prepare tries again.
    if (m_Converter != nullptr)
    {
        return;
    }
    CDisplay* display = CDisplay::GetInstance();
    m_Converter = display != nullptr ? display->CreateReflectionConverter(this) : nullptr;
    if (m_Converter != nullptr)
    {
        m_Converter->Init();
    }
}

void CReflectionNode::Destroy()
{
    if (m_Converter != nullptr)
    {
        // Released before the base starts the entity's deletion, while the node is still whole.
        m_Converter->Release();
    }
    CEntity::Destroy();
}

bool CReflectionNode::BeginReflection()
{
    // False without a converter, that is, before the first successful PrepareRender.
    return m_Converter != nullptr && m_Converter->BeginRender();
}

bool CReflectionNode::EndReflection()
{
    return m_Converter != nullptr && m_Converter->EndRender();
}

// Returns the node's own camera, which the caller must not delete and which lives as long as the
// node. With a null camera the view copied last stays, and only the plane is refreshed.
CCamera* CReflectionNode::UpdateReflectionCamera(CCamera* camera)
{
    if (camera != nullptr)
    {
        m_Camera->CopyFrom(camera);
        m_Camera->GetFrustum() = camera->GetFrustum();
    }
    UpdateWorldMatrix();
    const CKMatrix4x3& world = GetWorldMatrix();
    // The plane's normal is the third row of the world matrix, and d is chosen so that the node's
    // position lies on the plane. For a row of (0, 0, 2) and a position of (0, 0, 3), d is -6;
    // dividing both by the length 2 gives (0, 0, 1) and -3, and 3 - 3 is 0.
    CKVector3 n(world.m[6], world.m[7], world.m[8]);
    f32 d = -n.Dot(world.GetTranslation());
    const f32 squared = n.LengthSquared();
    // A scale near zero leaves the normal and d as they are, since dividing by its length would
    // blow up.
    if (squared > 0.00001f)
    {
        const f32 length = std::sqrt(squared);
        n = n * (1.0f / length);
        d /= length;
    }
    m_Plane = CKVector4(n.x, n.y, n.z, d);
    // Set after the frustum was copied from the source camera, which would otherwise overwrite it,
    // and before the camera update, so that the update sees the new plane.
    m_Camera->GetFrustum().SetReflectionPlane(m_Plane);
    m_Camera->Update(0.0f);
    return m_Camera.get();
}

// ---- light box ------------------------------------------------------------------------------------

CLightBox::CLightBox()
{
    // The default box reaches 1 to each side of its centre, so it is 2 units wide along each axis.
    m_Box.m_Centre = CKVector3();
    m_Box.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
}

bool CLightBox::Save(CKStream* stream)
{
    // The box follows the node record directly, and Load depends on that order.
    return CNode::Save(stream) && m_Box.Write(stream);
}

bool CLightBox::Load(CKStream* stream)
{
    return CNode::Load(stream) && m_Box.Read(stream);
}

} // namespace Kavu
