/*
 * Keeps the geometry meshes of the engine: their buffers, bank record, materials, bounds, face
 * trees and clones, plus the manager that creates and destroys them. A mesh holds its buffers as
 * reference-counted handles in two sets, main and secondary, and looks each up in the hardware
 * buffer manager when needed. Load or CreateBuffers fills the handles; Prepare then borrows
 * buffers from source meshes, validates the result, and passes the buffers' render data to the
 * mesh's render data through a render command. Clone shares or copies the handles of its source
 * and leaves the binding to a later Prepare. ReleaseBuffers has to run before a mesh is deleted,
 * as the manager's Destroy does, because the mesh destructor gives back no handles.
 */
#include "kavu/geometry/kavu_geometry_mesh.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Kavu
{

// Carries both buffer sets to the render data when the command runs. The sets are held by value
// because BindBuffers builds them in local variables, while the render data is a plain pointer
// that must still exist at Execute. The constructor takes secondary before main, but SetBuffers
// takes main first.
class CGeometryMeshRenderCommandSetBuffers final : public CRenderCommand
{
public:
    CGeometryMeshRenderCommandSetBuffers(CGeometryMeshRenderData* data, const SGeometryBuffers& secondary,
                                         const SGeometryBuffers& main)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Data(data), m_Secondary(secondary), m_Main(main)
    {
    }
    void Execute() override { m_Data->SetBuffers(m_Main, m_Secondary); }
    const char* GetName() const override { return "CGeometryMeshRenderCommandSetBuffers"; }

private:
    CGeometryMeshRenderData* m_Data;
    SGeometryBuffers m_Secondary;
    SGeometryBuffers m_Main;
};

namespace
{
constexpr u32 HASH_GLOW = KCRC32::Hash("Glow");
constexpr u32 HASH_USE_LIGHTING = KCRC32::Hash("UseLighting");
constexpr u32 HASH_USE_AMBIENT_SH = KCRC32::Hash("UseAmbientSH");
// Markers written in place of the handles: the entry's place in the record.
constexpr u32 MARKER_MAIN = 1;
// The main set uses markers 1 to 4, so the secondary set starts at 5. ReadBuffer only tells zero
// from nonzero.
constexpr u32 MARKER_SECONDARY = 5;

CHardwareBufferManager* Buffers()
{
    return CHardwareBufferManager::GetInstance();
}

// Gives null for handle 0 and when there is no manager, so callers need a single null test.
template <class T> T* BufferAs(u32 handle)
{
    CHardwareBufferManager* manager = Buffers();
    return handle != 0 && manager != nullptr ? manager->GetBufferAs<T>(handle) : nullptr;
}

// Lets a set be walked as an array of four u32. This needs the four handles to lie next to each
// other from m_Vertices on, in the order in which Save writes the secondary set, since ReadSet
// fills them in memory order.
u32* Entries(CGeometryMesh::SBufferSet& set)
{
    return &set.m_Vertices;
}

// A parameter that is missing or of another type counts as false, so materials without the setting
// need no special case.
bool BoolParameter(IMaterial* material, u32 hash)
{
    CMaterialSettings& settings = material->GetSettings();
    const CParameter* p = settings.FindByHash(hash);
    return p != nullptr && p->m_Type == PARAM_BOOL && *settings.GetValue(*p) != 0;
}

// Adds one reference for a handle about to be stored in a second mesh. Each such handle is given
// back later by ReleaseSet or SetVertexBufferHandle; zero and unknown handles are ignored.
void AddRefHandle(u32 handle)
{
    CHardwareBufferBase* buffer = BufferAs<CHardwareBufferBase>(handle);
    if (buffer != nullptr)
    {
        buffer->AddRef();
    }
}

// Faces of a face buffer all below vertexCount.
bool FacesFit(CFaceBuffer* faces, u32 vertexCount)
{
    const CFace16* f = faces->GetFaces();
    for (u32 i = 0; i < faces->GetSize(); ++i)
    {
        for (u16 index : f[i].m_Index)
        {
            if (index >= vertexCount)
                return false;
        }
    }
    return true;
}

// Sequence ranges within indexCount 16-bit indices.
bool SequencesFit(CSequenceBuffer* sequences, u64 indexCount)
{
    const CMeshSequence* s = sequences->GetSequences();
    for (u32 i = 0; i < sequences->GetSize(); ++i)
    {
        // A list takes three indices per face: first 6 with 2 faces ends at 12, so 12 indices are
        // enough. The sum is made in 64 bits so that large values from a record cannot wrap and
        // pass.
        if (s[i].m_ListCount != 0 && u64(s[i].m_ListFirst) + u64(s[i].m_ListCount) * 3 > indexCount)
            return false;
        // A strip of n triangles takes n + 2 indices: first 10 with 4 triangles reads 10 to 15 and
        // needs an index count of at least 16. An empty strip is skipped, whatever its first
        // index.
        if (s[i].m_StripCount != 0 && u64(s[i].m_StripFirst) + u64(s[i].m_StripCount) + 2 > indexCount)
            return false;
    }
    return true;
}
} // namespace

// ---- mesh ------------------------------------------------------------------------

CGeometryMesh::CGeometryMesh()
    : m_DynamicVertexFVF(0), m_DynamicFaces(0), m_RenderData(nullptr), m_VertexSourceKey(0), m_FaceSourceKey(0),
      m_UserWord(0), m_Unsaved(0), m_HasAlpha(0), m_SecondMaterialFlag(0), m_Glow(0), m_Lighting(0), m_Ambient(0),
      m_AllMaterials(1), m_ClassWord(0), m_CloneSource(nullptr), m_Loaded(0), m_Prepared(0), m_Drawable(1),
      m_PlatformTag(GEOMETRY_PLATFORM_TAG), m_BoundsScale(1.0f), m_BoundsMargin(0.0f), m_FaceTree(0)
{
    // A box of half size 1 at the default centre stands in until a record or ComputeAabb gives
    // real bounds. Load restores the same box when it fails.
    m_Bounds.m_Centre = CKVector3();
    m_Bounds.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
}

CGeometryMesh::~CGeometryMesh()
{
    // Only the render data is owned directly. Buffer handles must already have been given back
    // through ReleaseBuffers.
    delete m_RenderData;
    m_RenderData = nullptr;
}

// Creates the render data once; later calls keep the existing object. The factory picks the skin
// variant by class tag, and without a factory the plain mesh render data is used for both.
void CGeometryMesh::CreateRenderData()
{
    if (m_RenderData != nullptr)
    {
        return;
    }
    CRenderDataFactory* factory = CRenderDataFactory::GetInstance();
    if (factory == nullptr)
    {
        m_RenderData = new CGeometryMeshRenderData(this);
        return;
    }
    m_RenderData = GetClassTag() == CLASS_TAG_GEOMETRY_SKIN ? factory->CreateGeometrySkinRenderData(this)
                                                            : factory->CreateGeometryMeshRenderData(this);
}

void CGeometryMesh::SetSaved(bool saved)
{
    CResource<CGeometryMesh>::SetSaved(saved);
    // Passes the flag to the main vertex, face and sequence buffers; the instance buffer and the
    // secondary set are left as they are.
    for (u32 handle : {m_Mesh.m_Vertices, m_Mesh.m_Faces, m_Mesh.m_Sequences})
    {
        if (CHardwareBufferBase* buffer = BufferAs<CHardwareBufferBase>(handle))
            buffer->SetSaved(saved);
    }
}

CSequenceBuffer* CGeometryMesh::GetSequenceBuffer() const
{
    return BufferAs<CSequenceBuffer>(m_Mesh.m_Sequences);
}

CHardwareBufferBase* CGeometryMesh::GetBufferByHandle(u32 handle) const
{
    return BufferAs<CHardwareBufferBase>(handle);
}

CVertexBufferBase* CGeometryMesh::GetVertexBuffer() const
{
    return BufferAs<CVertexBufferBase>(m_Mesh.m_Vertices);
}

CFaceBuffer* CGeometryMesh::GetFaceBuffer() const
{
    return BufferAs<CFaceBuffer>(m_Mesh.m_Faces);
}

u32 CGeometryMesh::GetSequenceCount() const
{
    CSequenceBuffer* sequences = GetSequenceBuffer();
    return sequences != nullptr ? sequences->GetSize() : 0;
}

// Returns 0, the value for no material, when there is no sequence buffer or the index is out of
// range.
u32 CGeometryMesh::GetSequenceMaterial(u32 index) const
{
    CSequenceBuffer* sequences = GetSequenceBuffer();
    return sequences != nullptr && index < sequences->GetSize() ? sequences->GetSequences()[index].m_MaterialKey : 0;
}

// Sets the material of one sequence, or of the whole buffer for index -1; other negative or too
// large indices change nothing. A clone made without its own materials shares the sequence buffer,
// so the change shows on its source as well.
void CGeometryMesh::SetMaterial(u32 materialKey, s32 index)
{
    CSequenceBuffer* sequences = GetSequenceBuffer();
    if (sequences == nullptr || (index != -1 && (index < 0 || u32(index) >= sequences->GetSize())))
    {
        return;
    }
    for (u32 i = 0; i < sequences->GetSize(); ++i)
    {
        if (index == -1 || u32(index) == i)
            sequences->GetSequences()[i].m_MaterialKey = materialKey;
    }
    // Without render data there is nothing on the render side to refresh; BindBuffers creates it
    // later from the current contents.
    if (sequences->GetRenderData() != nullptr)
    {
        sequences->Upload(0);
    }
}

// Recomputes the bounds from the main vertex buffer. With no vertex buffer or an empty box the
// earlier bounds stay, so bounds read from a record survive when the vertices are not there.
const CAabb& CGeometryMesh::ComputeAabb()
{
    CVertexBufferBase* vertices = GetVertexBuffer();
    if (vertices == nullptr)
    {
        return m_Bounds;
    }
    CAabb box;
    vertices->ComputeAabb(box);
    if (box.IsEmpty())
    {
        return m_Bounds;
    }
    m_Bounds.m_Centre = box.m_Centre;
    // The scale applies before the margin: a half size of 2 with scale 1.5 and margin 0.5 gives
    // 3.5.
    m_Bounds.m_HalfSize = box.m_HalfSize * m_BoundsScale + CKVector3(m_BoundsMargin, m_BoundsMargin, m_BoundsMargin);
    return m_Bounds;
}

// Sends vertices changed on the CPU to the render side. Faces follow only when m_DynamicFaces is
// set, and a mesh without deformation returns at once.
void CGeometryMesh::UploadDeformation()
{
    if (!HasDeformation())
    {
        return;
    }
    if (CVertexBufferBase* vertices = GetVertexBuffer())
    {
        vertices->Upload(0);
    }
    if (m_DynamicFaces != 0)
    {
        if (CFaceBuffer* faces = GetFaceBuffer())
            faces->Upload(0);
    }
}

// Gives back one reference per entry and zeroes it, so a second call on the same set does nothing.
void CGeometryMesh::ReleaseSet(SBufferSet& set)
{
    for (u32* entry = Entries(set); entry != Entries(set) + 4; ++entry)
    {
        if (CHardwareBufferBase* buffer = BufferAs<CHardwareBufferBase>(*entry))
        {
            buffer->Release();
        }
        *entry = 0;
    }
}

// Drops both handle sets first and then lets the render data drop its own buffers. The mesh object
// itself stays usable and may be loaded again.
void CGeometryMesh::ReleaseBuffers()
{
    ReleaseSet(m_Mesh);
    ReleaseSet(m_Secondary);
    if (m_RenderData != nullptr)
    {
        m_RenderData->ReleaseBuffers();
    }
}

// Creates buffers only for counts above zero and stores their handles in the main set. A zero
// count is no failure, but a requested buffer that gets no handle makes the result false; handles
// made before that stay in the set for ReleaseBuffers.
bool CGeometryMesh::CreateBuffers(u32 vertexCount, u32 faceCount, u32 sequenceCount)
{
    CHardwareBufferManager* manager = Buffers();
    if (manager == nullptr)
    {
        return false;
    }
    if (vertexCount != 0)
    {
        m_Mesh.m_Vertices = manager->CreateBuffer(CVertexDefault::FORMAT, vertexCount);
    }
    if (faceCount != 0)
    {
        m_Mesh.m_Faces = manager->CreateBuffer(CLASS_TAG_FACE_BUFFER, faceCount);
    }
    if (sequenceCount != 0)
    {
        m_Mesh.m_Sequences = manager->CreateBuffer(CLASS_TAG_SEQUENCE_BUFFER, sequenceCount);
        CSequenceBuffer* sequences = GetSequenceBuffer();
        // A single sequence is filled in here with the face count. With more than one, the caller
        // has to write the ranges.
        if (sequenceCount == 1 && sequences != nullptr)
        {
            sequences->GetSequences()[0] = CMeshSequence{0, 0, 0, faceCount, 0};
        }
    }
    return (vertexCount == 0 || m_Mesh.m_Vertices != 0) && (faceCount == 0 || m_Mesh.m_Faces != 0) &&
           (sequenceCount == 0 || m_Mesh.m_Sequences != 0);
}

// Builds a sphere of radius 1 as a grid of (slices + 1) by (stacks + 1) vertices. The first and
// last columns lie at the same place, which closes the seam. With 8 slices and 4 stacks this gives
// 45 vertices and 64 faces.
bool CGeometryMesh::CreateSphere(u32 slices, u32 stacks)
{
    // Face indices are 16 bits wide, so the grid may hold at most 65535 vertices: 255 by 255 would
    // need 256 * 256 = 65536 and is refused. Zero is refused because the angles divide by both
    // counts.
    if (slices == 0 || stacks == 0 || u64(slices + 1) * (stacks + 1) > 65535)
    {
        return false;
    }
    const u32 faces = slices * stacks * 2;
    if (!CreateBuffers((slices + 1) * (stacks + 1), faces, 1))
    {
        return false;
    }
    auto* vertices = BufferAs<CVertexBuffer<CVertexDefault>>(m_Mesh.m_Vertices);
    CFaceBuffer* faceBuffer = GetFaceBuffer();
    if (vertices == nullptr || faceBuffer == nullptr)
    {
        return false;
    }
    const f32 pi = 3.14159265358979f;
    for (u32 j = 0; j <= slices; ++j)
    {
        for (u32 k = 0; k <= stacks; ++k)
        {
            const f32 theta = 2.0f * pi * f32(j) / f32(slices);
            // Runs from -pi/2 at k = 0 to pi/2 at k = stacks, so each column goes from one pole to
            // the other.
            const f32 phi = pi * f32(k) / f32(stacks) - pi / 2.0f;
            CVertexDefault& v = vertices->GetVertices()[j * (stacks + 1) + k];
            const f32 p[3] = {std::cos(phi) * std::cos(theta), std::cos(phi) * std::sin(theta), std::sin(phi)};
            std::memcpy(v.m_Position, p, sizeof p);
            // On a sphere of radius 1 around the origin the position is also the unit normal.
            std::memcpy(v.m_Normal, p, sizeof p);
            v.m_Colour = 0xFFFFFFFFu;
        }
    }
    CFace16* f = faceBuffer->GetFaces();
    for (u32 j = 0; j < slices; ++j)
    {
        for (u32 k = 0; k < stacks; ++k)
        {
            // Here a and b are the same row in neighbouring columns, and the next row is one
            // higher. With 4 stacks, j = 0 and k = 0 give a = 0 and b = 5, hence the faces 0, 5, 6
            // and 0, 6, 1.
            const u16 a = u16(j * (stacks + 1) + k), b = u16((j + 1) * (stacks + 1) + k);
            *f++ = CFace16{{a, b, u16(b + 1)}};
            *f++ = CFace16{{a, u16(b + 1), u16(a + 1)}};
        }
    }
    ComputeAabb();
    return true;
}

// Has the vertex and instance buffers cache their bounds as they free their data. Faces and
// sequences are not touched.
void CGeometryMesh::FreeVertexData(const SBufferSet& set)
{
    for (u32 handle : {set.m_Vertices, set.m_Instances})
    {
        if (CVertexBufferBase* vertices = BufferAs<CVertexBufferBase>(handle))
            vertices->CacheBoundsAndFree();
    }
}

// Takes over the caller's reference: no AddRef is made here, yet the mesh releases the handle
// later. Passing the current handle changes nothing. Before Prepare only the handle is stored,
// since Prepare does the binding.
void CGeometryMesh::SetVertexBufferHandle(u32 handle)
{
    if (handle == m_Mesh.m_Vertices)
    {
        return;
    }
    if (CHardwareBufferBase* old = BufferAs<CHardwareBufferBase>(m_Mesh.m_Vertices))
    {
        old->Release();
    }
    m_Mesh.m_Vertices = handle;
    if (m_Prepared != 0)
    {
        BindBuffers();
    }
}

// ---- record ------------------------------------------------------------------------

bool CGeometryMesh::Save(CKStream* stream)
{
    CHardwareBufferManager* manager = Buffers();
    u32 marker = MARKER_MAIN;
    // Writes one entry: its marker and the buffer record, or a lone zero when there is no buffer.
    // The marker advances for absent entries too, so it gives the place in the set: a mesh without
    // instances writes 1, 0, 3, 4.
    auto entry = [&](u32 handle, bool asZero) -> bool
    {
        const u32 mark = marker++;
        CHardwareBufferBase* buffer = asZero ? nullptr : BufferAs<CHardwareBufferBase>(handle);
        if (buffer == nullptr || manager == nullptr)
        {
            return KStreamWriteU32(stream, 0);
        }
        return KStreamWriteU32(stream, mark) && manager->SaveBufferRecord(buffer, stream);
    };
    // A global switch decides whether the secondary set is written. When it is on, the four
    // entries are written even if they are empty, since the count before them says 1.
    const bool secondary = GetRenderSwitches().m_SaveSecondaryBuffers.load(std::memory_order_relaxed) != 0;
    // Vertices or faces that belong to a source mesh are written as zero with the source's key
    // beside them. ResolveSharedBuffers finds them again by that key. The order of the calls is
    // the record layout and must match LoadRecord.
    bool ok = KStreamWriteU32(stream, m_ClassWord) && entry(m_Mesh.m_Vertices, m_VertexSourceKey != 0) &&
              KStreamWriteU32(stream, m_VertexSourceKey) && entry(m_Mesh.m_Instances, false) &&
              entry(m_Mesh.m_Faces, m_FaceSourceKey != 0) && KStreamWriteU32(stream, m_FaceSourceKey) &&
              entry(m_Mesh.m_Sequences, false) && KStreamWriteU32(stream, secondary ? 1 : 0);
    if (ok && secondary)
    {
        marker = MARKER_SECONDARY;
        ok = entry(m_Secondary.m_Vertices, m_VertexSourceKey != 0) && entry(m_Secondary.m_Instances, false) &&
             entry(m_Secondary.m_Faces, m_FaceSourceKey != 0) && entry(m_Secondary.m_Sequences, false);
    }
    ok = ok && KStreamWriteU32(stream, m_UserWord) && m_Bounds.Write(stream) && KStreamWriteU8(stream, m_HasAlpha) &&
         KStreamWriteFloat(stream, m_BoundsScale) && KStreamWriteFloat(stream, m_BoundsMargin) &&
         KStreamWriteU32(stream, m_Blob.GetCount()) && KStreamWriteU32(stream, m_PlatformTag);
    return ok && (m_Blob.IsEmpty() || stream->Write(m_Blob.GetData(), m_Blob.GetCount()));
}

// Reads one entry written by Save. Marker zero is a valid absent buffer and leaves the handle at
// 0, while another marker must be followed by a record that yields a buffer. The handle returned
// stays in the entry even on failure, so that Load can release it.
bool CGeometryMesh::ReadBuffer(CKStream* stream, u32* handle)
{
    u32 marker;
    *handle = 0;
    if (!KStreamReadU32(stream, &marker))
    {
        return false;
    }
    if (marker == 0)
    {
        return true;
    }
    CHardwareBufferManager* manager = Buffers();
    if (manager == nullptr)
    {
        return false;
    }
    bool streamOk = false;
    *handle = manager->LoadBufferRecord(stream, &streamOk);
    return streamOk && *handle != 0;
}

bool CGeometryMesh::ReadSet(CKStream* stream, SBufferSet& set, u32 entries)
{
    for (u32 i = 0; i < entries; ++i)
    {
        if (!ReadBuffer(stream, Entries(set) + i))
            return false;
    }
    return true;
}

// Checks that the handles of one set fit together before they are drawn. A zero handle is allowed,
// but a nonzero one must name a buffer of the right kind. Face indices are checked only when both
// faces and vertices are there, which is why Prepare repeats the call after borrowing buffers.
bool CGeometryMesh::Validate(u32 vertexHandle, u32 faceHandle, u32 sequenceHandle) const
{
    CVertexBufferBase* vertices = BufferAs<CVertexBufferBase>(vertexHandle);
    CFaceBuffer* faces = BufferAs<CFaceBuffer>(faceHandle);
    CSequenceBuffer* sequences = BufferAs<CSequenceBuffer>(sequenceHandle);
    if ((vertexHandle != 0 && vertices == nullptr) || (faceHandle != 0 && faces == nullptr) ||
        (sequenceHandle != 0 && sequences == nullptr))
    {
        return false;
    }
    if (faces != nullptr && vertices != nullptr && !FacesFit(faces, vertices->GetSize()))
    {
        return false;
    }
    const u64 indices = faces != nullptr ? u64(faces->GetSize()) * 3 : 0;
    // Sequence ranges cannot be checked while the faces are still to come from a source mesh. With
    // no faces and no source key the index count is 0, so a sequence with a nonempty list or strip
    // fails.
    return sequences == nullptr || (faces == nullptr && faceHandle == 0 && m_FaceSourceKey != 0) ||
           SequencesFit(sequences, indices);
}

// Reads the fields in the order of Save and stops at the first failure, leaving the handles read
// so far in the sets. It is meant to be called through Load, which clears up after a failure.
bool CGeometryMesh::LoadRecord(CKStream* stream)
{
    u32 secondarySets, blobSize, platform;
    if (!KStreamReadU32(stream, &m_ClassWord) || !ReadBuffer(stream, &m_Mesh.m_Vertices) ||
        !KStreamReadU32(stream, &m_VertexSourceKey) || !ReadBuffer(stream, &m_Mesh.m_Instances) ||
        !ReadBuffer(stream, &m_Mesh.m_Faces) || !KStreamReadU32(stream, &m_FaceSourceKey) ||
        !ReadBuffer(stream, &m_Mesh.m_Sequences) || !KStreamReadU32(stream, &secondarySets) || secondarySets > 1)
    {
        return false;
    }
    if (secondarySets == 1 && !ReadSet(stream, m_Secondary, 4))
    {
        return false;
    }
    // The blob size is held against what the stream is known to have left before it is used to
    // allocate, so a damaged size is refused first.
    if (!KStreamReadU32(stream, &m_UserWord) || !m_Bounds.Read(stream) || !KStreamReadU8(stream, &m_HasAlpha) ||
        !KStreamReadFloat(stream, &m_BoundsScale) || !KStreamReadFloat(stream, &m_BoundsMargin) ||
        !KStreamReadU32(stream, &blobSize) || !KStreamReadU32(stream, &platform) ||
        blobSize > KStreamKnownRemaining(stream))
    {
        return false;
    }
    m_BoundsMargin = 0.0f;
    m_Blob.ResetWithCount(blobSize, blobSize, blobSize);
    if (blobSize != 0 && !stream->Read(m_Blob.GetData(), blobSize))
    {
        return false;
    }
    // The render data gets the blob only if it exists by now, along with whether the stream has
    // native byte order. Its refusal fails the whole load.
    if (m_RenderData != nullptr && !m_RenderData->LoadBlob(m_Blob.GetData(), blobSize, stream->IsNativeByteOrder()))
    {
        return false;
    }
    return Validate(m_Mesh.m_Vertices, m_Mesh.m_Faces, m_Mesh.m_Sequences) &&
           Validate(m_Secondary.m_Vertices, m_Secondary.m_Faces, m_Secondary.m_Sequences);
}

// Replaces the buffers with those of the record. Old references are given back first because
// LoadRecord overwrites the handles. On failure the sets, source keys, blob and bounds are reset,
// so no half-read buffers remain.
bool CGeometryMesh::Load(CKStream* stream)
{
    // Makes ScanMaterials keep the alpha flag from the record instead of working it out from the
    // materials.
    m_Loaded = 1;
    ReleaseSet(m_Mesh);
    ReleaseSet(m_Secondary);
    if (LoadRecord(stream))
    {
        return true;
    }
    ReleaseSet(m_Mesh);
    ReleaseSet(m_Secondary);
    m_VertexSourceKey = 0;
    m_FaceSourceKey = 0;
    m_Blob.Free();
    m_Bounds.m_Centre = CKVector3();
    m_Bounds.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    return false;
}

// ---- prepare ------------------------------------------------------------------------

void CGeometryMesh::ResolveSharedBuffers()
{
    CGeometryManager* manager = CGeometryManager::Instance();
    if (manager == nullptr)
    {
        return;
    }
    if (m_Mesh.m_Vertices == 0 && m_VertexSourceKey != 0)
    {
        CGeometryMesh* source = manager->Get(m_VertexSourceKey);
        if (source != nullptr && source != this && source->m_Mesh.m_Vertices != 0)
        {
            m_Mesh.m_Vertices = source->m_Mesh.m_Vertices;
            AddRefHandle(m_Mesh.m_Vertices);
        }
    }
    if (m_Mesh.m_Faces == 0 && m_FaceSourceKey != 0)
    {
        CGeometryMesh* source = manager->Get(m_FaceSourceKey);
        if (source != nullptr && source != this && source->m_Mesh.m_Faces != 0)
        {
            m_Mesh.m_Faces = source->m_Mesh.m_Faces;
            AddRefHandle(m_Mesh.m_Faces);
        }
    }
}

// Collects the render data of both sets, creating it where needed, and submits it as one command
// so that main and secondary change together. Entries without a buffer keep their default value.
void CGeometryMesh::BindBuffers()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    SGeometryBuffers sets[2];
    const SBufferSet* handles[2] = {&m_Mesh, &m_Secondary};
    for (u32 s = 0; s < 2; ++s)
    {
        if (auto* v = BufferAs<CVertexBufferBase>(handles[s]->m_Vertices))
        {
            v->InitRenderData();
            sets[s].m_Vertices = v->GetRenderData();
        }
        if (auto* v = BufferAs<CVertexBufferBase>(handles[s]->m_Instances))
        {
            v->InitRenderData();
            sets[s].m_Instances = v->GetRenderData();
        }
        if (auto* f = BufferAs<CFaceBufferBase>(handles[s]->m_Faces))
        {
            f->InitRenderData();
            sets[s].m_Faces = f->GetRenderData();
        }
        if (auto* q = BufferAs<CSequenceBufferBase>(handles[s]->m_Sequences))
        {
            q->InitRenderData();
            sets[s].m_Sequences = q->GetRenderData();
        }
    }
    SubmitRenderCommand<CGeometryMeshRenderCommandSetBuffers>(m_RenderData, sets[1], sets[0]);
}

