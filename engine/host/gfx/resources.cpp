#include <algorithm>
#include <cstring>

#include "host/gfx/device.h"
#include "host/gfx/impl.h"

namespace gfx
{

using namespace gl;

namespace
{

uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d)
{
    uint32_t m = std::max(w, std::max(h, d)), n = 1;
    while (m > 1)
    {
        m >>= 1;
        ++n;
    }
    return n;
}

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

Result Device::CreateTextureCommon(TextureType type, uint32_t w, uint32_t h, uint32_t d, uint32_t levels,
                                   uint32_t usage, Format format, Ref<Texture>* out)
{
    AssertThread();
    if (!out || !w || !h || !d || w > 16384 || h > 16384 || d > 2048 || !TextureFormatOk(format))
        return InvalidCall;
    if (type != TextureType::Tex2D && (format == Format::DepthTexture || format == Format::NullColor))
        return InvalidCall;
    if ((format == Format::DepthTexture) != ((usage & UsageDepthStencil) != 0))
        return InvalidCall;
    const uint32_t full = FullChain(w, h, type == TextureType::Volume ? d : 1);
    if (levels == 0 || levels > full)
        levels = full;
    if (format == Format::DepthTexture || format == Format::NullColor)
        levels = 1;
    DeviceImpl& m = *impl_;
    const Api& g = m.gl;
    Ref<Texture> t = Ref<Texture>::Adopt(new Texture(this));
    t->type_ = type;
    t->format_ = format;
    t->width_ = w;
    t->height_ = h;
    t->depth_ = type == TextureType::Volume ? d : 1;
    t->levels_ = levels;
    t->usage_ = usage;
    t->softDxt_ = IsCompressed(format) && m.softDxt;
    const FormatInfo& fi = GetFormatInfo(format);
    if (format == Format::NullColor)
    {
        *out = std::move(t);
        return Ok;
    }
    t->target_ = type == TextureType::Cube ? TEXTURE_CUBE_MAP : type == TextureType::Volume ? TEXTURE_3D : TEXTURE_2D;
    g.GetError();
    g.GenTextures(1, &t->name_);
    m.BindScratchTexture(t->target_, t->name_);
    const uint32_t faces = type == TextureType::Cube ? 6 : 1;
    if (t->softDxt_)
        t->shadow_.resize(size_t(faces) * levels);
    std::vector<uint8_t> zero;
    for (uint32_t l = 0; l < levels; ++l)
    {
        const uint32_t lw = t->LevelWidth(l), lh = t->LevelHeight(l), ld = t->LevelDepth(l);
        for (uint32_t f = 0; f < faces; ++f)
        {
            const GLenum target = type == TextureType::Cube ? TEXTURE_CUBE_MAP_POSITIVE_X + f : t->target_;
            if (type == TextureType::Volume)
            {
                g.TexImage3D(target, GLint(l), GLint(fi.glInternal), GLsizei(lw), GLsizei(lh), GLsizei(ld), 0,
                             fi.glFormat, fi.glType, nullptr);
            }
            else if (IsCompressed(format))
            {
                const uint32_t bytes = LevelBytes(format, lw, lh);
                if (t->softDxt_)
                {
                    t->shadow_[size_t(f) * levels + l].assign(bytes, 0);
                    g.TexImage2D(target, GLint(l), RGBA8, GLsizei(lw), GLsizei(lh), 0, RGBA, UNSIGNED_BYTE, nullptr);
                }
                else
                {
                    zero.assign(bytes, 0);
                    g.CompressedTexImage2D(target, GLint(l), fi.glInternal, GLsizei(lw), GLsizei(lh), 0, GLsizei(bytes),
                                           zero.data());
                }
            }
            else
            {
                g.TexImage2D(target, GLint(l), GLint(fi.glInternal), GLsizei(lw), GLsizei(lh), 0, fi.glFormat,
                             fi.glType, nullptr);
            }
            t->bytes_ += size_t(LevelBytes(format, lw, lh)) * ld;
        }
    }
    g.TexParameteri(t->target_, TEXTURE_BASE_LEVEL, 0);
    g.TexParameteri(t->target_, TEXTURE_MAX_LEVEL, GLint(levels - 1));
    g.TexParameteriv(t->target_, TEXTURE_SWIZZLE_RGBA, fi.swizzle);
    if (format == Format::DepthTexture)
        g.TexParameteri(t->target_, TEXTURE_COMPARE_MODE, NONE);
    if (g.GetError() != 0)
    {
        Log("texture %ux%u %s: out of video memory", w, h, fi.name);
        t->bytes_ = 0; // never counted as live: the release must not uncount it
        return OutOfVideoMemory;
    }
    liveBytes_ += t->bytes_;
    *out = std::move(t);
    return Ok;
}

Result Device::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format format, Ref<Texture>* out)
{
    return CreateTextureCommon(TextureType::Tex2D, w, h, 1, levels, usage, format, out);
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Ref<Texture>* out)
{
    return CreateTextureCommon(TextureType::Cube, edge, edge, 1, levels, usage, format, out);
}

