#include "host/gfx/device.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/gfx/impl.h"
#include "host/win/host_win_native.h"

namespace gfx
{

using namespace gl;

// ---------------------------------------------------------------- Resource

Resource::Resource(Device* dev) : dev_(dev)
{
    if (dev_)
        dev_->resources_.insert(this);
}

Resource::~Resource()
{
    if (dev_)
    {
        dev_->AssertThread();
        dev_->resources_.erase(this);
    }
}

// ---------------------------------------------------------------- helpers

namespace
{

GLenum GlCmp(Cmp c)
{
    switch (c)
    {
    case Cmp::Never:
        return NEVER;
    case Cmp::Less:
        return LESS;
    case Cmp::Equal:
        return EQUAL;
    case Cmp::LessEqual:
        return LEQUAL;
    case Cmp::Greater:
        return GREATER;
    case Cmp::NotEqual:
        return NOTEQUAL;
    case Cmp::GreaterEqual:
        return GEQUAL;
    case Cmp::Always:
        return ALWAYS;
    }
    return ALWAYS;
}

GLenum GlBlend(Blend b)
{
    switch (b)
    {
    case Blend::Zero:
        return ZERO;
    case Blend::One:
        return ONE;
    case Blend::SrcColor:
        return SRC_COLOR;
    case Blend::InvSrcColor:
        return ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha:
        return SRC_ALPHA;
    case Blend::InvSrcAlpha:
        return ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha:
        return DST_ALPHA;
    case Blend::InvDestAlpha:
        return ONE_MINUS_DST_ALPHA;
    case Blend::DestColor:
        return DST_COLOR;
    case Blend::InvDestColor:
        return ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat:
        return SRC_ALPHA_SATURATE;
    }
    return ONE;
}

GLenum GlStencilOp(StencilOp o)
{
    switch (o)
    {
    case StencilOp::Keep:
        return KEEP;
    case StencilOp::Zero:
        return ZERO;
    case StencilOp::Replace:
        return REPLACE;
    case StencilOp::IncrSat:
        return INCR;
    case StencilOp::DecrSat:
        return DECR;
    case StencilOp::Invert:
        return INVERT;
    case StencilOp::Incr:
        return INCR_WRAP;
    case StencilOp::Decr:
        return DECR_WRAP;
    }
    return KEEP;
}

GLint GlAddress(Address a)
{
    switch (a)
    {
    case Address::Wrap:
        return REPEAT;
    case Address::Mirror:
        return MIRRORED_REPEAT;
    case Address::Clamp:
        return CLAMP_TO_EDGE;
    }
    return REPEAT;
}

bool IsDepthFormat(Format f)
{
    return f == Format::D24S8 || f == Format::DepthTexture;
}

void Identity(float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

SDL_Window* Native(void* window)
{
    return static_cast<SDL_Window*>(window);
}

} // namespace

// ---------------------------------------------------------------- Device

Device::Device() : impl_(new DeviceImpl(this)) {}

void Device::AssertThread() const
{
    if (context_ && owner_ != std::this_thread::get_id())
    {
        Log("device call outside the context's thread");
        assert(!"device call outside the context's thread");
    }
}

Result Device::Create(JxHost::Win::Window& host, const PresentParams& params, Ref<Device>* out)
{
    SDL_Window* window = host.IsOpen() ? JxHost::Win::NativeWindow(host) : nullptr;
    if (!window || !out)
        return InvalidCall;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (!ctx)
    {
        Log("no GL 3.3 core context: %s", SDL_GetError());
        return Fail;
    }
    Ref<Device> d = Ref<Device>::Adopt(new Device());
    d->window_ = window;
    d->context_ = ctx;
    d->owner_ = std::this_thread::get_id();
    DeviceImpl& m = *d->impl_;
    const char* missing = nullptr;
    if (SDL_GL_MakeCurrent(window, ctx) != 0 || !gl::Load(&m.gl, &missing))
    {
        Log("GL start failed (%s)", missing ? missing : SDL_GetError());
        return Fail;
    }
    const Api& g = m.gl;
    const char* r = reinterpret_cast<const char*>(g.GetString(RENDERER));
    d->rendererName_ = r ? r : "";
    const char* vendor = reinterpret_cast<const char*>(g.GetString(VENDOR));
    const std::string v = vendor ? vendor : "";
    if (v.find("NVIDIA") != std::string::npos)
        d->vendorId_ = 0x10DE;
    else if (v.find("ATI") != std::string::npos || v.find("AMD") != std::string::npos)
        d->vendorId_ = 0x1002;
    else if (v.find("Intel") != std::string::npos)
        d->vendorId_ = 0x8086;
    const char* soft = std::getenv("GFX_SOFT_DXT");
    m.softDxt = !g.s3tc || (soft && soft[0] == '1');

    if (g.clipControl)
        g.ClipControl(LOWER_LEFT, ZERO_TO_ONE);
    g.PixelStorei(UNPACK_ALIGNMENT, 1);
    g.PixelStorei(PACK_ALIGNMENT, 1);
    g.Enable(TEXTURE_CUBE_MAP_SEAMLESS);
    g.Enable(PROGRAM_POINT_SIZE);
    g.GenVertexArrays(1, &m.vao);
    g.BindVertexArray(m.vao);
    g.GenFramebuffers(1, &m.drawFbo);
    g.GenFramebuffers(1, &m.readFbo);
    g.GenFramebuffers(1, &m.blitFbo);
    g.GenSamplers(kStageCount, m.samplers);
    for (uint32_t i = 0; i < kStageCount; ++i)
    {
        g.BindSampler(i, m.samplers[i]);
        m.ApplySampler(i);
    }
    g.GenBuffers(UboCount, m.ubo);
    const uint32_t uboSizes[UboCount] = {sizeof m.vsF, sizeof m.psF, sizeof m.vsInt, sizeof m.psInt, sizeof m.priv};
    for (int i = 0; i < UboCount; ++i)
    {
        g.BindBuffer(UNIFORM_BUFFER, m.ubo[i]);
        g.BufferData(UNIFORM_BUFFER, uboSizes[i], nullptr, DYNAMIC_DRAW);
        g.BindBufferBase(UNIFORM_BUFFER, i, m.ubo[i]);
        m.MarkDirty(UboIndex(i), 0, uboSizes[i]);
    }
    g.GenBuffers(1, &m.ringVb);
    g.BindBuffer(ARRAY_BUFFER, m.ringVb);
    g.BufferData(ARRAY_BUFFER, m.ringVbSize, nullptr, STREAM_DRAW);
    g.GenBuffers(1, &m.ringIb);
    g.BindBuffer(ARRAY_BUFFER, m.ringIb);
    g.BufferData(ARRAY_BUFFER, m.ringIbSize, nullptr, STREAM_DRAW);
    Identity(m.world);
    Identity(m.view);
    Identity(m.proj);
    Identity(m.priv.ffMatrix);
    if (!m.BuildFixedFunction())
        return Fail;

    // budget for the memory statistics
    d->budget_ = uint64_t(1) << 30;
    GLint kb[4] = {0, 0, 0, 0};
    if (g.nvxMemInfo)
    {
        g.GetIntegerv(GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, kb);
        if (kb[0] > 0)
            d->budget_ = uint64_t(kb[0]) * 1024;
    }
    else if (g.atiMemInfo)
    {
        g.GetIntegerv(TEXTURE_FREE_MEMORY_ATI, kb);
        if (kb[0] > 0)
            d->budget_ = uint64_t(kb[0]) * 1024;
    }

    d->params_ = params;
    if (!d->params_.backBufferWidth || !d->params_.backBufferHeight)
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        if (!d->params_.backBufferWidth)
            d->params_.backBufferWidth = w > 0 ? uint32_t(w) : 1;
        if (!d->params_.backBufferHeight)
            d->params_.backBufferHeight = h > 0 ? uint32_t(h) : 1;
    }
    d->params_.backBufferFormat = Format::X8R8G8B8;
    d->params_.backBufferCount = 1;
    const uint32_t bw = d->params_.backBufferWidth, bh = d->params_.backBufferHeight;
    m.CreateBackTextures(bw, bh);
    Surface* bb = new Surface(d.Get());
    bb->kind_ = Surface::Kind::BackBuffer;
    bb->desc_ = {Format::X8R8G8B8, UsageRenderTarget, bw, bh, 0};
    d->backBuffer_ = Ref<Surface>::Adopt(bb);
    Result res = d->CreateDepthStencilSurface(bw, bh, Format::D24S8, 0, &d->autoDepth_);
    if (res != Ok)
        return res;

