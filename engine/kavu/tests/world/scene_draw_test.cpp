// The scene end to end on the headless device behind the render thread:
// jxscene files loaded with LoadActorWithResources, added to the scene,
// updated and rendered, drawn by the render thread through a default stage
// and a quadtree; hiding, moving, culling, and a skinned strip bent by its
// bone.
#include "tests/support/geometry_test_support.h"
#include "tests/support/render_device_test_support.h"
#include "tests/support/world_test_support.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/render/kavu_render_frame.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/skin/kavu_bone_skin.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Kavu;
using namespace KavuTest;
using namespace rdtest;

namespace
{

constexpr u32 RED = 0xFFFF0000u, GREEN = 0xFF00FF00u;

// A quad from -0.5 to 0.5 in clip space, facing the identity camera.
const char* const kDrawQuad = R"(<scene>
  <mesh name="e2e/quad" format="0x37">
    <vertex p="-0.5 0.5 0.5" c="0xFFFF0000"/>
    <vertex p="0.5 0.5 0.5" c="0xFFFF0000"/>
    <vertex p="0.5 -0.5 0.5" c="0xFFFF0000"/>
    <vertex p="-0.5 -0.5 0.5" c="0xFFFF0000"/>
    <faces>0 2 1  0 3 2</faces>
  </mesh>
  <actor name="e2e/quad"><node class="KENT" name="quad" mesh="e2e/quad"/></actor>
</scene>)";

class SceneDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Gfx::Ok, JxHost::Headless::CreateHeadlessDevice(64, 64, &m_Device));
        ASSERT_EQ(Gfx::Ok, m_Device->ReleaseCurrent());
        m_Managers = std::make_unique<CSceneManagers>();
        m_Textures = new KavuDx9::CTextureManager();
        m_Ri = new KavuDx9::CRenderInterface();
        m_Ri->m_VSync = false;
        m_Ri->StartRenderThread();
        bool ready = false;
        SubmitRenderCommand<KavuDx9::CDisplayRenderCommandInit>(m_Device.Get(), KavuDx9::SDeviceSettings{}, &ready);
        m_Ri->DrainRing(m_Ri->GetRenderRing());
        ASSERT_TRUE(ready);
        m_Camera = std::make_unique<CCamera>();
        m_Camera->GetFrustum().SetProjectionMatrix(CKMatrix4());
        m_Camera->GetFrustum().SetViewMatrix(CKMatrix4());
        m_Camera->GetFrustum().UpdatePlanes();
        m_Scene = std::make_unique<CScene>();
        m_Renderer = new CStageSceneRenderer(m_Camera.get());
        m_Scene->ReplaceRenderer(m_Renderer);
        m_Scene->ReplaceDatabase(new CDatabaseQuadtree(CKVector2(100, 100), CKVector2(), 0.0005f));
    }
    void TearDown() override
    {
        m_Scene.reset();
        m_Managers.reset();
        if (m_Ri != nullptr)
        {
            m_Ri->DrainRing(m_Ri->GetRenderRing());
            m_Ri->ReleaseRenderTargets();
        }
        delete m_Textures;
        if (m_Ri != nullptr)
        {
            m_Ri->DeleteDevice();
            delete m_Ri;
        }
        m_Device = nullptr;
    }

    // One frame: the scene's update and render between the display's begin
    // and end, drawn with identity view and projection; the image shown.
    SImage Frame()
    {
        m_Scene->Update(16);
        SubmitRenderCommand<CDisplayRenderCommandBegin>();
        SubmitRenderCommand<CRunRenderCommand>(
            [this]
            {
                const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, identity, 4);
                m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
                m_Ri->GetDevice()->SetTransform(Gfx::Transform::View, identity);
                m_Ri->GetDevice()->SetTransform(Gfx::Transform::Projection, identity);
            });
        m_Scene->Render();
        SubmitRenderCommand<CDisplayRenderCommandEnd>();
        SImage image;
        SubmitRenderCommand<CRunRenderCommand>(
            [this, &image]
            {
                Gfx::Ref<Gfx::Surface> plain;
                m_Ri->GetDevice()->CreateOffscreenPlainSurface(64, 64, Gfx::Format::A8R8G8B8, &plain);
                m_Ri->GetDevice()->GetFrontBufferData(plain.Get());
                image = ReadPlain(plain.Get(), 64, 64);
            });
        m_Ri->DrainRing(m_Ri->GetRenderRing());
        return image;
    }

    CActor* LoadIntoScene(const std::string& base, const std::string& xml)
    {
        WriteSceneFiles(m_Root, base, xml);
        CActor* actor = LoadActorWithResources((base + ".dae").c_str());
        actor->PrepareRender(0);
        actor->AddToScene(nullptr);
        return actor;
    }

    Gfx::Ref<Gfx::Device> m_Device;
    KavuDx9::CRenderDataFactory m_Factory;
    std::unique_ptr<CSceneManagers> m_Managers;
    KavuDx9::CTextureManager* m_Textures = nullptr;
    KavuDx9::CRenderInterface* m_Ri = nullptr;
    texturetest::CDataRoot m_Root;
    std::unique_ptr<CCamera> m_Camera;
    std::unique_ptr<CScene> m_Scene;
    CStageSceneRenderer* m_Renderer = nullptr;
};

