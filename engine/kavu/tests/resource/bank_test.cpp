// Resource banks: references, growth, moving, material look-up, and the
// "geo" and "ani" bank files written and read back through the managers.
#include "tests/support/resource_test_types.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

using CMesh = CTestResource<2>;
using CMat = CTestResource<9>; // tagged 'KMAT'
using CTree = CTestResource<3>;
using CAnim = CTestResource<4>;
using CKeys = CTestResource<5>;

// One manager per section, registered for the test's lifetime.
using Managers = CBankManagers;

// Loads through the manager, which also adds the resource to the bank, then gives it a value and a
// blob to recognise it by after a round trip. The bank must have room, as the result of Get is
// used at once.
template <class M> auto* MakeInBank(M& manager, const char* name, u32 value, CResourceBank* bank)
{
    u32 key = manager.Load(name, 0, bank);
    auto* r = manager.Get(key);
    r->m_Value = value;
    r->m_Blob.Assign(name);
    return r;
}

// Banks hold the references and the manager holds none: a resource lives until the last bank lets
// go of it.
TEST(ResourceBank, ReferencesAndDestruction)
{
    // Declared before the banks so that it is destroyed after them; their destructors still
    // release resources into it.
    CTestManager<1> manager;
    CResourceBank first, second;
    u32 key = manager.Load("shared", 0, &first);
    CTestResource<1>* shared = manager.Get(key);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetRefCount(), 1u);
    EXPECT_TRUE(second.Add(shared));
    EXPECT_TRUE(second.Add(shared)); // already held: no second reference
    EXPECT_EQ(shared->GetRefCount(), 2u);
    EXPECT_EQ(second.GetCount(), 1u);
    manager.Load("only-first", 0, &first);

    // "shared" drops from 2 references to 1 and survives, while "only-first" drops from 1 to 0 and
    // is destroyed.
    first.ReleaseAll();
    EXPECT_EQ(first.GetCount(), 0u);
    EXPECT_EQ(manager.GetResourceCount(), 1u); // "only-first" destroyed, "shared" still held
    EXPECT_EQ(manager.Get(key), shared);
    EXPECT_EQ(shared->GetRefCount(), 1u);
    // The first bank no longer holds it, so nothing is released. Otherwise the reference of the
    // second bank would be lost here.
    EXPECT_FALSE(first.Remove(shared));
    // Gives up the last reference, so the resource is destroyed and its key finds nothing. The
    // pointer must not be followed after this.
    EXPECT_TRUE(second.Remove(shared));
    EXPECT_EQ(manager.GetResourceCount(), 0u);
    EXPECT_EQ(manager.Get(key), nullptr);

    // The destructor releases too.
    {
        CResourceBank scoped;
        manager.Load("scoped", 0, &scoped);
        EXPECT_EQ(manager.GetResourceCount(), 1u);
    }
    EXPECT_EQ(manager.GetResourceCount(), 0u);
}

TEST(ResourceBank, GrowthStopsAtTheMaximum)
{
    CTestManager<1> manager(256, 256);
    // The maximum equals the first storage of 32, so this bank fills up without ever growing.
    CResourceBank exact(32);
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(manager.Load(("r" + std::to_string(i)).c_str(), 0, &exact), 0u);
    EXPECT_EQ(exact.GetCount(), 32u);
    EXPECT_EQ(exact.GetCapacity(), 32u); // first storage, never grown
    // A full bank refuses, and so does the manager's Load for that bank.
    EXPECT_EQ(manager.Load("one too many", 0, &exact), 0u);
    EXPECT_EQ(manager.GetResourceCount(), 32u);

    CResourceBank growing(100);
    // Loading without a bank and adding by hand checks the result of Add itself. The 33rd element
    // is the first that does not fit the initial 32.
    for (int i = 0; i < 33; ++i)
        ASSERT_TRUE(growing.Add(manager.Get(manager.Load(("g" + std::to_string(i)).c_str(), 0, nullptr))));
    EXPECT_EQ(growing.GetCount(), 33u);
    EXPECT_EQ(growing.GetCapacity(), 56u); // 32 + 32 / 4 + 16
    // A requested maximum below the first storage is raised to 32.
    EXPECT_EQ(CResourceBank(0).GetMaximum(), 32u);
    EXPECT_EQ(CResourceBank::GetDefaultMaximum(), 8192u);
}

