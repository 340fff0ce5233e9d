// Geometry meshes from jxscene banks: loading and saving, shared buffers and
// source keys, cloning, bounds, material flags, noise, and refused records.
#include "tests/support/geometry_test_support.h"

#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/geometry/kavu_scene_services.h"
#include "kavu/renderdata/kavu_render_switches.h"

#include <cstring>
#include <functional>
#include <string>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Loads meshes from banks written in memory by the scene tool, or makes them directly through the
// managers, and checks what they hold, share and save. Most tests go from scene text through
// ParseScene and WriteGeo to LoadBank, then look the mesh up by name or key. Loading leaves
// references to another mesh's buffers open, and Prepare resolves them, so several tests look at a
// mesh on both sides of that call. The record helpers at FirstMeshPayload and WithPayload cut out
// and replace the bytes of a bank's first mesh. Render switches are global, so the fixture resets
// them after each test.
const char* kQuad = R"(<scene>
  <material name="quad_mat" effect="standard.fx"/>
  <mesh name="quad" format="0x37" classword="3" userword="77" margin="0.5" scale="2" blob="01 02 03">
    <quad size="2 2"/>
    <sequence material="quad_mat" first="0" count="2"/>
    <secondary/>
  </mesh>
</scene>)";

// Meshes a and b have equal content, so their buffers can be shared on load. The third mesh names
// a as the source of its faces and vertices, although it has a box of its own.
const char* kShared = R"(<scene>
  <mesh name="a" format="0x37"><box size="1 1 1"/></mesh>
  <mesh name="b" format="0x37"><box size="1 1 1"/></mesh>
  <mesh name="tall" format="0x37" facesource="a" vertexsource="a"><box size="1 1 1"/></mesh>
</scene>)";

// The payload of the first mesh record of a bank (after the section head,
// the name, the class tag and the size).
std::vector<u8> FirstMeshPayload(const std::vector<u8>& geo, const std::string& name)
{
    // Section head 8, name length 4, the name, class tag 4: for "quad" the size is at 20 and the
    // payload starts at 24. The size is read in the host's byte order, so a bank written for the
    // other order won't do.
    const size_t at = 8 + 4 + name.size() + 4;
    u32 size;
    std::memcpy(&size, geo.data() + at, 4);
    return std::vector<u8>(geo.begin() + long(at + 4), geo.begin() + long(at + 4 + size));
}

class GeometryMesh : public ::testing::Test
{
protected:
    // Tests here change the switch for saving secondary buffers and the mixed transparency byte;
    // left set, they would reach later tests.
    void TearDown() override { GetRenderSwitches().Reset(); }
    CSceneManagers m_Scene;
};

TEST_F(GeometryMesh, ToolBankLoadsAndSavesItsOwnBytesLessTheMargin)
{
    // The quad's record has a secondary set, and the byte comparison at the end needs the save to
    // write it too.
    GetRenderSwitches().m_SaveSecondaryBuffers = 1;
    const JxScene::SScene scene = ParseScene(kQuad);
    RegisterMaterials(scene, m_Scene.Materials(), false);
    const std::vector<u8> geo = JxScene::WriteGeo(scene);
    std::vector<u32> keys;
    ASSERT_TRUE(LoadBank(geo, m_Scene.Bank(), false, &keys));
    ASSERT_EQ(1u, keys.size());
    CGeometryMesh* mesh = m_Scene.Geometry().Get(keys[0]);
    ASSERT_NE(nullptr, mesh);
    EXPECT_TRUE(mesh->IsLoaded());
    EXPECT_EQ(3u, mesh->GetClassWord());
    EXPECT_EQ(77u, mesh->GetUserWord());
    // The bank was written with a margin of 0.5, yet the loaded mesh reports 0. The expected bytes
    // are patched for this below.
    EXPECT_EQ(0.0f, mesh->GetBoundsMargin());
    EXPECT_EQ(4u, mesh->GetVertexBuffer()->GetSize());
    EXPECT_EQ(1u, mesh->GetSequenceCount());
    EXPECT_EQ(MaterialKeyOf("quad_mat"), mesh->GetSequenceMaterial(0));
    ASSERT_NE(nullptr, FindMaterial(mesh->GetSequenceMaterial(0)));
    EXPECT_STREQ("standard.fx", FindMaterial(mesh->GetSequenceMaterial(0))->GetEffectName());
    // Identical secondary buffers are the main ones, shared.
    EXPECT_EQ(mesh->GetBufferSet().m_Vertices, mesh->GetSecondaryBufferSet().m_Vertices);
    // The main set and the secondary set each hold one reference to the same buffer.
    EXPECT_EQ(2, mesh->GetVertexBuffer()->GetRefCount());

    std::vector<u8> expected = FirstMeshPayload(geo, "quad");
    // The margin (before the blob size, the platform tag and 3 blob bytes) reads back as 0.
    const f32 zero = 0.0f;
    // The margin starts 3 + 4 + 4 + 4 = 15 bytes from the end, counting the blob, the two words
    // after the margin and the margin itself.
    std::memcpy(expected.data() + expected.size() - 3 - 4 - 4 - 4, &zero, 4);
    EXPECT_EQ(expected, SaveObject(*mesh));
}

