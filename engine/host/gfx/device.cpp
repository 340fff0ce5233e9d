/*
 * Runs the drawing device on an OpenGL 3.3 core context obtained from SDL. Device keeps the state
 * its callers see and DeviceImpl the GL names, cached bindings and shader blocks. Most setters
 * call GL at once, but shader values are only marked dirty, and a new target or depth surface
 * waits until BindTargetFbo attaches it. Drawing goes to one of two offscreen textures stored top
 * row first; Present flips that image into the window and swaps the two. The context belongs to
 * one thread at a time, which AssertThread checks.
 */
#include "host/gfx/device.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/gfx/impl.h"
#include "host/win/host_win_native.h"

namespace JxHost::Gfx
{

using namespace Gl;

// ---------------------------------------------------------------- Resource

Resource::Resource(Device* dev) : m_Dev(dev)
{
    // Registration is how ~Device finds the resources still alive, frees their GL objects and
    // clears their m_Dev.
    if (m_Dev)
        m_Dev->m_Resources.insert(this);
}

// m_Dev is null once the device has gone, and then nothing is left to unregister. Fence and
// TimerQuery free their GL objects in their own destructors, because a virtual FreeGL called from
// here would no longer reach them.
Resource::~Resource()
{
    if (m_Dev)
    {
        m_Dev->AssertThread();
        m_Dev->m_Resources.erase(this);
    }
}

// ---------------------------------------------------------------- helpers

namespace
{

// The return behind the switch serves values outside the enumeration, such as ones cast from an
// integer; the other mapping functions below do the same.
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

// The names run crosswise: GL's INCR and DECR clamp and so serve the saturating operations, while
// the plain Incr and Decr wrap and need the _WRAP forms.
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

Device::Device() : m_Impl(new DeviceImpl(this)) {}

// Logs in every build and stops only where assert is active. After ReleaseCurrent the stored owner
// matches no running thread, so any call made before the next MakeCurrent is reported.
void Device::AssertThread() const
{
    if (m_Context && m_Owner != std::this_thread::get_id())
    {
        Log("device call outside the context's thread");
        assert(!"device call outside the context's thread");
    }
}

// Builds the context, the GL objects and the default state in that order, and sets *out only at
// the end. From the point where the Ref adopts the device, an early return runs ~Device, which
// copes with a start that broke off before the entry points were loaded.
Result Device::Create(JxHost::Win::Window& host, const PresentParams& params, Ref<Device>* out)
{
    SDL_Window* window = host.IsOpen() ? JxHost::Win::NativeWindow(host) : nullptr;
    if (!window || !out)
        return InvalidCall;
    // Has to come before SDL_GL_CreateContext, which uses the GL attributes in force at that
    // moment.
    JxHost::Win::SetSurfaceAttributes();
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (!ctx)
    {
        Log("no GL 3.3 core context: %s", SDL_GetError());
        return Fail;
    }
    Ref<Device> d = Ref<Device>::Adopt(new Device());
    d->m_Window = window;
    d->m_Context = ctx;
    d->m_Owner = std::this_thread::get_id();
    DeviceImpl& m = *d->m_Impl;
    const char* missing = nullptr;
    // The context must be current before entry points are looked up. If making it current fails,
    // missing is still null and the log falls back to SDL's message.
    if (SDL_GL_MakeCurrent(window, ctx) != 0 || !Gl::Load(&m.m_Gl, &missing))
    {
        Log("GL start failed (%s)", missing ? missing : SDL_GetError());
        return Fail;
    }
    const Api& g = m.m_Gl;
    const char* r = reinterpret_cast<const char*>(g.GetString(RENDERER));
    d->m_RendererName = r ? r : "";
    const char* vendor = reinterpret_cast<const char*>(g.GetString(VENDOR));
    const std::string v = vendor ? vendor : "";
    // The search is case-sensitive, so the "ati" in "Corporation" is not taken for ATI. An
    // unmatched vendor leaves m_VendorId as it was.
    if (v.find("NVIDIA") != std::string::npos)
        d->m_VendorId = 0x10DE;
    else if (v.find("ATI") != std::string::npos || v.find("AMD") != std::string::npos)
        d->m_VendorId = 0x1002;
    else if (v.find("Intel") != std::string::npos)
        d->m_VendorId = 0x8086;
    const char* soft = std::getenv("GFX_SOFT_DXT");
    // Software decoding is used where the driver lacks S3TC, and can be forced by a variable that
    // starts with '1'.
    m.m_SoftDxt = !g.m_S3tc || (soft && soft[0] == '1');

    // Makes clip-space depth run from 0 to 1 in place of GL's default -1 to 1.
    if (g.m_ClipControl)
        g.ClipControl(LOWER_LEFT, ZERO_TO_ONE);
    // Rows are tightly packed. With GL's default alignment of 4, a one-byte format of width 5
    // would be read as if each row took 8 bytes.
    g.PixelStorei(UNPACK_ALIGNMENT, 1);
    g.PixelStorei(PACK_ALIGNMENT, 1);
    g.Enable(TEXTURE_CUBE_MAP_SEAMLESS);
    g.Enable(PROGRAM_POINT_SIZE);
    // A core profile cannot draw without a vertex array object, so one is created and bound here.
    g.GenVertexArrays(1, &m.m_Vao);
    g.BindVertexArray(m.m_Vao);
    g.GenFramebuffers(1, &m.m_DrawFbo);
    g.GenFramebuffers(1, &m.m_ReadFbo);
    g.GenFramebuffers(1, &m.m_BlitFbo);
    g.GenSamplers(kStageCount, m.m_Samplers);
    for (u32 i = 0; i < kStageCount; ++i)
    {
        // A bound sampler object overrides the texture's own filter and address settings, so these
        // belong to the stage and not to the texture.
        g.BindSampler(i, m.m_Samplers[i]);
        m.ApplySampler(i);
    }
    g.GenBuffers(UboCount, m.m_Ubo);
    // The order must follow UboIndex, since the loop uses one number for the size, the buffer and
    // the binding point.
    const u32 uboSizes[UboCount] = {sizeof m.m_VsF, sizeof m.m_PsF, sizeof m.m_VsInt, sizeof m.m_PsInt,
                                    sizeof m.m_Priv};
    for (int i = 0; i < UboCount; ++i)
    {
        g.BindBuffer(UNIFORM_BUFFER, m.m_Ubo[i]);
        g.BufferData(UNIFORM_BUFFER, uboSizes[i], nullptr, DYNAMIC_DRAW);
        g.BindBufferBase(UNIFORM_BUFFER, i, m.m_Ubo[i]);
        // The buffers start with undefined contents, so each is marked dirty over its full length.
        m.MarkDirty(UboIndex(i), 0, uboSizes[i]);
    }
    g.GenBuffers(1, &m.m_RingVb);
    g.BindBuffer(ARRAY_BUFFER, m.m_RingVb);
    g.BufferData(ARRAY_BUFFER, m.m_RingVbSize, nullptr, STREAM_DRAW);
    g.GenBuffers(1, &m.m_RingIb);
    // Created through ARRAY_BUFFER although it holds indices: binding ELEMENT_ARRAY_BUFFER would
    // alter the vertex array object.
    g.BindBuffer(ARRAY_BUFFER, m.m_RingIb);
    g.BufferData(ARRAY_BUFFER, m.m_RingIbSize, nullptr, STREAM_DRAW);
    Identity(m.m_World);
    Identity(m.m_View);
    Identity(m.m_Proj);
    Identity(m.m_Priv.m_FfMatrix);
    if (!m.BuildFixedFunction())
        return Fail;

    // budget for the memory statistics
    d->m_Budget = u64(1) << 30;
    GLint kb[4] = {0, 0, 0, 0};
    if (g.m_NvxMemInfo)
    {
        g.GetIntegerv(GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, kb);
        if (kb[0] > 0)
            d->m_Budget = u64(kb[0]) * 1024;
    }
    else if (g.m_AtiMemInfo)
    {
        g.GetIntegerv(TEXTURE_FREE_MEMORY_ATI, kb);
        if (kb[0] > 0)
            d->m_Budget = u64(kb[0]) * 1024;
    }

    d->m_Params = params;
    // A side given as 0 takes the window's drawable size, and at least 1 because a window can
    // report 0. The other side keeps the caller's value.
    if (!d->m_Params.m_BackBufferWidth || !d->m_Params.m_BackBufferHeight)
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        if (!d->m_Params.m_BackBufferWidth)
            d->m_Params.m_BackBufferWidth = w > 0 ? u32(w) : 1;
        if (!d->m_Params.m_BackBufferHeight)
            d->m_Params.m_BackBufferHeight = h > 0 ? u32(h) : 1;
    }
    d->m_Params.m_BackBufferFormat = Format::X8R8G8B8;
    d->m_Params.m_BackBufferCount = 1;
    const u32 bw = d->m_Params.m_BackBufferWidth, bh = d->m_Params.m_BackBufferHeight;
    m.CreateBackTextures(bw, bh);
    Surface* bb = new Surface(d.Get());
    bb->m_Kind = Surface::Kind::BackBuffer;
    bb->m_Desc = {Format::X8R8G8B8, UsageRenderTarget, bw, bh, 0};
    d->m_BackBuffer = Ref<Surface>::Adopt(bb);
    // Created even if the caller wants no automatic depth buffer, because Reset resizes
    // m_AutoDepth without testing it for null. The parameter only decides whether it is selected
    // as m_Depth.
    Result res = d->CreateDepthStencilSurface(bw, bh, Format::D24S8, 0, &d->m_AutoDepth);
    if (res != Ok)
        return res;

