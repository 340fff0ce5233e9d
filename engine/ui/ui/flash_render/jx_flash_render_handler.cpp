/*
 * Turns the movie kit's fills, lines, shapes and bitmaps into Flash primitives of the Kavu display
 * and counts its bitmaps. The kit sets matrix, colour transform and style; a draw call then copies
 * them into the display's shared draw state, asks for vertices, fills them in and issues the
 * primitive. Colours go through the colour transform when a style is set, while the matrix is read
 * at the draw. Drawing belongs between BeginDisplay, which installs its own camera and viewport,
 * and EndDisplay, which restores the old ones. Bitmaps point back to their handler; whichever dies
 * first cuts the link.
 */
#include "ui/flash_render/jx_flash_render_handler.h"

#include "kavu/display/kavu_display.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture.h"
#include "ui/flash/jx_flash_player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace Swf = JxHost::Swf;

namespace
{

// Process-wide: the number of the last texture name given.
std::atomic<u32> sTextureNumber{0};

// Source layouts of CTexture::UploadPixels.
constexpr u32 LAYOUT_RGB = 1;
constexpr u32 LAYOUT_RGBA = 3;
constexpr u32 LAYOUT_ALPHA = 5;
constexpr u32 EMPTY_SIZE = 32;
// Twips in one movie pixel: positions are divided by it on the way to the display, texture
// coordinates that start from pixels are multiplied by it.
constexpr f32 TWIPS = 20.0f;

// Drops the fraction instead of rounding, so 127.9 gives 127. The range is tested first because
// converting a float that u8 cannot hold is undefined.
u8 ClampByte(f32 v)
{
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : u8(v);
}

// Takes r, g, b, a and puts alpha in the top byte: {0x11, 0x22, 0x33, 0xFF} gives 0xFF112233.
u32 PackArgb(const u8 rgba[4])
{
    return u32(rgba[3]) << 24 | u32(rgba[0]) << 16 | u32(rgba[1]) << 8 | u32(rgba[2]);
}

// A value the fill keeps: outside ±3.4e38 (NaN included) it becomes 0.
f32 Finite(f32 v)
{
    // A comparison with NaN is false, so NaN lands on the 0 branch; std::clamp in SetFillBitmap
    // would let it through.
    return std::fabs(v) <= 3.4e38f ? v : 0.0f;
}

// Kit modes other than multiply and add, 0 included, fall back to alpha blending.
s32 DisplayBlend(s32 kitBlend)
{
    if (kitBlend == render_handler_kavu::KIT_BLEND_MULTIPLY)
    {
        return render_handler_kavu::DISPLAY_BLEND_MULTIPLY;
    }
    return kitBlend == render_handler_kavu::KIT_BLEND_ADD ? render_handler_kavu::DISPLAY_BLEND_ADD
                                                          : render_handler_kavu::DISPLAY_BLEND_ALPHA;
}

// Writes a matrix for row vectors, with the translation in the last row: x' = a*x + c*y + tx, y' =
// b*x + d*y + ty. The kit keeps its translation in column 2, so callers pass its elements
// transposed.
void SetRows(f32 out[16], f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty, f32 z)
{
    const f32 rows[16] = {a, b, 0, 0, c, d, 0, 0, 0, 0, z, 0, tx, ty, 0, 1};
    std::copy(rows, rows + 16, out);
}

} // namespace

// ---- bitmaps ----------------------------------------------------------------------------

bitmap_info_kavu::bitmap_info_kavu(const Kavu::TTextureHandle& texture, s32 width, s32 height)
    : m_Texture(texture), m_Width(width), m_Height(height)
{
}

// ReleaseBitmap and the handler's destructor both clear these two fields, so a bitmap that
// outlives its handler does not call into it.
bitmap_info_kavu::~bitmap_info_kavu()
{
    if (m_Registered != 0 && m_Handler != nullptr)
    {
        m_Handler->ReleaseBitmap(this);
    }
}

