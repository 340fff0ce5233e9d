// Materials on the headless device, through the render commands that carry
// their values: a quad drawn with a material shows its "DiffuseColor", a
// changed value waits for the upload at the next frame begin, a material
// channel's interpolated colour reaches the pixels, and a node channel moves
// the quad to where the projection of its sampled translation falls.
#include "tests/support/render_device_test_support.h"

#include "fxpack/fxpack.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/animation/kavu_animation_manager.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/material/kavu_material_services.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

using namespace Kavu;
using namespace rdtest;

namespace
{

// What a pixel holds where no quad was drawn, in the layout Argb packs: alpha in the top byte,
// then red, green and blue.
constexpr u32 PIXELS_BLACK = 0xFF000000u;

// The material's "DiffuseColor" as it stands, placed by World, View and
// Projection (row vectors).
const char* kDiffuseColourEffect = R"(<effect name="diffuse_colour.fx">
  <parameters><parameter name="World" type="mat4"/><parameter name="View" type="mat4"/>
    <parameter name="Projection" type="mat4"/>
    <parameter name="DiffuseColor" type="vec4" default="1 1 1 1"/></parameters>
  <vertex group="VS"><variant file="d.vert"/></vertex>
  <pixel group="PS"><variant file="d.frag"/></pixel>
  <pass blend="1" cull="1" depthwrite="1" depthtest="0"/>
</effect>)";

// The keys are the file names that the effect's variants give, so a shader renamed here has to be
// renamed there too. The position stands to the left of each matrix, which makes the order World,
// then View, then Projection.
const std::map<std::string, std::string> kDiffuseColourSources = {
    {"d.vert", "void vs_main() { vec4 world = vec4(dx_Position.xyz, 1.0) * M4(R_World);\n"
               "  dx_OutPosition = (world * M4(R_View)) * M4(R_Projection); }\n"},
    {"d.frag", "void ps_main() { dx_FragColor = C(R_DiffuseColor); }\n"}};

// Packs four floats into 0xAARRGGBB. Each channel is clamped to 0..1 before scaling, so a value
// out of range cannot spill into its neighbour. Halves round away from zero: {0, 0.5, 0.75, 1}
// gives 0, 128, 191 and 255, that is 0xFF0080BF.
u32 Argb(const f32 rgba[4])
{
    auto channel = [](f32 v) { return u32(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f)); };
    return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}

// Two nodes under a root, found by name hash.
struct SPixelTargets final : IAnimationTargets
{
    SPixelTargets()
    {
        m_Root.SetName("root");
        m_Lamp.SetName("lamp_node");
        m_Lamp.SetParent(&m_Root, false);
    }
    // The members go in reverse order, the lamp before the root, so the link between them is
    // undone while both nodes still exist.
    ~SPixelTargets() override { m_Lamp.SetParent(nullptr, false); }
    CNode* GetRootNode() override { return &m_Root; }
    // The search starts at the root, so the lamp is reached through the parenting done in the
    // constructor.
    CNode* FindNode(u32 hash) override { return m_Root.FindByNameCrc(hash); }
    // The clip bound through these targets has a single node channel, so no bank is offered.
    CResourceBank* GetResourceBank() override { return nullptr; }
    CNode m_Root, m_Lamp;
};

// The scene's managers the meshes need (the material manager is the test's).
struct SPixelScene
{
    SPixelScene()
        : m_Factory(new CFactory), m_Buffers(new CHardwareBufferManager), m_Geometry(new CGeometryManager),
          m_Trees(new CFaceTreeManager)
    {
    }
    // Left to the members, the trees would go before the geometry, as they are declared after it.
    // Resetting here lets the meshes go first, then the trees, then the buffers, while the
    // factory, declared first, is destroyed after them.
    ~SPixelScene()
    {
        m_Geometry.reset();
        m_Trees.reset();
        m_Buffers.reset();
    }
    CGeometryManager& Geometry() { return *m_Geometry; }

    std::unique_ptr<CFactory> m_Factory;
    std::unique_ptr<CHardwareBufferManager> m_Buffers;
    std::unique_ptr<CGeometryManager> m_Geometry;
    std::unique_ptr<CFaceTreeManager> m_Trees;
};