// Derives the mesh's material flags from its sequences, in order. Sequences whose material is not
// found are skipped; with none found, m_AllMaterials is 1 and the other flags worked out here are
// 0.
void CGeometryMesh::ScanMaterials()
{
    CSequenceBuffer* sequences = GetSequenceBuffer();
    const u32 count = sequences != nullptr ? sequences->GetSize() : 0;
    bool alpha = false, punch = false, lighting = false, ambient = false, all = true, glow = false;
    bool afterAlpha = false;
    for (u32 i = 0; i < count; ++i)
    {
        IMaterial* material = FindMaterial(sequences->GetSequences()[i].m_MaterialKey);
        if (material == nullptr)
        {
            continue;
        }
        const bool isAlpha = material->IsAlpha();
        if (isAlpha)
        {
            alpha = true;
            // Only alpha materials without "_Outline" in their name count here. An opaque sequence
            // after one of these raises the global mixed transparency flag, which this method sets
            // but does not clear; opaque sequences placed before them do not.
            afterAlpha = afterAlpha || std::strstr(material->GetName(), "_Outline") == nullptr;
        }
        else if (afterAlpha)
        {
            GetRenderSwitches().m_MixedTransparency.store(1, std::memory_order_relaxed);
        }
        punch = punch || material->IsPunchThrough();
        lighting = lighting || BoolParameter(material, HASH_USE_LIGHTING);
        ambient = ambient || BoolParameter(material, HASH_USE_AMBIENT_SH);
        all = all && material->GetEffectOption();
        // Glow is taken from the first sequence alone, and stays off if that sequence has no
        // material.
        if (i == 0)
        {
            glow = BoolParameter(material, HASH_GLOW);
        }
    }
    if (m_Loaded == 0)
    {
        m_HasAlpha = alpha ? 1 : 0;
    }
    m_SecondMaterialFlag = punch ? 1 : 0;
    m_Glow = glow ? 1 : 0;
    m_Lighting = lighting ? 1 : 0;
    m_Ambient = ambient ? 1 : 0;
    m_AllMaterials = all ? 1 : 0;
}