// Reserves nothing: a bitmap created on another thread can take this number before the caller uses
// it.
u32 render_handler_kavu::GetNextTextureNumber()
{
    return sTextureNumber.load() + 1;
}

void render_handler_kavu::SkipTextureNumbers(u32 n)
{
    u32 last = sTextureNumber.load();
    // A failed exchange reloads last, so the test is repeated against the newest number. With last
    // at 7 and n = 100 it stores 99, and the next bitmap gets 100.
    while (n > last + 1 && !sTextureNumber.compare_exchange_weak(last, n - 1))
    {
    }
}

// 7 gives "flash0007" and 12345 gives "flash12345". Sixteen bytes hold the longest u32 with its
// terminator; a smaller buffer cuts the name short.
void render_handler_kavu::MakeTextureName(u32 n, char* out, u32 outSize)
{
    std::snprintf(out, outSize, n <= 9999 ? "flash%04u" : "flash%u", n);
}

render_handler_kavu::render_handler_kavu()
    : m_Display(Kavu::CDisplay::GetInstance()), m_Bitmaps(BITMAP_LIST_CAPACITY, KCollection::NO_MAXIMUM),
      m_Camera(new Kavu::CCamera())
{
}

render_handler_kavu::~render_handler_kavu()
{
    m_Destroying = 1;
    // Cuts the links before the styles below drop their references: a bitmap that dies in one of
    // those Reset calls then sees m_Registered at 0 and leaves this half-destroyed handler alone.
    // The list holds plain pointers and deletes no bitmap.
    for (u32 i = 0; i < m_Bitmaps.GetCount(); ++i)
    {
        m_Bitmaps[i]->m_Registered = 0;
        m_Bitmaps[i]->m_Handler = nullptr;
    }
    m_Bitmaps.Free();
    for (SFillStyle& fill : m_Fills)
    {
        fill.m_Bitmap.Reset();
    }
    m_Line.m_Bitmap.Reset();
    delete m_Camera;
}

// Returns a registered bitmap even when no texture could be made; it then keeps its size, counts 0
// bytes and draws with an empty handle. Null pixels skip the upload.
bitmap_info_kavu* render_handler_kavu::CreateBitmap(u32 width, u32 height, u32 layout, const u8* pixels, u32 pitch)
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    Kavu::TTextureHandle handle;
    // fetch_add returns the old value, so the sum is this call's own number even when threads
    // create bitmaps together. The number is used up even if no texture comes of it.
    const u32 n = sTextureNumber.fetch_add(1) + 1;
    if (textures != nullptr)
    {
        char name[32];
        MakeTextureName(n, name, sizeof name);
        textures->CreateTexture(name, false, false, &handle);
    }
    Kavu::CTexture* texture = handle.GetDescriptor() != nullptr ? handle.GetDescriptor()->GetOwnedTexture() : nullptr;
    if (texture != nullptr)
    {
        texture->CreateEmpty(width, height, Kavu::CTexture::eFormatARGB32);
        if (pixels != nullptr)
        {
            texture->UploadPixels(layout, pixels, width, height, pitch);
        }
    }
    bitmap_info_kavu* bitmap = new bitmap_info_kavu(handle, s32(width), s32(height));
    Register(bitmap);
    return bitmap;
}

void render_handler_kavu::Register(bitmap_info_kavu* bitmap)
{
    const Kavu::CTexture* texture =
        bitmap->m_Texture.GetDescriptor() != nullptr ? bitmap->m_Texture.GetDescriptor()->GetOwnedTexture() : nullptr;
    // The size is remembered because SetTexture can change the texture later, and ReleaseBitmap
    // must subtract exactly what was added here. Two bitmaps on one texture each add its full
    // size.
    bitmap->m_CountedBytes = texture != nullptr ? texture->GetDataSize() : 0;
    bitmap->m_Registered = 1;
    bitmap->m_Handler = this;
    m_Bitmaps.PushBack(bitmap);
    m_BitmapBytes += bitmap->m_CountedBytes;
    ++m_BitmapCount;
}

