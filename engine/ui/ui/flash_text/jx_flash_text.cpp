/*
 * Supplies movie texts with glyphs from the engine's fonts and draws them as textured quads. A
 * text's layout is bracketed by BeginText and EndText, which set the outline and the key that
 * GetGlyph uses in between; GetGlyph finds or loads the font and books it under that key.
 * ReleaseText merely queues the key. The counts drop when the queue is worked off, and
 * ReleaseUnusedFonts then gives back fonts without users. Glyph images carry their glyph and font,
 * from which FlashDrawTextRecords takes the texture page, so a font has to stay loaded while its
 * images are drawn.
 */
#include "ui/flash_text/jx_flash_text.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/display/kavu_display.h"
#include "kavu/texture/kavu_texture.h"
#include "ui/flash/jx_flash_player.h"
#include "ui/font/jx_text_font.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/font/jx_text_truetype_font.h"
#include "ui/text/jx_text_manager.h"

#include <cmath>
#include <cstdio>

namespace Swf = JxHost::Swf;

namespace
{

constexpr u32 HASH_USE_OUTLINE = KCRC32::Hash("UseOutline");
constexpr u32 HASH_OUTLINE_COLOR = KCRC32::Hash("OutlineColor");
constexpr s32 GLYPH_FILTERING = 2;
// Flash lengths are in twips, 20 to a pixel.
constexpr f32 TWIPS = 20.0f;

// Any outline other than 0 switches outlining on. Without one the width is fixed at 1, so all
// plain requests for a face carry the same style.
CKTextFontStyle RequestStyle(bool bold, bool italic, f32 outline)
{
    CKTextFontStyle style;
    style.m_Bold = bold ? 1 : 0;
    style.m_Italic = italic ? 1 : 0;
    style.m_Outline = outline != 0.0f ? 1 : 0;
    style.m_OutlineWidth = outline != 0.0f ? outline : 1.0f;
    style.m_CharsetFlags = 1;
    return style;
}

u32 Argb(Swf::Rgba c)
{
    return u32(c.a) << 24 | u32(c.r) << 16 | u32(c.g) << 8 | u32(c.b);
}

u8 ClampByte(f32 v)
{
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : u8(v);
}

// Multiplies first, then adds in byte units: a channel of 200 with factor 0.5 and offset 30
// becomes 130. Results outside 0 to 255 are clamped and fractions are cut off.
Swf::Rgba Transformed(Swf::Rgba c, const Swf::ColorTransform& t)
{
    return Swf::Rgba{ClampByte(f32(c.r) * t.m_Mult[0] + t.m_Add[0]), ClampByte(f32(c.g) * t.m_Mult[1] + t.m_Add[1]),
                     ClampByte(f32(c.b) * t.m_Mult[2] + t.m_Add[2]), ClampByte(f32(c.a) * t.m_Mult[3] + t.m_Add[3])};
}

Swf::Matrix Translation(f32 x, f32 y)
{
    Swf::Matrix m;
    m.m_M[0][2] = x;
    m.m_M[1][2] = y;
    return m;
}

Swf::Matrix Scaling(f32 s)
{
    Swf::Matrix m;
    m.m_M[0][0] = s;
    m.m_M[1][1] = s;
    return m;
}

// Upright: the matrix's scales and translation without rotation or skew.
Swf::Matrix Upright(const Swf::Matrix& g)
{
    Swf::Matrix m;
    // Each scale is the length of a matrix column: a quarter turn at scale 2 has the columns (0,
    // 2) and (-2, 0) and gives 2 and 2. Lengths are not negative, so mirroring is lost as well.
    m.m_M[0][0] = std::sqrt(g.m_M[0][0] * g.m_M[0][0] + g.m_M[1][0] * g.m_M[1][0]);
    m.m_M[1][1] = std::sqrt(g.m_M[0][1] * g.m_M[0][1] + g.m_M[1][1] * g.m_M[1][1]);
    m.m_M[0][2] = g.m_M[0][2];
    m.m_M[1][2] = g.m_M[1][2];
    return m;
}

// One glyph's corner in display pixels: twips to whole movie pixels, then
// the player's scale.
Kavu::SSpriteCorner Corner(const Swf::Matrix& g, f32 x, f32 y, f32 sx, f32 sy, f32 u, f32 v)
{
    f32 px, py;
    g.Transform(x, y, &px, &py);
    // Truncating before scaling snaps to movie pixels, not display pixels: 50 twips are 2.5
    // pixels, cut to 2, and at a scale of 1.5 land on 3.
    return Kavu::SSpriteCorner{std::trunc(px / TWIPS) * sx, std::trunc(py / TWIPS) * sy, u, v};
}

} // namespace

