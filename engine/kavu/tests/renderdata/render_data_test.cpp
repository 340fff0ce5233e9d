// Render data: the sort key, material render states, the factory of each
// layer and the entity render data's draw calls.
#include "tests/support/geometry_test_support.h"
#include "tests/support/kavu_render_recording.h"

#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <cmath>
#include <limits>
#include <typeinfo>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Checks render data without a device: the bit layout of the sort key, the states a material
// applies, the class each factory layer creates, and what light and entity render data take from
// their sources. Expected keys are written out bit by bit, and state changes are observed through
// a recording render interface. The factory test relies on lifetime, since a factory is the
// current instance only while it exists.
TEST(RenderData, SortKeyPacksDepthAndMaterialBits)
{
    // Used to pin down that a depth that is not a number gives the same key as the nearest end of
    // the range, t = 0.
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const struct
    {
        f32 m_Depth;
        u32 m_Bits;
        bool m_Transparent;
        u32 m_Key;
    } cases[] = {
        {-320.0f, 0, false, 0x2003FFFFu}, // t = 0: all depth bits set
        {-320.0f, 0x3FF, true, 0x3FFu},   // transparent: depth bits 0
        {680.0f, 0, true, 0x3FFFEu << 9}, // t = 262143 keeps bits 1-18
        {680.0f, 0, false, 0x20000000u},  // ~t has no depth bits left
        {-320.0f, 0x7FF, false, 0x2FFDFFFFu | 0x20000},
        {nan, 0x5, true, 0x5u}, // not a number: t = 0
        {nan, 0, false, 0x2003FFFFu},
        {3.0e38f, 0, true, (u32(s64(4.0e15) & 0x7FFFE)) << 9},
        {-3.0e38f, 0, false, 0x20000000u | (u32(~s64(-4.0e15)) & 0x3FFFF)},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.m_Key, CEntityRenderData::ComputeSortKey(c.m_Depth, c.m_Bits, c.m_Transparent))
            << c.m_Depth << " " << c.m_Bits << " " << c.m_Transparent;
    }
    // Opaque keys grow as depth falls, transparent ones as it rises.
    EXPECT_GT(CEntityRenderData::ComputeSortKey(0, 0, false), CEntityRenderData::ComputeSortKey(100, 0, false));
    // Depth 0 gives t of about 83885 and depth 100 about 110100, far enough apart that the dropped
    // lowest bit cannot make the two keys equal.
    EXPECT_LT(CEntityRenderData::ComputeSortKey(0, 0, true), CEntityRenderData::ComputeSortKey(100, 0, true));
}

TEST(RenderData, ApplyStatesSkipsStatesThatAreCurrent)
{
    CRecordingRenderInterface ri;
    CTableMaterialSource materials;
    CTableMaterial& m = materials.Add("additive", "", false);
    m.SetBool("Additive", true);
    CMaterialRenderData data(&m);
    // The current mode already holds the 8 this material applies, plus a further bit 2048 that
    // must not count as a difference. The culling mode is preset to match as well, so a correct
    // call records nothing.
    ri.m_BlendingMode = 8 | 2048;
    ri.m_CullingMode = 2;
    // Cleared after the setup so that the empty list proves something about ApplyStates alone.
    ri.ClearRecords();
    data.ApplyStates();
    EXPECT_TRUE(ri.GetRecords().empty());
    ri.m_BlendingMode = 1;
    data.ApplyStates();
    // The mode is exactly 8 here: once a change is needed, the extra bit from before is not
    // written.
    EXPECT_EQ(8, ri.m_BlendingMode);
}

