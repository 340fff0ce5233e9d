/*
 * Loads a mesh scene from an archive, owns it, and prepares it for drawing. CPyroAse::Read fills
 * four arrays in file order, and later records turn the ids they hold into pointers to earlier
 * ones, so the order of the sections matters. Reading stops at the first failure and leaves a
 * partly filled scene that Destroy can still release. After a successful read, CreateMeshBuffers
 * expands the meshes that instances use into device vertex buffers, and CreateImageBitmaps turns
 * image bytes into bitmaps. Both may be called again, since they pass over what already exists.
 */
#include "pyro/scene/jx_pyro_ase.h"

#include "pyro/base/jx_pyro_report.h"
#include "pyro/file/jx_pyro_library.h"

#include <climits>
#include <cstring>
#include <memory>

namespace PyroParticles
{

namespace
{
// Bytes the smallest record of each kind takes on file.
constexpr s64 IMAGE_RECORD_BYTES = 4 + 1 + 4;
// Id, 13 values and two map flags, 64 bytes in all. A nonzero flag adds a 24-byte map, which the
// minimum leaves out.
constexpr s64 MATERIAL_RECORD_BYTES = 4 + 13 * 4 + 4 + 4;
// A type word; what follows depends on the type.
constexpr s64 OBJECT_RECORD_BYTES = 4;
// Instance id, object id and three scale floats, 20 bytes. This record has no variable part.
constexpr s64 INSTANCE_RECORD_BYTES = 4 + 4 + 12;

// Returns false in every case, so a reader can fail the archive and leave in one statement. An
// archive that has already failed gets no second report, which keeps the first cause as the one
// logged.
bool Refuse(Engine::CArchive& ar, const char* what, s64 a, s64 b)
{
    if (!ar.IsFailed())
    {
        Report("Invalid Pyro mesh scene: %s (%lld, %lld)", what, (long long)a, (long long)b);
        ar.Fail();
    }
    return false;
}

// Serves mesh faces and texture faces alike, as both are three u32 indices. The values are stored
// unchecked; CheckIndices tests them once the whole mesh is in.
void ReadFaces(Engine::CArchive& ar, CPyroAseFace* faces, s32 count)
{
    for (s32 i = 0; i < count; ++i)
    {
        for (u32& index : faces[i].i)
        {
            index = ar.ReadU32();
        }
    }
}
} // namespace

// --- objects -----------------------------------------------------------------

CPyroAseMesh::~CPyroAseMesh()
{
    delete[] m_Vertices;
    delete[] m_Faces;
    delete m_VertexBuffer;
    delete m_Extra;
    // Channels have no destructor of their own, so their arrays are released here. Unread channels
    // hold null, which delete[] ignores.
    for (CPyroAseMapChannel& c : m_Channels)
    {
        delete[] c.m_TexVertices;
        delete[] c.m_TexFaces;
    }
}

bool CPyroAseObject::Read(Engine::CArchive& ar, s32)
{
    m_Id = ar.ReadU32();
    // The name is read only to move the archive past it; the object does not keep it.
    Engine::CString name;
    ar.ReadString(name);
    for (auto& row : m_Matrix)
    {
        for (f32& v : row)
        {
            v = ar.ReadF32();
        }
    }
    return !ar.IsFailed();
}

// Reads texture vertices (8 bytes each), then texture faces (12 bytes each), each behind its own
// count. A zero count leaves the pointer null. Arrays are attached to the channel before they are
// filled, so the mesh destructor frees them if reading fails midway.
bool CPyroAseGeomObject::ReadChannel(Engine::CArchive& ar, CPyroAseMapChannel& channel)
{
    s32 count = ar.ReadS32();
    if (count != 0)
    {
        if (!ar.CheckCount(count, 8))
        {
            return false;
        }
        channel.m_TexVertices = new CPyroAseTexVertex[size_t(count)];
        channel.m_NumTexVertices = count;
        for (s32 i = 0; i < count; ++i)
        {
            channel.m_TexVertices[i].u = ar.ReadF32();
            channel.m_TexVertices[i].v = ar.ReadF32();
        }
    }
    count = ar.ReadS32();
    if (count != 0)
    {
        if (!ar.CheckCount(count, 12))
        {
            return false;
        }
        channel.m_TexFaces = new CPyroAseFace[size_t(count)];
        channel.m_NumTexFaces = count;
        ReadFaces(ar, channel.m_TexFaces, count);
    }
    return !ar.IsFailed();
}

// Guards CreateMeshBuffer, which indexes the arrays without tests of its own. It covers just what
// that method reads: the mesh faces and as many channel 0 texture faces as there are mesh faces.
bool CPyroAseGeomObject::CheckIndices(Engine::CArchive& ar)
{
    const CPyroAseMesh& mesh = m_Mesh;
    // Each face becomes 3 * 24 = 72 bytes, so at most 29,826,161 faces pass. CreateMeshBuffer
    // computes this size in s32; here the s64 cast keeps the test itself from overflowing.
    if (s64(mesh.m_NumFaces) * 3 * PYRO_MESH_VERTEX_SIZE > INT_MAX)
    {
        return Refuse(ar, "too many faces", mesh.m_NumFaces, 0);
    }
    for (s32 f = 0; f < mesh.m_NumFaces; ++f)
    {
        for (u32 index : mesh.m_Faces[f].i)
        {
            // With no vertices the limit is 0, so a mesh that has faces but no vertices is refused
            // at its first index.
            if (index >= u32(mesh.m_NumVertices))
            {
                return Refuse(ar, "face index past the vertices", index, mesh.m_NumVertices);
            }
        }
    }
    // The vertex buffer takes its texture coordinates from channel 0, one
    // texture face per face.
    const CPyroAseMapChannel& channel = mesh.m_Channels[0];
    // A mesh with faces but no channel 0 stops here, with 0 texture faces. Surplus texture faces
    // are accepted.
    if (channel.m_NumTexFaces < mesh.m_NumFaces)
    {
        return Refuse(ar, "fewer texture faces than faces", channel.m_NumTexFaces, mesh.m_NumFaces);
    }
    for (s32 f = 0; f < mesh.m_NumFaces; ++f)
    {
        for (u32 index : channel.m_TexFaces[f].i)
        {
            if (index >= u32(channel.m_NumTexVertices))
            {
                return Refuse(ar, "texture face index past the texture vertices", index, channel.m_NumTexVertices);
            }
        }
    }
    return true;
}

// The record holds the base object, vertices, faces, mapping channels and a material id, in that
// order. m_Scene must be set beforehand, because the material is looked up through it.
bool CPyroAseGeomObject::Read(Engine::CArchive& ar, s32 version)
{
    if (!CPyroAseObject::Read(ar, version))
    {
        return false;
    }
    CPyroAseMesh& mesh = m_Mesh;
    s32 count = ar.ReadS32();
    if (count != 0)
    {
        if (!ar.CheckCount(count, 12))
        {
            return false;
        }
        mesh.m_Vertices = new CPyroAseVertex[size_t(count)];
        mesh.m_NumVertices = count;
        for (s32 i = 0; i < count; ++i)
        {
            mesh.m_Vertices[i].x = ar.ReadF32();
            mesh.m_Vertices[i].y = ar.ReadF32();
            mesh.m_Vertices[i].z = ar.ReadF32();
        }
    }
    count = ar.ReadS32();
    if (count != 0)
    {
        if (!ar.CheckCount(count, 12))
        {
            return false;
        }
        mesh.m_Faces = new CPyroAseFace[size_t(count)];
        mesh.m_NumFaces = count;
        ReadFaces(ar, mesh.m_Faces, count);
    }
    u32 channels = ar.ReadU32();
    // The channels live in a fixed array, so the count must be tested before the loop writes to
    // it; exactly 128 still fits.
    if (channels > u32(PYRO_ASE_CHANNELS))
    {
        return Refuse(ar, "more mapping channels than there are", channels, PYRO_ASE_CHANNELS);
    }
    for (u32 c = 0; c < channels; ++c)
    {
        if (!ReadChannel(ar, mesh.m_Channels[c]))
        {
            return false;
        }
    }
    // An id that matches no material gives null and does not fail the read.
    m_Material = m_Scene->FindMaterial(ar.ReadU32());
    return !ar.IsFailed() && CheckIndices(ar);
}

CPyroAseMesh* CPyroAseInstance::GetMesh() const
{
    // The type code is what justifies the static_cast below, so a new object kind must return a
    // different code.
    if (m_Object == nullptr || m_Object->GetType() != PYRO_ASE_GEOM_OBJECT)
    {
        return nullptr;
    }
    return &static_cast<CPyroAseGeomObject*>(m_Object)->m_Mesh;
}

// --- scene -------------------------------------------------------------------

bool CPyroAse::ReadImages(Engine::CArchive& ar)
{
    s32 count = ar.ReadS32();
    if (count == 0)
    {
        return !ar.IsFailed();
    }
    if (!ar.CheckCount(count, IMAGE_RECORD_BYTES))
    {
        return false;
    }
    m_Images = new CPyroAseImage[size_t(count)];
    m_NumImages = count;
    for (s32 i = 0; i < count; ++i)
    {
        CPyroAseImage& image = m_Images[i];
        image.m_Scene = this;
        image.m_Id = ar.ReadU32();
        Engine::CString name;
        ar.ReadString(name);
        // An image of size 0 is accepted and keeps a null m_Data.
        s32 size = ar.ReadS32();
        if (size != 0)
        {
            if (!ar.CheckCount(size, 1))
            {
                return false;
            }
            image.m_Data = new u8[size_t(size)];
            image.m_Size = size;
            ar.ReadBytes(image.m_Data, size);
        }
    }
    return !ar.IsFailed();
}

// Returns a map even when the archive runs out midway; ReadMaterials attaches it to its material
// first and tests for failure afterwards, so Destroy can free it. An unknown image id leaves
// m_Image null.
CPyroAseMap* CPyroAse::ReadMap(Engine::CArchive& ar)
{
    CPyroAseMap* map = new CPyroAseMap;
    map->m_Scene = this;
    for (u32& v : map->m_Values)
    {
        v = ar.ReadU32();
    }
    map->m_Image = FindImage(ar.ReadU32());
    return map;
}

bool CPyroAse::ReadMaterials(Engine::CArchive& ar)
{
    s32 count = ar.ReadS32();
    if (count == 0)
    {
        return !ar.IsFailed();
    }
    if (!ar.CheckCount(count, MATERIAL_RECORD_BYTES))
    {
        return false;
    }
    m_Materials = new CPyroAseMaterial[size_t(count)];
    m_NumMaterials = count;
    for (s32 i = 0; i < count; ++i)
    {
        CPyroAseMaterial& material = m_Materials[i];
        material.m_Scene = this;
        material.m_Id = ar.ReadU32();
        for (u32& v : material.m_Values)
        {
            v = ar.ReadU32();
        }
        // A nonzero word says that a map record follows directly; zero means the next word belongs
        // to whatever comes after.
        if (ar.ReadU32() != 0)
        {
            material.m_Map1 = ReadMap(ar);
        }
        if (ar.ReadU32() != 0)
        {
            material.m_Map2 = ReadMap(ar);
        }
        if (ar.IsFailed())
        {
            return false;
        }
    }
    return true;
}

bool CPyroAse::ReadObjects(Engine::CArchive& ar, s32 version)
{
    s32 count = ar.ReadS32();
    if (count == 0)
    {
        return !ar.IsFailed();
    }
    if (!ar.CheckCount(count, OBJECT_RECORD_BYTES))
    {
        return false;
    }
    // The trailing () sets every slot to null. If object 2 of 5 fails to read, slots 3 and 4 stay
    // null and Destroy can still delete all five.
    m_Objects = new CPyroAseObject*[size_t(count)]();
    m_NumObjects = count;
    for (s32 i = 0; i < count; ++i)
    {
        u32 type = ar.ReadU32();
        if (type != PYRO_ASE_GEOM_OBJECT)
        {
            // No other kind has a record; nothing after it could be read.
            return Refuse(ar, "unknown object type", type, i);
        }
        CPyroAseGeomObject* object = new CPyroAseGeomObject;
        object->m_Scene = this;
        // Stored before Read runs, so that the scene already owns the object if its record turns
        // out bad.
        m_Objects[i] = object;
        if (!object->Read(ar, version))
        {
            return false;
        }
    }
    return true;
}

bool CPyroAse::ReadInstances(Engine::CArchive& ar)
{
    s32 count = ar.ReadS32();
    if (count == 0)
    {
        return !ar.IsFailed();
    }
    if (!ar.CheckCount(count, INSTANCE_RECORD_BYTES))
    {
        return false;
    }
    m_Instances = new CPyroAseInstance[size_t(count)];
    m_NumInstances = count;
    for (s32 i = 0; i < count; ++i)
    {
        CPyroAseInstance& instance = m_Instances[i];
        instance.m_Id = ar.ReadU32();
        // Several instances may name the same object and then share its mesh. An unknown id leaves
        // the instance without an object.
        instance.m_Object = FindObject(ar.ReadU32());
        for (f32& s : instance.m_Scale)
        {
            s = ar.ReadF32();
        }
    }
    return !ar.IsFailed();
}

bool CPyroAse::Read(Engine::CArchive& ar, s32 version)
{
    // Maps look up images, geometry objects look up materials, and instances look up objects, so
    // each section must be complete before the next. The && chain skips the remaining sections
    // after a failure.
    return ReadImages(ar) && ReadMaterials(ar) && ReadObjects(ar, version) && ReadInstances(ar);
}

// Pointers and counts are reset as they are released, so the destructor may run this again after
// an explicit call. Pointers obtained from the scene earlier dangle afterwards.
void CPyroAse::Destroy()
{
    delete[] m_Instances;
    m_Instances = nullptr;
    m_NumInstances = 0;
    for (s32 i = 0; i < m_NumObjects; ++i)
    {
        delete m_Objects[i];
    }
    delete[] m_Objects;
    m_Objects = nullptr;
    m_NumObjects = 0;
    for (s32 i = 0; i < m_NumImages; ++i)
    {
        CPyroAseImage& image = m_Images[i];
        PyroGraphics::CBitmap* bitmap = image.m_DeviceBitmap;
        // A bitmap may point at the image's own bytes, which are freed further down. Only a
        // separate buffer is released here; without the comparison the shared bytes would be freed
        // twice.
        if (bitmap != nullptr && bitmap->m_Data != image.m_Data)
        {
            delete[] static_cast<const u8*>(bitmap->m_Data);
        }
        delete bitmap;
        delete image.m_Extra;
        delete[] image.m_Data;
    }
    // Materials do not free their maps, so this has to happen before the material array goes.
    for (s32 i = 0; i < m_NumMaterials; ++i)
    {
        delete m_Materials[i].m_Map1;
        delete m_Materials[i].m_Map2;
    }
    delete[] m_Images;
    m_Images = nullptr;
    m_NumImages = 0;
    delete[] m_Materials;
    m_Materials = nullptr;
    m_NumMaterials = 0;
}

void CPyroAse::CreateMeshBuffer(PyroGraphics::IDevice* device, CPyroAseMesh* mesh)
{
    // A null mesh is accepted because GetMesh returns null for an instance without a geometry
    // object.
    if (mesh == nullptr || mesh->m_VertexBuffer != nullptr)
    {
        return;
    }
    s32 count = 3 * mesh->m_NumFaces;
    PyroGraphics::IVertexBuffer2* buffer = nullptr;
    // On failure m_VertexBuffer stays null, so a later call tries again.
    if (device == nullptr ||
        device->CreateVertexBuffer2(&buffer, count, PYRO_MESH_VERTEX_SIZE, PyroGraphics::VERTEX_FORMAT_24, 0) < 0 ||
        buffer == nullptr)
    {
        Report("Unable to create mesh vertex buffer");
        return;
    }
    // From here the mesh owns the buffer and its destructor deletes it, whatever the copy below
    // returns.
    mesh->m_VertexBuffer = buffer;
    // The reader checked every index against its array.
    std::unique_ptr<u8[]> bytes(new u8[size_t(count) * PYRO_MESH_VERTEX_SIZE]);
    u8* out = bytes.get();
    const CPyroAseMapChannel& channel = mesh->m_Channels[0];
    const u32 white = 0xFFFFFFFF;
    for (s32 f = 0; f < mesh->m_NumFaces; ++f)
    {
        for (s32 k = 0; k < 3; ++k)
        {
            // Position and texture coordinates have separate indices, so corners are written out
            // in full and not shared between faces. Corner k of face f starts at byte (3f + k) *
            // 24: corner 1 of face 2 is at 168. Within it, position takes bytes 0-11, colour 12-15
            // and texture coordinates 16-23.
            const CPyroAseVertex& p = mesh->m_Vertices[mesh->m_Faces[f].i[k]];
            const CPyroAseTexVertex& t = channel.m_TexVertices[channel.m_TexFaces[f].i[k]];
            std::memcpy(out, &p, 12);
            std::memcpy(out + 12, &white, 4);
            std::memcpy(out + 16, &t, 8);
            out += PYRO_MESH_VERTEX_SIZE;
        }
    }
    if (buffer->CopyData(bytes.get(), 0, count * PYRO_MESH_VERTEX_SIZE, 1) < 0)
    {
        Report("Can't copy buffer data to mesh vertex buffer");
    }
}

// Goes through instances, not objects, so an object that no instance uses gets no buffer. A shared
// object is built once, as the second call finds its buffer in place.
void CPyroAse::CreateMeshBuffers(PyroGraphics::IDevice* device)
{
    for (s32 i = 0; i < m_NumInstances; ++i)
    {
        if (m_Instances[i].m_Object != nullptr)
        {
            CreateMeshBuffer(device, m_Instances[i].GetMesh());
        }
    }
}

void CPyroAse::CreateImageBitmaps(CPyroParticleLibrary* library)
{
    for (s32 i = 0; i < m_NumImages; ++i)
    {
        CPyroAseImage& image = m_Images[i];
        // Images that already have either device object are left alone, so a repeated call only
        // fills in those still missing.
        if (image.m_Extra != nullptr || image.m_DeviceBitmap != nullptr)
        {
            continue;
        }
        if (library == nullptr || !library->CreateBitmap(&image.m_DeviceBitmap, image.m_Data, image.m_Size))
        {
            // Destroy dereferences any non-null bitmap, and the test above would skip it, so a
            // failed attempt must leave null. The loop then goes on to the next image.
            image.m_DeviceBitmap = nullptr;
            Report("Can't create mesh bitmap");
        }
    }
}

// A linear search in which the first match wins if ids repeat. The result points into the scene's
// array and is valid until Destroy.
CPyroAseImage* CPyroAse::FindImage(u32 id) const
{
    for (s32 i = 0; i < m_NumImages; ++i)
        if (m_Images[i].m_Id == id)
            return &m_Images[i];
    return nullptr;
}

CPyroAseMaterial* CPyroAse::FindMaterial(u32 id) const
{
    for (s32 i = 0; i < m_NumMaterials; ++i)
        if (m_Materials[i].m_Id == id)
            return &m_Materials[i];
    return nullptr;
}

CPyroAseObject* CPyroAse::FindObject(u32 id) const
{
    // Slots can be null when reading stopped partway, hence the test before the id is compared.
    for (s32 i = 0; i < m_NumObjects; ++i)
        if (m_Objects[i] != nullptr && m_Objects[i]->m_Id == id)
            return m_Objects[i];
    return nullptr;
}

// Follows the same first-match rule as the other lookups and returns null for an unknown id.
CPyroAseInstance* CPyroAse::FindInstance(u32 id) const
{
    for (s32 i = 0; i < m_NumInstances; ++i)
        if (m_Instances[i].m_Id == id)
            return &m_Instances[i];
    return nullptr;
}

} // namespace PyroParticles
