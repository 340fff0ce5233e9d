// Fuzz target: the credits file. A compiled document loads or is refused;
// the lines and fonts stay within their 8-bit limits, and a run over the
// lines keeps the shown and visible indices inside the list.
#include "jx_app/credits/game_credits.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "credits.xmc"))
        return 0;
    CKXmlNodeLite root;
    const bool loaded = root.Load(&file);
    game::CCreditManager credits;
    credits.SetLanguageIndexOverride(0);
    credits.ReadCredits(loaded ? &root : nullptr);
    if (credits.GetLineCount() > game::CCreditManager::MAX_LINES ||
        credits.GetFontCount() > game::CCreditManager::MAX_FONTS)
        std::abort();
    credits.Start();
    if (credits.IsRunning() != (credits.GetLineCount() != 0))
        std::abort();
    for (u32 frame = 0; frame < 600 && credits.IsRunning(); ++frame)
    {
        credits.Update(250);
        if (credits.GetLastShown() >= credits.GetLineCount() || credits.GetFirstVisible() > credits.GetLastShown() + 1u)
            std::abort();
        for (u32 i = 0; i < credits.GetLineCount(); ++i)
            credits.GetLineFont(i);
    }
    return 0;
}
