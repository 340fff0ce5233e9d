// The renderer's statistics views and the texture view, opened by the
// renderer debug plug-in. Each redraws every frame from live engine state:
// the window's own frame, then its lines inside the client clip, from
// (5, 10), each line 3 units below the last.
//
// All but the texture view are single-instance windows. The render-command
// view switches the counting on for its lifetime and publishes the counts
// at each draw; the VRAM view holds the display's VRAM-statistics flag.
// Main thread only.
#pragma once

#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <string>

namespace Kavu
{

class CDebugRendererStats : public CKSingletonParent<CDebugRendererStats, CKDebugUIWindow>
{
public:
    CDebugRendererStats();
    void Draw(CKDebugUIPainter* painter) override;
};

// Texture memory by kind: render targets, each texture folder, each
// texture dictionary, one 63-character row each.
class CDebugViewTextureStats : public CKSingletonParent<CDebugViewTextureStats, CKDebugUIWindow>
{
public:
    static constexpr u32 LABEL_SIZE = 32;
    static constexpr u32 ROW_SIZE = 63;

    CDebugViewTextureStats();
    void Draw(CKDebugUIPainter* painter) override;
    // The label (a longer one keeps its last or its first 32 characters), a
    // ':' in column 34 and from column 36 the bytes as "%.2f MB".
    static std::string FormatRow(const char* label, u32 bytes, bool keepEnd);
};

class CDebugViewTimingStats : public CKSingletonParent<CDebugViewTimingStats, CKDebugUIWindow>
{
public:
    CDebugViewTimingStats();
    void Draw(CKDebugUIPainter* painter) override;
};

class CDebugViewMemoryWindow : public CKSingletonParent<CDebugViewMemoryWindow, CKDebugUIWindow>
{
public:
    CDebugViewMemoryWindow();
    void Draw(CKDebugUIPainter* painter) override;
};

class CDebugViewVramStats : public CKSingletonParent<CDebugViewVramStats, CKDebugUIWindow>
{
public:
    CDebugViewVramStats();
    ~CDebugViewVramStats() override;
    void Draw(CKDebugUIPainter* painter) override;
};

class CDebugViewRenderCommandStats : public CKSingletonParent<CDebugViewRenderCommandStats, CKDebugUIWindow>
{
public:
    static constexpr u32 NAME_COLUMN = 50;

    CDebugViewRenderCommandStats();
    ~CDebugViewRenderCommandStats() override;
    void Draw(CKDebugUIPainter* painter) override;
    // One row's text: the name in a column of exactly 50 characters (a
    // longer one keeps its last 50), then the count.
    static std::string FormatRow(const char* name, u32 count);
};

// Live particle counts of the Pyro binding's last closed frame, then every
// live Pyro instance with its particle count.
class CDebugViewParticleSystemStats : public CKSingletonParent<CDebugViewParticleSystemStats, CKDebugUIWindow>
{
public:
    CDebugViewParticleSystemStats();
    void Draw(CKDebugUIPainter* painter) override;
};

// Each manager's current count, the most seen while the view lives and its
// capacity. A row keeps its maximum by position: when the scene's collision
// row comes or goes, the rows below it move and take the maxima there.
class CDebugManagerStats : public CKSingletonParent<CDebugManagerStats, CKDebugUIWindow>
{
public:
    static constexpr u32 ROWS = 32;

    CDebugManagerStats();
    void Draw(CKDebugUIPainter* painter) override;
    // Takes this frame's counts (Draw does it first).
    void Sample();

    u32 GetRowCount() const { return m_RowCount; }
    const char* GetName(u32 row) const { return row < ROWS ? m_Names[row] : nullptr; }
    u32 GetCurrent(u32 row) const { return row < ROWS ? m_Current[row] : 0; }
    u32 GetMaximum(u32 row) const { return row < ROWS ? m_Maximum[row] : 0; }
    u32 GetCapacity(u32 row) const { return row < ROWS ? m_Capacity[row] : 0; }

private:
    void SetRow(u32* row, const char* name, u32 current, u32 capacity);

    u32 m_Current[ROWS] = {};
    u32 m_Maximum[ROWS] = {};
    u32 m_Capacity[ROWS] = {};
    const char* m_Names[ROWS] = {};
    u32 m_RowCount = 0;
};

// Materials whose alpha disagrees with their diffuse texture's, over every
// entity of the scene; each row opens that material's view. Every
// activation scans again.
class CDebugViewAlphaMismatch : public CKSingletonParent<CDebugViewAlphaMismatch, CKDebugUIWindow>
{
public:
    CDebugViewAlphaMismatch();
    void Activate() override;
    CKDebugUIList* GetList() const { return m_List; }
    // The row for one material, empty when its alpha agrees.
    static std::string Mismatch(const char* entity, const char* material, const char* texture, bool textureAlpha,
                                bool materialAlpha, f32 opacity, bool force);

private:
    void Scan();

    CKDebugUIList* m_List;
};

// One texture: its picture, scaled down by halves to 80 % of the display,
// and a caption of its size, format, alpha kind, mip levels and handles. A
// name without a texture shows no picture and zeros.
class CDebugViewTextureWindow : public CKDebugUIWindow
{
public:
    CDebugViewTextureWindow();
    void SetTexture(const char* name);
    CKDebugUIPicture* GetPicture() const { return m_Picture; }
    CKDebugUIText* GetCaptionText() const { return m_Caption; }

private:
    CKDebugUIPicture* m_Picture;
    CKDebugUIText* m_Caption;
};

} // namespace Kavu
