// Pyro effect actors and emitter entities: the root node, the property
// words, pregeneration, the finished mark, colours, cloning, and the draws
// an update sends to the render side.
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "tests/support/particle_test_support.h"

#include "kavu/world/kavu_scene.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Kavu;
using namespace ParticleTest;

namespace
{

// A binding, a scene and a data root holding the effects the test writes.
class PyroEntity : public ::testing::Test
{
protected:
    // Writes the emitters to a new effect file and loads it. The fixture owns the actor, so
    // callers only borrow the pointer. A failed load returns null and stores nothing.
    CActorParticleSystemPyro* Load(const std::string& emitters)
    {
        // The counter gives each load its own path, fx/effect0.pyro, then fx/effect1.pyro, so no
        // test picks up a file written for another case.
        const std::string path = "fx/effect" + std::to_string(m_Count++) + ".pyro";
        m_Root.WriteEffect(path, EffectXml(emitters));
        CActorParticleSystemPyro* actor = LoadPyroActor(path.c_str());
        if (actor != nullptr)
        {
            m_Actors.emplace_back(actor);
        }
        return actor;
    }
    // Returns null both when the load fails and when the actor does not have exactly one emitter,
    // so callers need a single check. The emitter lives as long as its actor in m_Actors.
    CEntityParticlePyro* LoadOne(const std::string& properties)
    {
        CActorParticleSystemPyro* actor = Load(EmitterXml("e", properties));
        return actor != nullptr && actor->GetEmitters().size() == 1 ? actor->GetEmitters()[0] : nullptr;
    }
    // Updates of 33 ms until the entity stops drawing particles, at most n.
    static u32 RunUntilEmpty(CEntityParticlePyro* e, u32 n)
    {
        u32 i = 0;
        // The first five updates run even with no particles, because a freshly started emitter may
        // not have drawn one yet. Reaching n does not prove that the entity is empty, so callers
        // check the count themselves.
        for (; i < n && (i < 5 || e->GetParticleCount() > 0); ++i)
        {
            e->Update(33.0f);
        }
        return i;
    }

    CScene m_Scene;
    CBinding m_Binding;
    CDataRoot m_Root;
    u32 m_Count = 0;
    // Declared last, so the actors are destroyed before the data root, the binding and the scene.
    std::vector<std::unique_ptr<CActorParticleSystemPyro>> m_Actors;
};

} // namespace

TEST_F(PyroEntity, OneEmitterIsItsOwnRootAndTwoGetARootNode)
{
    CActorParticleSystemPyro* one = Load(EmitterXml("a", ""));
    ASSERT_NE(one, nullptr);
    // A single emitter gets no extra node: the entity itself is the actor's root. Code that moves
    // the root works the same for both shapes.
    EXPECT_EQ(one->GetRoot(), one->GetEmitters()[0]);
    EXPECT_STREQ(one->GetName(), "Pyro");

    CActorParticleSystemPyro* two = Load(EmitterXml("a", "") + EmitterXml("b", ""));
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->GetEmitters().size(), 2u);
    CNode* root = two->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsKindOf(CRootNode::ClassType));
    EXPECT_EQ(two->GetEmitters()[0]->GetParent(), root);
    EXPECT_EQ(two->GetEmitters()[1]->GetParent(), root);
    EXPECT_EQ(two->GetActorGroup(), m_Scene.GetDefaultActorGroup());
}

TEST_F(PyroEntity, PropertyWordsSetFlagsAndSwitches)
{
    const struct
    {
        const char* m_Text;
        u32 m_Flags;
        bool m_Soft, m_Detached, m_Infinite, m_SubFrame;
    } cases[] = {
        {"", 0, false, false, false, true},
        {"UseLighting", RENDER_FLAG_LIGHTING, false, false, false, true},
        {"ReceiveLighting", RENDER_FLAG_LIGHTING, false, false, false, true},
        {"ReceiveAmbientSH DownScale", RENDER_FLAG_AMBIENT_SH | PYRO_RENDER_FLAG_DOWN_SCALED, false, false, false,
         true},
        {"SoftParticles Detached", 0, true, true, false, true},
        {"InfiniteEmission NoSubFrameInterpolation", 0, false, false, true, false},
    };
    for (const auto& c : cases)
    {
        CEntityParticlePyro* e = LoadOne(c.m_Text);
        ASSERT_NE(e, nullptr) << c.m_Text;
        // The mask limits the compare to the bits under test, so other forced flags do not fail a
        // case.
        EXPECT_EQ(e->GetForcedRenderFlags() & (RENDER_FLAG_LIGHTING | RENDER_FLAG_AMBIENT_SH | 0x40000), c.m_Flags)
            << c.m_Text;
        EXPECT_EQ(e->UsesSoftParticles(), c.m_Soft) << c.m_Text;
        EXPECT_EQ(e->IsDetached(), c.m_Detached) << c.m_Text;
        EXPECT_EQ(e->HasInfiniteEmission(), c.m_Infinite) << c.m_Text;
        EXPECT_EQ(e->UsesSubFrameInterpolation(), c.m_SubFrame) << c.m_Text;
        // None of these texts has a PregenerateTime, and without that property there is no
        // pregeneration.
        EXPECT_FALSE(e->WantsPregenerate()) << c.m_Text;
    }
}