// Works out the alpha flag from the current materials even for a loaded mesh, where ScanMaterials
// would keep the recorded value.
void CGeometryMesh::RecomputeAlpha()
{
    CSequenceBuffer* sequences = GetSequenceBuffer();
    bool alpha = false;
    for (u32 i = 0; sequences != nullptr && i < sequences->GetSize(); ++i)
    {
        IMaterial* material = FindMaterial(sequences->GetSequences()[i].m_MaterialKey);
        alpha = alpha || (material != nullptr && material->IsAlpha());
    }
    m_HasAlpha = alpha ? 1 : 0;
}

// Makes the mesh ready to draw, once; later calls return at once. The order matters: shared
// buffers are resolved before validation, and validation comes before binding, so buffers that do
// not fit together are not handed to the render data.
void CGeometryMesh::Prepare()
{
    if (m_Prepared != 0)
    {
        return;
    }
    // Set before the work starts, so a call that comes back to this mesh through the clone sources
    // ends here.
    m_Prepared = 1;
    // Runs before shared buffers are attached, so a mesh that still waits for its source's
    // vertices keeps the bounds it already has.
    ComputeAabb();
    ResolveSharedBuffers();
    if (m_CloneSource != nullptr && m_CloneSource->m_Prepared == 0)
    {
        m_CloneSource->Prepare();
    }
    // Buffers of source meshes meet this mesh's only now.
    m_Drawable = Validate(m_Mesh.m_Vertices, m_Mesh.m_Faces, m_Mesh.m_Sequences) ? 1 : 0;
    if (m_Drawable != 0)
    {
        BindBuffers();
        if (m_CloneSource == nullptr && m_RenderData != nullptr)
        {
            m_RenderData->AfterBind();
        }
    }
    ScanMaterials();
    u32 bytes = 0;
    // Buffer memory is counted on the source mesh only. A clone reports 0, so shared buffers are
    // not added up twice.
    if (m_CloneSource == nullptr)
    {
        for (u32 handle : {m_Mesh.m_Vertices, m_Mesh.m_Faces, m_Mesh.m_Sequences})
        {
            if (CHardwareBufferBase* buffer = BufferAs<CHardwareBufferBase>(handle))
                bytes += buffer->GetElementSize() * buffer->GetSize();
        }
        bytes += m_RenderData != nullptr ? m_RenderData->GetMemorySize() : 0;
    }
    SetMemorySize(bytes);
}

