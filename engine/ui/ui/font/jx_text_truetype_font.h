// CKTextTrueTypeFont: a TrueType face at one pixel size and style, rasterised
// once with FreeType into one texture page (L8 for plain glyphs, ARGB32 with
// a stroked black border under a white body for outlined ones).
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "ui/font/jx_text_font.h"
#include "ui/font/jx_text_font_manager.h"

struct FT_FaceRec_;

class CKTextTrueTypeFont : public CKTextFont
{
public:
    static constexpr u32 MAX_PAGE_HEIGHT = 2048;

    explicit CKTextTrueTypeFont(CKTextFontManager* manager) : CKTextFont(manager) {}
    ~CKTextTrueTypeFont() override;

    bool Init(const char* faceName, s32 pixelSize, const CKTextFontStyle* style);

    void Release() override;
    s32 GetKerning(u32 left, u32 right) const override;
    u32 GetEffect() const override;
    bool IsTrueType() const override { return true; }

    // The code points a font of these charset flags pre-renders, in order,
    // each once (the replacement code point appended when set).
    static void BuildCharset(const CKTextFontStyle* style, CKArray<u32>& out);
    // Key of the "text" effect.
    static u32 GetTextEffectKey();

    u32 GetPageWidth() const { return m_PageWidth; }
    u32 GetPageHeight() const { return m_PageHeight; }

private:
    struct SBitmap
    {
        u32 m_Outlined;
        u8* m_Pixels;
    };
    struct SPacker
    {
        u32 m_X = 0;
        u32 m_Y = 0;
        u32 m_RowHeight = 0;
    };

    void RenderGlyph(u32 codePoint, bool outlined, f32 outlineWidth);
    bool RenderPlain(u32 codePoint, u32 index);
    bool RenderOutlined(u32 codePoint, u32 index, f32 outlineWidth);
    void StoreGlyph(u32 codePoint, const CKTextGlyph& glyph, u8* pixels, bool outlined);
    bool ChoosePage(u32* width, u32* height) const;
    void PackGlyph(SPacker& packer, u32 pageWidth, CKTextGlyph& glyph, const SBitmap* bitmap, u8* page,
                   u32 stride) const;
    void FreeBitmaps();

    // The pairs of built code points the face's "kern" table names, with
    // FreeType's value for each, so that drawing looks kerning up once.
    void LoadKerningPairs();
    u32 GlyphIndex(u32 codePoint) const;

    FT_FaceRec_* m_Face = nullptr;
    bool m_HasKerning = false;
    CKHashMap<u32, u32> m_GlyphIndices;
    // Open addressing over a power-of-two table; an empty slot holds ~0.
    struct SKerning
    {
        u64 m_Key;
        s32 m_Value;
    };
    CKArray<SKerning> m_Kerning;
    u32 m_KerningShift = 64;
    CKTextFontManager::SFontFile* m_File = nullptr;
    u32 m_PixelSize = 0;
    u32 m_PageWidth = 0;
    u32 m_PageHeight = 0;
    CKHashMap<u32, SBitmap> m_Bitmaps;
};
