// The display's debug drawing on the headless device: quads drawn by a
// renderer over the default stage, with the display's debug materials made
// over the built-in debug effects. Mesh edges over the normal draw (and on
// the highlighted entity alone in mode 0), the light-count colours, the
// modes that replace the entity's own draw and the texture size each
// studies, the fill mode, hidden diffuse maps, and the lights display.
#include "tests/support/geometry_test_support.h"
#include "tests/support/render_device_test_support.h"
#include "tests/support/stage_test_support.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/database/kavu_database.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/renderer/kavu_stage_lighting.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_commands.h"

#include <cstring>
#include <functional>

using namespace Kavu;
using namespace KavuTest;
using namespace rdtest;

namespace debugpasstest
{

// Builds a small scene on a 64x64 headless device and judges the display's debug settings by
// reading pixels or shader constants back. The fixture creates effects before materials and
// installs its own stage lighting, which TearDown must undo before the objects behind it go. Quad
// and PointLights fill render data by hand, and Draw puts that data through a fresh renderer and
// octree and returns the front image. With identity matrices a clip position x lands on pixel
// column (x + 1) * 32 and y on row (1 - y) * 32, which is where the sample points and limits in
// the tests come from. Debug modes and show flags persist from one Draw to the next within a test,
// so a test sets each state it needs before it draws.
constexpr u32 RED = 0xFFFF0000u, WHITE = 0xFFFFFFFFu, GREEN = 0xFF00FF00u, BLACK = 0xFF000000u;
// A colour no debug material draws.
constexpr u32 OWN = 0xFF336699u;

// The base display with debug materials of the test's material table.
class CDebugDisplay final : public CDisplay
{
public:
    // Stores the pointer without taking ownership or checking the index. The index must stay below
    // DEBUG_MATERIAL_COUNT, and the material must outlive its use by the display; the fixture's
    // materials belong to m_Scene.
    void SetDebugMaterial(u32 index, IMaterial* material) { m_DebugMaterials[index] = material; }
};

// Pixels of the image inside [x0, x1) x [y0, y1) that match colour.
u32 CountColour(const SImage& image, u32 colour, u32 x0, u32 y0, u32 x1, u32 y1)
{
    // The upper bounds are exclusive, so an empty or inverted range counts 0 and (0, 0, 64, 64)
    // covers the whole target. Coordinates are not clipped to the image, so callers stay within
    // 64.
    u32 count = 0;
    for (u32 y = y0; y < y1; ++y)
    {
        for (u32 x = x0; x < x1; ++x)
            count += SameColour(image.At(x, y), colour, 8) ? 1 : 0;
    }
    return count;
}

// Owns all that a debug draw touches. The tests change the display, lights and materials through
// it, then compare images from Draw.
class EntityDebugPass : public RenderDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start(64, 64));
        // The managers come before the material loop, because each debug material names its effect
        // and must already have render data when it is handed to the display.
        m_Scene = std::make_unique<CSceneManagers>();
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
        GetRenderSwitches().Reset();
        m_Display = std::make_unique<CDebugDisplay>();
        // The position in this array is the display's slot number, so the order matters: a swapped
        // pair would still load but draw the wrong debug effect for a mode.
        const char* const effects[CDisplay::DEBUG_MATERIAL_COUNT] = {"debug_mipmap",          "debug_wireframe",
                                                                     "debug_overdraw",        "debug_light_pass_count",
                                                                     "debug_texture_density", "debug_ambient_sh"};
        for (u32 i = 0; i < CDisplay::DEBUG_MATERIAL_COUNT; ++i)
        {
            // The prefix is added to the full effect name, so slot 0 is registered as
            // "__debug_debug_mipmap". It keeps these materials apart from the ones tests add by
            // name.
            CTableMaterial& material = m_Scene->Materials().Add(std::string("__debug_") + effects[i], effects[i]);
            ASSERT_NE(material.GetRenderData(), nullptr) << effects[i];
            m_Display->SetDebugMaterial(i, &material);
        }
        m_Lights = std::make_unique<CLightManager>();
        m_Lights->CreateLightOctree(CKVector3(), CKVector3(16, 16, 16));
        // The stage lighting is a global setting pointing at a fixture member, so the earlier one
        // is kept for TearDown to put back.
        m_PreviousLighting = SetStageLighting(&m_StageLighting);
    }
    void TearDown() override
    {
        // Done first, so the global no longer points at m_StageLighting when the fixture is
        // destroyed. Null stands in for the default lighting rather than passing the default
        // object itself.
        SetStageLighting(m_PreviousLighting == GetDefaultStageLighting() ? nullptr : m_PreviousLighting);
        // The manager goes before the light data because a test may end with lights still
        // registered; this way it never outlives the lights it was given.
        m_Lights.reset();
        m_LightData.clear();
        // Entities refer to meshes in the scene, and the scene's materials use the effects, so
        // they are taken down from user to provider.
        m_Entities.clear();
        m_Scene.reset();
        m_Effects.reset();
        GetRenderSwitches().Reset();
        // Texture handles are given back while their manager still exists; it is deleted just
        // below.
        for (TTextureHandle& handle : m_Handles)
            handle.Release();
        m_Ri->ReleaseRenderTargets();
        delete m_Manager;
        m_Manager = nullptr;
        // The display gives the device back: after the textures, before the
        // render interface goes.
        m_Display.reset();
        m_Ri->DeleteDevice();
        delete m_Ri;
        m_Ri = nullptr;
        m_Device = nullptr;
    }

    // Finds or makes a material by name. For a name already made, the effect and lit arguments are
    // ignored, so two tests' worth of settings in one test need two names.
    CTableMaterial& Material(const char* name, const char* effect, bool lit)
    {
        if (CTableMaterial* made = m_Scene->Materials().Get(name))
        {
            return *made;
        }
        CTableMaterial& material = m_Scene->Materials().Add(name, effect, false);
        EXPECT_TRUE(material.Prepare());
        // Parameters are set after Prepare, and MarkChanged then reports the edit. Tests that set
        // textures later follow the same pattern of setting first and marking last.
        material.SetBool("UseLighting", lit);
        material.MarkChanged();
        return material;
    }
    // A quad from x0 to x1 and y -0.8 to 0.8 at depth 0.5 in the vertex
    // colour; its first face's edge runs from the top left to the bottom
    // right corner.
    CEntityRenderData* Quad(const char* name, u32 material, u32 colour, f32 x0, f32 x1, u32 flags = 0)
    {
        // The mesh is registered under the name and the entity finds it again by that key, so
        // names must differ within a test. The returned render data belongs to the entity kept in
        // m_Entities and stays valid until TearDown.
        CGeometryMesh* mesh = m_Scene->Geometry().CreateMesh(name, CLASS_TAG_GEOMETRY_MESH);
        EXPECT_TRUE(mesh->CreateBuffers(4, 2, 1));
        const f32 corners[4][2] = {{x0, 0.8f}, {x1, 0.8f}, {x1, -0.8f}, {x0, -0.8f}};
        for (u32 i = 0; i < 4; ++i)
        {
            CGenericVertex v;
            v.m_Position = CKVector3(corners[i][0], corners[i][1], 0.5f);
            v.m_Normal = CKVector3(0, 0, -1);
            v.m_Colour0 = colour;
            // Corners run clockwise from the top left, giving texture coordinates (0,0), (1,0),
            // (1,1) and (0,1), so the texture covers the quad exactly once.
            v.m_Uv[0] = CKVector2(i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f);
            mesh->GetVertexBuffer()->SetVertex(i, v);
        }
        // Both faces share the diagonal between corners 0 and 2 and wind the same way. Samples in
        // the tests avoid that diagonal, since edge drawing colours it.
        mesh->GetFaceBuffer()->GetFaces()[0] = CFace16{{0, 2, 1}};
        mesh->GetFaceBuffer()->GetFaces()[1] = CFace16{{0, 3, 2}};
        mesh->SetMaterial(material, 0);
        mesh->Prepare();
        m_Entities.push_back(std::make_unique<CEntity>());
        CEntity* entity = m_Entities.back().get();
        entity->SetGeometry(m_Scene->Geometry().GetKey(name, 0));
        entity->PrepareRender(0);
        CEntityRenderData* data = entity->GetRenderData();
        // Matrices, box, flags and visibility are written directly into the render data, because
        // Draw hands it to the renderer and octree as it stands.
        data->m_ObjectMatrix = entity->GetObjectMatrix();
        data->m_InverseObjectMatrix = entity->GetObjectMatrixInverse();
        data->m_WorldBox = entity->GetAabb();
        data->m_RenderFlags = flags;
        data->m_Shown = 1;
        return data;
    }
    CEntityRenderData* RedQuad(const char* name, f32 x0, f32 x1)
    {
        return Quad(name, Material("red", "standard.fx", false).GetKey(), RED, x0, x1);
    }
    // Adds lights that all reach a quad at depth 0.5. Light 13, for example, sits at z = -0.63,
    // which is 1.13 from the quad's centre and well inside the range of 4. The small step in z
    // keeps the positions distinct.
    void PointLights(u32 count)
    {
        for (u32 i = 0; i < count; ++i)
        {
            m_LightData.push_back(std::make_unique<CLightRenderData>(nullptr));
            CLightRenderData* light = m_LightData.back().get();
            SLightProperties& p = light->m_Properties;
            p.m_Kind = LIGHT_KIND_POINT;
            p.m_Range = 4.0f;
            p.m_Visible = 1;
            p.m_Colour[0] = p.m_Colour[1] = p.m_Colour[2] = 0.1f;
            const CKVector3 position(0.0f, 0.0f, -0.5f - 0.01f * f32(i));
            light->m_WorldMatrix.SetTranslation(position);
            light->m_Bound.m_Centre = position;
            light->m_Bound.m_HalfSize = CKVector3(4, 4, 4);
            EXPECT_TRUE(m_Lights->AddLight(light));
        }
    }
    // The manager was given raw pointers, so each light is removed from it before the data is
    // freed.
    void ClearLights()
    {
        for (auto& light : m_LightData)
            m_Lights->RemoveLight(light.get());
        m_LightData.clear();
    }
    // The quads through a renderer with the default stage, with identity
    // view and projection, over a black target; the scene's render command
    // with the highlight it measures when given a scene.
    SImage Draw(std::vector<CEntityRenderData*> quads, CScene* scene = nullptr)
    {
        // The octree and renderer live for one call only, so no culling or bucket state carries
        // over between draws. An empty quad list is valid and leaves just what the display itself
        // draws.
        CDatabaseOctree database(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
        CRenderer renderer;
        renderer.SetDatabase(&database);
        EXPECT_TRUE(renderer.AddStage(new KavuHD::CRenderStageDefault()));
        for (CEntityRenderData* quad : quads)
        {
            renderer.AddEntity(quad);
            EXPECT_TRUE(database.Insert(quad));
        }
        // Culling uses these matrices rather than the shader constants. The planes are derived
        // from both, so UpdatePlanes has to follow the two setters.
        m_Ri->m_Camera.GetFrustum().SetProjectionMatrix(CKMatrix4());
        m_Ri->m_Camera.GetFrustum().SetViewMatrix(CKMatrix4());
        m_Ri->m_Camera.GetFrustum().UpdatePlanes();
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Ri->m_ClearColour = BLACK;
        m_Ri->BeginFrame();
        // The same identity goes to the shader constants and to the device's transforms, so draws
        // that read either one land on the same pixels.
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, identity, 4);
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
        m_Ri->GetDevice()->SetTransform(Gfx::Transform::View, identity);
        m_Ri->GetDevice()->SetTransform(Gfx::Transform::Projection, identity);
        if (scene != nullptr)
        {
            // The highlight is measured at this point, from the state of the display at the call,
            // and the command runs at once on this thread instead of passing through a ring.
            CSceneRenderCommandRender(&renderer, scene->MeasureHighlight()).Execute();
        }
        else
        {
            renderer.Render();
        }
        m_Ri->EndFrame();
        // The quads outlive the local octree and renderer and are drawn again by later calls, so
        // they are taken out of both before those are destroyed.
        for (CEntityRenderData* quad : quads)
        {
            database.Remove(quad);
            renderer.RemoveEntity(quad);
        }
        return ReadFront();
    }

    std::unique_ptr<CSceneManagers> m_Scene;
    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::unique_ptr<CDebugDisplay> m_Display;
    std::unique_ptr<CLightManager> m_Lights;
    std::vector<std::unique_ptr<CLightRenderData>> m_LightData;
    std::vector<std::unique_ptr<CEntity>> m_Entities;
    // Installed as the global stage lighting from SetUp to TearDown, so it is a member and not a
    // local of SetUp.
    CStageLighting m_StageLighting;
    IStageLighting* m_PreviousLighting = nullptr;
};

