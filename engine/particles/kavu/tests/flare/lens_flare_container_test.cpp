// Lens-flare containers: their record, the scene file written by jxscene,
// registration through the scene's seam, cloning and collection, and the
// manager's commands.
#include "tests/support/flare_test_support.h"
#include "tests/support/scene_test_support.h"
#include "tests/support/world_test_support.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_seams.h"
#include "kavu_particles/flare/kavu_lens_flare.h"
#include "kavu_particles/flare/kavu_lens_flare_container.h"
#include "kavu_particles/flare/kavu_lens_flare_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

// Lays out each word byte by byte, independent of the host: 2 becomes 00 00 00 02 when big,
// otherwise 02 00 00 00. The second form is loaded as native, so these tests expect a host that
// stores the low byte first.
std::vector<u8> FlareRecordWords(std::initializer_list<u32> words, bool big)
{
    std::vector<u8> bytes;
    for (u32 w : words)
    {
        for (int i = 0; i < 4; ++i)
        {
            bytes.push_back(u8(big ? w >> (24 - 8 * i) : w >> (8 * i)));
        }
    }
    return bytes;
}

// Takes the bytes by value because it appends one. That extra zero lies outside the size given to
// the file, so a record that is cut short still ends where the test cut it.
bool LoadFlareRecord(CLensFlareContainer* container, std::vector<u8> bytes, bool big)
{
    bytes.push_back(0);
    CKMemoryFile file;
    file.OpenMemory(bytes.data(), u32(bytes.size() - 1), u32(bytes.size() - 1), eRead,
                    big ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE, "record");
    return container->Load(&file);
}

TEST(LensFlareContainerRecord, ReadsBothByteOrdersAndWritesTheSame)
{
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "native");
        // A record is a count followed by pairs of node hash and type hash. Entry 1 is therefore
        // the fourth and fifth word, 0x33333333 and 0x44444444.
        const std::vector<u8> record = FlareRecordWords({2, 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}, big);
        CLensFlareContainer container;
        ASSERT_TRUE(LoadFlareRecord(&container, record, big));
        ASSERT_EQ(2u, container.GetEntryCount());
        EXPECT_EQ(0x33333333u, container.GetEntry(1).m_NodeHash);
        EXPECT_EQ(0x44444444u, container.GetEntry(1).m_TypeHash);
        // Loading brings hashes only; the node pointer stays null.
        EXPECT_EQ(nullptr, container.GetEntry(0).m_Node);
        CKMemoryFile out;
        // 256 is just room to write in. The comparison uses the file size, which must be the 20
        // bytes of five words.
        out.Create(256, eReadWrite, big ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE, "out");
        ASSERT_TRUE(container.Save(&out));
        EXPECT_EQ(record, std::vector<u8>(out.GetData(), out.GetData() + out.GetFileSize()));
    }
}

