// The special entities: animated-texture frames, scrolling offsets, light
// shafts (settings, name counters, quad counts, flare-only), reflection
// planes, light boxes, and the classes of the factory.
#include "tests/support/geometry_test_support.h"
#include "tests/support/scene_test_support.h"
#include "tests/support/world_test_support.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/skin/kavu_bone_skin.h"
#include "kavu/skin/kavu_geometry_skin.h"

#include <cstring>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Gives each test a one-material plane whose OffsetU and OffsetV start at zero. The entities under
// test write their texture offsets into that material, and the tests read them back through
// Offset.
class SpecialEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Scene = std::make_unique<CScene>();
        CTableMaterial& m = m_Managers.Materials().Add("offsets", "", false);
        // Both parameters must be present before any entity updates, because Offset uses the
        // lookup result without a null check.
        m.SetFloat("OffsetU", 0.0f);
        m.SetFloat("OffsetV", 0.0f);
        m_Material = m.GetKey();
        CGeometryMesh* mesh = m_Managers.Geometry().CreateMesh("plane", CLASS_TAG_GEOMETRY_MESH);
        EXPECT_TRUE(mesh->CreateBuffers(4, 2, 1));
        mesh->SetMaterial(m_Material, 0);
        m_Plane = m_Managers.Geometry().GetKey("plane", 0);
    }
    // The scene is released here, while m_Managers still exists; the managers go only with the
    // fixture itself.
    void TearDown() override { m_Scene.reset(); }

    // Copies the four raw bytes of a float parameter out of the settings block. The name must be
    // one that SetUp added.
    f32 Offset(const char* name)
    {
        CTableMaterial* m = m_Managers.Materials().Get("offsets");
        const CParameter* p = m->GetSettings().FindByHash(KCRC32String(name));
        f32 value;
        std::memcpy(&value, m->GetSettings().GetValue(*p), 4);
        return value;
    }

    CSceneManagers m_Managers;
    std::unique_ptr<CScene> m_Scene;
    u32 m_Material = 0;
    u32 m_Plane = 0;
};