// The device, the managers and the test effect a drawn material needs. A test makes a material
// with Material, a shape with Quad, and gets back what was drawn from Frame. The target is 64 by
// 64, so a clip coordinate c falls at pixel (c + 1) * 32 across and (1 - c) * 32 down.
class MaterialPixels : public RenderDeviceTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in Start leaves SetUp here, before anything that needs the device is
        // made.
        ASSERT_NO_FATAL_FAILURE(Start(64, 64));
        m_Scene = std::make_unique<SPixelScene>();
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
        // The switches are shared by the whole process. They are reset here and again in TearDown
        // so that no test passes its settings on to the next.
        GetRenderSwitches().Reset();
        ASSERT_NO_FATAL_FAILURE(RegisterDiffuseColourEffect());
        m_Materials = std::make_unique<KavuDx9::CMaterialManager>(nullptr);
    }
    void TearDown() override
    {
        // The entities go before the scene whose meshes they show, and the base class comes last,
        // once the members made after Start are gone. GoogleTest runs this even when SetUp failed
        // halfway, and resetting an empty pointer does nothing.
        m_Entities.clear();
        m_Materials.reset();
        m_Scene.reset();
        m_Effects.reset();
        GetRenderSwitches().Reset();
        RenderDeviceTest::TearDown();
    }

    // Packs the effect text and its shaders into a record in memory, loads a CEffect from that
    // record and registers it, so that a material can ask for "diffuse_colour.fx" by name. The
    // effect manager has to exist by then.
    void RegisterDiffuseColourEffect()
    {
        FxPack::SPackedEffect packed;
        std::string error;
        ASSERT_TRUE(FxPack::PackEffect(
            kDiffuseColourEffect,
            [](const std::string& path, std::string* text)
            {
                auto at = kDiffuseColourSources.find(path);
                // The comma expression copies the source and yields true. An unknown path yields
                // false and leaves the text untouched.
                return at != kDiffuseColourSources.end() && (*text = at->second, true);
            },
            &packed, &error))
            << error;
        CEffect* effect = new CEffect;
        CKMemoryFile file;
        // The file reads from the bytes of the packed record, so the record has to stay in place
        // until Load is done.
        file.OpenMemory(packed.m_Record.data(), u32(packed.m_Record.size()), u32(packed.m_Record.size()), eRead,
                        KFILE_FLAG_NATIVE, "effect");
        ASSERT_TRUE(effect->Load(&file));
        m_Effects->RegisterEffect(effect);
    }

    // A material of the manager drawn with the test effect, bound, in colour.
    CMaterial* Material(const char* name, const f32 rgba[4])
    {
        const u32 key = m_Materials->CreateByName(name, CLASS_TAG_MATERIAL);
        CMaterial* material = m_Materials->Find(key);
        EXPECT_NE(material, nullptr) << name;
        // A function that returns a value cannot use ASSERT, so the null case is reported by the
        // EXPECT above and then left by hand. Callers have to check the result.
        if (material == nullptr)
        {
            return nullptr;
        }
        // The effect is named first, then Prepare binds it and brings in its parameters. SetColour
        // comes last because it looks up "DiffuseColor" among them and does not add it.
        material->SetEffectName("diffuse_colour.fx");
        EXPECT_TRUE(material->Prepare());
        SetColour(*material, rgba);
        return material;
    }
    // The 16 bytes are the four floats of the vec4. A failed ASSERT leaves only this helper, so
    // the caller runs on with the test already marked as failed.
    static void SetColour(CMaterial& material, const f32 rgba[4])
    {
        CParameter* p = material.GetSettings().FindByHash(KCRC32String("DiffuseColor"));
        ASSERT_NE(p, nullptr) << "the effect's defaults were not given";
        ASSERT_TRUE(material.GetSettings().SetValue(*p, rgba, 16));
    }

    // A quad from (x0, y0) to (x1, y1) at depth 0.5, counter-clockwise on
    // the screen, shown by an entity whose render data the scene filled.
    CEntityRenderData* Quad(const char* name, u32 material, f32 x0, f32 y0, f32 x1, f32 y1)
    {
        CGeometryMesh* mesh = m_Scene->Geometry().CreateMesh(name, CLASS_TAG_GEOMETRY_MESH);
        EXPECT_TRUE(mesh->CreateBuffers(4, 2, 1));
        // The corners run upper left, upper right, lower right, lower left, y pointing up. The
        // faces {0, 2, 1} and {0, 3, 2} share the diagonal from 0 to 2 and both turn
        // counter-clockwise, as in upper left, lower right, upper right.
        const f32 corners[4][2] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
        for (u32 i = 0; i < 4; ++i)
        {
            CGenericVertex v;
            v.m_Position = CKVector3(corners[i][0], corners[i][1], 0.5f);
            v.m_Normal = CKVector3(0, 0, -1);
            v.m_Colour0 = 0xFFFFFFFFu;
            mesh->GetVertexBuffer()->SetVertex(i, v);
        }
        mesh->GetFaceBuffer()->GetFaces()[0] = CFace16{{0, 2, 1}};
        mesh->GetFaceBuffer()->GetFaces()[1] = CFace16{{0, 3, 2}};
        mesh->SetMaterial(material, 0);
        mesh->Prepare();
        m_Entities.push_back(std::make_unique<CEntity>());
        CEntity* entity = m_Entities.back().get();
        // The entity gets the mesh through the key of its name, which is why two quads of one test
        // carry different names.
        entity->SetGeometry(m_Scene->Geometry().GetKey(name, 0));
        entity->PrepareRender(0);
        CEntityRenderData* data = entity->GetRenderData();
        // The entity's placement, box and flags are handed to the render data here, since a test
        // draws the render data alone. A test can therefore move the quad by writing
        // m_ObjectMatrix and leave the entity as it is. The entity in m_Entities has to live as
        // long as the returned pointer is used.
        data->m_ObjectMatrix = entity->GetObjectMatrix();
        data->m_InverseObjectMatrix = entity->GetObjectMatrixInverse();
        data->m_WorldBox = entity->GetAabb();
        data->m_RenderFlags = entity->GetRenderFlag();
        data->m_Shown = 1;
        return data;
    }

    // One frame as the display runs it: the upload of the changed materials
    // at its begin, then draw; the projection is a row-major 4x4 (identity
    // by default), the view identity.
    template <class F> SImage Frame(F draw, const f32* projection = nullptr)
    {
        static const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The upload comes before the draw callback, so a value changed inside the callback is not
        // seen until the next call of Frame.
        m_Services.UploadPendingMaterials();
        m_Ri->BeginFrame();
        // Four constants of four floats each hold one matrix. Both matrices are set before the
        // draw, as the vertex shader multiplies by them.
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, projection != nullptr ? projection : identity, 4);
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
        draw();
        m_Ri->EndFrame();
        return ReadFront();
    }
    // Draws a single quad. Being no template, it is preferred over the one above for a plain
    // CEntityRenderData pointer, which could not be called as a function.
    SImage Frame(CEntityRenderData* quad, const f32* projection = nullptr)
    {
        return Frame([quad]() { quad->Render(); }, projection);
    }

    u32 RegisterKeys(CAnimationKeyBufferBase* buffer) { return m_Buffers.RegisterBuffer(buffer); }

    // Held by pointer because SetUp makes them only once the device has started and TearDown drops
    // them before it stops.
    std::unique_ptr<SPixelScene> m_Scene;
    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::unique_ptr<KavuDx9::CMaterialManager> m_Materials;
    std::vector<std::unique_ptr<CEntity>> m_Entities;
    CMaterialDisplayServices m_Services;
    CAnimationKeyBufferManager m_Buffers{64, 16};
    CAnimationDataManager m_Data{64, 16};
};