// Sizes of zero or less are turned away before the cast, since -1 as u32 would ask for 4294967295
// pixels. The caller then gets the 32 by 32 empty bitmap, as in the two methods below.
Swf::Bitmap* render_handler_kavu::CreateBitmapRgb(int width, int height, const u8* pixels)
{
    if (width <= 0 || height <= 0)
    {
        return CreateBitmapEmpty();
    }
    return CreateBitmap(u32(width), u32(height), LAYOUT_RGB, pixels, 0);
}

Swf::Bitmap* render_handler_kavu::CreateBitmapRgba(int width, int height, const u8* pixels)
{
    if (width <= 0 || height <= 0)
    {
        return CreateBitmapEmpty();
    }
    return CreateBitmap(u32(width), u32(height), LAYOUT_RGBA, pixels, 0);
}

Swf::Bitmap* render_handler_kavu::CreateBitmapAlpha(int width, int height, const u8* pixels)
{
    if (width <= 0 || height <= 0)
    {
        return CreateBitmapEmpty();
    }
    return CreateBitmap(u32(width), u32(height), LAYOUT_ALPHA, pixels, 0);
}

// Width() and Height() of the result report 32, not the size a caller may have asked for.
Swf::Bitmap* render_handler_kavu::CreateBitmapEmpty()
{
    return CreateBitmap(EMPTY_SIZE, EMPTY_SIZE, LAYOUT_RGBA, nullptr, 0);
}

// Width and height are taken on trust from the caller and not read from the texture. ApplyStyle
// divides by them, so they decide how a fill is scaled. No texture number is used up.
bitmap_info_kavu* render_handler_kavu::CreateBitmapFromTexture(int width, int height, const char* textureName)
{
    Kavu::TTextureHandle handle;
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->GetTextureHandle(textureName != nullptr ? textureName : "", &handle);
    }
    bitmap_info_kavu* bitmap = new bitmap_info_kavu(handle, width, height);
    Register(bitmap);
    return bitmap;
}

void render_handler_kavu::ReleaseBitmap(bitmap_info_kavu* bitmap)
{
    // Makes a second release do nothing, so an explicit call followed by the bitmap's destructor
    // is counted once. Neither the bitmap nor its texture handle is freed here.
    if (bitmap == nullptr || bitmap->m_Registered == 0 || bitmap->m_Handler != this)
    {
        return;
    }
    bitmap->m_Registered = 0;
    bitmap->m_Handler = nullptr;
    // The minimum keeps the unsigned total from wrapping below zero: 100 less 400 gives 0, not
    // 4294966996.
    m_BitmapBytes -= std::min(m_BitmapBytes, bitmap->m_CountedBytes);
    m_BitmapCount -= m_BitmapCount != 0 ? 1 : 0;
    bitmap->m_CountedBytes = 0;
    if (m_Destroying == 0)
    {
        m_Bitmaps.RemoveSwap(bitmap);
    }
}

// ---- frames -------------------------------------------------------------------------------

