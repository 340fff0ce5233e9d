// Geometry drawn on the headless device: vertex declarations, the widened
// packed vectors, meshes through an effect and through the fixed-function
// program, entities collected by a database into the default stage,
// RenderSimple, secondary sets, skinning, material states and the pass loop.
#include "tests/support/geometry_test_support.h"
#include "tests/support/render_device_test_support.h"
#include "tests/support/stage_test_support.h"

#include "fxpack/fxpack.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/database/kavu_database.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_render_switches.h"

#include <cstring>
#include <map>

using namespace Kavu;
using namespace KavuTest;
using namespace rdtest;

namespace
{

// Builds small meshes in clip space, draws them into a 64x64 target and checks the pixels read
// back, the number of draw calls or the bytes in device buffers. The fixture owns the scene, the
// effects and the entities, and its helpers chain: a quad mesh is filled and prepared, an entity
// is made to show it, and its render data is drawn between BeginFrame and EndFrame. Render
// switches, the skinning throttle and the effect draw context are shared state, so tests reset
// them or put them back. Draw counts are running totals and are compared as differences.
constexpr u32 GEOMETRY_BLACK = 0xFF000000u, GEOMETRY_RED = 0xFFFF0000u, GEOMETRY_GREEN = 0xFF00FF00u,
              GEOMETRY_BLUE = 0xFF0000FFu, GEOMETRY_WHITE = 0xFFFFFFFFu;

// A comparable and printable copy of a device element. The method field is left out because
// Declaration checks that it is zero.
struct SDecl
{
    u16 m_Stream, m_Offset;
    u8 m_Type, m_Usage, m_Index;
};

// Returns the elements in the order the builder wrote them. The count n leaves out the terminator,
// so the entry at index n is still readable and must carry stream 0xFF and the unused type.
std::vector<SDecl> Declaration(u32 format, u32 instance)
{
    KavuDx9::SDeclElement elements[KavuDx9::MAX_DECL_ELEMENTS];
    const u32 n = KavuDx9::BuildVertexDeclaration(format, instance, elements);
    EXPECT_EQ(0xFF, elements[n].m_Stream);
    EXPECT_EQ(KavuDx9::DECL_UNUSED, elements[n].m_Type);
    std::vector<SDecl> out;
    for (u32 i = 0; i < n; ++i)
    {
        EXPECT_EQ(0, elements[i].m_Method);
        out.push_back({elements[i].m_Stream, elements[i].m_Offset, elements[i].m_Type, elements[i].m_Usage,
                       elements[i].m_UsageIndex});
    }
    return out;
}

// Needed by the vector comparison in the declaration test, which checks length and order as well
// as the elements.
bool operator==(const SDecl& a, const SDecl& b)
{
    return a.m_Stream == b.m_Stream && a.m_Offset == b.m_Offset && a.m_Type == b.m_Type && a.m_Usage == b.m_Usage &&
           a.m_Index == b.m_Index;
}

std::ostream& operator<<(std::ostream& out, const SDecl& d)
{
    // The u8 fields are cast to int because a stream would print them as characters.
    return out << "{" << d.m_Stream << " @" << d.m_Offset << " t" << int(d.m_Type) << " u" << int(d.m_Usage) << "."
               << int(d.m_Index) << "}";
}

// Each case pairs a format and an instance format with the full expected element list. Offsets
// follow from the sizes before them: for 0x37 the position takes 12 bytes, the normal 12, the
// colour 4 and the first coordinates 8, giving offsets 12, 24, 28 and 36 and a stride of 44.
TEST(Dx9Declarations, FormatsGiveTheirElementsInDeclarationOrder)
{
    using namespace KavuDx9;
    const SDecl P0{0, 0, DECL_FLOAT3, USAGE_POSITION, 0};
    const struct
    {
        u32 m_Format, m_Instance;
        // Listed in declaration order, which need not be offset order: with 0x6037 the tangent and
        // binormal sit at bytes 24 and 36, ahead of the colour at 48, yet are declared last.
        std::vector<SDecl> m_Elements;
    } cases[] = {
        {0x37,
         0,
         {P0,
          {0, 12, DECL_FLOAT3, USAGE_NORMAL, 0},
          {0, 24, DECL_COLOR, USAGE_COLOR, 0},
          {0, 28, DECL_FLOAT2, USAGE_TEXCOORD, 0},
          {0, 36, DECL_FLOAT2, USAGE_TEXCOORD, 1}}},
        {0x6037,
         0,
         {P0,
          {0, 12, DECL_FLOAT3, USAGE_NORMAL, 0},
          {0, 48, DECL_COLOR, USAGE_COLOR, 0},
          {0, 52, DECL_FLOAT2, USAGE_TEXCOORD, 0},
          {0, 60, DECL_FLOAT2, USAGE_TEXCOORD, 1},
          {0, 24, DECL_FLOAT3, USAGE_TANGENT, 0},
          {0, 36, DECL_FLOAT3, USAGE_BINORMAL, 0}}},
        {0x1817,
         0,
         {P0,
          {0, 12, DECL_FLOAT3, USAGE_NORMAL, 0},
          {0, 24, DECL_COLOR, USAGE_COLOR, 0},
          {0, 28, DECL_FLOAT2, USAGE_TEXCOORD, 0}}},
        {0x15, 0, {P0, {0, 12, DECL_COLOR, USAGE_COLOR, 0}, {0, 16, DECL_FLOAT2, USAGE_TEXCOORD, 0}}},
        {0x1,
         0x7000000,
         {P0,
          {1, 0, DECL_FLOAT4, USAGE_TEXCOORD, 1},
          {1, 16, DECL_FLOAT4, USAGE_TEXCOORD, 2},
          {1, 32, DECL_FLOAT4, USAGE_TEXCOORD, 3}}},
        // The packed normal is declared widened: three floats where the
        // float normal would be.
        {0x10035,
         0,
         {P0,
          {0, 12, DECL_FLOAT3, USAGE_NORMAL, 0},
          {0, 24, DECL_COLOR, USAGE_COLOR, 0},
          {0, 28, DECL_FLOAT2, USAGE_TEXCOORD, 0},
          {0, 36, DECL_FLOAT2, USAGE_TEXCOORD, 1}}},
        {0x80801, 0, {P0, {0, 12, DECL_FLOAT16_2, USAGE_TEXCOORD, 0}}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.m_Elements, Declaration(c.m_Format, c.m_Instance)) << std::hex << c.m_Format;
    }
    // Widening turns the packed normal format into the plain one, so both share one layout:
    // 0x10035 loses 0x10000 and gains 0x2, giving 0x37. In the next check the 0x40000 bit is
    // simply dropped.
    EXPECT_EQ(0x37u, WidenVertexFormat(0x10035));
    EXPECT_EQ(0x6037u, WidenVertexFormat(0x6037 | 0x40000));
}

// Gives each test a fresh device, scene and effect manager. Since view and projection are
// identity, quad corners are clip coordinates: x from -1 to 1 covers columns 0 to 63, and y = 1 is
// the top row. A test can therefore work out by hand which pixel a quad reaches.
class Dx9GeometryDraw : public RenderDeviceTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside Start returns only from Start, so it is checked here before
        // anything is built on the device.
        ASSERT_NO_FATAL_FAILURE(Start(64, 64));
        m_Scene = std::make_unique<CSceneManagers>();
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
        GetRenderSwitches().Reset();
        // The throttle is static and outlives the render data objects, so a count left by an
        // earlier test would shift the calls on which skinning happens.
        KavuDx9::CGeometrySkinRenderData::ResetThrottle();
    }
    void TearDown() override
    {
        // Entities go first because they show meshes owned by the scene. The base class is torn
        // down last, after the scene and the effects.
        m_Entities.clear();
        m_Scene.reset();
        m_Effects.reset();
        GetRenderSwitches().Reset();
        RenderDeviceTest::TearDown();
    }

    // A quad in clip space from (x0, y0) to (x1, y1) at depth 0.5, texture
    // coordinates from its top-left corner, in the format (position,
    // normal, colour, two coordinates, or the skinning form).
    u32 AddQuad(CVertexBufferBase* vertices, u32 first, f32 x0, f32 y0, f32 x1, f32 y1, u32 colour, u8 bone = 0)
    {
        // Corners run top-left, top-right, bottom-right, bottom-left. Clip y points up while the
        // texture's second coordinate points down, so y1 is paired with 0.
        const f32 corners[4][4] = {{x0, y1, 0, 0}, {x1, y1, 1, 0}, {x1, y0, 1, 1}, {x0, y0, 0, 1}};
        for (u32 i = 0; i < 4; ++i)
        {
            CGenericVertex v;
            v.m_Position = CKVector3(corners[i][0], corners[i][1], 0.5f);
            v.m_Normal = CKVector3(0, 0, -1);
            v.m_Colour0 = colour;
            v.m_Uv[0] = CKVector2(corners[i][2], corners[i][3]);
            v.m_Uv[1] = v.m_Uv[0];
            // The first bone has the whole weight, so a skinned vertex follows that one bone and
            // the result is easy to predict.
            v.m_SkinWeights = CKVector3(1, 0, 0);
            v.m_BoneIndices[0] = bone;
            vertices->SetVertex(first + i, v);
        }
        // The next free vertex index, for callers that append further quads.
        return first + 4;
    }
    // Counter-clockwise on the screen: the faces the default culling keeps.
    void AddQuadFaces(CFaceBuffer* faces, u32 firstFace, u16 firstVertex)
    {
        const u16 b = firstVertex;
        // With the corner order of AddQuad this is top-left, bottom-right, top-right, which turns
        // counter-clockwise. The second face goes top-left, bottom-left, bottom-right and shares
        // the diagonal.
        faces->GetFaces()[firstFace] = CFace16{{b, u16(b + 2), u16(b + 1)}};
        faces->GetFaces()[firstFace + 1] = CFace16{{b, u16(b + 3), u16(b + 2)}};
    }
    // One quad, one sequence of the material (0: none), prepared.
    CGeometryMesh* QuadMesh(const char* name, f32 x0, f32 y0, f32 x1, f32 y1, u32 colour, u32 material)
    {
        CGeometryMesh* mesh = m_Scene->Geometry().CreateMesh(name, CLASS_TAG_GEOMETRY_MESH);
        // A non-fatal check, because the fatal gtest assertions cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(mesh->CreateBuffers(4, 2, 1));
        AddQuad(mesh->GetVertexBuffer(), 0, x0, y0, x1, y1, colour);
        AddQuadFaces(mesh->GetFaceBuffer(), 0, 0);
        mesh->SetMaterial(material, 0);
        // Comes after the buffers and the material are filled in. A test that edits the faces
        // later has to upload them itself.
        mesh->Prepare();
        return mesh;
    }
    // An entity showing the mesh, its render data filled as the scene would.
    CEntityRenderData* Show(CGeometryMesh* mesh)
    {
        // Entities are held by pointer so that their addresses stay put when the vector grows. The
        // render data handed back comes from the entity, which lives until TearDown.
        m_Entities.push_back(std::make_unique<CEntity>());
        CEntity* e = m_Entities.back().get();
        e->SetGeometry(m_Scene->Geometry().GetKey(mesh->GetName(), 0));
        e->PrepareRender(0);
        CEntityRenderData* data = e->GetRenderData();
        data->m_ObjectMatrix = e->GetObjectMatrix();
        data->m_InverseObjectMatrix = e->GetObjectMatrixInverse();
        data->m_WorldBox = e->GetAabb();
        data->m_RenderFlags = e->GetRenderFlag();
        data->m_Shown = 1;
        return data;
    }
    // Identity view and projection: positions are clip coordinates.
    void BeginFrame()
    {
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Ri->BeginFrame();
        // The matrices are set twice, as shader constants for effects and as device transforms for
        // the fixed function, so that both kinds of draw place a quad at the same pixels.
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, identity, 4);
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
        m_Device->SetTransform(Gfx::Transform::View, identity);
        m_Device->SetTransform(Gfx::Transform::Projection, identity);
    }
    SImage EndFrame()
    {
        m_Ri->EndFrame();
        return ReadFront();
    }
    std::unique_ptr<CCamera> ClipCamera()
    {
        // A camera whose frustum is the clip volume itself, matching the identity matrices of
        // BeginFrame, so culling and drawing agree on what is visible. The planes are updated
        // after both matrices are set.
        auto camera = std::make_unique<CCamera>();
        camera->GetFrustum().SetProjectionMatrix(CKMatrix4());
        camera->GetFrustum().SetViewMatrix(CKMatrix4());
        camera->GetFrustum().UpdatePlanes();
        return camera;
    }
    CTableMaterial& Material(const char* name, const char* effect)
    {
        CTableMaterial& m = m_Scene->Materials().Add(name, effect, false);
        EXPECT_TRUE(m.Prepare()) << effect;
        return m;
    }

    std::unique_ptr<CSceneManagers> m_Scene;
    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::vector<std::unique_ptr<CEntity>> m_Entities;
};

