// Flash 3-D objects over a stand-in scene: the ids movies get back, the
// clip's variables as the model's transform, light and alignment, the
// camera placed in front of the model, the clip's rectangle as viewport and
// orthographic frame while the model draws, and every refusal: unknown ids,
// no scene, no model.
#include "tests/support/flash_test_support.h"
#include "ui/flash_script/jx_flash_3d.h"
#include "ui/flash_script/jx_flash_natives.h"

#include <cmath>

namespace Swf = JxHost::Swf;

namespace
{

// One log, held by the fake scene and passed by reference to the actors and lightings it makes. It
// therefore has to outlive them, and it still shows what happened after a player has deleted its
// models.
struct SSceneLog
{
    std::vector<std::string> m_Calls;
    CKVector3 m_Position, m_Scale;
    CKQuaternion m_Rotation;
    u32 m_Updates = 0;
    u32 m_Renders = 0;
    // The fake actor's constructor adds one and its destructor takes one away, so 0 after a
    // teardown means that each actor handed out was deleted again.
    s32 m_Alive = 0;
    Kavu::SViewport m_DrawViewport = Kavu::SViewport::Default();
    f32 m_Ortho[4] = {};
    // A copy of m_Lit taken during the draw. m_Lit itself is false again once End has run, so
    // after Render only this copy can tell whether the light was on at the right moment.
    bool m_LitWhileDrawn = false;
    bool m_Lit = false;
};

class CFakeActor : public IKFlash3DActor
{
public:
    explicit CFakeActor(SSceneLog& log) : m_Log(log) { ++m_Log.m_Alive; }
    ~CFakeActor() override { --m_Log.m_Alive; }
    Kavu::CAabb ComputeBoundingBox() override
    {
        Kavu::CAabb box;
        box.m_Centre = CKVector3(0, 0, 0);
        // Three different half sizes, so that a swapped axis shows in the results: the camera test
        // expects x = 2 / 2, y = -5 * 1 and z = 4 / 2.
        box.m_HalfSize = CKVector3(2, 1, 4);
        return box;
    }
    void SetRootTransform(const CKVector3& position, const CKQuaternion& rotation, const CKVector3& scale) override
    {
        m_Log.m_Position = position;
        m_Log.m_Rotation = rotation;
        m_Log.m_Scale = scale;
    }
    void Update() override { ++m_Log.m_Updates; }
    // Viewport and frustum are read from the display here, in the middle of the draw, because the
    // caller puts its own viewport back afterwards and a test that looked later would miss them.
    void RenderEntities() override
    {
        ++m_Log.m_Renders;
        Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
        m_Log.m_DrawViewport = display->GetViewport();
        const Kavu::CFrustum& f = display->GetCamera()->GetFrustum();
        m_Log.m_Ortho[0] = f.m_OrthoLeft;
        m_Log.m_Ortho[1] = f.m_OrthoTop;
        m_Log.m_Ortho[2] = f.m_OrthoRight;
        m_Log.m_Ortho[3] = f.m_OrthoBottom;
        m_Log.m_LitWhileDrawn = m_Log.m_Lit;
    }

private:
    SSceneLog& m_Log;
};

class CFakeLighting : public IKFlash3DLighting
{
public:
    explicit CFakeLighting(SSceneLog& log) : m_Log(log) {}
    void Begin() override { m_Log.m_Lit = true; }
    void End() override { m_Log.m_Lit = false; }

private:
    SSceneLog& m_Log;
};

class CFakeScene : public CKFlash3DScene
{
public:
    IKFlash3DActor* LoadModel(const char* path) override
    {
        m_Log.m_Calls.push_back(std::string("LoadModel ") + path);
        return new CFakeActor(m_Log);
    }
    IKFlash3DActor* FindActor(const char* name) override
    {
        m_Log.m_Calls.push_back(std::string("FindActor ") + name);
        // A hit gives a new fake that counts in m_Alive, not one shared actor. Every other name
        // gives null, which is how a test gets an object without a model.
        return std::string(name) == "scene/loaded" ? new CFakeActor(m_Log) : nullptr;
    }
    IKFlash3DLighting* CreateLighting(const CKVector3& colour, f32 range, const CKVector3& position) override
    {
        char text[128];
        // %g writes whole floats without trailing zeros, 255 and not 255.000000, so a test can
        // compare the entire call as one short text.
        std::snprintf(text, sizeof text, "CreateLighting %g %g %g range %g at %g %g %g", colour.x, colour.y, colour.z,
                      range, position.x, position.y, position.z);
        m_Log.m_Calls.push_back(text);
        return new CFakeLighting(m_Log);
    }
    SSceneLog m_Log;
};

class Flash3D : public flashtest::CFlashFixture
{
protected:
    void SetUp() override
    {
        flashtest::CFlashFixture::SetUp();
        CKFlash3DScene::Install(&m_Scene);
    }
    // The reverse of SetUp: the base fixture is torn down while the fake scene is still installed.
    // The pointer is cleared last because m_Scene dies with the fixture and must not stay
    // installed for the next test.
    void TearDown() override
    {
        flashtest::CFlashFixture::TearDown();
        CKFlash3DScene::Install(nullptr);
    }
    // clip3d.swf through frame 2, where its object is made.
    CKFlashPlayer& Made()
    {
        CKFlashPlayer& player = Player("clip3d.swf");
        EXPECT_NE(nullptr, player.GetRoot());
        // The update by 0 comes first and the one by 34 moves the movie on by one frame. Another
        // 34 after Made() reaches the frame in which the clip is shown.
        player.Update(0);
        player.Update(34);
        return player;
    }
    // Works only for a movie whose root clip has a clip named "model", since the cast is
    // unchecked. The tests use it to change the clip's variables before making further objects
    // from it.
    Swf::Clip* Model(CKFlashPlayer& player)
    {
        Swf::Value model;
        player.GetRoot()->RootClip()->GetMember("model", model);
        return static_cast<Swf::Character*>(model.ToObject())->AsClip();
    }
    // Calls a native directly, with only player and arguments filled in. The result is dropped, so
    // callers judge a call by the scene's log or the player's object count.
    void Native(CKFlashPlayer& player, Swf::NativeFunctionPtr fn, std::vector<Swf::Value> args)
    {
        Swf::NativeCall call;
        call.m_Player = player.GetKitPlayer();
        call.m_Args = std::move(args);
        fn(call);
    }

