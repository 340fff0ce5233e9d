// Resource managers: canonical keys, loading and destroying, and the
// resource sections they read and write.
#include "tests/support/resource_test_types.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

using CManagedRes = CTestResource<0>;
using CMgr = CTestManager<0>;

struct SectionWriter : CSectionWriter
{
    void Record(const std::string& name, u32 tag, u32 value, const std::string& blob = "", u32 extra = 0)
    {
        CSectionWriter::Record(name, name, tag, value, blob, extra);
    }
};

using Reader = CSectionReader;

class ResourceManager : public testing::Test
{
protected:
    void SetUp() override { g_LoadMode = eReadAll; }
    void TearDown() override { g_LoadMode = eReadAll; }
};

TEST_F(ResourceManager, OneKeyForEveryFormOfAName)
{
    char path[256];
    EXPECT_STREQ(CanonicalResourcePath("Meshes\\Crate\\Box.GEO", path, sizeof path), "meshes/crate/box");
    const char* same[] = {"meshes/crate/box",   "MESHES/Crate/BOX.geo", "meshes\\crate\\box.x",
                          "./meshes/crate/box", "meshes//crate/box",    "meshes/other/../crate/box.geo"};
    CMgr manager;
    u32 key = manager.Load(same[0], 'KTS0', nullptr);
    EXPECT_EQ(key, KCRC32String("meshes/crate/box"));
    for (const char* name : same)
    {
        EXPECT_EQ(manager.GetKey(name, 0), key) << name;
        EXPECT_EQ(manager.Load(name, 'KTS0', nullptr), key) << name;
    }
    EXPECT_EQ(manager.m_Created, 1u);
    CManagedRes* resource = manager.Get(key);
    ASSERT_NE(resource, nullptr);
    EXPECT_STREQ(resource->GetName(), "meshes/crate/box");
    EXPECT_EQ(resource->GetNameHash(), KCRC32StringNoCase("meshes/crate/box"));
    EXPECT_EQ(resource->GetManager(), &manager);
    EXPECT_NE(manager.GetKey("meshes/crate/box2", 0), key);

    // A name that begins with the data root is taken relative to it.
    std::string root = KGetDataRoot();
    KSetDataRoot("Z:/game/data/");
    EXPECT_STREQ(CanonicalResourcePath("Z:\\Game\\Data\\Meshes\\Crate\\Box.geo", path, sizeof path),
                 "meshes/crate/box");
    EXPECT_EQ(manager.GetKey("z:/game/data/meshes/crate/box.geo", 0), key);
    KSetDataRoot(root.c_str());

    // A path that does not fit the caller's buffer is no path at all (a cut
    // one would be another resource's key).
    std::string longName(400, 'a');
    EXPECT_STREQ(CanonicalResourcePath(longName.c_str(), path, sizeof path), "");
    char small[8];
    EXPECT_STREQ(CanonicalResourcePath("Meshes/Box", small, sizeof small), "");
    EXPECT_STREQ(CanonicalResourcePath("Mesh/Bo.geo", small, sizeof small), "mesh/bo");
}

TEST_F(ResourceManager, GetDestroyDefaultAndMemory)
{
    CMgr manager;
    // The singleton instance and the manager of the resource type.
    EXPECT_EQ(CResourceManager<CManagedRes>::GetInstance(), &manager);
    EXPECT_EQ(SResourceManagerOf<CManagedRes>::s_Manager, &manager);
    EXPECT_EQ(manager.Get(123), nullptr); // no default, nothing loaded
    CManagedRes* fallback = new CManagedRes;
    manager.SetDefaultResource(fallback);
    EXPECT_EQ(manager.Get(123), fallback);
    // The empty name's key is 0: Get (0) answers the default even then.
    u32 zero = manager.Load("", 'KTS0', nullptr);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(manager.GetResourceCount(), 1u);
    EXPECT_EQ(manager.Get(0), fallback);

    u32 a = manager.Load("a", 'KTS0', nullptr);
    u32 b = manager.Load("b", 'KTS0', nullptr);
    manager.Get(a)->SetMemory(100);
    manager.Get(b)->SetMemory(23);
    EXPECT_EQ(manager.GetMemoryUsed(), 123u);
    CManagedRes* first = manager.Get(a);
    manager.Destroy(first);
    EXPECT_EQ(manager.Get(a), fallback);
    EXPECT_EQ(manager.Load("A.geo", 'KTS0', nullptr), a);
    EXPECT_NE(manager.Get(a), fallback);
    EXPECT_EQ(manager.m_Created, 4u); // "", a, b, a again

    // Unknown classes are refused: nothing stored, nothing named.
    EXPECT_EQ(manager.Load("c", kUnknownTag, nullptr), 0u);
    EXPECT_EQ(manager.Get(manager.GetKey("c", 0)), fallback);
    EXPECT_EQ(manager.IncrementCounter(), 1u);
    EXPECT_EQ(manager.IncrementCounter(), 2u);
}

