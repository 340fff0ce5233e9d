// The particle component over the engine's particle-system manager, with
// effects compiled from text by jxpyro into a temporary data root: where
// "particle_fx" elements put their effects (under a model node only with
// "master_3d" and a node of that name), the flags they set, AddEffect's
// placement and its refusal past 32 effects, emission switched off and on,
// and the effects' fade-out when the component goes.
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/effects/game_component_particles.h"
#include "tests/support/game_asset_fixtures.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"
#include "pyro/base/jx_pyro_random.h"
#include "pyro/pyro_writer.h"
#include "test_common/data_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CComponentParticles;
using Kavu::CActorParticleSystemPyro;
using Kavu::CEntityParticlePyro;

// One emitter that emits from its first step.
std::string Effect(const char* properties)
{
    // The properties text is the only part that varies. With "InfiniteEmission" the file itself
    // asks for endless emission, and with an empty text it does not, so the tests can tell a
    // file's own setting from one the component imposes.
    return std::string("<pyro version=\"0x28000\"><emitter name=\"e\" properties=\"") + properties +
           "\"><curve of=\"LifeFactor\" value=\"1\"/><curve of=\"EmissionFactor\" value=\"1\"/>"
           "<curve of=\"VisibilityFactor\" value=\"1\"/><curve of=\"VelocityFactor\" value=\"1\"/>"
           "<curve of=\"SizeFactor\" value=\"1\"/><curve of=\"Zoom\" value=\"1\"/><layer flags=\"0x24\">"
           "<curve of=\"Life\" value=\"30\"/><curve of=\"Number\" value=\"40\"/><curve of=\"SizeX\" value=\"1\"/>"
           "<curve of=\"Visibility\" value=\"1\"/><curve of=\"VisibilityOverLife\" value=\"1\"/>"
           "<curve of=\"SizeXOverLife\" value=\"1\"/></layer></emitter></pyro>";
}

// The fixture holds one owner with a model and a particle component, over two effects that differ
// only in their InfiniteEmission property. Most tests use m_Particles; a test that needs an owner
// with a shorter life builds its own through AddModel.
class ParticleComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed seed keeps the random numbers, and so the particle counts, the same from run to
        // run.
        PyroParticles::GetGlobalRandom()->Init(7);
        m_Binding.Initialize();
        WriteEffect("vfx/glow.pyro", Effect("InfiniteEmission"));
        WriteEffect("vfx/puff.pyro", Effect(""));
        // Both files must be written before the folder is read. A failed ASSERT in WriteEffect
        // returns from that helper only, so this count is also what stops the set-up when an
        // effect did not compile.
        ASSERT_EQ(2u, m_Manager.LoadFolder("vfx"));
        m_Actor = AddModel(m_Owner, m_Hand);
        m_Particles = m_Owner.AddComponent<CComponentParticles>();
    }
    // The owner at (5, 0, 1) with a model: a root and a "Hand" node at (0, 0, 2).
    static game::CComponentActor* AddModel(game::CAsset& owner, Kavu::CNode*& hand)
    {
        owner.SetPosition(CKVector3(5.0f, 0.0f, 1.0f));
        auto* actor = owner.AddComponent<game::CComponentActor>();
        // Node names are looked up through the owner's actor, so adding the component alone would
        // not let an effect find "Hand".
        owner.SetActor(actor);
        Kavu::CActor* model = Kavu::CreateEmptyActor("puppet");
        hand = new Kavu::CNode();
        hand->SetName("Hand");
        hand->SetPosition(CKVector3(0.0f, 0.0f, 2.0f));
        // The node joins both the hierarchy below the root, which gives it its world position, and
        // the model's own list of nodes.
        hand->SetParent(model->GetRoot(), false);
        model->AddNode(hand);
        actor->SetModel(model);
        return actor;
    }
    void WriteEffect(const std::string& relative, const std::string& xml)
    {
        std::vector<u8> bytes;
        std::string error;
        ASSERT_TRUE(JxPyro::Compile(xml, m_Root.GetFolder(), JxPyro::EOutput::File, &bytes, &error)) << error;
        m_Root.Write(relative, bytes);
    }
    // Steps every emitter of every live effect (as the scene does) and the
    // manager, which removes finished instances.
    void Step(u32 frames)
    {
        for (u32 f = 0; f < frames; ++f)
        {
            for (u32 i = 0; i < m_Particles->GetEffectCount(); ++i)
            {
                // A listed effect may have no instance behind it any more, so its entry is
                // skipped.
                if (CActorParticleSystemPyro* instance = m_Particles->GetInstance(i))
                {
                    for (CEntityParticlePyro* e : instance->GetEmitters())
                        e->Update(33.0f);
                }
            }
            m_Manager.Update(33);
        }
    }
    // Needs an instance with at least one emitter; the effects compiled here have exactly one, so
    // the front one stands for the whole effect.
    static CEntityParticlePyro* First(CActorParticleSystemPyro* instance) { return instance->GetEmitters().front(); }

    TestCommon::CDataRoot m_Root{"jx_assets_fx"};
    Kavu::CScene m_Scene;
    Kavu::CEntityParticlePyroManager m_Binding;
    Kavu::CParticleSystemManager m_Manager;
    // Members go in reverse order of declaration, so the owner is destroyed while the manager, the
    // binding and the scene its effects use still exist.
    game::CAsset m_Owner;
    game::CComponentActor* m_Actor = nullptr;
    Kavu::CNode* m_Hand = nullptr;
    CComponentParticles* m_Particles = nullptr;
};