// ---- face trees -----------------------------------------------------------------------

u32 CGeometryMesh::LoadFaceTree(const char* name)
{
    CFaceTreeManager* manager = CFaceTreeManager::Instance();
    m_FaceTree = manager != nullptr ? manager->Load(name, CLASS_TAG_FACE_TREE, nullptr) : 0;
    return m_FaceTree;
}

// Builds a face tree from the main buffers and returns its key, or 0 on failure, in which case
// m_FaceTree keeps its old value. Only the list part of each sequence is used; strips add no
// faces. Without includeAlpha, alpha and punch-through sequences are left out, while those with no
// material found are kept.
u32 CGeometryMesh::CreateFaceTree(bool includeAlpha)
{
    CFaceTreeManager* manager = CFaceTreeManager::Instance();
    CVertexBufferBase* vertices = GetVertexBuffer();
    CFaceBuffer* faces = GetFaceBuffer();
    CSequenceBuffer* sequences = GetSequenceBuffer();
    // The tree stores vertex indices and face numbers in 16 bits, which sets the limit of 65535
    // for both buffers.
    if (manager == nullptr || vertices == nullptr || faces == nullptr || sequences == nullptr ||
        vertices->GetSize() > 0xFFFF || faces->GetSize() > 0xFFFF ||
        GetVertexElementOffset(vertices->GetFormat(), 1) < 0)
    {
        return 0;
    }
    // Positions are copied out tightly, three floats each, because Build expects them so while the
    // vertex buffer holds whole vertices.
    std::vector<f32> positions(size_t(vertices->GetSize()) * 3);
    for (u32 i = 0; i < vertices->GetSize(); ++i)
    {
        std::memcpy(&positions[size_t(i) * 3], vertices->GetElementPointer(VERTEX_POSITION, i), 12);
    }
    std::vector<SFaceTreeFace> list;
    for (u32 s = 0; s < sequences->GetSize(); ++s)
    {
        const CMeshSequence& q = sequences->GetSequences()[s];
        IMaterial* material = FindMaterial(q.m_MaterialKey);
        if (!includeAlpha && material != nullptr && (material->IsAlpha() || material->IsPunchThrough()))
        {
            continue;
        }
        // m_ListFirst counts indices and faces have three, so a list starting at index 12 begins
        // at face 4. The loop also stops at the end of the face buffer. The number stored is that
        // of the face in the mesh, so a hit leads back to it even when sequences were skipped.
        const u32 first = q.m_ListFirst / 3;
        for (u32 j = 0; j < q.m_ListCount && first + j < faces->GetSize(); ++j)
        {
            const CFace16& f = faces->GetFaces()[first + j];
            list.push_back(SFaceTreeFace{f.m_Index[0], f.m_Index[1], f.m_Index[2], u16(first + j)});
        }
    }
    char name[RESOURCE_NAME_MAX + 1];
    // Nine characters are kept free for "_facetree", so the suffix is not cut off a long mesh
    // name.
    std::snprintf(name, sizeof name, "%.*s_facetree", int(RESOURCE_NAME_MAX - 9), GetName());
    const u32 key = manager->Load(name, CLASS_TAG_FACE_TREE, nullptr);
    CFaceTree* tree = manager->Get(key);
    if (tree == nullptr || !tree->Build(positions.data(), vertices->GetSize(), list.data(), u32(list.size())))
    {
        return 0;
    }
    m_FaceTree = key;
    return key;
}