// Moving hands references over instead of taking new ones, so no count may rise.
TEST(ResourceBank, MoveFromKeepsReferences)
{
    CTestManager<1> manager;
    CResourceBank to, from;
    u32 a = manager.Load("a", 0, &from);
    u32 b = manager.Load("b", 0, &from);
    u32 both = manager.Load("both", 0, &from);
    // "both" is now in the two banks with 2 references. The move finds it already present in the
    // target and drops one, which leaves 1.
    to.Add(manager.Get(both));
    to.MoveFrom(from);
    EXPECT_EQ(from.GetCount(), 0u);
    EXPECT_EQ(to.GetCount(), 3u);
    EXPECT_EQ(manager.Get(a)->GetRefCount(), 1u);
    EXPECT_EQ(manager.Get(b)->GetRefCount(), 1u);
    EXPECT_EQ(manager.Get(both)->GetRefCount(), 1u);
    to.ReleaseAll();
    EXPECT_EQ(manager.GetResourceCount(), 0u);
}

TEST(ResourceBank, FindMaterialFollowsCloneSources)
{
    CTestManager<9> materials;
    CTestManager<2> meshes;
    CResourceBank bank;
    meshes.Load("mat/stone", 0, &bank); // same name, not a material
    CMat* clone = materials.Get(materials.Load("mat/stone_clone1", 0, nullptr));
    u32 rootKey = materials.Load("mat/stone", 0, nullptr);
    CMat* root = materials.Get(rootKey);
    // Makes root the source of clone; the look-up follows this link from a material back to its
    // root.
    CNamed::SetupClone(root, clone);
    // The clone goes in before the root. Both lead to the same root key, so the order in the bank
    // decides that the clone is found.
    bank.Add(clone);
    bank.Add(root);
    EXPECT_EQ(bank.FindMaterial(rootKey), clone); // the first whose root has the key
    // The clone is in the bank, but the search compares the key of its root, so its own key
    // matches nothing.
    EXPECT_EQ(bank.FindMaterial(materials.GetKey("mat/stone_clone1", 0)), nullptr);
    bank.ReleaseAll();
}

// Gives each test a temporary folder and removes the files it named there.
class BankFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // The load mode is a global, so it is set anew for each test instead of relying on what
        // ran before.
        g_LoadMode = eReadAll;
        ASSERT_TRUE(KCreateTempFolder(m_Folder, sizeof m_Folder));
    }
    // Tries every path handed out, including some that were never created, such as "absent.scene",
    // or were asked for twice. The results are therefore ignored.
    void TearDown() override
    {
        for (const std::string& f : m_Written)
            KFileDelete(f.c_str());
    }
    // Remembers the path for TearDown as a side effect, so files should be named through this
    // method.
    std::string Path(const char* name)
    {
        std::string p = std::string(m_Folder) + name;
        m_Written.push_back(p);
        return p;
    }
    static std::vector<u8> Bytes(CKMemoryFile& f) { return {f.GetData(), f.GetData() + f.GetFileSize()}; }
    // Deleting the file object closes it before a test opens the path again. A failed ASSERT
    // leaves only this helper, not the calling test.
    void WriteFile(const std::string& path, const std::vector<u8>& bytes)
    {
        CKFile* file = KFileOpen(path.c_str(), eWrite);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->Write(bytes.data(), u32(bytes.size())));
        delete file;
    }

    char m_Folder[KFILE_MAX_PATH];
    std::vector<std::string> m_Written;
};

