/*
 * Runs the graphics device for the renderer: sets it up, owns the scene's colour and depth
 * targets, copies the scene into textures and puts the finished picture on screen. A frame goes
 * through BeginScene, which binds and clears the scene targets, EndScene, which resolves them and
 * draws them to the back buffer, and Present. The device objects sit in SDeviceObjects, whose
 * m_Target and m_Depth record what is bound, so binding goes through BindTarget and BindDepth.
 * InitDevice must succeed before frames are drawn. A lost device goes through OnLostDevice and
 * then OnResetDevice, while DeleteDevice stops the render thread and frees the rest.
 */
#include "kavu/device/kavu_dx9_render_interface.h"

#include "host/gfx/result.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/image/jx_image.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_time.h"
#include "kavu/device/kavu_dx9_render_interface_private.h"
#include "kavu/device/kavu_dx9_texture.h"

#include <algorithm>
#include <cstring>

namespace KavuDx9
{

namespace
{
// The sprite layout built in InitDevice has its position at byte 0, colour at 16 and texture
// coordinates at 20, so it ends at byte 28. This stride has to agree with it, and with the 28 * 6
// bytes of the grab buffer.
constexpr u32 SPRITE_STRIDE = sizeof(Kavu::SSpriteVertex);

// Used for the multisampled render surface and for the resolve texture made without a texture
// manager. Both must get the same format, since a multisample resolve does not convert between
// formats.
Gfx::Format TargetFormat(bool hdr)
{
    return hdr ? Gfx::Format::A16B16G16R16F : Gfx::Format::A8R8G8B8;
}

// The stencil clear bit when the depth target has a stencil.
u32 StencilClearFlag(u32 stencilBits)
{
    return stencilBits > 0 ? u32(Gfx::ClearStencil) : 0u;
}
} // namespace

// The highest of the bits 8, 4, 2 and 1 wins and the answer is twice that bit: 4 gives 8 samples,
// 5 also gives 8, and 1 gives 2. Zero, or a setting with none of these bits, such as 16, gives 0,
// which InitDevice takes as multisampling off.
u32 MultiSampleCount(u32 setting)
{
    for (u32 bit = 8; bit != 0; bit >>= 1)
    {
        if ((setting & bit) != 0)
        {
            return bit * 2;
        }
    }
    return 0;
}

// Answers null for a null texture, and also when its render data is absent or belongs to another
// device layer, because the dynamic cast then fails. Callers test the result before they use it.
Gfx::Texture* DeviceTextureOf(const Kavu::CTexture* texture)
{
    if (texture == nullptr)
    {
        return nullptr;
    }
    auto* data = dynamic_cast<CTextureRenderData*>(texture->GetRenderData());
    return data != nullptr ? data->GetDeviceTexture() : nullptr;
}

Gfx::Texture* DeviceTextureOf(const Kavu::CTextureHandle* handle)
{
    return handle != nullptr ? DeviceTextureOf(handle->GetTexture()) : nullptr;
}

// Allocates the holder for the device objects but no device. Most methods dereference
// m_Objects->m_Device without a test, so InitDevice has to come first.
CRenderInterface::CRenderInterface()
    : m_Objects(new SDeviceObjects), m_DeviceLost(false), m_QueryIssued(false), m_MultiSampling(false),
      m_MultiSample(0), m_StencilBits(0), m_FlashMaskDepth(0), m_SceneTimeMs(0), m_DrawCount(0), m_DepthWriteOn(true),
      m_DepthTestOn(false)
{
}

CRenderInterface::~CRenderInterface()
{
    // Device objects belong to the context thread: DeleteDevice (or the
    // device-release command) frees them there. What is left goes now.
    ReleaseDeviceObjects();
    // Dropped last, because the release above still needs the device to unbind what it is about to
    // free.
    m_Objects->m_Device = nullptr;
}

Gfx::Device* CRenderInterface::GetDevice() const
{
    return m_Objects->m_Device.Get();
}

Gfx::Surface* CRenderInterface::GetRenderSurface() const
{
    return m_Objects->m_RenderSurface.Get();
}

Gfx::Surface* CRenderInterface::GetResolveSurface() const
{
    return m_Objects->m_ResolveSurface.Get();
}

// ---- initialisation ---------------------------------------------------------

void CRenderInterface::ReadPresentParameters()
{
    m_Objects->m_PresentParams = m_Objects->m_Device->GetPresentParams();
    // Decides whether depth clears include the stencil: StencilClearFlag adds the stencil bit when
    // this is not zero. RecreateRenderTargets may set it to 8 later, when the scene's depth moves
    // into a texture.
    m_StencilBits = m_Objects->m_PresentParams.m_AutoDepthFormat == Gfx::Format::D24S8 ? 8 : 0;
}

void CRenderInterface::SetSizesFromBackBuffer()
{
    // A back buffer size of 0 is taken as 1, so the targets are never created empty and the aspect
    // ratio below does not divide by zero.
    const u32 w = std::max(1u, m_Objects->m_PresentParams.m_BackBufferWidth);
    const u32 h = std::max(1u, m_Objects->m_PresentParams.m_BackBufferHeight);
    m_RenderWidth = w;
    m_RenderHeight = h;
    m_BackBufferWidth = w;
    m_BackBufferHeight = h;
    const bool fixed = HasFixedRenderSize();
    // Without a fixed render size these repeat the back buffer's size, so the depth texture in
    // RecreateRenderTargets can use them in either case.
    m_FixedRenderWidth = fixed ? u32(KavuHD::FIXED_RENDER_WIDTH) : w;
    m_FixedRenderHeight = fixed ? u32(KavuHD::FIXED_RENDER_HEIGHT) : h;
    m_FixedSizeActive = false;
    // The scene targets hold both sizes, so a fixed-size scene on a smaller
    // back buffer is not cut.
    m_Objects->m_TargetWidth = std::max(w, m_FixedRenderWidth);
    m_Objects->m_TargetHeight = std::max(h, m_FixedRenderHeight);
    m_DefaultViewport = Kavu::SViewport{0, 0, w, h, 0.0f, 1.0f, f32(w) / f32(h)};
    m_CurrentViewport = m_DefaultViewport;
}

// Makes the vertex and index buffers that ReleaseLostObjects drops, so it runs at start and again
// after a device reset. It answers false when one of the three buffers could not be made.
bool CRenderInterface::CreateDeviceObjects()
{
    SDeviceObjects& o = *m_Objects;
    Gfx::Device& d = *o.m_Device;
    // Room for six sprite vertices of 28 bytes, the two triangles DrawQuadFromVertexBuffer writes.
    CheckError(__FILE__, __LINE__, s32(d.CreateVertexBuffer(28 * 6, Gfx::UsageWriteOnly, &o.m_GrabVertexBuffer)),
               "CreateVertexBuffer(28*6,D3DUSAGE_WRITEONLY,D3DFVF_XYZW | D3DFVF_TEX1 | "
               "D3DFVF_DIFFUSE,D3DPOOL_DEFAULT,&m_GrabVertexBuffer,NULL)");
    CheckError(__FILE__, __LINE__,
               s32(d.CreateVertexBuffer(BILLBOARD_VERTEX_BYTES, Gfx::UsageWriteOnly | Gfx::UsageDynamic,
                                        &o.m_VertexBufferBillboard3D)),
               "CreateVertexBuffer(%d,D3DUSAGE_WRITEONLY|D3DUSAGE_DYNAMIC "
               ",0,D3DPOOL_DEFAULT,&m_VertexBufferBillboard3D,NULL);",
               BILLBOARD_VERTEX_BYTES);
    CheckError(__FILE__, __LINE__,
               s32(d.CreateIndexBuffer(BILLBOARD_INDEX_BYTES, Gfx::UsageWriteOnly, Gfx::Format::Index16,
                                       &o.m_IndexBufferBillboard)),
               "CreateIndexBuffer(%d, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, "
               "&m_IndexBufferBillboard, KNULL );",
               BILLBOARD_INDEX_BYTES);
    if (!o.m_GrabVertexBuffer || !o.m_VertexBufferBillboard3D || !o.m_IndexBufferBillboard)
    {
        return false;
    }
    o.m_QuadIndices.resize(QUAD_BATCH * 6);
    for (u32 k = 0; k < QUAD_BATCH; ++k)
    {
        // Quad k uses vertices 4k to 4k + 3, with its corners in order round the edge and split
        // along the line from corner 1 to corner 3. Quad 1 becomes 4, 5, 7, 7, 5, 6. The indices
        // are 16 bits wide, so QUAD_BATCH must not exceed 16384 or they wrap.
        const u16 b = u16(4 * k);
        const u16 quad[6] = {b, u16(b + 1), u16(b + 3), u16(b + 3), u16(b + 1), u16(b + 2)};
        std::memcpy(&o.m_QuadIndices[6 * k], quad, sizeof(quad));
    }
    void* bits = nullptr;
    if (o.m_IndexBufferBillboard->Lock(0, 0, &bits) == Gfx::Ok)
    {
        // Reads BILLBOARD_INDEX_BYTES from the list just built, so that constant must not exceed
        // 12 bytes for each of the QUAD_BATCH quads.
        std::memcpy(bits, o.m_QuadIndices.data(), BILLBOARD_INDEX_BYTES);
        o.m_IndexBufferBillboard->Unlock();
    }
    o.m_Scratch.resize(POLYLINE_SCRATCH_BYTES / SPRITE_STRIDE);
    return true;
}

// Brings the device up in dependency order: context, sizes, buffers and shaders, then targets,
// layout, fence, timers and default states. It answers false for a null device or when the
// viewport, the buffers or the sprite shaders fail. Other creation errors go to CheckError and do
// not stop it here.
bool CRenderInterface::InitDevice(Gfx::Device* device, const SDeviceSettings& settings)
{
    if (device == nullptr)
    {
        return false;
    }
    m_Settings = settings;
    m_MultiSample = settings.m_MultiSampleMode;
    m_MultiSampling = MultiSampleCount(m_MultiSample) > 1;
    m_DisplayFlags = settings.m_DisplayFlags;
    m_Objects->m_Device = Gfx::Ref<Gfx::Device>(device);
    // The context has to be current on this thread before the first object is created on it.
    device->MakeCurrent();
    SetTextureDevice(device);
    ReadPresentParameters();
    SetSizesFromBackBuffer();
    const Gfx::Viewport vp{0, 0, m_RenderWidth, m_RenderHeight, 0.0f, 1.0f};
    if (device->SetViewport(vp) != Gfx::Ok || !CreateDeviceObjects() || !CreateSpriteShaders())
    {
        return false;
    }
    CreateEffectDevice();
    // This makes the scene texture through the texture manager. RecreateRenderTargets then finds
    // it and builds the surfaces on it, so the order matters: the other way round it would find no
    // texture and create one of its own.
    CreateRenderTargets();
    RecreateRenderTargets();
    const Gfx::VertexElement sprite[3] = {
        {0, 0, Gfx::DeclType::Float4, Gfx::DeclUsage::PositionT, 0},
        {0, 16, Gfx::DeclType::Color, Gfx::DeclUsage::Color, 0},
        {0, 20, Gfx::DeclType::Float2, Gfx::DeclUsage::TexCoord, 0},
    };
    CheckError(__FILE__, __LINE__, s32(device->CreateVertexLayout(sprite, 3, &m_Objects->m_SpriteLayout)),
               "CreateVertexDeclaration(sprite)");
    CheckError(__FILE__, __LINE__, s32(device->CreateFence(&m_Objects->m_Query)), "CreateQuery(D3DQUERYTYPE_EVENT)");
    // No fence has been issued yet, so the first Present must not wait for one.
    m_QueryIssued = false;
    CreateGpuTimers();
    ResetRenderStates();
    const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->SetTransform(Gfx::Transform::World, identity);
    device->SetTransform(Gfx::Transform::View, identity);
    device->SetTransform(Gfx::Transform::Projection, identity);
    Gfx::Material white{};
    for (u32 i = 0; i < 4; ++i)
    {
        white.m_Diffuse[i] = 1.0f;
        white.m_Ambient[i] = 1.0f;
    }
    device->SetMaterial(white);
    ApplyVSync();
    // Grab does nothing until this is set, so it comes after the targets, shaders and states that
    // Grab uses.
    m_DeviceReady = true;
    // Shows two cleared frames before returning. They open the device scene directly, so no GPU
    // timer is begun, and EndGpuTimer passes over timers that are not open. The render surface
    // must be bound here because EndScene copies to the back buffer just when it finds that
    // surface bound.
    for (int i = 0; i < 2; ++i)
    {
        device->BeginScene();
        BindTarget(m_Objects->m_RenderSurface.Get());
        ClearBackBuffer(m_ClearColour, true);
        EndScene();
        Present();
    }
    return true;
}

// ---- render targets ----------------------------------------------------------

Kavu::CTexture* CRenderInterface::ResolveKavuTexture() const
{
    // Tests the same flag that CreateRenderTargets uses to choose which handle to fill. If the two
    // choices differed, this would answer the empty handle.
    return (m_DisplayFlags & KavuHD::DISPLAY_FLAG_HDR) != 0 ? m_HDRTarget.GetTexture() : m_PlainTarget.GetTexture();
}

void CRenderInterface::CreateRenderTargets()
{
    KavuHD::CRenderInterface::CreateRenderTargets();
    Kavu::CTextureManager* manager = Kavu::CTextureManager::GetInstance();
    // Without a manager both handles stay empty, and RecreateRenderTargets falls back to a texture
    // made directly on the device.
    if (manager == nullptr)
    {
        return;
    }
    const bool hdr = (m_DisplayFlags & KavuHD::DISPLAY_FLAG_HDR) != 0;
    manager->CreateRenderTargetTexture("__HDR", true, m_Objects->m_TargetWidth, m_Objects->m_TargetHeight,
                                       hdr ? Kavu::CTexture::eFormatARGB16F : Kavu::CTexture::eFormatARGB32, false,
                                       false, hdr ? &m_HDRTarget : &m_PlainTarget);
}

void CRenderInterface::ReleaseRenderTargets()
{
    KavuHD::CRenderInterface::ReleaseRenderTargets();
    m_HDRTarget.Release();
    m_PlainTarget.Release();
    // The view names one of the two textures just released, so it is emptied along with them.
    m_HDRView.SetTexture(nullptr);
}

// Builds the colour and depth surfaces for the current sizes. The scene texture's top level
// becomes the resolve surface. The render surface is that same surface, or a separate multisampled
// one that ResolveMultiSample copies into it. It runs at start and after each reset, and leaves
// the scene's render surface bound.
void CRenderInterface::RecreateRenderTargets()
{
    SDeviceObjects& o = *m_Objects;
    Gfx::Device& d = *o.m_Device;
    const bool hdr = (m_DisplayFlags & KavuHD::DISPLAY_FLAG_HDR) != 0;
    const u32 w = o.m_TargetWidth, h = o.m_TargetHeight;
    Kavu::CTexture* target = ResolveKavuTexture();
    // After a reset the back buffer may have another size. The existing texture is then remade at
    // the new size, so handles that name it stay good.
    if (target != nullptr && (target->GetWidth() != w || target->GetHeight() != h))
    {
        target->CreateRenderTarget(w, h, hdr ? Kavu::CTexture::eFormatARGB16F : Kavu::CTexture::eFormatARGB32, false,
                                   false);
    }
    o.m_ResolveTexture = Gfx::Ref<Gfx::Texture>(DeviceTextureOf(target));
    if (!o.m_ResolveTexture)
    {
        // No texture manager: the target is the device's alone.
        CheckError(__FILE__, __LINE__,
                   s32(d.CreateTexture(w, h, 1, Gfx::UsageRenderTarget, TargetFormat(hdr), &o.m_ResolveTexture)),
                   "CreateTexture(%d, %d, 1, D3DUSAGE_RENDERTARGET, __HDR)", w, h);
    }
    m_HDRView.SetTexture(target);
    KavuHD::CRenderInterface::RecreateRenderTargets();
    CheckError(__FILE__, __LINE__, s32(o.m_ResolveTexture->GetSurfaceLevel(0, &o.m_ResolveSurface)),
               "GetSurfaceLevel(0, &m_ResolveSurface)");
    const u32 samples = MultiSampleCount(m_MultiSample);
    if (m_MultiSampling)
    {
        CheckError(__FILE__, __LINE__, s32(d.CreateRenderTarget(w, h, TargetFormat(hdr), samples, &o.m_RenderSurface)),
                   "CreateRenderTarget(%d, %d, D3DFMT_D24S8, D3DMULTISAMPLE_X_SAMPLES, 0, FALSE, &m_RenderSurface, 0)",
                   w, h);
    }
    else
    {
        // Without multisampling both names stand for one surface: what the scene draws is already
        // in the texture that later passes sample, and there is nothing to resolve.
        o.m_RenderSurface = o.m_ResolveSurface;
    }
    CheckError(__FILE__, __LINE__, s32(d.CreateDepthStencilSurface(w, h, Gfx::Format::D24S8, 0, &o.m_StencilSurface)),
               "CreateDepthStencilSurface(%d, %d, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_StencilSurface, 0)",
               w, h);
    BindDepth(o.m_StencilSurface.Get());
    if (HasFixedRenderSize())
    {
        CheckError(__FILE__, __LINE__,
                   s32(d.CreateDepthStencilSurface(m_FixedRenderWidth, m_FixedRenderHeight, Gfx::Format::D24S8, 0,
                                                   &o.m_DownscaledZBuffer)),
                   "CreateDepthStencilSurface(%d, %d, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, "
                   "&m_DownscaledZBuffer, 0)",
                   m_FixedRenderWidth, m_FixedRenderHeight);
    }
    if (m_MultiSampling)
    {
        CheckError(__FILE__, __LINE__,
                   s32(d.CreateDepthStencilSurface(w, h, Gfx::Format::D24S8, samples, &o.m_StencilSurfaceAA)),
                   "CreateDepthStencilSurface(%d, %d, D3DFMT_D24S8, D3DMULTISAMPLE_X_SAMPLES, 0, FALSE, "
                   "&m_StencilSurfaceAA, 0)",
                   w, h);
        // Colour and depth surfaces bound together need the same sample count, so the multisampled
        // depth replaces the plain one bound above.
        BindDepth(o.m_StencilSurfaceAA.Get());
    }
    if (AreDepthTexturesAvailable())
    {
        CheckError(__FILE__, __LINE__,
                   s32(d.CreateTexture(m_FixedRenderWidth, m_FixedRenderHeight, 1, Gfx::UsageDepthStencil,
                                       Gfx::Format::DepthTexture, &o.m_GrabZRenderingTexture)),
                   "CreateTexture(%d, %d, 1, D3DUSAGE_DEPTHSTENCIL,CTextureRenderData::KavuFormatToDx(Kavu::CTexture::"
                   "eFormatDepth24), D3DPOOL_DEFAULT, &m_GrabZRenderingTexture, KNULL)",
                   m_FixedRenderWidth, m_FixedRenderHeight);
        o.m_GrabZSurface = nullptr;
        if (hdr && (m_DisplayFlags & Kavu::DISPLAY_FLAG_Z_TEXTURES) != 0)
        {
            // The scene's depth goes straight into the texture the z-buffer grab reads.
            o.m_GrabZRenderingTexture->GetSurfaceLevel(0, &o.m_GrabZSurface);
            o.m_StencilSurface = o.m_GrabZSurface;
            // The scene's depth is no longer described by the back buffer's depth format, so
            // stencil clears are turned on whatever ReadPresentParameters found.
            m_StencilBits = 8;
            // With multisampling the multisampled depth surface stays bound. The texture holds
            // single samples and would not fit the render surface.
            if (!m_MultiSampling)
            {
                BindDepth(o.m_StencilSurface.Get());
            }
        }
    }
    CheckError(__FILE__, __LINE__, s32(d.GetBackBuffer(&o.m_BackBuffer)), "GetBackBuffer(0, 0, &m_BackBuffer)");
    BindTarget(o.m_RenderSurface.Get());
}

// Hands out the view, which RecreateRenderTargets points at the HDR or the plain texture, so
// callers need not know which one is in use.
Kavu::CTextureHandle* CRenderInterface::GetHDRTexture()
{
    return &m_HDRView;
}

// A null surface is ignored and the old target stays. Binding also resets the device's viewport to
// the whole new target, so callers that need another one apply it afterwards. Grab, EndScene and
// Present compare m_Target with known surfaces, and a target set on the device directly would
// mislead them.
void CRenderInterface::BindTarget(Gfx::Surface* surface)
{
    if (surface == nullptr)
    {
        return;
    }
    m_Objects->m_Device->SetRenderTarget(0, surface);
    m_Objects->m_Target = surface;
}

// Unlike BindTarget this accepts null, which takes the depth surface off. The copy passes rely on
// that.
void CRenderInterface::BindDepth(Gfx::Surface* surface)
{
    m_Objects->m_Device->SetDepthStencilSurface(surface);
    m_Objects->m_Depth = surface;
}

Gfx::Surface* CRenderInterface::GetBoundDepthSurface() const
{
    return m_Objects->m_Depth;
}

void CRenderInterface::SetBoundDepthSurface(Gfx::Surface* surface)
{
    BindDepth(surface);
}

void CRenderInterface::UnbindTextures()
{
    for (u32 stage = 0; stage < Kavu::CRenderInterface::STAGE_COUNT; ++stage)
    {
        m_Objects->m_Device->SetTexture(stage, nullptr);
    }
}

// With multisampling, depth is needed twice: pass 0 for the single-sample surfaces and pass 1 for
// the multisampled pair. Taking the passes in rising order leaves the scene's own surfaces bound
// at the end.
u32 CRenderInterface::GetZTargetCount()
{
    return m_MultiSampling ? 2 : 1;
}

// Index 0 binds the resolve surface with a single-sample depth: the z-buffer texture when depth
// textures are in use, otherwise the plain depth surface. Index 1 binds the multisampled pair, and
// other values change nothing.
void CRenderInterface::SetZTarget(u32 index)
{
    SDeviceObjects& o = *m_Objects;
    if (index == 1)
    {
        BindDepth(o.m_StencilSurfaceAA.Get());
        BindTarget(o.m_RenderSurface.Get());
        return;
    }
    if (index != 0)
    {
        return;
    }
    BindTarget(o.m_ResolveSurface.Get());
    Gfx::Texture* z = DeviceTextureOf(&m_ZBufferView);
    if ((m_DisplayFlags & Kavu::DISPLAY_FLAG_Z_TEXTURES) != 0 && AreDepthTexturesAvailable() && z != nullptr)
    {
        Gfx::Ref<Gfx::Surface> surface;
        z->GetSurfaceLevel(0, &surface);
        BindDepth(surface.Get());
        o.m_OldDepthSurface = surface; // keeps the bound surface alive
        return;
    }
    BindDepth(o.m_StencilSurface.Get());
}

// Sprite quads carry positions in pixels, so the vertex shader needs the size of the target they
// are drawn on. It must be set again when the target's size changes.
void CRenderInterface::SetScreenSize(f32 width, f32 height)
{
    const f32 size[4] = {width, height, 0.0f, 0.0f};
    SetVertexShaderConstants(VS_SCREEN_SIZE, size, 1);
}

// Draws one quad over a target of the given size. The caller sets the shaders, texture and states
// first. The callers here pass an offset of -0.5, which lines texel centres up with pixel centres
// as Direct3D 9 rasterises: a 256 pixel wide target is covered from -0.5 to 255.5.
void CRenderInterface::DrawQuadFromVertexBuffer(f32 width, f32 height, f32 offset)
{
    SDeviceObjects& o = *m_Objects;
    const f32 l = offset, t = offset, r = width + offset, b = height + offset;
    const Kavu::SSpriteVertex quad[6] = {
        {l, t, 0, 1, 0xFFFFFFFFu, 0, 0}, {r, t, 0, 1, 0xFFFFFFFFu, 1, 0}, {l, b, 0, 1, 0xFFFFFFFFu, 0, 1},
        {l, b, 0, 1, 0xFFFFFFFFu, 0, 1}, {r, t, 0, 1, 0xFFFFFFFFu, 1, 0}, {r, b, 0, 1, 0xFFFFFFFFu, 1, 1},
    };
    void* bits = nullptr;
    if (o.m_GrabVertexBuffer->Lock(0, 0, &bits, Gfx::LockDiscard) != Gfx::Ok)
    {
        return;
    }
    std::memcpy(bits, quad, sizeof(quad));
    o.m_GrabVertexBuffer->Unlock();
    o.m_Device->SetVertexLayout(o.m_SpriteLayout.Get());
    o.m_Device->SetStreamSource(0, o.m_GrabVertexBuffer.Get(), 0, SPRITE_STRIDE);
    SetScreenSize(width, height);
    o.m_Device->DrawPrimitive(Gfx::Primitive::TriangleList, 0, 2);
    ++m_DrawCount;
}

// Copies the scene into a texture, and the destination's format picks the path. A depth texture is
// filled by a shader that reads the scene's depth texture. Other formats get a filtered copy of
// the resolved colour. The bound target and depth are put back afterwards. A destination without a
// device texture, or a device that is not ready, makes it do nothing.
void CRenderInterface::Grab(Kavu::CTextureHandle* destination, bool draw, bool clearDepth)
{
    SDeviceObjects& o = *m_Objects;
    Gfx::Texture* target = DeviceTextureOf(destination);
    if (target == nullptr || !m_DeviceReady)
    {
        return;
    }
    Gfx::Ref<Gfx::Surface> surface;
    if (target->GetSurfaceLevel(0, &surface) != Gfx::Ok)
    {
        return;
    }
    // Held as references for the length of the copy, since m_Target and m_Depth merely note what
    // is bound and are overwritten below.
    Gfx::Ref<Gfx::Surface> savedTarget(o.m_Target), savedDepth(o.m_Depth);
    const f32 w = f32(target->Width()), h = f32(target->Height());
    if (target->GetFormat() == Gfx::Format::DepthTexture)
    {
        if (!o.m_GrabZRenderingTexture)
        {
            return;
        }
        BindDepth(surface.Get());
        // The destination depth has single samples, so the multisampled colour surface cannot stay
        // bound beside it. Colour writes are off during this pass, so the resolve surface is not
        // altered.
        if (m_MultiSampling && o.m_Target == o.m_RenderSurface.Get())
        {
            BindTarget(o.m_ResolveSurface.Get());
        }
        SetBlendingMode(1);
        m_BlendingMode = 1;
        o.m_Device->SetSamplerFilter(0, Gfx::Filter::Point, Gfx::Filter::Point, Gfx::Filter::None);
        o.m_Device->SetVertexShader(o.m_SpriteVS.Get());
        o.m_Device->SetPixelShader(o.m_SpriteDepthPS.Get());
        o.m_Device->SetTexture(0, o.m_GrabZRenderingTexture.Get());
        o.m_Device->SetColorWriteMask(0);
        // The device writes depth just while the depth test is enabled, so the test is on with a
        // comparison that lets each pixel through.
        o.m_Device->SetDepth(true, true, Gfx::Cmp::Always);
        o.m_Device->Clear(0, nullptr, Gfx::ClearZBuffer, 0, 1.0f, 0);
        DrawQuadFromVertexBuffer(w, h, -0.5f);
        o.m_Device->SetColorWriteMask(0xF);
        // The point sampler above was set on the device directly. The member and the device are
        // brought back to mode 3 together.
        m_FilteringMode[0] = 3;
        SetFilteringMode(3, 0);
        // The pass ends with depth test and write both on, whatever they were before the grab.
        m_DepthTest = m_DepthWrite = true;
        m_DepthTestOn = m_DepthWriteOn = true;
        ApplyDepth();
        BindDepth(savedDepth.Get());
    }
    else
    {
        // The copy reads the resolve texture, so multisampled pixels must be in it first.
        ResolveMultiSample();
        o.m_Device->SetBlend(false, Gfx::Blend::One, Gfx::Blend::Zero);
        o.m_Device->SetAlphaTest(false, Gfx::Cmp::Greater, 0);
        // Blending was set on the device directly, so the member is written too and goes on
        // describing the device's state. The filtering member below follows the same rule.
        m_BlendingMode = 1;
        o.m_Device->SetSamplerFilter(0, Gfx::Filter::Linear, Gfx::Filter::Linear, Gfx::Filter::None);
        m_FilteringMode[0] = 2;
        BindTarget(surface.Get());
        BindDepth(nullptr); // a multisampled depth surface does not fit the copy's target
        // Without multisampling this texture is also the scene's render target, so it can be
        // sampled only now that the destination is bound in its place.
        o.m_Device->SetTexture(0, o.m_ResolveTexture.Get());
        o.m_Device->SetVertexShader(o.m_SpriteVS.Get());
        o.m_Device->SetPixelShader(o.m_SpritePS.Get());
        o.m_Device->SetDepth(true, false, Gfx::Cmp::Always);
        DrawQuadFromVertexBuffer(w, h, -0.5f);
        ApplyDepth();
        // Taken off the sampler before the saved target returns, because without multisampling
        // that target is this very texture.
        o.m_Device->SetTexture(0, nullptr);
        BindDepth(savedDepth.Get());
    }
    BindTarget(savedTarget.Get());
    if (draw)
    {
        // An untextured sprite of colour 0: every pixel is discarded.
        const Kavu::SSpriteVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0},
                                             {w - 0.5f, -0.5f, 0, 1, 0, 1, 0},
                                             {w - 0.5f, h - 0.5f, 0, 1, 0, 1, 1},
                                             {-0.5f, h - 0.5f, 0, 1, 0, 0, 1}};
        DrawSprites(quad, 1, nullptr, false, 1);
    }
    if (clearDepth)
    {
        ClearZBuffer();
    }
    // Rebinding the target reset the device's viewport, so the current one is applied again last.
    ApplyViewport();
}