TEST_F(MaterialPixels, AQuadShowsItsMaterialsDiffuseColor)
{
    const struct
    {
        const char* m_Name;
        f32 m_Colour[4];
    } cases[] = {
        {"red", {1, 0, 0, 1}},
        {"teal", {0, 0.5f, 0.75f, 1}},
        {"grey", {0.25f, 0.25f, 0.25f, 1}},
    };
    for (const auto& c : cases)
    {
        CMaterial* material = Material(c.m_Name, c.m_Colour);
        ASSERT_NE(material, nullptr);
        ASSERT_NE(material->GetRenderData(), nullptr) << "the effect gave the material no render data";
        // From -0.5 to 0.5 the quad covers pixels 16 to 48 each way, so (32, 32) lies inside and
        // (2, 2) outside. Quads of earlier cases still exist but are not drawn, as Frame renders
        // only the one it is given.
        CEntityRenderData* quad = Quad(c.m_Name, material->GetKey(), -0.5f, -0.5f, 0.5f, 0.5f);
        const SImage image = Frame(quad);
        EXPECT_TRUE(SameColour(image.At(32, 32), Argb(c.m_Colour), 1)) << c.m_Name;
        EXPECT_TRUE(SameColour(image.At(2, 2), PIXELS_BLACK, 1)) << c.m_Name << ": outside the quad";
    }
}

