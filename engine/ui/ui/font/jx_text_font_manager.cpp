/*
 * Finds the fonts in the fonts folder, loads them on request and shares them by reference count.
 * The scan fills tables from names to faces, files, aliases and bitmap descriptors, plus the
 * families that loading consults. A request is turned into a font id hashed from the resolved
 * name, size and style; a loaded id gains a reference, otherwise a font is built and registered
 * with its family. FindFont searches only loaded fonts, falling back to the nearest variant. Raw
 * font files are held in memory separately, with their own reference counts.
 */
#include "ui/font/jx_text_font_manager.h"

#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_node.h"
#include "ui/font/jx_text_bitmap_font.h"
#include "ui/font/jx_text_truetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// Looks the key up before inserting, so a repeated key reuses its slot and the later value
// replaces the earlier. Null when the map gives no slot.
template <class V> V* Put(CKHashMap<u32, V>& map, u32 key)
{
    V* slot = map.FindValue(key);
    return slot != nullptr ? slot : map.Insert(key);
}

// outSize must be at least 1, since the terminator is always written. The length test comes before
// the read of text[n], so a source without a terminator can be copied by its length.
void CopyText(char* out, u32 outSize, const char* text, u32 length = 0xFFFFFFFFu)
{
    u32 n = 0;
    while (n + 1 < outSize && n < length && text[n] != 0)
    {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b)
    {
        // Only ASCII letters are folded; bytes of UTF-8 sequences must match exactly.
        const char ca = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
        const char cb = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
        if (ca != cb)
        {
            return false;
        }
    }
    return *a == *b;
}

// A name as the fonts keep it: at most 127 bytes, cut before a character
// that does not fit whole.
struct SName
{
    // Cuts exactly as CKTextFont::SetName does, so a key made from a requested name equals the key
    // made later from the registered font's name.
    explicit SName(const char* name)
    {
        name = name != nullptr ? name : "";
        u32 length = u32(std::strlen(name));
        if (length > CKTextFont::NAME_SIZE - 1)
        {
            length = CKTextFont::NAME_SIZE - 1;
            while (length > 0 && (u8(name[length]) & 0xC0) == 0x80)
            {
                --length;
            }
        }
        std::memcpy(m_Text, name, length);
        m_Text[length] = 0;
    }
    char m_Text[CKTextFont::NAME_SIZE];
};

void CutAt(char* text, const char* pattern)
{
    if (char* found = std::strstr(text, pattern))
    {
        *found = 0;
    }
}

// The whole file; null (size 0) when it cannot be opened or read.
u8* ReadWhole(const char* path, u32* size)
{
    *size = 0;
    std::unique_ptr<CKFile> file(KFileOpen(path, eRead, KFILE_FLAG_QUIET));
    if (file == nullptr)
    {
        return nullptr;
    }
    const u32 bytes = file->GetFileSize();
    // An empty file still gets one byte, so null means failure alone.
    u8* data = static_cast<u8*>(KMemory::Alloc(bytes != 0 ? bytes : 1, 16));
    if (bytes != 0 && !file->Read(data, bytes))
    {
        KMemory::Free(data);
        return nullptr;
    }
    *size = bytes;
    return data;
}

} // namespace

bool CKTextFontVariant::operator==(const CKTextFontVariant& other) const
{
    // The outline width is a float and is compared with a small tolerance; the other fields must
    // be equal.
    return m_Size == other.m_Size && m_Bold == other.m_Bold && m_Italic == other.m_Italic &&
           m_Outline == other.m_Outline && std::fabs(m_OutlineWidth - other.m_OutlineWidth) < 0.00001f;
}

CKTextFontManager::CKTextFontManager()
    : m_Fonts(MAX_FONTS, MAX_FONTS), m_References(MAX_FONTS, MAX_FONTS), m_FontFiles(MAX_FONTS, MAX_FONTS),
      m_Faces(MAX_FONTS, MAX_FONTS), m_BitmapFonts(MAX_FONTS, MAX_FONTS), m_Families(MAX_FAMILIES, MAX_FAMILIES),
      m_FileNames(MAX_FAMILIES, MAX_FAMILIES), m_Aliases(MAX_FAMILIES, MAX_FAMILIES)
{
    // When FreeType does not start, m_Library stays null and the scan registers no TrueType faces;
    // bitmap descriptors are still scanned.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0)
    {
        m_Library = library;
    }
    ScanFolder();
}