Result Device::CreateVolumeTexture(uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t usage, Format format,
                                   Ref<Texture>* out)
{
    if (IsCompressed(format))
        return InvalidCall;
    return CreateTextureCommon(TextureType::Volume, w, h, d, levels, usage, format, out);
}

void Texture::FreeGL()
{
    if (name_ && dev_)
    {
        DeviceImpl& m = *dev_->impl_;
        m.ForgetGLName(name_, false);
        m.gl.DeleteTextures(1, &name_);
        dev_->liveBytes_ -= std::min<uint64_t>(dev_->liveBytes_, bytes_);
    }
    name_ = 0;
}

Texture::~Texture()
{
    if (dev_)
        FreeGL();
}

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* out) const
{
    if (!out || level >= levels_)
        return InvalidCall;
    *out = {format_, usage_, LevelWidth(level), LevelHeight(level), 0};
    return Ok;
}

void Texture::ReadBack(uint32_t level, uint32_t face, uint8_t* data)
{
    DeviceImpl& m = *dev_->impl_;
    if (softDxt_)
    {
        const auto& s = shadow_[size_t(face) * levels_ + level];
        std::memcpy(data, s.data(), s.size());
        return;
    }
    m.BindScratchTexture(target_, name_);
    const GLenum target = type_ == TextureType::Cube ? TEXTURE_CUBE_MAP_POSITIVE_X + face : target_;
    const FormatInfo& fi = GetFormatInfo(format_);
    if (IsCompressed(format_))
        m.gl.GetCompressedTexImage(target, GLint(level), data);
    else
        m.gl.GetTexImage(target, GLint(level), fi.glFormat, fi.glType, data);
}

void Texture::Upload(uint32_t level, uint32_t face, const uint8_t* data)
{
    DeviceImpl& m = *dev_->impl_;
    const Api& g = m.gl;
    m.BindScratchTexture(target_, name_);
    const GLenum target = type_ == TextureType::Cube ? TEXTURE_CUBE_MAP_POSITIVE_X + face : target_;
    const FormatInfo& fi = GetFormatInfo(format_);
    const uint32_t w = LevelWidth(level), h = LevelHeight(level);
    if (type_ == TextureType::Volume)
    {
        g.TexSubImage3D(target, GLint(level), 0, 0, 0, GLsizei(w), GLsizei(h), GLsizei(LevelDepth(level)), fi.glFormat,
                        fi.glType, data);
    }
    else if (IsCompressed(format_))
    {
        const uint32_t bytes = LevelBytes(format_, w, h);
        if (softDxt_)
        {
            auto& s = shadow_[size_t(face) * levels_ + level];
            std::memcpy(s.data(), data, bytes);
            std::vector<uint8_t> rgba(size_t(w) * h * 4);
            DecodeDxt(format_, data, w, h, rgba.data());
            g.TexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), RGBA, UNSIGNED_BYTE, rgba.data());
        }
        else
        {
            g.CompressedTexImage2D(target, GLint(level), fi.glInternal, GLsizei(w), GLsizei(h), 0, GLsizei(bytes),
                                   data);
        }
    }
    else
    {
        g.TexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), fi.glFormat, fi.glType, data);
    }
}