// Redirects drawing into a texture until EndRenderToTexture. There is one saved target and one
// saved depth, and BeginDepthOnly and SetZTarget also write the saved depth, so these calls do not
// nest.
void CRenderInterface::BeginRenderToTexture(Kavu::CTextureHandle* texture, bool clear)
{
    SDeviceObjects& o = *m_Objects;
    Kavu::CRenderInterface::BeginRenderToTexture(texture, clear);
    Gfx::Texture* target = DeviceTextureOf(texture);
    if (target == nullptr)
    {
        return;
    }
    o.m_OldRenderTarget = Gfx::Ref<Gfx::Surface>(o.m_Target);
    Gfx::Ref<Gfx::Surface> savedDepth(o.m_Depth);
    Gfx::Ref<Gfx::Surface> surface;
    target->GetSurfaceLevel(0, &surface);
    BindTarget(surface.Get());
    o.m_OldDepthSurface = savedDepth;
    // The texture has single samples and needs the single-sample depth. The second test covers the
    // case where nothing is bound and no multisampled surface exists: both sides are then null and
    // would compare equal.
    if (savedDepth.Get() == o.m_StencilSurfaceAA.Get() && savedDepth)
    {
        BindDepth(o.m_StencilSurface.Get());
    }
    // The device resets the viewport with a new target: the texture's own.
    ApplyViewport();
    if (!clear)
    {
        return;
    }
    // A half-float target is filled by drawing a rectangle, others by a device clear. Either way
    // the clear covers colour alone and leaves depth as it was.
    if (target->GetFormat() == Gfx::Format::A16B16G16R16F)
    {
        DrawFilledRect(m_ClearColour, target->Width(), target->Height());
        return;
    }
    o.m_Device->Clear(0, nullptr, Gfx::ClearTarget, m_ClearColour, 1.0f, 0);
}

