// Resource managers and banks against hostile sections: a record whose
// payload names the resource differently from the record itself.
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

using CHostileRes = CTestResource<7>;
using CHostileMgr = CTestManager<7>;

struct Section : CSectionWriter
{
    // A record listed under recordName whose payload's own record carries
    // payloadName.
    void Record(const std::string& recordName, const std::string& payloadName, u32 value)
    {
        CSectionWriter::Record(recordName, payloadName, CHostileRes::ClassType, value, "", 0);
    }
};

bool LoadSection(CHostileMgr& manager, std::vector<u8> bytes, CResourceBank* bank, u32* keys, u32 capacity, u32* count)
{
    CSectionReader reader(std::move(bytes));
    return reader.opened && manager.LoadAll(&reader.file, bank, keys, capacity, count);
}

// The payload may rename the resource (its CNamed record replaces the name).
// Destroying it must still take it out of the map under the key it was
// stored with: a stale entry would hand out a deleted object.
TEST(ResourceHostileSection, RenamedByItsPayloadIsStillRemovedOnDestroy)
{
    const struct
    {
        const char* what;
        const char* payloadName;
    } cases[] = {
        {"other name", "elsewhere/thing"},
        {"empty name", ""},
        {"name of another record", "second"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Section s;
        s.U32(64);
        s.U32(2);
        s.Record("first", c.payloadName, 1);
        s.Record("second", "second", 2);
        CHostileMgr manager;
        u32 keys[2] = {};
        u32 count = 0;
        {
            CResourceBank bank;
            ASSERT_TRUE(LoadSection(manager, s.bytes, &bank, keys, 2, &count));
            ASSERT_EQ(count, 2u);
            EXPECT_EQ(keys[0], manager.GetKey("first", 0));
            ASSERT_NE(manager.Get(keys[0]), nullptr);
            EXPECT_EQ(manager.Get(keys[0])->m_Value, 1u);
            EXPECT_EQ(manager.Get(keys[1])->m_Value, 2u);
            EXPECT_EQ(bank.GetCount(), 2u);
        } // the bank's release destroys both
        EXPECT_EQ(manager.GetResourceCount(), 0u);
        EXPECT_EQ(manager.Get(keys[0]), nullptr);
        EXPECT_EQ(manager.Get(keys[1]), nullptr);
        EXPECT_EQ(manager.GetLastLoaded().GetCount(), 0u);
    }
}

// A section may list one resource twice; destroying it leaves no pointer to
// it in the last-loaded list.
TEST(ResourceHostileSection, DestroyClearsEveryLastLoadedEntry)
{
    Section s;
    s.U32(64);
    s.U32(3);
    s.Record("twice", "twice", 1);
    s.Record("other", "other", 2);
    s.Record("twice", "twice", 1);
    CHostileMgr manager;
    CResourceBank bank;
    ASSERT_TRUE(LoadSection(manager, s.bytes, &bank, nullptr, 0, nullptr));
    ASSERT_EQ(manager.GetLastLoaded().GetCount(), 3u);
    CHostileRes* twice = manager.Get(manager.GetKey("twice", 0));
    ASSERT_NE(twice, nullptr);
    ASSERT_TRUE(bank.Remove(twice)); // the last reference: destroyed
    ASSERT_EQ(manager.GetLastLoaded().GetCount(), 1u);
    EXPECT_STREQ(manager.GetLastLoaded()[0]->GetName(), "other");
}

// Renamed by hand after loading: the same rule.
TEST(ResourceHostileSection, RenamedResourceLeavesNoStaleEntry)
{
    CHostileMgr manager;
    u32 key = manager.Load("meshes/box", 0, nullptr);
    CHostileRes* box = manager.Get(key);
    ASSERT_NE(box, nullptr);
    box->SetName("meshes/crate");
    manager.Destroy(box);
    EXPECT_EQ(manager.GetResourceCount(), 0u);
    EXPECT_EQ(manager.Get(key), nullptr);
    // A later load of the first name makes a new object.
    EXPECT_EQ(manager.Load("meshes/box", 0, nullptr), key);
    EXPECT_EQ(manager.m_Created, 2u);
}

} // namespace

namespace
{
// Skipping a payload through a buffered disk file: a record that is already
// loaded is passed over by seeking, and the next section still reads right.
TEST(ResourceHostileSection, BufferedBankFileSkipsLoadedPayloads)
{
    char folder[KFILE_MAX_PATH];
    ASSERT_TRUE(KCreateTempFolder(folder, sizeof folder));
    std::string path = std::string(folder) + "hero.ani";
    Section s;
    s.U32(64);
    s.U32(2);
    s.Record("walk", "walk", 1);
    s.Record("run", "run", 2);
    s.U32(64);
    s.U32(1);
    s.Record("keys", "keys", 3);
    {
        CKFile* file = KFileOpen(path.c_str(), eWrite);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->Write(s.bytes.data(), u32(s.bytes.size())));
        delete file;
    }
    CHostileMgr anim;
    CTestManager<8> keys;
    SetBankSectionManager(eBankSectionAnimationData, &anim);
    SetBankSectionManager(eBankSectionAnimationKeyBuffer, &keys);
    {
        CResourceBank bank;
        u32 walk = anim.Load("walk", 0, &bank);
        anim.Get(walk)->m_Value = 77;
        std::vector<u8> buffer(16); // smaller than one record
        ASSERT_TRUE(LoadAnimationResources((std::string(folder) + "hero.actor").c_str(), buffer.data(),
                                           u32(buffer.size()), &bank));
        EXPECT_EQ(anim.Get(walk)->m_Value, 77u);
        ASSERT_NE(anim.Get(anim.GetKey("run", 0)), nullptr);
        EXPECT_EQ(anim.Get(anim.GetKey("run", 0))->m_Value, 2u);
        ASSERT_NE(keys.Get(keys.GetKey("keys", 0)), nullptr);
        EXPECT_EQ(keys.Get(keys.GetKey("keys", 0))->m_Value, 3u);
    }
    SetBankSectionManager(eBankSectionAnimationData, nullptr);
    SetBankSectionManager(eBankSectionAnimationKeyBuffer, nullptr);
    KFileDelete(path.c_str());
}
} // namespace