TEST_F(ParticleComponent, ParticleFxElementsTable)
{
    struct SCase
    {
        const char* m_Element;
        // When false, no effect is expected and the three flags after it are not looked at.
        bool m_Made;
        bool m_Attached;
        bool m_Infinite;
        bool m_Detached;
    };
    // Node names and modes match whatever their case. Rows three and four use puff, which has no
    // InfiniteEmission, and still expect endless emission: the element turns it on unless
    // infinite_emission says 'false', which in row two overrides glow's own property. A node name
    // that the model lacks, such as 'foot', still makes the effect, only unattached.
    const SCase cases[] = {
        {"<particle_fx name='hand' attached_mode='master_3d' filename='vfx/glow.pyro'/>", true, true, true, false},
        {"<particle_fx name='Hand' attached_mode='MASTER_3D' filename='vfx/glow.pyro' infinite_emission='false' "
         "detach_particles='true'/>",
         true, true, false, true},
        {"<particle_fx name='hand' attached_mode='world' filename='vfx/puff.pyro'/>", true, false, true, false},
        {"<particle_fx name='foot' attached_mode='master_3d' filename='vfx/puff.pyro'/>", true, false, true, false},
        {"<particle_fx name='hand' attached_mode='master_3d' filename='vfx/missing.pyro'/>", false, false, false,
         false},
    };
    for (const SCase& c : cases)
    {
        std::string text = std::string("<component>") + c.m_Element + "</component>";
        // The table uses single quotes for legibility; they become double quotes before compiling,
        // so a value in the table cannot contain an apostrophe.
        for (char& ch : text)
            ch = ch == '\'' ? '"' : ch;
        const test_assets::SDocument element = test_assets::Compile(text);
        ASSERT_NE(nullptr, element.m_Root) << c.m_Element;
        game::CAsset owner;
        owner.SetActor(m_Actor); // the fixture's model, borrowed
        CComponentParticles particles(&owner);
        particles.Load(&element.Root());
        ASSERT_EQ(c.m_Made ? 1u : 0u, particles.GetEffectCount()) << c.m_Element;
        // The borrowed actor is handed back before the local owner goes, and ahead of the early
        // continue so that the row without an effect does it too.
        owner.SetActor(nullptr);
        if (!c.m_Made)
            continue;
        CActorParticleSystemPyro* instance = particles.GetInstance(0);
        ASSERT_NE(nullptr, instance) << c.m_Element;
        EXPECT_EQ(c.m_Attached, particles.GetEffect(0).m_Attached) << c.m_Element;
        EXPECT_EQ(c.m_Attached ? m_Hand : m_Scene.GetRoot(), instance->GetRoot()->GetParent()) << c.m_Element;
        instance->GetRoot()->UpdateWorldMatrix();
        // The hand's height is 1 + 2 = 3, taken from m_Owner, which carries the borrowed model,
        // and not from the local owner, whose position is never set.
        const CKVector3 at = instance->GetRoot()->GetWorldPosition();
        // Attached: at the hand; otherwise where it was made, the origin.
        EXPECT_FLOAT_EQ(c.m_Attached ? 3.0f : 0.0f, at.z) << c.m_Element;
        EXPECT_EQ(c.m_Infinite, First(instance)->HasInfiniteEmission()) << c.m_Element;
        EXPECT_EQ(c.m_Detached, First(instance)->IsDetached()) << c.m_Element;
        // Releases the effect from the shared hand before the component goes and the next row
        // attaches its own.
        particles.OnDestroy();
    }
}