void CRenderInterface::EndRenderToTexture(bool clearDepth)
{
    SDeviceObjects& o = *m_Objects;
    if (o.m_OldRenderTarget)
    {
        BindTarget(o.m_OldRenderTarget.Get());
    }
    // Comes before the old depth is bound again, so it clears the depth surface the texture pass
    // was using.
    if (clearDepth)
    {
        ClearZBuffer();
    }
    if (o.m_OldDepthSurface)
    {
        BindDepth(o.m_OldDepthSurface.Get());
    }
    o.m_OldRenderTarget = nullptr;
    Kavu::CRenderInterface::EndRenderToTexture(clearDepth);
}

// Sends depth into the given texture with colour writes off. The colour target stays bound, and
// EndDepthOnly restores the saved depth surface and the colour writes.
void CRenderInterface::BeginDepthOnly(Kavu::CTextureHandle* depthTexture)
{
    SDeviceObjects& o = *m_Objects;
    Gfx::Texture* texture = DeviceTextureOf(depthTexture);
    if (texture == nullptr)
    {
        return;
    }
    o.m_OldDepthSurface = Gfx::Ref<Gfx::Surface>(o.m_Depth);
    Gfx::Ref<Gfx::Surface> surface;
    texture->GetSurfaceLevel(0, &surface);
    BindDepth(surface.Get());
    m_Objects->m_GrabZSurface = surface; // held while bound
    o.m_Device->Clear(0, nullptr, Gfx::ClearZBuffer | StencilClearFlag(m_StencilBits), 0, 1.0f, 0);
    o.m_Device->SetColorWriteMask(0);
}

