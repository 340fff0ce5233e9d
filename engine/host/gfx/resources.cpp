/*
 * Creates textures, surfaces, vertex and index buffers and vertex layouts, and moves their
 * contents between CPU and GL. A lock hands out CPU memory and the matching unlock uploads it, so
 * GL sees no change before the unlock. Texture levels, render buffers and plain memory share one
 * surface type that forwards or refuses a lock by its kind. GL storage is added to the device's
 * live byte count once creation succeeds and taken off when it is freed.
 */
#include <algorithm>
#include <cstring>

#include "host/gfx/device.h"
#include "host/gfx/impl.h"

namespace JxHost::Gfx
{

using namespace Gl;

namespace
{

// Counts the levels from the largest side down to 1, halving and rounding down. 256x64 gives 9
// levels, and a side of 5 goes 5, 2, 1 and gives 3.
u32 FullChain(u32 w, u32 h, u32 d)
{
    u32 m = std::max(w, std::max(h, d)), n = 1;
    while (m > 1)
    {
        m >>= 1;
        ++n;
    }
    return n;
}

// D24S8 and the index formats fall to the default: the first is made as a depth surface, the
// others belong to index buffers.
bool TextureFormatOk(Format f)
{
    switch (f)
    {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A16B16G16R16F:
    case Format::DepthTexture:
    case Format::DXT1:
    case Format::DXT2:
    case Format::DXT3:
    case Format::DXT4:
    case Format::DXT5:
    case Format::L8:
    case Format::R16F:
    case Format::R32F:
    case Format::NullColor:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------- textures

Result Device::CreateTextureCommon(TextureType type, u32 w, u32 h, u32 d, u32 levels, u32 usage, Format format,
                                   Ref<Texture>* out)
{
    AssertThread();
    if (!out || !w || !h || !d || w > 16384 || h > 16384 || d > 2048 || !TextureFormatOk(format))
        return InvalidCall;
    if (type != TextureType::Tex2D && (format == Format::DepthTexture || format == Format::NullColor))
        return InvalidCall;
    // Both sides are booleans, so this demands both or neither: a depth format without the depth
    // usage fails, and so does the usage with a colour format.
    if ((format == Format::DepthTexture) != ((usage & UsageDepthStencil) != 0))
        return InvalidCall;
    // Depth counts towards the chain for volumes only; cube and 2D callers pass 1.
    const u32 full = FullChain(w, h, type == TextureType::Volume ? d : 1);
    // Zero asks for the full chain, and a larger request is cut to it. For 16x16, both 0 and 9
    // become 5.
    if (levels == 0 || levels > full)
        levels = full;
    if (format == Format::DepthTexture || format == Format::NullColor)
        levels = 1;
    DeviceImpl& m = *m_Impl;
    const Api& g = m.m_Gl;
    // A new object starts with one reference, which Adopt takes over. An early return therefore
    // destroys the texture, and its destructor frees the GL name.
    Ref<Texture> t = Ref<Texture>::Adopt(new Texture(this));
    t->m_Type = type;
    t->m_Format = format;
    t->m_Width = w;
    t->m_Height = h;
    t->m_Depth = type == TextureType::Volume ? d : 1;
    t->m_Levels = levels;
    t->m_Usage = usage;
    // Software mode keeps the compressed blocks on the CPU and gives GL decoded RGBA8 pixels.
    t->m_SoftDxt = IsCompressed(format) && m.m_SoftDxt;
    const FormatInfo& fi = GetFormatInfo(format);
    // This format gets no GL object and adds nothing to the live byte count.
    if (format == Format::NullColor)
    {
        *out = std::move(t);
        return Ok;
    }
    t->m_Target = type == TextureType::Cube ? TEXTURE_CUBE_MAP : type == TextureType::Volume ? TEXTURE_3D : TEXTURE_2D;
    // Clears an older error so that the check at the end reports only the calls made here.
    g.GetError();
    g.GenTextures(1, &t->m_Name);
    m.BindScratchTexture(t->m_Target, t->m_Name);
    const u32 faces = type == TextureType::Cube ? 6 : 1;
    // One entry for each face and level, at face * levels + level. In a cube with 3 levels, face 2
    // level 1 is entry 7.
    if (t->m_SoftDxt)
        t->m_Shadow.resize(size_t(faces) * levels);
    std::vector<u8> zero;
    for (u32 l = 0; l < levels; ++l)
    {
        const u32 lw = t->LevelWidth(l), lh = t->LevelHeight(l), ld = t->LevelDepth(l);
        for (u32 f = 0; f < faces; ++f)
        {
            const GLenum target = type == TextureType::Cube ? TEXTURE_CUBE_MAP_POSITIVE_X + f : t->m_Target;
            if (type == TextureType::Volume)
            {
                g.TexImage3D(target, GLint(l), GLint(fi.m_GlInternal), GLsizei(lw), GLsizei(lh), GLsizei(ld), 0,
                             fi.m_GlFormat, fi.m_GlType, nullptr);
            }
            else if (IsCompressed(format))
            {
                const u32 bytes = LevelBytes(format, lw, lh);
                if (t->m_SoftDxt)
                {
                    t->m_Shadow[size_t(f) * levels + l].assign(bytes, 0);
                    g.TexImage2D(target, GLint(l), RGBA8, GLsizei(lw), GLsizei(lh), 0, RGBA, UNSIGNED_BYTE, nullptr);
                }
                else
                {
                    // Compressed storage starts as zeroed blocks. The null pointers in the other
                    // branches allocate storage but leave its contents undefined.
                    zero.assign(bytes, 0);
                    g.CompressedTexImage2D(target, GLint(l), fi.m_GlInternal, GLsizei(lw), GLsizei(lh), 0,
                                           GLsizei(bytes), zero.data());
                }
            }
            else
            {
                g.TexImage2D(target, GLint(l), GLint(fi.m_GlInternal), GLsizei(lw), GLsizei(lh), 0, fi.m_GlFormat,
                             fi.m_GlType, nullptr);
            }
            // Counted by the requested format even in software mode, where GL holds the larger
            // RGBA8 image.
            t->m_Bytes += size_t(LevelBytes(format, lw, lh)) * ld;
        }
    }
    g.TexParameteri(t->m_Target, TEXTURE_BASE_LEVEL, 0);
    // Without this GL would expect the full chain and treat a texture with fewer levels as
    // incomplete.
    g.TexParameteri(t->m_Target, TEXTURE_MAX_LEVEL, GLint(levels - 1));
    g.TexParameteriv(t->m_Target, TEXTURE_SWIZZLE_RGBA, fi.m_Swizzle);
    if (format == Format::DepthTexture)
        g.TexParameteri(t->m_Target, TEXTURE_COMPARE_MODE, NONE);
    if (g.GetError() != 0)
    {
        Log("texture %ux%u %s: out of video memory", w, h, fi.m_Name);
        t->m_Bytes = 0; // never counted as live: the release must not uncount it
        return OutOfVideoMemory;
    }
    // Added only now that creation has succeeded, to balance the subtraction in FreeGL.
    m_LiveBytes += t->m_Bytes;
    *out = std::move(t);
    return Ok;
}

Result Device::CreateTexture(u32 w, u32 h, u32 levels, u32 usage, Format format, Ref<Texture>* out)
{
    return CreateTextureCommon(TextureType::Tex2D, w, h, 1, levels, usage, format, out);
}

Result Device::CreateCubeTexture(u32 edge, u32 levels, u32 usage, Format format, Ref<Texture>* out)
{
    return CreateTextureCommon(TextureType::Cube, edge, edge, 1, levels, usage, format, out);
}

Result Device::CreateVolumeTexture(u32 w, u32 h, u32 d, u32 levels, u32 usage, Format format, Ref<Texture>* out)
{
    // The volume path in CreateTextureCommon has no compressed branch, so such formats must stop
    // here.
    if (IsCompressed(format))
        return InvalidCall;
    return CreateTextureCommon(TextureType::Volume, w, h, d, levels, usage, format, out);
}

// Clears the name at the end, so a second call does nothing. The subtraction is capped at the
// current total, because the unsigned counter would otherwise wrap.
void Texture::FreeGL()
{
    if (m_Name && m_Dev)
    {
        DeviceImpl& m = *m_Dev->m_Impl;
        // GL may give a deleted name to a new texture, which a cached AttachKey holding the old
        // number could not tell apart. The device is told before the name is released.
        m.ForgetGLName(m_Name, false);
        m.m_Gl.DeleteTextures(1, &m_Name);
        m_Dev->m_LiveBytes -= std::min<u64>(m_Dev->m_LiveBytes, m_Bytes);
    }
    m_Name = 0;
}

Texture::~Texture()
{
    // Without a device there is no GL table left to call through.
    if (m_Dev)
        FreeGL();
}

Result Texture::GetLevelDesc(u32 level, SurfaceDesc* out) const
{
    if (!out || level >= m_Levels)
        return InvalidCall;
    *out = {m_Format, m_Usage, LevelWidth(level), LevelHeight(level), 0};
    return Ok;
}

// Copies a whole level into data, which must have room for it. In software mode the blocks come
// from the shadow copy, since GL has only the decoded pixels.
void Texture::ReadBack(u32 level, u32 face, u8* data)
{
    DeviceImpl& m = *m_Dev->m_Impl;
    if (m_SoftDxt)
    {
        const auto& s = m_Shadow[size_t(face) * m_Levels + level];
        std::memcpy(data, s.data(), s.size());
        return;
    }
    m.BindScratchTexture(m_Target, m_Name);
    const GLenum target = m_Type == TextureType::Cube ? TEXTURE_CUBE_MAP_POSITIVE_X + face : m_Target;
    const FormatInfo& fi = GetFormatInfo(m_Format);
    if (IsCompressed(m_Format))
        m.m_Gl.GetCompressedTexImage(target, GLint(level), data);
    else
        m.m_Gl.GetTexImage(target, GLint(level), fi.m_GlFormat, fi.m_GlType, data);
}

// Replaces a whole level of one face, or all slices of a volume level. The data must be laid out
// as ReadBack returns it.
void Texture::Upload(u32 level, u32 face, const u8* data)
{
    DeviceImpl& m = *m_Dev->m_Impl;
    const Api& g = m.m_Gl;
    m.BindScratchTexture(m_Target, m_Name);
    const GLenum target = m_Type == TextureType::Cube ? TEXTURE_CUBE_MAP_POSITIVE_X + face : m_Target;
    const FormatInfo& fi = GetFormatInfo(m_Format);
    const u32 w = LevelWidth(level), h = LevelHeight(level);
    if (m_Type == TextureType::Volume)
    {
        g.TexSubImage3D(target, GLint(level), 0, 0, 0, GLsizei(w), GLsizei(h), GLsizei(LevelDepth(level)),
                        fi.m_GlFormat, fi.m_GlType, data);
    }
    else if (IsCompressed(m_Format))
    {
        const u32 bytes = LevelBytes(m_Format, w, h);
        if (m_SoftDxt)
        {
            // The shadow changes together with the GL image, so a later ReadBack returns these
            // exact blocks and nothing is compressed again.
            auto& s = m_Shadow[size_t(face) * m_Levels + level];
            std::memcpy(s.data(), data, bytes);
            std::vector<u8> rgba(size_t(w) * h * 4);
            DecodeDxt(m_Format, data, w, h, rgba.data());
            g.TexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), RGBA, UNSIGNED_BYTE, rgba.data());
        }
        else
        {
            g.CompressedTexImage2D(target, GLint(level), fi.m_GlInternal, GLsizei(w), GLsizei(h), 0, GLsizei(bytes),
                                   data);
        }
    }
    else
    {
        g.TexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), fi.m_GlFormat, fi.m_GlType, data);
    }
}