TEST_F(BankFiles, GeometryBankSavedAndLoadedGivesTheSameResources)
{
    std::vector<u8> geo;
    {
        // The inner block ends the writer's managers before new ones are made, so what is found
        // later can only come from the file.
        Managers m;
        CResourceBank bank;
        MakeInBank(m.mesh, "level/Rock", 1, &bank);
        MakeInBank(m.mesh, "level/tree", 2, &bank);
        MakeInBank(m.material, "level/moss", 3, &bank);
        MakeInBank(m.tree, "level/collision", 4, &bank);
        CKMemoryFile out;
        ASSERT_TRUE(out.Create(8192, eReadWrite, KFILE_FLAG_NATIVE, "geo"));
        ASSERT_TRUE(SaveGeometryResources(&out));
        geo = Bytes(out);
        bank.ReleaseAll();
        EXPECT_EQ(m.mesh.GetResourceCount() + m.material.GetResourceCount() + m.tree.GetResourceCount(), 0u);
    }
    WriteFile(Path("level.geo"), geo);

    Managers m;
    CResourceBank bank;
    u32 keys[4] = {};
    u32 count = 0;
    // Only "level.geo" was written: the loader replaces the extension of the given path. The keys
    // reported are those of the two meshes, while the bank receives all four resources.
    ASSERT_TRUE(LoadGeometryResources(Path("level.scene").c_str(), nullptr, &bank, keys, 4, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(bank.GetCount(), 4u);
    // Asks for "level/rock" although "level/Rock" was saved, as keys ignore case.
    for (auto [name, value] : {std::pair{"level/rock", 1u}, {"level/tree", 2u}})
    {
        CMesh* r = m.mesh.Get(m.mesh.GetKey(name, 0));
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->m_Value, value);
        EXPECT_EQ(r->GetRefCount(), 1u);
        EXPECT_TRUE(bank.Contains(r));
    }
    EXPECT_EQ(m.material.Get(m.material.GetKey("level/moss", 0))->m_Value, 3u);
    EXPECT_EQ(m.tree.Get(m.tree.GetKey("level/collision", 0))->m_Value, 4u);

    // Loading again creates nothing and gives the same keys.
    CResourceBank again;
    u32 keys2[4] = {};
    u32 count2 = 0;
    // The meshes exist already, so their keys are reported but nothing is created, and the new
    // bank stays empty because it takes only newly made resources.
    ASSERT_TRUE(LoadGeometryResources(Path("level.geo").c_str(), nullptr, &again, keys2, 4, &count2));
    EXPECT_EQ(count2, count);
    EXPECT_EQ(std::vector<u32>(keys, keys + 2), std::vector<u32>(keys2, keys2 + 2));
    EXPECT_EQ(m.mesh.m_Created, 2u);
    EXPECT_EQ(again.GetCount(), 0u);

    // A missing file loads nothing and leaves the bank alone.
    EXPECT_FALSE(LoadGeometryResources(Path("absent.scene").c_str(), nullptr, &again, keys2, 4, &count2));
    EXPECT_EQ(count2, 0u);
    EXPECT_EQ(again.GetCount(), 0u);
    bank.ReleaseAll();
}

TEST_F(BankFiles, NameWithoutExtensionAndMissingSectionManagers)
{
    std::vector<u8> geo;
    {
        // The bank is declared after the managers, so it is destroyed first and releases its
        // resources while they still exist.
        Managers m;
        CResourceBank bank;
        MakeInBank(m.mesh, "mesh", 1, &bank);
        MakeInBank(m.material, "material", 2, &bank);
        MakeInBank(m.tree, "tree", 3, &bank);
        CKMemoryFile out;
        ASSERT_TRUE(out.Create(8192, eReadWrite, KFILE_FLAG_NATIVE, "geo"));
        ASSERT_TRUE(SaveGeometryResources(&out));
        geo = Bytes(out);
    }
    WriteFile(Path("plain"), geo); // no extension: opened as it is
    Managers m;
    // Must follow the construction of the managers, which registers all sections, this one
    // included.
    SetBankSectionManager(eBankSectionMaterial, nullptr);
    CResourceBank bank;
    // The key array and its count are optional and left out here. The bank ends up with the mesh
    // and the face tree.
    ASSERT_TRUE(LoadGeometryResources(Path("plain").c_str(), nullptr, &bank));
    // The material section is skipped, the face trees after it still load.
    EXPECT_EQ(m.material.GetResourceCount(), 0u);
    ASSERT_NE(m.tree.Get(m.tree.GetKey("tree", 0)), nullptr);
    EXPECT_EQ(m.tree.Get(m.tree.GetKey("tree", 0))->m_Value, 3u);
    EXPECT_EQ(bank.GetCount(), 2u);
    bank.ReleaseAll();
}

TEST_F(BankFiles, AnimationBankThroughABufferAndSwappedStreams)
{
    std::vector<u8> ani, swapped;
    {
        Managers m;
        CResourceBank bank;
        // Four different bytes make a wrong byte order visible: 0x01020304 reversed would read as
        // 0x04030201.
        MakeInBank(m.anim, "walk", 0x01020304, &bank);
        MakeInBank(m.keys, "walk_keys", 0x0A0B0C0D, &bank);
        CKMemoryFile out, big;
        ASSERT_TRUE(out.Create(8192, eReadWrite, KFILE_FLAG_NATIVE, "ani"));
        ASSERT_TRUE(big.Create(8192, eReadWrite, KFILE_FLAG_SWAPPED, "ani"));
        ASSERT_TRUE(SaveAnimationResources(&out));
        ASSERT_TRUE(SaveAnimationResources(&big));
        ani = Bytes(out);
        swapped = Bytes(big);
        bank.ReleaseAll();
    }
    // The same file with every u32 reversed: table size 64 first.
    ASSERT_EQ(ani.size(), swapped.size());
    EXPECT_EQ(std::vector<u8>(ani.begin(), ani.begin() + 4), (std::vector<u8>{64, 0, 0, 0}));
    EXPECT_EQ(std::vector<u8>(swapped.begin(), swapped.begin() + 4), (std::vector<u8>{0, 0, 0, 64}));

    WriteFile(Path("hero.ani"), ani);
    {
        Managers m;
        CResourceBank bank;
        std::vector<u8> buffer(512);
        // The ".actor" path leads to "hero.ani", the only file written. The file is read through
        // the caller's buffer, whose size is passed along.
        ASSERT_TRUE(LoadAnimationResources(Path("hero.actor").c_str(), buffer.data(), u32(buffer.size()), &bank));
        EXPECT_EQ(m.anim.Get(m.anim.GetKey("walk", 0))->m_Value, 0x01020304u);
        EXPECT_EQ(m.keys.Get(m.keys.GetKey("walk_keys", 0))->m_Value, 0x0A0B0C0Du);
        EXPECT_EQ(bank.GetCount(), 2u);
        bank.ReleaseAll();
    }
    {
        Managers m;
        CResourceBank bank;
        // Adds one spare byte behind the data. The call below gives the size without it and the
        // capacity with it, and takes the pointer afterwards because the vector may have moved.
        swapped.push_back(0);
        CKMemoryFile in;
        ASSERT_TRUE(in.OpenMemory(swapped.data(), u32(swapped.size() - 1), u32(swapped.size()), eRead,
                                  KFILE_FLAG_SWAPPED, "swapped"));
        // The swapped flag on the stream makes the reader turn each u32 around. Without it, a
        // little-endian machine would read the table size 64 as 0x40000000.
        ASSERT_TRUE(LoadAnimationResourcesFromStream(&in, &bank));
        EXPECT_EQ(m.anim.Get(m.anim.GetKey("walk", 0))->m_Value, 0x01020304u);
        EXPECT_EQ(m.keys.Get(m.keys.GetKey("walk_keys", 0))->m_Value, 0x0A0B0C0Du);
        bank.ReleaseAll();
    }
}

} // namespace
