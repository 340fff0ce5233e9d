/*
 * Builds a bitmap font of one pixel size from a TrueType file. Init gathers the code points, opens
 * the face on the cached file bytes, renders each glyph to a bitmap in memory, tabulates the
 * kerning, then packs the bitmaps into one texture page and frees them. What remains is the glyph
 * records with their page positions, the kerning table and the open face, which still answers for
 * code points outside the built set. The steps share the maps keyed by code point, so their order
 * matters: kerning needs the glyph indices, and the page size needs the finished glyph sizes.
 */
#include "ui/font/jx_text_truetype_font.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "kavu/resource/kavu_resource_path.h"
#include "kavu/texture/kavu_texture.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/text/jx_text_manager.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TAGS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// Both ends are included, so a single code point is written as a range with equal ends.
struct SRange
{
    u32 m_First;
    u32 m_Last;
};

// Latin supplement and Central European letters.
constexpr SRange LATIN[] = {
    {0x22, 0x22},   {0x8C, 0x8C},     {0x8E, 0x8E},     {0x9C, 0x9C},     {0x9E, 0x9F},   {0xA1, 0xA1},
    {0xAC, 0xAC},   {0xAE, 0xAE},     {0xBF, 0xC2},     {0xC4, 0xCF},     {0xD1, 0xD6},   {0xD8, 0xDD},
    {0xDF, 0xE2},   {0xE4, 0xEF},     {0xF1, 0xF6},     {0xF8, 0xFD},     {0xFF, 0xFF},   {0x104, 0x107},
    {0x10C, 0x10D}, {0x118, 0x11B},   {0x11E, 0x11F},   {0x130, 0x131},   {0x141, 0x144}, {0x148, 0x148},
    {0x150, 0x151}, {0x158, 0x15B},   {0x15E, 0x161},   {0x164, 0x165},   {0x16E, 0x16F}, {0x171, 0x171},
    {0x179, 0x17E}, {0x2013, 0x2013}, {0x20AC, 0x20AC}, {0x2640, 0x2640},
};
constexpr SRange CYRILLIC[] = {{0x400, 0x481}, {0xAB, 0xAB}, {0xBB, 0xBB}};
constexpr SRange GREEK[] = {{0x374, 0x375}, {0x37A, 0x37A}, {0x37E, 0x37E},
                            {0x384, 0x38A}, {0x38C, 0x38C}, {0x38E, 0x3CE}};
constexpr const char PUNCTUATION[] = "'\\?!:-.,;/*+&~()[]_<>= #|$%";

// Collects code points in the order they are first added. The flag groups overlap with each other
// and with the text manager's set, so m_Seen drops repeats, and Init can take the length of the
// list as the number of distinct glyphs.
class CCharsetBuilder
{
public:
    explicit CCharsetBuilder(CKArray<u32>& out) : m_Out(out), m_Seen(512, 0xFFFFFFFFu) {}
    void Add(u32 c)
    {
        if (!m_Seen.Contains(c) && m_Seen.Insert(c) != nullptr)
        {
            m_Out.PushBack(c);
        }
    }
    // The last value is included, so it must stay below 0xFFFFFFFF or the counter would wrap and
    // the loop would not end. A skip value of 0 leaves nothing out of the ranges used here, since
    // none of them contains 0.
    void AddRange(u32 first, u32 last, u32 skipA = 0, u32 skipB = 0)
    {
        for (u32 c = first; c <= last; ++c)
        {
            if (c != skipA && c != skipB)
            {
                Add(c);
            }
        }
    }
    template <size_t N> void AddRanges(const SRange (&ranges)[N], u32 skipA = 0, u32 skipB = 0)
    {
        for (const SRange& r : ranges)
        {
            AddRange(r.m_First, r.m_Last, skipA, skipB);
        }
    }
    // Handles bits 2 to 0x20 of the charset flags; bits 1, 0x40 and 0x80 are left to BuildCharset.
    void AddBasic(u32 flags, bool defaults)
    {
        if ((flags & 2) != 0)
        {
            AddRange('A', 'Z');
        }
        if ((flags & 4) != 0)
        {
            AddRange('a', 'z');
        }
        if ((flags & 8) != 0)
        {
            AddRange('0', '9');
            Add('+');
            Add('-');
        }
        if ((flags & 0x10) != 0)
        {
            for (const char* p = PUNCTUATION; *p != 0; ++p)
            {
                Add(u8(*p));
            }
        }
        if ((flags & 0x20) != 0)
        {
            // The default set leaves out 0x8E and 0x9E. The range 0x9E to 0x9F then still yields
            // 0x9F.
            AddRanges(LATIN, defaults ? 0x8E : 0, defaults ? 0x9E : 0);
        }
    }

private:
    CKArray<u32>& m_Out;
    CKHashMap<u32, u8> m_Seen;
};