// The caller's array needs one float for each pixel of the level, as no size is passed or checked.
Result Texture::ReadDepth(u32 level, float* out)
{
    if (!out || !Alive() || m_Format != Format::DepthTexture || level >= m_Levels)
        return InvalidCall;
    m_Dev->AssertThread();
    DeviceImpl& m = *m_Dev->m_Impl;
    m.BindScratchTexture(m_Target, m_Name);
    // Rows come as every level's do (top first, as the targets are drawn).
    m.m_Gl.GetTexImage(m_Target, GLint(level), DEPTH_COMPONENT, FLOAT, out);
    return Ok;
}

// Allows one lock per texture at a time, whatever the level or face; m_LockLevel is -1 while none
// is held. The returned pointer lives until UnlockRect.
Result Texture::LockRect(u32 level, LockedRect* out, u32 flags, u32 face)
{
    if (!out || !Alive() || m_Type == TextureType::Volume)
        return InvalidCall;
    m_Dev->AssertThread();
    const u32 faces = m_Type == TextureType::Cube ? 6 : 1;
    if (level >= m_Levels || face >= faces || m_LockLevel >= 0 || !GetFormatInfo(m_Format).m_Lockable)
        return InvalidCall;
    const u32 w = LevelWidth(level), h = LevelHeight(level);
    // The new memory isn't cleared. A write-only lock skips the read back, so its caller must fill
    // the entire level, because the unlock uploads all of it.
    m_Lock.reset(new u8[LevelBytes(m_Format, w, h)]);
    if (!(flags & LockWriteOnly))
        ReadBack(level, face, m_Lock.get());
    m_LockLevel = int(level);
    m_LockFace = face;
    m_LockFlags = flags;
    out->m_Pitch = s32(RowPitch(m_Format, w));
    out->m_Bits = m_Lock.get();
    return Ok;
}

