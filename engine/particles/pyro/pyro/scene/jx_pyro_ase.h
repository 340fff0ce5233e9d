// The mesh scene an effect file may carry: images, materials with their
// maps, geometry objects with their meshes and texture channels, and the
// mesh instances that particle layers draw in place of flat quads. The scene
// owns everything in it; layers only point into it.
#pragma once

#include "pyro/device/jx_pyro_device.h"
#include "pyro/io/jx_pyro_archive.h"

namespace PyroParticles
{

class CPyroAse;
class CPyroParticleLibrary;

constexpr s32 PYRO_ASE_CHANNELS = 128;
// Object type code of a geometry object, the only kind a file holds.
constexpr u32 PYRO_ASE_GEOM_OBJECT = 1;
// Mesh vertices: x, y, z, colour, u, v.
constexpr s32 PYRO_MESH_VERTEX_SIZE = 24;

struct CPyroAseImage
{
    CPyroAse* m_Scene = nullptr;
    u32 m_Id = 0;
    u8* m_Data = nullptr;
    s32 m_Size = 0;
    // Never set by the library; released with the record when set.
    PyroGraphics::IDeviceObject* m_Extra = nullptr;
    PyroGraphics::CBitmap* m_DeviceBitmap = nullptr;
};

struct CPyroAseMap
{
    CPyroAse* m_Scene = nullptr;
    u32 m_Values[5] = {};
    CPyroAseImage* m_Image = nullptr;
};

struct CPyroAseMaterial
{
    CPyroAse* m_Scene = nullptr;
    u32 m_Id = 0;
    u32 m_Values[13] = {};
    CPyroAseMap* m_Map1 = nullptr;
    CPyroAseMap* m_Map2 = nullptr;
};

struct CPyroAseVertex
{
    f32 x, y, z;
};

struct CPyroAseFace
{
    u32 i[3];
};

struct CPyroAseTexVertex
{
    f32 u, v;
};

struct CPyroAseMapChannel
{
    CPyroAseTexVertex* m_TexVertices = nullptr;
    s32 m_NumTexVertices = 0;
    CPyroAseFace* m_TexFaces = nullptr;
    s32 m_NumTexFaces = 0;
};

struct CPyroAseMesh
{
    CPyroAseMesh() = default;
    ~CPyroAseMesh();
    CPyroAseMesh(const CPyroAseMesh&) = delete;
    CPyroAseMesh& operator=(const CPyroAseMesh&) = delete;

    CPyroAseVertex* m_Vertices = nullptr;
    s32 m_NumVertices = 0;
    CPyroAseFace* m_Faces = nullptr;
    s32 m_NumFaces = 0;
    PyroGraphics::IVertexBuffer2* m_VertexBuffer = nullptr;
    // Never created by the library; released with the mesh when set.
    PyroGraphics::IDeviceObject* m_Extra = nullptr;
    CPyroAseMapChannel m_Channels[PYRO_ASE_CHANNELS];
};

class CPyroAseObject
{
public:
    virtual ~CPyroAseObject() = default;
    virtual u32 GetType() const = 0;
    virtual void Nothing() {}
    // False when the record cannot be right (the archive has failed then).
    virtual bool Read(Engine::CArchive& ar, s32 version);

    CPyroAse* m_Scene = nullptr;
    u32 m_Id = 0;
    f32 m_Matrix[3][4] = {};
};

class CPyroAseGeomObject : public CPyroAseObject
{
public:
    u32 GetType() const override { return PYRO_ASE_GEOM_OBJECT; }
    bool Read(Engine::CArchive& ar, s32 version) override;

    CPyroAseMesh m_Mesh;
    CPyroAseMaterial* m_Material = nullptr;

private:
    bool ReadChannel(Engine::CArchive& ar, CPyroAseMapChannel& channel);
    bool CheckIndices(Engine::CArchive& ar);
};

class CPyroAseInstance
{
public:
    u32 m_Id = 0;
    f32 m_Scale[3] = {1, 1, 1};
    CPyroAseObject* m_Object = nullptr;

    CPyroAseObject* GetObject() const { return m_Object; }
    // The object's mesh, or null without a geometry object.
    CPyroAseMesh* GetMesh() const;
};

class CPyroAse
{
public:
    using CImage = CPyroAseImage;
    using CMaterial = CPyroAseMaterial;
    using CMap = CPyroAseMap;
    using CObject = CPyroAseObject;
    using CGeomObject = CPyroAseGeomObject;
    using CMesh = CPyroAseMesh;
    using CMapChannel = CPyroAseMapChannel;
    using CInstance = CPyroAseInstance;

    CPyroAse() = default;
    ~CPyroAse() { Destroy(); }
    CPyroAse(const CPyroAse&) = delete;
    CPyroAse& operator=(const CPyroAse&) = delete;

    // Reads the scene record. False when it is cut short or cannot be right
    // (the archive has failed then); what was read is still destroyable.
    bool Read(Engine::CArchive& ar, s32 version);
    void Destroy();

    // The 24-byte vertex buffer of a mesh: three vertices per face. A mesh
    // that has one already keeps it.
    static void CreateMeshBuffer(PyroGraphics::IDevice* device, CPyroAseMesh* mesh);
    // The buffers of every instance's object.
    void CreateMeshBuffers(PyroGraphics::IDevice* device);
    void CreateImageBitmaps(CPyroParticleLibrary* library);

    CPyroAseImage* FindImage(u32 id) const;
    CPyroAseMaterial* FindMaterial(u32 id) const;
    CPyroAseObject* FindObject(u32 id) const;
    CPyroAseInstance* FindInstance(u32 id) const;

    s32 GetNumImages() const { return m_NumImages; }
    CPyroAseImage* GetImage(s32 i) const { return &m_Images[i]; }
    s32 GetNumMaterials() const { return m_NumMaterials; }
    CPyroAseMaterial* GetMaterial(s32 i) const { return &m_Materials[i]; }
    s32 GetNumObjects() const { return m_NumObjects; }
    CPyroAseObject* GetObject(s32 i) const { return m_Objects[i]; }
    s32 GetNumInstances() const { return m_NumInstances; }
    CPyroAseInstance* GetInstance(s32 i) const { return &m_Instances[i]; }

private:
    bool ReadImages(Engine::CArchive& ar);
    bool ReadMaterials(Engine::CArchive& ar);
    CPyroAseMap* ReadMap(Engine::CArchive& ar);
    bool ReadObjects(Engine::CArchive& ar, s32 version);
    bool ReadInstances(Engine::CArchive& ar);

    CPyroAseImage* m_Images = nullptr;
    s32 m_NumImages = 0;
    CPyroAseMaterial* m_Materials = nullptr;
    s32 m_NumMaterials = 0;
    CPyroAseObject** m_Objects = nullptr;
    s32 m_NumObjects = 0;
    CPyroAseInstance* m_Instances = nullptr;
    s32 m_NumInstances = 0;
};

} // namespace PyroParticles
