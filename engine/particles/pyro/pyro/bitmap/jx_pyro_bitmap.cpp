/*
 * Loads bitmap records and their frames from an archive, turns the frames into device textures and
 * picks the frame a particle shows at a given age. Read fills a new object in file order; each
 * frame keeps a pointer to its bitmap, through which CreateTexture reaches the library and its
 * device. FrameAt answers a cell number for a grid and an image number otherwise, and FrameRect
 * turns that number into the part of the texture to draw.
 */
#include "pyro/bitmap/jx_pyro_bitmap.h"

#include "pyro/base/jx_pyro_report.h"
#include "pyro/file/jx_pyro_library.h"

#include <climits>
#include <cmath>

namespace PyroParticles
{

namespace
{
// A frame advance as a count: truncated toward zero, NaN and anything
// negative as 0, huge values saturated.
u32 Advance(f64 h)
{
    // Converting NaN or an out-of-range double to an integer is undefined, hence both tests before
    // the cast.
    if (!(h > 0.0))
    {
        return 0;
    }
    return h >= f64(INT_MAX) ? u32(INT_MAX) : u32(h);
}
} // namespace

// --- frames ------------------------------------------------------------------

CPyroBitmapFrame::~CPyroBitmapFrame()
{
    DestroyTexture();
    delete[] m_Data;
}

bool CPyroBitmapFrame::Read(Engine::CArchive& ar, s32 version)
{
    // Older versions have no flag word, and the short-circuit avoids reading one.
    m_External = version >= PYRO_VERSION_EXTERNAL_FRAME && ar.ReadU32() != 0;
    if (m_External)
    {
        ar.ReadString(m_TextureName);
    }
    else
    {
        s32 size = ar.ReadS32();
        if (size != 0)
        {
            if (!ar.CheckCount(size, 1, 8))
            {
                return false;
            }
            m_Data = new u8[size_t(size)];
            m_DataSize = size;
            ar.ReadBytes(m_Data, size);
        }
    }
    m_Width = ar.ReadF32();
    m_Height = ar.ReadF32();
    return !ar.IsFailed();
}

bool CPyroBitmapFrame::CreateTexture()
{
    if (m_Texture != nullptr)
    {
        return true;
    }
    CPyroParticleLibrary* library = m_Owner != nullptr ? m_Owner->m_Library : nullptr;
    PyroGraphics::IDevice* device = library != nullptr ? library->GetDevice() : nullptr;
    if (device == nullptr)
    {
        Report("Can't create shape texture");
        // Still true, so CreateFrameTextures goes on to the next frame.
        return true;
    }
    if (m_External)
    {
        const char* name = m_TextureName.IsEmpty() ? nullptr : m_TextureName.CStr();
        if (device->CreateTextureByName(&m_Texture, name, 0) < 0)
        {
            m_Texture = nullptr;
            Report("Can't create shape texture");
        }
        return true;
    }
    if (!library->CreateBitmap(&m_Bitmap, m_Data, m_DataSize))
    {
        m_Bitmap = nullptr;
        Report("Can't create shape texture");
        return true;
    }
    if (device->CreateTexture(&m_Texture, m_Bitmap, 0) < 0)
    {
        m_Texture = nullptr;
        Report("Can't create shape texture");
    }
    // Pixels in a buffer of their own are freed here. Bytes shared with the frame stay, because a
    // later CreateTexture reads them again and the destructor frees them. A failed device call
    // passes through here too.
    if (m_Bitmap->m_Data != m_Data)
    {
        delete[] static_cast<const u8*>(m_Bitmap->m_Data);
    }
    delete m_Bitmap;
    m_Bitmap = nullptr;
    return true;
}

void CPyroBitmapFrame::DestroyTexture()
{
    delete m_Texture;
    m_Texture = nullptr;
}

// --- bitmaps -----------------------------------------------------------------

CPyroBitmap::~CPyroBitmap()
{
    delete[] m_Frames;
}

s64 CPyroBitmap::MinRecordBytes(s32 version)
{
    // Count, empty name, id, loops, rate and two flags make 19 bytes; the random-start flag makes
    // it 20, and the grid fields 30.
    s64 bytes = 4 + 1 + 4 + 4 + 4 + 1 + 1;
    bytes += version >= PYRO_VERSION_RANDOM_START_FRAME ? 1 : 0;
    bytes += version >= PYRO_VERSION_GRID ? 10 : 0;
    return bytes;
}

bool CPyroBitmap::Read(Engine::CArchive& ar, s32 version)
{
    s32 count = ar.ReadS32();
    ar.ReadString(m_Name);
    m_Id = ar.ReadU32();
    if (count != 0)
    {
        // An external frame is the smallest: flag, empty name, size.
        s64 frameBytes = version >= PYRO_VERSION_EXTERNAL_FRAME ? 4 + 1 + 8 : 4 + 8;
        if (!ar.CheckCount(count, frameBytes))
        {
            return false;
        }
        m_Frames = new CPyroBitmapFrame[size_t(count)];
        m_NumFrames = count;
        for (s32 i = 0; i < count; ++i)
        {
            m_Frames[i].m_Owner = this;
            if (!m_Frames[i].Read(ar, version))
            {
                return false;
            }
        }
    }
    m_Loops = ar.ReadS32();
    m_FrameRate = ar.ReadF32();
    m_Reverse = ar.ReadU8() != 0;
    m_PingPong = ar.ReadU8() != 0;
    if (version >= PYRO_VERSION_RANDOM_START_FRAME)
    {
        m_RandomStartFrame = ar.ReadU8() != 0;
    }
    if (version >= PYRO_VERSION_GRID)
    {
        m_AnimateOverLife = ar.ReadU8() != 0;
        m_Grid = ar.ReadU8() != 0;
        m_GridColumns = ar.ReadS32();
        m_GridRows = ar.ReadS32();
    }
    ComputeAspect();
    return !ar.IsFailed();
}

s32 CPyroBitmap::GetFrameCount() const
{
    if (!IsGrid())
    {
        return m_NumFrames;
    }
    s64 count = s64(m_GridColumns) * s64(m_GridRows);
    return count > INT_MAX ? INT_MAX : s32(count);
}

void CPyroBitmap::ComputeAspect()
{
    m_ScaleX = 1.0f;
    m_ScaleY = 1.0f;
    if (!IsGrid())
    {
        return;
    }
    // A 256 x 256 image of 4 columns and 2 rows has cells of 64 x 128. m_ScaleX = 0.5 then gives a
    // frame size of 128 x 256, the same proportions.
    if (m_GridRows < m_GridColumns)
    {
        m_ScaleX = f32(m_GridRows) / f32(m_GridColumns);
    }
    else
    {
        m_ScaleY = f32(m_GridColumns) / f32(m_GridRows);
    }
}

SPyroFrameRect CPyroBitmap::FrameRect(s32 index) const
{
    if (!IsGrid())
    {
        return {1.0f, 1.0f, 0.0f, 0.0f};
    }
    // With 4 columns and 2 rows, index 5 gives a size of 0.25 x 0.5 at left 0.25, top 0.5.
    f32 du = 1.0f / f32(m_GridColumns);
    f32 dv = 1.0f / f32(m_GridRows);
    return {du, dv, du * f32(index % m_GridColumns), dv * f32(index / m_GridColumns)};
}

f32 CPyroBitmap::GetFrameWidth() const
{
    return m_NumFrames > 0 ? m_Frames[0].m_Width * m_ScaleX : PYRO_DEFAULT_FRAME_SIZE;
}

f32 CPyroBitmap::GetFrameHeight() const
{
    return m_NumFrames > 0 ? m_Frames[0].m_Height * m_ScaleY : PYRO_DEFAULT_FRAME_SIZE;
}

bool CPyroBitmap::CreateFrameTextures()
{
    for (s32 i = 0; i < m_NumFrames; ++i)
    {
        if (!m_Frames[i].CreateTexture())
        {
            return false;
        }
    }
    return true;
}

void CPyroBitmap::DestroyFrameTextures()
{
    for (s32 i = 0; i < m_NumFrames; ++i)
    {
        m_Frames[i].DestroyTexture();
    }
}

void CPyroBitmap::RestoreFrameTextures()
{
    for (s32 i = 0; i < m_NumFrames; ++i)
    {
        if (m_Frames[i].m_Texture != nullptr)
        {
            m_Frames[i].m_Texture->Restore();
        }
    }
}

PyroGraphics::ITexture* CPyroBitmap::GetTexture(s32 index) const
{
    // The index counts images here, not grid cells.
    return index >= 0 && index < m_NumFrames ? m_Frames[index].m_Texture : nullptr;
}

s32 FrameAt(s32 startFrame, const CPyroBitmap& bitmap, f32 age, f32 relativeAge)
{
    s32 d = bitmap.GetFrameCount();
    // Also keeps g below from being 0 in ping-pong mode.
    if (d <= 1)
    {
        return 0;
    }
    u32 s = startFrame < 0 ? 0u : u32(startFrame);
    if (s >= u32(d))
    {
        s = u32(d - 1);
    }
    // A rate of 0 holds the start frame, even when animating over life, and skips the reversal
    // below.
    if (bitmap.m_FrameRate == 0.0f)
    {
        return s32(s);
    }
    // A ping-pong pass is one step shorter because the turning frame is shared: 4 frames run 0 1 2
    // 3 2 1 0, with g = 3.
    u32 g = bitmap.m_PingPong ? u32(d - 1) : u32(d);
    u32 h;
    if (bitmap.m_AnimateOverLife)
    {
        s32 loops = bitmap.m_Loops != 0 ? bitmap.m_Loops : 1;
        h = Advance(f64(relativeAge) * f64(g) * f64(loops));
    }
    else
    {
        // At rate 10 and age 0.75 this is 7; from start frame 1 of 4, n is 8, which is frame 0 of
        // cycle 2.
        h = Advance(f64(bitmap.m_FrameRate) * f64(age));
    }
    // Cannot wrap: s is below 2^31 and h is at most 2^31 - 1.
    u32 n = s + h;
    u32 cycle = n / g;
    u32 f = n % g;
    bool forward = true;
    if (bitmap.m_PingPong)
    {
        forward = (cycle % 2) == 0;
        // One ping-pong loop is a pass there and back, so the direction is taken before halving.
        cycle /= 2;
    }
    // Finished loops show frame 0, also with m_Reverse, while a loop count of 0 never finishes.
    // The signed comparison ends a negative count at once.
    if (bitmap.m_Loops != 0 && s64(cycle) >= s64(bitmap.m_Loops))
    {
        return 0;
    }
    if (bitmap.m_PingPong && !forward)
    {
        f = u32(d) - f - 1;
    }
    if (bitmap.m_Reverse)
    {
        f = u32(d) - f - 1;
    }
    return s32(f);
}

} // namespace PyroParticles