// Fills a packed and a plain buffer with the same quad and compares what reaches the device: first
// stride, size and elements, then the bytes of each vertex. Both must come out with the 44-byte
// layout of 0x37.
TEST_F(Dx9GeometryDraw, AWidenedNormalReachesTheDeviceAsThreeFloats)
{
    CVertexBufferFlexible packed, plain;
    packed.SetLayout(4, 0x10035, 0, false);
    plain.SetLayout(4, 0x37, 0, false);
    AddQuad(&packed, 0, -1, -1, 1, 1, GEOMETRY_RED);
    AddQuad(&plain, 0, -1, -1, 1, 1, GEOMETRY_RED);
    packed.InitRenderData();
    plain.InitRenderData();
    auto* a = dynamic_cast<KavuDx9::CVertexBufferRenderData*>(packed.GetRenderData());
    auto* b = dynamic_cast<KavuDx9::CVertexBufferRenderData*>(plain.GetRenderData());
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(b->GetDeviceStride(), a->GetDeviceStride());
    EXPECT_EQ(b->GetSize(), a->GetSize());
    ASSERT_EQ(b->GetElementCount(), a->GetElementCount());
    EXPECT_EQ(0, std::memcmp(a->GetElements(), b->GetElements(), sizeof(KavuDx9::SDeclElement) * a->GetElementCount()));
    const u8* pa = static_cast<const u8*>(a->Lock());
    // Copied out so that the buffer can be unlocked before the comparison.
    std::vector<u8> widened(pa, pa + a->GetSize());
    a->Unlock();
    const u8* pb = static_cast<const u8*>(b->Lock());
    std::vector<u8> floats(pb, pb + b->GetSize());
    b->Unlock();
    for (u32 v = 0; v < 4; ++v)
    {
        // The normal takes bytes 12 to 23 of each 44-byte vertex. Packing loses precision, so it
        // is compared within 1/511, while the rest must match to the byte: 12 bytes of position
        // before it, and 20 bytes of colour and two coordinate pairs after it.
        f32 na[3], nb[3];
        std::memcpy(na, &widened[v * 44 + 12], 12);
        std::memcpy(nb, &floats[v * 44 + 12], 12);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(nb[k], na[k], 1.0f / 511.0f);
        EXPECT_EQ(0, std::memcmp(&widened[v * 44], &floats[v * 44], 12));
        EXPECT_EQ(0, std::memcmp(&widened[v * 44 + 24], &floats[v * 44 + 24], 20));
    }
    // No vertices: no device buffer, and nothing to bind or draw.
    CVertexBufferFlexible empty;
    empty.SetLayout(0, 0x37, 0, false);
    empty.InitRenderData();
    auto* none = dynamic_cast<KavuDx9::CVertexBufferRenderData*>(empty.GetRenderData());
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(nullptr, none->GetDeviceBuffer());
    // Nothing is checked after this call: it only has to return normally without a device buffer.
    none->BindAsStream0();
    // An upload larger than the buffer copies the buffer's bytes only.
    std::vector<u8> bigger(size_t(b->GetSize()) * 3, 0xAB);
    void* copy = CopyBufferData(bigger.data(), u32(bigger.size()));
    b->Upload(copy, u32(bigger.size()));
    // The last byte of the buffer shows that the copy was cut at the buffer's size and not dropped
    // altogether.
    EXPECT_EQ(0xAB, static_cast<const u8*>(b->Lock())[b->GetSize() - 1]);
    b->Unlock();
    CFaceBuffer noFaces;
    noFaces.InitRenderData();
    EXPECT_EQ(nullptr, dynamic_cast<KavuDx9::CFaceBufferRenderData*>(noFaces.GetRenderData())->GetDeviceBuffer());
}

