/*
 * Reads mesh scenes and checks both the objects they become and the device calls they cause. Apart
 * from the empty scene, which is read straight from an archive, the tests load whole files through
 * a library on a recording device. Loading links materials, objects and instances by pointer and
 * puts each mesh into a vertex buffer, so the recorded calls can be examined right after Load. The
 * file and its scene belong to the fixture, and pointers into them hold while it lives.
 */
#include "pyro/scene/jx_pyro_ase.h"

#include "tests/support/pyro_effect_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace PyroParticles;
using PyroTest::CLibraryFixture;
using PyroTest::CReportRecorder;
using PyroTest::FixtureFile;

TEST(PyroScene, EmptySceneIsSixteenBytes)
{
    const u8 bytes[16] = {};
    Engine::CMemoryFile file(const_cast<u8*>(bytes), 16);
    Engine::CArchive ar(&file, false);
    CPyroAse scene;
    EXPECT_TRUE(scene.Read(ar, 0x28000));
    // The four lists are empty, and the reader must stop exactly at their end, or whatever follows
    // a scene in a file would be read from the wrong place.
    EXPECT_EQ(file.Tell(), 16);
    EXPECT_EQ(scene.GetNumImages() + scene.GetNumMaterials() + scene.GetNumObjects() + scene.GetNumInstances(), 0);
}

TEST(PyroScene, ReadsImagesMaterialsObjectsAndInstances)
{
    CLibraryFixture f;
    CPyroFile* file = f.Load(FixtureFile("scene_mesh"));
    ASSERT_NE(file, nullptr);
    const CPyroAse& scene = *file->GetScene();
    ASSERT_EQ(scene.GetNumImages(), 1);
    EXPECT_EQ(scene.GetImage(0)->m_Data, nullptr);
    EXPECT_EQ(scene.GetImage(0)->m_Size, 0);

    // A lone second map is read into Map2, naming the image.
    ASSERT_EQ(scene.GetNumMaterials(), 1);
    const CPyroAse::CMaterial& material = *scene.GetMaterial(0);
    EXPECT_EQ(material.m_Values[12], 13u);
    EXPECT_EQ(material.m_Map1, nullptr);
    ASSERT_NE(material.m_Map2, nullptr);
    EXPECT_EQ(material.m_Map2->m_Values[4], 25u);
    EXPECT_EQ(material.m_Map2->m_Image, scene.GetImage(0));

    ASSERT_EQ(scene.GetNumObjects(), 1);
    const auto* object = static_cast<const CPyroAse::CGeomObject*>(scene.GetObject(0));
    // Type 1 is the geometry object that the cast above takes for granted.
    EXPECT_EQ(object->GetType(), 1u);
    // Comparing addresses shows that the link leads to the scene's own material and not to a copy.
    EXPECT_EQ(object->m_Material, &material);
    EXPECT_EQ(object->m_Mesh.m_NumFaces, 2);

    // Two instances share the object; one names nothing.
    ASSERT_EQ(scene.GetNumInstances(), 3);
    EXPECT_EQ(scene.GetInstance(0)->m_Object, object);
    EXPECT_EQ(scene.GetInstance(1)->m_Object, object);
    EXPECT_EQ(scene.GetInstance(2)->m_Object, nullptr);
    EXPECT_EQ(scene.GetInstance(0)->m_Scale[2], 4.0f);
    const CPyroParticleLayer& layer = file->GetTemplate(0)->GetLayer(0);
    ASSERT_EQ(layer.m_Meshes.m_Count, 2);
    EXPECT_EQ(layer.m_Meshes.m_Entries[0].m_Instance, scene.GetInstance(0));
    EXPECT_EQ(layer.m_Meshes.m_Entries[1].m_Instance, scene.GetInstance(2));
    // An instance that names no object is still a valid entry in a layer's mesh list, so code that
    // draws from the list has to expect a null mesh.
    EXPECT_EQ(scene.GetInstance(2)->GetMesh(), nullptr);
}