// Level and face must be those of the open lock; a mismatch returns InvalidCall and leaves the
// lock open.
Result Texture::UnlockRect(u32 level, u32 face)
{
    if (!Alive() || m_LockLevel != int(level) || m_LockFace != face || m_Type == TextureType::Volume)
        return InvalidCall;
    m_Dev->AssertThread();
    // Changes made under a read-only lock are dropped along with the buffer.
    if (!(m_LockFlags & LockReadOnly))
        Upload(level, face, m_Lock.get());
    m_LockLevel = -1;
    m_Lock.reset();
    return Ok;
}

// Works as LockRect does but hands out every slice of the level at once, one after another. An
// 8x8x4 level with 4-byte pixels has a slice pitch of 256 and takes 1024 bytes.
Result Texture::LockBox(u32 level, LockedBox* out, u32 flags)
{
    if (!out || !Alive() || m_Type != TextureType::Volume || level >= m_Levels || m_LockLevel >= 0)
        return InvalidCall;
    m_Dev->AssertThread();
    const u32 w = LevelWidth(level), h = LevelHeight(level), d = LevelDepth(level);
    const u32 slice = LevelBytes(m_Format, w, h);
    m_Lock.reset(new u8[size_t(slice) * d]);
    if (!(flags & LockWriteOnly))
        ReadBack(level, 0, m_Lock.get());
    m_LockLevel = int(level);
    m_LockFace = 0;
    m_LockFlags = flags;
    out->m_RowPitch = s32(RowPitch(m_Format, w));
    out->m_SlicePitch = s32(slice);
    out->m_Bits = m_Lock.get();
    return Ok;
}