// A horizontal run of pixels with one coverage value. Y grows upwards, as in FreeType outlines, so
// rows must be flipped when spans are written to a bitmap.
struct SSpan
{
    s32 m_X;
    s32 m_Y;
    s32 m_Length;
    u8 m_Coverage;
};

// FreeType calls this with the spans of one scanline at a time; user is the vector that
// RenderSpans put in the raster parameters.
void CollectSpans(int y, int count, const FT_Span* spans, void* user)
{
    std::vector<SSpan>* out = static_cast<std::vector<SSpan>*>(user);
    for (int i = 0; i < count; ++i)
    {
        out->push_back({spans[i].x, y, spans[i].len, spans[i].coverage});
    }
}

void RenderSpans(FT_Library library, FT_Outline* outline, std::vector<SSpan>* out)
{
    // Room for a few spans per row of the outline's box: grown span by span,
    // the list was copied over again several times for every glyph.
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    // The box is in 1/64 pixel, and the 2 extra rows cover partly touched rows at both ends. A box
    // from -128 to 640 gives 768 / 64 + 2 = 14 rows and room for 56 spans. The figure is just a
    // hint: outside the limits below, the vector grows by itself.
    const FT_Pos rows = (box.yMax - box.yMin) / 64 + 2;
    if (rows > 0 && rows < 4096)
    {
        out->reserve(size_t(rows) * 4);
    }
    FT_Raster_Params params;
    std::memset(&params, 0, sizeof params);
    // In direct mode the rasteriser hands its spans to the callback and needs no target bitmap, so
    // the glyph's size need not be known beforehand.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = CollectSpans;
    params.user = out;
    FT_Outline_Render(library, outline, &params);
}

} // namespace

CKTextTrueTypeFont::~CKTextTrueTypeFont()
{
    FreeBitmaps();
    CKTextTrueTypeFont::Release();
}

// The face must go before the file: FreeType reads a memory face from the caller's bytes without
// copying them. The pointers are cleared because the destructor runs this again after an explicit
// release.
void CKTextTrueTypeFont::Release()
{
    CKTextFont::Release();
    if (m_Face != nullptr)
    {
        FT_Done_Face(m_Face);
        m_Face = nullptr;
    }
    CKTextFontManager::ReleaseFontFile(m_File);
    m_File = nullptr;
}

// The map holds just the built code points that the face has a glyph for. Others are looked up in
// the face, which gives 0 for a missing glyph.
u32 CKTextTrueTypeFont::GlyphIndex(u32 codePoint) const
{
    const u32* index = m_GlyphIndices.FindValue(codePoint);
    return index != nullptr ? *index : FT_Get_Char_Index(m_Face, codePoint);
}

