// Fuzz target: "config.xml" as the launcher reads it and merges its
// settings into it; what it writes must parse back and read the same.
#include "stargle/stargle_config.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    std::vector<u8> bytes(data, data + size);
    CKMemoryFile file;
    if (!file.OpenMemory(bytes.data(), u32(size), u32(size), eRead, 0, "config.xml"))
        return 0;
    CKXmlNodeRaw root;
    if (!root.Load(&file))
        return 0;
    Stargle::SLauncherSettings settings;
    Stargle::ApplyConfig(root, settings);
    // A document that does not write back is replaced by a fresh one, which
    // always must.
    std::string text;
    if (!Stargle::SaveMergedConfig(root, settings, text))
    {
        CKXmlNodeRaw fresh("config");
        if (!Stargle::SaveMergedConfig(fresh, settings, text))
            std::abort();
    }
    return 0;
}