// ---- glyph images ---------------------------------------------------------------------------

CKFlashBitmapInfo::CKFlashBitmapInfo(const CKTextGlyph* glyph, CKTextFont* font)
    : bitmap_info_kavu(Kavu::TTextureHandle(), s32(glyph->GetWidth()), s32(glyph->GetHeight())), m_Glyph(glyph),
      m_Font(font)
{
}

// ---- the provider ---------------------------------------------------------------------------

CKFlashGlyphProvider::CKFlashGlyphProvider()
    : m_FontsPerText(MAP_SIZE, KCollection::NO_MAXIMUM), m_FontUses(MAP_SIZE, KCollection::NO_MAXIMUM),
      m_TextsToForget(16, KCollection::NO_MAXIMUM), m_FontsToDrop(32, KCollection::NO_MAXIMUM)
{
}

CKFlashGlyphProvider::~CKFlashGlyphProvider()
{
    // The text manager may already be gone at shutdown; then there is nothing to give the
    // references back to.
    CKTextManager* texts = CKTextManager::GetInstance();
    if (texts == nullptr)
    {
        return;
    }
    m_FontUses.ForEach(
        [&](u32 id, const SFontUse& use)
        {
            if (use.m_Owned != 0)
            {
                texts->ReleaseFont(id);
            }
        });
}

// The outline is the number "m_Outline" on the text's parent clip. NaN has to become 0 here,
// because RequestStyle would take it as an outline, NaN being unequal to 0.
f32 FlashOutlineOf(Swf::Character& character)
{
    Swf::Clip* parent = character.Parent();
    Swf::Value value;
    if (parent == nullptr || !parent->GetMember("m_Outline", value) || !value.IsNumber())
    {
        return 0.0f;
    }
    const f64 outline = value.ToNumber();
    return std::isnan(outline) ? 0.0f : f32(outline);
}

// A queued key that begins again is laid out anew, so its old bookings must go first; otherwise
// new uses would mix with the old list and be removed with it later. The other queued texts are
// worked off at the same time.
void CKFlashGlyphProvider::OnBeginText(const void* text, Swf::Character& character)
{
    m_CurrentOutline = FlashOutlineOf(character);
    m_CurrentText = text;
    for (u32 i = 0; i < m_TextsToForget.GetCount(); ++i)
    {
        if (m_TextsToForget[i] == uptr(text))
        {
            ForgetReleasedTexts();
            return;
        }
    }
}

// Glyphs asked for after this get no outline, and their fonts are booked under the null key.
void CKFlashGlyphProvider::OnEndText()
{
    m_CurrentOutline = 0.0f;
    m_CurrentText = nullptr;
}

// The pointer serves as a key and is not followed, so the text itself may be gone by the time the
// queue is worked off. A key queued twice does no harm: the second Forget finds no entry.
void CKFlashGlyphProvider::OnReleaseText(const void* text)
{
    if (m_FontsPerText.Contains(uptr(text)))
    {
        m_TextsToForget.PushBack(uptr(text));
    }
}