TEST_F(PyroEntity, PregenerationRunsOnceAtTheFirstStartUntilItsLimit)
{
    const struct
    {
        const char* m_Text;
        // Steps are 1/30 s long. A limit of 2.5 s ends after 77 of them, at 77 / 30 = 2.567 s.
        // Zero and unreadable text both run to the cap of 1000 steps, about 33.3 s.
        u32 m_Steps;
    } cases[] = {{"PregenerateTime=2.5", 77}, {"PregenerateTime=0", 1000}, {"PregenerateTime=oops", 1000}};
    for (const auto& c : cases)
    {
        CEntityParticlePyro* e = LoadOne(c.m_Text);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->WantsPregenerate());
        e->Reset();
        e->Start();
        EXPECT_NEAR(e->GetTime(), f32(c.m_Steps) / 30.0f, 1e-3f) << c.m_Text;
        EXPECT_FALSE(e->IsPregeneratePending());
        const f32 after = e->GetTime();
        // There is no reset in between. The pending mark is already cleared, so a second start
        // must leave the time where it was.
        e->Start();
        EXPECT_EQ(e->GetTime(), after) << c.m_Text;
    }
    // A clone pregenerates again at its own first start.
    CActorParticleSystemPyro* actor = Load(EmitterXml("e", "PregenerateTime=2.5"));
    // The test owns the clone, not m_Actors. It is made from an actor that was never started, with
    // its pregeneration still to come.
    std::unique_ptr<CActor> clone(actor->Clone(nullptr, 0));
    auto* pyro = static_cast<CActorParticleSystemPyro*>(clone.get());
    ASSERT_EQ(pyro->GetEmitters().size(), 1u);
    pyro->ResetEmitters();
    pyro->Start();
    EXPECT_NEAR(pyro->GetEmitters()[0]->GetTime(), 77.0f / 30.0f, 1e-3f);
    // The clone has its own emitter over the shared file.
    EXPECT_NE(pyro->GetEmitters()[0]->GetEmitter(), actor->GetEmitters()[0]->GetEmitter());
    // The file is shared and counted by reference: the original and the clone hold one each, which
    // gives the 2 below. The emitters differ, so the running state is separate.
    EXPECT_EQ(pyro->GetEmitters()[0]->GetFile(), actor->GetEmitters()[0]->GetFile());
    EXPECT_EQ(actor->GetEmitters()[0]->GetFile()->GetRefCount(), 2);
}

TEST_F(PyroEntity, EmissionEndsInFinishedUnlessInfinite)
{
    CEntityParticlePyro* plain = LoadOne("");
    CEntityParticlePyro* infinite = LoadOne("InfiniteEmission");
    for (CEntityParticlePyro* e : {plain, infinite})
    {
        ASSERT_NE(e, nullptr);
        e->Reset();
        e->Start();
        // Not finished before any particle existed.
        e->Update(0.0f);
        EXPECT_FALSE(e->IsFinished());
        EXPECT_EQ(e->GetTime(), 0.0f);
        // Update takes milliseconds while GetTime returns seconds, so 33 becomes 0.033.
        e->Update(33.0f);
        EXPECT_NEAR(e->GetTime(), 0.033f, 1e-6f);
        // Having had particles is what lets an empty entity count as finished. Without this mark a
        // new one would be finished before its first emission.
        EXPECT_TRUE(e->HasHadParticles());
        // A scale of 0 stops new particles only. Those already alive run out their lives in the
        // updates that follow.
        e->SetEmissionScale(0.0f);
        RunUntilEmpty(e, 400);
        EXPECT_EQ(e->GetParticleCount(), 0u);
    }
    // Both entities are empty now, but only the plain one is finished: infinite emission may start
    // to emit again.
    EXPECT_TRUE(plain->IsFinished());
    EXPECT_FALSE(infinite->IsFinished());
    // The speed factor multiplies the step.
    const f32 before = infinite->GetTime();
    // A factor of 2 turns the 33 ms step into 66 ms of effect time.
    infinite->SetSpeedFactor(2.0f);
    infinite->Update(33.0f);
    EXPECT_NEAR(infinite->GetTime() - before, 0.066f, 1e-5f);
    // Stop ends even an infinite effect, making it finished and inactive at once.
    infinite->Stop();
    EXPECT_TRUE(infinite->IsFinished());
    EXPECT_FALSE(infinite->IsActive());
}

