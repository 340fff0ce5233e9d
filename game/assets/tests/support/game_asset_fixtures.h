// Fixtures of the asset tests: text XML compiled as the build compiles the
// game's data, the global settings and the factory of one test, and the
// registration of test classes.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <memory>
#include <string>
#include <vector>

namespace test_assets
{

// A compiled document; null root when the text does not compile or load.
struct SDocument
{
    std::vector<u8> m_Bytes;
    std::unique_ptr<CKXmlNodeLite> m_Root;
    const CKXmlNode& Root() const { return *m_Root; }
};
SDocument Compile(const std::string& text);
// The .xmc bytes of a text (empty when it does not compile).
std::vector<u8> CompileBytes(const std::string& text);

// Global settings and a factory emptied for one test; both go at its end.
class CAssetDataScope
{
public:
    CAssetDataScope();
    ~CAssetDataScope();
    CAssetDataScope(const CAssetDataScope&) = delete;
    CAssetDataScope& operator=(const CAssetDataScope&) = delete;

    // Compiles the text and registers it with the factory (kept alive here).
    const CKXmlNode& AddDescriptions(const std::string& text);

private:
    std::vector<SDocument> m_Documents;
};

} // namespace test_assets