void CRenderInterface::EndDepthOnly()
{
    SDeviceObjects& o = *m_Objects;
    BindDepth(o.m_OldDepthSurface.Get());
    o.m_Device->SetColorWriteMask(0xF);
    // Depth testing is switched on here whatever it was before the pass, and ApplyDepth sends that
    // to the device.
    m_DepthTest = true;
    m_DepthTestOn = true;
    ApplyDepth();
}

void CRenderInterface::BeginZBufferRender(bool clear)
{
    const u32 saved = m_ClearColour;
    // BeginRenderToTexture clears with m_ClearColour, so it is swapped for the length of the call.
    // White is 1.0 in each channel, the same far value that the depth clears use.
    m_ClearColour = 0xFFFFFFFFu;
    BeginRenderToTexture(&m_ZBufferView, clear);
    m_ClearColour = saved;
}

void CRenderInterface::EndZBufferRender()
{
    EndRenderToTexture(false);
}

// Copies the multisampled scene into the resolve texture. It must run before that texture is
// sampled, and returns at once when there is no separate multisampled surface.
void CRenderInterface::ResolveMultiSample()
{
    SDeviceObjects& o = *m_Objects;
    if (!m_MultiSampling || !o.m_RenderSurface || o.m_RenderSurface.Get() == o.m_ResolveSurface.Get())
    {
        return;
    }
    o.m_Device->StretchRect(o.m_RenderSurface.Get(), nullptr, o.m_ResolveSurface.Get(), nullptr, Gfx::Filter::None);
}