    // device defaults
    d->m_Target = d->m_BackBuffer;
    d->m_Depth = d->m_Params.m_AutoDepthStencil ? d->m_AutoDepth : Ref<Surface>();
    d->m_Viewport = {0, 0, bw, bh, 0.0f, 1.0f};
    m.ApplyViewport();
    g.Enable(DEPTH_TEST);
    g.DepthFunc(LEQUAL);
    g.DepthMask(1);
    // The defaults go through the public setters so that GL and the cached masks agree from the
    // first draw.
    d->SetCull(Cull::CCW);
    d->SetBlend(false, Blend::One, Blend::Zero);
    d->SetStencil(false, Cmp::Always, 0, 0xFF, 0xFF, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
    d->SetFill(Fill::Solid);
    d->SetDepthBias(0.0f);
    d->SetAlphaTest(false, Cmp::Always, 0);
    d->SetSwapInterval(d->m_Params.m_Interval);
    *out = std::move(d);
    return Ok;
}

Device::~Device()
{
    if (!m_Context)
        return;
    if (m_Owner != std::this_thread::get_id())
        SDL_GL_MakeCurrent(Native(m_Window), m_Context);
    DeviceImpl& m = *m_Impl;
    const Api& g = m.m_Gl;
    if (!g.DeleteVertexArrays)
    { // creation failed before the entry points were loaded
        SDL_GL_MakeCurrent(Native(m_Window), nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_Context));
        return;
    }
    // drop the device's own references first; objects still held elsewhere
    // lose their GL names here and make no GL call later
    for (auto& t : m.m_Textures)
        t.Reset();
    for (auto& s : m.m_Streams)
        s = StreamBinding();
    m.m_Indices.Reset();
    m.m_Layout.Reset();
    m.m_FixedLayouts.clear();
    m.m_Vs.Reset();
    m.m_Ps.Reset();
    m_Target.Reset();
    m_Depth.Reset();
    m_BackBuffer.Reset();
    m_AutoDepth.Reset();
    // Works on a copy, so the loop stays valid should a FreeGL call change the set. Clearing m_Dev
    // is what keeps a surviving object from touching the device or GL in its destructor.
    std::vector<Resource*> left(m_Resources.begin(), m_Resources.end());
    for (Resource* r : left)
    {
        r->FreeGL();
        r->m_Dev = nullptr;
    }
    m_Resources.clear();
    for (auto& p : m.m_Programs)
        if (p.second)
            g.DeleteProgram(p.second);
    if (m.m_FfVs)
        g.DeleteShader(m.m_FfVs);
    if (m.m_FfPs)
        g.DeleteShader(m.m_FfPs);
    g.DeleteSamplers(kStageCount, m.m_Samplers);
    g.DeleteBuffers(UboCount, m.m_Ubo);
    g.DeleteBuffers(1, &m.m_RingVb);
    g.DeleteBuffers(1, &m.m_RingIb);
    g.DeleteTextures(2, m.m_BackTex);
    g.DeleteFramebuffers(1, &m.m_DrawFbo);
    g.DeleteFramebuffers(1, &m.m_ReadFbo);
    g.DeleteFramebuffers(1, &m.m_BlitFbo);
    g.DeleteVertexArrays(1, &m.m_Vao);
    SDL_GL_MakeCurrent(Native(m_Window), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_Context));
}

// Second half of handing the context over: the old thread calls ReleaseCurrent, then the new one
// calls this. There is no thread check because the caller is not the owner yet.
Result Device::MakeCurrent()
{
    if (SDL_GL_MakeCurrent(Native(m_Window), m_Context) != 0)
        return Fail;
    m_Owner = std::this_thread::get_id();
    return Ok;
}

