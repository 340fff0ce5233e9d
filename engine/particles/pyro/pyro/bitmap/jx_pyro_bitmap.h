// Bitmaps: the texture sheets of an effect file, each of one or more frames
// (separate images, or one image cut into a grid), optionally animated over
// a particle's age or life.
#pragma once

#include "pyro/base/jx_pyro_string.h"
#include "pyro/device/jx_pyro_device.h"
#include "pyro/io/jx_pyro_archive.h"

namespace PyroParticles
{

class CPyroBitmap;
class CPyroParticleLibrary;

// File versions at which the bitmap and frame records change.
enum : s32
{
    PYRO_VERSION_RANDOM_START_FRAME = 0x25000,
    PYRO_VERSION_EXTERNAL_FRAME = 0x27001,
    PYRO_VERSION_GRID = 0x27002,
};

// The quad size of a layer without a bitmap (or with a bitmap of no frames).
constexpr f32 PYRO_DEFAULT_FRAME_SIZE = 64.0f;

class CPyroBitmapFrame
{
public:
    CPyroBitmapFrame() = default;
    ~CPyroBitmapFrame();
    CPyroBitmapFrame(const CPyroBitmapFrame&) = delete;
    CPyroBitmapFrame& operator=(const CPyroBitmapFrame&) = delete;

    bool Read(Engine::CArchive& ar, s32 version);
    // Makes the frame's texture unless it has one; a device failure is
    // reported and leaves the frame without one. Always true.
    bool CreateTexture();
    void DestroyTexture();

    // Set only while the texture is being made.
    PyroGraphics::CBitmap* m_Bitmap = nullptr;
    PyroGraphics::ITexture* m_Texture = nullptr;
    CPyroBitmap* m_Owner = nullptr;
    bool m_External = false;
    Engine::CString m_TextureName;
    u8* m_Data = nullptr;
    s32 m_DataSize = 0;
    f32 m_Width = 0.0f;
    f32 m_Height = 0.0f;
};

struct SPyroFrameRect
{
    f32 m_Width, m_Height, m_Left, m_Top;
};

class CPyroBitmap
{
public:
    CPyroBitmap() = default;
    ~CPyroBitmap();
    CPyroBitmap(const CPyroBitmap&) = delete;
    CPyroBitmap& operator=(const CPyroBitmap&) = delete;

    // The record; false when it is cut short or cannot be right.
    bool Read(Engine::CArchive& ar, s32 version);
    // Smallest record of a version, for checking a count before allocating.
    static s64 MinRecordBytes(s32 version);

    // A grid of at least one column and one row; any other grid setting is
    // drawn as separate frames.
    bool IsGrid() const { return m_Grid && m_GridColumns > 0 && m_GridRows > 0; }
    // Columns x rows of a grid (saturated), else the number of frames.
    s32 GetFrameCount() const;
    void ComputeAspect();
    SPyroFrameRect FrameRect(s32 index) const;
    // The first frame's size times the aspect; 64 x 64 without frames.
    f32 GetFrameWidth() const;
    f32 GetFrameHeight() const;

    bool CreateFrameTextures();
    void DestroyFrameTextures();
    void RestoreFrameTextures();
    // Null for an index without a frame.
    PyroGraphics::ITexture* GetTexture(s32 index) const;
    CPyroBitmapFrame* GetFrames() const { return m_Frames; }
    s32 GetNumFrames() const { return m_NumFrames; }

    Engine::CString m_Name;
    u32 m_Id = 0;
    f32 m_FrameRate = 0.0f;
    bool m_PingPong = false;
    bool m_Reverse = false;
    bool m_RandomStartFrame = false;
    s32 m_Loops = 0;
    bool m_AnimateOverLife = false;
    bool m_Grid = false;
    s32 m_GridColumns = 0;
    s32 m_GridRows = 0;
    f32 m_ScaleX = 1.0f;
    f32 m_ScaleY = 1.0f;
    CPyroBitmapFrame* m_Frames = nullptr;
    s32 m_NumFrames = 0;
    CPyroParticleLibrary* m_Library = nullptr;
};

// The frame a particle shows: from its start frame, its age in host seconds
// and its relative age (0 at birth, 1 at death).
s32 FrameAt(s32 startFrame, const CPyroBitmap& bitmap, f32 age, f32 relativeAge);

} // namespace PyroParticles
