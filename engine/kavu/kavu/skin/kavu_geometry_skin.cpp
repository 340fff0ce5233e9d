/*
 * Deforms a mesh by a set of bone nodes. Load fills one skin record with bone keys, pointers and
 * influences; each Update takes the bones' current transforms, makes the bounds and a matrix
 * palette from them, and sends the palette to the render data in a command. The render steps do
 * nothing when the mesh has no skin render data. Bone pointers are borrowed from a node tree,
 * while the keys outlive them and allow a later rebind. The free functions at the end rebind, copy
 * or remap that record and build a skin out of a plain mesh.
 */
#include "kavu/skin/kavu_geometry_skin.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/skin/kavu_bone_skin.h"
#include "kavu/world/kavu_scene.h"

#include <cfloat>
#include <vector>

namespace Kavu
{

namespace
{
// Save and CopySkinDataRemapped both take their keys from here, so a stored key can be looked up
// again by file name CRC.
u32 FileNameKey(const CNode* node)
{
    return KCRC32String(node->GetFileName() != nullptr ? node->GetFileName() : "");
}

// Null both when the mesh has no render data and when it has another kind, so callers need a
// single test.
CGeometrySkinRenderData* SkinRenderData(const CGeometryMesh* mesh)
{
    return dynamic_cast<CGeometrySkinRenderData*>(mesh->GetRenderData());
}

// Parents come before their children: a root with children A and B, where A has child C, gives
// root, A, C, B. CopySkinDataRemapped takes the first match in this order.
void Collect(CNode* node, std::vector<CNode*>& out)
{
    out.push_back(node);
    for (u32 i = 0; i < node->GetChildCount(); ++i)
    {
        Collect(node->GetChild(i), out);
    }
}

class CGeometrySkinRenderCommandInit final : public CRenderCommand
{
public:
    explicit CGeometrySkinRenderCommandInit(CGeometrySkinRenderData* data)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data)
    {
    }
    void Execute() override { m_Data->InitSkin(); }
    const char* GetName() const override { return "CGeometrySkinRenderCommandInit"; }

private:
    // Borrowed: the render data has to exist until the command has run.
    CGeometrySkinRenderData* m_Data;
};

// Carries its own copy of the palette, freed with the command.
class CGeometrySkinRenderCommandCompute final : public CRenderCommand
{
public:
    // Takes over the palette, which must come from new[] because the destructor uses delete[].
    CGeometrySkinRenderCommandCompute(CGeometrySkinRenderData* data, CKMatrix4x3* palette, u32 count)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Data(data), m_Palette(palette), m_Count(count)
    {
    }
    ~CGeometrySkinRenderCommandCompute() override { delete[] m_Palette; }
    void Execute() override { m_Data->Skin(SBonePalette{m_Palette, m_Count}); }
    const char* GetName() const override { return "CGeometrySkinRenderCommandCompute"; }

private:
    CGeometrySkinRenderData* m_Data;
    CKMatrix4x3* m_Palette;
    u32 m_Count;
};

// Reads fields in the order Save writes them. On false the record may be half filled, and Load
// throws it away.
bool ReadSkin(CKStream* stream, SSkinData& skin)
{
    u32 bones;
    // A bone takes at least 8 bytes, key and name length, so 100 bones need 800 bytes left in the
    // stream. The check comes before the arrays are sized by the count, and in 64 bits so the
    // product cannot wrap.
    if (!KStreamReadU32(stream, &bones) || bones > CGeometrySkin::MAX_BONES ||
        u64(bones) * 8 > KStreamKnownRemaining(stream))
    {
        return false;
    }
    CScene* scene = CScene::GetInstance();
    skin.m_Bones.Reset(bones, bones);
    skin.m_Keys.Reset(bones, bones);
    for (u32 i = 0; i < bones; ++i)
    {
        u32 key, length;
        // The name is only stepped over; the key alone identifies the bone.
        if (!KStreamReadU32(stream, &key) || !KStreamReadU32(stream, &length) ||
            length > KStreamKnownRemaining(stream) || !KStreamSkipOrRead(stream, length))
        {
            return false;
        }
        skin.m_Keys.PushBack(key);
        // A bone without a node still takes its slot, which keeps m_Bones and m_Keys parallel.
        skin.m_Bones.PushBack(scene != nullptr ? scene->FindNodeByCrc(key) : nullptr);
    }
    for (f32& value : skin.m_BindMatrix.m)
    {
        if (!KStreamReadFloat(stream, &value))
            return false;
    }
    u32 influences;
    // Two u32 and two u8 make 10 bytes, the least an influence can take; 30 influences need 300.
    if (!KStreamReadU32(stream, &influences) || u64(influences) * 10 > KStreamKnownRemaining(stream))
    {
        return false;
    }
    skin.m_Influences.resize(influences);
    for (SSkinInfluence& influence : skin.m_Influences)
    {
        if (!KStreamReadU32(stream, &influence.m_First) || !KStreamReadU32(stream, &influence.m_Count) ||
            !KStreamReadU8(stream, &influence.m_Channels[0]) || !KStreamReadU8(stream, &influence.m_Channels[1]))
        {
            return false;
        }
        // No floats are stored for such an influence even if its count is not 0. Save skips them
        // by the same test, and the two must stay in step.
        if (!influence.HasValues())
            continue;
        if (u64(influence.m_Count) * 4 > KStreamKnownRemaining(stream))
            return false;
        influence.m_Values.resize(influence.m_Count);
        for (f32& value : influence.m_Values)
        {
            if (!KStreamReadFloat(stream, &value))
                return false;
        }
    }
    return true;
}
} // namespace

