// The display's immediate-mode diagnostics: 3-D wire shapes as coloured
// lines, 2-D polylines, text in the built-in font, the safe-area frame and
// the statistics overlay.
#include "jx_core/memory/jx_memory.h"
#include "kavu/display/kavu_debug_font.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_display_commands.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_aabb.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{
constexpr f32 PI = 3.14159265358979f;
// A glyph's quad is 10 units wide but the pen moves only 8, so neighbouring quads overlap by 2
// units at scale 1.
constexpr u32 GLYPH_ADVANCE = 8;
constexpr u32 GLYPH_QUAD = 10;
constexpr u32 LINE_ADVANCE = 10;
constexpr u32 TAB_COLUMNS = 4;
constexpr s32 TEXT_BLENDING_MODE = 4;
constexpr f32 DEFAULT_TEXT_SCALE = 2.0f;

// Producer threads batch; the render thread (or a process without one)
// draws at once.
bool BatchesLines()
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    // Without a render interface the answer is false; the line methods then take the direct path,
    // find no interface there either, and draw nothing.
    return ri != nullptr && ri->HasRenderThread() && IsNotInRenderThread();
}

u32 ColourOf(const u32* colour)
{
    // A null colour pointer stands for opaque white.
    return colour != nullptr ? *colour : 0xFFFFFFFFu;
}
} // namespace

// ---- 3-D lines -----------------------------------------------------------------

void CDisplay::DrawLine(const CKVector3& a, const CKVector3& b, const u32* colour, bool depth)
{
    if (BatchesLines())
    {
        m_LineBatch.AddLine(depth, ColourOf(colour), a, b);
        return;
    }
    if (CRenderInterface* ri = CRenderInterface::GetInstance())
    {
        const CKVector3 points[2] = {a, b};
        ri->DrawLines3D(points, 2, ColourOf(colour), false, depth, LINE_KIND_LIST);
    }
}

// Common end of the 3-D shapes: it records the line in the batch or draws it directly. It does not
// check the points or the count, so callers must pass valid data with at least two points, as
// DrawPolyline3D ensures.
void CDisplay::SubmitPolyline3D(const CKVector3* points, u32 count, u32 colour, bool closed, bool depth)
{
    if (BatchesLines())
    {
        m_LineBatch.AddPolyline(count, points, colour, closed, depth);
        return;
    }
    if (CRenderInterface* ri = CRenderInterface::GetInstance())
    {
        ri->DrawLines3D(points, count, colour, closed, depth, LINE_KIND_STRIP);
    }
}

void CDisplay::DrawPolyline3D(const CKVector3* points, u32 count, const u32* colour, bool closed, bool depth)
{
    if (points == nullptr || count < 2)
    {
        return;
    }
    SubmitPolyline3D(points, count, ColourOf(colour), closed, depth);
}

void CDisplay::DrawBoxCorners(const CKVector3* c, const u32* colour, bool depth)
{
    if (c == nullptr)
    {
        return;
    }
    // Corners 2 and 3 are swapped because the input is ordered in rows; taking 0, 1, 2, 3 in turn
    // would draw diagonals across the face. Corner i + 4 must be the partner of corner i, since
    // the loop below joins those pairs.
    const CKVector3 top[4] = {c[0], c[1], c[3], c[2]};
    const CKVector3 bottom[4] = {c[4], c[5], c[7], c[6]};
    DrawPolyline3D(top, 4, colour, true, depth);
    DrawPolyline3D(bottom, 4, colour, true, depth);
    for (u32 i = 0; i < 4; ++i)
    {
        const CKVector3 edge[2] = {c[i], c[i + 4]};
        DrawPolyline3D(edge, 2, colour, false, depth);
    }
}

void CDisplay::DrawBoxMinMax(const CKVector3& a, const CKVector3& b, const u32* colour, bool depth)
{
    const CKVector3 points[16] = {
        {b.x, b.y, b.z}, {a.x, b.y, b.z}, {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z},
        {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}, {a.x, a.y, a.z}, {a.x, a.y, b.z}, {b.x, a.y, b.z},
        {b.x, a.y, a.z}, {a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z},
    };
    DrawPolyline3D(points, 16, colour, false, depth);
}