TEST_F(Dx9GeometryDraw, AnUnlitStandardQuadShowsItsTextureAndCulledEntitiesStayAway)
{
    // Four 2x2 blocks, one for each quarter of the quad. The samples at 16 and 48 lie well inside
    // the blocks, so filtering across a block edge cannot mix the colours.
    const std::vector<u32> pixels = {GEOMETRY_RED,  GEOMETRY_RED,  GEOMETRY_GREEN, GEOMETRY_GREEN,
                                     GEOMETRY_RED,  GEOMETRY_RED,  GEOMETRY_GREEN, GEOMETRY_GREEN,
                                     GEOMETRY_BLUE, GEOMETRY_BLUE, GEOMETRY_WHITE, GEOMETRY_WHITE,
                                     GEOMETRY_BLUE, GEOMETRY_BLUE, GEOMETRY_WHITE, GEOMETRY_WHITE};
    CTexture* texture = MakeTexture("quad_texture", 4, 4, pixels);
    CTableMaterial& material = Material("quad_mat", "standard.fx");
    material.SetBool("UseDiffuseTexture", true);
    material.SetTexture("DiffuseTexture", texture->GetDescriptor()->GetKey());
    // Material() has already prepared the material, so values set afterwards have to be announced
    // before the draw.
    material.MarkChanged();
    CEntityRenderData* inside = Show(QuadMesh("quad", -1, -1, 1, 1, GEOMETRY_WHITE, material.GetKey()));
    // From 3 to 4 on both axes, fully outside the -1 to 1 range that the camera sees.
    CEntityRenderData* outside = Show(QuadMesh("far", 3, 3, 4, 4, GEOMETRY_WHITE, material.GetKey()));
    CDatabaseOctree database(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
    KavuHD::CRenderStageDefault stage;
    CDatabaseStageRenderer renderer(database, stage);
    ASSERT_TRUE(renderer.Add(inside));
    ASSERT_TRUE(renderer.Add(outside));
    auto camera = ClipCamera();
    const u32 draws = KavuDx9::GetGeometryDrawCount();
    BeginFrame();
    stage.Render(&renderer, camera.get());
    const SImage image = EndFrame();
    // One draw for two added entities: the far quad was skipped before it reached the device, not
    // merely clipped there.
    EXPECT_EQ(1u, KavuDx9::GetGeometryDrawCount() - draws);
    EXPECT_EQ(1, outside->m_Culled);
    EXPECT_EQ(0, inside->m_Culled);
    EXPECT_TRUE(SameColour(image.At(16, 16), GEOMETRY_RED, 8));
    EXPECT_TRUE(SameColour(image.At(48, 16), GEOMETRY_GREEN, 8));
    EXPECT_TRUE(SameColour(image.At(16, 48), GEOMETRY_BLUE, 8));
    EXPECT_TRUE(SameColour(image.At(48, 48), GEOMETRY_WHITE, 8));
}

TEST_F(Dx9GeometryDraw, RenderSimpleOfTheWholeBufferIgnoresMaterialsAndEmptySequencesDrawNothing)
{
    CTableMaterial& material = Material("solid", "standard.fx");
    CGeometryMesh* mesh = m_Scene->Geometry().CreateMesh("two", CLASS_TAG_GEOMETRY_MESH);
    ASSERT_TRUE(mesh->CreateBuffers(8, 4, 2));
    AddQuad(mesh->GetVertexBuffer(), 0, -1, -1, 0, 1, GEOMETRY_RED);
    AddQuad(mesh->GetVertexBuffer(), 4, 0, -1, 1, 1, GEOMETRY_GREEN);
    AddQuadFaces(mesh->GetFaceBuffer(), 0, 0);
    AddQuadFaces(mesh->GetFaceBuffer(), 2, 4);
    CMeshSequence* sequences = mesh->GetSequenceBuffer()->GetSequences();
    // Only the two faces of the left, red quad belong to a sequence with a material. The green
    // quad is in the buffers but in no sequence that has faces, so Render cannot show it.
    sequences[0] = CMeshSequence{0, 0, 0, 2, material.GetKey()};
    sequences[1] = CMeshSequence{0, 6, 0, 0, 0}; // no faces
    mesh->Prepare();
    CEntityRenderData* data = Show(mesh);
    BeginFrame();
    u32 before = KavuDx9::GetGeometryDrawCount();
    data->Render();
    // Two sequences but one draw, because the one without faces is skipped.
    EXPECT_EQ(1u, KavuDx9::GetGeometryDrawCount() - before);
    before = KavuDx9::GetGeometryDrawCount();
    // Render went through an effect just before. Clearing both shaders selects the fixed function,
    // which RenderSimple then uses as it finds it.
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    data->RenderSimple(DRAW_WHOLE_FACE_BUFFER);
    EXPECT_EQ(1u, KavuDx9::GetGeometryDrawCount() - before);
    const SImage image = EndFrame();
    // The whole buffer, the sequence without faces included, in the
    // program that was set (the fixed function: vertex colours).
    EXPECT_TRUE(SameColour(image.At(16, 32), GEOMETRY_RED, 8));
    // Green can come only from RenderSimple, since Render drew just the left quad.
    EXPECT_TRUE(SameColour(image.At(48, 32), GEOMETRY_GREEN, 8));
}

// The main set is red and the secondary one blue, so the pixel tells which set was drawn. Before
// drawing, the vertex handle is taken away and given back to check that the secondary set is bound
// again along with the main one.
TEST_F(Dx9GeometryDraw, MeshesWithoutMaterialsUseTheFixedFunctionAndTheSecondarySetWhenDrawn)
{
    CGeometryMesh* mesh = QuadMesh("plain", -1, -1, 1, 1, GEOMETRY_RED, 0);
    // The secondary set: a blue copy of the vertices, the same faces.
    CHardwareBufferManager& buffers = m_Scene->Buffers();
    CGeometryMesh::SBufferSet& secondary = mesh->GetSecondaryBufferSetForWrite();
    secondary.m_Vertices = buffers.CreateBuffer(CVertexDefault::FORMAT, 4);
    AddQuad(buffers.GetBufferAs<CVertexBufferBase>(secondary.m_Vertices), 0, -1, -1, 1, 1, GEOMETRY_BLUE);
    secondary.m_Faces = mesh->GetBufferSet().m_Faces;
    // Both sets now name the same face buffer, so the secondary set needs a reference of its own.
    buffers.GetBuffer(secondary.m_Faces)->AddRef();
    mesh->SetVertexBufferHandle(mesh->GetBufferSet().m_Vertices); // unchanged: nothing
    CGeometryMesh::SBufferSet main = mesh->GetBufferSet();
    // The mesh has no vertex handle between the two calls below. This extra reference keeps the
    // vertices alive until the handle is set again.
    buffers.GetBuffer(main.m_Vertices)->AddRef();
    mesh->SetVertexBufferHandle(0);
    mesh->SetVertexBufferHandle(main.m_Vertices); // binds both sets again
    CEntityRenderData* data = Show(mesh);
    ASSERT_NE(nullptr, data->m_GeometryRenderData->GetSecondaryBuffers().m_Vertices);
    auto draw = [&](bool simple)
    {
        BeginFrame();
        m_Device->SetVertexShader(nullptr);
        m_Device->SetPixelShader(nullptr);
        if (simple)
            data->RenderSimple(DRAW_WHOLE_FACE_BUFFER);
        else
            data->Render();
        return EndFrame().At(32, 32);
    };
    EXPECT_TRUE(SameColour(draw(false), GEOMETRY_RED, 8)); // Render draws the main set, fixed function
    EXPECT_TRUE(SameColour(draw(true), GEOMETRY_BLUE, 8));
    // Either switch alone must bring back the main set. This one is turned on again before the
    // other is cleared, so each is tested by itself.
    GetRenderSwitches().m_DrawSecondaryBuffers = 0;
    EXPECT_TRUE(SameColour(draw(true), GEOMETRY_RED, 8));
    GetRenderSwitches().m_DrawSecondaryBuffers = 1;
    GetRenderSwitches().m_UseSecondaryBuffers = 0;
    EXPECT_TRUE(SameColour(draw(true), GEOMETRY_RED, 8));
}

// The quad covers the left half and the palette holds a single bone that moves it right by 1, from
// x -1..0 to 0..1. It then leaves column 16 and appears at column 48. A vertex that names bone 9,
// which the palette lacks, has to keep its position instead of reading past the palette.
TEST_F(Dx9GeometryDraw, APaletteMovesASkinnedQuadAndABadBoneLeavesItInPlace)
{
    for (u8 bone : {u8(0), u8(9)})
    {
        CSceneManagers* scene = m_Scene.get();
        const std::string name = "skin" + std::to_string(bone);
        CGeometryMesh* mesh = scene->Geometry().CreateMesh(name.c_str(), CLASS_TAG_GEOMETRY_MESH);
        // The buffers are created one by one because the vertices need the skinning format, with
        // weights and bone indices.
        const u32 handle = scene->Buffers().CreateBuffer(CVertexSkinningDefault::FORMAT, 4);
        mesh->GetBufferSetForWrite().m_Vertices = handle;
        mesh->GetBufferSetForWrite().m_Faces = scene->Buffers().CreateBuffer(CLASS_TAG_FACE_BUFFER, 2);
        mesh->GetBufferSetForWrite().m_Sequences = scene->Buffers().CreateBuffer(CLASS_TAG_SEQUENCE_BUFFER, 1);
        AddQuad(mesh->GetVertexBuffer(), 0, -1, -1, 0, 1, GEOMETRY_GREEN, bone);
        AddQuadFaces(mesh->GetFaceBuffer(), 0, 0);
        mesh->GetSequenceBuffer()->GetSequences()[0] = CMeshSequence{0, 0, 0, 2, 0};
        mesh->Prepare();
        KavuDx9::CGeometrySkinRenderData skin(mesh);
        // The skinning object is built beside the mesh's own render data and borrows its buffers,
        // with an empty secondary set.
        skin.SetBuffers(mesh->GetRenderData()->GetBuffers(), SGeometryBuffers());
        skin.CreateSkinnedBuffer();
        ASSERT_NE(nullptr, skin.GetSkinnedBuffer());
        EXPECT_EQ(0x17u, skin.GetSkinnedBuffer()->GetFormat());
        CKMatrix4x3 move;
        move.SetTranslation(CKVector3(1, 0, 0));
        // The palette points at the matrix and does not hold it, so the matrix must outlive the
        // Skin call.
        SBonePalette palette{&move, 1};
        skin.Skin(palette);
        BeginFrame();
        const CKMatrix4x3 identity;
        // Both matrices are identity, so any movement seen in the image comes from skinning alone.
        skin.Render(identity, identity, 0, skin.GetBuffers());
        const SImage image = EndFrame();
        const bool moved = bone == 0;
        EXPECT_TRUE(SameColour(image.At(16, 32), moved ? GEOMETRY_BLACK : GEOMETRY_GREEN, 8)) << int(bone);
        EXPECT_TRUE(SameColour(image.At(48, 32), moved ? GEOMETRY_GREEN : GEOMETRY_BLACK, 8)) << int(bone);
        skin.ReleaseSkinnedBuffer();
    }
}

// Skinning is detected from the device buffer: every call moves the bone to a new place, so the
// first vertex changes exactly when a call really skins. No faces or sequences are made, because
// nothing is drawn.
TEST_F(Dx9GeometryDraw, ReducedUpdatesSkinOncePerThirtyOneCalls)
{
    CGeometryMesh* mesh = m_Scene->Geometry().CreateMesh("throttled", CLASS_TAG_GEOMETRY_MESH);
    mesh->GetBufferSetForWrite().m_Vertices = m_Scene->Buffers().CreateBuffer(CVertexSkinningDefault::FORMAT, 4);
    AddQuad(mesh->GetVertexBuffer(), 0, -1, -1, 0, 1, GEOMETRY_GREEN);
    KavuDx9::CGeometrySkinRenderData skin(mesh);
    skin.CreateSkinnedBuffer();
    auto* device = dynamic_cast<KavuDx9::CVertexBufferRenderData*>(skin.GetSkinnedBuffer()->GetRenderData());
    ASSERT_NE(nullptr, device);
    auto firstX = [&]()
    {
        f32 x;
        // The position comes first in the vertex, so the first four bytes are the x of vertex 0.
        std::memcpy(&x, device->Lock(), 4);
        device->Unlock();
        return x;
    };
    GetRenderSwitches().m_ReducedUpdate = 1;
    CKMatrix4x3 move;
    u32 skinned = 0;
    // 62 calls are two full periods of 31, hence two updates whichever call within the period does
    // the work.
    for (u32 call = 1; call <= 62; ++call)
    {
        move.SetTranslation(CKVector3(f32(call), 0, 0));
        const SBonePalette palette{&move, 1};
        const f32 before = firstX();
        skin.Skin(palette);
        skinned += firstX() != before ? 1 : 0;
    }
    EXPECT_EQ(2u, skinned);
    GetRenderSwitches().m_ReducedUpdate = 0;
    for (u32 call = 0; call < 5; ++call)
    {
        move.SetTranslation(CKVector3(100.0f + f32(call), 0, 0));
        skin.Skin(SBonePalette{&move, 1});
        // Vertex 0 starts at x = -1, so a move of 100 + call puts it at 99 + call. With the switch
        // off, each of the five calls must take effect at once.
        EXPECT_FLOAT_EQ(99.0f + f32(call), firstX());
    }
    skin.ReleaseSkinnedBuffer();
}

// Checks how settings combine when several apply. Forced alpha gives blend 4, a cutout texture
// gives 2 or 64 depending on the texture, additive gives 8 and wins over the cutout, and a forced
// mode wins over additive. Culling depends on two-sidedness alone: 1 when set, otherwise 2.
TEST_F(Dx9GeometryDraw, MaterialStatesFromTheSettings)
{
    const std::vector<u32> pixels(16, GEOMETRY_WHITE);
    CTexture* punch = MakeTexture("punch", 4, 4, pixels, 2);
    CTexture* dxt1 = MakeTexture("dxt1", 4, 4, pixels, 3);
    const struct
    {
        const char* m_Name;
        CTexture* m_Texture;
        bool m_Additive, m_TwoSided, m_Alpha;
        // -1 means that nothing is forced. Zero is a real forced mode, as forced_zero shows: it
        // gives blend 0 although the material is additive.
        s32 m_Forced;
        u32 m_Blend, m_Cull;
    } cases[] = {
        {"opaque", nullptr, false, false, false, -1, 1, 2},       {"glass", nullptr, false, false, true, -1, 4, 2},
        {"cutout", punch, false, true, false, -1, 2, 1},          {"cutout_dxt1", dxt1, false, false, false, -1, 64, 2},
        {"additive_cutout", punch, true, false, false, -1, 8, 2}, {"forced_zero", punch, true, false, false, 0, 0, 2},
        {"forced_alpha", nullptr, false, false, false, 4, 4, 2},
    };
    for (const auto& c : cases)
    {
        CTableMaterial& m = m_Scene->Materials().Add(c.m_Name, "", false);
        if (c.m_Texture != nullptr)
        {
            m.SetBool("UseDiffuseTexture", true);
            m.SetTexture("DiffuseTexture", c.m_Texture->GetDescriptor()->GetKey());
        }
        m.SetBool("Additive", c.m_Additive);
        m.SetBool("TwoSided", c.m_TwoSided);
        m.SetBool("ForceAlpha", c.m_Alpha);
        CMaterialRenderData data(&m);
        data.SetForcedBlendMode(c.m_Forced);
        data.ComputeStates();
        EXPECT_EQ(c.m_Blend, data.GetBlendMode()) << c.m_Name;
        EXPECT_EQ(c.m_Cull, data.GetCullMode()) << c.m_Name;
        EXPECT_TRUE(data.AreStatesComputed()) << c.m_Name;
    }
    // A texture still shown as the default one: computed again next time.
    m_Handles.emplace_back();
    m_Manager->GetTextureHandle("not_loaded_yet", &m_Handles.back());
    CTableMaterial& waiting = m_Scene->Materials().Add("waiting", "", false);
    waiting.SetBool("UseDiffuseTexture", true);
    waiting.SetTexture("DiffuseTexture", m_Handles.back().GetDescriptor()->GetKey());
    CMaterialRenderData data(&waiting);
    data.ComputeStates();
    // States worked out from the default texture could be wrong for the real one, so they must not
    // be marked as final.
    EXPECT_FALSE(data.AreStatesComputed());
}

TEST_F(Dx9GeometryDraw, ParticlesBeyondTheSharedIndexListDrawInSlices)
{
    // Six indices per quad over four vertices each, for two quads.
    const u16 indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    // Five particles against an index list for two quads: the draws take 2, 2 and 1 particles, so
    // three are expected below.
    std::vector<SPyroVertex> vertices(5 * 4);
    for (u32 i = 0; i < vertices.size(); ++i)
    {
        vertices[i] = SPyroVertex{{f32(i % 4) * 0.1f, 0, 0.5f}, 1, {0, 0, 1}, GEOMETRY_WHITE, {0, 0}, {0, 0}};
    }
    CEntity entity;
    KavuDx9::CEntityParticlePyroRenderData pyro(&entity);
    BeginFrame();
    u32 before = KavuDx9::GetGeometryDrawCount();
    pyro.DrawParticles(vertices.data(), 5);
    EXPECT_EQ(0u, KavuDx9::GetGeometryDrawCount() - before); // no index list yet
    pyro.SetQuadIndices(indices, 2);
    pyro.SetWorldSpace(true);
    before = KavuDx9::GetGeometryDrawCount();
    pyro.DrawParticles(vertices.data(), 5);
    EXPECT_EQ(3u, KavuDx9::GetGeometryDrawCount() - before);
    before = KavuDx9::GetGeometryDrawCount();
    // Exactly as many particles as the list has quads: one draw, with no empty slice after it.
    pyro.DrawParticles(vertices.data(), 2);
    EXPECT_EQ(1u, KavuDx9::GetGeometryDrawCount() - before);
    EndFrame();
}

// Flares of this kind share one effect, so the values one flare sets are still there when the next
// begins. The test reads the effect's stored values after each Begin and checks that every flare
// sets all of them, including those it does not use.
TEST_F(Dx9GeometryDraw, LensFlaresSetTheFilterOfTheirEffect)
{
    CTexture* filter = MakeTexture("flare_filter", 4, 4, std::vector<u32>(16, GEOMETRY_WHITE));
    CTextureHandle filterHandle;
    filterHandle.SetTexture(filter);
    CEffect* effect = m_Effects->Find("lens_flare");
    ASSERT_NE(nullptr, effect);
    // Looks a parameter up by the hash of its name and returns its raw stored bytes, or null if
    // the effect does not have it. The pointer shows the current values, so it is fetched again
    // after each Begin.
    auto value = [&](const char* name) -> const u8*
    {
        CMaterialSettingsBinding* binding = effect->GetBinding();
        const CParameter* p = binding->GetSettings()->FindByHash(KCRC32String(name));
        return p != nullptr ? binding->GetValue(*p) : nullptr;
    };
    SLensFlareValues values;
    values.m_Filtered = true;
    KavuHD::CLensFlareRenderData filtered(values);
    EXPECT_EQ(m_Effects->GetKey("lens_flare", 0), filtered.GetEffectId());
    SLensFlareState state;
    state.m_FilterTexture = &filterHandle;
    // Chosen to differ from the 1 and 0 expected of an unfiltered flare, so values left over would
    // be noticed.
    state.m_Coeffs[0] = 2.0f;
    state.m_Coeffs[1] = 0.5f;
    BeginFrame();
    filtered.Begin(state);
    EXPECT_TRUE(m_Ri->IsIn2D());
    ASSERT_NE(nullptr, value("UseFilterTexture"));
    EXPECT_EQ(1, *value("UseFilterTexture"));
    f32 coeffs[2];
    std::memcpy(coeffs, value("Coeffs"), sizeof coeffs);
    EXPECT_EQ(2.0f, coeffs[0]);
    EXPECT_EQ(0.5f, coeffs[1]);
    filtered.End();
    EXPECT_FALSE(m_Ri->IsIn2D());
    // A flare without filtering, or a state without a filter, switches it off.
    values.m_Filtered = false;
    KavuHD::CLensFlareRenderData plain(values);
    // The state still carries a filter texture and coefficients, so only the flare's own setting
    // can switch the filter off here.
    plain.Begin(state);
    EXPECT_EQ(0, *value("UseFilterTexture"));
    // The shared effect does not keep the filtered flare's coefficients.
    std::memcpy(coeffs, value("Coeffs"), sizeof coeffs);
    EXPECT_EQ(1.0f, coeffs[0]);
    EXPECT_EQ(0.0f, coeffs[1]);
    plain.End();
    // The opposite case: the flare that was built with filtering gets a state without a texture.
    filtered.Begin(SLensFlareState());
    EXPECT_EQ(0, *value("UseFilterTexture"));
    filtered.End();
    EndFrame();
}

// A pass that draws only while "PassOn" is set, and one that asks for a
// draw per light.
const char* kGated = R"(<effect name="gated.fx">
  <parameters><parameter name="World" type="mat4"/><parameter name="View" type="mat4"/>
    <parameter name="Projection" type="mat4"/><parameter name="Tint" type="vec4" default="0 1 0 1"/></parameters>
  <switches><switch name="PassOn" type="bool" default="false"/></switches>
  <vertex group="VS"><variant file="a.vert"/></vertex>
  <pixel group="PS"><variant file="a.frag"/></pixel>
  <pass blend="1" cull="1" depthwrite="1" depthtest="0" enable="PassOn"/>
</effect>)";

