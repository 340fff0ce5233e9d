// Fuzz target: "config.xml" as the launcher reads it and merges its
// settings into it; what it saves must parse back and read the same.
#include "stargle/stargle_config.h"

#include "jx_core/jx_file.h"
#include "jx_core/jx_file_memory.h"
#include "jx_core/jx_string_utf8.h"
#include "jx_core/jx_xml_raw.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
class CTextStream : public CKStream
{
public:
    bool Write(const void* data, u32 size) override
    {
        m_Text.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string m_Text;
};

bool Same(const Stargle::SLauncherSettings& a, const Stargle::SLauncherSettings& b)
{
    return a.m_Width == b.m_Width && a.m_Height == b.m_Height && a.m_VSync == b.m_VSync &&
           a.m_Fullscreen == b.m_Fullscreen && a.m_Language == b.m_Language;
}
} // namespace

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
    Stargle::MergeConfig(root, settings);
    CTextStream saved;
    if (!root.Save(&saved))
        std::abort();
    CKStrUTF8 text;
    text.AssignUTF8(saved.m_Text.data(), u32(saved.m_Text.size()));
    CKXmlNodeRaw again;
    if (!again.Parse(text))
        std::abort();
    Stargle::SLauncherSettings reread = settings;
    Stargle::ApplyConfig(again, reread);
    // A size never chosen is written as the default size.
    if (settings.m_Width <= 0 || settings.m_Height <= 0)
    {
        settings.m_Width = Stargle::DEFAULT_WIDTH;
        settings.m_Height = Stargle::DEFAULT_HEIGHT;
    }
    if (!Same(settings, reread))
        std::abort();
    return 0;
}
