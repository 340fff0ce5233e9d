// Any text as markup, drawn with boxes, every alignment, a shadow and a
// modifier onto a recording canvas, in a TrueType and a bitmap font.
#include "font/font_tool.h"
#include "jx_core/file/jx_file.h"
#include "ui/draw/jx_text_canvas.h"
#include "ui/text/jx_text_manager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
class CCountingCanvas : public CKTextCanvas
{
public:
    // Draws start at heights 0 to 280, above this limit, so no start point falls below the screen,
    // where text is skipped.
    u32 GetRenderHeight() override { return 576; }
    void BeginEffect(u32) override {}
    void EndEffect() override {}
    void FlushSprites() override {}
    void SetEffectValue(u32, char) override {}
    void SetEffectValue(u32, const CKVector4&) override {}
    void DrawQuad(const Kavu::TTextureHandle&, const CKTextQuad& quad, u32 colour) override
    {
        // Folds a corner and the colour's low bit into a sum, so the values of each quad are
        // really read.
        m_Sum += quad.m_Corners[3].m_X + f32(colour & 1);
    }
    void Print(f32, f32, u32, const char*) override {}
    f32 m_Sum = 0;
};

class CSwapModifier : public CKTextModifier
{
public:
    const CKTextGlyph* ModifyCharacter(const CKTextFont* font, const CKTextGlyph* glyph) override
    {
        // Calls 3, 6, 9 and so on return the glyph of 'B' from the font in use; the others keep
        // their glyph.
        return (++m_Count % 3) == 0 ? font->GetGlyph('B') : glyph;
    }
    u32 m_Count = 0;
};

void Write(const char* path, const std::vector<u8>& bytes)
{
    CKFile* file = KFileOpen(path, eWrite, 0);
    if (file != nullptr)
    {
        // A file that cannot be opened is skipped without a report; an opened one belongs to this
        // function, which deletes it.
        file->Write(bytes.data(), u32(bytes.size()));
        delete file;
    }
}

struct SSetUp
{
    // The order matters: the root is set before relative paths are used, and the fonts are on disk
    // before they are loaded.
    SSetUp()
    {
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/jx_fuzz_markup_XXXXXX";
        KSetDataRoot((std::string("Z:") + mkdtemp(pattern) + "/").c_str());
        KFileCreatePath("common/fonts");
        JxFont::SNames names;
        names.m_Family = "Tiny";
        Write("common/fonts/tiny.ttf", JxFont::BuildTinyFont(names));
        // The family name stays set, so both files are faces of one family.
        names.m_Style = "Bold";
        Write("common/fonts/tiny_bold.ttf", JxFont::BuildTinyFont(names));
        const std::string keys = "<f><settings name=\"keys\" size=\"20\" offset_y=\"16\"/>"
                                 "<char code=\"65\" w=\"20\" h=\"20\"/><char code=\"95\" w=\"10\" h=\"20\"/></f>";
        Write("common/fonts/keys.xml", std::vector<u8>(keys.begin(), keys.end()));
        m_Manager = new CKTextManager();
        m_Manager->SetCanvas(&m_Canvas);
        CKTextFontStyle bold;
        bold.m_Bold = 1;
        m_Plain = m_Manager->LoadFont("Tiny", 24, nullptr);
        // The id is not kept: bold tags in the markup reach this face through its family.
        m_Manager->LoadFont("Tiny", 24, &bold);
        m_Manager->LoadFont("Tiny", 12, nullptr);
        CKTextFontStyle outlined;
        outlined.m_Outline = 1;
        outlined.m_OutlineWidth = 2.0f;
        m_Outlined = m_Manager->LoadFont("Tiny", 30, &outlined);
        m_Keys = m_Manager->LoadFont("keys", 20, nullptr);
    }
    CKTextManager* m_Manager;
    CCountingCanvas m_Canvas;
    u32 m_Plain, m_Outlined, m_Keys;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and shared by all later ones, so fonts are written and loaded once.
    static SSetUp setUp;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // New for each input, so the swaps depend on that input alone; its count runs on through the
    // draws that use it.
    CSwapModifier modifier;
    const u32 fonts[] = {setUp.m_Plain, setUp.m_Outlined, setUp.m_Keys, 0};
    // For example, i = 5 draws the outlined font with horizontal alignment 1, vertical alignment
    // 2, a 200 x 100 box, a shadow to the right and down, no modifier and spacing 1.5, at y = 200.
    for (u32 i = 0; i < 8; ++i)
    {
        CKTextStyle style;
        style.m_FontId = fonts[i % 4];
        style.m_HorizontalAlign = s32(i % 4);
        style.m_VerticalAlign = s32(i % 3);
        style.m_BoxWidth = i < 4 ? 0.0f : 40.0f * f32(i);
        style.m_BoxHeight = i < 4 ? 0.0f : 100.0f;
        style.m_ShadowOffsetX = (i & 1) != 0 ? 0.1f : 0.0f;
        style.m_ShadowOffsetY = 0.1f;
        style.m_Modifier = (i & 2) != 0 ? &modifier : nullptr;
        style.m_CharacterSpacing = 1.0f + f32(i) * 0.1f;
        CKTextRect rect;
        // The text is passed as a C string, so drawing ends at the input's first zero byte.
        setUp.m_Manager->DrawText(&rect, text.c_str(), &style, 10.0f, f32(i) * 40.0f);
    }
    return 0;
}