Result Texture::UnlockBox(u32 level)
{
    if (!Alive() || m_Type != TextureType::Volume || m_LockLevel != int(level))
        return InvalidCall;
    m_Dev->AssertThread();
    if (!(m_LockFlags & LockReadOnly))
        Upload(level, 0, m_Lock.get());
    m_LockLevel = -1;
    m_Lock.reset();
    return Ok;
}

// Makes a new Surface on each call, so two calls for the same level return different objects;
// compare texture, level and face rather than pointers.
Result Texture::GetSurfaceLevel(u32 level, Ref<Surface>* out, u32 face)
{
    const u32 faces = m_Type == TextureType::Cube ? 6 : 1;
    if (!out || !Alive() || level >= m_Levels || face >= faces || m_Type == TextureType::Volume)
        return InvalidCall;
    Surface* s = new Surface(m_Dev);
    s->m_Kind = Surface::Kind::TextureLevel;
    // The surface holds its own reference, so the texture outlives the caller's last one while a
    // surface still points at it.
    s->m_Tex = Ref<Texture>(this);
    s->m_Level = level;
    s->m_Face = face;
    s->m_Desc = {m_Format, m_Usage, LevelWidth(level), LevelHeight(level), 0};
    *out = Ref<Surface>::Adopt(s);
    return Ok;
}