TEST_F(EntityDebugPass, MeshEdgesOutlineEveryEntityAndModeNoneOnlyTheHighlightedOne)
{
    // Left quad over pixels 6-28, right quad over 35-57; rows 6-57.
    CEntityRenderData* left = RedQuad("left", -0.8f, -0.1f);
    CEntityRenderData* right = RedQuad("right", 0.1f, 0.8f);
    // The windows are columns 4-30 and 33-59, rows 4-59. They leave a margin round each quad for
    // edge pixels that round outwards, yet do not overlap, so white in one window belongs to one
    // quad.
    const auto edges = [](const SImage& image, bool leftSide)
    { return CountColour(image, WHITE, leftSide ? 4 : 33, 4, leftSide ? 31 : 60, 60); };

    SImage plain = Draw({left, right});
    EXPECT_EQ(0u, edges(plain, true));
    EXPECT_EQ(0u, edges(plain, false));
    // At row 16 the left quad's diagonal is near column 10 and the right one's near 39, so columns
    // 24 and 53 show the inside of the quad and not an edge.
    EXPECT_TRUE(SameColour(plain.At(24, 16), RED, 8));

    m_Display->SetDebugMode(CDisplay::eDebugModeMeshEdges);
    SImage meshEdges = Draw({left, right});
    // The outline alone is about 2 * 22 + 2 * 51 = 146 pixels, so a limit of 60 tolerates gaps
    // from rasterising while still failing if most of the edges are absent.
    EXPECT_GT(edges(meshEdges, true), 60u) << "the outline and the diagonal over the red quad";
    EXPECT_GT(edges(meshEdges, false), 60u);
    EXPECT_TRUE(SameColour(meshEdges.At(24, 16), RED, 8)) << "the normal draw stays under the edges";
    EXPECT_TRUE(SameColour(meshEdges.At(53, 16), RED, 8));

    m_Display->SetDebugMode(CDisplay::eDebugModeNone);
    m_Display->SetHighlightedEntity(left->m_Entity);
    SImage highlighted = Draw({left, right});
    EXPECT_GT(edges(highlighted, true), 60u);
    EXPECT_EQ(0u, edges(highlighted, false)) << "only the highlighted entity";
    EXPECT_TRUE(SameColour(highlighted.At(53, 16), RED, 8));
    m_Display->SetHighlightedEntity(nullptr);
}