// ---- clears --------------------------------------------------------------------

bool CRenderInterface::TargetIsHalfFloat() const
{
    Gfx::SurfaceDesc desc{};
    return m_Objects->m_Target != nullptr && m_Objects->m_Target->GetDesc(&desc) == Gfx::Ok &&
           desc.m_Format == Gfx::Format::A16B16G16R16F;
}

// Fills a rectangle from the target's top-left corner by drawing, for targets that are not cleared
// by the device. It switches to 2D if needed, and puts back the viewport, the blending mode and
// the 2D state it found.
void CRenderInterface::DrawFilledRect(u32 colour, u32 width, u32 height)
{
    const bool in2D = IsIn2D();
    if (!in2D)
    {
        Enter2D();
    }
    const Kavu::SViewport saved = m_CurrentViewport;
    m_CurrentViewport = Kavu::SViewport{0, 0, width, height, 0.0f, 1.0f, f32(width) / f32(std::max(1u, height))};
    ApplyViewport();
    const s32 blend = m_BlendingMode;
    const f32 r = f32(width) - 0.5f, b = f32(height) - 0.5f;
    const Kavu::SSpriteVertex quad[4] = {{-0.5f, -0.5f, 0, 1, colour, 0, 0},
                                         {r, -0.5f, 0, 1, colour, 1, 0},
                                         {r, b, 0, 1, colour, 1, 1},
                                         {-0.5f, b, 0, 1, colour, 0, 1}};
    // Opaque: the rectangle replaces what is there, as a clear would.
    m_BlendingMode = 1;
    SetBlendingMode(1);
    Gfx::Device& d = *m_Objects->m_Device;
    d.SetVertexShader(m_Objects->m_SpriteVS.Get());
    d.SetPixelShader(m_Objects->m_SpriteNoTexPS.Get());
    // With the alpha test off, a colour of alpha 0 is written as well.
    d.SetAlphaTest(false, Gfx::Cmp::Greater, 0);
    d.SetVertexLayout(m_Objects->m_SpriteLayout.Get());
    d.SetTexture(0, nullptr);
    SetScreenSize(f32(width), f32(height));
    const Kavu::SSpriteVertex list[6] = {quad[0], quad[1], quad[3], quad[3], quad[1], quad[2]};
    d.DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, list, SPRITE_STRIDE);
    ++m_DrawCount;
    m_BlendingMode = blend;
    SetBlendingMode(blend);
    m_CurrentViewport = saved;
    ApplyViewport();
    if (!in2D)
    {
        Leave2D();
    }
}