// ---------------------------------------------------------------- surfaces

Result Device::CreateRenderTarget(u32 w, u32 h, Format format, u32 samples, Ref<Surface>* out)
{
    AssertThread();
    if (!out || !w || !h || w > 16384 || h > 16384)
        return InvalidCall;
    if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8 && format != Format::A16B16G16R16F)
        return InvalidCall;
    return CreateRenderBuffer(w, h, format, UsageRenderTarget, GetFormatInfo(format).m_GlInternal,
                              size_t(LevelBytes(format, w, h)), samples, out);
}

Result Device::CreateDepthStencilSurface(u32 w, u32 h, Format format, u32 samples, Ref<Surface>* out)
{
    AssertThread();
    if (!out || !w || !h || w > 16384 || h > 16384 || format != Format::D24S8)
        return InvalidCall;
    return CreateRenderBuffer(w, h, format, UsageDepthStencil, DEPTH24_STENCIL8, size_t(w) * h * 4, samples, out);
}

// Takes the bytes for one sample and multiplies them for multisampling. A 640x480 D24S8 surface is
// 1,228,800 bytes, and with 4 samples it counts as 4,915,200.
Result Device::CreateRenderBuffer(u32 w, u32 h, Format format, u32 usage, u32 internalFormat, size_t sampleBytes,
                                  u32 samples, Ref<Surface>* out)
{
    // One sample means no multisampling, which GL storage and the surface description both express
    // as 0.
    if (samples == 1)
        samples = 0;
    if (samples > u32(m_Impl->m_Gl.m_MaxSamples))
        return NotAvailable;
    const Api& g = m_Impl->m_Gl;
    Ref<Surface> s = Ref<Surface>::Adopt(new Surface(this));
    s->m_Kind = Surface::Kind::RenderBuffer;
    s->m_Desc = {format, usage, w, h, samples};
    g.GetError();
    g.GenRenderbuffers(1, &s->m_Renderbuffer);
    g.BindRenderbuffer(RENDERBUFFER, s->m_Renderbuffer);
    g.RenderbufferStorageMultisample(RENDERBUFFER, GLsizei(samples), internalFormat, GLsizei(w), GLsizei(h));
    if (g.GetError() != 0)
        return OutOfVideoMemory;
    s->m_Bytes = sampleBytes * (samples ? samples : 1);
    m_LiveBytes += s->m_Bytes;
    *out = std::move(s);
    return Ok;
}