TEST_F(EntityDebugPass, LightPassCountColoursByHalfTheLightsThatReachTheObject)
{
    struct SCase
    {
        u32 m_Lights;
        bool m_LitMaterial;
        u32 m_Expected;
    };
    // The colour follows the light count halved and rounded down: up to 2 is green, 3 yellow, 4
    // red, 5 and 6 pink, 7 purple. So 5 lights give 2 and stay green, 9 give 4 and stay red, 13
    // give 6. The last case has 8 lights on an unlit material and counts as none.
    const SCase cases[] = {
        {0, true, GREEN}, {4, true, GREEN},        {5, true, GREEN},        {6, true, 0xFFFFFF00u},  {8, true, RED},
        {9, true, RED},   {10, true, 0xFFFF0080u}, {13, true, 0xFFFF0080u}, {14, true, 0xFF800080u}, {8, false, GREEN},
    };
    m_Display->SetDebugMode(CDisplay::eDebugModeLightPassCount);
    const u32 lit = Material("lit", "standard.fx", true).GetKey();
    const u32 unlit = Material("magenta", "purple.fx", false).GetKey();
    // Both quads carry the lighting flag, so the green result for the unlit one comes from its
    // material and not from the entity.
    CEntityRenderData* litQuad = Quad("lit_quad", lit, RED, -0.8f, 0.8f, RENDER_FLAG_LIGHTING);
    CEntityRenderData* unlitQuad = Quad("unlit_quad", unlit, RED, -0.8f, 0.8f, RENDER_FLAG_LIGHTING);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Lights << " lights, lit " << c.m_LitMaterial);
        PointLights(c.m_Lights);
        const SImage image = Draw({c.m_LitMaterial ? litQuad : unlitQuad});
        EXPECT_TRUE(SameColour(image.At(32, 32), c.m_Expected, 4));
        // Without this the counts would add up from case to case.
        ClearLights();
    }
    // With lighting off no light reaches the object.
    PointLights(8);
    // The eight lights stay registered while lighting is off. Switching it on again brings red
    // back (8 / 2 = 4) without adding them anew.
    m_Lights->SetLightingDisabled(true);
    EXPECT_TRUE(SameColour(Draw({litQuad}).At(32, 32), GREEN, 4));
    m_Lights->SetLightingDisabled(false);
    EXPECT_TRUE(SameColour(Draw({litQuad}).At(32, 32), RED, 4));
}