void CRenderInterface::ClearZBuffer()
{
    m_Objects->m_Device->Clear(0, nullptr, Gfx::ClearZBuffer | StencilClearFlag(m_StencilBits), 0, 1.0f, 0);
}

// The edges are cut to whole pixels and the right and bottom ones lie outside the rectangle. A
// position of 10.7 with a size of 5.5 ends at 16.2, so pixels 10 to 15 are cleared.
void CRenderInterface::ClearZBufferRect(const CKVector2& position, const CKVector2& size)
{
    const Gfx::Rect rect{s32(position.x), s32(position.y), s32(position.x + size.x), s32(position.y + size.y)};
    m_Objects->m_Device->Clear(1, &rect, Gfx::ClearZBuffer | StencilClearFlag(m_StencilBits), 0, 1.0f, 0);
}

// Clears whichever target is bound, which in BeginScene is the scene's surface and not the back
// buffer. A half-float target has its depth cleared by the device and its colour drawn over the
// current render size.
void CRenderInterface::ClearBackBuffer(u32 colour, bool clearDepth)
{
    Gfx::Device& d = *m_Objects->m_Device;
    const u32 depthFlags = clearDepth ? (Gfx::ClearZBuffer | StencilClearFlag(m_StencilBits)) : 0;
    if (TargetIsHalfFloat())
    {
        if (depthFlags != 0)
        {
            d.Clear(0, nullptr, depthFlags, 0, 1.0f, 0);
        }
        DrawFilledRect(colour, m_RenderWidth, m_RenderHeight);
        return;
    }
    d.Clear(0, nullptr, Gfx::ClearTarget | depthFlags | StencilClearFlag(m_StencilBits), colour, 1.0f, 0);
}

u32 CRenderInterface::GetAvailableTextureMemory()
{
    const u64 bytes = m_Objects->m_Device ? m_Objects->m_Device->AvailableTextureMemory() : 0;
    // Capped because a plain cast would wrap: 8 GiB would come out as 0.
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
}

u32 CRenderInterface::GetBackBufferWidth()
{
    // The size as the device reports it, which may be 0, while the member m_BackBufferWidth is
    // raised to at least 1.
    return m_Objects->m_PresentParams.m_BackBufferWidth;
}

u32 CRenderInterface::GetBackBufferHeight()
{
    return m_Objects->m_PresentParams.m_BackBufferHeight;
}

// ---- frames ----------------------------------------------------------------------

void CRenderInterface::CreateGpuTimers()
{
    SDeviceObjects& o = *m_Objects;
    o.m_GpuTimerNext = 0;
    for (Gfx::Ref<Gfx::TimerQuery>& timer : o.m_GpuTimers)
    {
        timer = nullptr;
        // A timer that cannot be made leaves a null slot. The begin and end steps test for that,
        // so the frame simply goes untimed.
        if (o.m_Device->CreateTimerQuery(&timer) != Gfx::Ok)
        {
            timer = nullptr;
        }
    }
}

// Results arrive some frames after they were asked for, so several timers are used in turn and
// polled here without waiting. Nanoseconds are turned into milliseconds: 16,600,000 becomes 16.6.
void CRenderInterface::BeginGpuTimer()
{
    SDeviceObjects& o = *m_Objects;
    for (Gfx::Ref<Gfx::TimerQuery>& timer : o.m_GpuTimers)
    {
        u64 nanoseconds = 0;
        if (timer && timer->Poll(&nanoseconds))
        {
            SetGpuFrameTime(f32(f64(nanoseconds) / 1000000.0));
        }
    }
    Gfx::TimerQuery* next = o.m_GpuTimers[o.m_GpuTimerNext].Get();
    // A timer still waiting for its result is skipped this frame.
    if (next != nullptr && next->Begin())
    {
        // Moves on just when the timer was started, so a busy one is tried again next frame.
        o.m_GpuTimerNext = (o.m_GpuTimerNext + 1) % SDeviceObjects::GPU_TIMER_COUNT;
    }
}

void CRenderInterface::EndGpuTimer()
{
    for (Gfx::Ref<Gfx::TimerQuery>& timer : m_Objects->m_GpuTimers)
    {
        if (timer && timer->IsOpen())
        {
            timer->End();
        }
    }
}

void CRenderInterface::BeginScene()
{
    SDeviceObjects& o = *m_Objects;
    o.m_Device->BeginScene();
    BeginGpuTimer();
    KavuHD::CRenderInterface::BeginScene();
    BindTarget(o.m_RenderSurface.Get());
    BindDepth(m_MultiSampling ? o.m_StencilSurfaceAA.Get() : o.m_StencilSurface.Get());
    ClearZBuffer();
    // Binding the target reset the device's viewport, and the last frame may have left another one
    // in the member, so both go back to the default.
    m_CurrentViewport = m_DefaultViewport;
    ApplyViewport();
    ClearBackBuffer(m_ClearColour, true);
    ApplyCamera();
    m_FlashMaskDepth = 0;
}

