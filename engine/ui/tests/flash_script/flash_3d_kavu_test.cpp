// Flash 3-D objects over the engine's scene: the clip3d movie loads a model
// written by jxscene, measures it, places it by the clip's variables and,
// once its clip is shown, draws it through its own orthographic camera and
// viewport with a lighting context of one light current; a name that is no
// ".dae" borrows an actor the scene has loaded; the player's teardown
// deletes the actors and contexts it made and leaves borrowed ones alone.
#include "tests/support/flash_test_support.h"
#include "tests/support/geometry_test_support.h"
#include "ui/flash_script/jx_flash_3d_kavu.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/world/kavu_scene.h"

namespace Swf = JxHost::Swf;

namespace
{

// A box from (-2, -1, -4) to (2, 1, 4): half sizes 2, 1 and 4.
const char* const kShipScene = R"(<scene>
  <mesh name="models/ship" format="0x37">
    <vertex p="-2 -1 -4" c="0xFFFF0000"/>
    <vertex p="2 -1 -4" c="0xFFFF0000"/>
    <vertex p="2 1 4" c="0xFFFF0000"/>
    <vertex p="-2 1 4" c="0xFFFF0000"/>
    <faces>0 2 1  0 3 2</faces>
  </mesh>
  <actor name="models/ship"><node class="KENT" name="hull" mesh="models/ship"/></actor>
</scene>)";

// What one draw of the model saw on the render side.
struct SModelDraw
{
    Kavu::SViewport m_Viewport;
    f32 m_Ortho[4];
    u8 m_Orthographic;
    u32 m_ContextLights;
    CKVector3 m_Position;
};

class CModelDrawProbe final : public Kavu::CEntityRenderData
{
public:
    CModelDrawProbe(Kavu::CEntity* entity, std::vector<SModelDraw>& draws) : CEntityRenderData(entity), m_Draws(draws)
    {
    }
    void Render() override
    {
        Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
        const Kavu::CFrustum& f = ri->m_Camera.GetFrustum();
        Kavu::CLightingContext* context = Kavu::CLightManager::GetInstance()->GetLightingContext();
        m_Draws.push_back({ri->m_CurrentViewport,
                           {f.m_OrthoLeft, f.m_OrthoTop, f.m_OrthoRight, f.m_OrthoBottom},
                           f.m_Orthographic,
                           context != nullptr ? context->GetNumSimultaneousLights() : 0,
                           m_ObjectMatrix.GetTranslation()});
    }

private:
    std::vector<SModelDraw>& m_Draws;
};

class CModelProbeFactory final : public texturetest::CRecordingFactory
{
public:
    Kavu::CEntityRenderData* CreateEntityRenderData(Kavu::CEntity* entity) override
    {
        return new CModelDrawProbe(entity, m_Draws);
    }
    std::vector<SModelDraw> m_Draws;
};

class Flash3DKavu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Ri.m_BackBufferWidth = 1280;
        m_Ri.m_BackBufferHeight = 720;
        m_Textures.reset(new KavuDx9::CTextureManager());
        m_Display.reset(new Kavu::CDisplay());
        ASSERT_TRUE(m_Display->Init(0));
        m_Managers = std::make_unique<KavuTest::CSceneManagers>();
        m_Scene = std::make_unique<Kavu::CScene>();
        m_Lights = std::make_unique<Kavu::CLightManager>();
        ASSERT_TRUE(CKFlash3DKavuScene::InstallIfNone());
        JxScene::SScene scene = KavuTest::ParseScene(kShipScene);
        m_Root.Write("models/ship.kwo", JxScene::WriteKwo(scene));
        m_Root.Write("models/ship.geo", JxScene::WriteGeo(scene));
        const std::string movie = flashtest::ReadFile(flashtest::MoviePath("clip3d.swf"));
        ASSERT_FALSE(movie.empty());
        m_Root.Write("flash/clip3d.swf", movie);
    }
    void TearDown() override
    {
        m_Player.reset();
        CKFlash3DKavuScene::Uninstall();
        m_Lights.reset();
        m_Scene.reset();
        m_Managers.reset();
        m_Display.reset();
        m_Textures.reset();
        m_Ri.FlushGPU(true);
    }
    // clip3d.swf through frame 2, where its object is made.
    CKFlashPlayer& Made()
    {
        m_Player.reset(new CKFlashPlayer());
        m_Player->Init("flash/", nullptr);
        m_Player->SetFolder("flash/");
        m_Player->LoadMovie("clip3d.swf");
        EXPECT_NE(nullptr, m_Player->GetRoot());
        m_Player->Update(0);
        m_Player->Update(34);
        return *m_Player;
    }
    Swf::Clip* Model()
    {
        Swf::Value model;
        m_Player->GetRoot()->RootClip()->GetMember("model", model);
        return static_cast<Swf::Character*>(model.ToObject())->AsClip();
    }

    CModelProbeFactory m_Factory;
    flashtest::CFlashRecordingRenderInterface m_Ri;
    uitest::CDataRoot m_Root;
    std::unique_ptr<Kavu::CTextureManager> m_Textures;
    std::unique_ptr<Kavu::CDisplay> m_Display;
    std::unique_ptr<KavuTest::CSceneManagers> m_Managers;
    std::unique_ptr<Kavu::CScene> m_Scene;
    std::unique_ptr<Kavu::CLightManager> m_Lights;
    std::unique_ptr<CKFlashPlayer> m_Player;
};