TEST_F(ResourceManager, FullMapRefusesNewResources)
{
    CMgr manager(2, 8);
    EXPECT_NE(manager.Load("one", 'KTS0', nullptr), 0u);
    EXPECT_NE(manager.Load("two", 'KTS0', nullptr), 0u);
    EXPECT_EQ(manager.Load("three", 'KTS0', nullptr), 0u);
    EXPECT_EQ(manager.GetResourceCount(), 2u);
    EXPECT_EQ(manager.m_Created, 2u);
    EXPECT_NE(manager.Load("one", 'KTS0', nullptr), 0u); // loaded ones are still found
}

TEST_F(ResourceManager, SaveAllThenLoadAllRoundTrip)
{
    CKMemoryFile file;
    ASSERT_TRUE(file.Create(4096, eReadWrite, KFILE_FLAG_NATIVE, "section"));
    std::vector<u32> keys;
    {
        CMgr manager(16, 16);
        for (const char* name : {"Rock", "tree/Oak", "tree/pine"})
        {
            u32 key = manager.Load(name, 'KTS0', nullptr);
            manager.Get(key)->m_Value = key & 0xFFFF;
            manager.Get(key)->m_Blob.Assign(name);
            keys.push_back(key);
        }
        manager.Get(keys[1])->SetSaved(true); // skipped by SaveAll
        ASSERT_TRUE(manager.SaveAll(&file));
    }
    file.Seek(0);
    CMgr manager(16, 16);
    u32 out[8] = {};
    u32 count = 0;
    ASSERT_TRUE(manager.LoadAll(&file, nullptr, out, 8, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(manager.GetResourceCount(), 2u);
    EXPECT_EQ(manager.GetLastLoaded().GetCount(), 2u);
    for (u32 i = 0; i < count; ++i)
    {
        CManagedRes* r = manager.Get(out[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_Value, out[i] & 0xFFFF);
        EXPECT_EQ(manager.GetKey(r->m_Blob.GetText(), 0), out[i]);
    }
    // The saved resource was not written; the others were, in any order.
    EXPECT_TRUE((out[0] == keys[0] && out[1] == keys[2]) || (out[0] == keys[2] && out[1] == keys[0]));
    EXPECT_EQ(file.GetPosition(), file.GetFileSize());

    // All saved: the capacity and a count of 0.
    CKMemoryFile empty;
    ASSERT_TRUE(empty.Create(64, eReadWrite, KFILE_FLAG_NATIVE, "empty"));
    manager.ForEachResource([](u32, CManagedRes* r) { r->SetSaved(true); });
    ASSERT_TRUE(manager.SaveAll(&empty));
    ASSERT_EQ(empty.GetFileSize(), 8u);
    EXPECT_EQ(empty.GetData()[0], 16);
    EXPECT_EQ(empty.GetData()[4], 0);
}

TEST_F(ResourceManager, LoadAllSkipsWhatIsLoadedAndRefusesWhatItCannotHold)
{
    SectionWriter s;
    s.U32(64);
    s.U32(6);
    s.Record("known", 'KTS0', 1, "already loaded: payload skipped", 5);
    s.Record(std::string(300, 'n'), 'KTS0', 2); // name too long: refused
    s.Record("ghost", kUnknownTag, 3);          // no class: refused
    s.Record("fresh", 'KTS0', 4, "loaded");
    s.Record("known", 'KTS0', 5); // listed twice: found the second time
    s.Record("last", 'KTS0', 6, "after all that");
    Reader r(s.bytes);

    CMgr manager;
    u32 known = manager.Load("known", 'KTS0', nullptr);
    manager.Get(known)->m_Value = 77;
    u32 keys[8] = {};
    u32 count = 0;
    EXPECT_FALSE(manager.LoadAll(&r.file, nullptr, keys, 8, &count)); // records were refused
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(keys[0], known);
    EXPECT_EQ(keys[1], manager.GetKey("fresh", 0));
    EXPECT_EQ(keys[2], known);
    EXPECT_EQ(keys[3], manager.GetKey("last", 0));
    EXPECT_EQ(manager.Get(known)->m_Value, 77u); // not read again
    EXPECT_EQ(manager.Get(known)->m_Loads, 0u);
    EXPECT_EQ(manager.Get(keys[1])->m_Value, 4u);
    EXPECT_STREQ(manager.Get(keys[3])->m_Blob.GetText(), "after all that");
    EXPECT_EQ(manager.GetResourceCount(), 3u);
    EXPECT_EQ(manager.GetLastLoaded().GetCount(), 4u);
    EXPECT_EQ(r.file.GetPosition(), r.file.GetFileSize());
}

TEST_F(ResourceManager, EachRecordEndsWhereItsPayloadSizeSays)
{
    for (ELoadMode mode : {eReadHeadOnly, eReadTooMuch})
    {
        SCOPED_TRACE(mode);
        SectionWriter s;
        s.U32(64);
        s.U32(2);
        s.Record("first", 'KTS0', 1, "blob", 12);
        s.Record("second", 'KTS0', 2, "blob two");
        Reader r(s.bytes);
        CMgr manager;
        g_LoadMode = mode;
        u32 keys[2];
        u32 count = 0;
        EXPECT_TRUE(manager.LoadAll(&r.file, nullptr, keys, 2, &count));
        g_LoadMode = eReadAll;
        ASSERT_EQ(count, 2u);
        // The second record's own name came from its own record.
        EXPECT_STREQ(manager.Get(keys[1])->GetName(), "second");
        EXPECT_EQ(manager.Get(keys[1])->m_Loads, 1u);
        EXPECT_EQ(r.file.GetPosition(), r.file.GetFileSize());
    }
}

TEST_F(ResourceManager, ShortAndLyingSectionsStopWithoutHarm)
{
    SectionWriter full;
    full.U32(64);
    full.U32(2);
    full.Record("a", 'KTS0', 1);
    full.Record("b", 'KTS0', 2);

    // Cut inside the second record; a count far above the records; a
    // payload size beyond the file.
    std::vector<u8> cut(full.bytes.begin(), full.bytes.end() - 6);
    SectionWriter lying = full;
    lying.bytes[4] = lying.bytes[5] = lying.bytes[6] = 0xFF;
    SectionWriter big;
    big.U32(64);
    big.U32(1);
    big.Str("a");
    big.U32('KTS0');
    big.U32(0x7FFFFFFF);
    for (const auto& bytes : {cut, lying.bytes, big.bytes})
    {
        Reader r(bytes);
        CMgr manager;
        u32 count = 99;
        EXPECT_FALSE(manager.LoadAll(&r.file, nullptr, nullptr, 0, &count));
        EXPECT_EQ(count, 0u); // no keys were asked for
        EXPECT_LE(manager.GetResourceCount(), 2u);
    }

    // More records than the list holds, and more keys than the caller's
    // buffer: refused or unreported, never written past.
    Reader r(full.bytes);
    CMgr small(8, 1);
    u32 keys[1];
    u32 count = 0;
    EXPECT_FALSE(small.LoadAll(&r.file, nullptr, keys, 1, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(small.GetResourceCount(), 1u);
    Reader again(full.bytes);
    CMgr manager;
    EXPECT_FALSE(manager.LoadAll(&again.file, nullptr, keys, 1, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(manager.GetResourceCount(), 2u);
}

} // namespace