TEST(RenderData, EachLayerMakesItsOwnKinds)
{
    CSceneManagers scene;
    CGeometryMesh* mesh = scene.Geometry().CreateMesh("m", CLASS_TAG_GEOMETRY_MESH);
    CTableMaterial& m = scene.Materials().Add("mat", "", false);
    CEntity entity;
    CVertexBuffer<CVertexDefault> vertices;
    CFaceBuffer faces;
    CSequenceBuffer sequences;
    SLensFlareValues flare;
    struct
    {
        std::unique_ptr<CRenderDataFactory> m_Factory;
        const char* m_Layer;
    } layers[3];
    layers[0].m_Layer = "Kavu";
    layers[1].m_Layer = "KavuHD";
    layers[2].m_Layer = "KavuDx9";
    for (u32 l = 0; l < 3; ++l)
    {
        // One factory exists at a time, made and destroyed in each round. It is declared before
        // the objects it creates, so they are destroyed first.
        std::unique_ptr<CRenderDataFactory> factory(l == 0   ? new CRenderDataFactory
                                                    : l == 1 ? new KavuHD::CRenderDataFactory
                                                             : new KavuDx9::CRenderDataFactory);
        std::unique_ptr<CMaterialRenderData> material(factory->CreateMaterialRenderData(&m));
        std::unique_ptr<CVertexBufferRenderData> vb(factory->CreateVertexBufferRenderData(&vertices));
        std::unique_ptr<CFaceBufferRenderData> fb(factory->CreateFaceBufferRenderData(&faces));
        std::unique_ptr<CSequenceBufferRenderData> sb(factory->CreateSequenceBufferRenderData(&sequences));
        std::unique_ptr<CEntityRenderData> er(factory->CreateEntityRenderData(&entity));
        std::unique_ptr<CGeometryMeshRenderData> mr(factory->CreateGeometryMeshRenderData(mesh));
        std::unique_ptr<CGeometrySkinRenderData> sr(factory->CreateGeometrySkinRenderData(mesh));
        std::unique_ptr<CLightRenderData> lr(factory->CreateLightRenderData(nullptr));
        std::unique_ptr<CEntityParticlePyroRenderData> pr(factory->CreateEntityParticlePyroRenderData(&entity));
        std::unique_ptr<CLensFlareRenderData> fr(factory->CreateLensFlareRenderData(flare));
        // The layers build on each other: the third still makes KavuHD material and lens flare
        // data, so hd covers layers 1 and 2 while dx covers layer 2 alone.
        const bool hd = l >= 1, dx = l == 2;
        EXPECT_EQ(hd, dynamic_cast<KavuHD::CMaterialRenderData*>(material.get()) != nullptr) << layers[l].m_Layer;
        EXPECT_EQ(hd, dynamic_cast<KavuHD::CLensFlareRenderData*>(fr.get()) != nullptr) << layers[l].m_Layer;
        EXPECT_EQ(dx, dynamic_cast<KavuDx9::CVertexBufferRenderData*>(vb.get()) != nullptr) << layers[l].m_Layer;
        EXPECT_EQ(dx, dynamic_cast<KavuDx9::CFaceBufferRenderData*>(fb.get()) != nullptr) << layers[l].m_Layer;
        EXPECT_EQ(dx, dynamic_cast<KavuDx9::CGeometryMeshRenderData*>(mr.get()) != nullptr) << layers[l].m_Layer;
        EXPECT_EQ(dx, dynamic_cast<KavuDx9::CGeometrySkinRenderData*>(sr.get()) != nullptr) << layers[l].m_Layer;
        EXPECT_EQ(dx, dynamic_cast<KavuDx9::CEntityParticlePyroRenderData*>(pr.get()) != nullptr) << layers[l].m_Layer;
        // typeid demands the exact class, where dynamic_cast would also accept a derived one: no
        // layer replaces entity or sequence buffer render data.
        EXPECT_EQ(typeid(CEntityRenderData), typeid(*er)) << layers[l].m_Layer;
        EXPECT_EQ(typeid(CSequenceBufferRenderData), typeid(*sb)) << layers[l].m_Layer;
        // The light data was made from a null light, and its name is then an empty string rather
        // than null.
        EXPECT_STREQ("", lr->GetName());
        EXPECT_EQ(CRenderDataFactory::GetInstance(), factory.get());
    }
    // The last factory went with the final round, and its destruction must leave no dangling
    // instance behind.
    EXPECT_EQ(nullptr, CRenderDataFactory::GetInstance());
}

TEST(RenderData, LightRenderDataGivesItsProjectorTextureBack)
{
    CTextureManager textures;
    TTextureHandle handle;
    textures.GetTextureHandle("projector", &handle);
    CTextureDescriptor* descriptor = handle.GetDescriptor();
    ASSERT_NE(nullptr, descriptor);
    // Measured rather than assumed, so the test holds whatever references the manager itself
    // keeps.
    const u32 before = descriptor->GetRefCount();
    {
        // The inner scope ends the light's life before the second count. The handle assigned to it
        // adds one reference, which its destructor has to give back.
        CLightRenderData light(nullptr);
        light.GetProjectorTexture() = handle;
        EXPECT_EQ(before + 1, descriptor->GetRefCount());
    }
    EXPECT_EQ(before, descriptor->GetRefCount());
    handle.Release();
}

TEST(RenderData, EntityRenderDataStartsFromItsEntity)
{
    CSceneManagers scene;
    CTableMaterial& glass = scene.Materials().Add("glass", "", false);
    glass.SetBool("ForceAlpha", true);
    CGeometryMesh* mesh = scene.Geometry().CreateMesh("m", CLASS_TAG_GEOMETRY_MESH);
    mesh->CreateBuffers(3, 1, 1);
    mesh->SetMaterial(glass.GetKey(), 0);
    CEntity entity;
    entity.SetGeometry(scene.Geometry().GetKey("m", 0));
    entity.SetVisible(false, false);
    // The constructor reads the entity as it is now, so the geometry, its ForceAlpha material and
    // the visibility are all set beforehand.
    CEntityRenderData data(&entity);
    EXPECT_EQ(1, data.m_Transparent);
    EXPECT_EQ(0, data.m_Shown);
    // -1 marks a bucket the data is not in; zero would be a valid position.
    for (s8 bucket : data.m_Buckets)
        EXPECT_EQ(-1, bucket);
    // A starting box, not one measured from the mesh, whose vertices were never filled in.
    EXPECT_EQ(CKVector3(1, 1, 1), data.m_WorldBox.m_HalfSize);
    EXPECT_TRUE(data.IsAlphaMaterial());
    EXPECT_TRUE(data.IsHidden());
    // The mesh was never prepared and PrepareRender was not called on the entity, so having
    // geometry and a material is not enough to be drawable.
    EXPECT_FALSE(data.HasDrawable());
}

} // namespace