CGeometrySkin::CGeometrySkin()
{
    m_DynamicVertexFVF = 0;
    m_DynamicFaces = 0;
    SetBoundsScale(1.0f);
    SetBoundsMargin(DEFAULT_MARGIN);
    m_Skin.m_BindMatrix.SetIdentity();
    m_Reference.m_Centre = CKVector3();
    // Stands in until Prepare measures the mesh: a box from -1 to 1 on each axis.
    m_Reference.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
}

// ---- records ------------------------------------------------------------------------

bool CGeometrySkin::Save(CKStream* stream)
{
    // The keys are counted, not the bones, so a bone that was never found is still written.
    if (!CGeometryMesh::Save(stream) || !KStreamWriteU32(stream, m_Skin.m_Keys.GetCount()))
    {
        return false;
    }
    for (u32 i = 0; i < m_Skin.m_Keys.GetCount(); ++i)
    {
        const CNode* bone = i < m_Skin.m_Bones.GetCount() ? m_Skin.m_Bones[i] : nullptr;
        const char* name = bone != nullptr && bone->GetFileName() != nullptr ? bone->GetFileName() : "";
        // A live bone is saved under its present file name, a missing one under the key it was
        // loaded with.
        const u32 key = bone != nullptr ? FileNameKey(bone) : m_Skin.m_Keys[i];
        if (!KStreamWriteU32(stream, key) || !KStreamWriteString(stream, name))
            return false;
    }
    for (f32 value : m_Skin.m_BindMatrix.m)
    {
        if (!KStreamWriteFloat(stream, value))
            return false;
    }
    if (!KStreamWriteU32(stream, u32(m_Skin.m_Influences.size())))
    {
        return false;
    }
    for (const SSkinInfluence& influence : m_Skin.m_Influences)
    {
        if (!KStreamWriteU32(stream, influence.m_First) || !KStreamWriteU32(stream, influence.m_Count) ||
            !KStreamWriteU8(stream, influence.m_Channels[0]) || !KStreamWriteU8(stream, influence.m_Channels[1]))
            return false;
        if (!influence.HasValues())
            continue;
        for (u32 v = 0; v < influence.m_Count; ++v)
        {
            // Short value lists are padded so that the stream holds exactly the count written
            // above: a count of 4 with 3 values ends in 0.
            if (!KStreamWriteFloat(stream, v < influence.m_Values.size() ? influence.m_Values[v] : 0.0f))
                return false;
        }
    }
    return true;
}

bool CGeometrySkin::Load(CKStream* stream)
{
    m_Skin = SSkinData();
    m_Skin.m_BindMatrix.SetIdentity();
    const bool mesh = CGeometryMesh::Load(stream);
    // The mesh record reads its margin back as 0; a skin keeps its own.
    SetBoundsMargin(DEFAULT_MARGIN);
    if (mesh && ReadSkin(stream, m_Skin))
    {
        return true;
    }
    // Drops whatever ReadSkin got through, leaving no bones or influences after a failed load.
    m_Skin = SSkinData();
    m_Skin.m_BindMatrix.SetIdentity();
    return false;
}