TEST_F(MaterialPixels, AChangedValueAppearsInTheNextFrameNotBefore)
{
    const f32 red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    CMaterial* material = Material("lamp", red);
    ASSERT_NE(material, nullptr);
    // The left and the right half of the view, one material.
    CEntityRenderData* left = Quad("lamp_left", material->GetKey(), -1, -1, 0, 1);
    CEntityRenderData* right = Quad("lamp_right", material->GetKey(), 0, -1, 1, 1);
    // The left half is sampled at column 16 and the right half at column 48, so each sample
    // belongs to one draw alone.
    auto both = [&]()
    {
        left->Render();
        right->Render();
    };
    SImage image = Frame(both);
    EXPECT_TRUE(SameColour(image.At(16, 32), Argb(red), 1));
    EXPECT_TRUE(SameColour(image.At(48, 32), Argb(red), 1));

    // Changed between the two draws of a frame (the setter calls
    // SetDirty(true)): listed, but the frame keeps the values it began with.
    image = Frame(
        [&]()
        {
            // The left quad is drawn before the change and the right one after it. Had the new
            // value gone straight to the device, column 48 would be green while column 16 stayed
            // red.
            left->Render();
            SetColour(*material, green);
            EXPECT_TRUE(material->IsDirty());
            EXPECT_TRUE(m_Materials->IsListedDirty(material));
            right->Render();
        });
    EXPECT_TRUE(SameColour(image.At(16, 32), Argb(red), 1));
    EXPECT_TRUE(SameColour(image.At(48, 32), Argb(red), 1)) << "the change showed within its frame";

    image = Frame(both);
    EXPECT_TRUE(SameColour(image.At(16, 32), Argb(green), 1)) << "the change missed the next frame";
    EXPECT_TRUE(SameColour(image.At(48, 32), Argb(green), 1));
    // The upload at the start of the last frame took the material off the list and cleared its
    // flag.
    EXPECT_FALSE(m_Materials->IsListedDirty(material));
    EXPECT_FALSE(material->IsDirty());
}

TEST_F(MaterialPixels, AMaterialChannelShowsTheInterpolatedColour)
{
    const f32 red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    CMaterial* material = Material("props/lamp.mat", red);
    ASSERT_NE(material, nullptr);
    CEntityRenderData* quad = Quad("lamp_quad", material->GetKey(), -1, -1, 1, 1);

    CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FLOAT4);
    buffer->SetName("red_to_blue");
    SAnimationKeyValue from, to;
    std::memcpy(from.m_Values, red, 16);
    std::memcpy(to.m_Values, blue, 16);
    buffer->AppendKey(0, from);
    buffer->AppendKey(1000, to);
    const u32 keys = RegisterKeys(buffer);
    CAnimationData* data = m_Data.CreateData("lamp_colour");
    // One material channel and no other. The node channel test puts its 1 in the first place
    // instead.
    ASSERT_TRUE(data->CreateChannelSet(0, 1, 0, 0));
    CMaterialAnimation* channel = data->GetChannelSet().GetMaterial(0);
    channel->SetKeyBuffer(keys);
    channel->SetParameterName("DiffuseColor");
    // The key leaves out folder and extension, so "lamp" matches the material named
    // "props/lamp.mat" when the bank is searched.
    channel->SetMaterialNameCrc(CMaterial::ComputeMaterialKey("lamp"));
    data->SetTimes(0, 1000);

    CAnimation animation;
    animation.SetAnimationData(m_Data.GetKey("lamp_colour", CLASS_TAG_ANIMATION_DATA));
    CResourceBank bank;
    bank.Add(material);
    animation.BindMaterials(&bank);
    // Update moves the clip to 250 of 1000 and ApplyChannels passes the sampled colour to the
    // material. Both have to run before Frame, whose upload carries the value to the device. The
    // result is {0.75, 0, 0.25, 1}, or 0xFFBF0040.
    animation.Play(0, false);
    animation.Update(250);
    animation.ApplyChannels();

    // A quarter of the way from red to blue.
    f32 expected[4];
    for (u32 i = 0; i < 4; ++i)
    {
        expected[i] = red[i] + 0.25f * (blue[i] - red[i]);
    }
    EXPECT_TRUE(SameColour(Frame(quad).At(32, 32), Argb(expected), 1));
    // The material belongs to the manager, so it is taken out before the bank is destroyed at the
    // end of the test.
    bank.Remove(material);
}

