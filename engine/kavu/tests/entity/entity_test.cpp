// Renderables and entities: render flags from keywords and geometry, forced
// and hidden flags, redispatch and the dirty list through the scene hook,
// boxes, colours, geometry copies, clones and the entity record.
#include "tests/support/geometry_test_support.h"

#include "kavu/entity/kavu_entity.h"
#include "kavu/renderdata/kavu_render_data.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Stands in for the scene. It registers itself when built, notes each entity handed to it as a
// plain pointer it doesn't own, and puts back the hook it replaced when it goes out of scope, so
// one test's hook does not leak into the next.
class CRecordingHook final : public IEntitySceneHook
{
public:
    // SetEntitySceneHook hands back the hook that was active before. Because m_Previous is
    // declared last, both lists and m_Running are initialised before the hook becomes reachable;
    // moving it above them would change that.
    CRecordingHook() : m_Previous(SetEntitySceneHook(this)) {}
    ~CRecordingHook() override { SetEntitySceneHook(m_Previous); }
    void AppendDirtyEntity(CEntity* entity) override { m_Dirty.push_back(entity); }
    void Redispatch(CEntity* entity) override { m_Redispatched.push_back(entity); }
    bool IsRenderSideRunning() const override { return m_Running; }

    std::vector<CEntity*> m_Dirty;
    std::vector<CEntity*> m_Redispatched;
    // The answer given to IsRenderSideRunning. It starts true so that flag changes reach
    // Redispatch; a test clears it to act as a stopped scene.
    bool m_Running = true;

private:
    IEntitySceneHook* m_Previous;
};

class Entity : public ::testing::Test
{
protected:
    // The fixture owns the entity, so the returned pointer holds until the test ends. Growing
    // m_Entities moves only the unique_ptrs, not the entities they point to. A null geometry
    // leaves the entity without a mesh, which several tests rely on.
    CEntity* MakeEntity(const char* properties, CGeometryMesh* geometry = nullptr)
    {
        m_Entities.push_back(std::make_unique<CEntity>());
        CEntity* e = m_Entities.back().get();
        e->SetPropertyString(properties);
        if (geometry != nullptr)
        {
            e->SetGeometry(m_Scene.Geometry().GetKey(geometry->GetName(), 0));
        }
        return e;
    }
    // Builds a small mesh with one material slot for each key, in list order. The buffers come
    // first because SetMaterial fills slots that CreateBuffers has sized. An empty list gives a
    // mesh without materials, so an entity using it gets no flags from that side.
    CGeometryMesh* MakeMesh(const char* name, std::vector<u32> materials, u32 tag = CLASS_TAG_GEOMETRY_MESH)
    {
        CGeometryMesh* mesh = m_Scene.Geometry().CreateMesh(name, tag);
        mesh->CreateBuffers(3, 1, u32(materials.size()));
        for (u32 i = 0; i < materials.size(); ++i)
            mesh->SetMaterial(materials[i], s32(i));
        mesh->Prepare();
        return mesh;
    }

    // Declared before m_Entities, so it is destroyed after them: the entities hold keys to meshes
    // that live in these managers.
    CSceneManagers m_Scene;
    std::vector<std::unique_ptr<CEntity>> m_Entities;
};

