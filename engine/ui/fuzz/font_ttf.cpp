// Any bytes as a ".ttf" file in the fonts folder: scanned, then built at
// one of a few sizes, plain or outlined, and kerned.
#include "fuzz_input_provider.h"
#include "jx_core/file/jx_file_system.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/text/jx_text_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CFuzzInputProvider* input = []
    {
        // A data root below a file: every lookup on the disk fails at its
        // first step, without listing a folder.
        KSetDataRoot("Z:/dev/null/jx_fuzz_font/");
        // The fonts folder as the input alone, read-only: listing a folder
        // on the disk allocates a block the sanitizer fills.
        auto* provider = new CFuzzInputProvider("common/fonts/fuzz.ttf", "common/fonts", "fuzz.ttf");
        KFileSetProvider(provider);
        return provider;
    }();
    input->SetInput(data, size);
    // One manager for the process, reset to its new state for every input:
    // building one made and zeroed its tables each time, most of the run.
    static CKTextManager manager;
    manager.Reset();
    const char* face = manager.GetFaceName("fuzz");
    const u32 codes[] = {0x41, 0x42, 0x20, 0x416, 0xFFFF};
    // The last byte picks one of the six builds (three sizes, plain or
    // outlined), so each input builds its face once: building all six took
    // six times as long and found nothing one build per input does not.
    static const s32 kPixels[] = {1, 12, 40};
    const u8 pick = size != 0 ? data[size - 1] : 0;
    const s32 pixels = kPixels[pick % 3];
    CKTextFontStyle style;
    style.m_CharsetFlags = pixels == 12 ? 0x3E : 0x100;
    style.m_ExtraCodePoints = codes;
    style.m_ExtraCount = 5;
    style.m_Outline = u8((pick / 3) % 2);
    style.m_OutlineWidth = 1.5f;
    const u32 id = manager.LoadFont(face, pixels, &style);
    if (CKTextFont* font = manager.GetFont(id))
    {
        (void)font->GetKerning('A', 'B');
        (void)font->FindGlyph('A');
    }
    manager.ReleaseFont(id);
    return 0;
}