// m_Uses counts texts, not glyphs: a font is booked once per text, however many of its glyphs the
// text takes. Find gives an index below the count when the font is already listed.
void CKFlashGlyphProvider::RecordUse(u32 fontId, bool owned)
{
    CKArray<u32>* fonts = m_FontsPerText.FindValue(uptr(m_CurrentText));
    if (fonts == nullptr)
    {
        fonts = m_FontsPerText.Insert(uptr(m_CurrentText));
        if (fonts == nullptr)
        {
            return;
        }
        fonts->Init(1, MAX_FONTS_PER_TEXT);
    }
    if (fonts->Find(fontId) < fonts->GetCount() || fonts->PushBack(fontId) == nullptr)
    {
        return;
    }
    // For a known font the owned argument is ignored; GetGlyph has already updated m_Owned in that
    // case.
    if (SFontUse* use = m_FontUses.FindValue(fontId))
    {
        ++use->m_Uses;
        return;
    }
    if (SFontUse* use = m_FontUses.Insert(fontId))
    {
        *use = SFontUse{1, u8(owned ? 1 : 0)};
    }
}

// Tries the exact font first, then loading it, then the closest font the manager offers, scaled to
// the asked size. Returns null without a text manager, for a size of 0 or less, or when no font or
// glyph is found. The caller takes over the new image.
Swf::Bitmap* CKFlashGlyphProvider::GetGlyph(u16 code, const std::string& face, bool bold, bool italic, int pixelSize,
                                            Swf::Rect* bounds, float* advance1024)
{
    CKTextManager* texts = CKTextManager::GetInstance();
    if (texts == nullptr || pixelSize <= 0)
    {
        return nullptr;
    }
    const CKTextFontStyle style = RequestStyle(bold, italic, m_CurrentOutline);
    u32 id;
    bool listed;
    CKTextFont* font;
    {
        // The lock covers the id and the lookup and is released before LoadFont is called.
        KSystem::CMutexScope guard(texts->GetLock());
        id = texts->GetFontManager()->MakeFontId(face.c_str(), &style, pixelSize);
        listed = m_FontUses.Contains(id);
        font = texts->GetFontManager()->GetFont(id);
    }
    // A TrueType font someone else loaded may go at any time: the provider
    // takes a reference of its own.
    if (!listed && font != nullptr && font->IsTrueType())
    {
        font = nullptr;
    }
    bool owned = false;
    f32 scale = 1.0f;
    if (font == nullptr && m_LoadFonts != 0)
    {
        const u32 loaded = texts->LoadFont(face.c_str(), pixelSize, &style);
        font = loaded != 0 ? texts->GetFont(loaded) : nullptr;
        if (font != nullptr)
        {
            // LoadFont has just added a reference. If the provider already owns one for this font,
            // the new one is returned at once; if the font was listed without one, the entry
            // becomes owned. An unlisted font gets its entry from RecordUse below.
            const SFontUse* use = m_FontUses.FindValue(loaded);
            if (use != nullptr && use->m_Owned != 0)
            {
                texts->ReleaseFont(loaded); // one reference per font is enough
            }
            else if (use != nullptr)
            {
                m_FontUses.FindValue(loaded)->m_Owned = 1;
            }
            owned = true;
            id = loaded;
        }
    }
    if (font == nullptr)
    {
        font = texts->FindFont(face.c_str(), pixelSize, &style);
        if (font == nullptr || font->GetSize() == 0)
        {
            return nullptr;
        }
        // A font of size 16 standing in for size 24 gives 1.5, which enlarges both the quad and
        // the advance.
        scale = f32(pixelSize) / f32(font->GetSize());
    }
    // Other fonts, found in the manager and not loaded here, are not tracked.
    if (font->IsTrueType() || owned)
    {
        RecordUse(id, owned);
    }
    const CKTextGlyph* glyph = font->FindGlyph(code);
    if (glyph == nullptr)
    {
        return nullptr;
    }
    CKFlashBitmapInfo* image = new CKFlashBitmapInfo(glyph, font);
    const f32 w = f32(glyph->GetWidth()), h = f32(glyph->GetHeight());
    if (bounds != nullptr)
    {
        // A blank glyph (a space) has no quad, only its advance.
        *bounds = Swf::Rect();
        if (w > 0.0f && h > 0.0f)
        {
            // Bounds are fractions of the glyph image. A glyph 10 wide with a left bearing of 2
            // gives m_XMin -0.2 and m_XMax 1; one 12 high with its top 9 above the baseline gives
            // m_YMin 0.75 and m_YMax 1. FlashDrawTextRecords undoes this with the image's size.
            bounds->m_XMin = -scale * f32(glyph->GetLeft()) / w;
            bounds->m_XMax = scale;
            bounds->m_YMin = scale * f32(glyph->GetTop()) / h;
            bounds->m_YMax = scale;
        }
    }
    // In units of 1024 to the font size: an advance of 10 at pixel size 20 gives 512.
    if (advance1024 != nullptr)
    {
        *advance1024 = scale * f32(glyph->GetAdvance()) * 1024.0f / f32(pixelSize);
    }
    return image;
}