// Each word is 0x1 plus the bits of the keywords found, for example 0x1 | 0x800 | 0x1000 = 0x1801
// for two keywords in one string. "AlwaysNoShadowsHere" matches in the middle of a word, while
// "noshadows" fails on case and leaves 0x1.
TEST_F(Entity, KeywordsAreCaseSensitiveSubstrings)
{
    CTableMaterial& plain = m_Scene.Materials().Add("plain", "", false);
    CGeometryMesh* mesh = MakeMesh("plain_mesh", {plain.GetKey()});
    const struct
    {
        const char* m_Properties;
        u32 m_Word;
    } cases[] = {
        {"", 0x1},
        {"dof", 0x11},
        {"NoZTest", 0x41},
        {"CastShadows", 0x81},
        {"AlwaysNoShadowsHere", 0x101},
        {"noshadows", 0x1},
        {"ReceiveShadows NoReflectible", 0x1801},
        {"NoRender", 0x2001},
        {"NoFastZ", 0x80001},
    };
    for (const auto& c : cases)
    {
        CEntity* e = MakeEntity(c.m_Properties, mesh);
        // ComputeRenderFlags both returns the word and stores it, so it has to run before
        // GetRenderFlag is compared on the next line.
        EXPECT_EQ(c.m_Word, e->ComputeRenderFlags()) << c.m_Properties;
        EXPECT_EQ(c.m_Word, e->GetRenderFlag()) << c.m_Properties;
    }
    // Without geometry: no fast depth pass, and nothing from materials.
    CEntity* bare = MakeEntity("");
    // The same word as the NoFastZ keyword gives: 0x1 | 0x80000. The plain renderable below gets
    // only 0x1, so the extra bit comes from the entity's missing geometry.
    EXPECT_EQ(0x80001u, bare->ComputeRenderFlags());
    EXPECT_FALSE(bare->IsAlpha());
    EXPECT_FALSE(bare->UsesLighting());
    CRenderable renderable;
    EXPECT_EQ(0x1u, renderable.ComputeRenderFlags());
}

// The two materials switch on different settings, so the full word, 0x1C00B, appears only if the
// flags of all the mesh's materials are joined. The property string is empty and adds nothing.
TEST_F(Entity, MaterialsOfTheGeometryGiveTheirFlags)
{
    CTableMaterial& glass = m_Scene.Materials().Add("glass", "", false);
    glass.SetBool("ForceAlpha", true);
    glass.SetBool("Glow", true);
    CTableMaterial& lit = m_Scene.Materials().Add("lit", "", false);
    lit.SetBool("UseLighting", true);
    lit.SetBool("UseAmbientSH", true);
    lit.SetBool("UseAlpha", true);
    CEntity* e = MakeEntity("", MakeMesh("mixed", {glass.GetKey(), lit.GetKey()}));
    EXPECT_EQ(0x1u | 0x2 | 0x8 | 0x4000 | 0x8000 | 0x10000, e->ComputeRenderFlags());
}

TEST_F(Entity, HiddenOnceOrTwiceRestoresTheWordBeforeIt)
{
    CRecordingHook hook;
    CEntity* e = MakeEntity("CastShadows", MakeMesh("m", {}));
    // Needed for the last check: a flag change on an entity without render data is not
    // redispatched.
    e->CreateEntityRenderData();
    const u32 word = e->ComputeRenderFlags();
    // Hiding twice must not save the already hidden word over the visible one, or the restore
    // below would bring back 0x3100.
    for (u32 times : {1u, 2u})
    {
        for (u32 i = 0; i < times; ++i)
            e->SetRenderFlag(0x2000);
        // Hiding replaces the word instead of adding a bit: 0x3100 is 0x2000 | 0x1000 | 0x100, and
        // the usual 0x1 is gone.
        EXPECT_EQ(0x3100u, e->GetRenderFlag());
        EXPECT_FALSE(e->IsVisible());
        // Forced while hidden: kept, shown at the next computation.
        e->SetRenderFlag(0x40000);
        e->SetRenderFlag(0x2000);
        // One clear undoes all the hides before it, since they are not counted. The restored word
        // is the one from before the first hide, still without the 0x40000 forced in between.
        e->ClearRenderFlag(0x2000);
        EXPECT_EQ(word, e->GetRenderFlag()) << times;
        EXPECT_TRUE(e->IsVisible());
        EXPECT_EQ(word | 0x40000, e->ComputeRenderFlags());
        // Dropping the forced flag takes effect without a new computation and brings the word back
        // to its starting value, so the second round begins like the first.
        e->ClearRenderFlag(0x40000);
        EXPECT_EQ(word, e->GetRenderFlag());
    }
    EXPECT_FALSE(hook.m_Redispatched.empty());
}