// ---- cloning --------------------------------------------------------------------------

CGeometryMesh* CGeometryMesh::Clone(CGeometryMesh* source, bool withMaterials, CResourceBank* context,
                                    bool privateVertices)
{
    CGeometryManager* manager = CGeometryManager::Instance();
    if (manager == nullptr || source == nullptr)
    {
        return nullptr;
    }
    const char* sourceName = source->GetName();
    const char* cut = std::strstr(sourceName, "_clone");
    // The name is cut at the first "_clone", so cloning "rock_clone3" gives a name like
    // "rock_clone7" and suffixes do not pile up.
    const size_t baseLength = cut != nullptr ? size_t(cut - sourceName) : std::strlen(sourceName);
    CGeometryMesh* mesh = nullptr;
    // A name already taken (a hand-made mesh of that name) takes the next number.
    for (u32 attempt = 0; attempt < 16 && mesh == nullptr; ++attempt)
    {
        char suffix[24];
        const int suffixLength = std::snprintf(suffix, sizeof suffix, "_clone%u", manager->IncrementCounter());
        // The base is shortened to what the suffix leaves, which keeps the number whole and the
        // names distinct.
        const size_t room = RESOURCE_NAME_MAX - size_t(suffixLength);
        char name[RESOURCE_NAME_MAX + 1];
        std::snprintf(name, sizeof name, "%.*s%s", int(baseLength < room ? baseLength : room), sourceName, suffix);
        mesh = manager->CreateMesh(name, source->GetClassTag());
    }
    if (mesh == nullptr)
    {
        return nullptr;
    }
    mesh->m_BoundsScale = source->m_BoundsScale;
    mesh->m_BoundsMargin = source->m_BoundsMargin;
    mesh->CopyFrom(source);
    // Must run before the handles are copied, or a source that has not been prepared would pass on
    // zero for buffers it borrows.
    source->ResolveSharedBuffers();
    // Either branch leaves the clone with one reference to give back: that of the new copy, or the
    // one added to the shared buffer.
    auto vertexEntry = [&](u32 handle) -> u32
    {
        CVertexBufferBase* vertices = BufferAs<CVertexBufferBase>(handle);
        if (vertices != nullptr && (mesh->HasDynamicVertices() != 0 || privateVertices))
        {
            return vertices->Clone();
        }
        AddRefHandle(handle);
        return handle;
    };
    auto shared = [](u32 handle) -> u32
    {
        AddRefHandle(handle);
        return handle;
    };
    mesh->m_Mesh.m_Vertices = vertexEntry(source->m_Mesh.m_Vertices);
    mesh->m_Mesh.m_Instances = shared(source->m_Mesh.m_Instances);
    mesh->m_Mesh.m_Faces = shared(source->m_Mesh.m_Faces);
    mesh->m_Secondary.m_Vertices = vertexEntry(source->m_Secondary.m_Vertices);
    mesh->m_Secondary.m_Instances = shared(source->m_Secondary.m_Instances);
    mesh->m_Secondary.m_Faces = shared(source->m_Secondary.m_Faces);
    mesh->m_Secondary.m_Sequences = shared(source->m_Secondary.m_Sequences);
    mesh->m_UserWord = source->m_UserWord;
    mesh->m_ClassWord = source->m_ClassWord;
    mesh->m_Loaded = source->m_Loaded;
    if (mesh->m_RenderData != nullptr)
    {
        mesh->m_RenderData->SetSource(source->m_RenderData);
    }
    CSequenceBuffer* sequences = source->GetSequenceBuffer();
    CHardwareBufferManager* buffers = Buffers();
    if (withMaterials && sequences != nullptr && buffers != nullptr)
    {
        const u32 count = sequences->GetSize();
        // The clone needs its own sequence buffer here, since writing new material keys into the
        // shared one would change the source too.
        mesh->m_Mesh.m_Sequences = buffers->CreateBuffer(CLASS_TAG_SEQUENCE_BUFFER, count);
        CSequenceBuffer* copy = mesh->GetSequenceBuffer();
        for (u32 i = 0; copy != nullptr && i < count; ++i)
        {
            CMeshSequence s = sequences->GetSequences()[i];
            IMaterial* material = FindMaterial(s.m_MaterialKey);
            const u32 clone = material != nullptr ? material->CloneFor(context) : 0;
            // A material that is missing or could not be cloned keeps the original key.
            s.m_MaterialKey = clone != 0 ? clone : s.m_MaterialKey;
            copy->GetSequences()[i] = s;
        }
    }
    else
    {
        mesh->m_Mesh.m_Sequences = shared(source->m_Mesh.m_Sequences);
    }
    // Kept as a plain pointer without a reference. Prepare follows it to prepare the source first,
    // so the source must still exist then.
    mesh->m_CloneSource = source;
    mesh->m_Bounds = source->m_Bounds;
    mesh->m_Unsaved = source->m_Unsaved;
    mesh->m_HasAlpha = source->m_HasAlpha;
    mesh->m_Glow = source->m_Glow;
    mesh->m_Lighting = source->m_Lighting;
    mesh->m_Ambient = source->m_Ambient;
    if (context != nullptr)
    {
        context->Add(mesh);
    }
    return mesh;
}