// Queued texts still count as users, so ForgetReleasedTexts has to run first if their fonts are to
// go as well.
void CKFlashGlyphProvider::ReleaseUnusedFonts()
{
    CKTextManager* texts = CKTextManager::GetInstance();
    m_FontsToDrop.Clear();
    m_FontUses.ForEach(
        [&](u32 id, const SFontUse& use)
        {
            if (use.m_Uses > 0)
            {
                return;
            }
            if (use.m_Owned != 0 && texts != nullptr)
            {
                texts->ReleaseFont(id);
            }
            // Collected here and removed after the walk, so that the map does not change under
            // ForEach.
            m_FontsToDrop.PushBack(id);
        });
    for (u32 i = 0; i < m_FontsToDrop.GetCount(); ++i)
    {
        m_FontUses.Remove(m_FontsToDrop[i]);
    }
}

// Takes back one use for every font RecordUse booked for this text. A count of 0 releases nothing
// by itself; the font stays until ReleaseUnusedFonts.
void CKFlashGlyphProvider::Forget(uptr text)
{
    CKArray<u32>* fonts = m_FontsPerText.FindValue(text);
    if (fonts == nullptr)
    {
        return;
    }
    for (u32 i = 0; i < fonts->GetCount(); ++i)
    {
        SFontUse* use = m_FontUses.FindOrInsert((*fonts)[i]);
        if (use != nullptr)
        {
            --use->m_Uses;
        }
    }
    m_FontsPerText.Remove(text);
}

void CKFlashGlyphProvider::ForgetReleasedTexts()
{
    for (u32 i = 0; i < m_TextsToForget.GetCount(); ++i)
    {
        Forget(m_TextsToForget[i]);
    }
    m_TextsToForget.Clear();
}

// ---- drawing --------------------------------------------------------------------------------