// A redispatch needs three things together: the word really changes, the entity has render data,
// and the render side is running. The steps take these away one at a time.
TEST_F(Entity, FlagChangesRedispatchOnlyRegisteredEntitiesOfARunningScene)
{
    CRecordingHook hook;
    CEntity* e = MakeEntity("dof", MakeMesh("m", {}));
    e->ComputeRenderFlags();
    e->SetRenderFlag(0x10); // the keyword gives it already: no change
    EXPECT_TRUE(hook.m_Redispatched.empty());
    e->SetRenderFlag(0x1000000); // no render data yet
    EXPECT_TRUE(hook.m_Redispatched.empty());
    e->CreateEntityRenderData();
    // A bit not used before, because setting one that is already there counts as no change. With
    // render data present this is the first call to reach the hook.
    e->SetRenderFlag(0x10000000);
    ASSERT_EQ(1u, hook.m_Redispatched.size());
    hook.m_Running = false;
    e->SetRenderFlag(0x40000);
    EXPECT_EQ(1u, hook.m_Redispatched.size());
    // Without the hook nothing happens at all.
    SetEntitySceneHook(nullptr);
    e->SetRenderFlag(0x20);
    // With no hook installed, both calls must cope with a null hook; getting past them is the
    // check.
    e->AddDirtyFlags(7);
    SetEntitySceneHook(&hook);
}

// The entity is appended when its dirty flags go from zero to non-zero. Later changes only add
// bits, here up to 1 | 2 | 4 = 7, and the list keeps a single entry.
TEST_F(Entity, TheDirtyListTakesAnEntityOnce)
{
    CRecordingHook hook;
    CEntity* e = MakeEntity("");
    e->AddDirtyFlags(CEntity::DIRTY_VISIBILITY);
    e->SetUserValue(2.0f);
    e->SetLightChannels(3);
    e->AddLightChannels(1);    // already set: nothing
    e->RemoveLightChannels(8); // not set: nothing
    EXPECT_EQ(1u, hook.m_Dirty.size());
    EXPECT_EQ(7u, e->GetDirtyFlags());
    // Back to zero, as after the scene has handled the entity. The next real change may then
    // append it again, which is why the list holds the same pointer twice at the end.
    e->ClearDirtyFlags(7);
    e->SetVisible(true, false); // already shown
    EXPECT_EQ(0u, e->GetDirtyFlags());
    e->SetVisible(false, false);
    EXPECT_EQ(2u, hook.m_Dirty.size());
    EXPECT_EQ(1u, e->GetDirtyFlags());
}

TEST_F(Entity, BoxesComeFromTheGeometryThroughTheObjectMatrix)
{
    // With no geometry the box falls back to half size 1 around the entity's position.
    CEntity* bare = MakeEntity("");
    bare->SetPosition(CKVector3(5, 0, 0));
    const CAabb box = bare->ComputeAabb();
    EXPECT_EQ(CKVector3(5, 0, 0), box.m_Centre);
    EXPECT_EQ(CKVector3(1, 1, 1), box.m_HalfSize);
    // ComputeAabb returns a fresh box without storing it, so the entity stays dirty. GetAabb, used
    // further down, stores the box and clears the mark.
    EXPECT_TRUE(bare->IsBoxDirty());

    CGeometryMesh* mesh = m_Scene.Geometry().CreateMesh("wide", CLASS_TAG_GEOMETRY_MESH);
    CAabb bounds;
    bounds.m_Centre = CKVector3(1, 0, 0);
    bounds.m_HalfSize = CKVector3(2, 1, 1);
    mesh->SetBounds(bounds);
    CEntity* e = MakeEntity("", mesh);
    // A quarter turn about z carries x onto y. The local centre (1, 0, 0) becomes (0, 1, 0), and
    // adding the position gives (0, 11, 0); the half sizes 2 and 1 swap between x and y.
    CKQuaternion quarter;
    quarter.SetAxisAngle(CKVector3(0, 0, 1), 1.5707963f);
    e->GetLocalTransformer().SetRotation(quarter);
    e->SetPosition(CKVector3(0, 10, 0));
    const CAabb turned = e->GetAabb();
    EXPECT_FALSE(e->IsBoxDirty());
    EXPECT_NEAR(0.0f, turned.m_Centre.x, 1e-4f);
    EXPECT_NEAR(11.0f, turned.m_Centre.y, 1e-4f);
    EXPECT_NEAR(1.0f, turned.m_HalfSize.x, 1e-4f);
    EXPECT_NEAR(2.0f, turned.m_HalfSize.y, 1e-4f);
}

