/*
 * Turns the library's graphics calls into draw records and its file and image requests into engine
 * ones. State calls such as SetBlendMode, SetTexture and SetBillboardParameters only store values,
 * which stay in force until the next such call. The library then uploads vertices through CopyData
 * and calls DrawQuads, which copies the stored state and takes the vertex block into a new record.
 * Records collect in draw order until TakeRecords hands them over. The order state, upload, draw
 * matters, because a draw sees only what was set and uploaded before it.
 */
#include "kavu_particles/pyro/kavu_pyro_device.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/image/jx_image.h"
#include "jx_core/string/jx_string_format.h"
#include "kavu/texture/kavu_texture.h"

#include <atomic>
#include <cstring>

namespace Kavu
{

namespace
{

// Shared by all devices in the process, so that generated texture names do not collide.
std::atomic<u32> g_PyroTextureCounter{0};

// Decodes image-file bytes by their signature: PNG, BMP, else TGA (which
// has none). False for bytes no reader takes.
bool DecodePyroImage(const void* data, s32 size, CKImage* image)
{
    if (data == nullptr || size <= 0)
    {
        return false;
    }
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<void*>(data), u32(size), u32(size), 1, 0x08, "pyro_image"))
    {
        return false;
    }
    const u8* b = static_cast<const u8*>(data);
    bool read = false;
    // Four of the eight signature bytes decide for PNG; the length test keeps the reads inside the
    // data.
    if (size >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
    {
        read = CKImage::LoadPNG(image, &file);
    }
    else if (size >= 2 && b[0] == 'B' && b[1] == 'M')
    {
        read = CKImage::LoadBMP(image, &file);
    }
    else
    {
        read = CKImage::LoadTGA(image, &file);
    }
    // The pixels must end up as 32-bit BGRA, since CreateTexture uploads them unchanged into an
    // ARGB32 texture.
    return read && !image->IsEmpty() && image->ConvertTo(KIMAGE_FORMAT_BGRA32);
}

} // namespace

// ---- vertex buffer and file --------------------------------------------------------

s32 CKPyroVertexBuffer::CopyData(const void* data, s32 offset, s32 count, u32 discard)
{
    (void)offset;
    (void)discard;
    // An upload replaces the whole block, whatever the offset. An empty one leaves size 0, so a
    // following draw makes no record.
    m_Data.reset();
    m_Size = 0;
    if (data == nullptr || count <= 0)
    {
        return 0;
    }
    m_Data.reset(new u8[size_t(count)]);
    std::memcpy(m_Data.get(), data, size_t(count));
    m_Size = u32(count);
    return 0;
}

std::unique_ptr<u8[]> CKPyroVertexBuffer::TakeData()
{
    // With the size cleared along with the block, a second draw without a fresh upload finds no
    // quads.
    m_Size = 0;
    return std::move(m_Data);
}

s32 CKPyroFile::Read(void* buffer, s32 count)
{
    if (m_File == nullptr || count < 0)
    {
        return 0;
    }
    // Reports the full count or 0, never a partial one.
    return m_File->Read(buffer, u32(count)) ? count : 0;
}

s32 CKPyroFile::Write(const void* buffer, s32 count)
{
    if (m_File == nullptr || count < 0)
    {
        return 0;
    }
    return m_File->Write(buffer, u32(count)) ? count : 0;
}

s32 CKPyroFile::Seek(s32 offset, s32 origin)
{
    if (m_File == nullptr)
    {
        return 0;
    }
    // An unknown origin leaves -1, which fails the range test below. The sum is 64-bit so that it
    // cannot wrap: in a 1000-byte file, origin 2 with offset -16 seeks to 984, while offset 16
    // gives 1016 and leaves the position alone. The result is 0 either way, so only Tell shows
    // where the stream stands.
    s64 target = -1;
    if (origin == 0)
    {
        target = offset;
    }
    else if (origin == 1)
    {
        target = s64(m_File->GetPosition()) + offset;
    }
    else if (origin == 2)
    {
        target = s64(m_File->GetFileSize()) + offset;
    }
    if (target >= 0 && target <= s64(m_File->GetFileSize()))
    {
        m_File->Seek(u32(target));
    }
    return 0;
}

s32 CKPyroFile::Tell()
{
    return m_File != nullptr ? s32(m_File->GetPosition()) : 0;
}

// ---- device -------------------------------------------------------------------------

s32 CKPyroDevice::SetRenderState(s32 state, s32 value)
{
    // Only state 1 is recorded; the others are accepted and ignored.
    if (state == 1)
    {
        m_AlphaTested = value == 1;
    }
    return 0;
}

s32 CKPyroDevice::SetBlendMode(s32 source, s32 mode)
{
    (void)source;
    // Modes 0 and 1 set one flag each and clear the other; a different mode clears both.
    m_Opaque = mode == 0;
    m_Additive = mode == 1;
    return 0;
}

s32 CKPyroDevice::CreateVertexBuffer2(IVertexBuffer2** out, s32 count, s32 stride, u32 format, u32 flags)
{
    (void)count;
    (void)stride;
    (void)format;
    (void)flags;
    // The caller gets the buffer to own, and the device keeps a plain pointer to the newest one.
    // DrawQuads reads that one and not its own argument, so it must still exist at each draw.
    m_VertexBuffer = new CKPyroVertexBuffer();
    *out = m_VertexBuffer;
    return 0;
}

u32 CKPyroDevice::GetNextTextureNumber()
{
    // Only a look ahead: the number is not reserved, and another CreateTexture may take it first.
    return g_PyroTextureCounter.load(std::memory_order_relaxed) + 1;
}