void CDisplay::DrawBox(const CKVector3& centre, const CKVector3& halfExtents, const u32* colour, bool depth)
{
    // The larger corner is passed first, which is fine because DrawBoxMinMax only combines the
    // coordinates of two opposite corners and does not compare them.
    DrawBoxMinMax(centre + halfExtents, centre - halfExtents, colour, depth);
}

void CDisplay::DrawAabb(const CAabb& box, const u32* colour, bool depth)
{
    DrawBox(box.m_Centre, box.m_HalfSize, colour, depth);
}

void CDisplay::DrawOrientedBox(const CKVector3& a1, const CKVector3& a2, const CKVector3& a3, const CKVector3& centre,
                               const u32* colour, bool depth)
{
    CKVector3 c[8];
    // The three axes are half edges, so each step to a neighbouring corner adds or subtracts twice
    // an axis. With unit axes at the origin the first four corners are (-1, -1, -1), (1, -1, -1),
    // (1, 1, -1) and (-1, 1, -1). They already run around the face, so no swap is needed as in
    // DrawBoxCorners.
    c[0] = centre - a1 - a2 - a3;
    c[1] = c[0] + a1 * 2.0f;
    c[2] = c[1] + a2 * 2.0f;
    c[3] = c[2] - a1 * 2.0f;
    for (u32 i = 0; i < 4; ++i)
    {
        c[i + 4] = c[i] + a3 * 2.0f;
    }
    DrawPolyline3D(c, 4, colour, true, depth);
    DrawPolyline3D(c + 4, 4, colour, true, depth);
    for (u32 i = 0; i < 4; ++i)
    {
        const CKVector3 edge[2] = {c[i], c[i + 4]};
        DrawPolyline3D(edge, 2, colour, false, depth);
    }
}

void CDisplay::DrawWireSphere(const CKVector3& centre, f32 radius, const u32* colour, bool depth)
{
    // Written as a negated comparison so that a NaN radius is rejected along with zero and
    // negative ones.
    if (!(radius > 0.0f))
    {
        return;
    }
    const f32 step = PI / 5.0f;
    // Five vertical circles, turned by 72 degrees from one to the next, with 11 points each
    // because the last point closes the circle on the first. All 55 go out as one strip, so a
    // short chord also links each circle to the next.
    CKVector3 circles[55];
    for (u32 k = 0; k < 5; ++k)
    {
        const f32 phi = f32(k) * 2.0f * step;
        for (u32 i = 0; i <= 10; ++i)
        {
            const f32 theta = f32(i) * step;
            circles[k * 11 + i] =
                centre + CKVector3(radius * std::cos(phi) * std::cos(theta), radius * std::sin(phi) * std::cos(theta),
                                   radius * std::sin(theta));
        }
    }
    DrawPolyline3D(circles, 55, colour, false, depth);

    CKVector3 rings[24];
    for (u32 j = 1; j <= 4; ++j)
    {
        // The four rings lie at -54, -18, 18 and 54 degrees of latitude. Each has 6 points 72
        // degrees apart, the sixth repeating the first, which makes a closed pentagon.
        const f32 t = f32(j) * step - PI / 2.0f;
        for (u32 i = 0; i <= 5; ++i)
        {
            const f32 a = f32(i) * 2.0f * step;
            rings[(j - 1) * 6 + i] = centre + CKVector3(radius * std::cos(a) * std::cos(t),
                                                        radius * std::sin(a) * std::cos(t), radius * std::sin(t));
        }
    }
    SubmitPolyline3D(rings, 24, ColourOf(colour), false, depth);
}