TEST_F(Entity, SetColorWritesEmissiveAndSkipsMaterialsWithoutIt)
{
    CTableMaterial& red = m_Scene.Materials().Add("red", "", false);
    // The parameter has to exist beforehand: SetColor writes it where it is found and does not add
    // it, as the second material shows.
    red.SetVector4("Emissive", 0, 0, 0, 0);
    CTableMaterial& bare = m_Scene.Materials().Add("bare", "", false);
    CEntity* e = MakeEntity("", MakeMesh("m", {red.GetKey(), bare.GetKey()}));
    // The colour is packed as alpha, red, green, blue from the top byte down, but is stored as
    // red, green, blue, alpha. Here 0x80 becomes 128 / 255 in the fourth float and 0xFF becomes 1
    // in the first.
    e->SetColor(0x80FF0000u);
    f32 emissive[4];
    std::memcpy(emissive, red.GetSettings().GetValue(*red.GetSettings().FindByHash(KCRC32String("Emissive"))), 16);
    EXPECT_FLOAT_EQ(1.0f, emissive[0]);
    EXPECT_FLOAT_EQ(0.0f, emissive[1]);
    EXPECT_FLOAT_EQ(0.0f, emissive[2]);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, emissive[3]);
    EXPECT_EQ(1u, red.m_Changes);
    EXPECT_EQ(0u, bare.m_Changes);
    EXPECT_FALSE(bare.GetSettings().HasParameter("Emissive"));
    // Opacity below one makes the geometry alpha.
    red.SetFloat("Opacity", 1.0f);
    e->SetOpacity(0.5f);
    EXPECT_TRUE(e->IsAlpha());
    // Bit 0x2 is already in the stored word although the test never asked for a computation, so
    // SetOpacity refreshes the flags itself.
    EXPECT_EQ(0x2u, e->GetRenderFlag() & 0x2);
    // Material operations without geometry change nothing.
    CEntity* none = MakeEntity("");
    none->SetColor(0xFFFFFFFFu);
    EXPECT_EQ(0u, none->GetMaterialCount());
    // Key 0 means no material, and an index past the end gives it too.
    EXPECT_EQ(0u, none->GetMaterial(0));
}

TEST_F(Entity, CopyGeometryByMode)
{
    CTableMaterial& stone = m_Scene.Materials().Add("stone", "", false);
    CGeometryMesh* plain = MakeMesh("plain", {stone.GetKey()});
    CGeometryMesh* noise = MakeMesh("jitter", {stone.GetKey()}, CLASS_TAG_GEOMETRY_NOISE);
    const u32 plainKey = m_Scene.Geometry().GetKey("plain", 0);
    const u32 noiseKey = m_Scene.Geometry().GetKey("jitter", 0);
    CEntity* source = MakeEntity("", plain);
    CEntity* deforming = MakeEntity("", noise);
    // What the copy shares with its source, judged by pointers. Mode 0 shares the whole mesh,
    // except that a noise mesh gets its own vertices; mode 1 makes a new mesh with its own
    // sequences over the same vertices; mode 2 separates both.
    struct
    {
        CEntity* m_Source;
        u32 m_Mode;
        bool m_Shared;
        bool m_OwnVertices;
        bool m_OwnSequences;
    } cases[] = {
        {source, 0, true, false, false},
        {deforming, 0, false, true, false},
        {source, 1, false, false, true},
        {source, 2, false, true, true},
    };
    for (const auto& c : cases)
    {
        CEntity* copy = MakeEntity("");
        copy->CopyGeometry(c.m_Source, &m_Scene.Bank(), c.m_Mode);
        CGeometryMesh* from = c.m_Source->GetGeometry();
        CGeometryMesh* to = copy->GetGeometry();
        ASSERT_NE(nullptr, to) << c.m_Mode;
        EXPECT_EQ(c.m_Shared, to == from) << c.m_Mode;
        EXPECT_EQ(c.m_OwnVertices, to->GetBufferSet().m_Vertices != from->GetBufferSet().m_Vertices) << c.m_Mode;
        EXPECT_EQ(c.m_OwnSequences, to->GetBufferSet().m_Sequences != from->GetBufferSet().m_Sequences) << c.m_Mode;
        // Holds for the shared mesh as well as for new ones: the bank passed in ends up listing
        // whatever the copy uses.
        EXPECT_TRUE(m_Scene.Bank().Contains(to)) << c.m_Mode;
        EXPECT_TRUE(copy->IsBoxDirty());
    }
    // Mode 2 gives the clone its own materials.
    EXPECT_EQ(2u, stone.m_Clones);
    CEntity* unchanged = MakeEntity("");
    unchanged->SetGeometry(noiseKey);
    // A mode outside 0 to 2 leaves the target with the geometry it had.
    unchanged->CopyGeometry(source, &m_Scene.Bank(), 3);
    EXPECT_EQ(noiseKey, unchanged->GetGeometryId());
    // A source without geometry is still copied: the target loses its mesh and its key becomes 0.
    unchanged->CopyGeometry(MakeEntity(""), nullptr, 0);
    EXPECT_EQ(0u, unchanged->GetGeometryId());
    EXPECT_NE(0u, plainKey);
}