std::map<std::string, std::string> GatedSources()
{
    // The shaders use only the position and the Tint value, so a quad comes out in one flat colour
    // whatever its vertex colours are.
    return {{"a.vert", "void vs_main() { vec4 world = vec4(dx_Position.xyz, 1.0) * M4(R_World);\n"
                       "  dx_OutPosition = (world * M4(R_View)) * M4(R_Projection); }\n"},
            {"a.frag", "void ps_main() { dx_FragColor = C(R_Tint); }\n"}};
}

// Registers an effect packed from the description and the gated sources.
void RegisterPacked(CMaterialEffectManager& effects, const std::string& xml)
{
    // The callback passed to PackEffect looks files up in this local map, which stays alive for
    // the whole call.
    const std::map<std::string, std::string> sources = GatedSources();
    FxPack::SPackedEffect packed;
    std::string error;
    ASSERT_TRUE(FxPack::PackEffect(
        xml,
        [&](const std::string& path, std::string* text)
        {
            auto at = sources.find(path);
            // The comma expression copies the text only when the path was found and then yields
            // true. An unknown path yields false and leaves the text alone.
            return at != sources.end() && (*text = at->second, true);
        },
        &packed, &error))
        << error;
    CEffect* effect = new CEffect;
    CKMemoryFile file;
    file.OpenMemory(packed.m_Record.data(), u32(packed.m_Record.size()), u32(packed.m_Record.size()), eRead,
                    KFILE_FLAG_NATIVE, "effect");
    // The packed record is loaded back through a memory file, so the effect passes through the
    // packer and the loader before it is registered by name.
    ASSERT_TRUE(effect->Load(&file));
    effects.RegisterEffect(effect);
}