void CDisplay::DrawWireCapsule(const CKVector3& a, const CKVector3& b, f32 radius, const u32* colour, bool depth)
{
    const CKVector3 axis = b - a;
    const f32 length = std::sqrt(axis.Dot(axis));
    // An axis this short has no usable direction, and the division below would fail or blow up, so
    // a capsule whose ends coincide draws nothing.
    if (!(radius > 0.0f) || length < 0.00001f)
    {
        return;
    }
    const CKVector3 w = axis * (1.0f / length);
    // Any vector not parallel to the axis gives the first perpendicular.
    const CKVector3 helper = std::fabs(w.x) < 0.9f ? CKVector3(1, 0, 0) : CKVector3(0, 1, 0);
    // The 0.9 limit keeps this cross product at least sqrt(1 - 0.81), about 0.44, long, so the
    // normalisation on the next line never divides by a value near zero.
    CKVector3 u = helper.Cross(w);
    u = u * (1.0f / std::sqrt(u.Dot(u)));
    // w and u are perpendicular unit vectors, so v already has length 1.
    const CKVector3 v = w.Cross(u);

    for (const CKVector3& side : {u, v})
    {
        const CKVector3 lineA[2] = {a + side * radius, b + side * radius};
        const CKVector3 lineB[2] = {a - side * radius, b - side * radius};
        DrawPolyline3D(lineA, 2, colour, false, depth);
        DrawPolyline3D(lineB, 2, colour, false, depth);

        // Half circles from +side to -side, bulging away from the other end.
        constexpr u32 STEPS = 8;
        CKVector3 capA[STEPS + 1];
        CKVector3 capB[STEPS + 1];
        for (u32 i = 0; i <= STEPS; ++i)
        {
            // Step 0 lies at +side, step 4 at the tip with no offset and a full radius of bulge,
            // and step 8 at -side, so the arc ends meet the two side lines.
            const f32 angle = f32(i) * PI / f32(STEPS);
            const CKVector3 offset = side * (radius * std::cos(angle));
            const CKVector3 bulge = w * (radius * std::sin(angle));
            capA[i] = a + offset - bulge;
            capB[i] = b + offset + bulge;
        }
        DrawPolyline3D(capA, STEPS + 1, colour, false, depth);
        DrawPolyline3D(capB, STEPS + 1, colour, false, depth);
    }
}

// ---- 2-D polylines ---------------------------------------------------------------

void CDisplay::DrawPolyline2D(const CKVector2* points, u32 count, u32 colour, bool closed)
{
    if (points == nullptr || count == 0)
    {
        return;
    }
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr)
    {
        return;
    }
    // Draws directly when there is no render thread, when this already is the render thread, or
    // when the calling thread has no command ring to write to.
    if (!ri->HasRenderThread() || !IsNotInRenderThread() || GetThreadRenderRing() == nullptr)
    {
        ri->DrawPolyLine2D(points, count, colour, closed);
        return;
    }
    if (m_SpriteBatch != nullptr)
    {
        // Sprites queued earlier are sent off before the line command, so that the line keeps its
        // place in the drawing order.
        m_SpriteBatch->Flush();
    }
    // The render thread may run the command after the caller's array is gone, so the command
    // receives its own copy, which this method does not free. If the allocation fails the polyline
    // is dropped.
    CKVector2* copy = static_cast<CKVector2*>(KMemory::Alloc(uptr(count) * sizeof(CKVector2), 16));
    if (copy == nullptr)
    {
        return;
    }
    std::memcpy(copy, points, uptr(count) * sizeof(CKVector2));
    SubmitRenderCommand<CDisplayRenderCommandRenderPolyLine2D>(copy, count, colour, closed);
}

void CDisplay::DrawLine2D(const CKVector2& a, const CKVector2& b, u32 colour)
{
    const CKVector2 points[2] = {a, b};
    DrawPolyline2D(points, 2, colour, false);
}

void CDisplay::DrawTriangle2D(const CKVector2& a, const CKVector2& b, const CKVector2& c, u32 colour)
{
    const CKVector2 points[3] = {a, b, c};
    DrawPolyline2D(points, 3, colour, true);
}

void CDisplay::DrawRect2D(const CKVector2& centre, f32 width, f32 height, u32 colour)
{
    const f32 hw = width * 0.5f;
    const f32 hh = height * 0.5f;
    const CKVector2 points[4] = {{centre.x - hw, centre.y - hh},
                                 {centre.x + hw, centre.y - hh},
                                 {centre.x + hw, centre.y + hh},
                                 {centre.x - hw, centre.y + hh}};
    DrawPolyline2D(points, 4, colour, true);
}