// Returns the adjustment in whole pixels. When both glyphs were built, the hash table alone
// decides and a missing pair means 0; otherwise the face is asked.
s32 CKTextTrueTypeFont::GetKerning(u32 left, u32 right) const
{
    if (!m_HasKerning || m_Face == nullptr)
    {
        return 0;
    }
    if (GetGlyph(left) != nullptr && GetGlyph(right) != nullptr)
    {
        // An empty table must leave here: the mask would become 0xFFFFFFFF and the probe would
        // index an array with no entries.
        if (m_Kerning.GetCount() == 0)
        {
            return 0;
        }
        // The left code point fills the upper half, so the order of the pair counts: 0x41 then
        // 0x56 gives 0x0000004100000056.
        const u64 key = u64(left) << 32 | right;
        const u32 mask = m_Kerning.GetCount() - 1;
        // The multiplication mixes the key and the shift keeps the top bits, which gives a slot
        // within the table. The loop has no bound of its own; it ends because LoadKerningPairs
        // leaves at least half of the slots empty.
        for (u32 slot = u32((key * 0x9E3779B97F4A7C15ull) >> m_KerningShift);; slot = (slot + 1) & mask)
        {
            const SKerning& entry = m_Kerning[slot];
            if (entry.m_Key == key)
            {
                return entry.m_Value;
            }
            if (entry.m_Key == ~u64(0))
            {
                return 0;
            }
        }
    }
    // A code point outside the built set: straight from the face.
    FT_Vector delta;
    if (FT_Get_Kerning(m_Face, GlyphIndex(left), GlyphIndex(right), FT_KERNING_DEFAULT, &delta) != 0)
    {
        return 0;
    }
    // FreeType gives 1/64 pixel, so a delta of -128 becomes -2.
    return s32(delta.x >> 6);
}