TEST_F(Flash3DKavu, TheMoviesModelIsMeasuredPlacedAndDrawnInItsClipWithItsOwnLight)
{
    CKFlashPlayer& player = Made();
    CKFlash3DObject* object = player.Find3DObject(1);
    ASSERT_NE(nullptr, object);
    ASSERT_TRUE(object->HasActor());
    EXPECT_EQ(1u, m_Scene->GetActorCount());
    EXPECT_EQ(CKVector3(0, 0, 0), object->GetBounds().m_Centre);
    EXPECT_EQ(CKVector3(2, 1, 4), object->GetBounds().m_HalfSize);
    // In front of the box by five half heights, moved by the alignments.
    EXPECT_EQ(CKVector3(1, -5, 2), object->GetCamera().GetPosition());
    ASSERT_TRUE(object->HasLighting());
    EXPECT_EQ(2u, m_Lights->GetContexts().GetCount());

    player.SetViewport(0, 0, 1280, 640);
    player.Render();
    EXPECT_TRUE(m_Factory.m_Draws.empty()); // the clip is still hidden
    player.Update(34);
    player.Render();
    ASSERT_EQ(1u, m_Factory.m_Draws.size());
    const SModelDraw& draw = m_Factory.m_Draws[0];
    // The 200 x 100 clip at (100, 50) of the 400 x 200 movie on 1280 x 640.
    EXPECT_EQ(320u, draw.m_Viewport.m_X);
    EXPECT_EQ(160u, draw.m_Viewport.m_Y);
    EXPECT_EQ(640u, draw.m_Viewport.m_Width);
    EXPECT_EQ(320u, draw.m_Viewport.m_Height);
    EXPECT_EQ(1, draw.m_Orthographic);
    const f32 ortho[4] = {-4, 2, 4, -2};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(ortho[i], draw.m_Ortho[i]) << i;
    EXPECT_EQ(1u, draw.m_ContextLights);
    // The clip's offset reached the drawn entity.
    EXPECT_EQ(CKVector3(1, 2, 3), draw.m_Position);
    // Afterwards the manager's own context is current again.
    EXPECT_EQ(Kavu::CLightManager::DEFAULT_CONTEXT_LIGHTS, m_Lights->GetLightingContext()->GetNumSimultaneousLights());

    player.UnloadMovie();
    EXPECT_EQ(0u, m_Scene->GetActorCount());
    EXPECT_EQ(1u, m_Lights->GetContexts().GetCount());
}

TEST_F(Flash3DKavu, ANameThatIsNoModelBorrowsTheScenesActor)
{
    Kavu::CActor* loaded = Kavu::LoadActorWithResources("models/ship.dae");
    ASSERT_NE(nullptr, loaded);
    CKFlashPlayer& player = Made(); // its own model: a second actor
    EXPECT_EQ(2u, m_Scene->GetActorCount());
    Swf::Clip* model = Model();
    model->SetMember("m_FileName", Swf::Value("Models/Ship"));
    model->SetMember("m_UseLight", Swf::Value(false));
    CKFlash3DObject* borrowed = player.Create3DObject(model);
    ASSERT_TRUE(borrowed->HasActor());
    EXPECT_FALSE(borrowed->HasLighting());
    EXPECT_EQ(CKVector3(2, 1, 4), borrowed->GetBounds().m_HalfSize);
    model->SetMember("m_FileName", Swf::Value("models/none"));
    EXPECT_FALSE(player.Create3DObject(model)->HasActor());
    player.UnloadMovie();
    ASSERT_EQ(1u, m_Scene->GetActorCount());
    EXPECT_TRUE(m_Scene->ContainsActor(loaded));
    delete loaded;
}

} // namespace