// ---- text ----------------------------------------------------------------------------

void CDisplay::VPrintf(f32 x, f32 y, f32 scale, u32 colour, const char* format, va_list args)
{
    char text[TEXT_BUFFER_SIZE];
    // Text that is too long is cut to TEXT_BUFFER_SIZE - 1 characters and still terminated, so a
    // result larger than the buffer needs no handling.
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    if (written < 0)
    {
        // A formatting error keeps what was written, cut to the buffer.
        text[TEXT_BUFFER_SIZE - 1] = '\0';
    }
    DrawText(text, x, y, scale, colour);
}

void CDisplay::Printf(f32 x, f32 y, u32 colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(x, y, DEFAULT_TEXT_SCALE, colour, format, args);
    va_end(args);
}

void CDisplay::PrintfScaled(f32 x, f32 y, f32 scale, u32 colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(x, y, scale, colour, format, args);
    va_end(args);
}

void CDisplay::PrintfRelative(f32 x, f32 y, u32 colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Positions are fractions of the display size: 0.5, 0.5 on 1280 x 720 starts at 640, 360. The
    // text scale does not follow the resolution.
    VPrintf(x * f32(GetWidth()), y * f32(GetHeight()), DEFAULT_TEXT_SCALE, colour, format, args);
    va_end(args);
}

void CDisplay::DrawText(const char* text, f32 x, f32 y, f32 scale, u32 colour)
{
    // Nothing is drawn until CreateDebugFont has succeeded and a sprite batch exists.
    if (m_DebugFont == nullptr || m_SpriteBatch == nullptr || text == nullptr)
    {
        return;
    }
    // All glyphs share one texture and blending mode, so the state is set once and the loop only
    // adds quads.
    m_SpriteBatch->SetState(*m_DebugFont, (colour >> 24) != 0, TEXT_BLENDING_MODE);
    const f32 advance = f32(GLYPH_ADVANCE) * scale;
    const f32 quad = f32(GLYPH_QUAD) * scale;
    f32 penX = std::floor(x);
    f32 penY = std::floor(y);
    u32 column = 0;
    for (const char* p = text; *p != '\0'; ++p)
    {
        // The cast to u8 keeps characters above 127 in the range 128 to 255; where char is signed
        // they would otherwise turn into huge u32 values.
        const u32 c = u8(*p);
        if (c == '\n')
        {
            penX = x;
            penY += f32(LINE_ADVANCE) * scale;
            column = 0;
            continue;
        }
        if (c == '\t')
        {
            // Moves to the next multiple of four columns: column 5 skips 3 and lands on 8, and
            // column 8 skips a full 4 to reach 12.
            const u32 skip = TAB_COLUMNS - column % TAB_COLUMNS;
            penX += advance * f32(skip);
            column += skip;
            continue;
        }
        SDebugGlyph glyph;
        // A space or a character without a glyph adds no quad but still moves the pen below, so
        // later columns stay aligned.
        if (c != ' ' && GetDebugFontGlyph(c, &glyph))
        {
            const f32 left = penX - 0.5f;
            const f32 top = penY - 0.5f;
            SSpriteVertex* v = m_SpriteBatch->AllocQuad();
            v[0] = SSpriteVertex{left, top, 0.0f, 1.0f, colour, glyph.m_Left, glyph.m_Top};
            v[1] = SSpriteVertex{left + quad, top, 0.0f, 1.0f, colour, glyph.m_Right, glyph.m_Top};
            v[2] = SSpriteVertex{left + quad, top + quad, 0.0f, 1.0f, colour, glyph.m_Right, glyph.m_Bottom};
            v[3] = SSpriteVertex{left, top + quad, 0.0f, 1.0f, colour, glyph.m_Left, glyph.m_Bottom};
        }
        penX += advance;
        column += 1;
    }
}