void FlashDrawTextRecords(const Swf::Matrix& local, Swf::Character& character,
                          const std::vector<Swf::TextRecord>& records, Swf::MovieDef& def)
{
    CKTextManager* texts = CKTextManager::GetInstance();
    if (texts == nullptr)
    {
        return;
    }
    CKTextCanvas* canvas = texts->GetCanvas();
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    Swf::Player* kit = character.GetRoot() != nullptr ? character.GetRoot()->GetPlayer() : nullptr;
    const CKFlashPlayer* player = kit != nullptr ? static_cast<const CKFlashPlayer*>(kit->UserPointer()) : nullptr;
    const f32 sx = player != nullptr ? player->GetScaleX() : 1.0f;
    const f32 sy = player != nullptr ? player->GetScaleY() : 1.0f;
    // Begin2D is paired with End2D at the end, so nothing in between may return early.
    if (display != nullptr)
    {
        display->Begin2D();
        display->SetFilteringMode(GLYPH_FILTERING);
    }
    u32 effect = CKTextTrueTypeFont::GetTextEffectKey();
    // An effect is open from here to the end of the function, even if no glyph gets drawn; the
    // loop closes it just to open another.
    canvas->BeginEffect(effect);
    const Swf::Matrix world = character.WorldMatrix() * local;
    const Swf::ColorTransform cx = character.WorldColorTransform();
    const bool upright = character.IsEditText();
    const CKTextFont* current = nullptr;
    f32 x = 0.0f, y = 0.0f;
    for (const Swf::TextRecord& record : records)
    {
        if (!record.m_Font && def.GetFont(record.m_FontId) == nullptr)
        {
            Swf::Log("error: text style with undefined font; font_id = %d\n", record.m_FontId);
            continue;
        }
        // The pen carries on from the previous record unless this one sets a position. Records
        // skipped above for their undefined font do not move it.
        x = record.m_HasX ? record.m_XOffset : x;
        y = record.m_HasY ? record.m_YOffset : y;
        const u32 colour = Argb(Transformed(record.m_Color, cx));
        // Glyph space has 1024 units of 20 twips to the font height. For a record 240 twips high
        // the factor is 240 / 20480, which brings the 20480 back to 240.
        const f32 scale = record.m_Height / 1024.0f / TWIPS;
        for (const Swf::TextEntry& entry : record.m_Entries)
        {
            const auto* image = dynamic_cast<const CKFlashBitmapInfo*>(entry.m_Image.Get());
            const f32 advance = entry.m_Advance;
            // Spaces and missing glyphs draw nothing but still move the pen, or the rest of the
            // line would close up.
            if (image == nullptr || image->GetFont() == nullptr || entry.m_PixelSize <= 0 || image->Width() <= 0 ||
                image->Height() <= 0)
            {
                x += advance;
                continue;
            }
            CKTextFont* font = image->GetFont();
            if (font != current)
            {
                // Effect values are set after the switch, so they go to the effect the glyphs are
                // drawn with. current starts as null, which makes the first glyph set them too.
                if (font->GetEffect() != effect)
                {
                    canvas->EndEffect();
                    effect = font->GetEffect();
                    canvas->BeginEffect(effect);
                }
                canvas->SetEffectValue(HASH_USE_OUTLINE, char(font->IsOutlined() ? 1 : 0));
                canvas->SetEffectValue(HASH_OUTLINE_COLOR, CKVector4(0.0f, 0.0f, 0.0f, 1.0f));
                current = font;
            }
            // Applied from right to left: glyph units to twips, then to the pen, then to the
            // movie.
            Swf::Matrix g = world * Translation(x, y) * Scaling(scale);
            if (upright)
            {
                g = Upright(g);
            }
            const CKTextGlyph* glyph = image->GetGlyph();
            const Kavu::CTexture* page = font->GetPage().GetTexture();
            // A missing or empty page counts as size 1, which avoids a division by zero. On a page
            // 256 wide, a glyph 16 wide at 64 spans u 0.25 to 0.3125.
            const f32 pw = page != nullptr && page->GetWidth() != 0 ? f32(page->GetWidth()) : 1.0f;
            const f32 ph = page != nullptr && page->GetHeight() != 0 ? f32(page->GetHeight()) : 1.0f;
            const f32 u0 = f32(glyph->GetPageX()) / pw, v0 = f32(glyph->GetPageY()) / ph;
            const f32 u1 = u0 + f32(glyph->GetWidth()) / pw, v1 = v0 + f32(glyph->GetHeight()) / ph;
            const Swf::Rect& b = entry.m_Bounds;
            // Turns the bounds back into edges from the pen. For the 10 wide glyph with bearing 2
            // at pixel size 20, kx is 10240, so qx0 is 2048 and qx1 12288. At a height of 400
            // twips the scale makes these 40 and 240 twips, the edges at 2 and 12 pixels.
            const f32 kx = f32(image->Width()) * 1024.0f / f32(entry.m_PixelSize) * TWIPS;
            const f32 ky = f32(image->Height()) * 1024.0f / f32(entry.m_PixelSize) * TWIPS;
            const f32 qx0 = -b.m_XMin * kx, qx1 = (b.m_XMax - b.m_XMin) * kx;
            const f32 qy0 = -b.m_YMin * ky, qy1 = (b.m_YMax - b.m_YMin) * ky;
            CKTextQuad quad;
            quad.m_Corners[0] = Corner(g, qx0, qy0, sx, sy, u0, v0);
            quad.m_Corners[1] = Corner(g, qx1, qy0, sx, sy, u1, v0);
            quad.m_Corners[2] = Corner(g, qx0, qy1, sx, sy, u0, v1);
            // Derived from the other three, so the quad stays a parallelogram; truncated by
            // itself, this corner could land a pixel off.
            quad.m_Corners[3] = {quad.m_Corners[2].m_X + quad.m_Corners[1].m_X - quad.m_Corners[0].m_X,
                                 quad.m_Corners[2].m_Y + quad.m_Corners[1].m_Y - quad.m_Corners[0].m_Y, u1, v1};
            canvas->DrawQuad(font->GetPage(), quad, colour);
            x += advance;
        }
    }
    canvas->EndEffect();
    if (display != nullptr)
    {
        display->End2D();
    }
}