void CGeometrySkin::CopyFrom(CGeometryMesh* mesh)
{
    // The class test is what makes the static_cast below valid.
    if (mesh == nullptr || !mesh->IsKindOf(CLASS_TAG_GEOMETRY_SKIN))
    {
        return;
    }
    auto* source = static_cast<CGeometrySkin*>(mesh);
    // Copies the bone pointers as they are, so both skins follow the same nodes until one is
    // rebound or remapped.
    CopySkinData(m_Skin, source->m_Skin);
    m_Reference = source->m_Reference;
}

// ---- preparation and bounds ------------------------------------------------------------

void CGeometrySkin::Prepare()
{
    if (IsPrepared())
    {
        return;
    }
    CGeometryMesh::Prepare();
    // The base version is named explicitly, since the virtual one would measure the bones. It is
    // kept as a copy because ComputeAabb then replaces the bounds.
    const CAabb mesh = CGeometryMesh::ComputeAabb();
    m_Reference.m_Centre = CKVector3();
    // A rest pose with half-size 1 gives a reference half-size of 2.
    m_Reference.m_HalfSize = mesh.m_HalfSize * 2.0f;
    ComputeAabb();
    InitSkinRenderData();
}

const CAabb& CGeometrySkin::ComputeAabb()
{
    // Starts inside out, so the first bone found sets both corners.
    CKVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    u32 found = 0;
    for (CNode* bone : m_Skin.m_Bones)
    {
        if (bone == nullptr)
            continue;
        bone->UpdateWorldMatrix();
        const CKVector3 p = bone->GetWorldPosition();
        lo = CKVector3(p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z);
        hi = CKVector3(p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z);
        ++found;
    }
    // With no bone the corners are still inside out, so the previous bounds stay.
    if (found == 0)
    {
        return GetBounds();
    }
    const CKVector3 centre = (lo + hi) * 0.5f;
    const f32 margin = GetBoundsMargin();
    // The reference box keeps its size and moves with the bones.
    m_Reference.m_Centre = centre;
    CAabb bounds;
    bounds.m_Centre = centre;
    // Bones at x = -1 and x = 3 give centre 1 and, with scale 1 and margin 0.2, half-size 2.2,
    // which spans -1.2 to 3.2. A single bone has no extent, so its half-size is just the margin.
    // The reference box is added afterwards.
    bounds.m_HalfSize = (hi - lo) * (0.5f * GetBoundsScale()) + CKVector3(margin, margin, margin);
    bounds.AddAabb(m_Reference);
    SetBounds(bounds);
    return GetBounds();
}

// ---- render side ---------------------------------------------------------------------------

void CGeometrySkin::InitSkinRenderData()
{
    CGeometrySkinRenderData* data = SkinRenderData(this);
    if (data == nullptr)
    {
        return;
    }
    // The buffer is created before the command is queued, so it is there when InitSkin runs.
    data->CreateSkinnedBuffer();
    SubmitRenderCommand<CGeometrySkinRenderCommandInit>(data);
}

// Entry i belongs to bone i, so a missing bone gets a matrix too and later entries do not shift.
void CGeometrySkin::BuildPalette(std::vector<CKMatrix4x3>& palette)
{
    palette.resize(m_Skin.m_Bones.GetCount());
    for (u32 i = 0; i < m_Skin.m_Bones.GetCount(); ++i)
    {
        CNode* bone = m_Skin.m_Bones[i];
        if (bone == nullptr)
        {
            palette[i].SetIdentity();
        }
        else if (bone->IsKindOf(CLASS_TAG_BONE))
        {
            palette[i] = static_cast<CBone*>(bone)->GetSkinMatrix();
        }
        else
        {
            // A node that is not a CBone has no skin matrix and supplies its world matrix, brought
            // up to date first.
            bone->UpdateWorldMatrix();
            palette[i] = bone->GetWorldMatrix();
        }
    }
}

void CGeometrySkin::Update(f32 dt)
{
    (void)dt;
    // Runs even without render data, so the bounds keep following the bones.
    ComputeAabb();
    CGeometrySkinRenderData* data = SkinRenderData(this);
    if (data == nullptr)
    {
        return;
    }
    std::vector<CKMatrix4x3> palette;
    BuildPalette(palette);
    // The command needs its own array because the vector ends with this call, while the command
    // may run later on another thread. With no bones one element is allocated, but the count sent
    // is 0.
    CKMatrix4x3* copy = new CKMatrix4x3[palette.size() != 0 ? palette.size() : 1];
    for (size_t i = 0; i < palette.size(); ++i)
    {
        copy[i] = palette[i];
    }
    SubmitRenderCommand<CGeometrySkinRenderCommandCompute>(data, copy, u32(palette.size()));
}