TEST_F(GeometryMesh, BigEndianBankLoadsTheSameMesh)
{
    JxScene::SScene scene = ParseScene(kQuad);
    scene.m_BigEndian = true;
    ASSERT_TRUE(LoadBank(JxScene::WriteGeo(scene), m_Scene.Bank(), true));
    CGeometryMesh* mesh = m_Scene.Mesh("quad");
    ASSERT_NE(nullptr, mesh);
    // The number checks the byte swap: 77 read in the wrong order would be 0x4D000000.
    EXPECT_EQ(77u, mesh->GetUserWord());
    EXPECT_EQ(2.0f, mesh->GetBoundsScale());
    EXPECT_EQ(MaterialKeyOf("quad_mat"), mesh->GetSequenceMaterial(0));
    CFaceBuffer* faces = mesh->GetFaceBuffer();
    ASSERT_NE(nullptr, faces);
    EXPECT_EQ(2u, faces->GetSize());
    EXPECT_EQ(2, faces->GetFaces()[0].m_Index[2]);
}

TEST_F(GeometryMesh, IdenticalBuffersAreSharedAndSourceKeysResolveAtPrepare)
{
    ASSERT_TRUE(LoadBank(JxScene::WriteGeo(ParseScene(kShared)), m_Scene.Bank()));
    CGeometryMesh* a = m_Scene.Mesh("a");
    CGeometryMesh* b = m_Scene.Mesh("b");
    CGeometryMesh* tall = m_Scene.Mesh("tall");
    ASSERT_TRUE(a != nullptr && b != nullptr && tall != nullptr);
    EXPECT_EQ(a->GetBufferSet().m_Vertices, b->GetBufferSet().m_Vertices);
    EXPECT_EQ(2, a->GetVertexBuffer()->GetRefCount());
    // After loading, the mesh has only the key of its source and no vertex buffer of its own.
    // Prepare looks the key up and takes a reference, which raises the count from 2 to 3.
    EXPECT_EQ(0u, tall->GetBufferSet().m_Vertices);
    EXPECT_EQ(m_Scene.Geometry().GetKey("a", 0), tall->GetVertexSourceKey());
    tall->Prepare();
    EXPECT_EQ(a->GetBufferSet().m_Vertices, tall->GetBufferSet().m_Vertices);
    EXPECT_EQ(a->GetBufferSet().m_Faces, tall->GetBufferSet().m_Faces);
    EXPECT_EQ(3, a->GetVertexBuffer()->GetRefCount());
    EXPECT_TRUE(tall->IsDrawable());
    // Releasing the meshes releases the shared buffers once each.
    const u32 vertices = a->GetBufferSet().m_Vertices;
    m_Scene.Bank().ReleaseAll();
    EXPECT_EQ(nullptr, m_Scene.Buffers().GetBuffer(vertices));
}