// Finishes the frame: resolves the scene, draws it over the back buffer and binds the scene's
// surfaces again. The states it needs are set through the members as well as on the device, so the
// two stay in step.
void CRenderInterface::EndScene()
{
    SDeviceObjects& o = *m_Objects;
    Gfx::Device& d = *o.m_Device;
    m_DepthWrite = false;
    SetDepthWrite(false);
    m_CullingMode = 1;
    SetCullingMode(1);
    m_BlendingMode = 1;
    SetBlendingMode(1);
    d.SetVertexLayout(o.m_SpriteLayout.Get());
    // False when EndHDR has already resolved the scene and bound the back buffer. The copy is then
    // skipped, and what was drawn there stays.
    if (o.m_Target == o.m_RenderSurface.Get())
    {
        // The scene target is sampled: multisampled pixels are resolved first.
        ResolveMultiSample();
        BindTarget(o.m_BackBuffer.Get());
        BindDepth(nullptr);
        d.SetTexture(0, o.m_ResolveTexture.Get());
        d.SetBlend(false, Gfx::Blend::One, Gfx::Blend::Zero);
        d.SetSamplerFilter(0, Gfx::Filter::Linear, Gfx::Filter::Linear, Gfx::Filter::None);
        m_FilteringMode[0] = 2;
        d.SetLegacyState(137, 0); // lighting
        d.SetFill(Gfx::Fill::Solid);
        d.SetVertexShader(o.m_SpriteVS.Get());
        d.SetPixelShader(o.m_SpritePS.Get());
        d.SetDepth(true, false, Gfx::Cmp::Always);
        const f32 bw = f32(GetBackBufferWidth()), bh = f32(GetBackBufferHeight());
        // The whole target maps to the back buffer; a target larger than the
        // back buffer (fixed render size) shows its top-left part.
        const f32 su = bw / f32(o.m_TargetWidth), sv = bh / f32(o.m_TargetHeight);
        // The texture coordinates keep the copy at one texel per pixel. With an 800 pixel wide
        // back buffer and a 1280 wide target, su is 0.625, and 0.625 * 1280 is 800 texels.
        const Kavu::SSpriteVertex list[6] = {
            {-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},      {bw - 0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, su, 0},
            {-0.5f, bh - 0.5f, 0, 1, 0xFFFFFFFFu, 0, sv}, {-0.5f, bh - 0.5f, 0, 1, 0xFFFFFFFFu, 0, sv},
            {bw - 0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, su, 0}, {bw - 0.5f, bh - 0.5f, 0, 1, 0xFFFFFFFFu, su, sv},
        };
        SetScreenSize(bw, bh);
        d.DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, list, SPRITE_STRIDE);
        ++m_DrawCount;
        // The scene texture must leave the sampler before its surface is bound as the target
        // again.
        d.SetTexture(0, nullptr);
        ApplyDepth();
        BindTarget(o.m_RenderSurface.Get());
        BindDepth(m_MultiSampling ? o.m_StencilSurfaceAA.Get() : o.m_StencilSurface.Get());
    }
    SetFillMode(m_FillMode);
    KavuHD::CRenderInterface::EndScene();
    // The timer was begun inside the device's scene, so it ends before that scene closes.
    EndGpuTimer();
    d.EndScene();
}

void CRenderInterface::SetBackBufferTarget()
{
    BindTarget(m_Objects->m_BackBuffer.Get());
    BindDepth(nullptr);
}

// Shows the back buffer and then binds the scene's surfaces again. Before presenting, it waits for
// the fence issued by the previous call, so the processor stays no more than about a frame ahead
// of the graphics device.
void CRenderInterface::Present()
{
    SDeviceObjects& o = *m_Objects;
    Gfx::Device& d = *o.m_Device;
    if (o.m_Target != o.m_BackBuffer.Get())
    {
        SetBackBufferTarget();
    }
    const s64 start = KSystem::GetTicks();
    // The flag keeps the first frame, and the first one after a reset, from waiting on a fence
    // that was not issued.
    if (m_QueryIssued && o.m_Query)
    {
        while (!o.m_Query->Poll(true))
        {
            d.SetTexture(0, nullptr);
        }
    }
    if (o.m_Query)
    {
        o.m_Query->Issue();
        m_QueryIssued = true;
    }
    const Gfx::Result result = d.Present();
    // Counts the wait for the fence and the present call together.
    AddWaitTicks(KSystem::GetTicks() - start);
    if (result == Gfx::DeviceLost)
    {
        SetDeviceLost();
    }
    BindTarget(o.m_RenderSurface.Get());
    BindDepth(m_MultiSampling ? o.m_StencilSurfaceAA.Get() : o.m_StencilSurface.Get());
}

void CRenderInterface::SetDeviceLost()
{
    m_DeviceLost = true;
    // A fence issued before the loss may not complete, so the next Present must not wait for it.
    m_QueryIssued = false;
}

void CRenderInterface::BeginHDR()
{
    // The downscaled depth buffer exists just when there is a fixed render size, so the same test
    // guards its use.
    if (!HasFixedRenderSize())
    {
        return;
    }
    SwitchToFixedRenderSize();
    BindDepth(m_Objects->m_DownscaledZBuffer.Get());
    ApplyViewport();
}

// Resolves here because the scene surface is about to be unbound: EndScene will find the back
// buffer bound and skip its own resolve.
void CRenderInterface::EndHDR()
{
    ResolveMultiSample();
    SetBackBufferTarget();
}

// ---- device lifetime --------------------------------------------------------------

void CRenderInterface::ReleaseLostObjects()
{
    SDeviceObjects& o = *m_Objects;
    // The device keeps references to what is bound, so everything is unbound before the references
    // below are dropped. Otherwise the surfaces would outlive this call, and Direct3D 9 refuses a
    // reset while such objects exist.
    if (o.m_Device)
    {
        Gfx::Device& d = *o.m_Device;
        d.SetVertexShader(nullptr);
        d.SetPixelShader(nullptr);
        d.SetVertexLayout(nullptr);
        d.SetStreamSource(0, nullptr, 0, 0);
        for (u32 stage = 0; stage < 16; ++stage)
        {
            d.SetTexture(stage, nullptr);
        }
        Gfx::Ref<Gfx::Surface> back;
        // Target 0 cannot be empty in Direct3D 9, so the back buffer takes the place of the
        // scene's surface.
        if (d.GetBackBuffer(&back) == Gfx::Ok)
        {
            d.SetRenderTarget(0, back.Get());
        }
        d.SetDepthStencilSurface(nullptr);
    }
    // These two merely note what was bound and would point at freed surfaces once the references
    // below go.
    o.m_Target = nullptr;
    o.m_Depth = nullptr;
    o.m_VertexBufferBillboard3D = nullptr;
    o.m_IndexBufferBillboard = nullptr;
    o.m_GrabVertexBuffer = nullptr;
    o.m_StencilSurface = nullptr;
    o.m_StencilSurfaceAA = nullptr;
    o.m_GrabZSurface = nullptr;
    o.m_OldDepthSurface = nullptr;
    o.m_OldRenderTarget = nullptr;
    o.m_RenderSurface = nullptr;
    o.m_ResolveSurface = nullptr;
    o.m_ResolveTexture = nullptr;
    o.m_BackBuffer = nullptr;
    o.m_GrabZRenderingTexture = nullptr;
    o.m_DownscaledZBuffer = nullptr;
    o.m_Query = nullptr;
    for (Gfx::Ref<Gfx::TimerQuery>& timer : o.m_GpuTimers)
    {
        timer = nullptr;
    }
    m_QueryIssued = false;
    m_DeviceLost = false;
}