TEST(PyroScene, MeshOfTwoFacesGivesSixWhiteVerticesOnce)
{
    CLibraryFixture f;
    CPyroFile* file = f.Load(FixtureFile("scene_mesh"));
    ASSERT_NE(file, nullptr);
    // One buffer for the object both instances name.
    std::vector<PyroTest::SDeviceCall> made = f.m_Device.Calls("CreateVertexBuffer2");
    // The mesh's buffer is the second one made; the first is not the scene's.
    ASSERT_EQ(made.size(), 2u);
    // Two faces of three corners give 6 vertices of 24 bytes; the format and the flags follow.
    EXPECT_EQ(made[1].m_Ints, (std::vector<long long>{6, 24, 0x10009, 0}));
    std::vector<PyroTest::SDeviceCall> copies = f.m_Device.Calls("CopyData");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].m_Ints[1], 0);
    // 6 x 24 = 144 bytes, the whole buffer in one copy from offset 0.
    EXPECT_EQ(copies[0].m_Ints[2], 144);
    EXPECT_EQ(copies[0].m_Ints[3], 1);
    const std::vector<u8>& bytes = copies[0].m_Bytes;
    // Face 1 is (0, 2, 3): its last corner is vertex 3 at (0, 1, 0), u v (0, 1).
    const f32 expected[6][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1},
                                {0, 0, 0, 0, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
    for (s32 v = 0; v < 6; ++v)
    {
        f32 xyz[3], uv[2];
        u32 color;
        // A vertex holds its position at byte 0, its colour at 12 and u v at 16. Copying avoids
        // reading floats through a byte pointer.
        std::memcpy(xyz, &bytes[size_t(v * 24)], 12);
        std::memcpy(&color, &bytes[size_t(v * 24 + 12)], 4);
        std::memcpy(uv, &bytes[size_t(v * 24 + 16)], 8);
        EXPECT_EQ(color, 0xFFFFFFFFu);
        EXPECT_EQ(xyz[0], expected[v][0]);
        EXPECT_EQ(xyz[1], expected[v][1]);
        EXPECT_EQ(uv[0], expected[v][3]);
        EXPECT_EQ(uv[1], expected[v][4]);
    }
}

TEST(PyroScene, ImageBitmapsNeedTheEmbeddedFlag)
{
    // 4 and 5 differ in bit 0 alone, so any difference in the result comes from that flag.
    for (u32 flags : {4u, 5u})
    {
        SCOPED_TRACE(flags);
        // Declared before the fixture, so its hook stays in place until the library is gone.
        CReportRecorder reports;
        CLibraryFixture f(flags);
        CPyroFile* file = f.Load(FixtureFile("scene_mesh"));
        ASSERT_NE(file, nullptr);
        file->CreateTextures();
        bool embedded = (flags & 1) != 0;
        EXPECT_EQ(reports.Saw("Can't create mesh bitmap"), !embedded);
        EXPECT_EQ(f.m_Device.Calls("CreateBitmap").size(), embedded ? 1u : 0u);
        EXPECT_EQ(file->GetScene()->GetImage(0)->m_DeviceBitmap != nullptr, embedded);
    }
}

TEST(PyroScene, DeviceFailuresLeaveTheSceneUsable)
{
    CReportRecorder reports;
    CLibraryFixture f;
    // Set after the fixture has initialised the library, so the failure strikes the loading of the
    // file and not Init.
    f.m_Device.m_Fail = {"CopyData"};
    CPyroFile* file = f.Load(FixtureFile("scene_mesh"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(reports.Saw("Can't copy buffer data to mesh vertex buffer"));
    // This replaces the set, so CopyData works again and creation is the one call that fails.
    f.m_Device.m_Fail = {"CreateVertexBuffer2"};
    // Without this the reports of the first load would still be there to search.
    reports.Clear();
    file = f.Load(FixtureFile("scene_mesh"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(reports.Saw("Unable to create mesh vertex buffer"));
    // The mesh itself survives without a buffer, so a drawer must test the buffer as well as the
    // mesh.
    EXPECT_EQ(file->GetScene()->GetInstance(0)->GetMesh()->m_VertexBuffer, nullptr);
}

TEST(PyroScene, MeshesThatCannotBeDrawnRefuseTheFile)
{
    for (const char* name : {"scene_unknown_type", "scene_short_channel", "scene_face_index", "scene_tex_index"})
    {
        SCOPED_TRACE(name);
        CReportRecorder reports;
        CLibraryFixture f;
        EXPECT_EQ(f.Load(FixtureFile(name)), nullptr);
        EXPECT_TRUE(reports.Saw("Invalid Pyro mesh scene"));
        // The scene is refused before any vertices reach the device.
        EXPECT_TRUE(f.m_Device.Calls("CopyData").empty());
    }
}

TEST(PyroScene, MoreThan128ChannelsRefuseTheFile)
{
    // Builds an effect whose one object has the given number of empty channels, so that the count
    // is all that differs between the two loads.
    auto effect = [](s32 channels)
    {
        std::string s = R"(<pyro version="0x28000"><scene><object id="1">)";
        for (s32 i = 0; i < channels; ++i)
            s += "<channel/>";
        return s + "</object></scene></pyro>";
    };
    CReportRecorder reports;
    CLibraryFixture f;
    // Both sides of the limit are tried: 128 channels load and 129 do not.
    EXPECT_NE(f.LoadText(effect(128)), nullptr);
    EXPECT_EQ(f.LoadText(effect(129)), nullptr);
    EXPECT_TRUE(reports.Saw("more mapping channels"));
}