TEST_F(GeometryMesh, ClonesTakeTheCounterAndBoundedNames)
{
    CGeometryMesh* rock = m_Scene.Geometry().CreateMesh("rock_clone3", CLASS_TAG_GEOMETRY_MESH);
    ASSERT_NE(nullptr, rock);
    ASSERT_TRUE(rock->CreateBuffers(3, 1, 1));
    // Brings the counter to a known value before cloning, since the clone's number comes from it.
    while (m_Scene.Geometry().GetCounter() < 6)
    {
        m_Scene.Geometry().IncrementCounter();
    }
    CGeometryMesh* clone = CGeometryMesh::Clone(rock, false, &m_Scene.Bank(), false);
    ASSERT_NE(nullptr, clone);
    // The old suffix is replaced, not extended: "rock_clone3" with the counter at 6 gives
    // "rock_clone7", not "rock_clone3_clone7".
    EXPECT_STREQ("rock_clone7", clone->GetName());
    EXPECT_EQ(rock, clone->GetCloneSource());
    EXPECT_EQ(rock->GetBufferSet().m_Vertices, clone->GetBufferSet().m_Vertices);
    // With true as the last argument the clone gets a vertex buffer of its own, where the clone
    // above shares the one of its source.
    CGeometryMesh* own = CGeometryMesh::Clone(rock, false, nullptr, true);
    ASSERT_NE(nullptr, own);
    EXPECT_NE(rock->GetBufferSet().m_Vertices, own->GetBufferSet().m_Vertices);

    // The name is already at the length limit, so the base has to be shortened to make room. A
    // suffix such as "_clone9" takes 7 characters and leaves at most 248 of the x's.
    const std::string longName(255, 'x');
    CGeometryMesh* big = m_Scene.Geometry().CreateMesh(longName.c_str(), CLASS_TAG_GEOMETRY_MESH);
    ASSERT_NE(nullptr, big);
    CGeometryMesh* bigClone = CGeometryMesh::Clone(big, false, nullptr, false);
    ASSERT_NE(nullptr, bigClone);
    const std::string name = bigClone->GetName();
    EXPECT_LE(name.size(), 255u);
    EXPECT_NE(std::string::npos, name.find("_clone"));
}

TEST_F(GeometryMesh, BoundsScaleAndMarginAndSequenceBounds)
{
    CGeometryMesh* mesh = m_Scene.Geometry().CreateMesh("span", CLASS_TAG_GEOMETRY_MESH);
    ASSERT_TRUE(mesh->CreateBuffers(2, 1, 1));
    CGenericVertex v;
    v.m_Position = CKVector3(-1, -1, -1);
    mesh->GetVertexBuffer()->SetVertex(0, v);
    v.m_Position = CKVector3(1, 1, 1);
    mesh->GetVertexBuffer()->SetVertex(1, v);
    mesh->SetBoundsScale(2.0f);
    mesh->SetBoundsMargin(0.5f);
    // The half size of 1 is scaled first and the margin added after: 1 * 2 + 0.5 = 2.5. The other
    // order would give 3.
    EXPECT_FLOAT_EQ(2.5f, mesh->ComputeAabb().m_HalfSize.x);
    EXPECT_FLOAT_EQ(2.5f, mesh->GetBounds().m_HalfSize.z);
    // Materials of sequences beyond the buffer are left alone.
    mesh->SetMaterial(5, 1);
    mesh->SetMaterial(5, -2);
    EXPECT_EQ(0u, mesh->GetSequenceMaterial(0));
    // Unlike -2, the index -1 is accepted and reaches the mesh's one sequence.
    mesh->SetMaterial(5, -1);
    EXPECT_EQ(5u, mesh->GetSequenceMaterial(0));
}

TEST_F(GeometryMesh, MaterialFlagsAndTheMixedTransparencyByte)
{
    CTableMaterial& glass = m_Scene.Materials().Add("glass", "", false);
    glass.SetBool("ForceAlpha", true);
    CTableMaterial& outline = m_Scene.Materials().Add("rim_Outline", "", false);
    outline.SetBool("ForceAlpha", true);
    CTableMaterial& stone = m_Scene.Materials().Add("stone", "", false);
    stone.SetBool("UseLighting", true);
    stone.SetBool("Glow", true);
    stone.m_EffectOption = false;
    // Makes one sequence for each material, in the given order. Prepare comes after the materials
    // are set, so the flags read later reflect them.
    auto make = [&](const char* name, std::vector<u32> materials)
    {
        CGeometryMesh* mesh = m_Scene.Geometry().CreateMesh(name, CLASS_TAG_GEOMETRY_MESH);
        mesh->CreateBuffers(3, 1, u32(materials.size()));
        for (u32 i = 0; i < materials.size(); ++i)
            mesh->SetMaterial(materials[i], s32(i));
        mesh->Prepare();
        return mesh;
    };
    CGeometryMesh* mixed = make("mixed", {glass.GetKey(), stone.GetKey()});
    // Alpha comes from the first material and lighting from the second, so a single sequence is
    // enough for either flag. Glow differs: the second material has it, but the first decides.
    EXPECT_TRUE(mixed->HasAlpha());
    EXPECT_TRUE(mixed->UsesLighting());
    EXPECT_FALSE(mixed->HasGlow()); // the first material has none
    EXPECT_FALSE(mixed->AllMaterialsAllowFastZ());
    EXPECT_EQ(1, GetRenderSwitches().m_MixedTransparency.load());
    // The byte stays set once a mesh has raised it, so it is cleared here to show that the next
    // mesh doesn't raise it. That mesh also joins an alpha material with an opaque one, but the
    // alpha one is an outline by name.
    GetRenderSwitches().m_MixedTransparency = 0;
    make("outlined", {outline.GetKey(), stone.GetKey()});
    EXPECT_EQ(0, GetRenderSwitches().m_MixedTransparency.load());
    CGeometryMesh* glowing = make("glowing", {stone.GetKey()});
    EXPECT_TRUE(glowing->HasGlow());
    EXPECT_FALSE(glowing->HasAlpha());
}