bool CDisplay::CreateDebugFont()
{
    // Repeated calls keep the existing font and report success.
    if (m_DebugFont != nullptr)
    {
        return true;
    }
    CTextureManager* textures = CTextureManager::GetInstance();
    if (textures == nullptr)
    {
        return false;
    }
    TTextureHandle* handle = new TTextureHandle();
    textures->CreateEmptyTexture(DEBUG_FONT_NAME, false, DEBUG_FONT_WIDTH, DEBUG_FONT_HEIGHT, CTexture::eFormatARGB32,
                                 handle);
    if (!BuildDebugFontTexture(handle))
    {
        delete handle;
        return false;
    }
    // The member is set only after the texture has been built, so DrawText sees either a complete
    // font or null. On failure the handle is deleted and a later call can try again.
    m_DebugFont = handle;
    return true;
}

// ---- end-of-frame overlays ---------------------------------------------------------

void CDisplay::DrawSafeAreaFrame()
{
    const f32 w = f32(GetWidth());
    const f32 h = f32(GetHeight());
    // The margins are about 5.2 percent of the width and 5 percent of the height: 1920 x 1080
    // gives roughly 100 and 54 pixels.
    const f32 mx = w * 0.052083343f;
    const f32 my = h * 0.05f;
    const CKVector2 points[4] = {{mx, my}, {w - mx, my}, {w - mx, h - my}, {mx, h - my}};
    Begin2D();
    DrawPolyline2D(points, 4, 0xFFFFFFFFu, true);
    End2D();
}

void CDisplay::DrawOverlay()
{
    const f32 w = f32(GetWidth());
    const f32 h = f32(GetHeight());
    const u32 white = 0xFFFFFFFFu;
    Begin2D();
    // The right-hand column starts 400 pixels to the left of the 95 percent mark: x = 816 on a
    // display 1280 wide.
    f32 x = w * 0.95f - 400.0f;
    f32 y = h * 0.05f;
    if ((m_OverlayFlags & OVERLAY_FPS) != 0)
    {
        // Adding 0.5 before the cast rounds to the nearest whole number, so 59.6 shows as 60.
        PrintfScaled(x, y, 1.0f, white, "FPS    : %d", s32(GetFramesPerSecond() + 0.5f));
        // y moves only when the block is shown, so the times take the top place if the frame rate
        // is switched off.
        y += 20.0f;
    }
    if ((m_OverlayFlags & OVERLAY_TIMES) != 0)
    {
        PrintfScaled(x, y, 1.0f, white, "Update : %.2f", f64(GetUpdateTime()));
        y += 10.0f;
        PrintfScaled(x, y, 1.0f, white, "Render : %.2f", f64(GetRenderTime()));
    }
    // Resources and memory form a second column on the left, which starts again at the top margin.
    x = w * 0.05f;
    y = h * 0.05f;
    if ((m_OverlayFlags & OVERLAY_RESOURCES) != 0)
    {
        CDisplayServices* services = GetDisplayServices();
        CTextureManager* textures = CTextureManager::GetInstance();
        // Without a texture manager the line still appears, with 0 KB.
        const u32 textureBytes = textures != nullptr ? textures->GetMemoryUsed(false) : 0;
        PrintfScaled(x, y, 1.0f, white, "Anims   : %d KB", s32(services->GetAnimationMemoryUsed() >> 10));
        y += 10.0f;
        PrintfScaled(x, y, 1.0f, white, "Geoms   : %d KB", s32(services->GetGeometryMemoryUsed() >> 10));
        y += 10.0f;
        PrintfScaled(x, y, 1.0f, white, "Textures: %d KB", s32(textureBytes >> 10));
        y += 20.0f;
    }
    if ((m_OverlayFlags & OVERLAY_MEMORY) != 0)
    {
        uptr total = 0;
        uptr available = 0;
        KMemory::GetVirtualMemoryStatus(&total, &available);
        // Used memory is the total minus what is available. The shift comes before the cast to s32
        // because 8 GB is 8589934592 bytes, too large for 32 bits, while 8192 MB fits.
        PrintfScaled(x, y, 1.0f, white, "RAM used : %d MB", s32((total - available) >> 20));
        y += 10.0f;
        PrintfScaled(x, y, 1.0f, white, "RAM free : %d MB", s32(available >> 20));
        y += 10.0f;
        PrintfScaled(x, y, 1.0f, white, "VRAM free: %d MB", s32(m_FreeVideoMemory >> 20));
    }
    End2D();
}

} // namespace Kavu