// Shaders, the sprite layout and the device itself are kept, since they survive a reset.
// OnResetDevice does not make them again.
void CRenderInterface::OnLostDevice()
{
    ReleaseLostObjects();
}

void CRenderInterface::OnResetDevice()
{
    if (m_Objects->m_EffectDevice)
    {
        m_Objects->m_EffectDevice->Invalidate();
    }
    // The reset may have changed the back buffer, so parameters and sizes are read again before
    // the targets that depend on them are built.
    ReadPresentParameters();
    SetSizesFromBackBuffer();
    CreateDeviceObjects();
    RecreateRenderTargets();
    ResetRenderStates();
    CheckError(__FILE__, __LINE__, s32(m_Objects->m_Device->CreateFence(&m_Objects->m_Query)),
               "CreateQuery(D3DQUERYTYPE_EVENT)");
    m_QueryIssued = false;
    CreateGpuTimers();
}

// The full release for shutdown: what a lost device drops, plus shaders, layout and effects. The
// device reference is left to the caller, which lets it go afterwards.
void CRenderInterface::ReleaseDeviceObjects()
{
    ReleaseLostObjects();
    SDeviceObjects& o = *m_Objects;
    o.m_SpriteVS = nullptr;
    o.m_SpritePS = nullptr;
    o.m_SpriteNoTexPS = nullptr;
    o.m_SpriteDepthPS = nullptr;
    o.m_SpriteLayout = nullptr;
    ReleaseEffects();
    o.m_QuadIndices.clear();
    o.m_Scratch.clear();
}

namespace
{
// The render thread's last device work: the context leaves it, so the
// thread that stopped it can take the context over.
class CReleaseContextRenderCommand final : public Kavu::CRenderCommand
{
public:
    // Keeps a plain pointer, so the device must stay alive until the command has run. DeleteDevice
    // holds its own reference until the render thread has stopped.
    explicit CReleaseContextRenderCommand(Gfx::Device* device)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DELETE), m_Device(device)
    {
    }
    void Execute() override
    {
        Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
        // Acts on the render thread alone. When there is no such thread the command runs on the
        // caller's, and giving up the context there would take it from the thread that still has
        // objects to free.
        if (m_Device == nullptr || ri == nullptr || !ri->HasRenderThread() ||
            Kavu::GetRenderThreadId() != KSystem::CThread::GetCurrentThreadId())
        {
            return;
        }
        m_Device->ReleaseCurrent();
        Gfx::Device::EndThread();
    }
    const char* GetName() const override { return "CReleaseContextRenderCommand"; }

private:
    Gfx::Device* m_Device;
};
} // namespace

// Shuts the device down across two threads. The render thread frees its objects and gives up the
// context, and once it has stopped this thread takes the context over, flushes the device and
// frees what is left.
void CRenderInterface::DeleteDevice()
{
    SDeviceObjects& o = *m_Objects;
    // Must be submitted before the command that releases the context, because freeing device
    // objects needs the context current.
    Kavu::SubmitRenderCommand<Kavu::CDeleteDeviceRenderCommand>();
    Kavu::SubmitRenderCommand<CReleaseContextRenderCommand>(o.m_Device.Get());
    StopRenderThread();
    if (!o.m_Device)
    {
        return;
    }
    o.m_Device->MakeCurrent();
    FlushGPU(true);
    ReleaseDeviceObjects();
    // The texture code's device is cleared just if it is still this one, so a device set by
    // someone else is left in place.
    if (GetTextureDevice() == o.m_Device.Get())
    {
        SetTextureDevice(nullptr);
    }
    o.m_Device = nullptr;
    m_DeviceReady = false;
}

// ---- screenshots and errors --------------------------------------------------------

bool CRenderInterface::Screenshot(const char* path)
{
    SDeviceObjects& o = *m_Objects;
    if (path == nullptr || !o.m_Device)
    {
        return false;
    }
    // The client area is the whole back buffer here.
    const u32 w = GetBackBufferWidth(), h = GetBackBufferHeight();
    Gfx::Ref<Gfx::Surface> copy;
    // Reads the front buffer, the picture last presented, so a frame still being drawn does not
    // appear in the file.
    if (o.m_Device->CreateOffscreenPlainSurface(w, h, Gfx::Format::A8R8G8B8, &copy) != Gfx::Ok ||
        o.m_Device->GetFrontBufferData(copy.Get()) != Gfx::Ok)
    {
        return false;
    }
    Gfx::LockedRect locked{};
    CKImage image;
    if (copy->LockRect(&locked, Gfx::LockReadOnly) != Gfx::Ok)
    {
        return false;
    }
    // A failed creation is remembered instead of returning at once, because the surface is still
    // locked and has to be unlocked first.
    const bool made = image.Create(w, h, KIMAGE_FORMAT_BGR24);
    for (u32 y = 0; made && y < h; ++y)
    {
        // Source rows are located by the surface's pitch, which may be larger than w * 4, while
        // the image's rows are packed at w * 3 bytes.
        const u8* src = static_cast<const u8*>(locked.m_Bits) + size_t(y) * size_t(locked.m_Pitch);
        u8* dst = image.GetPixels() + size_t(y) * w * 3;
        for (u32 x = 0; x < w; ++x)
        {
            // The device's 32-bit pixels lie in memory as blue, green, red, alpha, the image's own
            // order, so the first three bytes copy straight across. Pixel 2 goes from bytes 8 to
            // 10 into bytes 6 to 8.
            dst[3 * x + 0] = src[4 * x + 0];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    copy->UnlockRect();
    if (!made)
    {
        return false;
    }
    KFileCreateParentPath(path);
    CKFile* file = KFileOpen(path, eWrite);
    if (file == nullptr)
    {
        return false;
    }
    const bool saved = CKImage::SaveBMP(&image, file);
    file->Close();
    delete file;
    return saved;
}

const char* CRenderInterface::DeviceErrorToText(s32 code)
{
    return Gfx::ResultName(u32(code));
}

s32 CRenderInterface::GetErrorCategory(s32 code)
{
    // Results are passed around signed for CheckError and turned back to unsigned here to match
    // the device's codes. Codes not listed fall into the general category.
    switch (u32(code))
    {
    case Gfx::OutOfVideoMemory:
    case Gfx::OutOfMemory:
        return Kavu::RENDER_ERROR_OUT_OF_MEMORY;
    case Gfx::InvalidCall:
        return Kavu::RENDER_ERROR_INVALID_CALL;
    case Gfx::NotAvailable:
        return Kavu::RENDER_ERROR_NOT_AVAILABLE;
    default:
        return Kavu::RENDER_ERROR_OTHER;
    }
}

// ---- the init command -----------------------------------------------------------------

void CDisplayRenderCommandInit::Execute()
{
    auto* ri = dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
    // Also false when the current render interface is missing or is not this layer's, in which
    // case InitDevice is not called.
    const bool ok = ri != nullptr && ri->InitDevice(m_Device, m_Settings);
    // The result pointer is optional. If one is given it must stay valid until the command has
    // run.
    if (m_Result != nullptr)
    {
        *m_Result = ok;
    }
}

} // namespace KavuDx9