TEST_F(GeometryMesh, LoadedAlphaFlagSurvivesOpaqueMaterials)
{
    // Registered without ForceAlpha, so Prepare finds an opaque material and the flag can only
    // come from the record.
    m_Scene.Materials().Add("quad_mat", "", false);
    JxScene::SScene scene = ParseScene(kQuad);
    scene.m_Meshes[0].m_Alpha = 1;
    ASSERT_TRUE(LoadBank(JxScene::WriteGeo(scene), m_Scene.Bank()));
    CGeometryMesh* mesh = m_Scene.Mesh("quad");
    mesh->Prepare();
    EXPECT_TRUE(mesh->HasAlpha());
}

TEST_F(GeometryMesh, NoiseMovesEveryVertexByAtMostHalfItsAmplitude)
{
    CGeometryMesh* noise = m_Scene.Geometry().CreateMesh("noise", CLASS_TAG_GEOMETRY_NOISE);
    ASSERT_NE(nullptr, noise);
    EXPECT_TRUE(noise->HasDeformation());
    ASSERT_TRUE(noise->CreateSphere(8, 6));
    CVertexBufferBase* vertices = noise->GetVertexBuffer();
    std::vector<CGenericVertex> before(vertices->GetSize());
    // Keeps the starting positions; each round is then measured against the one before it.
    for (u32 i = 0; i < vertices->GetSize(); ++i)
        vertices->GetVertex(i, before[i]);
    f32 largest = 0.0f;
    for (u32 round = 0; round < 5; ++round)
    {
        noise->Update(0.016f);
        for (u32 i = 0; i < vertices->GetSize(); ++i)
        {
            CGenericVertex now;
            vertices->GetVertex(i, now);
            for (u32 a = 0; a < 3; ++a)
            {
                const f32 moved = std::fabs(now.m_Position[a] - before[i].m_Position[a]);
                // The limit holds for each axis and each update: 0.005 is half of an amplitude of
                // 0.01, and the small addition allows for float rounding.
                EXPECT_LE(moved, 0.005f + 1e-6f);
                largest = std::max(largest, moved);
            }
            // Moves the reference on. Without it, five updates could add up to as much as 0.025
            // and break the limit without any fault in a single step.
            before[i] = now;
        }
    }
    EXPECT_GT(largest, 0.0f);

    // Positions are found through the format: other elements stay.
    CGeometryNoise* wide =
        static_cast<CGeometryNoise*>(m_Scene.Geometry().CreateMesh("wide_noise", CLASS_TAG_GEOMETRY_NOISE));
    // Puts in a buffer of a chosen vertex format directly, in place of the one CreateBuffers would
    // make.
    wide->GetBufferSetForWrite().m_Vertices = m_Scene.Buffers().CreateBuffer(CVertexDefaultHD::FORMAT, 3);
    CVertexBufferBase* hd = wide->GetVertexBuffer();
    CGenericVertex v;
    v.m_Tangent = CKVector3(0, 1, 0);
    v.m_Colour0 = 0x12345678u;
    for (u32 i = 0; i < 3; ++i)
        hd->SetVertex(i, v);
    wide->Update(0.016f);
    for (u32 i = 0; i < 3; ++i)
    {
        CGenericVertex now;
        hd->GetVertex(i, now);
        // A write at the wrong offset or with the wrong stride would change the tangent or the
        // colour.
        EXPECT_EQ(CKVector3(0, 1, 0), now.m_Tangent);
        EXPECT_EQ(0x12345678u, now.m_Colour0);
        EXPECT_LE(std::fabs(now.m_Position.x), 0.005f + 1e-6f);
    }
}