// ---- noise ------------------------------------------------------------------------------

void CGeometryNoise::Update(f32 dt)
{
    (void)dt;
    CVertexBufferBase* vertices = GetVertexBuffer();
    if (vertices == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < vertices->GetSize(); ++i)
    {
        u8* position = vertices->GetElementPointer(VERTEX_POSITION, i);
        if (position == nullptr)
        {
            return;
        }
        // Gives 0 to 0.999 in steps of 0.001, so the shift runs from -0.5 to 0.499 times
        // AMPLITUDE. One value serves the three axes, which moves the vertex along a diagonal.
        const f32 h = f32(std::rand() % 1000) / 1000.0f;
        f32 p[3];
        std::memcpy(p, position, sizeof p);
        for (f32& c : p)
        {
            c += (h - 0.5f) * AMPLITUDE;
        }
        std::memcpy(position, p, sizeof p);
    }
    UploadDeformation();
}

// ---- manager -------------------------------------------------------------------------------

CGeometryManager::CGeometryManager(u32 poolSize) : CResourceManager<CGeometryMesh>(poolSize, poolSize)
{
    // Registers this manager for the geometry mesh section of resource banks.
    SetBankSectionManager(eBankSectionGeometryMesh, this);
}

CGeometryManager::~CGeometryManager()
{
    // The meshes are gathered first because Destroy removes entries from m_Resources, which must
    // not change while ForEach walks it.
    std::vector<CGeometryMesh*> meshes;
    m_Resources.ForEach([&](u32, CGeometryMesh* mesh) { meshes.push_back(mesh); });
    for (CGeometryMesh* mesh : meshes)
    {
        Destroy(mesh);
    }
}