s32 CKPyroDevice::CreateTexture(ITexture** out, CBitmap* bitmap, s32 flags)
{
    (void)flags;
    *out = nullptr;
    CTextureManager* textures = CTextureManager::GetInstance();
    CKImage image;
    // Decoding comes before numbering, so bytes that do not decode use up no number. With the
    // counter at 4, the next texture is "TexturePyro5".
    if (textures == nullptr || bitmap == nullptr || !DecodePyroImage(bitmap->m_Data, bitmap->m_Size, &image))
    {
        return -1;
    }
    char name[260];
    KStrFormat260(name, "TexturePyro%u", g_PyroTextureCounter.fetch_add(1, std::memory_order_relaxed) + 1);
    TTextureHandle handle;
    textures->CreateEmptyTexture(name, false, image.GetWidth(), image.GetHeight(), CTexture::eFormatARGB32, &handle);
    CTexture* texture = handle.GetTexture();
    if (texture == nullptr)
    {
        return -1;
    }
    texture->UploadPixels(2, image.GetPixels(), image.GetWidth(), image.GetHeight(), 0);
    *out = new CKPyroTexture(handle);
    return 0;
}

s32 CKPyroDevice::CreateTextureByName(ITexture** out, const char* name, s32 flags)
{
    (void)flags;
    *out = nullptr;
    CTextureManager* textures = CTextureManager::GetInstance();
    if (textures == nullptr || name == nullptr)
    {
        return -1;
    }
    TTextureHandle handle;
    textures->GetTextureHandle(name, &handle);
    *out = new CKPyroTexture(handle);
    return 0;
}

s32 CKPyroDevice::CreateBitmap(CBitmap** out, const void* data, s32 size, s32 a, s32 b)
{
    *out = new CBitmap(data, size, a, b);
    return 0;
}

s32 CKPyroDevice::SetTexture(s32 stage, ITexture* texture)
{
    (void)stage;
    if (texture != nullptr)
    {
        // The cast relies on the texture having been made by this device class. Copying the handle
        // means the library's texture object is not needed after this call.
        m_Texture = static_cast<CKPyroTexture*>(texture)->GetHandle();
    }
    return 0;
}

s32 CKPyroDevice::SetBillboardParameters(const f32* pivot, f32 scale, const f32* vector, s32 alignToMotion,
                                         s32 useLocal, const f32* planeU, const f32* planeV)
{
    // Null vectors get defaults: no offset, and the X and Y axes as the plane. The single scale
    // fills all three components.
    for (u32 i = 0; i < 3; ++i)
    {
        m_Scale[i] = scale;
        m_Offset[i] = vector != nullptr ? vector[i] : 0.0f;
        m_PlaneU[i] = planeU != nullptr ? planeU[i] : (i == 0 ? 1.0f : 0.0f);
        m_PlaneV[i] = planeV != nullptr ? planeV[i] : (i == 1 ? 1.0f : 0.0f);
    }
    m_Pivot[0] = pivot != nullptr ? pivot[0] : 0.0f;
    m_Pivot[1] = pivot != nullptr ? pivot[1] : 0.0f;
    m_AlignToMotion = alignToMotion != 0;
    m_UseLocalParticle = useLocal != 0;
    return 0;
}

SPyroDrawRecord CKPyroDevice::MakeRecord() const
{
    // Copies the state, because the library may change it before the records are taken. The quads
    // are left for DrawQuads to fill in.
    SPyroDrawRecord r;
    r.m_Texture = m_Texture;
    r.m_Additive = m_Additive ? 1 : 0;
    r.m_AlphaTested = m_AlphaTested ? 1 : 0;
    r.m_Opaque = m_Opaque ? 1 : 0;
    r.m_AlignToMotion = m_AlignToMotion ? 1 : 0;
    r.m_UseLocalParticle = m_UseLocalParticle ? 1 : 0;
    std::memcpy(r.m_Pivot, m_Pivot, sizeof(m_Pivot));
    std::memcpy(r.m_Scale, m_Scale, sizeof(m_Scale));
    std::memcpy(r.m_Offset, m_Offset, sizeof(m_Offset));
    std::memcpy(r.m_PlaneU, m_PlaneU, sizeof(m_PlaneU));
    std::memcpy(r.m_PlaneV, m_PlaneV, sizeof(m_PlaneV));
    return r;
}

s32 CKPyroDevice::DrawQuads(IVertexBuffer2* buffer, s32 firstQuad, s32 quadCount, s32 flags)
{
    (void)buffer;
    (void)firstQuad;
    (void)flags;
    if (m_VertexBuffer == nullptr || quadCount <= 0)
    {
        return 0;
    }
    // The block holds exactly the quads of this draw; a record never draws
    // more than the index array covers nor more than the block holds.
    const u32 held = m_VertexBuffer->GetDataSize() / (4 * PYRO_VERTEX_SIZE);
    // A quad takes 4 x 48 = 192 bytes, so a 38400-byte block holds 200 quads and a request for 300
    // draws 200. With 1000 quads held and requested, 512 are drawn and the rest are dropped.
    u32 quads = u32(quadCount) < held ? u32(quadCount) : held;
    quads = quads < PYRO_QUAD_CAPACITY ? quads : PYRO_QUAD_CAPACITY;
    if (quads == 0)
    {
        return 0;
    }
    SPyroDrawRecord r = MakeRecord();
    r.m_QuadCount = quads;
    // Moves the block without copying it, which leaves the buffer empty until the next upload.
    r.m_Vertices = m_VertexBuffer->TakeData();
    m_Records.push_back(std::move(r));
    return 0;
}

std::vector<SPyroDrawRecord> CKPyroDevice::TakeRecords()
{
    std::vector<SPyroDrawRecord> out;
    // The swap leaves the device an empty list, so each record is handed out once.
    out.swap(m_Records);
    return out;
}

} // namespace Kavu