TEST_F(Dx9GeometryDraw, MaterialBlendAndCullStatesReachThePixels)
{
    // A pass that leaves blend and cull to the material.
    std::string xml = kGated;
    // The lengths passed to replace are those of the searched text: 8, 19 and 16 characters,
    // spaces and quotes included. Changing the description above means changing them as well.
    xml.replace(xml.find("gated.fx"), 8, "plain.fx");
    xml.replace(xml.find("blend=\"1\" cull=\"1\" "), 19, "");
    xml.replace(xml.find(" enable=\"PassOn\""), 16, "");
    ASSERT_NO_FATAL_FAILURE(RegisterPacked(*m_Effects, xml));
    CTexture* cut = MakeTexture("cut", 4, 4, std::vector<u32>(16, GEOMETRY_WHITE), 2);
    auto material = [&](const char* name, f32 grey, f32 alpha, bool additive, bool punch, bool twoSided)
    {
        CTableMaterial& m = Material(name, "plain.fx");
        m.SetVector4("Tint", grey, grey, grey, alpha);
        m.SetBool("Additive", additive);
        m.SetBool("TwoSided", twoSided);
        if (punch)
        {
            m.SetBool("UseDiffuseTexture", true);
            m.SetTexture("DiffuseTexture", cut->GetDescriptor()->GetKey());
        }
        // Tint and the switches are set after Material() has prepared the material, hence the
        // mark.
        m.MarkChanged();
        return m.GetKey();
    };
    const u32 base = material("base", 0.25f, 1.0f, false, false, false);
    const u32 add = material("add", 0.25f, 1.0f, true, false, false);
    const u32 cutout = material("cutout", 0.25f, 0.25f, false, true, false);
    const u32 addCutout = material("add_cutout", 0.25f, 0.25f, true, true, false);
    const u32 twoSided = material("two_sided", 1.0f, 1.0f, false, false, true);
    const u32 oneSided = material("one_sided", 1.0f, 1.0f, false, false, false);
    // Four columns over a grey base: additive, punch-through with low alpha
    // (dropped), additive and punch-through (additive wins, drawn), and a
    // back-facing quad that only its two-sided material shows.
    CEntityRenderData* layers[] = {
        Show(QuadMesh("base_quad", -1, -1, 1, 1, GEOMETRY_WHITE, base)),
        Show(QuadMesh("add_quad", -1, -1, -0.5f, 1, GEOMETRY_WHITE, add)),
        Show(QuadMesh("cut_quad", -0.5f, -1, 0, 1, GEOMETRY_WHITE, cutout)),
        Show(QuadMesh("add_cut_quad", 0, -1, 0.5f, 1, GEOMETRY_WHITE, addCutout)),
    };
    auto backFacing = [&](const char* name, f32 y0, f32 y1, u32 key)
    {
        CGeometryMesh* mesh = QuadMesh(name, 0.5f, y0, 1, y1, GEOMETRY_WHITE, key);
        // Clockwise on the screen: culled unless two-sided.
        CFace16* f = mesh->GetFaceBuffer()->GetFaces();
        f[0] = CFace16{{0, 1, 2}};
        f[1] = CFace16{{0, 2, 3}};
        // QuadMesh has already prepared the mesh, so the reversed faces must be sent to the device
        // again.
        mesh->GetFaceBuffer()->Upload(0);
        return Show(mesh);
    };
    CEntityRenderData* front = backFacing("two_quad", 0, 1, twoSided);
    CEntityRenderData* back = backFacing("one_quad", -1, 0, oneSided);
    BeginFrame();
    // The pass has its depth test off, so draw order alone decides what ends up on top. The grey
    // base has to come first, because the other quads are blended over it or leave it visible.
    for (CEntityRenderData* layer : layers)
        layer->Render();
    front->Render();
    back->Render();
    const SImage image = EndFrame();
    // The base gives 0.25 and the additive quad adds 0.25 at full alpha: 0.5, or 0x80.
    EXPECT_TRUE(SameColour(image.At(8, 32), 0xFF808080u, 10));     // additive
    EXPECT_TRUE(SameColour(image.At(24, 32), 0xFF404040u, 10));    // punch-through, alpha below 128
    // The addition is scaled by the alpha of 0.25: 0.25 + 0.0625 = 0.3125, about 0x50. Had
    // punch-through won, the quad would be dropped and the base's 0x40 would remain.
    EXPECT_TRUE(SameColour(image.At(40, 32), 0xFF505050u, 10));    // additive: 0.25 x 0.25 added
    EXPECT_TRUE(SameColour(image.At(56, 16), GEOMETRY_WHITE, 10)); // two-sided
    // The quad is white, so the base's grey shows that it was not drawn at all.
    EXPECT_TRUE(SameColour(image.At(56, 48), 0xFF404040u, 10));    // culled
}