TEST_F(EntityDebugPass, ModesThatReplaceTheOwnDrawStudyTheirTextureSize)
{
    CTableMaterial& textured = Material("textured", "standard.fx", false);
    // The two textures differ in size so that the constants read back tell which one a mode
    // studied. There is no specular texture, and that mode is expected to report 1 in all four
    // components.
    textured.SetTexture(
        "DiffuseTexture",
        MakeTexture("diffuse_64x32", 64, 32, std::vector<u32>(64 * 32, RED))->GetDescriptor()->GetKey());
    textured.SetTexture("NormalTexture",
                        MakeTexture("normal_16x8", 16, 8, std::vector<u32>(16 * 8, RED))->GetDescriptor()->GetKey());
    textured.MarkChanged();
    // UseDiffuseTexture is not set on this material, so the entity's own draw shows the vertex
    // colour OWN although a red texture is bound.
    CEntityRenderData* quad = Quad("studied", textured.GetKey(), OWN, -0.8f, 0.8f);
    struct SCase
    {
        u32 m_Mode;
        bool m_OwnDraw;
        f32 m_Studied[4];
    };
    // The register keeps what the last draw wrote: a mode that studies no
    // texture leaves the marker.
    const f32 marker[4] = {-7, -7, -7, -7};
    const SCase cases[] = {
        {CDisplay::eDebugModeNone, true, {-7, -7, -7, -7}},
        {CDisplay::eDebugModeMeshEdges, true, {-7, -7, -7, -7}},
        {CDisplay::eDebugModeMipmap, false, {64, 32, 0, 0}},
        {CDisplay::eDebugModeTextureDensityDiffuse, false, {64, 32, 0, 0}},
        {CDisplay::eDebugModeTextureDensityNormal, false, {16, 8, 0, 0}},
        {CDisplay::eDebugModeTextureDensitySpecular, false, {1, 1, 1, 1}},
        {CDisplay::eDebugModeOverDraw, false, {-7, -7, -7, -7}},
        {CDisplay::eDebugModeLightPassCount, false, {-7, -7, -7, -7}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.m_Mode);
        m_Display->SetDebugMode(c.m_Mode);
        // The marker is written again before each case; otherwise a size left by the previous mode
        // would pass for this one's result.
        m_Device->SetPixelShaderConstantF(185, marker, 1);
        const SImage image = Draw({quad});
        // At row 16 the diagonal crosses column 16, so column 40 tests the surface and not an
        // edge, which matters in mesh edge mode.
        EXPECT_EQ(c.m_OwnDraw, SameColour(image.At(40, 16), OWN, 8)) << std::hex << image.At(40, 16);
        f32 studied[4] = {};
        m_Device->GetPixelShaderConstantF(185, studied, 1);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(c.m_Studied[i], studied[i]) << i;
    }
    m_Display->SetDebugMode(CDisplay::eDebugModeOverDraw);
    EXPECT_TRUE(SameColour(Draw({quad}).At(40, 16), 0xFF101010u, 2)) << "one layer of the overdraw count";
}