CKTextFontManager::~CKTextFontManager()
{
    // Fonts go before the library, because FT_Done_FreeType also destroys the faces still open on
    // it.
    ReleaseAll();
    if (m_Library != nullptr)
    {
        FT_Done_FreeType(m_Library);
    }
}

void CKTextFontManager::ReleaseAll()
{
    m_Fonts.ForEach(
        [](u32, CKTextFont* font)
        {
            font->Release();
            delete font;
        });
    m_Fonts.Clear();
    ClearFontFiles();
    m_Families.ForEach([](u32, SFamily* family) { delete family; });
    m_Families.Clear();
}

void CKTextFontManager::Reset()
{
    // The counts are cleared along with the fonts: a count left behind would make AddReference
    // report a deleted font as loaded. Clearing m_Scanned lets ScanFolder rebuild the name tables.
    ReleaseAll();
    m_References.Clear();
    m_Faces.Clear();
    m_BitmapFonts.Clear();
    m_FileNames.Clear();
    m_Aliases.Clear();
    m_Scanned = false;
    m_CacheDisabled = false;
    ScanFolder();
}

u32 CKTextFontManager::NameKey(const char* name)
{
    // Names that differ only in case share one key, and null counts as the empty name.
    return KCRC32StringNoCase(name != nullptr ? name : "");
}

// ---- scan ---------------------------------------------------------------------------------------

void CKTextFontManager::ScanFolder()
{
    if (m_Scanned)
    {
        return;
    }
    // Set before the work, so an empty folder is not scanned again on the next request.
    m_Scanned = true;
    CKFileList list;
    KFileFindFiles(FOLDER, &list);
    for (CKFileListEntry* entry = list.m_Head; entry != nullptr; entry = entry->m_Next)
    {
        if (entry->m_IsFolder != 0)
        {
            continue;
        }
        char extension[16];
        KPathGetExtension(entry->m_Name, extension, sizeof extension);
        char path[KFILE_MAX_PATH];
        // A result that fills the buffer is treated as cut, and the file is skipped rather than
        // registered under a wrong path.
        if (KStrFormatN(path, sizeof path, "%s/%s", FOLDER, entry->m_Name) >= sizeof path - 1)
        {
            continue;
        }
        char registered[FACE_NAME_SIZE] = {0};
        u32 kind = 0;
        if (EqualsNoCase(extension, "ttf"))
        {
            ScanTrueType(entry->m_Name, path, registered, sizeof registered);
            kind = 1;
        }
        else if (EqualsNoCase(extension, "xml") || EqualsNoCase(extension, "xmc"))
        {
            ScanBitmap(path, EqualsNoCase(extension, "xmc"), registered, sizeof registered);
        }
        else
        {
            continue;
        }
        // An empty name means the file could not be read or has no name. The first file of a name
        // creates the family and fixes its kind; later ones keep it.
        if (registered[0] != 0 && !m_Families.Contains(NameKey(registered)))
        {
            AddFamily(registered, kind);
        }
    }
}

