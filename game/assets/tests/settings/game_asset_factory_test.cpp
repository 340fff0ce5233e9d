// The asset factory: description folders on disk (sub-folders, the
// extension's case, files that do not load, folder cycles), documents that
// describe the same type, component blocks and undescribed lookups.
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_node.h"

#include "test_common/program_run.h"
#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

u32 TypeKey(const char* name)
{
    return KCRC32String(name);
}

// Builds a document with one asset and one int setting "v". The type is pasted in unescaped, so it
// must hold no XML special characters.
std::string Describe(const char* type, int value)
{
    return std::string("<root><asset type=\"") + type + "\"><settings><setting name=\"v\" type=\"int\" value=\"" +
           std::to_string(value) + "\"/></settings></asset></root>";
}

// Gives each test its own temporary folder as the data root, so the relative paths handed to the
// factory resolve to files written by Put.
class AssetFactory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder = JxTestSupport::MakeTempFolder("jx_asset_factory");
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot(("Z:" + m_Folder + "/").c_str());
    }
    void TearDown() override
    {
        KSetDataRoot(m_PreviousRoot.c_str());
        // remove_all deletes a symbolic link itself without following it, so the folder cycle one
        // test builds does not trap the cleanup.
        std::filesystem::remove_all(m_Folder);
    }
    void Put(const std::string& path, const std::vector<u8>& bytes)
    {
        const std::filesystem::path full = std::filesystem::path(m_Folder) / path;
        std::filesystem::create_directories(full.parent_path());
        // Binary mode keeps the compiled bytes from being altered by newline translation.
        std::ofstream(full, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    game::CAssetFactory& Factory() { return *game::CAssetFactory::GetInstance(); }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so it spans the
    // whole test.
    test_assets::CAssetDataScope m_Data;
    std::string m_Folder;
    std::string m_PreviousRoot;
};

TEST_F(AssetFactory, AFolderIsReadWithItsSubFoldersAndOnlyLowerCaseXmcFiles)
{
    Put("descriptions/a.xmc", test_assets::CompileBytes(Describe("CAlpha", 1)));
    Put("descriptions/deeper/b.xmc", test_assets::CompileBytes(Describe("CBeta", 2)));
    // This file and d.xml hold valid compiled documents, so only their extensions can keep them
    // out of the count of 2.
    Put("descriptions/c.XMC", test_assets::CompileBytes(Describe("CGamma", 3)));
    Put("descriptions/d.xml", test_assets::CompileBytes(Describe("CDelta", 4)));
    // A file that is no compiled document is skipped.
    Put("descriptions/broken.xmc", {1, 2, 3, 4, 5});
    EXPECT_EQ(2u, Factory().LoadDescriptionFolder("descriptions"));
    EXPECT_EQ(2u, Factory().GetDocumentCount());
    EXPECT_NE(nullptr, Factory().FindDescription(TypeKey("CAlpha")));
    EXPECT_NE(nullptr, Factory().FindDescription(TypeKey("CBeta")));
    EXPECT_EQ(nullptr, Factory().FindDescription(TypeKey("CGamma")));
    EXPECT_EQ(nullptr, Factory().FindDescription(TypeKey("CDelta")));
    EXPECT_EQ(2, game::CGlobalSettings::GetInstance()->GetInt(TypeKey("CBeta"), TypeKey("v"), 0));
    EXPECT_EQ(0u, Factory().LoadDescriptionFolder("no such folder"));
}

TEST_F(AssetFactory, AFolderCycleEndsAtTheDepthLimit)
{
    Put("loop/a.xmc", test_assets::CompileBytes(Describe("CAlpha", 1)));
    // The link points back at its own parent, so loop/again/again and so on shows the same a.xmc
    // at every level.
    std::filesystem::create_directory_symlink(std::filesystem::path(m_Folder) / "loop",
                                              std::filesystem::path(m_Folder) / "loop" / "again");
    const u32 read = Factory().LoadDescriptionFolder("loop");
    // Each level visited reads a.xmc once, so the returned count equals the number of levels
    // walked before the limit stops the descent.
    EXPECT_EQ(game::CAssetFactory::MAX_DEPTH, read);
    EXPECT_NE(nullptr, Factory().FindDescription(TypeKey("CAlpha")));
}

TEST_F(AssetFactory, TheLastDocumentOfATypeIsFoundAndBothBlocksAreKept)
{
    const CKXmlNode& first = m_Data.AddDescriptions(Describe("CAlpha", 1));
    const CKXmlNode& second = m_Data.AddDescriptions(Describe("CAlpha", 2));
    // Compares node addresses, not contents: the lookup must return the asset element inside the
    // second document. Both references are used after the second add, so the first document has to
    // stay alive.
    EXPECT_EQ(second.GetChild("asset"), Factory().FindDescription(TypeKey("CAlpha")));
    EXPECT_NE(first.GetChild("asset"), second.GetChild("asset"));
    EXPECT_EQ(2, game::CGlobalSettings::GetInstance()->GetInt(TypeKey("CAlpha"), TypeKey("v"), 0));
    EXPECT_EQ(2u, game::CGlobalSettings::GetInstance()->GetBlockCount());
}

TEST_F(AssetFactory, ComponentBlocksAreKeyedByBothTypesAndUnusableElementsAreSkipped)
{
    // Only the CPart component yields a block. The component without a type, the asset without a
    // type and the settings directly under the root add none, which leaves one block and one
    // description entry, for CAlpha.
    m_Data.AddDescriptions("<root>"
                           "<asset type=\"CAlpha\"><component type=\"CPart\"><settings>"
                           "<setting name=\"v\" type=\"int\" value=\"5\"/></settings></component>"
                           "<component><settings/></component></asset>"
                           "<asset><settings/></asset>"
                           "<settings><setting name=\"v\" type=\"int\" value=\"6\"/></settings>"
                           "</root>");
    const game::CGlobalSettings& global = *game::CGlobalSettings::GetInstance();
    // A component's block key is the owner's CRC32 XORed with the component's, so the order of the
    // two types does not matter.
    EXPECT_EQ(5, global.GetInt(TypeKey("CAlpha") ^ TypeKey("CPart"), TypeKey("v"), 0));
    EXPECT_EQ(1u, global.GetBlockCount());
    EXPECT_EQ(1u, Factory().GetDescriptionEntryCount());
}

TEST_F(AssetFactory, AnUndescribedIdAnswersNullTwiceAndAddsOneEntry)
{
    const u32 before = Factory().GetDescriptionEntryCount();
    EXPECT_EQ(nullptr, Factory().FindDescription(TypeKey("CNobody")));
    EXPECT_EQ(nullptr, Factory().FindDescription(TypeKey("CNobody")));
    // The first miss stores an entry for the id and the second reuses it, so the entry count also
    // includes ids that have no description.
    EXPECT_EQ(before + 1, Factory().GetDescriptionEntryCount());
}

} // namespace