Result Texture::LockRect(uint32_t level, LockedRect* out, uint32_t flags, uint32_t face)
{
    if (!out || !Alive() || type_ == TextureType::Volume)
        return InvalidCall;
    dev_->AssertThread();
    const uint32_t faces = type_ == TextureType::Cube ? 6 : 1;
    if (level >= levels_ || face >= faces || lockLevel_ >= 0 || !GetFormatInfo(format_).lockable)
        return InvalidCall;
    const uint32_t w = LevelWidth(level), h = LevelHeight(level);
    lock_.assign(LevelBytes(format_, w, h), 0);
    if (!(flags & LockWriteOnly))
        ReadBack(level, face, lock_.data());
    lockLevel_ = int(level);
    lockFace_ = face;
    lockFlags_ = flags;
    out->pitch = int32_t(RowPitch(format_, w));
    out->bits = lock_.data();
    return Ok;
}

Result Texture::UnlockRect(uint32_t level, uint32_t face)
{
    if (!Alive() || lockLevel_ != int(level) || lockFace_ != face || type_ == TextureType::Volume)
        return InvalidCall;
    dev_->AssertThread();
    if (!(lockFlags_ & LockReadOnly))
        Upload(level, face, lock_.data());
    lockLevel_ = -1;
    lock_.clear();
    lock_.shrink_to_fit();
    return Ok;
}

Result Texture::LockBox(uint32_t level, LockedBox* out, uint32_t flags)
{
    if (!out || !Alive() || type_ != TextureType::Volume || level >= levels_ || lockLevel_ >= 0)
        return InvalidCall;
    dev_->AssertThread();
    const uint32_t w = LevelWidth(level), h = LevelHeight(level), d = LevelDepth(level);
    const uint32_t slice = LevelBytes(format_, w, h);
    lock_.assign(size_t(slice) * d, 0);
    if (!(flags & LockWriteOnly))
        ReadBack(level, 0, lock_.data());
    lockLevel_ = int(level);
    lockFace_ = 0;
    lockFlags_ = flags;
    out->rowPitch = int32_t(RowPitch(format_, w));
    out->slicePitch = int32_t(slice);
    out->bits = lock_.data();
    return Ok;
}

Result Texture::UnlockBox(uint32_t level)
{
    if (!Alive() || type_ != TextureType::Volume || lockLevel_ != int(level))
        return InvalidCall;
    dev_->AssertThread();
    if (!(lockFlags_ & LockReadOnly))
        Upload(level, 0, lock_.data());
    lockLevel_ = -1;
    lock_.clear();
    return Ok;
}

Result Texture::GetSurfaceLevel(uint32_t level, Ref<Surface>* out, uint32_t face)
{
    const uint32_t faces = type_ == TextureType::Cube ? 6 : 1;
    if (!out || !Alive() || level >= levels_ || face >= faces || type_ == TextureType::Volume)
        return InvalidCall;
    Surface* s = new Surface(dev_);
    s->kind_ = Surface::Kind::TextureLevel;
    s->tex_ = Ref<Texture>(this);
    s->level_ = level;
    s->face_ = face;
    s->desc_ = {format_, usage_, LevelWidth(level), LevelHeight(level), 0};
    *out = Ref<Surface>::Adopt(s);
    return Ok;
}

// ---------------------------------------------------------------- surfaces