// Key 0 means no mesh and is not looked up.
CGeometryMesh* CGeometryManager::Get(u32 key)
{
    CGeometryMesh** found = key != 0 ? m_Resources.FindValue(key) : nullptr;
    return found != nullptr ? *found : nullptr;
}

// Makes an empty object through the factory by class tag; the path plays no part. An object that
// is not a geometry mesh is deleted and null is returned, as for an unknown tag.
CGeometryMesh* CGeometryManager::Create(const char* path, u32 classTag)
{
    (void)path;
    CFactory* factory = CFactory::GetInstance();
    CFactory::Creator creator = factory != nullptr ? factory->Find(classTag) : nullptr;
    if (creator == nullptr)
    {
        return nullptr;
    }
    CBase* object = creator();
    auto* mesh = dynamic_cast<CGeometryMesh*>(object);
    if (mesh == nullptr)
    {
        delete object;
    }
    return mesh;
}

// Refuses a name and class already in use by returning null, which is what lets Clone try its next
// number instead of receiving an existing mesh.
CGeometryMesh* CGeometryManager::CreateMesh(const char* name, u32 classTag)
{
    if (Get(GetKey(name, classTag)) != nullptr)
    {
        return nullptr;
    }
    u32 key = 0;
    return LoadResource(name, classTag, nullptr, &key);
}

