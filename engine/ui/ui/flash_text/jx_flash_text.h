// Texts of Flash movies in engine fonts. CKFlashGlyphProvider answers the
// kit's glyph requests with the metrics of engine glyphs (CKFlashBitmapInfo)
// and keeps the engine fonts it used loaded while texts use them: from a
// text's first glyph request until one Update after the text was released.
// CKFlashTextHooks draws the laid out records glyph by glyph as sprites of
// the fonts' pages through the text manager's canvas, wraps HTML texts in
// the field's font, maps unknown faces and loads the font files the movie's
// font definitions name. Main thread (layout and drawing happen in the
// players' Update and Render); font calls take the text manager's lock.
#pragma once

#include "host/swf/swf_host.h"
#include "host/swf/swf_movie.h"
#include "host/swf/swf_text.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "ui/flash_render/jx_flash_render_handler.h"

#include <string>
#include <vector>

class CKTextFont;
class CKTextGlyph;

// One engine glyph as the kit sees it: the glyph's pixel size, no texture.
class CKFlashBitmapInfo : public bitmap_info_kavu
{
public:
    CKFlashBitmapInfo(const CKTextGlyph* glyph, CKTextFont* font);
    const CKTextGlyph* GetGlyph() const { return m_Glyph; }
    CKTextFont* GetFont() const { return m_Font; }

private:
    const CKTextGlyph* m_Glyph;
    CKTextFont* m_Font;
};

class CKFlashGlyphProvider : public JxHost::Swf::GlyphSource
{
public:
    // The starting room of the per-text and per-font maps; they grow (a
    // movie uses a few fonts), so a new provider zeroes little.
    static constexpr u32 MAP_SIZE = 16;
    static constexpr u32 MAX_FONTS_PER_TEXT = 10000;

    struct SFontUse
    {
        s32 m_Uses;
        u8 m_Owned; // the provider loaded the font and releases it
    };

    CKFlashGlyphProvider();
    // Releases every font the provider loaded.
    ~CKFlashGlyphProvider() override;
    CKFlashGlyphProvider(const CKFlashGlyphProvider&) = delete;
    CKFlashGlyphProvider& operator=(const CKFlashGlyphProvider&) = delete;

    // The glyph of a code in the named face at a pixel size: bounds and the
    // advance for a text height of 1024. A missing font is loaded while
    // "load fonts" is on, else the loaded size nearest the request stands in
    // (its metrics scaled to the request). Null when no font or glyph is found.
    JxHost::Swf::Bitmap* GetGlyph(u16 code, const std::string& face, bool bold, bool italic, int pixelSize,
                                  JxHost::Swf::Rect* bounds, float* advance1024) override;

    // The upkeep, in this order, once per player Update.
    void ReleaseUnusedFonts();
    void ForgetReleasedTexts();

    void OnBeginText(const void* text, JxHost::Swf::Character& character);
    void OnEndText();
    void OnReleaseText(const void* text);

    void SetLoadFonts(bool on) { m_LoadFonts = on ? 1 : 0; }
    bool GetLoadFonts() const { return m_LoadFonts != 0; }
    f32 GetCurrentOutline() const { return m_CurrentOutline; }
    const void* GetCurrentText() const { return m_CurrentText; }
    // Null when the provider does not keep the font.
    const SFontUse* FindFontUse(u32 fontId) const { return m_FontUses.FindValue(fontId); }
    u32 GetTextCount() const { return m_FontsPerText.GetCount(); }
    u32 GetFontUseCount() const { return m_FontUses.GetCount(); }
    u32 GetQueuedTextCount() const { return m_TextsToForget.GetCount(); }

private:
    void RecordUse(u32 fontId, bool owned);
    void Forget(uptr text);

    const void* m_CurrentText = nullptr;
    f32 m_CurrentOutline = 0.0f;
    CKHashMap<uptr, CKArray<u32>> m_FontsPerText;
    CKHashMap<u32, SFontUse> m_FontUses;
    u8 m_LoadFonts = 1;
    CKArray<uptr> m_TextsToForget;
    CKArray<u32> m_FontsToDrop;
};

// "m_Outline" of the character's parent clip when it is a number, else 0.
f32 FlashOutlineOf(JxHost::Swf::Character& character);

// The records of a text drawn with the engine fonts of their glyphs.
void FlashDrawTextRecords(const JxHost::Swf::Matrix& local, JxHost::Swf::Character& character,
                          const std::vector<JxHost::Swf::TextRecord>& records, JxHost::Swf::MovieDef& def);
// An edit field's text with a font tag but no paragraph tag is wrapped in the
// field's font, size and colour; other texts pass unchanged.
std::string FlashWrapHtmlText(const std::string& text, JxHost::Swf::EditText& field);
// The face registered for a font file name, or the empty text.
std::string FlashMapFontName(const std::string& face);
// The loader of the font definitions (tags 48 and 75): the kit's font, then
// the engine's font file of its face, so texts find it in memory.
void FlashLoadFontDefinition(JxHost::Swf::TagReader& reader, const JxHost::Swf::TagHeader& tag,
                             JxHost::Swf::MovieDef& def);

// The hooks the players install: text life to the shared glyph provider,
// drawing, HTML wrapping and face mapping to the functions above.
class CKFlashTextHooks : public JxHost::Swf::TextHooks
{
public:
    static CKFlashTextHooks& Get();

    void BeginText(const void* key, JxHost::Swf::Character& character) override;
    void EndText() override;
    void ReleaseText(const void* key) override;
    void DrawRecords(const JxHost::Swf::Matrix& local, JxHost::Swf::Character& character,
                     const std::vector<JxHost::Swf::TextRecord>& records, JxHost::Swf::MovieDef& def) override
    {
        FlashDrawTextRecords(local, character, records, def);
    }
    std::string WrapHtml(const std::string& text, JxHost::Swf::EditText& field) override
    {
        return FlashWrapHtmlText(text, field);
    }
    std::string MapFontName(const std::string& face) override { return FlashMapFontName(face); }
};
