/*
 * Turns XML text into loaded documents and gives a test its own global settings and factory
 * contents. Text is compiled to bytes, loaded through a memory file and, for descriptions,
 * registered with the factory. Failures are reported to the running test, which then continues.
 */
#include "tests/support/game_asset_fixtures.h"

#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_core/file/jx_file_memory.h"
#include "xmlc/xmlc.h"

#include <gtest/gtest.h>

namespace test_assets
{

std::vector<u8> CompileBytes(const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    if (!XmlcCompile(text.data(), text.size(), bytes, error))
    {
        ADD_FAILURE() << "the fixture does not compile: " << error;
        bytes.clear();
    }
    return bytes;
}

SDocument Compile(const std::string& text)
{
    SDocument document;
    document.m_Bytes = CompileBytes(text);
    CKMemoryFile file;
    file.OpenMemory(document.m_Bytes.data(), u32(document.m_Bytes.size()), u32(document.m_Bytes.size()), eRead, 0,
                    "fixture.xmc");
    document.m_Root.reset(new CKXmlNodeLite());
    if (document.m_Bytes.empty() || !document.m_Root->Load(&file))
    {
        ADD_FAILURE() << "the fixture does not load";
        // A fresh empty node replaces the failed one, so Root() can still be dereferenced.
        document.m_Root.reset(new CKXmlNodeLite());
    }
    return document;
}

CAssetDataScope::CAssetDataScope()
{
    game::CGlobalSettings::DestroyInstance();
    new game::CGlobalSettings();
    game::CAssetFactory::GetInstance()->Clear();
}

CAssetDataScope::~CAssetDataScope()
{
    // Runs before m_Documents is destroyed, so the factory is emptied while the registered nodes
    // still exist.
    game::CAssetFactory::GetInstance()->Clear();
    game::CGlobalSettings::DestroyInstance();
}

const CKXmlNode& CAssetDataScope::AddDescriptions(const std::string& text)
{
    // Stored before registering: the root is on the heap and keeps its address when the vector
    // grows.
    m_Documents.push_back(Compile(text));
    game::CAssetFactory::GetInstance()->RegisterDocument(m_Documents.back().Root());
    return m_Documents.back().Root();
}

} // namespace test_assets