TEST_F(EntityDebugPass, FillModeAndHiddenDiffuseMapsChangeTheEntityDraws)
{
    CEntityRenderData* quad = RedQuad("filled", -0.8f, 0.8f);
    m_Display->SetFillMode(CDisplay::eFillWireframe);
    SImage wire = Draw({quad});
    EXPECT_TRUE(SameColour(wire.At(40, 16), BLACK, 8)) << "no inside in wireframe";
    EXPECT_GT(CountColour(wire, RED, 0, 0, 64, 64), 60u);
    m_Display->SetFillMode(CDisplay::eFillPoints);
    // The quad has four corners, and fewer than 16 matching pixels leaves room for a corner
    // covering more than one pixel while ruling out lines or a filled area.
    const u32 points = CountColour(Draw({quad}), RED, 0, 0, 64, 64);
    EXPECT_GT(points, 0u);
    EXPECT_LT(points, 16u) << "the four corners";
    m_Display->SetFillMode(CDisplay::eFillSolid);
    EXPECT_TRUE(SameColour(Draw({quad}).At(40, 16), RED, 8));

    // A white quad sampling a green texture shows its vertex colour while
    // the diffuse maps are hidden; a quad without one is unchanged.
    CTableMaterial& textured = Material("green_map", "standard.fx", false);
    // Sampling is switched on explicitly here, since setting the texture alone leaves the vertex
    // colour showing.
    textured.SetBool("UseDiffuseTexture", true);
    textured.SetTexture("DiffuseTexture",
                        MakeTexture("green_4x4", 4, 4, std::vector<u32>(16, GREEN))->GetDescriptor()->GetKey());
    textured.MarkChanged();
    CEntityRenderData* mapped = Quad("mapped", textured.GetKey(), WHITE, -0.8f, -0.1f);
    CEntityRenderData* plain = RedQuad("plain", 0.1f, 0.8f);
    // Column 16 lies in the mapped quad (6-28) and column 48 in the plain one (35-57), so a single
    // image checks both.
    SImage shown = Draw({mapped, plain});
    EXPECT_TRUE(SameColour(shown.At(16, 32), GREEN, 8));
    m_Display->SetShowFlag(CDisplay::eShowDiffuseMaps, false);
    SImage hidden = Draw({mapped, plain});
    EXPECT_TRUE(SameColour(hidden.At(16, 32), WHITE, 8)) << std::hex << hidden.At(16, 32);
    EXPECT_TRUE(SameColour(hidden.At(48, 32), RED, 8));
    m_Display->SetShowFlag(CDisplay::eShowDiffuseMaps, true);
    EXPECT_TRUE(SameColour(Draw({mapped, plain}).At(16, 32), GREEN, 8)) << "the switch comes back";
}