TEST_F(MaterialPixels, ANodeChannelPutsTheQuadWhereTheProjectionOfItsTranslationFalls)
{
    const f32 white[4] = {1, 1, 1, 1};
    CMaterial* material = Material("marker", white);
    ASSERT_NE(material, nullptr);
    // A quad of 0.25 around the node's origin.
    CEntityRenderData* quad = Quad("marker", material->GetKey(), -0.125f, -0.125f, 0.125f, 0.125f);

    const CKVector3 end(1.2f, -0.8f, 0.0f);
    CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FULL);
    buffer->SetName("marker_move");
    // Both keys come from this one variable. The first is appended with the translation it starts
    // with and the second after it is set to the end point; the halfway check below relies on the
    // first being zero.
    SAnimationKeyValue key;
    buffer->AppendKey(0, key);
    key.m_Translation = end;
    buffer->AppendKey(1000, key);
    const u32 keys = RegisterKeys(buffer);
    CAnimationData* data = m_Data.CreateData("marker_path");
    ASSERT_TRUE(data->CreateChannelSet(1, 0, 0, 0));
    data->GetChannelSet().GetNode(0)->SetTargetName("lamp_node");
    data->GetChannelSet().GetNode(0)->SetKeyBuffer(keys);
    data->SetTimes(0, 1000);

    // Declared before the two managers so that the nodes outlive the animation bound to them.
    SPixelTargets targets;
    CNodeAnimationManager nodes;
    CAnimationManager manager(&nodes);
    auto* animation = new CAnimation();
    animation->SetAnimationData(m_Data.GetKey("marker_path", CLASS_TAG_ANIMATION_DATA));
    ASSERT_EQ(manager.Add(animation), 1u);
    animation->BindTargets(targets);
    animation->Play(0, false);
    // Halfway through the 1000 of the clip, the translation is (0.6, -0.4, 0).
    manager.Update(500);
    // The world matrix is read only after the hierarchy has been updated from the root, so that it
    // takes in the translation just sampled.
    targets.m_Root.UpdateHierarchy(0.0f);
    quad->m_ObjectMatrix = targets.m_Lamp.GetWorldMatrix();

    // Half the screen in x and y (symmetric, so either storage order).
    const f32 projection[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const SImage image = Frame(quad, projection);

    // Where the projection of the sampled translation puts the node's
    // origin, in pixels; the quad spans 0.125 x 0.5 x 32 = 2 pixels each way.
    const CKVector3 sampled = targets.m_Lamp.GetWorldPosition();
    EXPECT_NEAR(sampled.x, 0.5f * end.x, 1e-4f);
    EXPECT_NEAR(sampled.y, 0.5f * end.y, 1e-4f);
    // With the values above, clip x is 0.6 * 0.5 = 0.3 and clip y is -0.2. That gives 41.6 across
    // and 38.4 down, rounded to pixel (42, 38). The y term is subtracted because rows count
    // downwards.
    const f32 clipX = sampled.x * projection[0], clipY = sampled.y * projection[5];
    const u32 px = u32(std::lround((clipX + 1.0f) * 32.0f)), py = u32(std::lround((1.0f - clipY) * 32.0f));
    // The quad reaches from 39.6 to 43.6 across and from 36.4 to 40.4 down. So (42, 38) and (41,
    // 37) are inside, while column 45 and row 34 are clear of its edges even after rounding.
    EXPECT_TRUE(SameColour(image.At(px, py), 0xFFFFFFFFu, 1)) << px << "," << py;
    EXPECT_TRUE(SameColour(image.At(px - 1, py - 1), 0xFFFFFFFFu, 1));
    EXPECT_TRUE(SameColour(image.At(px + 3, py), PIXELS_BLACK, 1)) << "right of the quad";
    EXPECT_TRUE(SameColour(image.At(px, py - 4), PIXELS_BLACK, 1)) << "above the quad";
    EXPECT_TRUE(SameColour(image.At(32, 32), PIXELS_BLACK, 1)) << "the node left the origin";
}

} // namespace