TEST_F(SceneDrawTest, ALoadedActorIsDrawnHiddenMovedAndCulled)
{
    CActor* actor = LoadIntoScene("e2e/quad", kDrawQuad);
    ASSERT_EQ(1u, actor->GetEntities().GetCount());
    u32 draws = KavuDx9::GetGeometryDrawCount();
    SImage image = Frame();
    EXPECT_EQ(1u, KavuDx9::GetGeometryDrawCount() - draws);
    EXPECT_TRUE(SameColour(image.At(32, 32), RED, 8));
    EXPECT_FALSE(SameColour(image.At(4, 4), RED, 8));

    // Hidden: gone from the next frame; shown: back.
    actor->SetVisible(false);
    draws = KavuDx9::GetGeometryDrawCount();
    image = Frame();
    EXPECT_EQ(0u, KavuDx9::GetGeometryDrawCount() - draws);
    EXPECT_FALSE(SameColour(image.At(32, 32), RED, 8));
    actor->SetVisible(true);
    EXPECT_TRUE(SameColour(Frame().At(32, 32), RED, 8));

    // Moved right: drawn where it went.
    actor->GetRoot()->SetPosition(CKVector3(0.4f, 0, 0));
    image = Frame();
    EXPECT_TRUE(SameColour(image.At(56, 32), RED, 8));
    EXPECT_FALSE(SameColour(image.At(20, 32), RED, 8));

    // Out of view: the quadtree does not hand it to the stage.
    actor->GetRoot()->SetPosition(CKVector3(10, 0, 0));
    draws = KavuDx9::GetGeometryDrawCount();
    image = Frame();
    EXPECT_EQ(0u, KavuDx9::GetGeometryDrawCount() - draws);
    EXPECT_FALSE(SameColour(image.At(56, 32), RED, 8));
    EXPECT_TRUE(m_Renderer->Holds(static_cast<CEntity*>(actor->GetEntities()[0])->GetRenderData()));
}

// The scene's destructor queues its renderer's destruction, which looks the
// scene up on the render thread: it has run when the destructor returns, not
// later against a scene that is gone.
TEST_F(SceneDrawTest, DeletedSceneHasDestroyedItsRendererBehindTheRenderThread)
{
    std::atomic<bool> deleted{false}, released{false};
    m_Scene->ReplaceRenderer(new CStageSceneRenderer(m_Camera.get(), &deleted));
    m_Renderer = nullptr;
    m_Ri->DrainRing(m_Ri->GetRenderRing());
    // The render thread is held back until the destructor has returned, or
    // for at most half a second while the destructor waits for it.
    SubmitRenderCommand<CRunRenderCommand>(
        [&released]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!released.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        });
    m_Scene.reset();
    const bool deletedOnReturn = deleted.load();
    released.store(true);
    m_Ri->DrainRing(m_Ri->GetRenderRing());
    EXPECT_TRUE(deletedOnReturn);
    EXPECT_EQ(nullptr, CScene::GetInstance());
}

TEST_F(SceneDrawTest, TurningABoneBendsTheSkinnedStrip)
{
    CActor* actor = LoadIntoScene("skinned_strip", ReadSceneSource("skinned_strip.xml"));
    CNode* bone = actor->GetRoot()->FindChild("bone_b");
    ASSERT_NE(nullptr, bone);
    SImage image = Frame();
    EXPECT_TRUE(SameColour(image.At(48, 32), GREEN, 8)); // right half, at rest
    EXPECT_TRUE(SameColour(image.At(16, 32), GREEN, 8));
    EXPECT_FALSE(SameColour(image.At(32, 16), GREEN, 8));
    // A quarter turn about z: the right half now points up.
    const f32 s = std::sqrt(0.5f);
    bone->GetLocalTransformer().SetRotation(CKQuaternion(0, 0, s, s));
    bone->SetTransformDirty();
    image = Frame();
    EXPECT_FALSE(SameColour(image.At(48, 32), GREEN, 8));
    EXPECT_TRUE(SameColour(image.At(32, 16), GREEN, 8));
    EXPECT_TRUE(SameColour(image.At(16, 32), GREEN, 8)); // the left half stays
}

} // namespace