TEST_F(EntityDebugPass, LightsShowInTheirColourOnlyWhileTheirFlagIsOn)
{
    const u32 BLUE = 0xFF0000FFu;
    m_LightData.push_back(std::make_unique<CLightRenderData>(nullptr));
    CLightRenderData* point = m_LightData.back().get();
    point->m_Properties.m_Kind = LIGHT_KIND_POINT;
    point->m_Properties.m_Range = 0.5f;
    point->m_Properties.m_Visible = 1;
    point->m_Properties.m_Colour[2] = 1.0f;
    // The sphere's radius of 0.5 is 16 pixels round the centre (32, 32), so it spans rows 16-48
    // and the top 12 rows must stay empty.
    point->m_WorldMatrix.SetTranslation(CKVector3(0, 0, 0.5f));
    ASSERT_TRUE(m_Lights->AddLight(point));
    // No quads are passed: the lights drawn come from the manager, and the flag is still off.
    EXPECT_EQ(0u, CountColour(Draw({}), BLUE, 0, 0, 64, 64));
    m_Display->SetShowFlag(CDisplay::eShowLights, true);
    SImage shown = Draw({});
    EXPECT_GT(CountColour(shown, BLUE, 0, 0, 64, 64), 40u) << "the wire sphere of its range";
    EXPECT_EQ(0u, CountColour(shown, BLUE, 0, 0, 64, 12)) << "nothing beyond the range";
    // The light stays registered and only its property changes, so the next draw must read the
    // current value. It also stays hidden for the spot light's part.
    point->m_Properties.m_Visible = 0;
    EXPECT_EQ(0u, CountColour(Draw({}), BLUE, 0, 0, 64, 64)) << "a disabled light is not drawn";

    // A spot light at the top lighting downwards: its cone's rim and sides
    // below it, in green.
    m_LightData.push_back(std::make_unique<CLightRenderData>(nullptr));
    CLightRenderData* spot = m_LightData.back().get();
    spot->m_Properties.m_Kind = LIGHT_KIND_SPOT;
    spot->m_Properties.m_Range = 0.8f;
    spot->m_Properties.m_OuterAngle = 0.5f;
    spot->m_Properties.m_Visible = 1;
    spot->m_Properties.m_Colour[1] = 1.0f;
    // Read as rows of three: x axis, y axis, z axis, position. The light sits at (0, 0.7, 0.5),
    // near row 10, and its range of 0.8 ends at y = -0.1, near row 35. That leaves the rim inside
    // the rows counted from 24 down.
    const f32 rows[12] = {1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0.7f, 0.5f}; // z axis up: lights downwards
    std::memcpy(spot->m_WorldMatrix.m, rows, sizeof rows);
    ASSERT_TRUE(m_Lights->AddLight(spot));
    const SImage cone = Draw({});
    EXPECT_GT(CountColour(cone, GREEN, 0, 24, 64, 64), 30u) << "the cone below the light";
    EXPECT_EQ(0u, CountColour(cone, GREEN, 0, 0, 12, 64)) << "no wider than its angle";
}