void CKTextFontManager::ScanTrueType(const char* fileName, const char* path, char* registered, u32 registeredSize)
{
    u32 size = 0;
    u8* bytes = ReadWhole(path, &size);
    FT_Face face = nullptr;
    // The tests run in this order so that FreeType gets neither a null buffer nor a null library.
    // On failure registered stays empty and no family is added.
    if (bytes == nullptr || m_Library == nullptr || FT_New_Memory_Face(m_Library, bytes, FT_Long(size), 0, &face) != 0)
    {
        if (bytes != nullptr)
        {
            KMemory::Free(bytes);
        }
        return;
    }
    const char* family = face->family_name != nullptr ? face->family_name : "";
    char faceName[FACE_NAME_SIZE];
    CopyText(faceName, sizeof faceName, SName(family).m_Text);
    FT_SfntName record;
    // The record's text becomes the family's alias. A leading zero byte turns it down, as in
    // big-endian UTF-16 text that starts with an ASCII letter. The text has no terminator, hence
    // the copy by length; it belongs to the face and must be copied before FT_Done_Face.
    if (FT_Get_Sfnt_Name(face, 6, &record) == 0 && record.string_len != 0 && record.string[0] != 0)
    {
        if (SAlias* alias = Put(m_Aliases, NameKey(family)))
        {
            CopyText(alias->m_Text, sizeof alias->m_Text, reinterpret_cast<const char*>(record.string),
                     record.string_len);
        }
    }
    else if (face->style_name != nullptr)
    {
        const char* style = face->style_name;
        if (std::strcmp(style, "Bold") == 0 || std::strcmp(style, "Italic") == 0 ||
            std::strcmp(style, "Bold Italic") == 0)
        {
            // Reached only without a usable record. Family "Arial" with style "Bold" becomes the
            // face "Arial Bold", the form MakeFontFileKey builds for a bold request. Styles other
            // than these three keep the bare family name.
            KStrFormatN(faceName, sizeof faceName, "%s %s", family, style);
            CopyText(faceName, sizeof faceName, SName(faceName).m_Text);
        }
    }
    char base[KFILE_MAX_PATH];
    KPathGetBaseName(fileName, base, sizeof base);
    // A file name leads to its face name here, and the face name to the path in m_Faces below;
    // ResolveFontName follows both steps.
    if (SFaceName* slot = Put(m_FileNames, NameKey(base)))
    {
        CopyText(slot->m_Text, sizeof slot->m_Text, faceName);
    }
    if (SPath* slot = Put(m_Faces, NameKey(faceName)))
    {
        CopyText(slot->m_Text, sizeof slot->m_Text, path);
    }
    // The face reads from the buffer for as long as it is open, so it is closed before the bytes
    // are freed.
    FT_Done_Face(face);
    KMemory::Free(bytes);
    u32 i = 0;
    for (; faceName[i] != 0 && i + 1 < registeredSize; ++i)
    {
        // The family name is handed back in lower case (ASCII only); the tables above keep the
        // original spelling.
        registered[i] = faceName[i] >= 'A' && faceName[i] <= 'Z' ? char(faceName[i] + 32) : faceName[i];
    }
    registered[i] = 0;
}

void CKTextFontManager::ScanBitmap(const char* path, bool compiled, char* registered, u32 registeredSize)
{
    (void)compiled;
    std::unique_ptr<CKXmlNode> root(KTextLoadFontDescriptor(path));
    if (root == nullptr)
    {
        return;
    }
    CKTextFontStyle style;
    style.m_OutlineWidth = 1.0f;
    CKStrUTF8 full;
    s32 size = 12;
    if (const CKXmlNode* settings = root->GetChild("settings"))
    {
        settings->GetAttribute("name", full);
        size = settings->GetAttributeInt("size", 12);
        style.m_Bold = settings->GetAttributeBool("bold", false);
        style.m_Italic = settings->GetAttributeBool("italic", false);
        style.m_Outline = settings->GetAttributeBool("outline", false);
    }
    const SName name(full.GetText());
    // The descriptor is filed under the id of its own name, size and style, with default charset
    // flags and no extra code points. LoadFont finds it only when a request gives the same id. The
    // outline width set above is not part of the id.
    if (SPath* slot = Put(m_BitmapFonts, MakeFontId(name.m_Text, &style, size)))
    {
        CopyText(slot->m_Text, sizeof slot->m_Text, path);
    }
    CopyText(registered, registeredSize, name.m_Text);
}

CKTextFontManager::SFamily* CKTextFontManager::AddFamily(const char* name, u32 kind)
{
    // Callers check first that the name has no family yet. The map owns the object until
    // ReleaseAll deletes it; kind 1 is TrueType and 0 is bitmap.
    SFamily** slot = m_Families.Insert(NameKey(name));
    if (slot == nullptr)
    {
        return nullptr;
    }
    *slot = new SFamily();
    (*slot)->m_Kind = kind;
    (*slot)->m_Variants.Init(2, MAX_VARIANTS);
    return *slot;
}

// ---- names and ids ------------------------------------------------------------------------------

