// Particle-system sets and actors over the fixture folder (text and
// compiled set files), a set file that is one system with its point list,
// the set's operations and bounds, the factory's classes and the demo
// system of the run folder.
#include "tests/support/system_test_support.h"

#include "jx_core/file/jx_file.h"

#include <cstdlib>

using namespace Kavu;
using namespace SystemTest;

namespace
{

// Points the global data root at a folder taken from an environment variable and puts the old root
// back when the scope ends, so one test's folder does not leak into the next. It must be declared
// before the loads that depend on it.
class CFixtureRoot
{
public:
    // The old root is kept as a std::string copy, taken before KSetDataRoot replaces it.
    explicit CFixtureRoot(const char* variable) : m_Previous(KGetDataRoot())
    {
        const char* dir = std::getenv(variable);
        // An unset variable is reported, then "." stands in for it, which gives the root "Z:./". A
        // fatal assertion cannot be used in a constructor.
        EXPECT_NE(dir, nullptr) << variable;
        KSetDataRoot((std::string("Z:") + (dir != nullptr ? dir : ".") + "/").c_str());
    }
    ~CFixtureRoot() { KSetDataRoot(m_Previous.c_str()); }

private:
    std::string m_Previous;
};

} // namespace

TEST(ParticleSet, ListedNamesAreReadFromTheSetFolderWithItsOwnExtension)
{
    // The folder and extension come from the set's path and only the stem from the listed name, so
    // a listed "trail.xmc" beside "fx/sparks.xml" becomes "fx/trail.xml".
    EXPECT_EQ(ParticleSetChildPath("fx/sparks.xml", "trail.xmc"), "fx/trail.xml");
    EXPECT_EQ(ParticleSetChildPath("fx/sparks.xml", "dir/glow"), "fx/glow.xml");
    // Backslashes separate folders too, a set without a folder gives a bare name, and the
    // extension keeps its upper case.
    EXPECT_EQ(ParticleSetChildPath("sparks.XMC", "a\\b\\glow.xml"), "glow.XMC");
    CFixtureRoot root("SYSTEM_FIXTURE_DIR");
    // Declared after the root, so it is destroyed first, while the fixture root is still set.
    CParticleWorld world;
    for (const char* extension : {"xml", "xmc"})
    {
        const std::string path = std::string("fx/sparks.") + extension;
        std::unique_ptr<CActorParticleSystem> actor(CreateParticleSystemActor(path.c_str(), nullptr, nullptr));
        ASSERT_NE(actor, nullptr) << path;
        CEntityParticleSystemSet* set = actor->GetSet();
        ASSERT_EQ(set->GetSystemCount(), 2u) << path;
        EXPECT_EQ(actor->GetRoot(), set);
        EXPECT_EQ(std::string(set->GetSystem(0)->GetFileName()), std::string("fx/trail.") + extension);
        EXPECT_EQ(std::string(set->GetSystem(1)->GetFileName()), std::string("fx/glow.") + extension);
        EXPECT_EQ(set->GetSystem(0)->GetCapacity(), 8u);
        EXPECT_EQ(set->GetSystem(1)->GetTileCount(), 4u);
        EXPECT_EQ(set->GetSystem(1)->GetParent(), set);
        // Starting the set has to start its children, as nothing else does so before they are
        // checked.
        set->Start();
        for (u32 i = 0; i < set->GetSystemCount(); ++i)
            EXPECT_TRUE(set->GetSystem(i)->IsEmitting()) << i;
        // Empty world-space children: each (0, 0, 0) +- 1.
        const CAabb& box = set->ComputeAabb();
        EXPECT_EQ(box.GetMin(), CKVector3(-1, -1, -1));
        EXPECT_EQ(box.GetMax(), CKVector3(1, 1, 1));
    }
    // A file that is not there gives null, not an actor with an empty set.
    EXPECT_EQ(CreateParticleSystemActor("fx/missing.xml", nullptr, nullptr), nullptr);
}

TEST(ParticleSet, ASetFileWithoutListIsOneSystemWithItsPointList)
{
    CFixtureRoot root("SYSTEM_FIXTURE_DIR");
    CParticleWorld world;
    std::unique_ptr<CActorParticleSystem> actor(CreateParticleSystemActor("fx/single.xml", nullptr, nullptr));
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->GetSet()->GetSystemCount(), 1u);
    CEntityParticleSystem* system = actor->GetSystem(0);
    ASSERT_EQ(system->GetPointList().size(), 3u);
    // Sorted, radius 0: the points in order.
    system->PrepareRender(0);
    system->Start();
    // One 100 ms step has to emit all three points. The exact comparisons below also need that
    // step to leave the new particles where they were placed.
    system->Update(100.0f);
    ASSERT_EQ(system->GetLiveCount(), 3u);
    EXPECT_EQ(system->GetLive(0).m_Position, CKVector3(1, 0, 0));
    EXPECT_EQ(system->GetLive(1).m_Position, CKVector3(0, 2, 0));
    EXPECT_EQ(system->GetLive(2).m_Position, CKVector3(0, 0, 3));
}

TEST(ParticleSet, TheFactoryMakesSystemsSetsAndTheirGeometry)
{
    CParticleWorld world;
    // A tag to create, and a second tag the new object must answer to besides its own and 'KBAS'.
    struct SCase
    {
        u32 m_Tag;
        u32 m_Kind;
    };
    for (const SCase& c : {SCase{'KPSD', 'KPSB'}, SCase{'KPSS', 'KPSB'}, SCase{'GPAR', 'GMES'}})
    {
        std::unique_ptr<CBase> object(CFactory::CreateObject(c.m_Tag));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassTag(), c.m_Tag);
        EXPECT_TRUE(object->IsKindOf(c.m_Kind));
        EXPECT_TRUE(object->IsKindOf('KBAS'));
    }
}

TEST(ParticleSet, TheDemoSystemLoadsWithItsAtlasAndGradientInBothForms)
{
    CFixtureRoot root("JX_RUN_DIR");
    CParticleWorld world;
    for (const char* path : {"common/vfx/particles/embers.xml", "common/vfx/particles/embers.xmc"})
    {
        CEntityParticleSystem* system = CreateParticleSystem(path, nullptr, nullptr, nullptr);
        ASSERT_NE(system, nullptr) << path;
        // CreateParticleSystem returns a raw pointer. It is handed to the world here, so the test
        // does not delete it.
        world.Own(system);
        EXPECT_EQ(system->GetTileCount(), 4u);
        EXPECT_EQ(system->GetSettings().m_GradientStopCount, 3u);
        EXPECT_EQ(system->GetSettings().m_GradientMode, 0u);
        EXPECT_NE(system->GetSettings().m_Texture.GetDescriptor(), nullptr);
        system->PrepareRender(0);
        system->Start();
        // 30 times 33 ms, 990 ms in all, after which at least one particle must be alive.
        CParticleWorld::Run(system, 30, 33);
        EXPECT_GT(system->GetLiveCount(), 0u);
    }
}