// Text that holds a font tag but does not open with a paragraph is wrapped in the field's own
// face, size and colour, so that parts outside its tags have them to fall back on. Other text, or
// a field without a font, comes back unchanged. A height of 240 twips is written as size
// 12.000000.
std::string FlashWrapHtmlText(const std::string& text, Swf::EditText& field)
{
    Swf::Font* font = field.FieldFont();
    if (text.compare(0, 2, "<p") == 0 || font == nullptr || text.find("<font") == std::string::npos)
    {
        return text;
    }
    const Swf::Rgba c = field.TextColor();
    char head[512];
    std::snprintf(head, sizeof head,
                  "<p><font face=\"%s\" size=\"%f\" color=\"#%02x%02x%02x\" letterSpacing=\"0.0000\" kerning=\"1\">",
                  font->Name().c_str(), f64(field.TextHeight() / TWIPS), c.r, c.g, c.b);
    return head + text + "</font></p>";
}

// An empty result means that there is no text manager or that it has no name for the face.
std::string FlashMapFontName(const std::string& face)
{
    CKTextManager* texts = CKTextManager::GetInstance();
    const char* name = texts != nullptr ? texts->GetFaceName(face.c_str()) : nullptr;
    return name != nullptr ? std::string(name) : std::string();
}

void FlashLoadFontDefinition(Swf::TagReader& reader, const Swf::TagHeader& tag, Swf::MovieDef& def)
{
    const int id = reader.ReadU16();
    Swf::Ref<Swf::Font> font(new Swf::Font());
    if (reader.Failed() || !font->ReadDefinition(reader, tag))
    {
        reader.Fail();
        return;
    }
    // The font joins the movie before its file is loaded, and the result of LoadFontFile is not
    // looked at, so a failure there does not fail the tag. A definition that cannot be read fails
    // the reader and adds nothing.
    def.AddFont(id, font.Get());
    if (CKTextManager* texts = CKTextManager::GetInstance())
    {
        const CKTextFontStyle style = RequestStyle(font->Bold(), font->Italic(), 0.0f);
        texts->LoadFontFile(font->Name().c_str(), &style);
    }
}

// ---- hooks ----------------------------------------------------------------------------------

CKFlashTextHooks& CKFlashTextHooks::Get()
{
    static CKFlashTextHooks hooks;
    return hooks;
}

// The key has to be the one later given to ReleaseText, since the provider books fonts under it.
// Without a provider the hooks do nothing.
void CKFlashTextHooks::BeginText(const void* key, Swf::Character& character)
{
    if (CKFlashGlyphProvider* provider = CKFlashPlayer::GetGlyphProvider())
    {
        provider->OnBeginText(key, character);
    }
}

void CKFlashTextHooks::EndText()
{
    if (CKFlashGlyphProvider* provider = CKFlashPlayer::GetGlyphProvider())
    {
        provider->OnEndText();
    }
}

void CKFlashTextHooks::ReleaseText(const void* key)
{
    if (CKFlashGlyphProvider* provider = CKFlashPlayer::GetGlyphProvider())
    {
        provider->OnReleaseText(key);
    }
}
