// The SWF kit's drawing on the Kavu display: render_handler_kavu turns the
// kit's shapes, lines and bitmaps into the display's Flash primitives, and
// bitmap_info_kavu keeps a kit bitmap as an engine texture named "flash0001",
// "flash0002", ... ("flash10000" on from the ten thousandth), each name used
// once per process.
//
// Units: the kit's vertices are twips in the character's space and its
// matrices map them to the movie's twips; the display's Flash transform
// brings them on to movie pixels (1/20 of a twip), which the display's scale
// pair maps to pixels of the viewport set at BeginDisplay. Generated texture
// coordinates start from those movie pixels.
//
// One handler serves every player of the process (the first player's Init
// makes it, the last player's destruction deletes it). The kit calls it on
// the thread that loads (bitmaps) or displays (drawing) a movie; GPU work
// goes out as display commands.
#pragma once

#include "host/swf/swf_host.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{
class CCamera;
class CDisplay;
} // namespace Kavu
class CKFlashPlayer;
class render_handler_kavu;

class bitmap_info_kavu : public JxHost::Swf::Bitmap
{
public:
    bitmap_info_kavu(const Kavu::TTextureHandle& texture, s32 width, s32 height);
    // A counted bitmap leaves the list and totals of the handler that made it.
    ~bitmap_info_kavu() override;

    int Width() const override { return m_Width; }
    int Height() const override { return m_Height; }
    const Kavu::TTextureHandle& GetTexture() const { return m_Texture; }
    void SetTexture(const Kavu::TTextureHandle& texture) { m_Texture = texture; }
    bool IsRegistered() const { return m_Registered != 0; }

protected:
    friend class render_handler_kavu;

    Kavu::TTextureHandle m_Texture;
    s32 m_Width;
    s32 m_Height;
    u8 m_Registered = 0;
    // The handler whose list holds this bitmap while it is registered.
    render_handler_kavu* m_Handler = nullptr;
    // What the handler added to its byte total for this bitmap.
    u32 m_CountedBytes = 0;
};

class render_handler_kavu : public JxHost::Swf::Renderer
{
public:
    enum EFillKind : s32
    {
        eFillNone = 0,
        eFillSolid = 1,
        eFillBitmapRepeat = 2,
        eFillBitmapClamp = 3,
    };
    // Blend modes of the kit and of the display.
    static constexpr s32 KIT_BLEND_MULTIPLY = 2;
    static constexpr s32 KIT_BLEND_ADD = 7;
    static constexpr s32 DISPLAY_BLEND_ALPHA = 4;
    static constexpr s32 DISPLAY_BLEND_ADD = 8;
    static constexpr s32 DISPLAY_BLEND_MULTIPLY = 16;
    static constexpr u32 BITMAP_LIST_CAPACITY = 512;
    // Primitive kinds of the display's Flash primitives.
    static constexpr u32 PRIMITIVE_LIST = 0;
    static constexpr u32 PRIMITIVE_STRIP = 1;
    static constexpr u32 PRIMITIVE_LINE_STRIP = 3;

    struct SFillStyle
    {
        s32 m_Kind = eFillNone;
        u8 m_Colour[4] = {0, 0, 0, 0}; // r, g, b, a
        JxHost::Swf::Ref<JxHost::Swf::Bitmap> m_Bitmap;
        f32 m_Matrix[6] = {1, 0, 0, 0, 1, 0}; // row 0, then row 1
        // r, g, b, a multipliers (0..1), then r, g, b, a offsets (-255..255).
        f32 m_ColourTransform[8] = {1, 1, 1, 1, 0, 0, 0, 0};
        s32 m_BlendMode = 0;
        u8 m_HasOffset = 0;
    };

    // The display singleton at construction is the one drawn on.
    render_handler_kavu();
    ~render_handler_kavu() override;
    render_handler_kavu(const render_handler_kavu&) = delete;
    render_handler_kavu& operator=(const render_handler_kavu&) = delete;

    // ---- bitmaps -----------------------------------------------------------
    JxHost::Swf::Bitmap* CreateBitmapRgb(int width, int height, const u8* pixels) override;
    JxHost::Swf::Bitmap* CreateBitmapRgba(int width, int height, const u8* pixels) override;
    JxHost::Swf::Bitmap* CreateBitmapAlpha(int width, int height, const u8* pixels) override;
    JxHost::Swf::Bitmap* CreateBitmapEmpty() override;
    // A bitmap showing the engine texture of that name (not loaded here).
    bitmap_info_kavu* CreateBitmapFromTexture(int width, int height, const char* textureName);
    // A registered bitmap leaves the list and the totals.
    void ReleaseBitmap(bitmap_info_kavu* bitmap);

    // ---- frames ------------------------------------------------------------
    void BeginDisplay(JxHost::Swf::Rgba background, int x0, int y0, int width, int height,
                      const JxHost::Swf::Rect& boundsTwips) override;
    void EndDisplay() override;
    void SetMatrix(const JxHost::Swf::Matrix& m) override;
    void SetColorTransform(const JxHost::Swf::ColorTransform& cx) override;