TEST_F(Entity, ClonesGoThroughTheFactoryAndUnknownTagsGiveNull)
{
    CEntity* source = MakeEntity("CastShadows", MakeMesh("m", {}));
    source->SetName("original");
    source->SetDrawOrder(4);
    // The clone comes back as a raw pointer that the caller owns here, hence the unique_ptr. The
    // given name replaces the source's, while draw order, geometry key and properties carry over.
    std::unique_ptr<CNode> clone(source->Clone(nullptr, nullptr, 0, "copy"));
    ASSERT_NE(nullptr, clone);
    auto* entity = dynamic_cast<CEntity*>(clone.get());
    ASSERT_NE(nullptr, entity);
    EXPECT_STREQ("copy", entity->GetName());
    EXPECT_EQ(4, entity->GetDrawOrder());
    EXPECT_EQ(source->GetGeometryId(), entity->GetGeometryId());
    EXPECT_EQ(source, entity->GetSourceNode());
    EXPECT_STREQ("CastShadows", entity->GetPropertyString());

    // Clone asks the factory for the object's own class tag. Nothing is registered under this one,
    // so the result is null and not a plain CEntity that has lost its derived type.
    class CUnlisted final : public CEntity
    {
    public:
        u32 GetClassTag() const override { return 'XNOP'; }
    } unlisted;
    EXPECT_EQ(nullptr, unlisted.Clone(nullptr, nullptr, 0, nullptr));
}

TEST_F(Entity, RecordRoundTrips)
{
    CEntity* e = MakeEntity("ReceiveShadows", MakeMesh("m", {}));
    e->SetName("saved");
    e->ComputeRenderFlags();
    e->SetLightChannels(0x15);
    const std::vector<u8> bytes = SaveObject(*e);
    std::vector<u8> copy = bytes;
    CEntity back;
    SReadStream in(copy);
    ASSERT_TRUE(back.Load(&in.m_File));
    EXPECT_EQ(e->GetGeometryId(), back.GetGeometryId());
    // The record holds the computed word, and loading makes it the current one without a call to
    // ComputeRenderFlags.
    EXPECT_EQ(e->GetComputedRenderFlags(), back.GetRenderFlag());
    EXPECT_EQ(0x15u, back.GetLightChannels());
    // The box is not taken as valid after loading; it is worked out again when next asked for.
    EXPECT_TRUE(back.IsBoxDirty());
    // The entity's part (after the node record, whose node id is the
    // process's own): geometry, flags, an empty settings block, channels.
    const std::vector<u8> again = SaveObject(back);
    // The sizes must match first, since the comparison below counts 20 bytes back from each end.
    ASSERT_EQ(bytes.size(), again.size());
    EXPECT_TRUE(std::equal(bytes.end() - 20, bytes.end(), again.end() - 20));
    // The light channels are the last field, so losing two bytes cuts into them and Load has to
    // report the short read.
    copy.resize(copy.size() - 2);
    CEntity cut;
    SReadStream short_(copy);
    EXPECT_FALSE(cut.Load(&short_.m_File));
}

} // namespace