    // device defaults
    d->target_ = d->backBuffer_;
    d->depth_ = d->params_.autoDepthStencil ? d->autoDepth_ : Ref<Surface>();
    d->viewport_ = {0, 0, bw, bh, 0.0f, 1.0f};
    m.ApplyViewport();
    g.Enable(DEPTH_TEST);
    g.DepthFunc(LEQUAL);
    g.DepthMask(1);
    d->SetCull(Cull::CCW);
    d->SetBlend(false, Blend::One, Blend::Zero);
    d->SetStencil(false, Cmp::Always, 0, 0xFF, 0xFF, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
    d->SetFill(Fill::Solid);
    d->SetDepthBias(0.0f);
    d->SetAlphaTest(false, Cmp::Always, 0);
    d->SetSwapInterval(d->params_.interval);
    *out = std::move(d);
    return Ok;
}

Device::~Device()
{
    if (!context_)
        return;
    if (owner_ != std::this_thread::get_id())
        SDL_GL_MakeCurrent(Native(window_), context_);
    DeviceImpl& m = *impl_;
    const Api& g = m.gl;
    if (!g.DeleteVertexArrays)
    { // creation failed before the entry points were loaded
        SDL_GL_MakeCurrent(Native(window_), nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
        return;
    }
    // drop the device's own references first; objects still held elsewhere
    // lose their GL names here and make no GL call later
    for (auto& t : m.textures)
        t.Reset();
    for (auto& s : m.streams)
        s = StreamBinding();
    m.indices.Reset();
    m.layout.Reset();
    m.fixedLayouts.clear();
    m.vs.Reset();
    m.ps.Reset();
    target_.Reset();
    depth_.Reset();
    backBuffer_.Reset();
    autoDepth_.Reset();
    std::vector<Resource*> left(resources_.begin(), resources_.end());
    for (Resource* r : left)
    {
        r->FreeGL();
        r->dev_ = nullptr;
    }
    resources_.clear();
    for (auto& p : m.programs)
        if (p.second)
            g.DeleteProgram(p.second);
    if (m.ffVs)
        g.DeleteShader(m.ffVs);
    if (m.ffPs)
        g.DeleteShader(m.ffPs);
    g.DeleteSamplers(kStageCount, m.samplers);
    g.DeleteBuffers(UboCount, m.ubo);
    g.DeleteBuffers(1, &m.ringVb);
    g.DeleteBuffers(1, &m.ringIb);
    g.DeleteTextures(2, m.backTex);
    g.DeleteFramebuffers(1, &m.drawFbo);
    g.DeleteFramebuffers(1, &m.readFbo);
    g.DeleteFramebuffers(1, &m.blitFbo);
    g.DeleteVertexArrays(1, &m.vao);
    SDL_GL_MakeCurrent(Native(window_), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
}

Result Device::MakeCurrent()
{
    if (SDL_GL_MakeCurrent(Native(window_), context_) != 0)
        return Fail;
    owner_ = std::this_thread::get_id();
    return Ok;
}

Result Device::ReleaseCurrent()
{
    AssertThread();
    if (SDL_GL_MakeCurrent(Native(window_), nullptr) != 0)
        return Fail;
    owner_ = std::thread::id();
    return Ok;
}

Result SetWindowFullscreen(JxHost::Win::Window* window, bool fullscreen)
{
    if (!window || !window->IsOpen())
        return InvalidCall;
    return window->SetFullscreen(fullscreen) ? Ok : Fail;
}

void Device::EndThread()
{
    SDL_TLSCleanup();
}

bool Device::HasS3TC() const
{
    return impl_->gl.s3tc;
}
bool Device::UsesSoftDxt() const
{
    return impl_->softDxt;
}

void DeviceImpl::CreateBackTextures(uint32_t w, uint32_t h)
{
    if (!backTex[0])
        gl.GenTextures(2, backTex);
    for (int i = 0; i < 2; ++i)
    {
        BindScratchTexture(TEXTURE_2D, backTex[i]);
        gl.TexImage2D(TEXTURE_2D, 0, RGBA8, GLsizei(w), GLsizei(h), 0, BGRA, UNSIGNED_BYTE, nullptr);
        gl.TexParameteri(TEXTURE_2D, TEXTURE_MAX_LEVEL, 0);
        gl.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, NEAREST);
        gl.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, NEAREST);
    }
    colorKey = AttachKey();
    colorKey.kind = 99; // force a re-attach
}

void DeviceImpl::BindScratchTexture(uint32_t target, uint32_t name)
{
    gl.ActiveTexture(TEXTURE0 + kStageCount);
    gl.BindTexture(target, name);
}

Result Device::GetBackBuffer(Ref<Surface>* out)
{
    if (!out)
        return InvalidCall;
    *out = backBuffer_;
    return Ok;
}

uint64_t Device::AvailableTextureMemory() const
{
    return liveBytes_ >= budget_ ? 0 : budget_ - liveBytes_;
}

Result Device::BeginScene()
{
    AssertThread();
    if (inScene_)
        return InvalidCall;
    inScene_ = true;
    return Ok;
}

Result Device::EndScene()
{
    AssertThread();
    if (!inScene_)
        return InvalidCall;
    inScene_ = false;
    return Ok;
}

Result Device::SetSwapInterval(PresentInterval interval)
{
    int n = 1;
    switch (interval)
    {
    case PresentInterval::Immediate:
        n = 0;
        break;
    case PresentInterval::Default:
    case PresentInterval::One:
        n = 1;
        break;
    case PresentInterval::Two:
        n = 2;
        break;
    case PresentInterval::Three:
        n = 3;
        break;
    case PresentInterval::Four:
        n = 4;
        break;
    }
    if (SDL_GL_SetSwapInterval(n) != 0 && n > 1)
        SDL_GL_SetSwapInterval(1);
    params_.interval = interval;
    return Ok;
}

Result Device::Present()
{
    AssertThread();
    DeviceImpl& m = *impl_;
    const Api& g = m.gl;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(Native(window_), &dw, &dh);
    const int bw = int(params_.backBufferWidth), bh = int(params_.backBufferHeight);
    g.BindFramebuffer(READ_FRAMEBUFFER, m.readFbo);
    g.FramebufferTexture2D(READ_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, m.backTex[m.back], 0);
    g.FramebufferRenderbuffer(READ_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
    g.ReadBuffer(COLOR_ATTACHMENT0);
    g.BindFramebuffer(DRAW_FRAMEBUFFER, 0);
    m.boundDrawFbo = 0;
    g.Disable(SCISSOR_TEST);
    g.ColorMask(1, 1, 1, 1);
    if (dw > 0 && dh > 0)
    {
        if (dw == bw && dh == bh)
        {
            // rows of the back buffer are top first; the window's are bottom first
            g.BlitFramebuffer(0, 0, bw, bh, 0, bh, bw, 0, COLOR_BUFFER_BIT, NEAREST);
        }
        else
        {
            g.ClearColor(0, 0, 0, 1);
            g.Clear(COLOR_BUFFER_BIT);
            double s = std::min(double(dw) / bw, double(dh) / bh);
            int w = int(bw * s + 0.5), h = int(bh * s + 0.5);
            int x = (dw - w) / 2, y = (dh - h) / 2;
            g.BlitFramebuffer(0, 0, bw, bh, x, y + h, x + w, y, COLOR_BUFFER_BIT, LINEAR);
        }
    }
    const uint32_t cm = m.colorMask;
    g.ColorMask(cm & 1, (cm >> 1) & 1, (cm >> 2) & 1, (cm >> 3) & 1);
    SDL_GL_SwapWindow(Native(window_));
    m.back ^= 1;
    return Ok;
}

Result Device::ReadWindowPixels(std::vector<uint32_t>* out, uint32_t* width, uint32_t* height)
{
    AssertThread();
    if (!out || !width || !height)
        return InvalidCall;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(Native(window_), &dw, &dh);
    if (dw <= 0 || dh <= 0)
        return Fail;
    const Api& g = impl_->gl;
    g.BindFramebuffer(READ_FRAMEBUFFER, 0);
    g.ReadBuffer(BACK);
    std::vector<uint32_t> rows(size_t(dw) * dh);
    g.ReadPixels(0, 0, dw, dh, BGRA, UNSIGNED_BYTE, rows.data());
    out->resize(rows.size());
    for (int y = 0; y < dh; ++y)
        std::memcpy(&(*out)[size_t(y) * dw], &rows[size_t(dh - 1 - y) * dw], size_t(dw) * 4);
    *width = uint32_t(dw);
    *height = uint32_t(dh);
    return Ok;
}

Result Device::Reset(const PresentParams& params)
{
    AssertThread();
    DeviceImpl& m = *impl_;
    PresentParams p = params;
    if (!p.backBufferWidth || !p.backBufferHeight)
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(Native(window_), &w, &h);
        if (!p.backBufferWidth)
            p.backBufferWidth = w > 0 ? uint32_t(w) : 1;
        if (!p.backBufferHeight)
            p.backBufferHeight = h > 0 ? uint32_t(h) : 1;
    }
    p.backBufferFormat = Format::X8R8G8B8;
    p.backBufferCount = 1;
    const uint32_t w = p.backBufferWidth, h = p.backBufferHeight;
    params_ = p;
    m.CreateBackTextures(w, h);
    backBuffer_->desc_.width = w;
    backBuffer_->desc_.height = h;
    Surface* ad = autoDepth_.Get();
    liveBytes_ -= std::min<uint64_t>(liveBytes_, ad->bytes_);
    m.gl.BindRenderbuffer(RENDERBUFFER, ad->renderbuffer_);
    m.gl.RenderbufferStorageMultisample(RENDERBUFFER, 0, DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
    ad->desc_.width = w;
    ad->desc_.height = h;
    ad->bytes_ = size_t(w) * h * 4;
    liveBytes_ += ad->bytes_;
    m.depthKey = AttachKey();
    m.depthKey.kind = 99;
    target_ = backBuffer_;
    depth_ = p.autoDepthStencil ? autoDepth_ : Ref<Surface>();
    viewport_ = {0, 0, w, h, 0.0f, 1.0f};
    m.ApplyViewport();
    SetSwapInterval(p.interval);
    return Ok;
}

// ---------------------------------------------------------------- targets

AttachKey DeviceImpl::KeyOf(Surface* s) const
{
    AttachKey k;
    if (!s)
        return k;
    switch (s->kind_)
    {
    case Surface::Kind::BackBuffer:
        k.kind = 1;
        k.name = backTex[back];
        k.target = TEXTURE_2D;
        break;
    case Surface::Kind::RenderBuffer:
        k.kind = 2;
        k.name = s->renderbuffer_;
        k.depth = IsDepthFormat(s->desc_.format);
        break;
    case Surface::Kind::TextureLevel:
    {
        Texture* t = s->tex_.Get();
        if (!t->name_)
            break; // NullColor: no storage
        k.kind = 1;
        k.name = t->name_;
        k.level = s->level_;
        k.face = s->face_;
        k.target = t->type_ == TextureType::Cube ? TEXTURE_CUBE_MAP_POSITIVE_X + s->face_ : TEXTURE_2D;
        k.depth = IsDepthFormat(t->format_);
        break;
    }
    case Surface::Kind::Plain:
        break;
    }
    return k;
}

void DeviceImpl::Attach(uint32_t fbTarget, const AttachKey& k)
{
    GLenum at = k.depth ? DEPTH_STENCIL_ATTACHMENT : COLOR_ATTACHMENT0;
    if (k.kind == 1)
        gl.FramebufferTexture2D(fbTarget, at, k.target, k.name, GLint(k.level));
    else if (k.kind == 2)
        gl.FramebufferRenderbuffer(fbTarget, at, RENDERBUFFER, k.name);
}

void DeviceImpl::BindTargetFbo()
{
    if (boundDrawFbo != drawFbo)
    {
        gl.BindFramebuffer(DRAW_FRAMEBUFFER, drawFbo);
        boundDrawFbo = drawFbo;
    }
    AttachKey c = KeyOf(dev->target_.Get());
    AttachKey d = KeyOf(dev->depth_.Get());
    if (c.depth)
        c = AttachKey();
    if (d.kind && !d.depth)
        d = AttachKey();
    if (c != colorKey)
    {
        if (c.kind == 0)
        {
            gl.FramebufferTexture2D(DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, 0, 0);
            gl.DrawBuffer(NONE);
        }
        else
        {
            if (colorKey.kind == 2 && c.kind == 1)
                gl.FramebufferRenderbuffer(DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, RENDERBUFFER, 0);
            Attach(DRAW_FRAMEBUFFER, c);
            gl.DrawBuffer(COLOR_ATTACHMENT0);
        }
        colorKey = c;
    }
    if (d != depthKey)
    {
        if (d.kind == 0)
        {
            gl.FramebufferRenderbuffer(DRAW_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
        }
        else
        {
            if (depthKey.kind == 1 && d.kind == 2)
                gl.FramebufferTexture2D(DRAW_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, TEXTURE_2D, 0, 0);
            d.depth = true;
            Attach(DRAW_FRAMEBUFFER, d);
        }
        depthKey = d;
    }
}

void DeviceImpl::ForgetGLName(uint32_t name, bool renderbuffer)
{
    uint32_t kind = renderbuffer ? 2 : 1;
    if (colorKey.kind == kind && colorKey.name == name)
        colorKey.kind = 99;
    if (depthKey.kind == kind && depthKey.name == name)
        depthKey.kind = 99;
}

void DeviceImpl::BindSurfaceForRead(Surface* s)
{
    gl.BindFramebuffer(READ_FRAMEBUFFER, readFbo);
    AttachKey k = KeyOf(s);
    gl.FramebufferTexture2D(READ_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, 0, 0);
    gl.FramebufferRenderbuffer(READ_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
    Attach(READ_FRAMEBUFFER, k);
    gl.ReadBuffer(k.depth ? NONE : COLOR_ATTACHMENT0);
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface)
{
    AssertThread();
    if (index != 0 || !surface || surface->dev_ != this)
        return InvalidCall;
    if (surface->kind_ == Surface::Kind::Plain || IsDepthFormat(surface->desc_.format))
        return InvalidCall;
    target_ = Ref<Surface>(surface);
    viewport_ = {0, 0, surface->desc_.width, surface->desc_.height, 0.0f, 1.0f};
    impl_->ApplyViewport();
    return Ok;
}

Result Device::GetRenderTarget(uint32_t index, Ref<Surface>* out)
{
    if (index != 0 || !out)
        return InvalidCall;
    *out = target_;
    return target_ ? Ok : NotAvailable;
}

Result Device::SetDepthStencilSurface(Surface* surface)
{
    AssertThread();
    if (surface && (surface->dev_ != this || !IsDepthFormat(surface->desc_.format)))
        return InvalidCall;
    depth_ = Ref<Surface>(surface);
    return Ok;
}

Result Device::GetDepthStencilSurface(Ref<Surface>* out)
{
    if (!out)
        return InvalidCall;
    *out = depth_;
    return depth_ ? Ok : NotAvailable;
}

Result Device::StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, Filter filter)
{
    AssertThread();
    if (!src || !dst || src->dev_ != this || dst->dev_ != this)
        return InvalidCall;
    if (src->kind_ == Surface::Kind::Plain || dst->kind_ == Surface::Kind::Plain)
        return InvalidCall;
    const bool depth = IsDepthFormat(src->desc_.format);
    if (depth != IsDepthFormat(dst->desc_.format))
        return InvalidCall;
    Rect s = srcRect ? *srcRect : Rect{0, 0, int32_t(src->desc_.width), int32_t(src->desc_.height)};
    Rect d = dstRect ? *dstRect : Rect{0, 0, int32_t(dst->desc_.width), int32_t(dst->desc_.height)};
    if (s.left < 0 || s.top < 0 || s.right > int32_t(src->desc_.width) || s.bottom > int32_t(src->desc_.height) ||
        s.left >= s.right || s.top >= s.bottom)
        return InvalidCall;
    if (d.left < 0 || d.top < 0 || d.right > int32_t(dst->desc_.width) || d.bottom > int32_t(dst->desc_.height) ||
        d.left >= d.right || d.top >= d.bottom)
        return InvalidCall;
    DeviceImpl& m = *impl_;
    const Api& g = m.gl;
    m.BindSurfaceForRead(src);
    g.BindFramebuffer(DRAW_FRAMEBUFFER, m.blitFbo);
    m.boundDrawFbo = m.blitFbo;
    g.FramebufferTexture2D(DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, 0, 0);
    g.FramebufferRenderbuffer(DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, RENDERBUFFER, 0);
    g.FramebufferRenderbuffer(DRAW_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
    AttachKey k = m.KeyOf(dst);
    m.Attach(DRAW_FRAMEBUFFER, k);
    g.DrawBuffer(depth ? NONE : COLOR_ATTACHMENT0);
    g.Disable(SCISSOR_TEST);
    g.ColorMask(1, 1, 1, 1);
    g.DepthMask(1);
    g.StencilMask(0xFF);
    GLenum f = (filter == Filter::Linear || filter == Filter::Anisotropic) && !depth ? LINEAR : NEAREST;
    // copies GL refuses (incomplete attachments, a multisampled source into
    // another size) are reported, not taken as done
    bool done = g.CheckFramebufferStatus(READ_FRAMEBUFFER) == FRAMEBUFFER_COMPLETE &&
                g.CheckFramebufferStatus(DRAW_FRAMEBUFFER) == FRAMEBUFFER_COMPLETE;
    if (done)
    {
        for (int i = 0; i < 8 && g.GetError() != 0; ++i)
        {
        }
        g.BlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                          depth ? (DEPTH_BUFFER_BIT | STENCIL_BUFFER_BIT) : COLOR_BUFFER_BIT, f);
        done = g.GetError() == 0;
    }
    const uint32_t cm = m.colorMask;
    g.ColorMask(cm & 1, (cm >> 1) & 1, (cm >> 2) & 1, (cm >> 3) & 1);
    g.DepthMask(m.depthWrite);
    g.StencilMask(m.stencilWriteMask);
    return done ? Ok : InvalidCall;
}

void DeviceImpl::ReadInto(Surface* dest, uint32_t w, uint32_t h, bool opaque)
{
    const Api& g = gl;
    uint32_t cw = std::min(w, dest->desc_.width), ch = std::min(h, dest->desc_.height);
    g.PixelStorei(PACK_ROW_LENGTH, GLint(dest->desc_.width));
    g.ReadPixels(0, 0, GLsizei(cw), GLsizei(ch), BGRA, UNSIGNED_BYTE, dest->plain_.data());
    g.PixelStorei(PACK_ROW_LENGTH, 0);
    if (opaque || dest->desc_.format == Format::X8R8G8B8)
        for (uint32_t y = 0; y < ch; ++y)
            for (uint32_t x = 0; x < cw; ++x)
                dest->plain_[(size_t(y) * dest->desc_.width + x) * 4 + 3] = 255;
}

Result Device::GetFrontBufferData(Surface* dest)
{
    AssertThread();
    if (!dest || dest->kind_ != Surface::Kind::Plain)
        return InvalidCall;
    DeviceImpl& m = *impl_;
    m.gl.BindFramebuffer(READ_FRAMEBUFFER, m.readFbo);
    m.gl.FramebufferRenderbuffer(READ_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
    m.gl.FramebufferTexture2D(READ_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, m.backTex[m.back ^ 1], 0);
    m.gl.ReadBuffer(COLOR_ATTACHMENT0);
    m.ReadInto(dest, params_.backBufferWidth, params_.backBufferHeight, true);
    return Ok;
}

Result Device::GetRenderTargetData(Surface* src, Surface* dest)
{
    AssertThread();
    if (!src || !dest || dest->kind_ != Surface::Kind::Plain || src->kind_ == Surface::Kind::Plain)
        return InvalidCall;
    if (src->desc_.samples > 1 || IsDepthFormat(src->desc_.format) || src->desc_.format == Format::NullColor)
        return InvalidCall;
    DeviceImpl& m = *impl_;
    m.BindSurfaceForRead(src);
    // a level GL cannot read as colour (compressed, no storage) is refused,
    // not copied as zeros
    if (m.gl.CheckFramebufferStatus(READ_FRAMEBUFFER) != FRAMEBUFFER_COMPLETE)
        return InvalidCall;
    m.ReadInto(dest, src->desc_.width, src->desc_.height, src->desc_.format == Format::X8R8G8B8);
    return Ok;
}

// ---------------------------------------------------------------- states

void DeviceImpl::ApplyViewport()
{
    const Viewport& v = dev->viewport_;
    gl.Viewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
    gl.DepthRange(v.minZ, v.maxZ);
    priv.px[0] = 1.0f / float(v.width ? v.width : 1);
    priv.px[1] = 1.0f / float(v.height ? v.height : 1);
    MarkDirty(UboPrivate, 0, 16);
}

Result Device::SetViewport(const Viewport& vp)
{
    AssertThread();
    if (vp.width == 0 || vp.height == 0 || !(vp.minZ >= 0.0f && vp.maxZ <= 1.0f && vp.minZ <= vp.maxZ))
        return InvalidCall;
    if (target_ &&
        (uint64_t(vp.x) + vp.width > target_->desc_.width || uint64_t(vp.y) + vp.height > target_->desc_.height))
        return InvalidCall;
    viewport_ = vp;
    impl_->ApplyViewport();
    return Ok;
}

void Device::SetBlend(bool on, Blend src, Blend dst, bool sep, Blend srcA, Blend dstA)
{
    const Api& g = impl_->gl;
    if (!on)
    {
        g.Disable(BLEND);
        return;
    }
    g.Enable(BLEND);
    g.BlendEquation(FUNC_ADD);
    if (sep)
        g.BlendFuncSeparate(GlBlend(src), GlBlend(dst), GlBlend(srcA), GlBlend(dstA));
    else
        g.BlendFuncSeparate(GlBlend(src), GlBlend(dst), GlBlend(src), GlBlend(dst));
}

void Device::SetAlphaTest(bool on, Cmp cmp, uint32_t ref)
{
    PrivateBlock& p = impl_->priv;
    p.alpha[0] = on ? 1.0f : 0.0f;
    p.alpha[1] = float(uint32_t(cmp));
    p.alpha[2] = float(ref & 0xFF);
    impl_->MarkDirty(UboPrivate, 16, 32);
}

void Device::SetDepth(bool test, bool write, Cmp cmp)
{
    const Api& g = impl_->gl;
    // the test stays on so that "off" (always) still writes depth; only
    // "always" without writes (no effect at all) disables it, which spares
    // software rasterisers the depth stage
    const GLenum func = test ? GlCmp(cmp) : ALWAYS;
    if (func == ALWAYS && !write)
        g.Disable(DEPTH_TEST);
    else
        g.Enable(DEPTH_TEST);
    g.DepthFunc(func);
    g.DepthMask(write);
    impl_->depthWrite = write;
}

void Device::SetStencil(bool on, Cmp cmp, uint32_t ref, uint32_t readMask, uint32_t writeMask, StencilOp fail,
                        StencilOp zfail, StencilOp pass)
{
    const Api& g = impl_->gl;
    if (on)
        g.Enable(STENCIL_TEST);
    else
        g.Disable(STENCIL_TEST);
    g.StencilFunc(GlCmp(cmp), GLint(ref & 0xFF), readMask);
    g.StencilOp(GlStencilOp(fail), GlStencilOp(zfail), GlStencilOp(pass));
    g.StencilMask(writeMask);
    impl_->stencilWriteMask = writeMask;
}

void Device::SetCull(Cull cull)
{
    const Api& g = impl_->gl;
    // the y flip of every target turns screen-clockwise into GL's positive area
    g.FrontFace(CCW);
    if (cull == Cull::None)
    {
        g.Disable(CULL_FACE);
        return;
    }
    g.Enable(CULL_FACE);
    g.CullFace(cull == Cull::CW ? FRONT : BACK);
}

void Device::SetFill(Fill fill)
{
    impl_->gl.PolygonMode(FRONT_AND_BACK, fill == Fill::Point ? POINT : fill == Fill::Wireframe ? LINE : FILL);
}

void Device::SetDepthBias(float bias)
{
    const Api& g = impl_->gl;
    if (bias == 0.0f)
    {
        g.Disable(POLYGON_OFFSET_FILL);
        g.Disable(POLYGON_OFFSET_LINE);
        g.Disable(POLYGON_OFFSET_POINT);
        g.PolygonOffset(0.0f, 0.0f);
        return;
    }
    g.Enable(POLYGON_OFFSET_FILL);
    g.Enable(POLYGON_OFFSET_LINE);
    g.Enable(POLYGON_OFFSET_POINT);
    g.PolygonOffset(0.0f, bias * 16777216.0f);
}

void Device::SetColorWriteMask(uint32_t m)
{
    impl_->colorMask = m & 0xF;
    impl_->gl.ColorMask(m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
}

Result Device::SetTransform(Transform which, const float* m16)
{
    if (!m16)
        return InvalidCall;
    DeviceImpl& m = *impl_;
    float* dst = which == Transform::World        ? m.world
                 : which == Transform::View       ? m.view
                 : which == Transform::Projection ? m.proj
                                                  : nullptr;
    if (!dst)
        return InvalidCall;
    std::memcpy(dst, m16, 16 * sizeof(float));
    // row vectors: v * World * View * Projection, stored as the product
    float wv[16], wvp[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += m.world[r * 4 + k] * m.view[k * 4 + c];
            wv[r * 4 + c] = s;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += wv[r * 4 + k] * m.proj[k * 4 + c];
            wvp[r * 4 + c] = s;
        }
    std::memcpy(m.priv.ffMatrix, wvp, sizeof wvp);
    m.MarkDirty(UboPrivate, 48, sizeof(PrivateBlock));
    return Ok;
}

Result Device::GetTransform(Transform which, float* m16) const
{
    if (!m16)
        return InvalidCall;
    const DeviceImpl& m = *impl_;
    const float* src = which == Transform::World        ? m.world
                       : which == Transform::View       ? m.view
                       : which == Transform::Projection ? m.proj
                                                        : nullptr;
    if (!src)
        return InvalidCall;
    std::memcpy(m16, src, 16 * sizeof(float));
    return Ok;
}

uint32_t Device::GetLegacyState(uint32_t state) const
{
    auto it = legacy_.find(state);
    return it == legacy_.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- samplers

void DeviceImpl::ApplySampler(uint32_t stage)
{
    const SamplerState& s = sampler[stage];
    uint32_t sm = samplers[stage];
    auto base = [](Filter f) { return f == Filter::Linear || f == Filter::Anisotropic; };
    GLint min;
    if (s.mip == Filter::None)
        min = base(s.min) ? LINEAR : NEAREST;
    else if (s.mip == Filter::Point)
        min = base(s.min) ? LINEAR_MIPMAP_NEAREST : NEAREST_MIPMAP_NEAREST;
    else
        min = base(s.min) ? LINEAR_MIPMAP_LINEAR : NEAREST_MIPMAP_LINEAR;
    gl.SamplerParameteri(sm, TEXTURE_MIN_FILTER, min);
    gl.SamplerParameteri(sm, TEXTURE_MAG_FILTER, base(s.mag) ? LINEAR : NEAREST);
    gl.SamplerParameteri(sm, TEXTURE_WRAP_S, GlAddress(s.u));
    gl.SamplerParameteri(sm, TEXTURE_WRAP_T, GlAddress(s.v));
    gl.SamplerParameteri(sm, TEXTURE_WRAP_R, GlAddress(s.w));
    if (gl.anisotropy)
    {
        float a = 1.0f;
        if (s.min == Filter::Anisotropic || s.mag == Filter::Anisotropic)
            a = std::max(1.0f, std::min(float(s.maxAnisotropy), gl.maxAnisotropy));
        gl.SamplerParameterf(sm, TEXTURE_MAX_ANISOTROPY, a);
    }
}

Result Device::SetSamplerFilter(uint32_t stage, Filter min, Filter mag, Filter mip, uint32_t maxAnisotropy)
{
    AssertThread();
    if (stage >= kStageCount)
        return InvalidCall;
    SamplerState& s = impl_->sampler[stage];
    s.min = min;
    s.mag = mag;
    s.mip = mip;
    s.maxAnisotropy = maxAnisotropy;
    impl_->ApplySampler(stage);
    return Ok;
}

Result Device::SetSamplerAddress(uint32_t stage, Address u, Address v, Address w)
{
    AssertThread();
    if (stage >= kStageCount)
        return InvalidCall;
    SamplerState& s = impl_->sampler[stage];
    s.u = u;
    s.v = v;
    s.w = w;
    impl_->ApplySampler(stage);
    return Ok;
}

Result Device::SetTexture(uint32_t stage, Texture* texture)
{
    AssertThread();
    if (stage >= kStageCount)
        return InvalidCall;
    if (texture && texture->dev_ != this)
        return InvalidCall;
    DeviceImpl& m = *impl_;
    Texture* old = m.textures[stage].Get();
    if (old == texture)
        return Ok;
    m.gl.ActiveTexture(TEXTURE0 + stage);
    if (old && old->target_ && (!texture || texture->target_ != old->target_))
        m.gl.BindTexture(old->target_, 0);
    if (texture && texture->target_)
        m.gl.BindTexture(texture->target_, texture->name_);
    m.textures[stage] = Ref<Texture>(texture);
    if (stage == 0)
    {
        m.priv.ff[0] = texture && texture->name_ ? 1.0f : 0.0f;
        m.MarkDirty(UboPrivate, 32, 48);
    }
    return Ok;
}

// ---------------------------------------------------------------- clear

Result Device::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    AssertThread();
    if (rectCount && !rects)
        return InvalidCall;
    DeviceImpl& m = *impl_;
    const Api& g = m.gl;
    m.BindTargetFbo();
    GLbitfield bits = 0;
    if ((flags & ClearTarget) && m.colorKey.kind)
        bits |= COLOR_BUFFER_BIT;
    if (m.depthKey.kind)
    {
        if (flags & ClearZBuffer)
            bits |= DEPTH_BUFFER_BIT;
        if (flags & ClearStencil)
            bits |= STENCIL_BUFFER_BIT;
    }
    if (!bits)
        return Ok;
    g.ClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                 float(argb >> 24) / 255.0f);
    g.ClearDepth(z);
    g.ClearStencil(GLint(stencil & 0xFF));
    g.ColorMask(1, 1, 1, 1);
    g.DepthMask(1);
    g.StencilMask(0xFF);
    g.Enable(SCISSOR_TEST);
    const Viewport& v = viewport_;
    const int32_t vx0 = int32_t(v.x), vy0 = int32_t(v.y), vx1 = int32_t(v.x + v.width), vy1 = int32_t(v.y + v.height);
    const uint32_t n = rectCount ? rectCount : 1;
    for (uint32_t i = 0; i < n; ++i)
    {
        int32_t x0 = vx0, y0 = vy0, x1 = vx1, y1 = vy1;
        if (rectCount)
        {
            x0 = std::max(x0, rects[i].left);
            y0 = std::max(y0, rects[i].top);
            x1 = std::min(x1, rects[i].right);
            y1 = std::min(y1, rects[i].bottom);
        }
        if (x1 <= x0 || y1 <= y0)
            continue;
        g.Scissor(x0, y0, x1 - x0, y1 - y0);
        g.Clear(bits);
    }
    g.Disable(SCISSOR_TEST);
    const uint32_t cm = m.colorMask;
    g.ColorMask(cm & 1, (cm >> 1) & 1, (cm >> 2) & 1, (cm >> 3) & 1);
    g.DepthMask(m.depthWrite);
    g.StencilMask(m.stencilWriteMask);
    return Ok;
}

// ---------------------------------------------------------------- fences

Result Device::CreateFence(Ref<Fence>* out)
{
    AssertThread();
    if (!out)
        return InvalidCall;
    *out = Ref<Fence>::Adopt(new Fence(this));
    return Ok;
}

void Fence::Issue()
{
    if (!Alive())
        return;
    const Api& g = dev_->impl_->gl;
    if (sync_)
        g.DeleteSync(static_cast<GLsync>(sync_));
    sync_ = g.FenceSync(SYNC_GPU_COMMANDS_COMPLETE, 0);
}

bool Fence::Poll(bool flush)
{
    if (!Alive() || !sync_)
        return true;
    const Api& g = dev_->impl_->gl;
    GLenum r =
        g.ClientWaitSync(static_cast<GLsync>(sync_), flush ? GLbitfield(SYNC_FLUSH_COMMANDS_BIT) : GLbitfield(0), 0);
    if (r == ALREADY_SIGNALED || r == CONDITION_SATISFIED)
    {
        g.DeleteSync(static_cast<GLsync>(sync_));
        sync_ = nullptr;
        return true;
    }
    return false;
}

void Fence::FreeGL()
{
    if (sync_ && dev_)
        dev_->impl_->gl.DeleteSync(static_cast<GLsync>(sync_));
    sync_ = nullptr;
}

Fence::~Fence()
{
    if (dev_)
        FreeGL();
}

} // namespace gfx
