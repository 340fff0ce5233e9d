// Any bytes as a bitmap-font descriptor, as text XML (input starting with '<')
// or compiled XML: scanned by the font manager and loaded as a font.
#include "jx_core/file/jx_file.h"
#include "ui/font/jx_text_bitmap_font.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/text/jx_text_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
bool WriteBitmapFontFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
    {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string folder = []
    {
        char pattern[] = "/tmp/jx_fuzz_bitmap_XXXXXX";
        const std::string made = mkdtemp(pattern);
        KSetDataRoot(("Z:" + made + "/").c_str());
        KFileCreatePath((made + "/common/fonts").c_str());
        return made;
    }();
    const bool text = size != 0 && data[0] == '<';
    const char* path = text ? "common/fonts/fuzz.xml" : "common/fonts/fuzz.xmc";
    KFileDelete(text ? "common/fonts/fuzz.xmc" : "common/fonts/fuzz.xml");
    // Written with the C library: the engine's writer syncs every file to
    // the disk, which took a good part of each input.
    if (!WriteBitmapFontFile(folder + "/" + path, data, size))
    {
        return 0;
    }
    CKTextManager manager;
    CKTextBitmapFont font(manager.GetFontManager());
    if (font.Load(path))
    {
        for (u32 c = 0; c < 128; ++c)
        {
            if (const CKTextGlyph* glyph = font.FindGlyph(c))
            {
                (void)glyph->GetWidth();
            }
        }
    }
    font.Release();
    return 0;
}