Result Device::CreateRenderTarget(uint32_t w, uint32_t h, Format format, uint32_t samples, Ref<Surface>* out)
{
    AssertThread();
    if (!out || !w || !h || w > 16384 || h > 16384)
        return InvalidCall;
    if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8 && format != Format::A16B16G16R16F)
        return InvalidCall;
    return CreateRenderBuffer(w, h, format, UsageRenderTarget, GetFormatInfo(format).glInternal,
                              size_t(LevelBytes(format, w, h)), samples, out);
}

Result Device::CreateDepthStencilSurface(uint32_t w, uint32_t h, Format format, uint32_t samples, Ref<Surface>* out)
{
    AssertThread();
    if (!out || !w || !h || w > 16384 || h > 16384 || format != Format::D24S8)
        return InvalidCall;
    return CreateRenderBuffer(w, h, format, UsageDepthStencil, DEPTH24_STENCIL8, size_t(w) * h * 4, samples, out);
}

Result Device::CreateRenderBuffer(uint32_t w, uint32_t h, Format format, uint32_t usage, uint32_t internalFormat,
                                  size_t sampleBytes, uint32_t samples, Ref<Surface>* out)
{
    if (samples == 1)
        samples = 0;
    if (samples > uint32_t(impl_->gl.maxSamples))
        return NotAvailable;
    const Api& g = impl_->gl;
    Ref<Surface> s = Ref<Surface>::Adopt(new Surface(this));
    s->kind_ = Surface::Kind::RenderBuffer;
    s->desc_ = {format, usage, w, h, samples};
    g.GetError();
    g.GenRenderbuffers(1, &s->renderbuffer_);
    g.BindRenderbuffer(RENDERBUFFER, s->renderbuffer_);
    g.RenderbufferStorageMultisample(RENDERBUFFER, GLsizei(samples), internalFormat, GLsizei(w), GLsizei(h));
    if (g.GetError() != 0)
        return OutOfVideoMemory;
    s->bytes_ = sampleBytes * (samples ? samples : 1);
    liveBytes_ += s->bytes_;
    *out = std::move(s);
    return Ok;
}

Result Device::CreateOffscreenPlainSurface(uint32_t w, uint32_t h, Format format, Ref<Surface>* out)
{
    if (!out || !w || !h || w > 16384 || h > 16384)
        return InvalidCall;
    if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8)
        return InvalidCall;
    Ref<Surface> s = Ref<Surface>::Adopt(new Surface(this));
    s->kind_ = Surface::Kind::Plain;
    s->desc_ = {format, UsageNone, w, h, 0};
    s->plain_.assign(size_t(w) * h * 4, 0);
    *out = std::move(s);
    return Ok;
}

void Surface::FreeGL()
{
    if (renderbuffer_ && dev_)
    {
        dev_->impl_->ForgetGLName(renderbuffer_, true);
        dev_->impl_->gl.DeleteRenderbuffers(1, &renderbuffer_);
        dev_->liveBytes_ -= std::min<uint64_t>(dev_->liveBytes_, bytes_);
    }
    renderbuffer_ = 0;
}

Surface::~Surface()
{
    if (dev_)
        FreeGL();
}

Result Surface::GetDesc(SurfaceDesc* out) const
{
    if (!out)
        return InvalidCall;
    *out = desc_;
    return Ok;
}

Result Surface::LockRect(LockedRect* out, uint32_t flags)
{
    if (!out)
        return InvalidCall;
    if (kind_ == Kind::Plain)
    {
        out->pitch = int32_t(desc_.width * 4);
        out->bits = plain_.data();
        return Ok;
    }
    if (kind_ == Kind::TextureLevel)
        return tex_->LockRect(level_, out, flags, face_);
    return InvalidCall;
}

Result Surface::UnlockRect()
{
    if (kind_ == Kind::Plain)
        return Ok;
    if (kind_ == Kind::TextureLevel)
        return tex_->UnlockRect(level_, face_);
    return InvalidCall;
}

