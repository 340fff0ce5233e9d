#pragma once

#include "jx_core/xml/jx_xml_lite.h"

#include <memory>

namespace game
{

// A compiled document opened whole from the data root; null when it does
// not open or does not read.
std::unique_ptr<CKXmlNodeLite> LoadCompiledDocument(const char* path);

} // namespace game