TEST(LensFlareContainerRecord, RefusesCountsPastTheLimitOrTheStream)
{
    struct Case
    {
        const char* m_What;
        std::vector<u8> m_Bytes;
    };
    // The body for all 1,025 entries is really there, 2,051 words in all, so only the entry limit
    // can refuse this record and not the stream's length.
    std::vector<u32> full(1 + 2 * 1025, 7u);
    full[0] = 1025;
    std::vector<u8> tooMany;
    for (u32 w : full)
    {
        const std::vector<u8> b = FlareRecordWords({w}, false);
        tooMany.insert(tooMany.end(), b.begin(), b.end());
    }
    // Three entries need six words but four follow; one entry needs two words but one follows; and
    // two bytes are too few even for the count.
    const Case cases[] = {
        {"1,025 entries", tooMany},
        {"a count past the stream", FlareRecordWords({3, 1, 2, 3, 4}, false)},
        {"a huge count", FlareRecordWords({0xFFFFFFFFu, 1, 2}, false)},
        {"a cut entry", FlareRecordWords({1, 5}, false)},
        {"no count", {1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        CLensFlareContainer container;
        // An entry is added first so that the final count shows that a refused record also clears
        // what the container held. The container can serve as the node because it is one itself.
        container.AddEntry(&container, "kept?");
        EXPECT_FALSE(LoadFlareRecord(&container, c.m_Bytes, false));
        EXPECT_EQ(0u, container.GetEntryCount());
    }
    // Exactly 1,024 entries load, and then AddEntry refuses one more, so loading and adding share
    // the same limit.
    std::vector<u32> limit(1 + 2 * 1024, 9u);
    limit[0] = 1024;
    std::vector<u8> atLimit;
    for (u32 w : limit)
    {
        const std::vector<u8> b = FlareRecordWords({w}, false);
        atLimit.insert(atLimit.end(), b.begin(), b.end());
    }
    CLensFlareContainer container;
    EXPECT_TRUE(LoadFlareRecord(&container, atLimit, false));
    EXPECT_EQ(1024u, container.GetEntryCount());
    EXPECT_FALSE(container.AddEntry(&container, "sun"));
}

// A scene with the flare manager, a factory and a "sun" type.
class LensFlareScene : public ::testing::Test
{
protected:
    // The scene is made before the manager and the type is loaded last. Tests can then count on
    // exactly one type, "Sun", and use any other name as an unknown one.
    void SetUp() override
    {
        m_Scene = std::make_unique<CScene>();
        m_Flares = std::make_unique<CLensFlareManager>();
        flaretest::SXmlText doc("<flares><flare name=\"Sun\"><sub/></flare></flares>");
        ASSERT_TRUE(doc.m_Loaded);
        m_Flares->LoadConfig(&doc.m_Root);
    }
    void TearDown() override
    {
        // The manager goes before the scene, the reverse of SetUp. Both are gone before the two
        // factory members, which are destroyed only with the fixture itself.
        m_Flares.reset();
        m_Scene.reset();
    }
    // The room jxscene wrote, read as the actor loader reads it.
    CActor* LoadRoom()
    {
        const char* dir = std::getenv("FLARE_FIXTURE_DIR");
        EXPECT_NE(nullptr, dir);
        std::ifstream in(std::string(dir != nullptr ? dir : ".") + "/flare_room.kwo", std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty());
        bytes.push_back(0);
        CKMemoryFile file;
        file.OpenMemory(bytes.data(), u32(bytes.size() - 1), u32(bytes.size() - 1), eRead, KFILE_FLAG_NATIVE, "room");
        CActor* actor = CreateEmptyActor("flare_room");
        // An empty actor comes with a root node, as the collecting test relies on. It is taken off
        // here before the file's own nodes are read.
        actor->SetRoot(nullptr);
        // The loading actor is global state, set for the read alone. It is cleared before the
        // result is checked, so a failed read does not leave it set for the next test.
        SetLoadingActor(actor);
        const bool read = ReadActorFile(&file, actor);
        SetLoadingActor(nullptr);
        EXPECT_TRUE(read);
        return actor;
    }
    CLensFlareContainer* ContainerOf(CActor* actor)
    {
        for (CNode* node : actor->GetNodes())
        {
            // The tag check has to come before the static_cast, which does not verify the type.
            // The first match wins, and an actor without a container gives null.
            if (node->IsKindOf('KLFC'))
            {
                return static_cast<CLensFlareContainer*>(node);
            }
        }
        return nullptr;
    }
    // Counts what the renderer holds, so a flare whose add command is still waiting in a ring is
    // not included.
    u32 FlareCount() const { return m_Flares->GetRenderer()->GetCount(); }

    KavuTest::CFactoryScope m_Factory;
    flaretest::CRecordingFlareFactory m_RenderData;
    std::unique_ptr<CScene> m_Scene;
    std::unique_ptr<CLensFlareManager> m_Flares;
};

TEST_F(LensFlareScene, TheSceneFileContainerPlacesAFlareOnItsNode)
{
    CActor* actor = LoadRoom();
    ASSERT_NE(nullptr, actor);
    CLensFlareContainer* container = ContainerOf(actor);
    ASSERT_NE(nullptr, container);
    EXPECT_STREQ("CLensFlareContainer", container->GetClassName());
    EXPECT_EQ(actor, container->GetActor());
    ASSERT_EQ(2u, container->GetEntryCount());
    // Entry 0 pairs the lamp with the "Sun" type. The hashes ignore case, so the spelling used
    // here need not match the file's.
    EXPECT_EQ(KCRC32StringNoCase("Lamp"), container->GetEntry(0).m_NodeHash);
    EXPECT_EQ(KCRC32StringNoCase("SUN"), container->GetEntry(0).m_TypeHash);
    // Through the scene's seam, as the scene adds and removes it.
    GetSceneLensFlares().RegisterContainer(container);
    EXPECT_TRUE(container->IsRegistered());
    ASSERT_EQ(1u, FlareCount());
    const u32 id = container->GetEntry(0).m_Id;
    // An id of zero means that nothing is placed for this entry; unregistering sets it back to
    // zero.
    EXPECT_NE(0u, id);
    EXPECT_EQ(0u, container->GetEntry(1).m_Id); // "Gone" is not in the actor
    const CLensFlareRenderData* flare = m_Flares->GetRenderer()->Find(id);
    ASSERT_NE(nullptr, flare);
    // The node's position has become the centre of the box, with a half size of one on each axis.
    EXPECT_TRUE(KavuTest::Near(CKVector3(0, 0, -10), flare->m_Box.m_Centre));
    EXPECT_TRUE(KavuTest::Near(CKVector3(1, 1, 1), flare->m_Box.m_HalfSize));
    // The render data has no pointer to the lamp, only the box taken from it.
    EXPECT_EQ(nullptr, flare->m_Node);
    GetSceneLensFlares().RegisterContainer(container); // once only
    EXPECT_EQ(1u, FlareCount());
    GetSceneLensFlares().UnregisterContainer(container);
    EXPECT_FALSE(container->IsRegistered());
    EXPECT_EQ(0u, FlareCount());
    EXPECT_EQ(0u, container->GetEntry(0).m_Id);
}

TEST_F(LensFlareScene, RegistrationCarriesTheGameThreadValues)
{
    CActor* actor = LoadRoom();
    ASSERT_NE(nullptr, actor);
    CLensFlareContainer* container = ContainerOf(actor);
    CNode* lamp = actor->FindNodeByCrc(KCRC32StringNoCase("lamp"));
    ASSERT_TRUE(container != nullptr && lamp != nullptr);
    // Declared outside the block because the ring must be gone before the results are checked.
    std::vector<std::string> names;
    {
        // While the ring exists, manager calls are queued instead of carried out; Drain runs them
        // and returns their names.
        KavuTest::CSceneCommandRing ring;
        container->RegisterFlares();
        // The render side has nothing yet; the node moves on afterwards.
        EXPECT_EQ(0u, FlareCount());
        // Moving the lamp between queuing and draining tells the two moments apart. The flare must
        // still appear at (0, 0, -10), so the add command carries the position from the time of
        // the call and does not read the node later.
        lamp->SetPosition(CKVector3(50, 60, 70));
        lamp->UpdateWorldMatrix();
        names = KavuTest::WithoutFillers(ring.Drain());
    }
    // One command for two entries: the one whose node is not in the actor sends nothing.
    ASSERT_EQ(std::vector<std::string>{"ClensFlareManagerRenderCommandAdd"}, names);
    ASSERT_EQ(1u, FlareCount());
    EXPECT_TRUE(KavuTest::Near(CKVector3(0, 0, -10), m_Flares->GetRenderer()->GetRenderData(0)->m_Box.m_Centre));
}

TEST_F(LensFlareScene, TheFactoryMakesContainersAndClonesKeepTheirEntries)
{
    CBase* made = CFactory::CreateObject('KLFC');
    // The factory returns the base type, so the dynamic_cast proves which class the tag made; the
    // loop then checks that the object also answers to the tags of its bases.
    ASSERT_NE(nullptr, dynamic_cast<CLensFlareContainer*>(made));
    for (u32 tag : {u32('KLFC'), u32('KNOD'), u32('KNAM'), u32('KBAS')})
    {
        EXPECT_TRUE(made->IsKindOf(tag));
    }
    delete made;
    CActor* actor = LoadRoom();
    ASSERT_NE(nullptr, actor);
    CLensFlareContainer* container = ContainerOf(actor);
    ASSERT_NE(nullptr, container);
    CActor* other = CreateEmptyActor("other");
    // The clone belongs to the target actor but keeps the hashes unchanged. They are looked up in
    // the new actor when it registers its flares.
    CNode* cloned = container->Clone(actor, other, 0, nullptr);
    auto* clone = dynamic_cast<CLensFlareContainer*>(cloned);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(other, clone->GetActor());
    ASSERT_EQ(2u, clone->GetEntryCount());
    EXPECT_EQ(container->GetEntry(1).m_NodeHash, clone->GetEntry(1).m_NodeHash);
    // The other actor has no lamp: nothing is placed.
    clone->RegisterFlares();
    EXPECT_EQ(0u, FlareCount());
}

TEST_F(LensFlareScene, NodesNamingAFlareAreCollectedOrPlaced)
{
    CActor* actor = CreateEmptyActor("collect");
    CNode* root = actor->GetRoot();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(nullptr, m_Flares->CreateContainer(actor)); // nobody names one
    struct Node
    {
        const char* m_Name;
        const char* m_Properties;
    };
    // Nodes a and b name the same type in different case, c names none, and d names one that was
    // never loaded. Collecting takes a, b and d, since it does not ask whether the type exists;
    // placing then succeeds for two of them.
    const Node nodes[] = {{"a", "lens_flare=Sun"},
                          {"b", "NoShadows\nlens_flare = sun\n"},
                          {"c", "CastShadows"},
                          {"d", "lens_flare=Moon"}};
    for (const Node& n : nodes)
    {
        CNode* node = new CNode();
        node->SetName(n.m_Name);
        node->SetPropertyString(n.m_Properties);
        node->SetParent(root, false);
        actor->AddNode(node);
    }
    CLensFlareContainer* container = m_Flares->CreateContainer(actor);
    ASSERT_NE(nullptr, container);
    ASSERT_EQ(3u, container->GetEntryCount());
    EXPECT_EQ(container->GetEntry(0).m_TypeHash, container->GetEntry(1).m_TypeHash);
    container->RegisterFlares();
    EXPECT_EQ(2u, FlareCount()); // no "Moon" type
    // The test owns this container, so it takes its flares out and deletes it before placing the
    // same actor's flares by the other route. Otherwise the next count would include both sets.
    container->UnregisterFlares();
    delete container;
    // Places the flares straight from the nodes, with no container handed back, and reaches the
    // same two.
    m_Flares->RegisterActorFlares(actor);
    EXPECT_EQ(2u, FlareCount());
    m_Flares->DeleteAll();
    EXPECT_EQ(0u, FlareCount());
}

TEST_F(LensFlareScene, ManagerOperationsTravelAsCommands)
{
    CAabb box;
    // An unknown type is refused at the call itself with id zero.
    EXPECT_EQ(0u, m_Flares->AddFlare(KCRC32StringNoCase("moon"), box, nullptr));
    std::vector<std::string> names;
    u32 id = 0;
    {
        KavuTest::CSceneCommandRing ring;
        // The id comes back at once although the flare has not reached the renderer yet, so
        // further commands for it can be queued behind the add.
        id = m_Flares->AddFlare(KCRC32StringNoCase("sun"), box, nullptr);
        m_Flares->Change(id, 0x80FF0000u);
        // No flare has this id. The command is still sent, because only the renderer knows its
        // table, and it has no effect there.
        m_Flares->Change(id + 1000, 0x1u);
        m_Flares->SetTimeIncrement(16);
        m_Flares->Render();
        EXPECT_EQ(0u, FlareCount());
        names = KavuTest::WithoutFillers(ring.Drain());
    }
    // The order matters: the colour change finds its flare only because the add runs first.
    const std::vector<std::string> expected = {
        "ClensFlareManagerRenderCommandAdd", "ClensFlareManagerRenderCommandChange",
        "ClensFlareManagerRenderCommandChange", "ClensFlareManagerRenderCommandSetTimeIncrement",
        "ClensFlareManagerRenderCommandRender"};
    EXPECT_EQ(expected, names);
    ASSERT_NE(0u, id);
    ASSERT_NE(nullptr, m_Flares->GetRenderer()->Find(id));
    EXPECT_EQ(0x80FF0000u, m_Flares->GetRenderer()->Find(id)->m_Colour);
    EXPECT_EQ(16u, m_Flares->GetRenderer()->GetTimeIncrement());
    // With the ring gone, commands take effect at once, so the count can be checked directly.
    m_Flares->Remove(id);
    EXPECT_EQ(0u, FlareCount());
    m_Flares->AddFlare(KCRC32StringNoCase("sun"), box, nullptr);
    // Clearing the types also removes the flares placed from them, so no flare is left drawing
    // from a type that is gone.
    m_Flares->ClearDescriptors();
    EXPECT_EQ(0u, FlareCount());
    EXPECT_EQ(nullptr, m_Flares->FindDescriptor("sun"));
}

} // namespace
