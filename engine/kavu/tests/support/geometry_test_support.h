// The scene's managers for a test (class factory, hardware buffers,
// geometry meshes, face trees, a table of materials) and "geo" banks
// written by jxscene from a description.
#pragma once

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"
#include "tests/support/material_test_support.h"
#include "tests/support/stream_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KavuTest
{

// Owns one manager of each kind for as long as a test needs them. The accessors hand out
// references that are good only while this object lives.
class CSceneManagers
{
public:
    CSceneManagers()
        : m_Factory(new Kavu::CFactory), m_Buffers(new Kavu::CHardwareBufferManager),
          m_Geometry(new Kavu::CGeometryManager), m_Trees(new Kavu::CFaceTreeManager)
    {
    }
    // The bank lets go of its resources while the managers still exist, then meshes and trees go
    // before the buffers. Left to the reverse order of the members, the trees would go before the
    // geometry. The factory and the materials outlast all of these resets.
    ~CSceneManagers()
    {
        m_Bank.ReleaseAll();
        m_Geometry.reset();
        m_Trees.reset();
        m_Buffers.reset();
    }
    Kavu::CGeometryManager& Geometry() { return *m_Geometry; }
    Kavu::CHardwareBufferManager& Buffers() { return *m_Buffers; }
    Kavu::CFaceTreeManager& Trees() { return *m_Trees; }
    Kavu::CResourceBank& Bank() { return m_Bank; }
    CTableMaterialSource& Materials() { return m_Materials; }
    // Turns the name into a key first. QuadMesh relies on a null result for a mesh not made yet.
    Kavu::CGeometryMesh* Mesh(const char* name) { return m_Geometry->Get(m_Geometry->GetKey(name, 0)); }
    // The mesh "quad", a unit square from (-1, -1) to (1, 1) at height 0,
    // made on first use.
    Kavu::CGeometryMesh* QuadMesh()
    {
        if (Kavu::CGeometryMesh* made = Mesh("quad"))
            return made;
        Kavu::CGeometryMesh* mesh = m_Geometry->CreateMesh("quad", Kavu::CLASS_TAG_GEOMETRY_MESH);
        EXPECT_TRUE(mesh->CreateBuffers(4, 2, 1));
        // The corners run anticlockwise seen from positive z, starting at (-1, -1).
        const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (u32 i = 0; i < 4; ++i)
        {
            Kavu::CGenericVertex v;
            v.m_Position = CKVector3(corners[i][0], corners[i][1], 0.0f);
            mesh->GetVertexBuffer()->SetVertex(i, v);
        }
        // Both faces share the diagonal from corner 0 to corner 2 and keep the same winding, so
        // the quad faces one way.
        mesh->GetFaceBuffer()->GetFaces()[0] = Kavu::CFace16{{0, 1, 2}};
        mesh->GetFaceBuffer()->GetFaces()[1] = Kavu::CFace16{{0, 2, 3}};
        // Comes last, when the vertices and faces are already in the buffers.
        mesh->Prepare();
        return mesh;
    }

    // Members are built in this order, so the factory exists before the managers and is destroyed
    // after them.
    std::unique_ptr<Kavu::CFactory> m_Factory;
    std::unique_ptr<Kavu::CHardwareBufferManager> m_Buffers;
    std::unique_ptr<Kavu::CGeometryManager> m_Geometry;
    std::unique_ptr<Kavu::CFaceTreeManager> m_Trees;
    CTableMaterialSource m_Materials;
    Kavu::CResourceBank m_Bank;
};

// A parse error fails the test without stopping it, and the caller still gets whatever the parser
// left in the scene.
inline JxScene::SScene ParseScene(const std::string& xml)
{
    JxScene::SScene scene;
    std::string error;
    EXPECT_TRUE(JxScene::ParseScene(xml, &scene, &error)) << error;
    return scene;
}

// The materials a description names, registered in the stand-in with
// their effects.
inline void RegisterMaterials(const JxScene::SScene& scene, CTableMaterialSource& materials, bool prepare)
{
    // Each entry maps a material name to its effect name. Add replaces a material already
    // registered under the same key.
    for (const auto& m : scene.m_Materials)
    {
        materials.Add(m.first, m.second, prepare);
    }
}

// Loads the bank's three sections; keys of the meshes loaded.
inline bool LoadBank(std::vector<u8> bytes, Kavu::CResourceBank& bank, bool big = false,
                     std::vector<u32>* keys = nullptr)
{
    // The stream takes over the bytes and lives only for this call. The load is given room for 64
    // keys.
    SReadStream stream(std::move(bytes), big);
    u32 found[64];
    u32 count = 0;
    const bool ok = Kavu::LoadGeometryResources("test.geo", &stream.m_File, &bank, found, 64, &count);
    if (keys != nullptr)
    {
        // Replaces what the caller's list held, also when the load failed.
        keys->assign(found, found + count);
    }
    return ok;
}

// Writes into a memory file created with 1 MiB and returns a copy of the bytes written, since the
// file goes away on return. With big set, the file swaps the byte order. A failed save fails the
// test but still returns the bytes.
inline std::vector<u8> SaveObject(Kavu::CBase& object, bool big = false)
{
    CKMemoryFile out;
    out.Create(1u << 20, eReadWrite, big ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE, "saved");
    EXPECT_TRUE(object.Save(&out));
    return std::vector<u8>(out.GetData(), out.GetData() + out.GetFileSize());
}

} // namespace KavuTest