// ---------------------------------------------------------------- buffers

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, Ref<VertexBuffer>* out)
{
    AssertThread();
    if (!out || !length || length > (1u << 30))
        return InvalidCall;
    Ref<VertexBuffer> b = Ref<VertexBuffer>::Adopt(new VertexBuffer(this));
    b->target_ = ARRAY_BUFFER;
    const Result r = b->CreateStorage(length, usage);
    if (r != Ok)
        return r;
    *out = std::move(b);
    return Ok;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Ref<IndexBuffer>* out)
{
    AssertThread();
    if (!out || !length || length > (1u << 30) || (format != Format::Index16 && format != Format::Index32))
        return InvalidCall;
    Ref<IndexBuffer> b = Ref<IndexBuffer>::Adopt(new IndexBuffer(this));
    b->format_ = format;
    b->target_ = ELEMENT_ARRAY_BUFFER;
    const Result r = b->CreateStorage(length, usage);
    if (r != Ok)
        return r;
    *out = std::move(b);
    return Ok;
}

Result VertexBuffer::CreateStorage(uint32_t length, uint32_t usage)
{
    const Api& g = dev_->impl_->gl;
    size_ = length;
    usage_ = usage;
    g.GetError();
    g.GenBuffers(1, &name_);
    g.BindBuffer(ARRAY_BUFFER, name_);
    g.BufferData(ARRAY_BUFFER, length, nullptr, (usage & UsageDynamic) ? DYNAMIC_DRAW : STATIC_DRAW);
    if (g.GetError() != 0)
    {
        size_ = 0; // never counted as live
        return OutOfVideoMemory;
    }
    dev_->liveBytes_ += length;
    return Ok;
}

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags)
{
    if (!out || !Alive() || locked_ || offset > size_)
        return InvalidCall;
    dev_->AssertThread();
    if (size == 0)
        size = size_ - offset;
    if (size > size_ - offset)
        return InvalidCall;
    if (staging_.size() < size_)
        staging_.resize(size_);
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    *out = staging_.data() + offset;
    return Ok;
}

Result VertexBuffer::Unlock()
{
    if (!Alive() || !locked_)
        return InvalidCall;
    dev_->AssertThread();
    locked_ = false;
    if (lockFlags_ & LockReadOnly)
        return Ok;
    const Api& g = dev_->impl_->gl;
    g.BindBuffer(ARRAY_BUFFER, name_);
    if (lockFlags_ & LockDiscard)
        g.BufferData(ARRAY_BUFFER, size_, nullptr, (usage_ & UsageDynamic) ? DYNAMIC_DRAW : STATIC_DRAW);
    if (lockSize_)
        g.BufferSubData(ARRAY_BUFFER, lockOffset_, lockSize_, staging_.data() + lockOffset_);
    return Ok;
}

void VertexBuffer::FreeGL()
{
    if (name_ && dev_)
    {
        dev_->impl_->gl.DeleteBuffers(1, &name_);
        dev_->liveBytes_ -= std::min<uint64_t>(dev_->liveBytes_, size_);
    }
    name_ = 0;
}

VertexBuffer::~VertexBuffer()
{
    if (dev_)
        FreeGL();
}

// ---------------------------------------------------------------- layouts

Result Device::CreateVertexLayout(const VertexElement* elements, uint32_t count, Ref<VertexLayout>* out)
{
    if (!out || (count && !elements) || count > 64)
        return InvalidCall;
    Ref<VertexLayout> l = Ref<VertexLayout>::Adopt(new VertexLayout());
    for (uint32_t i = 0; i < count; ++i)
    {
        const VertexElement& e = elements[i];
        if (e.stream > 1)
            return InvalidCall;
        if (e.type == DeclType::UDec3 || e.type == DeclType::Dec3N || e.type > DeclType::Unused)
            return InvalidCall;
        if (e.type == DeclType::Unused)
            continue;
        l->elements_.push_back(e);
    }
    *out = std::move(l);
    return Ok;
}

} // namespace gfx