// Lives purely in CPU memory, zeroed at 4 bytes per pixel, so it has no GL object and isn't part
// of the live byte count.
Result Device::CreateOffscreenPlainSurface(u32 w, u32 h, Format format, Ref<Surface>* out)
{
    if (!out || !w || !h || w > 16384 || h > 16384)
        return InvalidCall;
    if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8)
        return InvalidCall;
    Ref<Surface> s = Ref<Surface>::Adopt(new Surface(this));
    s->m_Kind = Surface::Kind::Plain;
    s->m_Desc = {format, UsageNone, w, h, 0};
    s->m_Plain.assign(size_t(w) * h * 4, 0);
    *out = std::move(s);
    return Ok;
}

void Surface::FreeGL()
{
    if (m_Renderbuffer && m_Dev)
    {
        // The flag marks the name as a renderbuffer, since GL numbers those apart from textures
        // and the same number can exist in both.
        m_Dev->m_Impl->ForgetGLName(m_Renderbuffer, true);
        m_Dev->m_Impl->m_Gl.DeleteRenderbuffers(1, &m_Renderbuffer);
        m_Dev->m_LiveBytes -= std::min<u64>(m_Dev->m_LiveBytes, m_Bytes);
    }
    m_Renderbuffer = 0;
}

Surface::~Surface()
{
    if (m_Dev)
        FreeGL();
}

Result Surface::GetDesc(SurfaceDesc* out) const
{
    if (!out)
        return InvalidCall;
    *out = m_Desc;
    return Ok;
}

// Plain surfaces return their own memory, ignore the flags and keep no lock state. A texture level
// passes the call on and so shares the texture's single lock. Render buffers cannot be locked.
Result Surface::LockRect(LockedRect* out, u32 flags)
{
    if (!out)
        return InvalidCall;
    if (m_Kind == Kind::Plain)
    {
        out->m_Pitch = s32(m_Desc.m_Width * 4);
        out->m_Bits = m_Plain.data();
        return Ok;
    }
    if (m_Kind == Kind::TextureLevel)
        return m_Tex->LockRect(m_Level, out, flags, m_Face);
    return InvalidCall;
}

Result Surface::UnlockRect()
{
    if (m_Kind == Kind::Plain)
        return Ok;
    if (m_Kind == Kind::TextureLevel)
        return m_Tex->UnlockRect(m_Level, m_Face);
    return InvalidCall;
}

// ---------------------------------------------------------------- buffers

Result Device::CreateVertexBuffer(u32 length, u32 usage, Ref<VertexBuffer>* out)
{
    AssertThread();
    if (!out || !length || length > (1u << 30))
        return InvalidCall;
    Ref<VertexBuffer> b = Ref<VertexBuffer>::Adopt(new VertexBuffer(this));
    b->m_Target = ARRAY_BUFFER;
    const Result r = b->CreateStorage(length, usage);
    if (r != Ok)
        return r;
    *out = std::move(b);
    return Ok;
}

Result Device::CreateIndexBuffer(u32 length, u32 usage, Format format, Ref<IndexBuffer>* out)
{
    AssertThread();
    if (!out || !length || length > (1u << 30) || (format != Format::Index16 && format != Format::Index32))
        return InvalidCall;
    Ref<IndexBuffer> b = Ref<IndexBuffer>::Adopt(new IndexBuffer(this));
    b->m_Format = format;
    b->m_Target = ELEMENT_ARRAY_BUFFER;
    const Result r = b->CreateStorage(length, usage);
    if (r != Ok)
        return r;
    *out = std::move(b);
    return Ok;
}

// Uses ARRAY_BUFFER whatever the buffer's own target is. GL lets a buffer be filled through any
// target, and this one leaves the index binding of the current vertex array alone.
Result VertexBuffer::CreateStorage(u32 length, u32 usage)
{
    const Api& g = m_Dev->m_Impl->m_Gl;
    m_Size = length;
    m_Usage = usage;
    g.GetError();
    g.GenBuffers(1, &m_Name);
    g.BindBuffer(ARRAY_BUFFER, m_Name);
    g.BufferData(ARRAY_BUFFER, length, nullptr, (usage & UsageDynamic) ? DYNAMIC_DRAW : STATIC_DRAW);
    if (g.GetError() != 0)
    {
        m_Size = 0; // never counted as live
        return OutOfVideoMemory;
    }
    m_Dev->m_LiveBytes += length;
    return Ok;
}