    CFakeScene m_Scene;
};

TEST_F(Flash3D, AModelClipGetsAnIdItsTransformItsLightAndACameraInFront)
{
    CKFlashPlayer& player = Made();
    Swf::Clip* model = Model(player);
    ASSERT_EQ(1u, player.Get3DObjectCount());
    Swf::Value id;
    ASSERT_TRUE(model->GetMember("m_KavuMesh", id));
    // The script sees its object as a plain number kept on the clip. Ids start at 1, and
    // Find3DObject takes the same number back.
    EXPECT_EQ(1.0, id.ToNumber());
    CKFlash3DObject* object = player.Find3DObject(1);
    ASSERT_NE(nullptr, object);
    EXPECT_TRUE(object->HasActor());
    // The player's folder leaves the model's path.
    EXPECT_EQ((std::vector<std::string>{"LoadModel ./models/ship.dae",
                                        "CreateLighting 255 128 0 range 1000 at -500 1000 -1000"}),
              m_Scene.m_Log.m_Calls);
    EXPECT_EQ(CKVector3(1, 2, 3), m_Scene.m_Log.m_Position);
    EXPECT_EQ(CKVector3(1, 1, 1), m_Scene.m_Log.m_Scale);
    const CKQuaternion& q = m_Scene.m_Log.m_Rotation; // a quarter turn about y
    EXPECT_NEAR(0.0f, q.x, 1e-5f);
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both sqrt(0.5),
    // about 0.7071. Hence y and w are equal and x and z are 0.
    EXPECT_NEAR(std::sqrt(0.5f), q.y, 1e-5f);
    EXPECT_NEAR(0.0f, q.z, 1e-5f);
    EXPECT_NEAR(std::sqrt(0.5f), q.w, 1e-5f);
    EXPECT_GE(m_Scene.m_Log.m_Updates, 1u);
    // Five half heights in front of the box, moved right and up by half its
    // half sizes (alignment "Right", "Top").
    EXPECT_EQ(CKVector3(1, -5, 2), object->GetCamera().GetPosition());
    EXPECT_FALSE(model->Visible());
}

TEST_F(Flash3D, TheShownClipDrawsTheModelInItsOwnRectangle)
{
    CKFlashPlayer& player = Made();
    // The movie's 2:1 frame on a 2:1 rectangle: the 200 x 100 clip at
    // (100, 50) is 640 x 320 display pixels at (320, 160).
    player.SetViewport(0, 0, 1280, 640);
    // Kept from before the draw, so that the last check can show that drawing the model did not
    // leave its smaller viewport on the display.
    const Kavu::SViewport display = m_Display->GetViewport();
    player.Render();
    EXPECT_EQ(0u, m_Scene.m_Log.m_Renders); // still hidden
    player.Update(34);
    player.Render();
    ASSERT_EQ(1u, m_Scene.m_Log.m_Renders);
    const Kavu::SViewport& v = m_Scene.m_Log.m_DrawViewport;
    // The 400 x 200 movie is scaled by 1280 / 400 = 3.2, so x is 100 * 3.2 = 320, y is 50 * 3.2 =
    // 160 and the size is 640 x 320.
    EXPECT_EQ(320u, v.m_X);
    EXPECT_EQ(160u, v.m_Y);
    EXPECT_EQ(640u, v.m_Width);
    EXPECT_EQ(320u, v.m_Height);
    EXPECT_FLOAT_EQ(2.0f, v.m_Aspect);
    // Twice as wide as high: (-E, E / 2, E, -E / 2) with E the larger of the
    // box's x and z half sizes.
    EXPECT_FLOAT_EQ(-4.0f, m_Scene.m_Log.m_Ortho[0]);
    // E is the larger of 2 and 4, so 4. The aspect is 640 / 320 = 2, which makes the top 4 / 2 = 2
    // and the bottom -2.
    EXPECT_FLOAT_EQ(2.0f, m_Scene.m_Log.m_Ortho[1]);
    EXPECT_FLOAT_EQ(4.0f, m_Scene.m_Log.m_Ortho[2]);
    EXPECT_FLOAT_EQ(-2.0f, m_Scene.m_Log.m_Ortho[3]);
    EXPECT_TRUE(m_Scene.m_Log.m_LitWhileDrawn);
    EXPECT_FALSE(m_Scene.m_Log.m_Lit);
    EXPECT_EQ(display, m_Display->GetViewport());
}

TEST_F(Flash3D, IdsThePlayerNeverGaveDoNothing)
{
    CKFlashPlayer& player = Made();
    Swf::Clip* model = Model(player);
    const u32 updates = m_Scene.m_Log.m_Updates;
    // Only id 1 has been given out. The list holds the next free id, zero, a fraction that must
    // not be cut to 1, a negative, the object's own address as a number, NaN and a text that
    // merely starts with a 1.
    for (const Swf::Value& id :
         {Swf::Value(2), Swf::Value(0), Swf::Value(1.5), Swf::Value(-1),
          Swf::Value(f64(reinterpret_cast<uptr>(player.Find3DObject(1)))), Swf::Value(std::nan("")), Swf::Value("1x")})
    {
        Native(player, &CKFlashNatives::Update3D, {Swf::Value(model), id});
        EXPECT_EQ(updates, m_Scene.m_Log.m_Updates) << id.ToString();
    }
    // The counterpart to the loop: the same call with the real id adds exactly one update, so the
    // refusals above are due to the ids and not to the way the native is called.
    Native(player, &CKFlashNatives::Update3D, {Swf::Value(model), Swf::Value(1)});
    EXPECT_EQ(updates + 1, m_Scene.m_Log.m_Updates);
    // A clip that names an unknown id is drawn without a model.
    model->SetMember("m_KavuMesh", Swf::Value(7));
    // Shown by hand, because a hidden clip draws no model anyway and the zero renders below would
    // then prove nothing about the id.
    model->SetVisible(true);
    player.Render();
    EXPECT_EQ(0u, m_Scene.m_Log.m_Renders);
    // Not a clip: no object.
    Native(player, &CKFlashNatives::Load3D, {Swf::Value(3)});
    EXPECT_EQ(1u, player.Get3DObjectCount());
}

TEST_F(Flash3D, WithoutAModelAnObjectDoesNothing)
{
    // Has to come before Made(), since the movie creates its object while it runs. The object
    // still gets an id and is counted; just its actor and lighting are absent.
    CKFlash3DScene::Install(nullptr);
    CKFlashPlayer& player = Made();
    ASSERT_EQ(1u, player.Get3DObjectCount());
    CKFlash3DObject* object = player.Find3DObject(1);
    EXPECT_FALSE(object->HasActor());
    EXPECT_FALSE(object->HasLighting());
    object->Update();
    player.Update(34);
    player.Render();
    EXPECT_TRUE(Model(player)->Visible());
    // A name that is no ".dae" is looked up among the scene's actors.
    CKFlash3DScene::Install(&m_Scene);
    Swf::Clip* model = Model(player);
    model->SetMember("m_FileName", Swf::Value("scene/loaded"));
    // Without a light no CreateLighting call is logged, so the log checked below holds the two
    // lookups alone.
    model->SetMember("m_UseLight", Swf::Value(false));
    CKFlash3DObject* found = player.Create3DObject(model);
    EXPECT_TRUE(found->HasActor());
    model->SetMember("m_FileName", Swf::Value("scene/absent"));
    CKFlash3DObject* absent = player.Create3DObject(model);
    EXPECT_FALSE(absent->HasActor());
    EXPECT_EQ((std::vector<std::string>{"FindActor scene/loaded", "FindActor scene/absent"}), m_Scene.m_Log.m_Calls);
    // Id 1 went to the object the movie made while no scene was installed. An object whose actor
    // was not found uses up an id as well, hence 3 for the absent one.
    EXPECT_EQ(2u, found->GetId());
    EXPECT_EQ(3u, absent->GetId());
}

TEST_F(Flash3D, ThePlayerDestroysItsObjectsAndTheirModels)
{
    CKFlashPlayer& player = Made();
    EXPECT_EQ(1, m_Scene.m_Log.m_Alive);
    player.UnloadMovie();
    EXPECT_EQ(0u, player.Get3DObjectCount());
    EXPECT_EQ(0, m_Scene.m_Log.m_Alive);
    EXPECT_EQ(nullptr, player.Find3DObject(1));
    Made();
    EXPECT_EQ(1, m_Scene.m_Log.m_Alive);
    // Destroys the player without UnloadMovie, so its destructor has to delete the objects and
    // their models too.
    m_Players.clear();
    EXPECT_EQ(0, m_Scene.m_Log.m_Alive);
}

} // namespace