TEST_F(ParticleComponent, AddEffectPlacesAtTheNodeOrAboveTheOwner)
{
    // The last three arguments are the height offset, the emission multiplier and the life
    // multiplier; the checks below read back 0.5 here and the other two from the second call.
    CActorParticleSystemPyro* atHand =
        m_Particles->AddEffect("vfx/glow.pyro", "HAND", true, true, false, 9.0f, 0.5f, 0.0f);
    ASSERT_NE(nullptr, atHand);
    EXPECT_EQ(m_Hand, atHand->GetRoot()->GetParent());
    EXPECT_TRUE(m_Particles->GetEffect(0).m_Attached);
    EXPECT_FLOAT_EQ(0.5f, First(atHand)->GetEmitter()->GetEmissionMultiplier());
    EXPECT_TRUE(First(atHand)->IsActive());

    // Without a node the effect starts from the owner's position, x = 5 and z = 1 + 1.5 = 2.5,
    // unlike an unattached effect from a "particle_fx" element, which stays at the origin.
    CActorParticleSystemPyro* above = m_Particles->AddEffect("vfx/puff.pyro", "", false, false, true, 1.5f, 1.0f, 2.0f);
    ASSERT_NE(nullptr, above);
    EXPECT_FALSE(m_Particles->GetEffect(1).m_Attached);
    above->GetRoot()->UpdateWorldMatrix();
    const CKVector3 at = above->GetRoot()->GetWorldPosition();
    EXPECT_FLOAT_EQ(5.0f, at.x);
    EXPECT_FLOAT_EQ(2.5f, at.z); // the owner's z plus the height offset, up
    EXPECT_FALSE(First(above)->HasInfiniteEmission());
    EXPECT_TRUE(First(above)->IsDetached());
    EXPECT_FLOAT_EQ(2.0f, First(above)->GetEmitter()->GetLifeMultiplier());

    // An effect that cannot be made returns null and takes no entry, so the count stays at 2.
    EXPECT_EQ(nullptr, m_Particles->AddEffect("vfx/missing.pyro", "", false, true, false, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(2u, m_Particles->GetEffectCount());
}

TEST_F(ParticleComponent, AnEffectPastThirtyTwoIsStoppedAndRefused)
{
    for (u32 i = 0; i < CComponentParticles::MAX_EFFECTS; ++i)
        ASSERT_NE(nullptr, m_Particles->AddEffect("vfx/glow.pyro", "", false, true, false, 0.0f, 1.0f, 1.0f)) << i;
    // Taken with the list full and before the refused call. That call may leave a stopped instance
    // with the manager for a moment, so the counts are compared only after an update.
    const u32 live = m_Manager.GetLiveCount();
    EXPECT_EQ(nullptr, m_Particles->AddEffect("vfx/glow.pyro", "", false, true, false, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(CComponentParticles::MAX_EFFECTS, m_Particles->GetEffectCount());
    m_Manager.Update(0); // the refused instance was stopped: it goes now
    EXPECT_EQ(live, m_Manager.GetLiveCount());
    // The same for a description's element past the list.
    const test_assets::SDocument element =
        test_assets::Compile("<component><particle_fx filename=\"vfx/glow.pyro\"/></component>");
    // Load adds to the effects already there; had it cleared the list first, the count below would
    // be 1.
    m_Particles->Load(&element.Root());
    m_Manager.Update(0);
    EXPECT_EQ(live, m_Manager.GetLiveCount());
    EXPECT_EQ(CComponentParticles::MAX_EFFECTS, m_Particles->GetEffectCount());
}

TEST_F(ParticleComponent, StoppedEmissionLetsParticlesFinishAndStartBringsItBack)
{
    // A multiplier of 0.5 rather than 1 shows that StartEmission restores the effect's own value
    // and not a default.
    CActorParticleSystemPyro* glow = m_Particles->AddEffect("vfx/glow.pyro", "", false, true, false, 0.0f, 0.5f, 0.0f);
    ASSERT_NE(nullptr, glow);
    Step(5);
    EXPECT_GT(glow->GetParticleCount(), 0u);

    m_Particles->StopEmission();
    // Were the multiplier saved again here, the saved value would be 0 and StartEmission would
    // bring back nothing.
    m_Particles->StopEmission(); // twice: the first setting is the one kept
    EXPECT_FLOAT_EQ(0.0f, First(glow)->GetEmitter()->GetEmissionMultiplier());
    // Sixty steps of 33, 1980 in all, are enough for the particles already emitted to die.
    Step(60);
    ASSERT_EQ(glow, m_Particles->GetInstance(0)); // kept for StartEmission
    EXPECT_EQ(0u, glow->GetParticleCount());

    m_Particles->StartEmission();
    EXPECT_FLOAT_EQ(0.5f, First(glow)->GetEmitter()->GetEmissionMultiplier());
    Step(5);
    EXPECT_GT(glow->GetParticleCount(), 0u);

    m_Particles->SetEffectsVisible(false);
    for (CEntityParticlePyro* e : glow->GetEmitters())
        EXPECT_FALSE(e->GetVisibleSwitch());
    m_Particles->SetEffectsVisible(true);
    for (CEntityParticlePyro* e : glow->GetEmitters())
        EXPECT_TRUE(e->GetVisibleSwitch());
}

TEST_F(ParticleComponent, WhenTheOwnerGoesItsEffectsFadeOutWhereTheyAre)
{
    // Held by pointer so that the owner can be destroyed in mid-test, while the manager and the
    // scene live on.
    auto owner = std::make_unique<game::CAsset>();
    Kavu::CNode* hand = nullptr;
    AddModel(*owner, hand);
    auto* particles = owner->AddComponent<CComponentParticles>();
    CActorParticleSystemPyro* glow = particles->AddEffect("vfx/glow.pyro", "hand", true, true, false, 0.0f, 1.0f, 0.0f);
    ASSERT_NE(nullptr, glow);
    // The id outlives the instance: once the manager has removed the effect, glow dangles, and
    // only a lookup by id can tell.
    const u32 id = particles->GetEffect(0).m_Id;
    // Step walks m_Particles, which does not list this effect, so the emitters are stepped
    // directly. Call it only while the manager still has the instance.
    auto step = [&]
    {
        for (CEntityParticlePyro* e : glow->GetEmitters())
            e->Update(33.0f);
        m_Manager.Update(33);
    };
    for (int i = 0; i < 5; ++i)
        step();
    ASSERT_GT(glow->GetParticleCount(), 0u);

    particles->OnDestroy(); // what the manager tells a component before its owner goes
    // The effect must leave the hand before the owner is destroyed, or it would hang below a node
    // that goes with the model. Moving to the scene root keeps its world height, 1 + 2 = 3.
    EXPECT_EQ(m_Scene.GetRoot(), glow->GetRoot()->GetParent());
    glow->GetRoot()->UpdateWorldMatrix();
    EXPECT_FLOAT_EQ(3.0f, glow->GetRoot()->GetWorldPosition().z); // where the hand held it
    owner.reset();
    // Glow was made to emit without end; unless that is switched off it would never run out of
    // particles and never be removed.
    EXPECT_FALSE(First(glow)->HasInfiniteEmission());
    step();
    ASSERT_EQ(glow, m_Manager.GetInstance(id)); // its particles still live
    // The lookup comes before each step because glow is invalid after removal. The limit of 200
    // steps makes an effect that never ends fail the last check instead of hanging the test.
    for (int frames = 0; frames < 200 && m_Manager.GetInstance(id) != nullptr; ++frames)
        step();
    EXPECT_EQ(nullptr, m_Manager.GetInstance(id)) << "removed once its particles are gone";
}

} // namespace