// Hands out a pointer into a staging copy as large as the whole buffer and kept between locks. It
// shows what earlier locks wrote and is never read back from GL.
Result VertexBuffer::Lock(u32 offset, u32 size, void** out, u32 flags)
{
    if (!out || !Alive() || m_Locked || offset > m_Size)
        return InvalidCall;
    m_Dev->AssertThread();
    // Zero means the rest of the buffer: with 100 bytes and offset 40 it locks 60. The offset was
    // checked above, so the subtraction can't wrap.
    if (size == 0)
        size = m_Size - offset;
    if (size > m_Size - offset)
        return InvalidCall;
    if (m_Staging.size() < m_Size)
        m_Staging.resize(m_Size);
    m_Locked = true;
    m_LockOffset = offset;
    m_LockSize = size;
    m_LockFlags = flags;
    *out = m_Staging.data() + offset;
    return Ok;
}

Result VertexBuffer::Unlock()
{
    if (!Alive() || !m_Locked)
        return InvalidCall;
    m_Dev->AssertThread();
    m_Locked = false;
    if (m_LockFlags & LockReadOnly)
        return Ok;
    const Api& g = m_Dev->m_Impl->m_Gl;
    g.BindBuffer(ARRAY_BUFFER, m_Name);
    // Passing null gives the buffer fresh storage, so GL need not wait for draws still using the
    // old one. Only the locked range is sent afterwards, so the rest of the buffer becomes
    // undefined.
    if (m_LockFlags & LockDiscard)
        g.BufferData(ARRAY_BUFFER, m_Size, nullptr, (m_Usage & UsageDynamic) ? DYNAMIC_DRAW : STATIC_DRAW);
    // A lock that starts at the very end covers no bytes and uploads nothing.
    if (m_LockSize)
        g.BufferSubData(ARRAY_BUFFER, m_LockOffset, m_LockSize, m_Staging.data() + m_LockOffset);
    return Ok;
}

void VertexBuffer::FreeGL()
{
    if (m_Name && m_Dev)
    {
        m_Dev->m_Impl->m_Gl.DeleteBuffers(1, &m_Name);
        m_Dev->m_LiveBytes -= std::min<u64>(m_Dev->m_LiveBytes, m_Size);
    }
    m_Name = 0;
}

VertexBuffer::~VertexBuffer()
{
    if (m_Dev)
        FreeGL();
}

// ---------------------------------------------------------------- layouts

Result Device::CreateVertexLayout(const VertexElement* elements, u32 count, Ref<VertexLayout>* out)
{
    // A count of zero is allowed, even with a null array, and yields an empty layout.
    if (!out || (count && !elements) || count > 64)
        return InvalidCall;
    Ref<VertexLayout> l = Ref<VertexLayout>::Adopt(new VertexLayout());
    for (u32 i = 0; i < count; ++i)
    {
        const VertexElement& e = elements[i];
        // The device has two stream bindings, so only streams 0 and 1 exist.
        if (e.m_Stream > 1)
            return InvalidCall;
        // The last test also turns away values beyond the end of the enum.
        if (e.m_Type == DeclType::UDec3 || e.m_Type == DeclType::Dec3N || e.m_Type > DeclType::Unused)
            return InvalidCall;
        // Unused entries are skipped, so the layout can hold fewer elements than count.
        if (e.m_Type == DeclType::Unused)
            continue;
        l->m_Elements.push_back(e);
    }
    *out = std::move(l);
    return Ok;
}

} // namespace JxHost::Gfx