    // ---- fills and lines ---------------------------------------------------
    void SetFillColor(int side, JxHost::Swf::Rgba colour, int blend) override;
    void SetFillBitmap(int side, JxHost::Swf::Bitmap* bitmap, const JxHost::Swf::Matrix& m, int wrap,
                       int blend) override;
    void DisableFill() override;
    void SetLineColor(JxHost::Swf::Rgba colour) override;
    void SetLineWidth(float width) override { m_LineWidth = width; }
    void SetStartCap(int cap) override { m_StartCap = Style(cap); }
    void SetJoin(int join) override { m_Join = Style(join); }
    void SetEndCap(int cap) override { m_EndCap = Style(cap); }
    void SetNoClose(bool noClose) override { m_NoClose = noClose ? 1 : 0; }
    void DisableLine() override;

    // ---- drawing -----------------------------------------------------------
    void DrawTriangleList(const s16* xy, int count) override { DrawShape(xy, count, PRIMITIVE_LIST); }
    void DrawTriangleStrip(const s16* xy, int count) override { DrawShape(xy, count, PRIMITIVE_STRIP); }
    void DrawLineStrip(const s16* xy, int count) override;
    // One textured quad: the rectangle (twips) through m, the texture
    // rectangle as its coordinates, the colour as the multiplier.
    void DrawBitmap(const JxHost::Swf::Matrix& m, bitmap_info_kavu* bitmap, const JxHost::Swf::Rect& rect,
                    const JxHost::Swf::Rect& uv, JxHost::Swf::Rgba colour);
    void BeginMask() override;
    void EndMask() override;
    void DisableMask() override;
    // Bounds intersect (0, 0)-(display width, display height).
    bool IsVisible(const JxHost::Swf::Rect& bounds) const;

    // ---- statistics --------------------------------------------------------
    u32 GetBitmapCount() const { return m_BitmapCount; }
    u32 GetBitmapBytes() const { return m_BitmapBytes; }
    u32 GetVertexCount() const { return m_VertexCount; }
    u32 GetLargestPrimitive() const { return m_LargestPrimitive; }
    u32 GetPrimitiveCount() const { return m_PrimitiveCount; }
    u32 GetLiveBitmapCount() const { return m_Bitmaps.GetCount(); }

    const SFillStyle& GetFill(u32 side) const { return m_Fills[side < 2 ? side : 0]; }
    const SFillStyle& GetLine() const { return m_Line; }
    f32 GetScaleX() const { return m_ScaleX; }
    f32 GetScaleY() const { return m_ScaleY; }
    Kavu::CCamera* GetCamera() const { return m_Camera; }

    // The number the next texture name is made from (1 for "flash0001").
    static u32 GetNextTextureNumber();
    // Moves the numbering on to n; numbers already given are never given
    // again, so a smaller n changes nothing.
    static void SkipTextureNumbers(u32 n);
    // "flash" + four digits up to 9999, then the decimal number.
    static void MakeTextureName(u32 n, char* out, u32 outSize);

private:
    static s32 Style(int value) { return value == 0 || value == 1 ? value : 0; }

    bitmap_info_kavu* CreateBitmap(u32 width, u32 height, u32 layout, const u8* pixels, u32 pitch);
    void Register(bitmap_info_kavu* bitmap);
    JxHost::Swf::Rgba Transformed(JxHost::Swf::Rgba colour) const;
    void ApplyStyle(const SFillStyle& style);
    void ApplyTransform(const JxHost::Swf::Matrix& m);
    void DrawShape(const s16* xy, int count, u32 kind);
    void Count(u32 vertices);

    Kavu::CDisplay* m_Display;
    f32 m_DisplayWidth = 0.0f;
    f32 m_DisplayHeight = 0.0f;
    SFillStyle m_Fills[2];
    SFillStyle m_Line;
    s32 m_StartCap = 0;
    s32 m_Join = 0;
    s32 m_EndCap = 0;
    u8 m_NoClose = 0;
    f32 m_LineWidth = 1.0f;
    JxHost::Swf::Matrix m_Matrix;
    JxHost::Swf::ColorTransform m_ColourTransform;
    CKArray<bitmap_info_kavu*> m_Bitmaps;
    u32 m_BitmapCount = 0;
    u32 m_VertexCount = 0;
    u32 m_BitmapBytes = 0;
    u32 m_LargestPrimitive = 0;
    u32 m_PrimitiveCount = 0;
    f32 m_ScaleX = 1.0f;
    f32 m_ScaleY = 1.0f;
    Kavu::CCamera* m_Camera;
    Kavu::CCamera* m_SavedCamera = nullptr;
    Kavu::SViewport m_SavedViewport = Kavu::SViewport::Default();
    u8 m_Destroying = 0;
};