Result Device::ReleaseCurrent()
{
    AssertThread();
    if (SDL_GL_MakeCurrent(Native(m_Window), nullptr) != 0)
        return Fail;
    // A default id belongs to no running thread, so the device has no owner until MakeCurrent.
    m_Owner = std::thread::id();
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
    // SDL clears its thread-local data by itself only for threads it started; any other thread has
    // to do so before it ends.
    SDL_TLSCleanup();
}

bool Device::HasS3TC() const
{
    return m_Impl->m_Gl.m_S3tc;
}
bool Device::UsesSoftDxt() const
{
    return m_Impl->m_SoftDxt;
}

// Gives both offscreen colour textures storage of the new size. The names are generated once and
// kept, so Reset can come back here without creating new ones.
void DeviceImpl::CreateBackTextures(u32 w, u32 h)
{
    if (!m_BackTex[0])
        m_Gl.GenTextures(2, m_BackTex);
    for (int i = 0; i < 2; ++i)
    {
        BindScratchTexture(TEXTURE_2D, m_BackTex[i]);
        m_Gl.TexImage2D(TEXTURE_2D, 0, RGBA8, GLsizei(w), GLsizei(h), 0, BGRA, UNSIGNED_BYTE, nullptr);
        // There is only one level; without this limit a mipmapping filter would treat the texture
        // as incomplete.
        m_Gl.TexParameteri(TEXTURE_2D, TEXTURE_MAX_LEVEL, 0);
        m_Gl.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, NEAREST);
        m_Gl.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, NEAREST);
    }
    m_ColorKey = AttachKey();
    // Resizing keeps the texture name, so the old key would still compare equal. KeyOf never
    // returns kind 99, hence the next BindTargetFbo sees a difference.
    m_ColorKey.m_Kind = 99; // force a re-attach
}

// Uses the unit just behind the stages, so uploads leave the bindings recorded in m_Textures
// alone. The active unit stays changed, which is why SetTexture selects its own each time.
void DeviceImpl::BindScratchTexture(u32 target, u32 name)
{
    m_Gl.ActiveTexture(TEXTURE0 + kStageCount);
    m_Gl.BindTexture(target, name);
}

Result Device::GetBackBuffer(Ref<Surface>* out) const
{
    if (!out)
        return InvalidCall;
    *out = m_BackBuffer;
    return Ok;
}

u64 Device::AvailableTextureMemory() const
{
    // Live bytes can exceed the estimated budget, and the unsigned difference would then wrap to a
    // huge number.
    return m_LiveBytes >= m_Budget ? 0 : m_Budget - m_LiveBytes;
}

// Begin and End only enforce pairing: a second BeginScene or an EndScene without a start is
// refused, and no GL call is made.
Result Device::BeginScene()
{
    AssertThread();
    if (m_InScene)
        return InvalidCall;
    m_InScene = true;
    return Ok;
}

Result Device::EndScene()
{
    AssertThread();
    if (!m_InScene)
        return InvalidCall;
    m_InScene = false;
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
    // A driver may refuse to wait for more than one refresh; an interval of 1 is then tried.
    // m_Params still records what was asked for, and the result is Ok either way.
    if (SDL_GL_SetSwapInterval(n) != 0 && n > 1)
        SDL_GL_SetSwapInterval(1);
    m_Params.m_Interval = interval;
    return Ok;
}

// Copies the current offscreen image into the window, swaps the window's buffers and then
// exchanges the two offscreen textures. The window may differ in size from the back buffer, in
// which case the image is scaled.
Result Device::Present()
{
    AssertThread();
    DeviceImpl& m = *m_Impl;
    const Api& g = m.m_Gl;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(Native(m_Window), &dw, &dh);
    const int bw = int(m_Params.m_BackBufferWidth), bh = int(m_Params.m_BackBufferHeight);
    g.BindFramebuffer(READ_FRAMEBUFFER, m.m_ReadFbo);
    g.FramebufferTexture2D(READ_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, m.m_BackTex[m.m_Back], 0);
    g.FramebufferRenderbuffer(READ_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
    g.ReadBuffer(COLOR_ATTACHMENT0);
    g.BindFramebuffer(DRAW_FRAMEBUFFER, 0);
    // Records that the window's framebuffer is bound, so that BindTargetFbo binds the offscreen
    // one again before the next draw.
    m.m_BoundDrawFbo = 0;
    // The scissor would cut the blit and the colour mask would limit the clear of the bars, so
    // both are opened; the mask is put back from m_ColorMask.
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
            // Keeps the aspect ratio and centres the image: 1280x720 in a 1920x1200 window gives s
            // = 1.5, an area of 1920x1080 and y = 60, with black bars above and below.
            double s = std::min(double(dw) / bw, double(dh) / bh);
            int w = int(bw * s + 0.5), h = int(bh * s + 0.5);
            int x = (dw - w) / 2, y = (dh - h) / 2;
            g.BlitFramebuffer(0, 0, bw, bh, x, y + h, x + w, y, COLOR_BUFFER_BIT, LINEAR);
        }
    }
    const u32 cm = m.m_ColorMask;
    g.ColorMask(cm & 1, (cm >> 1) & 1, (cm >> 2) & 1, (cm >> 3) & 1);
    SDL_GL_SwapWindow(Native(m_Window));
    // The finished image becomes the front one that GetFrontBufferData reads. KeyOf now yields the
    // other texture's name, so BindTargetFbo attaches it without further notice.
    m.m_Back ^= 1;
    return Ok;
}

// Reads the window's own back buffer, including any scaling and bars, and not the offscreen image.
// GL delivers the bottom row first, so the rows are reversed while copying.
Result Device::ReadWindowPixels(std::vector<u32>* out, u32* width, u32* height)
{
    AssertThread();
    if (!out || !width || !height)
        return InvalidCall;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(Native(m_Window), &dw, &dh);
    if (dw <= 0 || dh <= 0)
        return Fail;
    const Api& g = m_Impl->m_Gl;
    g.BindFramebuffer(READ_FRAMEBUFFER, 0);
    g.ReadBuffer(BACK);
    std::vector<u32> rows(size_t(dw) * dh);
    g.ReadPixels(0, 0, dw, dh, BGRA, UNSIGNED_BYTE, rows.data());
    out->resize(rows.size());
    for (int y = 0; y < dh; ++y)
        std::memcpy(&(*out)[size_t(y) * dw], &rows[size_t(dh - 1 - y) * dw], size_t(dw) * 4);
    *width = u32(dw);
    *height = u32(dh);
    return Ok;
}

