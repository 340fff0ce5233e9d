/*
 * Runs the effect manager on effect records held in memory and on files in a temporary folder. One
 * good record and a copy cut in half serve both tests, which count the resources that remain and
 * check what a lookup returns. Warnings go through a global handler into a list that the fixture
 * empties before each test. The manager must have its built-in resources initialised before
 * lookups or folder loading.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jx_core/file/jx_file.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "tests/support/effect_test_records.h"

using namespace Kavu;

namespace
{

// Global because the warning handler is a plain function without captures and has nowhere else to
// put its text.
std::vector<std::string> g_ManagerWarnings;

struct ManagerFixture : ::testing::Test
{
    void SetUp() override
    {
        g_ManagerWarnings.clear();
        SetEffectWarningHandler([](const char* t) { g_ManagerWarnings.push_back(t); });
        good = EffectTest::EffectRecord();
        bad = good;
        // Half a record still begins like a valid one, so loading has to notice that the data ends
        // early.
        bad.resize(bad.size() / 2);
        // These point into the two vectors, which must not be resized after this.
        records[0] = good.data();
        records[1] = bad.data();
        sizes[0] = u32(good.size());
        sizes[1] = u32(bad.size());
    }
    void TearDown() override { SetEffectWarningHandler(nullptr); }

    void WriteFile(const std::string& folder, const char* name, const std::vector<u8>& bytes)
    {
        FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::vector<u8> good, bad;
    const u8* records[2];
    u32 sizes[2];
};

} // namespace

TEST_F(ManagerFixture, BuiltInsLoadAndBadRecordsAreDropped)
{
    CMaterialEffectManager manager(64, {records, sizes, 2});
    manager.InitializeResources();
    EXPECT_STREQ(manager.GetDefaultResource()->GetName(), "unknown");
    // The default effect is not counted, and the cut record has been dropped, so one remains.
    EXPECT_EQ(manager.GetResourceCount(), 1u);
    CEffect* effect = manager.Find("test.fx");
    ASSERT_NE(effect, manager.GetDefaultResource());
    EXPECT_EQ(manager.Find("test"), effect);
    EXPECT_EQ(effect->GetPassCount(), 1u);
    // A miss gives the default effect and is logged once per name.
    EXPECT_EQ(manager.Find("nothing.fx"), manager.GetDefaultResource());
    EXPECT_EQ(manager.Find("nothing.fx"), manager.GetDefaultResource());
    // The single warning comes from the two misses together, so dropping the bad record has sent
    // nothing to this handler.
    EXPECT_EQ(g_ManagerWarnings.size(), 1u);

    manager.SetDefaultSamplerFiltering(4);
    EXPECT_EQ(effect->GetDefaultSampler().GetFilterMode(), 4u);
    // An effect made after the call must get the new filter too, not only the ones already loaded.
    // The test deletes this one itself.
    CEffect* later = manager.Create("later", CLASS_TAG_RESOURCE);
    EXPECT_EQ(later->GetDefaultSampler().GetFilterMode(), 4u);
    delete later;
}

TEST_F(ManagerFixture, FolderLoadsKfxFilesOnceInAnyCase)
{
    char temp[KFILE_MAX_PATH];
    ASSERT_TRUE(KCreateTempFolder(temp, sizeof temp));
    std::string folder = temp;
    // The manager takes the folder with its "Z:" prefix, while the standard file functions need
    // the path without it.
    std::string osFolder = folder.rfind("Z:", 0) == 0 ? folder.substr(2) : folder;
    WriteFile(osFolder, "standard.kfx", good);
    WriteFile(osFolder, "LOUD.KFX", good);
    WriteFile(osFolder, "broken.kfx", bad);
    // Holds a good record, so only its extension can keep it from loading.
    WriteFile(osFolder, "notes.txt", good);

    CMaterialEffectManager manager(64, {records, sizes, 1});
    manager.InitializeResources();
    ASSERT_TRUE(manager.LoadEffectFolder(folder.c_str()));
    // The built-in plus two files; the broken one is destroyed, the text
    // file ignored.
    EXPECT_EQ(manager.GetResourceCount(), 3u);
    // Loading the folder again succeeds but adds nothing, as its effects are already there.
    ASSERT_TRUE(manager.LoadEffectFolder(folder.c_str()));
    EXPECT_EQ(manager.GetResourceCount(), 3u);
    for (const char* name : {"standard.kfx", "LOUD.KFX", "broken.kfx", "notes.txt"})
        std::remove((osFolder + "/" + name).c_str());
    // Comes after the files, because the folder has to be empty before it can be removed.
    std::remove(osFolder.c_str());
}