void render_handler_kavu::BeginDisplay(Swf::Rgba background, int x0, int y0, int width, int height,
                                       const Swf::Rect& boundsTwips)
{
    (void)background;
    (void)boundsTwips;
    // Reset before the display test, so the statistics read 0 for a frame without a display.
    m_VertexCount = 0;
    m_LargestPrimitive = 0;
    m_PrimitiveCount = 0;
    if (m_Display == nullptr)
    {
        return;
    }
    const Kavu::SViewport& current = m_Display->GetViewport();
    // The size of the viewport found on entry, not of the whole display; IsVisible tests against
    // it until the next BeginDisplay.
    m_DisplayWidth = f32(current.m_Width);
    m_DisplayHeight = f32(current.m_Height);

    Kavu::CFrustum& frustum = m_Camera->GetFrustum();
    // The smaller y is passed as the top bound, so y grows downwards as in the movie.
    frustum.SetOrthoBounds(f32(x0), f32(y0), f32(x0 + width), f32(y0 + height));
    frustum.m_Orthographic = 1;
    m_Camera->Update(0.0f);
    m_SavedCamera = m_Display->GetCamera();
    m_Display->SetCamera(m_Camera);

    // Must be copied before SetViewport below replaces it. There is one saved viewport and one
    // saved camera, so BeginDisplay and EndDisplay pairs cannot be nested.
    m_SavedViewport = current;
    const f32 x = f32(std::max(x0, 0)), y = f32(std::max(y0, 0));
    // The viewport runs from the clamped corner to the far edge: 800 wide with x0 = 100 leaves
    // 700, and x0 = 900 leaves 0 instead of -100, which u32 could not hold.
    const f32 w = std::max(0.0f, std::min(m_DisplayWidth - x, m_DisplayWidth));
    const f32 h = std::max(0.0f, std::min(m_DisplayHeight - y, m_DisplayHeight));
    Kavu::SViewport viewport = {u32(x), u32(y), u32(w), u32(h), 0.0f, 1.0f, 1.0f};
    viewport.m_Aspect = viewport.m_Height != 0 ? f32(viewport.m_Width) / f32(viewport.m_Height) : 1.0f;
    m_Display->SetViewport(viewport);
    m_Camera->Update(0.0f);

    // A display 1600 wide showing a movie 800 wide gives 2. A movie without width or height gets 1
    // instead of a division by zero.
    m_ScaleX = width > 0 ? f32(m_Display->GetWidth()) / f32(width) : 1.0f;
    m_ScaleY = height > 0 ? f32(m_Display->GetHeight()) / f32(height) : 1.0f;
    Kavu::SFlashDrawState& state = m_Display->GetFlashDrawState();
    state.m_ViewportScale[0] = m_ScaleX;
    state.m_ViewportScale[1] = m_ScaleY;
    if (CKFlashPlayer* player = CKFlashPlayer::GetDrawnPlayer())
    {
        player->SetScale(m_ScaleX, m_ScaleY);
    }
}

// Also turns the mask off, so one left on by the movie does not reach what is drawn afterwards.
void render_handler_kavu::EndDisplay()
{
    if (m_Display == nullptr)
    {
        return;
    }
    m_Display->SetViewport(m_SavedViewport);
    m_Display->SetCamera(m_SavedCamera);
    m_SavedCamera = nullptr;
    m_Display->FlashDisableMask();
}

void render_handler_kavu::SetMatrix(const Swf::Matrix& m)
{
    m_Matrix = m;
}

// Affects only styles set after this call; colours already stored in a fill or line keep the old
// transform.
void render_handler_kavu::SetColorTransform(const Swf::ColorTransform& cx)
{
    m_ColourTransform = cx;
}

// ---- fills and lines ------------------------------------------------------------------------

Swf::Rgba render_handler_kavu::Transformed(Swf::Rgba c) const
{
    // Multiplies, then adds, then clamps: red 200 with multiplier 0.5 and offset 30 gives 130.
    const Swf::ColorTransform& t = m_ColourTransform;
    return Swf::Rgba{ClampByte(f32(c.r) * t.m_Mult[0] + t.m_Add[0]), ClampByte(f32(c.g) * t.m_Mult[1] + t.m_Add[1]),
                     ClampByte(f32(c.b) * t.m_Mult[2] + t.m_Add[2]), ClampByte(f32(c.a) * t.m_Mult[3] + t.m_Add[3])};
}

void render_handler_kavu::SetFillColor(int side, Swf::Rgba colour, int blend)
{
    // Side 1 picks the second slot and any other value the first, which is the one DrawShape uses.
    SFillStyle& fill = m_Fills[side == 1 ? 1 : 0];
    const Swf::Rgba c = Transformed(colour);
    fill.m_Kind = eFillSolid;
    fill.m_Colour[0] = c.r;
    fill.m_Colour[1] = c.g;
    fill.m_Colour[2] = c.b;
    fill.m_Colour[3] = c.a;
    fill.m_Bitmap.Reset();
    fill.m_BlendMode = blend;
}