// Resizes the back buffer and the automatic depth surface in place, so references to them stay
// valid. Target, depth surface and viewport return to their defaults, while blend, stencil,
// textures and transforms are left as they are.
Result Device::Reset(const PresentParams& params)
{
    AssertThread();
    DeviceImpl& m = *m_Impl;
    PresentParams p = params;
    if (!p.m_BackBufferWidth || !p.m_BackBufferHeight)
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(Native(m_Window), &w, &h);
        if (!p.m_BackBufferWidth)
            p.m_BackBufferWidth = w > 0 ? u32(w) : 1;
        if (!p.m_BackBufferHeight)
            p.m_BackBufferHeight = h > 0 ? u32(h) : 1;
    }
    p.m_BackBufferFormat = Format::X8R8G8B8;
    p.m_BackBufferCount = 1;
    const u32 w = p.m_BackBufferWidth, h = p.m_BackBufferHeight;
    m_Params = p;
    m.CreateBackTextures(w, h);
    m_BackBuffer->m_Desc.m_Width = w;
    m_BackBuffer->m_Desc.m_Height = h;
    Surface* ad = m_AutoDepth.Get();
    // The old size leaves the account before the new one enters; the minimum keeps the unsigned
    // total from wrapping below zero.
    m_LiveBytes -= std::min<u64>(m_LiveBytes, ad->m_Bytes);
    m.m_Gl.BindRenderbuffer(RENDERBUFFER, ad->m_Renderbuffer);
    m.m_Gl.RenderbufferStorageMultisample(RENDERBUFFER, 0, DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
    ad->m_Desc.m_Width = w;
    ad->m_Desc.m_Height = h;
    ad->m_Bytes = size_t(w) * h * 4;
    m_LiveBytes += ad->m_Bytes;
    m.m_DepthKey = AttachKey();
    // The renderbuffer keeps its name with new storage, so the depth key is made stale as
    // CreateBackTextures does for colour.
    m.m_DepthKey.m_Kind = 99;
    m_Target = m_BackBuffer;
    m_Depth = p.m_AutoDepthStencil ? m_AutoDepth : Ref<Surface>();
    m_Viewport = {0, 0, w, h, 0.0f, 1.0f};
    m.ApplyViewport();
    SetSwapInterval(p.m_Interval);
    return Ok;
}

// ---------------------------------------------------------------- targets

AttachKey DeviceImpl::KeyOf(Surface* s) const
{
    // A key describes what to attach: kind 0 is nothing, 1 a texture, 2 a renderbuffer. The back
    // buffer resolves to the texture currently drawn to, so the same surface gives another key
    // after Present.
    AttachKey k;
    if (!s)
        return k;
    switch (s->m_Kind)
    {
    case Surface::Kind::BackBuffer:
        k.m_Kind = 1;
        k.m_Name = m_BackTex[m_Back];
        k.m_Target = TEXTURE_2D;
        break;
    case Surface::Kind::RenderBuffer:
        k.m_Kind = 2;
        k.m_Name = s->m_Renderbuffer;
        k.m_Depth = IsDepthFormat(s->m_Desc.m_Format);
        break;
    case Surface::Kind::TextureLevel:
    {
        Texture* t = s->m_Tex.Get();
        if (!t->m_Name)
            break; // NullColor: no storage
        k.m_Kind = 1;
        k.m_Name = t->m_Name;
        k.m_Level = s->m_Level;
        k.m_Face = s->m_Face;
        k.m_Target = t->m_Type == TextureType::Cube ? TEXTURE_CUBE_MAP_POSITIVE_X + s->m_Face : TEXTURE_2D;
        k.m_Depth = IsDepthFormat(t->m_Format);
        break;
    }
    case Surface::Kind::Plain:
        break;
    }
    return k;
}

// The key's depth flag picks the attachment point. Kind 0 attaches nothing, so callers detach
// beforehand if an old attachment must not remain.
void DeviceImpl::Attach(u32 fbTarget, const AttachKey& k)
{
    GLenum at = k.m_Depth ? DEPTH_STENCIL_ATTACHMENT : COLOR_ATTACHMENT0;
    if (k.m_Kind == 1)
        m_Gl.FramebufferTexture2D(fbTarget, at, k.m_Target, k.m_Name, GLint(k.m_Level));
    else if (k.m_Kind == 2)
        m_Gl.FramebufferRenderbuffer(fbTarget, at, RENDERBUFFER, k.m_Name);
}