// The gate variant draws nothing until its switch is set. The lights variant swaps the gate for
// lighting attributes and checks that the number of repeated draws stops at the cap.
TEST_F(Dx9GeometryDraw, ADisabledPassEndsTheLoopAndRepeatsAreCapped)
{
    for (const char* variant : {"gate", "lights"})
    {
        std::string xml = kGated;
        const bool lights = std::string(variant) == "lights";
        if (lights)
        {
            xml.replace(xml.find("gated.fx"), 8, "lights.fx");
            xml.replace(xml.find(" enable=\"PassOn\""), 16, " lit=\"1\" lights=\"1\"");
        }
        ASSERT_NO_FATAL_FAILURE(RegisterPacked(*m_Effects, xml));
        CTableMaterial& material = Material(variant, lights ? "lights.fx" : "gated.fx");
        CEntityRenderData* data = Show(QuadMesh(variant, -1, -1, 1, 1, GEOMETRY_WHITE, material.GetKey()));
        // Meant to exceed the cap by far, so that the cap and not the end of the list stops the
        // loop. The context keeps only a pointer, so the vector has to outlive the draws.
        const std::vector<SEffectLight> many(1000);
        SEffectDrawContext context;
        context.m_VisibleLights = u32(many.size());
        context.m_Lights = many.data();
        KavuHD::SetEffectDrawContext(&context);
        // Replaces the flags that Show copied from the entity, so it must come after Show.
        data->m_RenderFlags = lights ? 0x4000u : 0u;
        auto draw = [&]()
        {
            BeginFrame();
            const u32 before = KavuDx9::GetGeometryDrawCount();
            data->Render();
            const u32 draws = KavuDx9::GetGeometryDrawCount() - before;
            const u32 centre = EndFrame().At(32, 32);
            return std::make_pair(draws, centre);
        };
        if (lights)
        {
            // Every light asks for another draw: cut after the cap.
            EXPECT_EQ(KavuHD::CMaterialRenderData::MAX_PASS_REPEATS, draw().first);
        }
        else
        {
            const auto off = draw();
            // PassOn is false by default, so the pass is skipped and the centre keeps the black
            // background.
            EXPECT_EQ(0u, off.first);
            EXPECT_TRUE(SameColour(off.second, GEOMETRY_BLACK, 8));
            material.SetBool("PassOn", true);
            material.MarkChanged();
            const auto on = draw();
            EXPECT_EQ(1u, on.first);
            // Green is the default of Tint, which this material never sets.
            EXPECT_TRUE(SameColour(on.second, GEOMETRY_GREEN, 8));
        }
        // The context is a local of this iteration, so the global pointer is cleared before it
        // goes out of scope.
        KavuHD::SetEffectDrawContext(nullptr);
    }
}

} // namespace
