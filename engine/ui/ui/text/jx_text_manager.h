// CKTextManager: the one entry point of the text system. It owns the font
// manager and the text database, keeps the drawing settings and the game's
// two callbacks (variant filter, variable callback), and serialises every
// operation on fonts, texts and drawing with one recursive lock.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/system/jx_singleton.h"
#include "ui/draw/jx_text_canvas.h"
#include "ui/draw/jx_text_style.h"
#include "ui/font/jx_text_font.h"

class CKTextDatabase;
class CKTextFontManager;

struct CKTextRect
{
    f32 m_MinX;
    f32 m_MinY;
    f32 m_MaxX;
    f32 m_MaxY;
};

class CKTextManager : public CKSingleton<CKTextManager>
{
public:
    typedef bool (*VariantFilter)(u32 textId, s32 context, u32 variantKey);
    typedef void (*VariableCallback)(u32 textId, s32 context, const CKStrUTF8& name, CKStrUTF8& out);

    static constexpr u32 CHARSET_BUCKETS = 100;
    static constexpr u32 CHARSET_MAX = 10000;

    CKTextManager();
    ~CKTextManager() override;

    // Back to the state of a new manager: no text file, no font, the folder
    // scanned again, the default settings, callbacks and canvas.
    void Reset();

    u32 LoadTextFile(const char* path);
    u32 GetTextFileId(const char* path);
    void UnloadTextFile(u32 fileId);
    void SetVariantFilter(VariantFilter filter);
    void SetVariableCallback(VariableCallback callback);
    bool GetText(CKStrUTF8& out, u32 textId, s32 context);

    CKTextRect* DrawTextById(CKTextRect* out, u32 textId, const CKTextStyle* style, f32 x, f32 y);
    CKTextRect* DrawText(CKTextRect* out, const char* text, const CKTextStyle* style, f32 x, f32 y);

    u32 LoadFont(const char* name, s32 size, const CKTextFontStyle* style);
    u32 GetFontId(const char* name, s32 size, const CKTextFontStyle* style);
    CKTextFont* GetFont(u32 fontId);
    CKTextFont* FindFont(const char* name, s32 size, const CKTextFontStyle* style);
    void ReleaseFont(u32 fontId);
    void SetDefaultFontId(u32 fontId);
    u32 GetDefaultFontId();
    bool LoadFontFile(const char* faceName, const CKTextFontStyle* style);
    void UnloadFontFile(const char* faceName, const CKTextFontStyle* style);
    void ClearFontFiles();
    void SetFontFileCacheDisabled(bool disabled);

    // Unlocked: see the class comment of each.
    const char* GetFaceName(const char* fontFileName) const;
    const CKHashMap<u32, u32>& GetCharset() const { return m_Charset; }
    // The entry of the code point, inserted when absent; null once the
    // charset holds CHARSET_MAX entries.
    u32* AddCodePoint(u32 codePoint);

    VariantFilter GetVariantFilter() const { return m_VariantFilter; }
    CKTextFontManager* GetFontManager() const { return m_FontManager; }
    CKTextDatabase* GetDatabase() const { return m_Database; }
    KSystem::CMutex& GetLock() { return m_Lock; }
    // Where the glyph quads go; null restores the display.
    void SetCanvas(CKTextCanvas* canvas) { m_Canvas = canvas != nullptr ? canvas : &m_DisplayCanvas; }
    CKTextCanvas* GetCanvas() const { return m_Canvas; }
    void SetCullFactor(f32 factor) { m_CullFactor = factor; }

    static bool DefaultVariantFilter(u32 textId, s32 context, u32 variantKey);
    static void DefaultVariableCallback(u32 textId, s32 context, const CKStrUTF8& name, CKStrUTF8& out);

    // Written directly by the game (the callback under the lock).
    u32 m_ReplacementCodePoint = 95;
    VariableCallback m_VariableCallback = DefaultVariableCallback;

private:
    struct SDrawState;

    bool LayoutText(const char* text, const CKTextStyle& style, CKTextLayout& layout, CKTextFont* base,
                    f32* totalHeight);
    u32 MeasureLine(const CKTextStyle& style, const char* text, const CKTextStyleStack& stack, u32 start, u32 stop,
                    CKTextFont* base, u32* ascent, u32* descent, u32* characters);
    void AlignLine(const CKTextStyle& style, u32 line, f32* x, const CKTextLayout& layout, f32* y, f32* gap,
                   f32 totalHeight, bool applyVertical);
    bool ParseTag(CKTextStyleStack& stack, const char* text, u32* position, u32 size, CKTextFont* base);
    void ParseFontTag(CKTextStyleStack& stack, const char* text, u32* position, u32 size, CKTextFont* base);
    CKTextFont* GetStyleFont(const CKTextStyleStack& stack, CKTextFont* base, f32* sx, f32* sy) const;
    void DrawPass(CKTextRect* out, const char* text, const CKTextStyle& style, f32 x, f32 y);

    CKTextFontManager* m_FontManager = nullptr;
    CKTextDatabase* m_Database = nullptr;
    CKHashMap<u32, u32> m_Charset;
    u32 m_DefaultFontId = 0;
    f32 m_CullFactor = 0.3f;
    KSystem::CMutex m_Lock;
    VariantFilter m_VariantFilter = DefaultVariantFilter;
    u8 m_ShadowPass = 0;
    CKVector2 m_ShadowOffset;
    u32 m_ShadowColour = 0;
    CKTextDisplayCanvas m_DisplayCanvas;
    CKTextCanvas* m_Canvas = &m_DisplayCanvas;
    CKTextLayout m_Layout;
};