// Uses the font's own kern table to learn which pairs exist, which avoids asking the face about
// every combination of built glyphs. The values come from FT_Get_Kerning, already scaled to the
// pixel size, so that size must be set first.
void CKTextTrueTypeFont::LoadKerningPairs()
{
    FT_ULong length = 0;
    // With a null buffer and a length of 0, FreeType just reports the table's size. Fewer than 4
    // bytes cannot hold the version and the subtable count.
    if (!m_HasKerning || FT_Load_Sfnt_Table(m_Face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4)
    {
        return;
    }
    std::vector<u8> table(length);
    if (FT_Load_Sfnt_Table(m_Face, TTAG_kern, 0, table.data(), &length) != 0)
    {
        return;
    }
    // Table values are big-endian. A read past the end gives 0, so a truncated table cannot lead
    // outside the buffer.
    const auto u16At = [&](size_t at) -> u32
    { return at + 2 <= table.size() ? u32(table[at] << 8 | table[at + 1]) : 0; };
    // Glyph index -> the built code points that use it.
    std::vector<std::pair<u32, u32>> codes;
    m_GlyphIndices.ForEach([&](u32 code, u32 index) { codes.push_back({index, code}); });
    // Sorting by glyph index puts the code points sharing a glyph side by side, which the binary
    // search in users relies on. That search compares the index alone, so the 0 in its probe has
    // no effect.
    std::sort(codes.begin(), codes.end());
    const auto users = [&](u32 index)
    {
        return std::equal_range(codes.begin(), codes.end(), std::make_pair(index, 0u),
                                [](const std::pair<u32, u32>& a, const std::pair<u32, u32>& b)
                                { return a.first < b.first; });
    };
    std::vector<std::pair<u64, s32>> pairs;
    // Version 0 tables, as FreeType reads them: format 0 horizontal subtables.
    if (u16At(0) != 0)
    {
        return;
    }
    size_t at = 4;
    for (u32 t = 0, tables = u16At(2); t < tables && at + 6 <= table.size(); ++t)
    {
        const u32 size = u16At(at + 2), coverage = u16At(at + 4);
        // The high byte of the coverage is the format and its lowest bit marks horizontal kerning.
        // The 14 bytes are the 6-byte subtable header and the 8 bytes that precede the pairs.
        if ((coverage >> 8) == 0 && (coverage & 1) != 0 && at + 14 <= table.size())
        {
            const u32 count = u16At(at + 6);
            for (u32 i = 0; i < count && at + 14 + size_t(i) * 6 + 6 <= table.size(); ++i)
            {
                // Each pair takes 6 bytes: left glyph, right glyph, value. In a subtable at offset
                // 4, pair 2 starts at 4 + 14 + 12 = 30.
                const size_t p = at + 14 + size_t(i) * 6;
                const auto lefts = users(u16At(p)), rights = users(u16At(p + 2));
                if (lefts.first == lefts.second || rights.first == rights.second)
                {
                    continue;
                }
                FT_Vector delta;
                // A pair that comes to 0 whole pixels is left out, since a failed lookup gives 0
                // as well.
                if (FT_Get_Kerning(m_Face, u16At(p), u16At(p + 2), FT_KERNING_DEFAULT, &delta) != 0 ||
                    (delta.x >> 6) == 0)
                {
                    continue;
                }
                // The table names glyphs but lookups use code points, so each combination is
                // entered: two code points sharing the left glyph and one using the right give two
                // entries.
                for (auto l = lefts.first; l != lefts.second; ++l)
                {
                    for (auto r = rights.first; r != rights.second; ++r)
                    {
                        pairs.push_back({u64(l->second) << 32 | r->second, s32(delta.x >> 6)});
                    }
                }
            }
        }
        // A subtable size of 0 ends the walk; without this the same subtable would be read again
        // for each one still counted.
        at += size != 0 ? size : table.size();
    }
    if (pairs.empty())
    {
        return;
    }
    // At most half full, so that every probe ends at an empty slot soon.
    u32 bits = 1;
    // 100 pairs need 200 slots, which gives 8 bits and 256 slots. Repeated pairs merely make the
    // table roomier.
    while ((u64(1) << bits) < pairs.size() * 2)
    {
        ++bits;
    }
    const u32 size = 1u << bits;
    m_KerningShift = 64 - bits;
    m_Kerning.Reset(size, size);
    for (u32 i = 0; i < size; ++i)
    {
        // All bits set marks an empty slot. The array must be filled completely, because
        // GetKerning derives its mask from the element count.
        m_Kerning.PushBack({~u64(0), 0});
    }
    for (const std::pair<u64, s32>& pair : pairs)
    {
        // The hash and the step must match those in GetKerning, or stored pairs would not be
        // found. A repeated pair overwrites its own slot.
        for (u32 slot = u32((pair.first * 0x9E3779B97F4A7C15ull) >> m_KerningShift);; slot = (slot + 1) & (size - 1))
        {
            SKerning& entry = m_Kerning[slot];
            if (entry.m_Key == ~u64(0) || entry.m_Key == pair.first)
            {
                entry = {pair.first, pair.second};
                break;
            }
        }
    }
}

u32 CKTextTrueTypeFont::GetTextEffectKey()
{
    char path[512];
    return KCRC32String(Kavu::CanonicalResourcePath("text", path, sizeof path));
}

u32 CKTextTrueTypeFont::GetEffect() const
{
    // Computed at the first call and then shared by all fonts.
    static const u32 key = GetTextEffectKey();
    return key;
}

// Fills out with the distinct code points to render. Without a style the flags are 1, which means
// the text manager's own character set.
void CKTextTrueTypeFont::BuildCharset(const CKTextFontStyle* style, CKArray<u32>& out)
{
    out.Clear();
    CCharsetBuilder set(out);
    const u32 flags = style != nullptr ? style->m_CharsetFlags : 1;
    const CKTextManager* manager = CKTextManager::GetInstance();
    if ((flags & 1) != 0 && manager != nullptr)
    {
        manager->GetCharset().ForEach([&](u32 c, u32) { set.Add(c); });
    }
    set.AddBasic(flags, false);
    if ((flags & 0x40) != 0)
    {
        set.AddRanges(CYRILLIC);
    }
    if ((flags & 0x80) != 0)
    {
        set.AddRanges(GREEK);
    }
    if (style != nullptr && style->m_ExtraCodePoints != nullptr)
    {
        for (u32 i = 0; i < style->m_ExtraCount; ++i)
        {
            set.Add(style->m_ExtraCodePoints[i]);
        }
    }
    // Nothing was selected, for example with no style and no manager. 0x3E turns on every group of
    // AddBasic; 0xC3 and 0xE3 fill gaps that LATIN leaves between its ranges.
    if (out.GetCount() == 0)
    {
        set.AddBasic(0x3E, true);
        set.Add(0x40);
        set.Add(0xB5);
        set.Add(0xC3);
        set.Add(0xE3);
    }
    // Added after the empty test, so that the replacement character alone does not keep the
    // default set from being used.
    if (manager != nullptr && manager->m_ReplacementCodePoint != 0)
    {
        set.Add(manager->m_ReplacementCodePoint);
    }
}

// On failure the face and the file reference may already be held; they stay in the members until
// Release. Having no texture is not a failure: the glyph records and kerning are still built.
bool CKTextTrueTypeFont::Init(const char* faceName, s32 pixelSize, const CKTextFontStyle* style)
{
    if (pixelSize <= 0 || m_Manager == nullptr || m_Manager->GetLibrary() == nullptr)
    {
        return false;
    }
    CKArray<u32> codePoints;
    BuildCharset(style, codePoints);
    const u32 count = codePoints.GetCount();
    m_Glyphs.Init(count + 1, count + 1);
    m_Bitmaps.Init(count + 1, count + 1);
    m_GlyphIndices.Init(count + 1, count + 1);
    m_PixelSize = u32(pixelSize);

    if (!m_Manager->LoadFontFile(faceName, style))
    {
        return false;
    }
    // The font takes its own reference, which keeps the bytes alive for the face even if the cache
    // lets the file go.
    m_File = m_Manager->AcquireFontFile(m_Manager->MakeFontFileKey(faceName, style));
    if (m_File == nullptr ||
        FT_New_Memory_Face(m_Manager->GetLibrary(), m_File->m_Bytes, FT_Long(m_File->m_Size), 0, &m_Face) != 0)
    {
        m_Face = nullptr;
        return false;
    }
    // Must come before the glyphs and the kerning, as both are scaled by the face's current size.
    if (FT_Set_Pixel_Sizes(m_Face, m_PixelSize, m_PixelSize) != 0)
    {
        return false;
    }
    m_HasKerning = FT_HAS_KERNING(m_Face);
    const bool outlined = style != nullptr && style->m_Outline != 0;
    const f32 width = outlined ? style->m_OutlineWidth : 0.0f;
    // A glyph that is missing or fails to render does not fail the font; it just gets no record.
    for (u32 i = 0; i < count; ++i)
    {
        RenderGlyph(codePoints[i], outlined, width);
    }

    LoadKerningPairs();

    u32 pageWidth = 0, pageHeight = 0;
    if (!ChoosePage(&pageWidth, &pageHeight))
    {
        FreeBitmaps();
        return false;
    }
    m_PageWidth = pageWidth;
    m_PageHeight = pageHeight;

    u8* page = nullptr;
    Kavu::CTexture* texture = nullptr;
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        char name[64];
        // At most 13 characters of the face name are used, so the result fits the buffer with any
        // pixel size.
        KStrFormatN(name, sizeof name, "__font_%.13s_%d", faceName != nullptr ? faceName : "", pixelSize);
        // Outlined glyphs need four bytes per pixel to keep border and body apart; plain ones need
        // one byte of coverage.
        textures->CreateEmptyTexture(name, true, pageWidth, pageHeight,
                                     outlined ? Kavu::CTexture::eFormatARGB32 : Kavu::CTexture::eFormatL8, &m_Page);
        texture = m_Page.GetTexture();
        page = texture != nullptr ? static_cast<u8*>(texture->Lock()) : nullptr;
        if (page != nullptr)
        {
            // PackGlyph writes just the glyph rectangles, so the gaps between them would otherwise
            // keep whatever the locked memory held.
            std::memset(page, 0, size_t(texture->GetRowPitch()) * pageHeight);
        }
    }
    SPacker packer;
    // Counted in pixels, not bytes: a pitch of 1024 bytes is 256 pixels on an outlined page.
    const u32 stride = page != nullptr ? texture->GetRowPitch() / (outlined ? 4 : 1) : pageWidth;
    // Walks the map in the same order as ChoosePage did, so the glyphs land as in the trial and
    // fit the chosen height. It runs without a texture too, because it also sets the page
    // positions.
    for (auto it = m_Glyphs.begin(); it != m_Glyphs.end(); ++it)
    {
        PackGlyph(packer, pageWidth, it->m_Value, m_Bitmaps.FindValue(it->m_Key), page, stride);
    }
    if (page != nullptr)
    {
        texture->Unlock();
    }
    FreeBitmaps();
    ComputeExtents();
    return true;
}