// For the first case, 30 frames in one second wrap to 30 mod 8 = 6. In rows of four tiles that is
// column 2, row 1, and dividing by the tile counts gives 2 / 4 and 1 / 2 as offsets.
TEST_F(SpecialEntityTest, AnimatedTexturesStepThroughTheirTiles)
{
    const struct
    {
        const char* m_What;
        f32 m_TileU, m_TileV, m_Fps, m_Factor;
        // A value of -1 leaves the choice of frame to time; 3 picks that frame whatever the
        // elapsed time, giving column 3, row 0 and u = 3 / 4.
        s32 m_Forced;
        // In milliseconds, so 1000 at 30 fps is 30 frames.
        u32 m_Elapsed;
        s32 m_Column, m_Row;
        f32 m_U, m_V;
    } cases[] = {
        {"30 fps over 8 tiles after one second: frame 6", 4, 2, 30, 1, -1, 1000, 2, 1, 0.5f, 0.5f},
        {"a forced frame ignores time", 4, 2, 30, 1, 3, 1000, 3, 0, 0.75f, 0.0f},
        {"no tiles count as one (no division by zero)", 0, 0, 30, 1, -1, 1000, 0, 0, 0.0f, 0.0f},
        {"a stopped texture keeps frame 0", 4, 2, 30, 0, -1, 5000, 0, 0, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        CEntityAnimatedTexture entity;
        entity.SetGeometry(m_Plane);
        entity.m_TileU = c.m_TileU;
        entity.m_TileV = c.m_TileV;
        entity.m_Fps = c.m_Fps;
        entity.SetSpeedFactor(c.m_Factor);
        entity.SetForcedFrame(c.m_Forced);
        entity.Update(f32(c.m_Elapsed));
        s32 frame, column, row;
        entity.GetFrame(&frame, &column, &row);
        EXPECT_EQ(c.m_Column, column) << c.m_What;
        EXPECT_EQ(c.m_Row, row) << c.m_What;
        // All cases write to the same material, so zero offsets must be written too. The third
        // case expects 0 where the second one left 0.75.
        EXPECT_FLOAT_EQ(c.m_U, Offset("OffsetU")) << c.m_What;
        EXPECT_FLOAT_EQ(c.m_V, Offset("OffsetV")) << c.m_What;
    }
}

// Time is in milliseconds: 500 gives 0.5 × 0.5 = 0.25 for u and -2 × 0.5 = -1 for v. The negative
// offset is kept as it is, not wrapped into 0 to 1.
TEST_F(SpecialEntityTest, ScrollingUvAddsSpeedTimesTimeUnlessStopped)
{
    CEntityScrollUv entity;
    entity.SetGeometry(m_Plane);
    entity.m_SpeedU = 0.5f;
    entity.m_SpeedV = -2.0f;
    entity.Update(500);
    EXPECT_FLOAT_EQ(0.25f, Offset("OffsetU"));
    EXPECT_FLOAT_EQ(-1.0f, Offset("OffsetV"));
    entity.Stop();
    entity.Update(500);
    EXPECT_FLOAT_EQ(0.25f, Offset("OffsetU"));
    // Stopping freezes the offsets but not the clock: 500 + 500 is counted although the second
    // update moved nothing.
    EXPECT_EQ(1000, entity.GetElapsed());
    // Clones keep the speeds.
    CActor* actor = CreateEmptyActor("a");
    CNode* clone = entity.Clone(nullptr, actor, 0, "copy");
    ASSERT_NE(nullptr, clone);
    // Must be a fatal check, because the static_cast below does not verify the type.
    ASSERT_TRUE(clone->IsKindOf(CLASS_TAG_SCROLL_UV));
    EXPECT_FLOAT_EQ(-2.0f, static_cast<CEntityScrollUv*>(clone)->m_SpeedV);
}

// Each quad takes four vertices, so the count stops at 16383: 16383 × 4 = 65532 still fits
// sixteen-bit indices. Zero and negative particle counts give no quads.
TEST_F(SpecialEntityTest, LightShaftsBuildTheirQuadsWithinSixteenBitFaces)
{
    const struct
    {
        s32 m_Particles;
        u32 m_FlareOnly;
        // The flare-only case still reports 100 quads here; the flag stops the shaft's mesh from
        // being built, not the counting.
        s32 m_Quads;
    } cases[] = {{100, 0, 100}, {100000, 0, 16383}, {0, 0, 0}, {-4, 0, 0}, {100, 1, 100}};
    // Kept across the loop because each shaft is a new object, so the rising numbers have to come
    // from a counter outside it. Starting at 0 also requires the first number to be at least 1.
    u32 previous = 0;
    for (const auto& c : cases)
    {
        CEntityLightShaft shaft;
        shaft.m_ParticleCount = c.m_Particles;
        shaft.m_FlareOnly = c.m_FlareOnly;
        EXPECT_EQ(c.m_Quads, shaft.GetQuadCount());
        ASSERT_TRUE(shaft.Init(&m_Managers.Bank()));
        // A second Init is refused, even when the first had no shaft to build.
        EXPECT_FALSE(shaft.Init(&m_Managers.Bank()));
        CGeometryMesh* geometry = shaft.GetGeometry();
        const bool shaftBuilt = c.m_Quads > 0 && c.m_FlareOnly == 0;
        ASSERT_EQ(shaftBuilt, geometry != nullptr) << c.m_Particles;
        // The flare gets its geometry in every case, including those with no quads.
        ASSERT_NE(0u, shaft.GetFlareGeometry());
        if (shaftBuilt)
        {
            EXPECT_EQ(u32(c.m_Quads) * 4, geometry->GetVertexBuffer()->GetSize());
            EXPECT_EQ(u32(c.m_Quads) * 2, geometry->GetFaceBuffer()->GetSize());
            EXPECT_EQ(shaft.GetShaftMaterial(), geometry->GetSequenceMaterial(0));
            CTableMaterial* material = static_cast<CTableMaterial*>(FindMaterial(shaft.GetShaftMaterial()));
            ASSERT_NE(nullptr, material);
            EXPECT_STREQ("light_shaft", material->GetEffectName());
            // The second shaft's names count on from the first's.
            u32 number = 0;
            // Skips the underscore and the letters after it, then reads the number. The starred
            // part is not counted in the result, so a full match returns 1.
            ASSERT_EQ(1, std::sscanf(geometry->GetName(), "_%*[A-Za-z]%u", &number)) << geometry->GetName();
            EXPECT_GT(number, previous);
            previous = number;
        }
        else
        {
            EXPECT_EQ(0u, shaft.GetShaftMaterial());
        }
        // Black, dark or flare-only shafts are not drawn.
        shaft.Update(16);
        shaft.RenderShaft();
        EXPECT_EQ(shaftBuilt, shaft.WasDrawn());
        // Black is set on a shaft that may just have been drawn, so WasDrawn has to describe the
        // latest RenderShaft call and not remember an earlier one.
        shaft.m_Color[0] = shaft.m_Color[1] = shaft.m_Color[2] = 0.0f;
        shaft.RenderShaft();
        EXPECT_FALSE(shaft.WasDrawn());
    }
}

TEST_F(SpecialEntityTest, LightShaftSettingsComeFromTheNodeRecord)
{
    texturetest::CDataRoot root;
    WriteSceneFiles(root, "light_shaft", ReadSceneSource("light_shaft.xml"));
    CActor* actor = LoadActorWithResources("light_shaft.dae");
    // Fatal, as are the next checks, because entity 0 is fetched and cast without further tests.
    ASSERT_EQ(1u, actor->GetEntities().GetCount());
    ASSERT_TRUE(actor->GetEntity(0)->IsKindOf(CLASS_TAG_LIGHT_SHAFT));
    auto* shaft = static_cast<CEntityLightShaft*>(actor->GetEntity(0));
    EXPECT_FLOAT_EQ(0.5f, shaft->m_Length);
    EXPECT_EQ(8, shaft->m_ParticleCount);
    EXPECT_FLOAT_EQ(0.4f, shaft->m_Color[2]);
    EXPECT_FLOAT_EQ(2.0f, shaft->m_Intensity);
    EXPECT_FLOAT_EQ(0.5f, shaft->m_FlareSize); // not in the file: the default
    // Loading also enters the shaft in the actor's list of nodes to update.
    EXPECT_TRUE(actor->GetUpdateNodes().Contains(shaft));
    // The box runs along z from OffsetZ over Length.
    shaft->m_OffsetZ = 1.0f;
    const CAabb box = shaft->ComputeAabb();
    EXPECT_TRUE(Near(CKVector3(0, 0, 1.25f), box.m_Centre));
    EXPECT_TRUE(Near(CKVector3(0, 0, 0.5f), box.m_HalfSize));
}

TEST_F(SpecialEntityTest, ReflectionPlanesAreUnitAndLightBoxesKeepTheirBox)
{
    CReflectionNode mirror;
    // A scale that must not reach the plane: its normal keeps length 1.
    mirror.GetLocalTransformer().SetScale(CKVector3(2, 2, 2));
    mirror.SetPosition(CKVector3(0, 0, 3));
    CCamera camera;
    CCamera* reflected = mirror.UpdateReflectionCamera(&camera);
    ASSERT_EQ(mirror.GetReflectionCamera(), reflected);
    EXPECT_FLOAT_EQ(1.0f, mirror.GetPlane().z);
    // The plane passes through the mirror's position: 1 × 3 - 3 = 0 at (0, 0, 3).
    EXPECT_FLOAT_EQ(-3.0f, mirror.GetPlane().w);
    EXPECT_FALSE(mirror.BeginReflection()); // no converter without a display
    mirror.m_Saved = 0.25f;
    std::vector<u8> bytes = SaveObject(mirror);
    CReflectionNode loaded;
    SReadStream stream(bytes);
    ASSERT_TRUE(loaded.Load(&stream.m_File));
    EXPECT_FLOAT_EQ(0.25f, loaded.m_Saved);

    CLightBox box;
    box.m_Box.m_Centre = CKVector3(1, 2, 3);
    box.m_Box.m_HalfSize = CKVector3(4, 5, 6);
    // The buffer can be refilled because the first stream has been fully used by now; boxStream is
    // made from the new contents.
    bytes = SaveObject(box);
    CLightBox back;
    SReadStream boxStream(bytes);
    ASSERT_TRUE(back.Load(&boxStream.m_File));
    EXPECT_TRUE(Near(CKVector3(4, 5, 6), back.m_Box.m_HalfSize));
}

// An object made for a tag must report that same tag, since cloning and loading rely on the
// pairing. Light tags are absent from the table and must give null.
TEST(SceneClasses, TheFactoryMakesEachNewClassUnderItsTagAndNoLights)
{
    CFactoryScope factory;
    for (u32 tag : {u32(CLASS_TAG_BONE), u32(CLASS_TAG_SKIN), u32(CLASS_TAG_SCROLL_UV), u32(CLASS_TAG_LIGHT_SHAFT),
                    u32(CLASS_TAG_ANIMATED_TEXTURE), u32(CLASS_TAG_REFLECTION_NODE), u32(CLASS_TAG_GEOMETRY_SKIN),
                    u32(CLASS_TAG_LIGHT_BOX)})
    {
        // CreateObject returns a new object that the caller has to delete, so it goes straight
        // into a unique_ptr.
        std::unique_ptr<CBase> object(CFactory::CreateObject(tag));
        ASSERT_NE(nullptr, object) << std::hex << tag;
        EXPECT_EQ(tag, object->GetClassTag());
        EXPECT_TRUE(object->IsKindOf(CLASS_TAG_BASE));
    }
    std::unique_ptr<CBase> skin(CFactory::CreateObject(CLASS_TAG_SKIN));
    EXPECT_TRUE(skin->IsKindOf(CLASS_TAG_ENTITY) && skin->IsKindOf(CLASS_TAG_RENDERABLE));
    std::unique_ptr<CBase> geometry(CFactory::CreateObject(CLASS_TAG_GEOMETRY_SKIN));
    EXPECT_TRUE(geometry->IsKindOf(CLASS_TAG_GEOMETRY_MESH));
    // The margin a skin mesh has on leaving the factory, before any record is loaded. The cast
    // relies on the loop above having confirmed the tag.
    EXPECT_FLOAT_EQ(0.2f, static_cast<CGeometrySkin*>(geometry.get())->GetBoundsMargin());
    EXPECT_EQ(nullptr, CFactory::CreateObject('KLIG'));
    EXPECT_EQ(nullptr, CFactory::CreateObject('CABO'));
    // Registered in table order: bones and skins follow nodes, the special
    // entities follow entities, skins follow meshes.
    auto index = [&](u32 tag)
    {
        for (u32 i = 0; i < factory.Get()->GetCount(); ++i)
        {
            if (factory.Get()->GetEntry(i).m_ClassTag == tag)
                return i;
        }
        return 0xFFFFFFFFu;
    };
    // Neighbours are checked with + 1, so inserting a class between nodes, bones and skins breaks
    // these lines. The "less than" checks fix only the order and leave room for entries in
    // between.
    EXPECT_EQ(index('KNOD') + 1, index('KBON'));
    EXPECT_EQ(index('KBON') + 1, index('KSKI'));
    EXPECT_EQ(index('KENT') + 1, index('ESUV'));
    EXPECT_LT(index('ESUV'), index('ELSH'));
    EXPECT_LT(index('ELSH'), index('EANT'));
    EXPECT_LT(index('EANT'), index('KRNO'));
    EXPECT_EQ(index('GMES') + 1, index('GSKI'));
    EXPECT_LT(index('GNOS'), index('KLBO'));
}

} // namespace