TEST_F(EntityDebugPass, AmbientSpheresShowEachProbesLightInsideTheBoxOutline)
{
    const u32 BLUE = 0xFF0000FFu;
    // The debug sphere the probes are drawn with is checked right after Init, as the rest of the
    // test depends on it.
    m_Lights->Init();
    ASSERT_NE(m_Lights->GetDebugSphere(), nullptr);
    CAmbientBox box;
    box.m_Volume.m_Centre = CKVector3(0, 0, 0.5f);
    box.m_Volume.m_HalfSize = CKVector3(0.7f, 0.7f, 0.4f);
    std::vector<SAmbientProbe> probe(1);
    probe[0].m_Position[2] = 0.5f;
    probe[0].m_Coefficients[0] = 3.0f; // red, constant band
    // A grid of 1 x 1 x 1 needs exactly one probe, matching the vector's size.
    box.SetProbes(1, 1, 1, probe);
    m_Lights->AddAmbientBox(&box, CKMatrix4x3());
    const SImage hidden = Draw({});
    EXPECT_TRUE(SameColour(hidden.At(32, 32), BLACK, 2));
    m_Display->SetShowFlag(CDisplay::eShowAmbientSpheres, true);
    const SImage shown = Draw({});
    const u32 centre = shown.At(32, 32);
    EXPECT_GT((centre >> 16) & 0xFF, 64u) << std::hex << centre << ": the probe's red";
    // Green and blue are compared as one 16-bit number, so a green value above 0x10 fails whatever
    // blue is.
    EXPECT_LT(centre & 0xFFFF, 0x1010u) << std::hex << centre;
    // Row 18 is about 0.42 above the centre: outside the sphere's 0.3 and still inside the box,
    // whose top edge is near row 10.
    EXPECT_TRUE(SameColour(shown.At(32, 18), BLACK, 2)) << "the sphere has a radius of 0.3";
    EXPECT_GT(CountColour(shown, BLUE, 0, 0, 64, 64), 60u) << "the box outline in blue";
    // The box is a local and the manager outlives it, so it has to be unregistered before the test
    // returns.
    m_Lights->RemoveAmbientBox(&box);
}