// Takes the mesh out of the manager's lists, releases its buffers and then deletes it. Null is
// ignored. Other holders of the pointer, such as a clone's m_CloneSource, are not told.
void CGeometryManager::Destroy(CResourceBase* resource)
{
    auto* mesh = static_cast<CGeometryMesh*>(resource);
    if (mesh == nullptr)
    {
        return;
    }
    u32 key = 0;
    bool found = false;
    // The table is searched by pointer, and the entry is removed only after the walk has ended.
    m_Resources.ForEach(
        [&](u32 k, CGeometryMesh* value)
        {
            if (!found && value == mesh)
            {
                key = k;
                found = true;
            }
        });
    if (found)
    {
        m_Resources.Remove(key);
    }
    // The list may hold the mesh more than once, so the search repeats until Find gives an index
    // outside it.
    for (u32 i = m_LastLoaded.Find(mesh); i < m_LastLoaded.GetCount(); i = m_LastLoaded.Find(mesh))
    {
        m_LastLoaded.RemoveAt(i);
    }
    mesh->ReleaseBuffers();
    // With a render interface, commands already submitted may still point to the mesh's render
    // data, so deletion is queued. Without one the mesh is deleted directly.
    if (CRenderInterface::GetInstance() != nullptr)
    {
        QueueDeferredDelete(mesh);
    }
    else
    {
        delete mesh;
    }
}

// Returns 0 while no geometry manager exists.
u32 GetGeometryMemoryUsed()
{
    CGeometryManager* manager = CGeometryManager::Instance();
    return manager != nullptr ? manager->GetMemoryUsed() : 0;
}

} // namespace Kavu