void render_handler_kavu::SetFillBitmap(int side, Swf::Bitmap* bitmap, const Swf::Matrix& m, int wrap, int blend)
{
    SFillStyle& fill = m_Fills[side == 1 ? 1 : 0];
    fill.m_Kind = wrap == 0 ? eFillBitmapRepeat : eFillBitmapClamp;
    fill.m_Bitmap = bitmap;
    fill.m_BlendMode = blend;
    const f32 matrix[6] = {m.m_M[0][0], m.m_M[0][1], m.m_M[0][2], m.m_M[1][0], m.m_M[1][1], m.m_M[1][2]};
    std::copy(matrix, matrix + 6, fill.m_Matrix);
    fill.m_HasOffset = 0;
    for (u32 i = 0; i < 4; ++i)
    {
        // Finite runs first because clamp passes NaN on. The 0..1 range keeps the byte conversion
        // below in bounds: 0.5 gives 127.
        const f32 mult = std::clamp(Finite(m_ColourTransform.m_Mult[i]), 0.0f, 1.0f);
        const f32 add = std::clamp(Finite(m_ColourTransform.m_Add[i]), -255.0f, 255.0f);
        fill.m_ColourTransform[i] = mult;
        fill.m_ColourTransform[4 + i] = add;
        fill.m_Colour[i] = u8(mult * 255.0f);
        // One channel with an offset above 1 is enough to set the flag. Without it DrawShape adds
        // nothing, so offsets that are all negative or at most 1 leave the colour to the
        // multipliers.
        fill.m_HasOffset |= add > 1.0f ? 1 : 0;
    }
}

void render_handler_kavu::DisableFill()
{
    for (SFillStyle& fill : m_Fills)
    {
        fill.m_Kind = eFillNone;
        fill.m_Bitmap.Reset();
    }
}

void render_handler_kavu::SetLineColor(Swf::Rgba colour)
{
    const Swf::Rgba c = Transformed(colour);
    m_Line.m_Kind = eFillSolid;
    m_Line.m_Colour[0] = c.r;
    m_Line.m_Colour[1] = c.g;
    m_Line.m_Colour[2] = c.b;
    m_Line.m_Colour[3] = c.a;
    m_Line.m_BlendMode = 0;
}

void render_handler_kavu::DisableLine()
{
    m_Line.m_Kind = eFillNone;
    m_Line.m_BlendMode = 0;
}

// ---- to the display -------------------------------------------------------------------------

void render_handler_kavu::ApplyStyle(const SFillStyle& style)
{
    Kavu::SFlashDrawState& state = m_Display->GetFlashDrawState();
    state.m_BlendingMode = DisplayBlend(style.m_BlendMode);
    if (style.m_Kind == eFillSolid)
    {
        state.m_Colour = PackArgb(style.m_Colour);
        m_Display->SetFlashTexture(Kavu::TTextureHandle());
        return;
    }
    // Gives null for a missing bitmap or one of another class; the fill then draws with an empty
    // texture, and the sizes below count as 1 to avoid dividing by zero.
    const auto* bitmap = dynamic_cast<const bitmap_info_kavu*>(style.m_Bitmap.Get());
    if (style.m_Kind != eFillBitmapRepeat && style.m_Kind != eFillBitmapClamp)
    {
        return; // no fill: the primitive keeps the last colour
    }
    state.m_Colour = PackArgb(style.m_Colour);
    m_Display->SetFlashTexture(bitmap != nullptr ? bitmap->GetTexture() : Kavu::TTextureHandle());
    state.m_TextureFlags = style.m_Kind == eFillBitmapRepeat ? 1 : 2;
    // Movie pixels back to the shape's space, then on to bitmap pixels
    // through the fill matrix, then to 0..1 over the bitmap.
    const Swf::Matrix fill = [&]
    {
        Swf::Matrix f;
        f.m_M[0][0] = style.m_Matrix[0];
        f.m_M[0][1] = style.m_Matrix[1];
        f.m_M[0][2] = style.m_Matrix[2];
        f.m_M[1][0] = style.m_Matrix[3];
        f.m_M[1][1] = style.m_Matrix[4];
        f.m_M[1][2] = style.m_Matrix[5];
        return f;
    }();
    const Swf::Matrix m = fill * m_Matrix.Inverse();
    const f32 w = bitmap != nullptr && bitmap->Width() > 0 ? f32(bitmap->Width()) : 1.0f;
    const f32 h = bitmap != nullptr && bitmap->Height() > 0 ? f32(bitmap->Height()) : 1.0f;
    // Only the linear part is multiplied by 20, because the input is in pixels while the
    // translation is already in bitmap pixels. With both matrices at identity and a bitmap 64
    // wide, pixel 3.2 is 64 twips and gives u = 1.
    SetRows(state.m_TextureMatrix, TWIPS * m.m_M[0][0] / w, TWIPS * m.m_M[1][0] / h, TWIPS * m.m_M[0][1] / w,
            TWIPS * m.m_M[1][1] / h, m.m_M[0][2] / w, m.m_M[1][2] / h, 0.0f);
}