TEST_F(PyroEntity, AnEntityMarkedToStartOnEnteringTheSceneStartsAtItsFirstSceneUpdateOnce)
{
    CActorParticleSystemPyro* actor = Load(EmitterXml("e", "InfiniteEmission"));
    ASSERT_NE(actor, nullptr);
    // The mark is set on the template before cloning, because the clone takes it over from there.
    actor->SetStartOnEnterScene(true);
    std::unique_ptr<CActor> clone(actor->Clone(nullptr, 0));
    auto* pyro = static_cast<CActorParticleSystemPyro*>(clone.get());
    ASSERT_EQ(pyro->GetEmitters().size(), 1u);
    CEntityParticlePyro* e = pyro->GetEmitters()[0];
    EXPECT_TRUE(e->StartsOnEnterScene());
    pyro->ResetEmitters();
    EXPECT_FALSE(e->IsActive());
    pyro->AddToScene(m_Scene.GetRoot());
    // The start and the first step fall into the same scene update, so the time is already 0.033
    // and not 0.
    m_Scene.Update(33);
    EXPECT_TRUE(e->IsActive());
    EXPECT_NEAR(e->GetTime(), 0.033f, 1e-6f);
    // The template is never in the scene: it never starts.
    EXPECT_FALSE(actor->GetEmitters()[0]->IsActive());
    // Stopped, it stays stopped until a reset.
    pyro->Stop();
    m_Scene.Update(33);
    EXPECT_FALSE(e->IsActive());
    // The reset arms the mark again. Without it the scene updates after a Stop leave the entity
    // inactive.
    pyro->ResetEmitters();
    m_Scene.Update(33);
    EXPECT_TRUE(e->IsActive());
    // The clone leaves the scene before its unique_ptr destroys it at the end of the test.
    pyro->RemoveFromScene();
    // Without the mark an update in the scene starts nothing.
    std::unique_ptr<CActor> plain(Load(EmitterXml("e", ""))->Clone(nullptr, 0));
    auto* quiet = static_cast<CActorParticleSystemPyro*>(plain.get());
    quiet->ResetEmitters();
    quiet->AddToScene(m_Scene.GetRoot());
    m_Scene.Update(33);
    EXPECT_FALSE(quiet->GetEmitters()[0]->IsActive());
    quiet->RemoveFromScene();
}

TEST_F(PyroEntity, ColoursArePackedArgbBytesOver255)
{
    CEntityParticlePyro* e = LoadOne("");
    ASSERT_NE(e, nullptr);
    // Alpha is the top byte, then red, green and blue. 0x80 is 128, and 128 / 255 = 0.50196; the
    // red byte 0xFF gives 1. The getter returns alpha last.
    e->SetColor(0x80FF0000u);
    f32 c[4];
    e->GetEmitter()->GetColor(&c[0], &c[1], &c[2], &c[3]);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_NEAR(c[3], 0.50196f, 1e-5f);
    // The alternative colour goes to the emitter's tint, not its colour. Here blue and alpha are
    // 0xFF, so both read back as 1.
    e->SetAltColor(0xFF0000FFu);
    e->GetEmitter()->GetTint(&c[0], &c[1], &c[2], &c[3]);
    EXPECT_FLOAT_EQ(c[2], 1.0f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

TEST_F(PyroEntity, AnUpdateSendsTheFramesDrawsToTheRenderSide)
{
    CEntityParticlePyro* attached = LoadOne("SoftParticles");
    CEntityParticlePyro* detached = LoadOne("Detached");
    for (CEntityParticlePyro* e : {attached, detached})
    {
        ASSERT_NE(e, nullptr);
        // The draw list is there once the render side is prepared, before the entity has started
        // or updated.
        e->PrepareRender(0);
        ASSERT_NE(e->GetDrawList(), nullptr);
        e->Reset();
        e->Start();
        // Set before the update, because the update copies the fade into the upload. 0.25 is exact
        // in binary, so the plain equality below holds.
        e->SetFade(0.25f);
        e->Update(33.0f);
        const SPyroUpload& upload = e->GetDrawList()->GetUpload();
        ASSERT_FALSE(upload.m_Records.empty());
        EXPECT_GT(upload.m_Records[0].m_QuadCount, 0u);
        EXPECT_EQ(upload.m_SoftParticles, e->UsesSoftParticles());
        EXPECT_EQ(upload.m_Fade, 0.25f);
    }
    auto* attachedData = static_cast<CEntityParticlePyroRenderData*>(attached->GetRenderData());
    auto* detachedData = static_cast<CEntityParticlePyroRenderData*>(detached->GetRenderData());
    // Only the Detached property makes the render data world space.
    EXPECT_FALSE(attachedData->IsWorldSpace());
    EXPECT_TRUE(detachedData->IsWorldSpace());
}

TEST_F(PyroEntity, AFileThatDoesNotLoadGivesNoActor)
{
    // Three ways to fail: a well-formed effect without emitters, 40 bytes that are no effect, and
    // a path that was never written. Each gives null, never an empty actor.
    m_Root.WriteEffect("fx/none.pyro", EffectXml(""));
    m_Root.Write("fx/junk.pyro", std::vector<u8>(40, 0x33));
    EXPECT_EQ(LoadPyroActor("fx/none.pyro"), nullptr);
    EXPECT_EQ(LoadPyroActor("fx/junk.pyro"), nullptr);
    EXPECT_EQ(LoadPyroActor("fx/absent.pyro"), nullptr);
}