// The bank with the first mesh's payload replaced.
std::vector<u8> WithPayload(const std::vector<u8>& geo, const std::string& name, const std::vector<u8>& payload)
{
    // The same offset as in FirstMeshPayload. The size is written anew for the new payload, while
    // the old size tells where the rest of the bank begins, so later records still follow on
    // directly.
    const size_t at = 8 + 4 + name.size() + 4;
    const std::vector<u8> old = FirstMeshPayload(geo, name);
    std::vector<u8> out(geo.begin(), geo.begin() + long(at));
    const u32 size = u32(payload.size());
    out.insert(out.end(), reinterpret_cast<const u8*>(&size), reinterpret_cast<const u8*>(&size) + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), geo.begin() + long(at + 4 + old.size()), geo.end());
    return out;
}

// Overwrites four bytes, the first of them fromEnd bytes before the end: 8 in a record of 100
// bytes writes bytes 92 to 95. Values of fromEnd below 4 or above the size would write outside the
// vector.
void PutU32(std::vector<u8>& bytes, size_t fromEnd, u32 value)
{
    std::memcpy(bytes.data() + bytes.size() - fromEnd, &value, 4);
}

// One kind of damage per case. m_Bend changes the parsed mesh before the tool writes it; m_Cut
// changes the finished bytes, for damage that has no field in the scene. The one not needed is
// empty and skipped.
struct SHostile
{
    const char* m_What;
    std::function<void(JxScene::SMesh&)> m_Bend;
    std::function<void(std::vector<u8>&)> m_Cut;
};

TEST(GeometryMeshRecords, HostileRecordsAreRefusedWithoutBuffers)
{
    const std::string xml = R"(<scene><mesh name="m" format="0x37">
        <vertex p="0 0 0"/><vertex p="1 0 0"/><vertex p="0 1 0"/>
        <faces>0 1 2</faces><sequence first="0" count="1"/></mesh></scene>)";
    // From the end of a record without blob: platform tag 4, blob size 8,
    // the secondary-set count 49.
    const SHostile cases[] = {
        {"face index beyond the vertices", [](JxScene::SMesh& m) { m.m_Indices[2] = 3; }, nullptr},
        // Vertices of no bytes: counted without data, they once let the faces
        // pass and saved as an empty buffer the faces no longer fit.
        {"vertices of a format without elements", [](JxScene::SMesh& m) { m.m_Format = 0; }, nullptr},
        {"vertices of an unknown element only", [](JxScene::SMesh& m) { m.m_Format = 0x10000000; }, nullptr},
        {"list range beyond the faces", [](JxScene::SMesh& m) { m.m_Sequences[0].m_ListCount = 2; }, nullptr},
        {"list start beyond the faces", [](JxScene::SMesh& m) { m.m_Sequences[0].m_ListFirst = 3; }, nullptr},
        {"strip beyond the faces", [](JxScene::SMesh& m) { m.m_Sequences[0].m_StripCount = 5; }, nullptr},
        {"blob longer than the record", nullptr, [](std::vector<u8>& p) { PutU32(p, 8, 0x7FFFFFF0u); }},
        {"two secondary sets", nullptr, [](std::vector<u8>& p) { PutU32(p, 49, 2); }},
        {"record cut short", nullptr, [](std::vector<u8>& p) { p.resize(p.size() - 30); }},
    };
    for (const SHostile& c : cases)
    {
        // New managers for each case, so the buffer count at the end starts from zero and belongs
        // to this case alone.
        CSceneManagers scene;
        JxScene::SScene parsed = ParseScene(xml);
        if (c.m_Bend)
            c.m_Bend(parsed.m_Meshes[0]);
        std::vector<u8> geo = JxScene::WriteGeo(parsed);
        if (c.m_Cut)
        {
            // The damaged payload may be shorter than before, so the bank is put together again
            // with a matching size. The damage then sits inside the record and not in the bank
            // around it.
            std::vector<u8> payload = FirstMeshPayload(geo, "m");
            c.m_Cut(payload);
            geo = WithPayload(geo, "m", payload);
        }
        LoadBank(geo, scene.Bank());
        CGeometryMesh* mesh = scene.Mesh("m");
        // The mesh still exists under its name after a refused record, but without buffers or
        // sequences. The count of 0 in the manager shows that buffers made before the refusal were
        // given back.
        ASSERT_NE(nullptr, mesh) << c.m_What;
        EXPECT_EQ(nullptr, mesh->GetVertexBuffer()) << c.m_What;
        EXPECT_EQ(nullptr, mesh->GetFaceBuffer()) << c.m_What;
        EXPECT_EQ(0u, mesh->GetSequenceCount()) << c.m_What;
        EXPECT_EQ(0u, scene.Buffers().GetCount()) << c.m_What;
    }
}