// The face keeps the pixel size Init set.
void CKTextTrueTypeFont::RenderGlyph(u32 codePoint, bool outlined, f32 outlineWidth)
{
    const u32 index = FT_Get_Char_Index(m_Face, codePoint);
    // Index 0 is the font's missing-glyph shape, which is not drawn for each absent code point.
    if (index == 0)
    {
        return;
    }
    if (u32* slot = m_GlyphIndices.Insert(codePoint))
    {
        *slot = index;
    }
    if (outlined)
    {
        RenderOutlined(codePoint, index, outlineWidth);
    }
    else
    {
        RenderPlain(codePoint, index);
    }
}

bool CKTextTrueTypeFont::RenderPlain(u32 codePoint, u32 index)
{
    if (FT_Load_Glyph(m_Face, index, FT_LOAD_RENDER) != 0)
    {
        return false;
    }
    const FT_GlyphSlot slot = m_Face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // A font may carry embedded bitmaps in other pixel formats, which the byte copy below cannot
    // read. Empty glyphs such as a space pass in any mode.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows != 0 && bitmap.width != 0)
    {
        return false;
    }
    CKTextGlyph glyph;
    if (!glyph.Set(s32(bitmap.width), s32(bitmap.rows), s32(slot->metrics.horiBearingX >> 6),
                   s32(slot->metrics.horiBearingY >> 6), s32(slot->metrics.horiAdvance >> 6)))
    {
        return false;
    }
    const u32 w = bitmap.width, h = bitmap.rows;
    // An empty glyph still gets one byte, so its pixel pointer is a real allocation.
    u8* pixels = static_cast<u8*>(KMemory::Alloc(w * h != 0 ? w * h : 1, 16));
    for (u32 row = 0; row < h; ++row)
    {
        const s32 pitch = bitmap.pitch;
        // A negative pitch means the rows are stored bottom first: with 3 rows, the top one is the
        // third in memory. The copy is top first and has no padding.
        const u8* source =
            pitch >= 0 ? bitmap.buffer + size_t(row) * u32(pitch) : bitmap.buffer + size_t(h - 1 - row) * u32(-pitch);
        std::memcpy(pixels + size_t(row) * w, source, w);
    }
    StoreGlyph(codePoint, glyph, pixels, false);
    return true;
}

