// Any bytes as a bitmap-font descriptor, as text XML (input starting with '<')
// or compiled XML: scanned by the font manager and loaded as a font.
#include "font_fuzz_folder.h"
#include "jx_core/file/jx_file.h"
#include "ui/font/jx_text_bitmap_font.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/text/jx_text_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CFontFuzzFolder folder("jx_fuzz_bitmap");
    const bool text = size != 0 && data[0] == '<';
    const char* path = text ? "common/fonts/fuzz.xml" : "common/fonts/fuzz.xmc";
    KFileDelete(text ? "common/fonts/fuzz.xmc" : "common/fonts/fuzz.xml");
    if (!folder.Write(path, data, size))
    {
        return 0;
    }
    // One manager for the process, reset to its new state for every input:
    // building one made and zeroed its tables each time, most of the run.
    static CKTextManager manager;
    manager.Reset();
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