void render_handler_kavu::ApplyTransform(const Swf::Matrix& m)
{
    // Translation is divided as well, since the whole result is in twips: x = 200 moved by 100
    // comes out at pixel 15.
    SetRows(m_Display->GetFlashDrawState().m_WorldMatrix, m.m_M[0][0] / TWIPS, m.m_M[1][0] / TWIPS, m.m_M[0][1] / TWIPS,
            m.m_M[1][1] / TWIPS, m.m_M[0][2] / TWIPS, m.m_M[1][2] / TWIPS, 1.0f);
}

// Called only after a primitive was issued. Primitives of 3, 12 and 6 vertices give a count of 3,
// a sum of 21 and a largest of 12.
void render_handler_kavu::Count(u32 vertices)
{
    ++m_PrimitiveCount;
    m_VertexCount += vertices;
    m_LargestPrimitive = std::max(m_LargestPrimitive, vertices);
}

// xy holds count pairs, so 2 * count values are read. If the display hands out no vertices,
// nothing is issued or counted, though the draw state has already changed.
void render_handler_kavu::DrawShape(const s16* xy, int count, u32 kind)
{
    if (m_Display == nullptr || xy == nullptr || count <= 0)
    {
        return;
    }
    const SFillStyle& fill = m_Fills[0];
    ApplyStyle(fill);
    ApplyTransform(m_Matrix);
    Kavu::SSpriteVertex* v = m_Display->BeginFlashPrimitive(u32(count), kind);
    if (v == nullptr)
    {
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        v[i].m_X = f32(xy[2 * i]);
        v[i].m_Y = f32(xy[2 * i + 1]);
    }
    u32 add = 0;
    if ((fill.m_Kind == eFillBitmapRepeat || fill.m_Kind == eFillBitmapClamp) && fill.m_HasOffset != 0)
    {
        // Negative offsets become 0 here: (40, -20, 0, 0) packs to 0x00280000.
        const u8 offsets[4] = {ClampByte(fill.m_ColourTransform[4]), ClampByte(fill.m_ColourTransform[5]),
                               ClampByte(fill.m_ColourTransform[6]), ClampByte(fill.m_ColourTransform[7])};
        add = PackArgb(offsets);
    }
    // Written even when 0, or the offset of an earlier bitmap fill would tint this shape.
    m_Display->GetFlashDrawState().m_AdditiveColour = add;
    m_Display->FlashDrawPrimitive();
    Count(u32(count));
}