TEST_F(EntityDebugPass, HiddenShadowsBindNoProjectedTexture)
{
    CTableMaterial& material = Material("projected", "standard.fx", false);
    auto* data = static_cast<KavuHD::CMaterialRenderData*>(material.GetRenderData());
    SEffectProjector projector;
    projector.m_Texture = MakeTexture("projector_4x4", 4, 4, std::vector<u32>(16, WHITE))->GetDescriptor()->GetKey();
    // The context points at the local projector and is installed globally, so it must be cleared
    // before either goes out of scope, as the last line does.
    SEffectDrawContext context;
    context.m_Projectors = &projector;
    context.m_ProjectorCount = 1;
    KavuHD::SetEffectDrawContext(&context);
    // Runs one material pass without drawing and reads back the fifth register of the pixel
    // shader's projector table. Its first component is 1 when a projector is bound and 0 when none
    // is. Without a table it returns 0, but the expectation has then already failed.
    const auto projected = [&]
    {
        u32 state = 0;
        data->BeginPass(0, APPLY_PROJECTORS, &state);
        data->EndPass();
        const CEffectShader* ps = data->GetBinding()->GetCurrentSlot().m_Shader[STAGE_PIXEL];
        const SEffectConstant* table = ps != nullptr ? ps->GetWellKnown(CEffectShader::WK_PROJECTED_TEXTURES) : nullptr;
        EXPECT_NE(table, nullptr);
        f32 value[4] = {};
        if (table != nullptr)
            m_Device->GetPixelShaderConstantF(u32(table->m_Register[REGSET_FLOAT]) + 4, value, 1);
        return value[0];
    };
    EXPECT_EQ(1.0f, projected());
    // The flag acts on the next BeginPass; the material is neither marked changed nor prepared
    // again.
    m_Display->SetShowFlag(CDisplay::eShowShadows, false);
    EXPECT_EQ(0.0f, projected());
    m_Display->SetShowFlag(CDisplay::eShowShadows, true);
    EXPECT_EQ(1.0f, projected());
    KavuHD::SetEffectDrawContext(nullptr);
}

TEST_F(EntityDebugPass, HighlightBoxesLeaveWithTheDestroyedEntity)
{
    CScene scene;
    auto* entity = new CEntity();
    // Called only for the mesh it registers. Its own entity is never passed to Draw, so green and
    // red pixels can come only from the highlight boxes.
    Quad("boxed_mesh", Material("red", "standard.fx", false).GetKey(), RED, -0.5f, 0.5f);
    entity->SetGeometry(m_Scene->Geometry().GetKey("boxed_mesh", 0));
    CActor* actor = CreateEmptyActor("boxed_actor");
    auto* member = new CEntity();
    member->SetGeometry(m_Scene->Geometry().GetKey("boxed_mesh", 0));
    // The offset moves the actor's box to x from -0.3 to 0.7, so it does not coincide with the
    // entity's.
    member->SetPosition(CKVector3(0.2f, 0, 0));
    actor->AddNode(member);

    m_Display->SetHighlightedEntity(entity);
    SImage boxed = Draw({}, &scene);
    EXPECT_GT(CountColour(boxed, GREEN, 0, 0, 64, 64), 60u) << "the entity's box in green";
    // x = -0.5 maps to exactly 16, the border between columns 15 and 16, so rounding may put the
    // line in either.
    EXPECT_TRUE(SameColour(boxed.At(15, 32), GREEN, 8) || SameColour(boxed.At(16, 32), GREEN, 8))
        << "its left side at x = -0.5";
    m_Display->SetHighlightedActor(actor);
    EXPECT_GT(CountColour(Draw({}, &scene), RED, 0, 0, 64, 64), 60u) << "the actor's box in red";
    m_Display->SetHighlightedActor(nullptr);

    // Deleted while still highlighted, on purpose: the display must drop its pointer by itself, or
    // the next draw would measure a freed entity.
    delete entity;
    EXPECT_EQ(nullptr, m_Display->GetHighlightedEntity());
    EXPECT_EQ(0u, CountColour(Draw({}, &scene), GREEN, 0, 0, 64, 64)) << "no box once it is gone";
    delete actor;
}

} // namespace debugpasstest