bool CKTextFontManager::ResolveFontName(char* out, u32 outSize, const char* name, bool allowAlias) const
{
    name = name != nullptr ? name : "";
    // Tries the name as a face, then as a file name, then as a family with an alias. True means
    // out holds a path; on false it holds the last name tried, which is the alias text if one was
    // followed. MakeFontId relies on that, as it hashes out either way.
    if (const SPath* face = m_Faces.FindValue(NameKey(name)))
    {
        CopyText(out, outSize, face->m_Text);
        return true;
    }
    CopyText(out, outSize, name);
    if (const SFaceName* faceName = m_FileNames.FindValue(NameKey(name)))
    {
        if (const SPath* face = m_Faces.FindValue(NameKey(faceName->m_Text)))
        {
            CopyText(out, outSize, face->m_Text);
            return true;
        }
        return false;
    }
    if (allowAlias)
    {
        if (const SAlias* alias = m_Aliases.FindValue(NameKey(name)))
        {
            // The second call runs with aliases off, so aliases that name each other cannot
            // recurse without end.
            char copy[ALIAS_SIZE];
            CopyText(copy, sizeof copy, alias->m_Text);
            return ResolveFontName(out, outSize, copy, false);
        }
    }
    return false;
}

u32 CKTextFontManager::MakeFontId(const char* name, const CKTextFontStyle* style, s32 size) const
{
    char resolved[KFILE_MAX_PATH];
    // A face name and its file name both resolve to the same path and so share an id. A bitmap
    // font's name normally resolves to no path and is hashed as it stands.
    ResolveFontName(resolved, sizeof resolved, SName(name).m_Text, true);
    const CKTextFontStyle plain;
    const CKTextFontStyle& s = style != nullptr ? *style : plain;
    const u32 extras = s.m_ExtraCount != 0 && s.m_ExtraCodePoints != nullptr
                           ? KCRC32Buffer(s.m_ExtraCodePoints, s.m_ExtraCount * 4)
                           : 0;
    // The CRC-32 of the text name + "%d%d%d%d%d%d", hashed in pieces.
    u32 crc = KCRC32Update(0, resolved, u32(std::strlen(resolved)));
    // Size 12, bold, with default charset flags and no extras is hashed as "1210010" after the
    // name. The outline width is left out, so requests that differ only in it share the font
    // loaded first.
    const s32 numbers[6] = {size, s.m_Bold, s.m_Italic, s.m_Outline, s32(s.m_CharsetFlags), s32(extras)};
    for (s32 n : numbers)
    {
        char digits[12];
        u32 at = sizeof digits;
        // Negating as unsigned also works for the smallest s32. Its ten digits and the sign fit
        // the 12 bytes; no terminator is needed, since the length is passed on.
        u32 magnitude = n < 0 ? 0u - u32(n) : u32(n);
        // The body runs at least once, so zero gives the digit "0".
        do
        {
            digits[--at] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (n < 0)
        {
            digits[--at] = '-';
        }
        crc = KCRC32Update(crc, digits + at, sizeof digits - at);
    }
    return crc;
}

const char* CKTextFontManager::GetFaceName(const char* fontFileName) const
{
    char base[KFILE_MAX_PATH];
    KPathGetBaseName(fontFileName != nullptr ? fontFileName : "", base, sizeof base);
    const SFaceName* face = m_FileNames.FindValue(NameKey(base));
    // The result is either the table's own text, which goes with Reset, or the caller's pointer
    // unchanged, which may be null.
    return face != nullptr ? face->m_Text : fontFileName;
}

const CKTextFontManager::SFamily* CKTextFontManager::GetFamily(const char* name) const
{
    SFamily* const* family = m_Families.FindValue(NameKey(SName(name).m_Text));
    return family != nullptr ? *family : nullptr;
}

const char* CKTextFontManager::GetAlias(const char* familyName) const
{
    const SAlias* alias = m_Aliases.FindValue(NameKey(familyName));
    return alias != nullptr ? alias->m_Text : nullptr;
}

u32 CKTextFontManager::GetReferenceCount(u32 fontId) const
{
    const u32* count = m_References.FindValue(fontId);
    return count != nullptr ? *count : 0;
}

// ---- fonts --------------------------------------------------------------------------------------

u32 CKTextFontManager::LoadFont(const char* name, s32 size, const CKTextFontStyle* style)
{
    // Each call that returns a nonzero id adds one reference, to be paired with one ReleaseFont.
    // Zero means the name is unknown or the font could not be made.
    ScanFolder();
    const SName cut(name);
    name = cut.m_Text;
    const char* use = name;
    // The alias is consulted only when no family has the requested name.
    if (!m_Families.Contains(NameKey(name)))
    {
        const SAlias* alias = m_Aliases.FindValue(NameKey(name));
        if (alias == nullptr)
        {
            return 0;
        }
        use = alias->m_Text;
    }
    char chosen[ALIAS_SIZE];
    CopyText(chosen, sizeof chosen, use);
    const u32 id = MakeFontId(chosen, style, size);
    // A bitmap descriptor with exactly this id is preferred to a TrueType face.
    if (const SPath* descriptor = m_BitmapFonts.FindValue(id))
    {
        SPath path = *descriptor;
        return LoadBitmapFont(chosen, path.m_Text, size, style);
    }
    const SFamily* family = GetFamily(chosen);
    if (family == nullptr)
    {
        family = GetFamily(name);
    }
    // A bitmap family without a matching descriptor ends in 0, because its glyphs exist only in
    // the sizes and styles the descriptors give.
    if (family != nullptr && family->m_Kind == 1)
    {
        return LoadTrueTypeFont(chosen, style, size);
    }
    return 0;
}

u32 CKTextFontManager::AddReference(u32 id)
{
    // Zero tells the caller that the font is not loaded and must be built.
    u32* count = m_References.FindValue(id);
    if (count == nullptr)
    {
        return 0;
    }
    ++*count;
    return id;
}

u32 CKTextFontManager::LoadBitmapFont(const char* name, const char* path, s32 size, const CKTextFontStyle* style)
{
    const u32 id = MakeFontId(name, style, size);
    if (AddReference(id) != 0)
    {
        return id;
    }
    CKTextBitmapFont* font = new CKTextBitmapFont(this);
    const bool built = font->Load(path);
    return RegisterFont(built, id, font, name, size, style);
}

u32 CKTextFontManager::LoadTrueTypeFont(const char* name, const CKTextFontStyle* style, s32 size)
{
    if (size <= 0)
    {
        return 0;
    }
    const u32 id = MakeFontId(name, style, size);
    if (AddReference(id) != 0)
    {
        return id;
    }
    // Checked before Init so that no font is built that RegisterFont would then refuse.
    if (m_Fonts.GetCount() >= MAX_FONTS)
    {
        return 0;
    }
    CKTextTrueTypeFont* font = new CKTextTrueTypeFont(this);
    const bool built = font->Init(name, size, style);
    return RegisterFont(built, id, font, name, size, style);
}

u32 CKTextFontManager::RegisterFont(bool built, u32 id, CKTextFont* font, const char* name, s32 size,
                                    const CKTextFontStyle* style)
{
    // Takes ownership of the font whatever the outcome: it is stored, or released and deleted
    // here. Both table entries are needed, so a font entry without a count entry is taken out
    // again.
    CKTextFont** slot = built && m_Fonts.GetCount() < MAX_FONTS ? m_Fonts.Insert(id) : nullptr;
    u32* count = slot != nullptr ? m_References.Insert(id) : nullptr;
    if (count == nullptr)
    {
        if (slot != nullptr)
        {
            m_Fonts.Remove(id);
        }
        font->Release();
        delete font;
        return 0;
    }
    font->SetName(name);
    font->SetSize(u32(size));
    font->SetStyle(style);
    *slot = font;
    *count = 1;
    // The family is looked up by the font's stored name, the same key ReleaseFont uses later. A
    // font loaded under an alias may have no family yet and gets one here.
    SFamily** family = m_Families.FindValue(NameKey(font->GetName()));
    SFamily* owner = family != nullptr ? *family : AddFamily(font->GetName(), font->IsTrueType() ? 1 : 0);
    if (owner != nullptr)
    {
        owner->m_Variants.PushBack(
            {size, u8(font->IsBold()), u8(font->IsItalic()), u8(font->IsOutlined()), font->GetOutlineWidth()});
    }
    return id;
}

CKTextFont* CKTextFontManager::GetFont(u32 fontId) const
{
    CKTextFont* const* font = m_Fonts.FindValue(fontId);
    return font != nullptr ? *font : nullptr;
}

void CKTextFontManager::ReleaseFont(u32 fontId)
{
    u32* count = m_References.FindValue(fontId);
    // An unknown id is ignored, and only the last reference goes on to delete the font.
    if (count == nullptr || --*count != 0)
    {
        return;
    }
    // The pointer is fetched before the entries are removed, since afterwards the id no longer
    // leads to it.
    CKTextFont* font = GetFont(fontId);
    m_References.Remove(fontId);
    m_Fonts.Remove(fontId);
    if (font == nullptr)
    {
        return;
    }
    if (SFamily** family = m_Families.FindValue(NameKey(font->GetName())))
    {
        // Rebuilt from the font with the same fields RegisterFont stored, so the comparison finds
        // its entry. A stale entry would make FindFont choose a font that is no longer loaded.
        const CKTextFontVariant variant = {s32(font->GetSize()), u8(font->IsBold()), u8(font->IsItalic()),
                                           u8(font->IsOutlined()), font->GetOutlineWidth()};
        CKArray<CKTextFontVariant>& variants = (*family)->m_Variants;
        for (u32 i = 0; i < variants.GetCount(); ++i)
        {
            if (variants[i] == variant)
            {
                // The swap changes the order of the list. Only one entry goes, because fonts that
                // differ just in charset flags or extra code points have equal variants, one for
                // each font.
                variants.RemoveAtSwap(i);
                break;
            }
        }
    }
    font->Release();
    delete font;
}

CKTextFont* CKTextFontManager::FindFont(const char* name, s32 size, const CKTextFontStyle* style) const
{
    char cut[CKTextFont::NAME_SIZE];
    CopyText(cut, sizeof cut, SName(name).m_Text);
    // The cuts are case-sensitive and drop everything after the match too: "Arial Regular" becomes
    // "Arial", and so does "Arial Narrow Bold".
    CutAt(cut, " Regular");
    CutAt(cut, "-Regular");
    CutAt(cut, " Narrow");
    // Neither this lookup nor the fallback loads a font or adds a reference, so the pointer is
    // good only while someone else holds the font.
    if (CKTextFont* font = GetFont(MakeFontId(cut, style, size)))
    {
        return font;
    }
    const SFamily* family = GetFamily(cut);
    if (family == nullptr || family->m_Variants.GetCount() == 0)
    {
        return nullptr;
    }
    const u8 bold = style != nullptr ? style->m_Bold : 0;
    const u8 italic = style != nullptr ? style->m_Italic : 0;
    const u8 outline = style != nullptr ? style->m_Outline : 0;
    const auto nearest = [&](bool matchFlags) -> s32
    {
        s32 best = -1;
        s32 bestDistance = 9999;
        for (u32 i = 0; i < family->m_Variants.GetCount(); ++i)
        {
            const CKTextFontVariant& v = family->m_Variants[i];
            if (matchFlags && (v.m_Bold != bold || v.m_Italic != italic || v.m_Outline != outline))
            {
                continue;
            }
            s32 distance = v.m_Size > size ? v.m_Size - size : size - v.m_Size;
            // The cap keeps every distance below the starting 9999, so any candidate that passes
            // the flag test can be chosen.
            distance = distance > 9998 ? 9998 : distance;
            // The strict comparison keeps the earlier entry on a tie: for size 15 with 12 and 18
            // loaded, whichever is listed first wins.
            if (distance < bestDistance)
            {
                best = s32(i);
                bestDistance = distance;
            }
        }
        return best;
    };
    s32 chosen = nearest(true);
    // A variant with the same bold, italic and outline flags is preferred at any distance;
    // otherwise the nearest size of any style is taken. The list is not empty here, so the second
    // pass always gives an index.
    chosen = chosen >= 0 ? chosen : nearest(false);
    const CKTextFontVariant& v = family->m_Variants[u32(chosen)];
    CKTextFontStyle st;
    st.m_Bold = v.m_Bold;
    st.m_Italic = v.m_Italic;
    st.m_Outline = v.m_Outline;
    st.m_OutlineWidth = v.m_OutlineWidth;
    // A variant does not record charset flags, yet they are part of the id. The default value is
    // tried first, then 254; a font loaded with other flags or with extra code points is not found
    // this way and the result is null.
    if (CKTextFont* font = GetFont(MakeFontId(cut, &st, v.m_Size)))
    {
        return font;
    }
    st.m_CharsetFlags = 254;
    return GetFont(MakeFontId(cut, &st, v.m_Size));
}

// ---- font files ---------------------------------------------------------------------------------

u32 CKTextFontManager::MakeFontFileKey(const char* name, const CKTextFontStyle* style) const
{
    char text[KFILE_MAX_PATH];
    CopyText(text, sizeof text, name != nullptr ? name : "");
    // "Arial" with bold and italic becomes "Arial Bold Italic", while a name that already contains
    // the word is not given it twice. LoadFontFile repeats these steps and must stay in step with
    // them, or the key and the file read would differ.
    if (style != nullptr && style->m_Bold != 0 && std::strstr(text, "Bold") == nullptr)
    {
        KStrFormatN(text + std::strlen(text), u32(sizeof text - std::strlen(text)), " Bold");
    }
    if (style != nullptr && style->m_Italic != 0 && std::strstr(text, "Italic") == nullptr)
    {
        KStrFormatN(text + std::strlen(text), u32(sizeof text - std::strlen(text)), " Italic");
    }
    char resolved[KFILE_MAX_PATH];
    // Zero stands for a name that leads to no file; LoadFontFile gives up on it and stores nothing
    // under it.
    if (!ResolveFontName(resolved, sizeof resolved, text, true))
    {
        return 0;
    }
    char relative[KPATH_LONG];
    CKFilePath root(KGetDataRoot());
    // Hashing the path relative to the data root keeps the key free of where the data is
    // installed.
    root.GetRelativePath(resolved, relative, sizeof relative);
    return KCRC32String(relative);
}

bool CKTextFontManager::LoadFontFile(const char* faceName, const CKTextFontStyle* style)
{
    if (m_CacheDisabled)
    {
        return false;
    }
    ScanFolder();
    const u32 key = MakeFontFileKey(faceName, style);
    if (key == 0)
    {
        return false;
    }
    // A file already held gains no reference here, so a single UnloadFontFile undoes any number of
    // loads.
    if (m_FontFiles.Contains(key))
    {
        return true;
    }
    char text[KFILE_MAX_PATH];
    CopyText(text, sizeof text, faceName != nullptr ? faceName : "");
    if (style != nullptr && style->m_Bold != 0 && std::strstr(text, "Bold") == nullptr)
    {
        KStrFormatN(text + std::strlen(text), u32(sizeof text - std::strlen(text)), " Bold");
    }
    if (style != nullptr && style->m_Italic != 0 && std::strstr(text, "Italic") == nullptr)
    {
        KStrFormatN(text + std::strlen(text), u32(sizeof text - std::strlen(text)), " Italic");
    }
    char path[KFILE_MAX_PATH];
    // The result needs no test: a nonzero key already shows that this name resolves to a path.
    ResolveFontName(path, sizeof path, text, true);
    u32 size = 0;
    u8* bytes = ReadWhole(path, &size);
    if (bytes == nullptr)
    {
        return false;
    }
    // The table owns the entry with a starting count of 1. When there is no room, the bytes just
    // read are freed here.
    SFontFile** slot = m_FontFiles.Insert(key);
    if (slot == nullptr)
    {
        KMemory::Free(bytes);
        return false;
    }
    *slot = new SFontFile{1, size, bytes};
    return true;
}

CKTextFontManager::SFontFile* CKTextFontManager::AcquireFontFile(u32 key)
{
    SFontFile** file = m_FontFiles.FindValue(key);
    if (file == nullptr)
    {
        return nullptr;
    }
    // The caller must give this reference back through ReleaseFontFile. Until then the bytes stay
    // valid, even if the file is unloaded from the table meanwhile.
    ++(*file)->m_References;
    return *file;
}

void CKTextFontManager::ReleaseFontFile(SFontFile* file)
{
    // Does not touch the table, so the table's own reference may be dropped only as its entry is
    // removed.
    if (file != nullptr && --file->m_References == 0)
    {
        KMemory::Free(file->m_Bytes);
        delete file;
    }
}

void CKTextFontManager::UnloadFontFile(const char* faceName, const CKTextFontStyle* style)
{
    SFontFile* file = nullptr;
    // Remove hands the pointer out, and then only the table's reference is dropped; other holders
    // keep the bytes until they release them.
    if (m_FontFiles.Remove(MakeFontFileKey(faceName, style), file))
    {
        ReleaseFontFile(file);
    }
}

void CKTextFontManager::ClearFontFiles()
{
    // Drops one reference per entry, the table's own, so files acquired elsewhere outlive the
    // clearing.
    m_FontFiles.ForEach([](u32, SFontFile* file) { ReleaseFontFile(file); });
    m_FontFiles.Clear();
}