// Renders body and border as separate span lists and merges them into 32-bit pixels, with the
// body's coverage in the colour channels and that of both in alpha. If stroking fails, the body is
// stored without a border.
bool CKTextTrueTypeFont::RenderOutlined(u32 codePoint, u32 index, f32 outlineWidth)
{
    if (FT_Load_Glyph(m_Face, index, FT_LOAD_NO_BITMAP) != 0 || m_Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    {
        return false;
    }
    FT_Library library = m_Manager->GetLibrary();
    const FT_GlyphSlot slot = m_Face->glyph;
    std::vector<SSpan> body, border;
    RenderSpans(library, &slot->outline, &body);
    FT_Stroker stroker = nullptr;
    FT_Glyph stroked = nullptr;
    if (FT_Stroker_New(library, &stroker) == 0)
    {
        // The radius is in 1/64 pixel like the outline: a width of 1.5 becomes 96.
        FT_Stroker_Set(stroker, FT_Fixed(outlineWidth * 64.0f), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        if (FT_Get_Glyph(slot, &stroked) == 0 && FT_Glyph_Stroke(&stroked, stroker, 1) == 0 &&
            stroked->format == FT_GLYPH_FORMAT_OUTLINE)
        {
            RenderSpans(library, &reinterpret_cast<FT_OutlineGlyph>(stroked)->outline, &border);
        }
        // FT_Glyph_Stroke replaces the copy on success and leaves it in place on failure, so one
        // call frees whichever is there.
        if (stroked != nullptr)
        {
            FT_Done_Glyph(stroked);
        }
        FT_Stroker_Done(stroker);
    }
    const s32 left = s32(slot->metrics.horiBearingX >> 6);
    // The border rises above the body, so the top moves up by the whole pixels of the width: a
    // bearing of 12 with a width of 1.5 gives 13.
    const s32 top = s32(slot->metrics.horiBearingY >> 6) + s32(outlineWidth);
    const s32 advance = s32(slot->metrics.horiAdvance >> 6);
    CKTextGlyph glyph;
    // A glyph with no ink, such as a space, keeps its advance but has no size, so it takes no area
    // on the page.
    if (body.empty())
    {
        if (!glyph.Set(0, 0, left, top, advance))
        {
            return false;
        }
        u32* blank = static_cast<u32*>(KMemory::Alloc(4, 16));
        *blank = 0xFF000000u;
        StoreGlyph(codePoint, glyph, reinterpret_cast<u8*>(blank), true);
        return true;
    }
    s32 minX = body[0].m_X, maxX = minX, minY = body[0].m_Y, maxY = minY;
    for (const std::vector<SSpan>* list : {&body, &border})
    {
        for (const SSpan& s : *list)
        {
            minX = std::min(minX, s.m_X);
            // The right edge is inclusive: a span at 3 with length 4 ends at 6. Hence the + 1 in
            // the width and height.
            maxX = std::max(maxX, s.m_X + s.m_Length - 1);
            minY = std::min(minY, s.m_Y);
            maxY = std::max(maxY, s.m_Y);
        }
    }
    const s32 w = maxX - minX + 1, h = maxY - minY + 1;
    if (!glyph.Set(w, h, left, top, advance))
    {
        return false;
    }
    u32* pixels = static_cast<u32*>(KMemory::Alloc(size_t(w) * h * 4, 16));
    std::memset(pixels, 0, size_t(w) * h * 4);
    for (const SSpan& s : border)
    {
        // Turns upward Y into rows counted from the top. With minY -2 and h 12, Y 9 goes to row 0
        // and Y -2 to row 11.
        u32* row = pixels + size_t(h - 1 - (s.m_Y - minY)) * w + (s.m_X - minX);
        for (s32 i = 0; i < s.m_Length; ++i)
        {
            row[i] = u32(s.m_Coverage) << 24;
        }
    }
    // Must follow the border pass, which overwrites pixels, while this one blends with what is
    // there.
    for (const SSpan& s : body)
    {
        u32* row = pixels + size_t(h - 1 - (s.m_Y - minY)) * w + (s.m_X - minX);
        const u32 k = s.m_Coverage;
        for (s32 i = 0; i < s.m_Length; ++i)
        {
            const u32 p = row[i];
            u32 out = 0;
            for (u32 shift = 0; shift < 24; shift += 8)
            {
                const u32 c = (p >> shift) & 0xFF;
                // Moves each channel towards 255 by the body's coverage. Over a border pixel of
                // alpha 200, a coverage of 128 gives channels of 128 and an alpha capped at 255,
                // so 0xFF808080.
                out |= (c + k * (255 - c) / 255) << shift;
            }
            const u32 alpha = std::min<u32>(255, (p >> 24) + k);
            row[i] = out | alpha << 24;
        }
    }
    StoreGlyph(codePoint, glyph, reinterpret_cast<u8*>(pixels), true);
    return true;
}

// Takes ownership of pixels: they are kept in m_Bitmaps until FreeBitmaps, or freed here if an
// entry cannot be made.
void CKTextTrueTypeFont::StoreGlyph(u32 codePoint, const CKTextGlyph& glyph, u8* pixels, bool outlined)
{
    CKTextGlyph* record = m_Glyphs.FindValue(codePoint);
    SBitmap* bitmap = m_Bitmaps.FindValue(codePoint);
    record = record != nullptr ? record : m_Glyphs.Insert(codePoint);
    bitmap = bitmap != nullptr ? bitmap : m_Bitmaps.Insert(codePoint);
    if (record == nullptr || bitmap == nullptr)
    {
        KMemory::Free(pixels);
        return;
    }
    // Reached for a newly inserted entry too, so it counts on new entries starting with null
    // pixels.
    if (bitmap->m_Pixels != nullptr)
    {
        KMemory::Free(bitmap->m_Pixels);
    }
    *record = glyph;
    *bitmap = {outlined ? 1u : 0u, pixels};
}

// Tries widths from 64 to 2048 by packing the glyphs without drawing and keeps the smallest area.
// Returns false, leaving the outputs untouched, if no width gives an allowed height.
bool CKTextTrueTypeFont::ChoosePage(u32* width, u32* height) const
{
    u32 tallest = 0, widest = 0;
    m_Glyphs.ForEach(
        [&](u32, const CKTextGlyph& g)
        {
            tallest = std::max(tallest, g.GetHeight());
            widest = std::max(widest, g.GetWidth());
        });
    const u32 rowSpan = 1 + tallest;
    u64 bestArea = ~u64(0);
    bool chosen = false;
    for (u32 k = 1; k <= 6; ++k)
    {
        const u32 w = 1u << (k + 5);
        if (w < widest)
        {
            continue;
        }
        SPacker packer;
        for (auto it = m_Glyphs.begin(); it != m_Glyphs.end(); ++it)
        {
            // A copy, because PackGlyph writes the page position into the glyph it is given.
            CKTextGlyph probe = it->m_Value;
            PackGlyph(packer, w, probe, nullptr, nullptr, 0);
        }
        // Takes the last row to be as tall as the tallest glyph, so the estimate may be high but
        // not too low.
        const u32 used = packer.m_Y + rowSpan - 1;
        u32 h = 1;
        // Finds the power of two strictly above the used height: 60 gives 64, but 64 gives 128.
        while (h <= used && h <= MAX_PAGE_HEIGHT)
        {
            h <<= 1;
        }
        // Equal areas go to the later, wider page: 128 by 64 wins over 64 by 128.
        if (h <= MAX_PAGE_HEIGHT && u64(w) * h <= bestArea)
        {
            bestArea = u64(w) * h;
            *width = w;
            *height = h;
            chosen = true;
        }
    }
    return chosen;
}

// Places one glyph in rows from left to right, with a free pixel after each glyph and below each
// row. The trial and the real pass share this code so that their layouts agree.
void CKTextTrueTypeFont::PackGlyph(SPacker& packer, u32 pageWidth, CKTextGlyph& glyph, const SBitmap* bitmap, u8* page,
                                   u32 stride) const
{
    const u32 w = glyph.GetWidth(), h = glyph.GetHeight();
    // On a page 64 wide with X at 60, a glyph of width 4 still fits and one of width 5 starts a
    // new row.
    if (pageWidth < packer.m_X + w)
    {
        packer.m_Y += packer.m_RowHeight + 1;
        packer.m_X = 0;
        packer.m_RowHeight = 0;
    }
    if (w != 0 && h != 0)
    {
        glyph.SetPage(s32(packer.m_X), s32(packer.m_Y));
        if (page != nullptr && bitmap != nullptr && bitmap->m_Pixels != nullptr)
        {
            const u32 bytes = bitmap->m_Outlined != 0 ? 4 : 1;
            for (u32 row = 0; row < h; ++row)
            {
                std::memcpy(page + (size_t(packer.m_Y + row) * stride + packer.m_X) * bytes,
                            bitmap->m_Pixels + size_t(row) * w * bytes, size_t(w) * bytes);
            }
        }
    }
    // Runs for empty glyphs as well, which therefore move the next glyph by one pixel in both
    // passes.
    packer.m_X += w + 1;
    packer.m_RowHeight = std::max(packer.m_RowHeight, h);
}

void CKTextTrueTypeFont::FreeBitmaps()
{
    m_Bitmaps.ForEach(
        [](u32, const SBitmap& bitmap)
        {
            if (bitmap.m_Pixels != nullptr)
            {
                KMemory::Free(bitmap.m_Pixels);
            }
        });
    // Clearing drops the freed pointers, so the destructor's call after Init finds nothing left to
    // free.
    m_Bitmaps.Clear();
}