// ---- skin data ---------------------------------------------------------------------------------

void RebindBones(SSkinData& data, CNode* root)
{
    CScene* scene = CScene::GetInstance();
    if (root == nullptr && scene != nullptr)
    {
        root = scene->GetRoot();
    }
    // Rebuilt from the keys alone, which stay unchanged, so this can be repeated once more nodes
    // exist.
    data.m_Bones.Reset(data.m_Keys.GetCount(), data.m_Keys.GetCount());
    for (u32 key : data.m_Keys)
    {
        data.m_Bones.PushBack(root != nullptr ? root->FindByFileNameCrc(key) : nullptr);
    }
}

void CopySkinData(SSkinData& destination, const SSkinData& source)
{
    if (&destination == &source)
    {
        return;
    }
    destination.m_Bones = source.m_Bones;
    destination.m_Keys = source.m_Keys;
    destination.m_BindMatrix = source.m_BindMatrix;
    destination.m_Influences = source.m_Influences;
}

void CopySkinDataRemapped(const SSkinData& source, SSkinData& destination, CNode* root)
{
    CopySkinData(destination, source);
    std::vector<CNode*> nodes;
    if (root != nullptr)
    {
        Collect(root, nodes);
    }
    for (u32 i = 0; i < destination.m_Bones.GetCount(); ++i)
    {
        CNode* bone = destination.m_Bones[i];
        CNode* match = nullptr;
        for (size_t n = 0; bone != nullptr && n < nodes.size() && match == nullptr; ++n)
        {
            // Two copies of one source node count as the same bone. The search stops at the first
            // match and runs over the nodes once per bone.
            if (nodes[n]->GetSourceNode() == bone->GetSourceNode())
                match = nodes[n];
        }
        // Never a pointer into the source's tree.
        destination.m_Bones[i] = match;
        // An unmatched bone keeps its old key, which RebindBones can still look up.
        if (match != nullptr && i < destination.m_Keys.GetCount())
        {
            destination.m_Keys[i] = FileNameKey(match);
        }
    }
}

void CopyVertices(CVertexBufferBase* source, CVertexBufferBase* destination)
{
    if (source == nullptr || destination == nullptr)
    {
        return;
    }
    // A source of 100 vertices and a destination of 80 copies the first 80.
    const u32 count = source->GetSize() < destination->GetSize() ? source->GetSize() : destination->GetSize();
    for (u32 i = 0; i < count; ++i)
    {
        // Going through a generic vertex lets the two buffers differ in format.
        CGenericVertex vertex;
        source->GetVertex(i, vertex);
        destination->SetVertex(i, vertex);
    }
}

CGeometrySkin* CreateSkinFromMesh(CGeometryMesh* mesh)
{
    CHardwareBufferManager* buffers = CHardwareBufferManager::GetInstance();
    CVertexBufferBase* vertices = mesh != nullptr ? mesh->GetVertexBuffer() : nullptr;
    if (buffers == nullptr || vertices == nullptr)
    {
        return nullptr;
    }
    CGeometrySkin* skin = new CGeometrySkin();
    skin->SetClassWord(mesh->GetClassWord());
    const u32 format = GetRenderSwitches().m_SkinVertexFormat.load(std::memory_order_relaxed);
    CGeometryMesh::SBufferSet& set = skin->GetBufferSetForWrite();
    set.m_Vertices = buffers->CreateBuffer(format, vertices->GetSize());
    CopyVertices(vertices, buffers->GetBufferAs<CVertexBufferBase>(set.m_Vertices));
    set.m_Faces = mesh->GetBufferSet().m_Faces;
    // Both meshes now name the same face buffer, so it needs a reference for each of them.
    if (CHardwareBufferBase* faces = buffers->GetBuffer(set.m_Faces))
    {
        faces->AddRef();
    }
    if (CSequenceBuffer* sequences = mesh->GetSequenceBuffer())
    {
        // Sequences are copied, not shared like the faces.
        set.m_Sequences = buffers->CreateBuffer(CLASS_TAG_SEQUENCE_BUFFER, sequences->GetSize());
        CSequenceBuffer* copy = buffers->GetBufferAs<CSequenceBuffer>(set.m_Sequences);
        for (u32 i = 0; copy != nullptr && i < sequences->GetSize(); ++i)
        {
            copy->GetSequences()[i] = sequences->GetSequences()[i];
        }
    }
    skin->SetName(mesh->GetName());
    skin->CreateRenderData();
    return skin;
}

} // namespace Kavu