void render_handler_kavu::DrawLineStrip(const s16* xy, int count)
{
    if (m_Display == nullptr || xy == nullptr || count <= 0)
    {
        return;
    }
    ApplyStyle(m_Line);
    Kavu::SFlashDrawState& state = m_Display->GetFlashDrawState();
    state.m_LineWidth = m_LineWidth;
    // Style() in the header has already turned values other than 0 and 1 into 0, so an unknown cap
    // or join is drawn round.
    state.m_StartCap = m_StartCap == 0 ? Kavu::SFlashDrawState::CAP_ROUND : 0;
    state.m_EndCap = m_EndCap == 0 ? Kavu::SFlashDrawState::CAP_ROUND : 0;
    state.m_Join = m_Join == 1 ? Kavu::SFlashDrawState::JOIN_BEVEL : Kavu::SFlashDrawState::JOIN_ROUND;
    state.m_AdditiveColour = 0;
    ApplyTransform(m_Matrix);
    Kavu::SSpriteVertex* v = m_Display->BeginFlashPrimitive(u32(count), PRIMITIVE_LINE_STRIP);
    if (v == nullptr)
    {
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        v[i].m_X = f32(xy[2 * i]);
        v[i].m_Y = f32(xy[2 * i + 1]);
    }
    m_Display->FlashDrawPrimitive();
    Count(u32(count));
}

// Ignores the stored matrix, colour transform and fills, and leaves the blending mode as the last
// ApplyStyle set it.
void render_handler_kavu::DrawBitmap(const Swf::Matrix& m, bitmap_info_kavu* bitmap, const Swf::Rect& rect,
                                     const Swf::Rect& uv, Swf::Rgba colour)
{
    if (m_Display == nullptr || bitmap == nullptr)
    {
        return;
    }
    Kavu::SFlashDrawState& state = m_Display->GetFlashDrawState();
    const u8 rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    state.m_Colour = PackArgb(rgba);
    state.m_AdditiveColour = 0;
    // m already takes the corners to the movie's twips, so the identity is passed just for the
    // division by 20.
    ApplyTransform(Swf::Matrix());
    f32 p[4][2];
    m.Transform(rect.m_XMin, rect.m_YMin, &p[0][0], &p[0][1]);
    m.Transform(rect.m_XMax, rect.m_YMin, &p[1][0], &p[1][1]);
    m.Transform(rect.m_XMin, rect.m_YMax, &p[2][0], &p[2][1]);
    // An affine map keeps a parallelogram, so the last corner follows from the other three: (0,
    // 0), (100, 0) and (0, 40) give (100, 40).
    p[3][0] = p[2][0] + p[1][0] - p[0][0];
    p[3][1] = p[2][1] + p[1][1] - p[0][1];
    m_Display->SetFlashTexture(bitmap->GetTexture());
    // These vertices bring their own u and v, unlike those of DrawShape, whose coordinates come
    // from the texture matrix.
    state.m_TextureFlags = 0;
    Kavu::SSpriteVertex* v = m_Display->BeginFlashPrimitive(4, PRIMITIVE_STRIP);
    if (v != nullptr)
    {
        const f32 uvs[4][2] = {
            {uv.m_XMin, uv.m_YMin}, {uv.m_XMax, uv.m_YMin}, {uv.m_XMin, uv.m_YMax}, {uv.m_XMax, uv.m_YMax}};
        for (u32 i = 0; i < 4; ++i)
        {
            v[i].m_X = p[i][0];
            v[i].m_Y = p[i][1];
            v[i].m_U = uvs[i][0];
            v[i].m_V = uvs[i][1];
        }
        m_Display->FlashDrawPrimitive();
        Count(4);
    }
    state.m_TextureFlags = 1;
}

void render_handler_kavu::BeginMask()
{
    if (m_Display != nullptr)
    {
        m_Display->FlashBeginMask();
    }
}

void render_handler_kavu::EndMask()
{
    if (m_Display != nullptr)
    {
        m_Display->FlashEndMask();
    }
}

void render_handler_kavu::DisableMask()
{
    if (m_Display != nullptr)
    {
        m_Display->FlashDisableMask();
    }
}

// Touching counts as visible: bounds that end exactly at x = 0 pass. Before the first BeginDisplay
// the display size is 0 by 0.
bool render_handler_kavu::IsVisible(const Swf::Rect& bounds) const
{
    return bounds.m_XMax >= 0.0f && bounds.m_YMax >= 0.0f && bounds.m_XMin <= m_DisplayWidth &&
           bounds.m_YMin <= m_DisplayHeight;
}