// Brings the drawing framebuffer in line with the device's selected surfaces. It compares wanted
// keys with those last attached and calls GL only for differences, so it is cheap to run before
// each clear.
void DeviceImpl::BindTargetFbo()
{
    if (m_BoundDrawFbo != m_DrawFbo)
    {
        m_Gl.BindFramebuffer(DRAW_FRAMEBUFFER, m_DrawFbo);
        m_BoundDrawFbo = m_DrawFbo;
    }
    AttachKey c = KeyOf(m_Dev->m_Target.Get());
    AttachKey d = KeyOf(m_Dev->m_Depth.Get());
    // A surface in the wrong role is treated as absent: a depth format cannot be colour, nor a
    // colour format depth.
    if (c.m_Depth)
        c = AttachKey();
    if (d.m_Kind && !d.m_Depth)
        d = AttachKey();
    if (c != m_ColorKey)
    {
        if (c.m_Kind == 0)
        {
            m_Gl.FramebufferTexture2D(DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, 0, 0);
            // With no colour attachment the draw buffer has to be off; the other branch switches
            // it on again.
            m_Gl.DrawBuffer(NONE);
        }
        else
        {
            if (m_ColorKey.m_Kind == 2 && c.m_Kind == 1)
                m_Gl.FramebufferRenderbuffer(DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, RENDERBUFFER, 0);
            Attach(DRAW_FRAMEBUFFER, c);
            m_Gl.DrawBuffer(COLOR_ATTACHMENT0);
        }
        m_ColorKey = c;
    }
    if (d != m_DepthKey)
    {
        if (d.m_Kind == 0)
        {
            m_Gl.FramebufferRenderbuffer(DRAW_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
        }
        else
        {
            if (m_DepthKey.m_Kind == 1 && d.m_Kind == 2)
                m_Gl.FramebufferTexture2D(DRAW_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, TEXTURE_2D, 0, 0);
            d.m_Depth = true;
            Attach(DRAW_FRAMEBUFFER, d);
        }
        m_DepthKey = d;
    }
}

// GL hands out deleted names again. A new texture could get the name of the old attachment and
// compare equal, so the key is made stale. Kind is compared too, because textures and
// renderbuffers are numbered separately.
void DeviceImpl::ForgetGLName(u32 name, bool renderbuffer)
{
    u32 kind = renderbuffer ? 2 : 1;
    if (m_ColorKey.m_Kind == kind && m_ColorKey.m_Name == name)
        m_ColorKey.m_Kind = 99;
    if (m_DepthKey.m_Kind == kind && m_DepthKey.m_Name == name)
        m_DepthKey.m_Kind = 99;
}

// Both attachment points are emptied first, as a leftover from an earlier read could make the
// framebuffer incomplete or supply the wrong image.
void DeviceImpl::BindSurfaceForRead(Surface* s)
{
    m_Gl.BindFramebuffer(READ_FRAMEBUFFER, m_ReadFbo);
    AttachKey k = KeyOf(s);
    m_Gl.FramebufferTexture2D(READ_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, 0, 0);
    m_Gl.FramebufferRenderbuffer(READ_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
    Attach(READ_FRAMEBUFFER, k);
    m_Gl.ReadBuffer(k.m_Depth ? NONE : COLOR_ATTACHMENT0);
}

// Only records the surface; the attachment follows in BindTargetFbo. The viewport is reset to the
// full target, so a smaller one must be set after this call. Null is refused, unlike for the depth
// surface.
Result Device::SetRenderTarget(u32 index, Surface* surface)
{
    AssertThread();
    if (index != 0 || !surface || surface->m_Dev != this)
        return InvalidCall;
    if (surface->m_Kind == Surface::Kind::Plain || IsDepthFormat(surface->m_Desc.m_Format))
        return InvalidCall;
    m_Target = Ref<Surface>(surface);
    m_Viewport = {0, 0, surface->m_Desc.m_Width, surface->m_Desc.m_Height, 0.0f, 1.0f};
    m_Impl->ApplyViewport();
    return Ok;
}

Result Device::GetRenderTarget(u32 index, Ref<Surface>* out) const
{
    if (index != 0 || !out)
        return InvalidCall;
    *out = m_Target;
    return m_Target ? Ok : NotAvailable;
}

// Null is accepted and means drawing without depth and stencil.
Result Device::SetDepthStencilSurface(Surface* surface)
{
    AssertThread();
    if (surface && (surface->m_Dev != this || !IsDepthFormat(surface->m_Desc.m_Format)))
        return InvalidCall;
    m_Depth = Ref<Surface>(surface);
    return Ok;
}

Result Device::GetDepthStencilSurface(Ref<Surface>* out) const
{
    if (!out)
        return InvalidCall;
    *out = m_Depth;
    return m_Depth ? Ok : NotAvailable;
}

// Copies between two device surfaces, with scaling where the rectangles differ. Rectangles must be
// non-empty and lie inside their surfaces; they are not clipped. Depth can only be copied to
// depth.
Result Device::StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, Filter filter)
{
    AssertThread();
    if (!src || !dst || src->m_Dev != this || dst->m_Dev != this)
        return InvalidCall;
    if (src->m_Kind == Surface::Kind::Plain || dst->m_Kind == Surface::Kind::Plain)
        return InvalidCall;
    const bool depth = IsDepthFormat(src->m_Desc.m_Format);
    if (depth != IsDepthFormat(dst->m_Desc.m_Format))
        return InvalidCall;
    Rect s = srcRect ? *srcRect : Rect{0, 0, s32(src->m_Desc.m_Width), s32(src->m_Desc.m_Height)};
    Rect d = dstRect ? *dstRect : Rect{0, 0, s32(dst->m_Desc.m_Width), s32(dst->m_Desc.m_Height)};
    if (s.m_Left < 0 || s.m_Top < 0 || s.m_Right > s32(src->m_Desc.m_Width) || s.m_Bottom > s32(src->m_Desc.m_Height) ||
        s.m_Left >= s.m_Right || s.m_Top >= s.m_Bottom)
        return InvalidCall;
    if (d.m_Left < 0 || d.m_Top < 0 || d.m_Right > s32(dst->m_Desc.m_Width) || d.m_Bottom > s32(dst->m_Desc.m_Height) ||
        d.m_Left >= d.m_Right || d.m_Top >= d.m_Bottom)
        return InvalidCall;
    DeviceImpl& m = *m_Impl;
    const Api& g = m.m_Gl;
    m.BindSurfaceForRead(src);
    g.BindFramebuffer(DRAW_FRAMEBUFFER, m.m_BlitFbo);
    // A separate framebuffer leaves the attachments described by m_ColorKey and m_DepthKey
    // untouched; only the binding has to be noted.
    m.m_BoundDrawFbo = m.m_BlitFbo;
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
    // GL refuses depth and stencil blits with any filter but NEAREST.
    GLenum f = (filter == Filter::Linear || filter == Filter::Anisotropic) && !depth ? LINEAR : NEAREST;
    // copies GL refuses (incomplete attachments, a multisampled source into
    // another size) are reported, not taken as done
    bool done = g.CheckFramebufferStatus(READ_FRAMEBUFFER) == FRAMEBUFFER_COMPLETE &&
                g.CheckFramebufferStatus(DRAW_FRAMEBUFFER) == FRAMEBUFFER_COMPLETE;
    if (done)
    {
        // Drains errors left by earlier calls, so that the check after the blit speaks for this
        // copy alone. The limit of 8 ends the loop if the context keeps reporting errors.
        for (int i = 0; i < 8 && g.GetError() != 0; ++i)
        {
        }
        g.BlitFramebuffer(s.m_Left, s.m_Top, s.m_Right, s.m_Bottom, d.m_Left, d.m_Top, d.m_Right, d.m_Bottom,
                          depth ? (DEPTH_BUFFER_BIT | STENCIL_BUFFER_BIT) : COLOR_BUFFER_BIT, f);
        done = g.GetError() == 0;
    }
    const u32 cm = m.m_ColorMask;
    g.ColorMask(cm & 1, (cm >> 1) & 1, (cm >> 2) & 1, (cm >> 3) & 1);
    g.DepthMask(m.m_DepthWrite);
    g.StencilMask(m.m_StencilWriteMask);
    return done ? Ok : InvalidCall;
}

// Reads the bound framebuffer into a plain surface, clipped to the smaller of the two sizes. Rows
// are not flipped, since offscreen images are already stored top first.
void DeviceImpl::ReadInto(Surface* dest, u32 w, u32 h, bool opaque)
{
    const Api& g = m_Gl;
    u32 cw = std::min(w, dest->m_Desc.m_Width), ch = std::min(h, dest->m_Desc.m_Height);
    // Spaces the rows by the destination's width: reading 64 pixels into a surface 100 wide starts
    // each row 100 pixels after the last and leaves the other 36 alone.
    g.PixelStorei(PACK_ROW_LENGTH, GLint(dest->m_Desc.m_Width));
    g.ReadPixels(0, 0, GLsizei(cw), GLsizei(ch), BGRA, UNSIGNED_BYTE, dest->m_Plain.data());
    g.PixelStorei(PACK_ROW_LENGTH, 0);
    if (opaque || dest->m_Desc.m_Format == Format::X8R8G8B8)
        for (u32 y = 0; y < ch; ++y)
            for (u32 x = 0; x < cw; ++x)
                dest->m_Plain[(size_t(y) * dest->m_Desc.m_Width + x) * 4 + 3] = 255;
}

// Delivers the image last presented, from the texture not being drawn to. It is at back buffer
// size, without the scaling Present applies for the window.
Result Device::GetFrontBufferData(Surface* dest)
{
    AssertThread();
    if (!dest || dest->m_Kind != Surface::Kind::Plain)
        return InvalidCall;
    DeviceImpl& m = *m_Impl;
    m.m_Gl.BindFramebuffer(READ_FRAMEBUFFER, m.m_ReadFbo);
    m.m_Gl.FramebufferRenderbuffer(READ_FRAMEBUFFER, DEPTH_STENCIL_ATTACHMENT, RENDERBUFFER, 0);
    m.m_Gl.FramebufferTexture2D(READ_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D, m.m_BackTex[m.m_Back ^ 1], 0);
    m.m_Gl.ReadBuffer(COLOR_ATTACHMENT0);
    m.ReadInto(dest, m_Params.m_BackBufferWidth, m_Params.m_BackBufferHeight, true);
    return Ok;
}

Result Device::GetRenderTargetData(Surface* src, Surface* dest)
{
    AssertThread();
    if (!src || !dest || dest->m_Kind != Surface::Kind::Plain || src->m_Kind == Surface::Kind::Plain)
        return InvalidCall;
    // ReadPixels cannot read a multisampled framebuffer, so such a source has to be copied to a
    // single-sampled one with StretchRect first.
    if (src->m_Desc.m_Samples > 1 || IsDepthFormat(src->m_Desc.m_Format) || src->m_Desc.m_Format == Format::NullColor)
        return InvalidCall;
    DeviceImpl& m = *m_Impl;
    m.BindSurfaceForRead(src);
    // a level GL cannot read as colour (compressed, no storage) is refused,
    // not copied as zeros
    if (m.m_Gl.CheckFramebufferStatus(READ_FRAMEBUFFER) != FRAMEBUFFER_COMPLETE)
        return InvalidCall;
    m.ReadInto(dest, src->m_Desc.m_Width, src->m_Desc.m_Height, src->m_Desc.m_Format == Format::X8R8G8B8);
    return Ok;
}

// ---------------------------------------------------------------- states

void DeviceImpl::ApplyViewport()
{
    const Viewport& v = m_Dev->m_Viewport;
    m_Gl.Viewport(GLint(v.m_X), GLint(v.m_Y), GLsizei(v.m_Width), GLsizei(v.m_Height));
    m_Gl.DepthRange(v.m_MinZ, v.m_MaxZ);
    // Stores the size of one pixel as a fraction of the viewport, such as 1/1280 = 0.00078125; the
    // test for zero avoids a division by it.
    m_Priv.m_Px[0] = 1.0f / float(v.m_Width ? v.m_Width : 1);
    m_Priv.m_Px[1] = 1.0f / float(v.m_Height ? v.m_Height : 1);
    // The last two arguments are start and end offsets in bytes. In PrivateBlock m_Px takes 0 to
    // 16, m_Alpha 16 to 32, m_Ff 32 to 48 and the matrix starts at 48; moving a field means
    // changing the calls in its setter.
    MarkDirty(UboPrivate, 0, 16);
}

Result Device::SetViewport(const Viewport& vp)
{
    AssertThread();
    // Written as a negated condition so that a NaN depth fails it as well.
    if (vp.m_Width == 0 || vp.m_Height == 0 || !(vp.m_MinZ >= 0.0f && vp.m_MaxZ <= 1.0f && vp.m_MinZ <= vp.m_MaxZ))
        return InvalidCall;
    // The sums are 64-bit because a large offset plus a width could wrap in 32 bits and appear to
    // fit.
    if (m_Target &&
        (u64(vp.m_X) + vp.m_Width > m_Target->m_Desc.m_Width || u64(vp.m_Y) + vp.m_Height > m_Target->m_Desc.m_Height))
        return InvalidCall;
    m_Viewport = vp;
    m_Impl->ApplyViewport();
    return Ok;
}

void Device::SetBlend(bool on, Blend src, Blend dst, bool sep, Blend srcA, Blend dstA)
{
    const Api& g = m_Impl->m_Gl;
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

void Device::SetAlphaTest(bool on, Cmp cmp, u32 ref)
{
    // The core profile has no alpha test, so its settings travel to the shaders as floats: the
    // switch, the comparison's number and the reference in 0..255.
    PrivateBlock& p = m_Impl->m_Priv;
    p.m_Alpha[0] = on ? 1.0f : 0.0f;
    p.m_Alpha[1] = float(u32(cmp));
    p.m_Alpha[2] = float(ref & 0xFF);
    m_Impl->MarkDirty(UboPrivate, 16, 32);
}

void Device::SetDepth(bool test, bool write, Cmp cmp)
{
    const Api& g = m_Impl->m_Gl;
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
    // Remembered because Clear and StretchRect open the depth mask and restore it from here;
    // m_StencilWriteMask and m_ColorMask serve the same purpose.
    m_Impl->m_DepthWrite = write;
}

void Device::SetStencil(bool on, Cmp cmp, u32 ref, u32 readMask, u32 writeMask, StencilOp fail, StencilOp zfail,
                        StencilOp pass)
{
    const Api& g = m_Impl->m_Gl;
    if (on)
        g.Enable(STENCIL_TEST);
    else
        g.Disable(STENCIL_TEST);
    g.StencilFunc(GlCmp(cmp), GLint(ref & 0xFF), readMask);
    g.StencilOp(GlStencilOp(fail), GlStencilOp(zfail), GlStencilOp(pass));
    g.StencilMask(writeMask);
    m_Impl->m_StencilWriteMask = writeMask;
}

void Device::SetCull(Cull cull)
{
    const Api& g = m_Impl->m_Gl;
    // the y flip of every target turns screen-clockwise into GL's positive area
    g.FrontFace(CCW);
    if (cull == Cull::None)
    {
        g.Disable(CULL_FACE);
        return;
    }
    g.Enable(CULL_FACE);
    // Under that rule a triangle that is clockwise on screen is a GL front face, so Cull::CW
    // removes FRONT and Cull::CCW removes BACK.
    g.CullFace(cull == Cull::CW ? FRONT : BACK);
}

void Device::SetFill(Fill fill)
{
    m_Impl->m_Gl.PolygonMode(FRONT_AND_BACK, fill == Fill::Point ? POINT : fill == Fill::Wireframe ? LINE : FILL);
}

void Device::SetDepthBias(float bias)
{
    const Api& g = m_Impl->m_Gl;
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
    // The bias is a fraction of the depth range, while GL counts in smallest steps of the buffer.
    // A 24-bit buffer has 2^24 = 16777216 of them, so 0.0001 becomes about 1678 steps.
    g.PolygonOffset(0.0f, bias * 16777216.0f);
}

void Device::SetColorWriteMask(u32 m)
{
    m_Impl->m_ColorMask = m & 0xF;
    m_Impl->m_Gl.ColorMask(m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
}

// Stores one matrix and recomputes the whole product, so the three can be set in any order. An
// unsupported selector is refused before anything changes.
Result Device::SetTransform(Transform which, const float* m16)
{
    if (!m16)
        return InvalidCall;
    DeviceImpl& m = *m_Impl;
    float* dst = which == Transform::World        ? m.m_World
                 : which == Transform::View       ? m.m_View
                 : which == Transform::Projection ? m.m_Proj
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
                s += m.m_World[r * 4 + k] * m.m_View[k * 4 + c];
            wv[r * 4 + c] = s;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += wv[r * 4 + k] * m.m_Proj[k * 4 + c];
            wvp[r * 4 + c] = s;
        }
    std::memcpy(m.m_Priv.m_FfMatrix, wvp, sizeof wvp);
    m.MarkDirty(UboPrivate, 48, sizeof(PrivateBlock));
    return Ok;
}

Result Device::GetTransform(Transform which, float* m16) const
{
    if (!m16)
        return InvalidCall;
    const DeviceImpl& m = *m_Impl;
    const float* src = which == Transform::World        ? m.m_World
                       : which == Transform::View       ? m.m_View
                       : which == Transform::Projection ? m.m_Proj
                                                        : nullptr;
    if (!src)
        return InvalidCall;
    std::memcpy(m16, src, 16 * sizeof(float));
    return Ok;
}

u32 Device::GetLegacyState(u32 state) const
{
    auto it = m_Legacy.find(state);
    // A state that was never recorded reads as 0.
    return it == m_Legacy.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- samplers

void DeviceImpl::ApplySampler(u32 stage)
{
    const SamplerState& s = m_Sampler[stage];
    u32 sm = m_Samplers[stage];
    // Anisotropic counts as linear here; its strength is set separately below. In GL's combined
    // names the first word filters texels and the second picks levels, so linear with a point mip
    // filter gives LINEAR_MIPMAP_NEAREST.
    auto base = [](Filter f) { return f == Filter::Linear || f == Filter::Anisotropic; };
    GLint min;
    if (s.m_Mip == Filter::None)
        min = base(s.m_Min) ? LINEAR : NEAREST;
    else if (s.m_Mip == Filter::Point)
        min = base(s.m_Min) ? LINEAR_MIPMAP_NEAREST : NEAREST_MIPMAP_NEAREST;
    else
        min = base(s.m_Min) ? LINEAR_MIPMAP_LINEAR : NEAREST_MIPMAP_LINEAR;
    m_Gl.SamplerParameteri(sm, TEXTURE_MIN_FILTER, min);
    m_Gl.SamplerParameteri(sm, TEXTURE_MAG_FILTER, base(s.m_Mag) ? LINEAR : NEAREST);
    m_Gl.SamplerParameteri(sm, TEXTURE_WRAP_S, GlAddress(s.m_U));
    m_Gl.SamplerParameteri(sm, TEXTURE_WRAP_T, GlAddress(s.m_V));
    m_Gl.SamplerParameteri(sm, TEXTURE_WRAP_R, GlAddress(s.m_W));
    if (m_Gl.m_Anisotropy)
    {
        // Starts at 1 so that leaving anisotropic filtering also resets the sampler. A request for
        // 16 on a driver limited to 8 gives 8, and a request for 0 gives 1.
        float a = 1.0f;
        if (s.m_Min == Filter::Anisotropic || s.m_Mag == Filter::Anisotropic)
            a = std::max(1.0f, std::min(float(s.m_MaxAnisotropy), m_Gl.m_MaxAnisotropy));
        m_Gl.SamplerParameterf(sm, TEXTURE_MAX_ANISOTROPY, a);
    }
}

Result Device::SetSamplerFilter(u32 stage, Filter min, Filter mag, Filter mip, u32 maxAnisotropy)
{
    AssertThread();
    if (stage >= kStageCount)
        return InvalidCall;
    SamplerState& s = m_Impl->m_Sampler[stage];
    s.m_Min = min;
    s.m_Mag = mag;
    s.m_Mip = mip;
    s.m_MaxAnisotropy = maxAnisotropy;
    m_Impl->ApplySampler(stage);
    return Ok;
}

Result Device::SetSamplerAddress(u32 stage, Address u, Address v, Address w)
{
    AssertThread();
    if (stage >= kStageCount)
        return InvalidCall;
    SamplerState& s = m_Impl->m_Sampler[stage];
    s.m_U = u;
    s.m_V = v;
    s.m_W = w;
    m_Impl->ApplySampler(stage);
    return Ok;
}

Result Device::SetTexture(u32 stage, Texture* texture)
{
    AssertThread();
    if (stage >= kStageCount)
        return InvalidCall;
    if (texture && texture->m_Dev != this)
        return InvalidCall;
    DeviceImpl& m = *m_Impl;
    Texture* old = m.m_Textures[stage].Get();
    if (old == texture)
        return Ok;
    m.m_Gl.ActiveTexture(TEXTURE0 + stage);
    // A texture unit keeps one binding per target. When a cube replaces a 2D texture, the old one
    // would stay bound beside it unless it is removed.
    if (old && old->m_Target && (!texture || texture->m_Target != old->m_Target))
        m.m_Gl.BindTexture(old->m_Target, 0);
    if (texture && texture->m_Target)
        m.m_Gl.BindTexture(texture->m_Target, texture->m_Name);
    m.m_Textures[stage] = Ref<Texture>(texture);
    if (stage == 0)
    {
        // Tells the shaders whether stage 0 has a texture with GL storage behind it; one without a
        // name counts as none.
        m.m_Priv.m_Ff[0] = texture && texture->m_Name ? 1.0f : 0.0f;
        m.MarkDirty(UboPrivate, 32, 48);
    }
    return Ok;
}

// ---------------------------------------------------------------- clear

Result Device::Clear(u32 rectCount, const Rect* rects, u32 flags, u32 argb, float z, u32 stencil)
{
    AssertThread();
    if (rectCount && !rects)
        return InvalidCall;
    DeviceImpl& m = *m_Impl;
    const Api& g = m.m_Gl;
    // Runs first because the key tests below must describe what is attached now. Flags for a
    // missing attachment are dropped, and if nothing remains the call succeeds without clearing.
    m.BindTargetFbo();
    GLbitfield bits = 0;
    if ((flags & ClearTarget) && m.m_ColorKey.m_Kind)
        bits |= COLOR_BUFFER_BIT;
    if (m.m_DepthKey.m_Kind)
    {
        if (flags & ClearZBuffer)
            bits |= DEPTH_BUFFER_BIT;
        if (flags & ClearStencil)
            bits |= STENCIL_BUFFER_BIT;
    }
    if (!bits)
        return Ok;
    // Splits the packed colour: 0xFF336699 gives red 0.2, green 0.4, blue 0.6 and alpha 1.
    g.ClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                 float(argb >> 24) / 255.0f);
    g.ClearDepth(z);
    g.ClearStencil(GLint(stencil & 0xFF));
    // A GL clear obeys the write masks, so they are opened here and restored from the cached
    // values at the end.
    g.ColorMask(1, 1, 1, 1);
    g.DepthMask(1);
    g.StencilMask(0xFF);
    // A GL clear ignores the viewport, so the scissor does the limiting.
    g.Enable(SCISSOR_TEST);
    const Viewport& v = m_Viewport;
    const s32 vx0 = s32(v.m_X), vy0 = s32(v.m_Y), vx1 = s32(v.m_X + v.m_Width), vy1 = s32(v.m_Y + v.m_Height);
    const u32 n = rectCount ? rectCount : 1;
    for (u32 i = 0; i < n; ++i)
    {
        s32 x0 = vx0, y0 = vy0, x1 = vx1, y1 = vy1;
        if (rectCount)
        {
            // Intersects with the viewport: in one of 640x480, a rectangle from x = 600 to 700
            // clears 600 to 640. An empty result is skipped, as GL rejects a negative scissor
            // size.
            x0 = std::max(x0, rects[i].m_Left);
            y0 = std::max(y0, rects[i].m_Top);
            x1 = std::min(x1, rects[i].m_Right);
            y1 = std::min(y1, rects[i].m_Bottom);
        }
        if (x1 <= x0 || y1 <= y0)
            continue;
        g.Scissor(x0, y0, x1 - x0, y1 - y0);
        g.Clear(bits);
    }
    g.Disable(SCISSOR_TEST);
    const u32 cm = m.m_ColorMask;
    g.ColorMask(cm & 1, (cm >> 1) & 1, (cm >> 2) & 1, (cm >> 3) & 1);
    g.DepthMask(m.m_DepthWrite);
    g.StencilMask(m.m_StencilWriteMask);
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
    const Api& g = m_Dev->m_Impl->m_Gl;
    // Issuing again drops the earlier marker, so Poll answers for the latest one only.
    if (m_Sync)
        g.DeleteSync(static_cast<GLsync>(m_Sync));
    m_Sync = g.FenceSync(SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// Never waits, since the timeout is 0. A fence that was not issued, has already been seen as
// reached or has lost its device answers true, so a polling loop ends. With flush, the queued
// commands are sent off so that the marker can be reached.
bool Fence::Poll(bool flush)
{
    if (!Alive() || !m_Sync)
        return true;
    const Api& g = m_Dev->m_Impl->m_Gl;
    GLenum r =
        g.ClientWaitSync(static_cast<GLsync>(m_Sync), flush ? GLbitfield(SYNC_FLUSH_COMMANDS_BIT) : GLbitfield(0), 0);
    if (r == ALREADY_SIGNALED || r == CONDITION_SATISFIED)
    {
        // Dropping the marker makes later polls answer true without a GL call.
        g.DeleteSync(static_cast<GLsync>(m_Sync));
        m_Sync = nullptr;
        return true;
    }
    return false;
}

void Fence::FreeGL()
{
    if (m_Sync && m_Dev)
        m_Dev->m_Impl->m_Gl.DeleteSync(static_cast<GLsync>(m_Sync));
    m_Sync = nullptr;
}

Fence::~Fence()
{
    if (m_Dev)
        FreeGL();
}

// ---------------------------------------------------------------- timer queries

bool Device::HasTimerQueries() const
{
    return m_Impl->m_Gl.m_TimerQueries;
}

Result Device::CreateTimerQuery(Ref<TimerQuery>* out)
{
    AssertThread();
    if (!out)
        return InvalidCall;
    if (!HasTimerQueries())
        return NotAvailable;
    Ref<TimerQuery> query = Ref<TimerQuery>::Adopt(new TimerQuery(this));
    m_Impl->m_Gl.GenQueries(2, query->m_Names);
    if (query->m_Names[0] == 0 || query->m_Names[1] == 0)
        return Fail;
    *out = query;
    return Ok;
}

// A query goes from idle to open to pending and back to idle. Begin is refused while a result is
// pending, because new stamps would overwrite the ones not yet read.
bool TimerQuery::Begin()
{
    if (!Alive() || m_Open || m_Pending)
        return false;
    m_Dev->m_Impl->m_Gl.QueryCounter(m_Names[0], TIMESTAMP);
    m_Open = true;
    return true;
}

void TimerQuery::End()
{
    if (!Alive() || !m_Open)
        return;
    m_Dev->m_Impl->m_Gl.QueryCounter(m_Names[1], TIMESTAMP);
    m_Open = false;
    m_Pending = true;
}

bool TimerQuery::Poll(u64* nanoseconds)
{
    if (!Alive() || !m_Pending)
        return false;
    const Api& g = m_Dev->m_Impl->m_Gl;
    // The end stamp comes last: once it is in, so is the start.
    GLint available = 0;
    g.GetQueryObjectiv(m_Names[1], QUERY_RESULT_AVAILABLE, &available);
    if (!available)
        return false;
    GLuint64 start = 0, end = 0;
    g.GetQueryObjectui64v(m_Names[0], QUERY_RESULT, &start);
    g.GetQueryObjectui64v(m_Names[1], QUERY_RESULT, &end);
    m_Pending = false;
    // Null discards the time but still frees the query for the next Begin. The comparison avoids
    // unsigned wrap-around if the stamps are not in rising order.
    if (nanoseconds)
        *nanoseconds = end > start ? end - start : 0;
    return true;
}

void TimerQuery::FreeGL()
{
    if (m_Names[0] && m_Dev)
        m_Dev->m_Impl->m_Gl.DeleteQueries(2, m_Names);
    // Zeroed names and cleared flags make a second call harmless and let Poll return false
    // afterwards.
    m_Names[0] = m_Names[1] = 0;
    m_Open = false;
    m_Pending = false;
}

TimerQuery::~TimerQuery()
{
    if (m_Dev)
        FreeGL();
}

} // namespace JxHost::Gfx
