/*
 * Puts the text database and the font manager behind one mutex and keeps the settings they share.
 * Most calls lock and forward to one of the two, while the text database calls back for the
 * variant filter, the variable callback and the charset. Code points from text files collect in
 * the charset through AddCodePoint, which takes no lock itself and relies on LoadTextFile holding
 * it.
 */
#include "ui/text/jx_text_manager.h"

#include "ui/font/jx_text_font_manager.h"
#include "ui/text/jx_text_database.h"

CKTextManager::CKTextManager()
{
    m_Lock.Create();
    m_FontManager = new CKTextFontManager();
    m_Database = new CKTextDatabase();
    m_Charset.Init(CHARSET_BUCKETS, CHARSET_MAX);
}

CKTextManager::~CKTextManager()
{
    delete m_FontManager;
    m_FontManager = nullptr;
    m_Database->Clear();
    delete m_Database;
    m_Database = nullptr;
    m_Lock.Destroy();
    m_Charset.Reset();
}

// Runs under one lock, so other locked calls see either the old state or the new one. Font ids and
// text file ids obtained earlier must be loaded again.
void CKTextManager::Reset()
{
    KSystem::CMutexScope guard(m_Lock);
    m_FontManager->Reset();
    m_Database->Clear();
    m_Charset.Clear();
    m_DefaultFontId = 0;
    m_CullFactor = 0.3f;
    m_VariantFilter = DefaultVariantFilter;
    m_ShadowPass = 0;
    m_ShadowOffset = CKVector2();
    m_ShadowColour = 0;
    m_DisplayCanvas = CKTextDisplayCanvas();
    // Drops any canvas the game had set and points back at the manager's own.
    m_Canvas = &m_DisplayCanvas;
    m_Layout.Clear();
    m_ReplacementCodePoint = 95;
    m_VariableCallback = DefaultVariableCallback;
}

u32 CKTextManager::LoadTextFile(const char* path)
{
    KSystem::CMutexScope guard(m_Lock);
    return m_Database->LoadFile(path);
}

u32 CKTextManager::GetTextFileId(const char* path)
{
    KSystem::CMutexScope guard(m_Lock);
    return CKTextDatabase::GetFileId(path);
}

void CKTextManager::UnloadTextFile(u32 fileId)
{
    KSystem::CMutexScope guard(m_Lock);
    m_Database->UnloadFile(fileId);
}

// Null selects the default, which lets CKTextFile::GetText call the filter without testing it.
void CKTextManager::SetVariantFilter(VariantFilter filter)
{
    KSystem::CMutexScope guard(m_Lock);
    m_VariantFilter = filter != nullptr ? filter : DefaultVariantFilter;
}

void CKTextManager::SetVariableCallback(VariableCallback callback)
{
    KSystem::CMutexScope guard(m_Lock);
    m_VariableCallback = callback != nullptr ? callback : DefaultVariableCallback;
}

bool CKTextManager::GetText(CKStrUTF8& out, u32 textId, s32 context)
{
    KSystem::CMutexScope guard(m_Lock);
    if (m_Database->GetText(out, textId, context))
    {
        return true;
    }
    // The database leaves the string alone when nothing matches, so it is emptied here to keep a
    // caller from seeing its earlier contents.
    out.Clear();
    return false;
}

// The lock spans lookup and drawing, so another thread cannot unload the file between the two.
// Without a style the context is 0; a text that is not found gives an empty rectangle at x, y.
CKTextRect* CKTextManager::DrawTextById(CKTextRect* out, u32 textId, const CKTextStyle* style, f32 x, f32 y)
{
    KSystem::CMutexScope guard(m_Lock);
    CKStrUTF8 text;
    if (!m_Database->GetText(text, textId, style != nullptr ? style->m_Context : 0))
    {
        *out = {x, y, x, y};
        return out;
    }
    return DrawText(out, text.GetText(), style, x, y);
}

u32 CKTextManager::LoadFont(const char* name, s32 size, const CKTextFontStyle* style)
{
    KSystem::CMutexScope guard(m_Lock);
    const u32 id = m_FontManager->LoadFont(name, size, style);
    // The first font loaded becomes the default. An id of 0 leaves the place open for the next
    // load.
    if (m_DefaultFontId == 0)
    {
        m_DefaultFontId = id;
    }
    return id;
}

u32 CKTextManager::GetFontId(const char* name, s32 size, const CKTextFontStyle* style)
{
    KSystem::CMutexScope guard(m_Lock);
    return m_FontManager->MakeFontId(name, style, size);
}

// The lock covers only the lookup. A caller that must keep other threads out while using the font
// can hold GetLock around both, as the mutex is recursive.
CKTextFont* CKTextManager::GetFont(u32 fontId)
{
    KSystem::CMutexScope guard(m_Lock);
    return m_FontManager->GetFont(fontId);
}

CKTextFont* CKTextManager::FindFont(const char* name, s32 size, const CKTextFontStyle* style)
{
    KSystem::CMutexScope guard(m_Lock);
    return m_FontManager->FindFont(name, size, style);
}

void CKTextManager::ReleaseFont(u32 fontId)
{
    KSystem::CMutexScope guard(m_Lock);
    m_FontManager->ReleaseFont(fontId);
}

void CKTextManager::SetDefaultFontId(u32 fontId)
{
    KSystem::CMutexScope guard(m_Lock);
    m_DefaultFontId = fontId;
}

u32 CKTextManager::GetDefaultFontId()
{
    KSystem::CMutexScope guard(m_Lock);
    return m_DefaultFontId;
}

bool CKTextManager::LoadFontFile(const char* faceName, const CKTextFontStyle* style)
{
    KSystem::CMutexScope guard(m_Lock);
    return m_FontManager->LoadFontFile(faceName, style);
}

void CKTextManager::UnloadFontFile(const char* faceName, const CKTextFontStyle* style)
{
    KSystem::CMutexScope guard(m_Lock);
    m_FontManager->UnloadFontFile(faceName, style);
}

void CKTextManager::ClearFontFiles()
{
    KSystem::CMutexScope guard(m_Lock);
    m_FontManager->ClearFontFiles();
}

void CKTextManager::SetFontFileCacheDisabled(bool disabled)
{
    KSystem::CMutexScope guard(m_Lock);
    m_FontManager->SetFontFileCacheDisabled(disabled);
}

const char* CKTextManager::GetFaceName(const char* fontFileName) const
{
    return m_FontManager->GetFaceName(fontFileName);
}

// Each entry's value equals its key. The lookup comes before the limit, so a code point already
// present is still returned when the charset is full.
u32* CKTextManager::AddCodePoint(u32 codePoint)
{
    if (u32* present = m_Charset.FindValue(codePoint))
    {
        return present;
    }
    if (m_Charset.GetCount() >= CHARSET_MAX)
    {
        return nullptr;
    }
    u32* slot = m_Charset.Insert(codePoint);
    if (slot != nullptr)
    {
        *slot = codePoint;
    }
    return slot;
}

// Compares as unsigned, so context -1 matches the key 0xFFFFFFFF.
bool CKTextManager::DefaultVariantFilter(u32, s32 context, u32 variantKey)
{
    return u32(context) == variantKey;
}

// Makes every variable expand to nothing until the game sets its own callback.
void CKTextManager::DefaultVariableCallback(u32, s32, const CKStrUTF8&, CKStrUTF8& out)
{
    out.Clear();
}