TEST_F(GeometryMesh, FacesOfASourceMeshBeyondItsVerticesDrawNothing)
{
    const char* xml = R"(<scene>
      <mesh name="few" format="0x37"><vertex p="0 0 0"/><vertex p="1 0 0"/><vertex p="0 1 0"/>
        <faces>0 1 2</faces></mesh>
      <mesh name="many" format="0x37" vertexsource="few"><box size="1 1 1"/></mesh>
    </scene>)";
    ASSERT_TRUE(LoadBank(JxScene::WriteGeo(ParseScene(xml)), m_Scene.Bank()));
    CGeometryMesh* many = m_Scene.Mesh("many");
    ASSERT_NE(nullptr, many);
    // The load keeps the faces, since the vertices they belong to are in another mesh. The box
    // needs more than the three vertices of its source, and that comes out when Prepare brings the
    // two together.
    ASSERT_NE(nullptr, many->GetFaceBuffer());
    many->Prepare();
    EXPECT_FALSE(many->IsDrawable());
    EXPECT_EQ(nullptr, many->GetFaceBuffer()->GetRenderData());
}

} // namespace

namespace
{
TEST(SceneDisplayServices, MakeTheManagersThatAreMissingAndDeleteThoseTheyMade)
{
    {
        CSceneDisplayServices services;
        services.CreateResourceManagers();
        ASSERT_NE(nullptr, CGeometryManager::Instance());
        ASSERT_NE(nullptr, CFaceTreeManager::Instance());
        // The services make no buffer manager or factory, so the test supplies both before it
        // creates a mesh.
        CHardwareBufferManager buffers;
        CFactory factory;
        CGeometryMesh* mesh = CGeometryManager::Instance()->CreateMesh("counted", CLASS_TAG_GEOMETRY_MESH);
        mesh->CreateBuffers(10, 4, 1);
        mesh->Prepare();
        // Ten vertices of 44 bytes, four faces of three 16-bit indices and 20 bytes more: 440 + 24
        // + 20 = 484.
        EXPECT_EQ(10u * 44 + 4 * 6 + 20, services.GetGeometryMemoryUsed());
        // Called by hand because locals go in reverse order: at the end of the block the buffer
        // manager would be gone before the services and the mesh they still hold.
        services.DeleteResourceManagers();
        EXPECT_EQ(nullptr, CGeometryManager::Instance());
        EXPECT_EQ(0u, services.GetGeometryMemoryUsed());
    }
    // Already there when the second services object starts, so that one adds only the missing tree
    // manager. Its destructor then removes just the manager it made and leaves this one in place.
    CGeometryManager own;
    {
        CSceneDisplayServices services;
        services.CreateResourceManagers();
        EXPECT_EQ(&own, CGeometryManager::Instance());
        EXPECT_NE(nullptr, CFaceTreeManager::Instance());
    }
    EXPECT_EQ(&own, CGeometryManager::Instance());
    EXPECT_EQ(nullptr, CFaceTreeManager::Instance());
}

TEST_F(GeometryMesh, APreparedMeshSavesARecordThatLoadsAgain)
{
    ASSERT_TRUE(LoadBank(JxScene::WriteGeo(ParseScene(kShared)), m_Scene.Bank()));
    // The first mesh has buffers of its own, the second uses those of the first after Prepare.
    // Both have to save a record that is complete enough to load.
    for (const char* name : {"a", "tall"})
    {
        CGeometryMesh* mesh = m_Scene.Mesh(name);
        mesh->Prepare();
        std::vector<u8> saved = SaveObject(*mesh);
        CGeometryMesh* copy =
            m_Scene.Geometry().CreateMesh((std::string(name) + "_copy").c_str(), CLASS_TAG_GEOMETRY_MESH);
        SReadStream in(saved);
        EXPECT_TRUE(copy->Load(&in.m_File)) << name;
        // Saving the copy must give the same bytes again, which shows that the load lost nothing
        // the record holds.
        EXPECT_EQ(saved, SaveObject(*copy)) << name;
    }
}
} // namespace
