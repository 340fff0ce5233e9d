/*
 * Front end of the renderer: it keeps the caller's copy of the drawing state and forwards changes
 * to the render side as commands passed to SubmitRenderCommand. The constructor and destructor
 * build and tear down the engine managers, going through a replaceable CDisplayServices object for
 * scene, particles, materials and lights. Init must succeed before frames are drawn; each frame
 * then runs from BeginFrame to EndFrame, with sprites and lines collected in batches that are
 * flushed before a state change that would affect them. The camera is shared between threads under
 * m_Lock, the rendered counters and show flags are atomics, and sizes are read from different
 * places depending on whether the render thread is asking.
 */
#include "kavu/display/kavu_display.h"

#include "jx_core/base/jx_crash.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_time.h"
#include "kavu/display/kavu_display_commands.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/render/kavu_render_command_stats.h"
#include "kavu/render/kavu_render_host.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_dictionary.h"

#include "host/win/host_message_box.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Kavu
{

// ---- services seam -------------------------------------------------------------

namespace
{
CDisplayServices s_DefaultServices;
// Never holds null, because SetDisplayServices swaps null for the default object; callers
// therefore use the result of GetDisplayServices without a check.
std::atomic<CDisplayServices*> s_Services{&s_DefaultServices};

CRenderInterface* Ri()
{
    return CRenderInterface::GetInstance();
}

// The render thread itself (not merely a thread without a ring).
bool OnRenderThread()
{
    CRenderInterface* ri = Ri();
    return ri != nullptr && ri->HasRenderThread() && IsInRenderThread();
}
} // namespace

// Returns the services that were installed before, so a caller can put them back. Ownership does
// not move. The display looks the pointer up again at each use, so swapping it while a display is
// alive means the destructor asks the new object to delete what the old one created.
CDisplayServices* SetDisplayServices(CDisplayServices* services)
{
    return s_Services.exchange(services != nullptr ? services : &s_DefaultServices);
}

CDisplayServices* GetDisplayServices()
{
    return s_Services.load();
}

CDisplayServices* GetDefaultDisplayServices()
{
    return &s_DefaultServices;
}

// ---- construction ----------------------------------------------------------------

CDisplay::CDisplay()
    : m_DefaultVertexFormats{55, 6167}, m_DepthTextureCompare(true), m_Tuning{1e-5f, 1e-5f, 0.0f, 3e-5f, 2e-4f},
      m_FreeVideoMemory(0), m_FixedRenderSize(false), m_SpriteBatch(nullptr),
      m_LineBatch(CLineBatch::DEFAULT_MINIMUM_VERTICES), m_Camera(nullptr), m_ClearColour(0xFF0000FFu),
      m_DebugFont(nullptr), m_FogColour(0), m_FogA(100.0f), m_FogB(1.0f), m_FogC(1.0f), m_OverlayFlags(0),
      m_DisableFilteringOn2D(true), m_Viewport(SViewport::Default()),
      m_DefaultViewport(SViewport::Default()), m_DefaultMaterials{nullptr, nullptr}, m_FlashBuilding(false),
      m_FlashVertexCount(0), m_FlashVertices(nullptr), m_FlashType(0), m_EndFrameCallback(nullptr), m_InitFlags(0),
      m_Initialized(false), m_RenderStarted(false), m_DebugFrame(false), m_HDRTarget(false), m_2DCount(0),
      m_VSync(true), m_SwapInterval(2), m_ReferenceWidth(1280), m_ReferenceHeight(720), m_ConfigCallback(nullptr),
      m_OwnsConfigManager(false), m_OwnsFactory(false), m_OwnsDictionaries(false), m_OwnsRenderInterface(false),
      m_OwnsRenderDataFactory(false)
{
    ResetShowFlags();
    m_Lock.Create();
    // Each singleton is created only if none exists yet, and the matching m_Owns flag records
    // that, so the destructor deletes just what this display made and leaves an instance supplied
    // from outside alone.
    if (CRenderCommandStats::GetInstance() == nullptr)
    {
        new CRenderCommandStats();
        m_OwnsRenderCommandStats = true;
    }
    if (CConfigManager::GetInstance() == nullptr)
    {
        new CConfigManager();
        m_OwnsConfigManager = true;
    }
    // The config manager has to exist by this point, since the callback is registered through its
    // instance.
    m_ConfigCallback = new CPoolSizeConfigCallback();
    if (!CConfigManager::GetInstance()->AddCallback(m_ConfigCallback))
    {
        m_ConfigCallback = nullptr; // the manager deleted it
    }
    CDisplayServices* services = GetDisplayServices();
    services->CreateResourceManagers();
    if (CFactory::GetInstance() == nullptr)
    {
        new CFactory();
        m_OwnsFactory = true;
    }
    services->CreateScene();
    services->CreateAnimationDataManager();
    services->CreateParticleManager();
    if (CTextureDictionaryManager::GetInstance() == nullptr)
    {
        new CTextureDictionaryManager();
        m_OwnsDictionaries = true;
    }
}

// Tears down in dependency order: the scene first, then textures, materials and managers, and the
// device only after the objects that may hold device resources. The config manager and command
// stats go last, and the lock is destroyed after everything that might take it.
CDisplay::~CDisplay()
{
    CDisplayServices* services = GetDisplayServices();
    services->DeleteScene();
    // Runs the commands still queued, which may refer to objects about to be deleted. A second
    // sync follows the resource managers, whose deletion can queue work of its own, before the
    // device goes.
    SyncGPU();
    delete m_DebugFont;
    m_DebugFont = nullptr;
    if (Ri() != nullptr)
    {
        Ri()->ReleaseRenderTargets();
    }
    services->DeleteParticleManager();
    // The Flash handles are released while the texture dictionaries still exist, and the raw
    // descriptor in m_FlashState is cleared with them so that it cannot dangle.
    m_FlashGradient.Release();
    m_FlashTexture.Release();
    m_FlashState.m_Texture = nullptr;
    if (m_OwnsDictionaries)
    {
        delete CTextureDictionaryManager::GetInstance();
    }
    delete m_SpriteBatch;
    m_SpriteBatch = nullptr;
    for (void*& material : m_DefaultMaterials)
    {
        if (material != nullptr)
        {
            services->ReleaseDefaultMaterial(material);
            material = nullptr;
        }
    }
    ReleaseDebugMaterials();
    if (m_MaterialManager != nullptr)
    {
        services->DeleteMaterialManager(m_MaterialManager);
        m_MaterialManager = nullptr;
    }
    if (m_LightManager != nullptr)
    {
        services->DeleteLightManager(m_LightManager);
        m_LightManager = nullptr;
    }
    services->DeleteResourceManagers();
    SyncGPU();
    services->DeleteAnimationDataManager();
    if (m_OwnsFactory)
    {
        delete CFactory::GetInstance();
    }
    KMemory::Free(m_FlashVertices);
    m_FlashVertices = nullptr;
    if (Ri() != nullptr)
    {
        Ri()->DeleteDevice();
        if (m_OwnsRenderInterface)
        {
            delete Ri();
        }
    }
    if (m_OwnsRenderDataFactory)
    {
        delete CRenderDataFactory::GetInstance();
    }
    if (m_OwnsConfigManager)
    {
        delete CConfigManager::GetInstance();
    }
    // Clears the shared view's camera only if it is still this display's; a camera stored there by
    // someone else in the meantime stays.
    CNode* viewed = m_Camera;
    GetDisplayView().m_Camera.compare_exchange_strong(viewed, nullptr);
    if (m_OwnsRenderCommandStats)
    {
        delete CRenderCommandStats::GetInstance();
    }
    m_Lock.Destroy();
}

// ---- rendered counters ---------------------------------------------------------------

namespace
{
// Totals for the frame in progress. They are independent counts that publish no other data, so
// relaxed ordering is enough even when several threads add to them.
std::atomic<u32> s_FrameVertices{0};
std::atomic<u32> s_FrameFaces{0};
std::atomic<u32> s_FrameEntities{0};
std::atomic<u32> s_FrameBatches{0};
} // namespace

void CDisplay::CountRenderedBatch(u32 vertices, u32 faces)
{
    s_FrameVertices.fetch_add(vertices, std::memory_order_relaxed);
    s_FrameFaces.fetch_add(faces, std::memory_order_relaxed);
    s_FrameBatches.fetch_add(1, std::memory_order_relaxed);
}

// Entities are counted apart from batches because one entity may draw several; CountRenderedBatch
// adds the vertices and faces.
void CDisplay::CountRenderedEntity()
{
    s_FrameEntities.fetch_add(1, std::memory_order_relaxed);
}

// ---- debug state ---------------------------------------------------------------------

void CDisplay::SetShowFlag(u32 flag, bool on)
{
    if (flag < SHOW_FLAG_COUNT)
    {
        m_ShowFlags[flag].store(on, std::memory_order_relaxed);
    }
}

// An index out of range reads as off; the range test comes first so that the array is not touched.
bool CDisplay::GetShowFlag(u32 flag) const
{
    return flag < SHOW_FLAG_COUNT && m_ShowFlags[flag].load(std::memory_order_relaxed);
}

// Turns on the flags up to and including eShowSpecularMaps and turns off those after it. The order
// of the enum therefore decides the defaults: a flag inserted before eShowSpecularMaps starts on,
// one added after it starts off.
void CDisplay::ResetShowFlags()
{
    for (u32 flag = 0; flag < SHOW_FLAG_COUNT; ++flag)
    {
        m_ShowFlags[flag].store(flag <= eShowSpecularMaps, std::memory_order_relaxed);
    }
}

// Drops the highlight if it points at the given object, for use when that object is going away.
// Only addresses are compared, so the object is not dereferenced.
void CDisplay::ForgetHighlighted(const void* object)
{
    if (object == nullptr)
    {
        return;
    }
    CActor* actor = m_HighlightedActor.load(std::memory_order_acquire);
    if (static_cast<const void*>(actor) == object)
    {
        // The exchange succeeds only if the pointer is still the one just read, so a highlight set
        // by another thread in between is not wiped out.
        m_HighlightedActor.compare_exchange_strong(actor, nullptr);
    }
    CNode* node = m_HighlightedEntity.load(std::memory_order_acquire);
    if (static_cast<const void*>(node) == object)
    {
        m_HighlightedEntity.compare_exchange_strong(node, nullptr);
    }
}

// ---- slots ---------------------------------------------------------------------------

bool CDisplay::Init(u32 flags)
{
    m_InitFlags = flags;
    m_HDRTarget = (flags & INIT_HDR_TARGET) != 0;
    ResetShowFlags();
    CRenderInterface* ri = Ri();
    if (ri != nullptr)
    {
        ri->m_DisplayFlags = flags;
        // The targets are made before the render thread starts, so that thread does not begin
        // without them.
        ri->CreateRenderTargets();
        if ((flags & INIT_RENDER_THREAD) != 0)
        {
            ri->StartRenderThread();
        }
    }
    if (CTextureManager* textures = CTextureManager::GetInstance())
    {
        textures->SetStreaming((flags & INIT_ASYNC_TEXTURES) != 0);
    }
    if ((flags & INIT_FIXED_RENDER_SIZE) != 0)
    {
        m_FixedRenderSize = true;
    }
    // On failure the render targets made above are released again and m_Initialized stays unset;
    // nothing below this point has run.
    if (!Create(flags))
    {
        if (ri != nullptr)
        {
            ri->ReleaseRenderTargets();
        }
        return false;
    }
    // The batch, like the default materials and the debug font below, is made only when missing,
    // so a repeated Init keeps the existing one.
    if (m_SpriteBatch == nullptr)
    {
        m_SpriteBatch = CreateSpriteBatch(SPRITE_BATCH_SIZE);
    }
    SetDefaultViewport();
    // Both viewport copies start as the full display area. GetWidth and GetHeight depend on
    // m_FixedRenderSize, which has been settled above.
    m_Viewport = MakeViewport(GetWidth(), GetHeight());
    m_DefaultViewport = m_Viewport;
    FlashInit();
    CDisplayServices* services = GetDisplayServices();
    // Before the light manager, whose debug sphere draws with one of them.
    CreateDebugMaterials();
    services->InitLightManager();
    CreateDefaultMaterials();
    if (m_DebugFont == nullptr)
    {
        CreateDebugFont();
    }
    m_Initialized = true;
    // Queues the colour already held, so that the render side starts with the same value as
    // m_ClearColour.
    SetClearColor(m_ClearColour);
    services->InitParticleManager();
    return true;
}

// Takes the top left corner, while the sprite is positioned by its centre, hence the half-size
// shift: x = 100 with width 50 places the sprite at 125. The temporary sprite may die on return
// because DrawSprite writes its vertices into the batch straight away.
void CDisplay::DrawTexture(const TTextureHandle& texture, f32 x, f32 y, f32 width, f32 height, u32 colour,
                           s32 blendingMode)
{
    CSprite2D sprite;
    sprite.SetTexture(texture);
    sprite.SetSize(width, height);
    sprite.SetPosition(CKVector2(x + width * 0.5f, y + height * 0.5f));
    sprite.SetColour(colour);
    sprite.SetBlendingMode(blendingMode);
    DrawSprite(sprite);
}

CRenderStage* CDisplay::CreateDefaultRenderStage()
{
    return GetDisplayServices()->CreateDefaultRenderStage();
}

CShadowContext* CDisplay::CreateShadowContext(CLight* light, bool depth)
{
    return GetDisplayServices()->CreateShadowContext(light, depth);
}

CShadowContext* CDisplay::CreateGlobalShadowContext(CLight* light)
{
    return GetDisplayServices()->CreateGlobalShadowContext(light);
}

bool CDisplay::IsWideScreen()
{
    const u32 height = GetHeight();
    if (height == 0)
    {
        return false;
    }
    // Just above 4:3 (0x3FAAAAFF), so that exactly 4:3 is not wide.
    u32 bits = 0x3FAAAAFFu;
    f32 limit = 0.0f;
    // Copies the bit pattern into the float; reading it through a cast pointer would break the
    // aliasing rules.
    std::memcpy(&limit, &bits, sizeof(limit));
    return f32(GetWidth()) / f32(height) > limit;
}

// Queues the capture by file name. A null name, or one of NAME_SIZE characters or more, is ignored
// without a message, so the longest accepted name has NAME_SIZE - 1 characters.
void CDisplay::Screenshot(const char* fileName)
{
    if (fileName == nullptr || std::strlen(fileName) >= CDisplayRenderCommandScreenshot::NAME_SIZE)
    {
        return;
    }
    SubmitRenderCommand<CDisplayRenderCommandScreenshot>(fileName);
}

CSprite2DBatch* CDisplay::CreateSpriteBatch(u32 maxSprites)
{
    return new CSprite2DBatch(maxSprites);
}

void CDisplay::ShowFatalMessage(const char* text)
{
    JxHost::Win::MessageBox::PrepareForFatalBox();
    JxHost::Win::MessageBox::ShowError("Fatal error", text);
}

// ---- frames ----------------------------------------------------------------------------

void CDisplay::BeginFrame()
{
    m_RenderStarted = true;
    GetDisplayServices()->UploadPendingMaterials();
    // SwitchToNormalRenderSize clears the flag during a frame, so a display initialised with a
    // fixed size sets it again here. This must come before UpdateDefaultViewport, which reads the
    // size through it.
    if ((m_InitFlags & INIT_FIXED_RENDER_SIZE) != 0)
    {
        m_FixedRenderSize = true;
    }
    UpdateDefaultViewport();
    // The camera is re-sent every frame.
    SendCamera(false, nullptr);
    m_FrameSync.BeginFrame();
}

// Closes the frame: takes the counters, ends any open 2D section, runs the callback, draws the
// debug frame and overlay, and only then releases the sprite batch's buffer. The frame sync comes
// after all drawing, and its waiting time goes into the statistics.
void CDisplay::EndFrame()
{
    // The exchange reads and clears in one step, so a count added by another thread at this moment
    // lands either in this frame or in the next and is not lost.
    m_RenderedVertices = s_FrameVertices.exchange(0, std::memory_order_relaxed);
    m_RenderedFaces = s_FrameFaces.exchange(0, std::memory_order_relaxed);
    m_RenderedEntities = s_FrameEntities.exchange(0, std::memory_order_relaxed);
    m_RenderedBatches = s_FrameBatches.exchange(0, std::memory_order_relaxed);
    if (m_2DCount != 0)
    {
        // Forces the nesting depth to the outermost level, so that one End2D call flushes the
        // sprites and queues the closing command however many Begin2D calls were left open.
        m_2DCount = 1;
        End2D();
        m_2DCount = 0;
    }
    if (m_EndFrameCallback != nullptr)
    {
        m_EndFrameCallback();
    }
    m_LineBatch.ReleaseBuffer();
    if (m_DebugFrame)
    {
        DrawSafeAreaFrame();
    }
    if (m_OverlayFlags != 0)
    {
        DrawOverlay();
    }
    m_RenderStarted = false;
    if (m_SpriteBatch != nullptr)
    {
        m_SpriteBatch->ReleaseBuffer();
    }
    const s64 waited = m_FrameSync.EndFrame();
    if ((m_InitFlags & INIT_FIXED_RENDER_SIZE) != 0)
    {
        m_FixedRenderSize = true;
    }
    CRenderInterface* ri = Ri();
    m_Statistics.Update(KSystem::GetTicks(), waited, ri != nullptr ? ri->GetRenderFrameTime() : 0.0f,
                        ri != nullptr ? ri->GetGpuFrameTime() : 0.0f);
}

// Queues a sync command and then drains the render ring, so commands queued earlier have been
// dealt with before the caller goes on to destroy things. Without a render interface there is no
// ring to drain.
void CDisplay::SyncGPU()
{
    SubmitRenderCommand<CDisplayRenderCommandSyncGPU>();
    if (CRenderInterface* ri = Ri())
    {
        ri->DrainRing(ri->GetRenderRing());
    }
}

// Sections nest, and only the outermost pair queues commands: for Begin, Begin, End, End the count
// goes 1, 2, 1, 0, with commands at the first and last call. Lines collected earlier are flushed
// first so that they are drawn before the 2D state begins.
void CDisplay::Begin2D()
{
    if (m_2DCount == 0)
    {
        m_LineBatch.Flush();
        SubmitRenderCommand<CDisplayRenderCommandBegin2D>();
    }
    m_2DCount += 1;
}

void CDisplay::End2D()
{
    // An unmatched End2D is a caller error: the count never wraps.
    if (m_2DCount == 0)
    {
        return;
    }
    if (m_2DCount == 1)
    {
        if (m_SpriteBatch != nullptr)
        {
            // Sprites still in the batch must go out before the command that ends the 2D state, or
            // they would be drawn without it.
            m_SpriteBatch->Flush();
        }
        SubmitRenderCommand<CDisplayRenderCommandEnd2D>();
    }
    m_2DCount -= 1;
}

// ---- state -------------------------------------------------------------------------------

void CDisplay::SetVSync(bool enabled)
{
    m_VSync = enabled;
    SubmitRenderCommand<CDisplayRenderCommandSetVSync>(m_VSync, m_SwapInterval);
}

// Changes the interval from the constructor's 2 to 1 and sends it together with the current on/off
// setting, since the command carries both.
void CDisplay::SetVSyncInterval()
{
    m_SwapInterval = 1;
    SubmitRenderCommand<CDisplayRenderCommandSetVSync>(m_VSync, m_SwapInterval);
}

// Null is allowed and clears the stored camera; SendCamera then returns without queuing a command.
void CDisplay::SetCamera(CCamera* camera)
{
    SendCamera(true, camera);
}

// To be called before a camera is destroyed. It does nothing and returns false unless the given
// camera is the current one, so forgetting an old camera leaves its replacement in place.
bool CDisplay::ForgetCamera(CCamera* camera)
{
    KSystem::CMutexScope guard(m_Lock);
    if (camera == nullptr || m_Camera != camera)
    {
        return false;
    }
    StoreCamera(nullptr);
    return true;
}

// Updates the display's pointer and the shared view's together. The caller must hold m_Lock, as
// ForgetCamera and SendCamera do, or the two could end up naming different cameras.
void CDisplay::StoreCamera(CCamera* camera)
{
    m_Camera = camera;
    GetDisplayView().m_Camera.store(camera, std::memory_order_release);
}

// The camera is brought up to date and copied under the lock, so that once
// ForgetCamera has returned no other thread touches it again; the copy is
// queued outside it, since the ring may wait for the render thread.
void CDisplay::SendCamera(bool replace, CCamera* camera)
{
    // Declared outside the locked block so that the copy is still there when the command is queued
    // after the lock is released.
    CCamera sent;
    {
        KSystem::CMutexScope guard(m_Lock);
        if (replace)
        {
            StoreCamera(camera);
        }
        // This test follows the store, so a new camera is remembered even when there is no render
        // interface to send it to.
        if (m_Camera == nullptr || Ri() == nullptr)
        {
            return;
        }
        m_Camera->Update(0.0f);
        sent.CopyFrom(m_Camera);
    }
    SubmitRenderCommand<CDisplayRenderCommandSetCamera>(&sent);
}

CCamera* CDisplay::GetCamera()
{
    KSystem::CMutexScope guard(m_Lock);
    return m_Camera;
}

// The render thread gets the size it is rendering at now; other threads get the fixed render size
// or the back buffer size, depending on m_FixedRenderSize. Without a render interface the answer
// is 1 rather than 0, so ratios built from it stay finite.
u32 CDisplay::GetWidth()
{
    CRenderInterface* ri = Ri();
    if (ri == nullptr)
    {
        return 1;
    }
    if (OnRenderThread())
    {
        return ri->m_RenderWidth;
    }
    return m_FixedRenderSize ? ri->GetRenderWidth() : ri->GetBackBufferWidth();
}

u32 CDisplay::GetHeight()
{
    CRenderInterface* ri = Ri();
    if (ri == nullptr)
    {
        return 1;
    }
    if (OnRenderThread())
    {
        return ri->m_RenderHeight;
    }
    return m_FixedRenderSize ? ri->GetRenderHeight() : ri->GetBackBufferHeight();
}

// Ratio of the current width to the reference width: 1920 pixels against the default 1280 gives
// 1.5.
f32 CDisplay::GetScaleX()
{
    return f32(GetWidth()) / f32(m_ReferenceWidth);
}

f32 CDisplay::GetScaleY()
{
    return f32(GetHeight()) / f32(m_ReferenceHeight);
}

// A zero in either dimension leaves both unchanged, because GetScaleX and GetScaleY divide by
// these values.
void CDisplay::SetReferenceSize(u32 width, u32 height)
{
    if (width == 0 || height == 0)
    {
        return;
    }
    m_ReferenceWidth = width;
    m_ReferenceHeight = height;
}

// Builds a viewport covering the whole area from the origin. The aspect is width over height,
// 1.7778 for 1280 x 720, and falls back to 1 when the height is zero.
SViewport CDisplay::MakeViewport(u32 width, u32 height) const
{
    const f32 aspect = height != 0 ? f32(width) / f32(height) : 1.0f;
    return SViewport{0, 0, width, height, 0.0f, 1.0f, aspect};
}

void CDisplay::UpdateDefaultViewport()
{
    m_DefaultViewport = MakeViewport(GetWidth(), GetHeight());
}

void CDisplay::SetViewport(const SViewport& viewport)
{
    // The render thread applies at once and leaves the display's copy alone.
    if (!OnRenderThread())
    {
        // Sprites and lines already collected belong to the old viewport, so they are flushed
        // before the new one is queued.
        if (m_SpriteBatch != nullptr)
        {
            m_SpriteBatch->Flush();
        }
        m_LineBatch.Flush();
        m_Viewport = viewport;
        GetDisplayView().m_Viewport = viewport;
    }
    SubmitRenderCommand<CDisplayRenderCommandSetViewport>(viewport);
}

void CDisplay::SetDefaultViewport()
{
    SubmitRenderCommand<CDisplayRenderCommandSetDefaultViewport>();
}

void CDisplay::SetClearColor(u32 argb)
{
    m_ClearColour = argb;
    SubmitRenderCommand<CDisplayRenderCommandSetClearColor>(argb);
}

void CDisplay::EnableFog(bool on)
{
    SubmitRenderCommand<CDisplayRenderCommandEnableFog>(on);
}

void CDisplay::SetFogParam(u32 colour, f32 a, f32 b, f32 c)
{
    m_FogColour = colour;
    m_FogA = a;
    m_FogB = b;
    m_FogC = c;
    SubmitRenderCommand<CDisplayRenderCommandSetFogParam>(colour, a, b, c);
}

// Returns the display's own copy from the last SetFogParam, or the constructor's defaults. Each
// output pointer may be null if the caller does not need that value.
void CDisplay::GetFogParam(u32* colour, f32* a, f32* b, f32* c) const
{
    if (colour != nullptr)
    {
        *colour = m_FogColour;
    }
    if (a != nullptr)
    {
        *a = m_FogA;
    }
    if (b != nullptr)
    {
        *b = m_FogB;
    }
    if (c != nullptr)
    {
        *c = m_FogC;
    }
}

void CDisplay::SetDisableFilteringOn2D(bool on)
{
    m_DisableFilteringOn2D = on;
    SubmitRenderCommand<CDisplayRenderCommandSetDisableFilteringOn2D>(on);
}

void CDisplay::SetInverseCullMode(bool on)
{
    SubmitRenderCommand<CDisplayRenderCommandSetInverseCullMode>(on);
}

void CDisplay::SetCullingMode(s32 mode)
{
    SubmitRenderCommand<CDisplayRenderCommandSetCullingMode>(mode);
}

void CDisplay::SetBlendingMode(s32 mode)
{
    SubmitRenderCommand<CDisplayRenderCommandSetBlendingMode>(mode);
}

void CDisplay::SetClampingMode(s32 mode, u32 sampler)
{
    SubmitRenderCommand<CDisplayRenderCommandSetClampingMode>(mode, sampler);
}

void CDisplay::SetFilteringMode(s32 mode)
{
    SubmitRenderCommand<CDisplayRenderCommandSetFilteringMode>(mode, 0u);
}

void CDisplay::SetDepthBias(f32 bias)
{
    SubmitRenderCommand<CDisplayRenderCommandSetDepthBias>(bias);
}

void CDisplay::Grab(TTextureHandle texture)
{
    SubmitRenderCommand<CDisplayRenderCommandGrab>(texture.GetDescriptor());
}

// While a texture is the target, the default viewport takes the texture's size; EndRenderToTexture
// sets it back to the display's. With a handle that has no texture the viewport is left alone, but
// the command is still queued.
void CDisplay::BeginRenderToTexture(TTextureHandle texture, bool clear)
{
    if (const CTexture* shown = texture.GetTexture())
    {
        m_DefaultViewport = MakeViewport(shown->GetWidth(), shown->GetHeight());
    }
    SubmitRenderCommand<CDisplayRenderCommandBeginRenderToTexture>(texture.GetDescriptor(), clear);
}

void CDisplay::EndRenderToTexture()
{
    UpdateDefaultViewport();
    SubmitRenderCommand<CDisplayRenderCommandEndRenderToTexture>(false);
}

void CDisplay::ClearZBuffer()
{
    SubmitRenderCommand<CDisplayRenderCommandClearZBuffer>();
}

void CDisplay::ClearZBufferRect(const CKVector2& position, const CKVector2& size)
{
    SubmitRenderCommand<CDisplayRenderCommandClearZBufferRect>(position, size);
}

void CDisplay::ClearBackBuffer(u32 colour, bool clearDepth)
{
    SubmitRenderCommand<CDisplayRenderCommandClearBackBuffer>(colour, clearDepth);
}

// Lasts until EndFrame at the latest when the display was initialised with a fixed render size,
// because the flag is then set again.
void CDisplay::SwitchToNormalRenderSize()
{
    m_FixedRenderSize = false;
    SubmitRenderCommand<CDisplayRenderCommandSwitchToNormalRenderSize>();
}

namespace
{
// Replaces the allocator pushed by an earlier call instead of stacking another, and never pops the
// bottom one. From depth 1 the first call pushes to 2; the next pops to 1 and pushes to 2 again.
void ReplaceTopAllocator(KMemory::CAllocator* allocator)
{
    if (KMemory::GetAllocatorStackCount() > 1)
    {
        KMemory::PopAllocator();
    }
    KMemory::PushAllocator(allocator);
}
} // namespace

// The change is queued so that it is made by the thread that executes the commands, in order with
// those around it. Nothing happens without a render thread or with a null allocator. Only the
// pointer is kept, so the allocator must outlive its use there.
void CDisplay::SetRenderThreadAllocator(KMemory::CAllocator* allocator)
{
    class CDisplayRenderCommandSetRenderThreadAllocator final : public CRenderCommand
    {
    public:
        explicit CDisplayRenderCommandSetRenderThreadAllocator(KMemory::CAllocator* allocator)
            : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Allocator(allocator)
        {
        }
        void Execute() override { ReplaceTopAllocator(m_Allocator); }
        const char* GetName() const override { return "CDisplayRenderCommandSetRenderThreadAllocator"; }

    private:
        KMemory::CAllocator* m_Allocator;
    };
    CRenderInterface* ri = Ri();
    if (ri == nullptr || !ri->HasRenderThread() || allocator == nullptr)
    {
        return;
    }
    SubmitRenderCommand<CDisplayRenderCommandSetRenderThreadAllocator>(allocator);
}

// ---- Flash ---------------------------------------------------------------------------------

void CDisplay::FlashInit()
{
    CTextureManager* textures = CTextureManager::GetInstance();
    // The gradient is built once; a later call finds the descriptor and only queues the init
    // command again.
    if (textures != nullptr && m_FlashGradient.GetDescriptor() == nullptr)
    {
        textures->CreateEmptyTexture(FLASH_GRADIENT_NAME, false, FLASH_GRADIENT_WIDTH, FLASH_GRADIENT_HEIGHT,
                                     CTexture::eFormatARGB32, &m_FlashGradient);
        CTexture* texture =
            m_FlashGradient.GetDescriptor() != nullptr ? m_FlashGradient.GetDescriptor()->GetOwnedTexture() : nullptr;
        u32* pixels = texture != nullptr ? static_cast<u32*>(texture->Lock()) : nullptr;
        if (pixels != nullptr)
        {
            // The row pitch is in bytes and may exceed the visible width, so it is converted to
            // 32-bit words and used to step between rows.
            const u32 pitch = texture->GetRowPitch() / 4;
            for (u32 y = 0; y < FLASH_GRADIENT_HEIGHT; ++y)
            {
                for (u32 x = 0; x < FLASH_GRADIENT_WIDTH; ++x)
                {
                    // White with an alpha that rises from left to right: x = 0 gives 0x00FFFFFF
                    // and the last column gives 0xFFFFFFFF. Dividing by the width minus one is
                    // what makes the last column reach exactly 255.
                    pixels[y * pitch + x] = (255u * x / (FLASH_GRADIENT_WIDTH - 1)) << 24 | 0x00FFFFFFu;
                }
            }
            texture->Unlock();
        }
    }
    SubmitRenderCommand<CDisplayRenderCommandFlashInit>(m_FlashGradient.GetDescriptor());
}

// The state sent with each primitive holds only the raw descriptor, so it is refreshed from the
// handle here, after the handle has been assigned.
void CDisplay::SetFlashTexture(const TTextureHandle& texture)
{
    m_FlashTexture = texture;
    m_FlashState.m_Texture = m_FlashTexture.GetDescriptor();
}

// Returns a 16-byte aligned array of count vertices to fill before calling FlashDrawPrimitive, or
// null for a zero count or a failed allocation. The display owns the array until then; the caller
// must neither free it nor use it after the draw.
SSpriteVertex* CDisplay::BeginFlashPrimitive(u32 count, u32 type)
{
    if (count == 0)
    {
        return nullptr;
    }
    // A primitive begun and never drawn is dropped.
    KMemory::Free(m_FlashVertices);
    m_FlashVertices = static_cast<SSpriteVertex*>(KMemory::Alloc(uptr(count) * sizeof(SSpriteVertex), 16));
    if (m_FlashVertices == nullptr)
    {
        return nullptr;
    }
    // The caller writes the positions; the rest of each vertex is the plain
    // white one the Flash effect multiplies by the primitive's colour.
    for (u32 i = 0; i < count; ++i)
    {
        m_FlashVertices[i] = SSpriteVertex{0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f};
    }
    m_FlashBuilding = true;
    m_FlashType = type;
    m_FlashVertexCount = count;
    return m_FlashVertices;
}

// Hands the vertex array over with the command, so the calling methods neither free it nor touch
// it afterwards.
void CDisplay::SubmitFlashPrimitive(SSpriteVertex* vertices, u32 count, u32 type)
{
    SubmitRenderCommand<CDisplayRenderCommandRenderFlashDrawPrimitive>(m_FlashState, type, vertices, count);
}

// Does nothing unless a primitive was begun, so a second call in a row is harmless. The member is
// cleared before submitting, which keeps the next BeginFlashPrimitive or the destructor from
// freeing an array that now belongs to the command.
void CDisplay::FlashDrawPrimitive()
{
    if (!m_FlashBuilding)
    {
        return;
    }
    m_FlashBuilding = false;
    SSpriteVertex* vertices = m_FlashVertices;
    m_FlashVertices = nullptr;
    SubmitFlashPrimitive(vertices, m_FlashVertexCount, m_FlashType);
}

// Draws from the caller's array by way of a private copy, so that array can be reused as soon as
// this returns. A primitive begun with BeginFlashPrimitive is not disturbed. If the copy cannot be
// allocated, nothing is drawn.
void CDisplay::FlashDrawVertices(u32 count, u32 type, const SSpriteVertex* vertices)
{
    if (count == 0 || vertices == nullptr)
    {
        return;
    }
    SSpriteVertex* copy = static_cast<SSpriteVertex*>(KMemory::Alloc(uptr(count) * sizeof(SSpriteVertex), 16));
    if (copy == nullptr)
    {
        return;
    }
    std::memcpy(copy, vertices, uptr(count) * sizeof(SSpriteVertex));
    SubmitFlashPrimitive(copy, count, type);
}

void CDisplay::FlashBeginMask()
{
    SubmitRenderCommand<CDisplayRenderCommandFlashBeginMask>();
}

void CDisplay::FlashEndMask()
{
    SubmitRenderCommand<CDisplayRenderCommandFlashEndMask>();
}

void CDisplay::FlashDisableMask()
{
    SubmitRenderCommand<CDisplayRenderCommandFlashDisableMask>();
}

// ---- sprites ---------------------------------------------------------------------------------

void CDisplay::DrawSprite(CSprite2D& sprite)
{
    if (m_SpriteBatch == nullptr)
    {
        return;
    }
    const TTextureHandle texture = sprite.GetTexture();
    // The state has to be set before the quad is allocated, so that the quad falls under it. The
    // middle argument is true when the colour is not fully opaque: 0x80FFFFFF has alpha 128 and
    // gives true, 0xFFFFFFFF gives false.
    m_SpriteBatch->SetState(texture, (sprite.GetColour() >> 24) < 255, sprite.GetBlendingMode());
    sprite.BuildVertices(m_SpriteBatch->AllocQuad());
}

// ---- materials -----------------------------------------------------------------------------

void CDisplay::CreateDefaultMaterials()
{
    CDisplayServices* services = GetDisplayServices();
    // Selects the effect variants that match the depth texture's format. A slot that is already
    // filled keeps the effect it was made with.
    const bool f32Depth = IsDepthTextureFloat();
    if (m_DefaultMaterials[0] == nullptr)
    {
        m_DefaultMaterials[0] =
            services->CreateDefaultMaterial("z_shadowStandard_kavu_intern", f32Depth ? "render_z_f32" : "render_z");
    }
    if (m_DefaultMaterials[1] == nullptr)
    {
        m_DefaultMaterials[1] = services->CreateDefaultMaterial(
            "z_punch_shadowStandard_kavu_intern", f32Depth ? "render_z_punchthrough_f32" : "render_z_punchthrough");
    }
}

namespace
{
// One debug material: its slot in m_DebugMaterials, the name it is created under and its effect.
// The slot is stored explicitly, so the order of creation need not follow the enum.
struct SDebugMaterialEntry
{
    u32 m_Index;
    const char* m_Name;
    const char* m_Effect;
};

// In the order they are made.
constexpr SDebugMaterialEntry DEBUG_MATERIALS[CDisplay::DEBUG_MATERIAL_COUNT] = {
    {CDisplay::eDebugMaterialWireframe, "__debug_mesh_wireframe", "debug_wireframe"},
    {CDisplay::eDebugMaterialMipmap, "__debug_mipmap", "debug_mipmap"},
    {CDisplay::eDebugMaterialOverdraw, "__debug_overdraw", "debug_overdraw"},
    {CDisplay::eDebugMaterialLightPassCount, "__debug_light_pass_count", "debug_light_pass_count"},
    {CDisplay::eDebugMaterialTextureDensity, "__debug_texture_density", "debug_texture_density"},
    {CDisplay::eDebugMaterialAmbientSpheres, "__debug_ambient_spheres", "debug_ambient_sh"},
};

constexpr f32 DENSITY_LIMITS[3] = {0.0f, 100.0f, 200.0f};
} // namespace

void CDisplay::CreateDebugMaterials()
{
    CDisplayServices* services = GetDisplayServices();
    for (const SDebugMaterialEntry& entry : DEBUG_MATERIALS)
    {
        if (m_DebugMaterials[entry.m_Index] == nullptr)
        {
            m_DebugMaterials[entry.m_Index] = services->CreateDebugMaterial(entry.m_Name, entry.m_Effect);
        }
    }
    // Fills in the density thresholds if the effect has a matching parameter. The type check
    // matters because three floats are written; a missing parameter or another type leaves the
    // material as created.
    IMaterial* density = m_DebugMaterials[eDebugMaterialTextureDensity];
    CParameter* limits =
        density != nullptr ? density->GetSettings().FindByHash(KCRC32::Hash("DensityLimits")) : nullptr;
    if (limits != nullptr && limits->m_Type == PARAM_VECTOR3)
    {
        density->GetSettings().SetValue(*limits, DENSITY_LIMITS, sizeof DENSITY_LIMITS);
        density->MarkChanged();
    }
}

void CDisplay::ReleaseDebugMaterials()
{
    // Iterates by reference so that the array slots themselves become null, which makes a second
    // call harmless and lets CreateDebugMaterials fill them again.
    for (IMaterial*& material : m_DebugMaterials)
    {
        if (material != nullptr)
        {
            GetDisplayServices()->ReleaseDebugMaterial(material);
            material = nullptr;
        }
    }
}

// ---- fatal path ------------------------------------------------------------------------------

const char* CDisplay::GetFeatureName(s32 kind)
{
    switch (kind)
    {
    case FEATURE_INT_Z:
        return "Int Z";
    case FEATURE_VERTEX_SHADER_3:
        return "Vertex Shader 3";
    case FEATURE_PIXEL_SHADER_3:
        return "Pixel Shader 3";
    default:
        return "unknown";
    }
}

// Cuts the text to outSize and terminates it, as snprintf does. A null resultText counts as empty,
// so FEATURE_INT_Z then gives "Error  : video card doesn't support Int Z", with two spaces after
// Error.
void CDisplay::FormatUnsupportedFeature(char* out, u32 outSize, const char* resultText, s32 kind)
{
    std::snprintf(out, outSize, "Error %s : video card doesn't support %s", resultText != nullptr ? resultText : "",
                  GetFeatureName(kind));
}

// Adds the device's own error text only for a non-zero code and when there is a render interface
// to translate it. The message is built on the stack, so this path allocates no memory for it.
void CDisplay::ReportUnsupportedFeature(s32 resultCode, s32 kind)
{
    const char* resultText = "";
    CRenderInterface* ri = Ri();
    if (resultCode != 0 && ri != nullptr)
    {
        resultText = ri->DeviceErrorToText(resultCode);
    }
    char text[FATAL_TEXT_SIZE];
    FormatUnsupportedFeature(text, sizeof(text), resultText, kind);
    FatalError(text, kind);
}

void CDisplay::FatalError(const char* text, s32 kind)
{
    const char* shown = text != nullptr ? text : "";
    // The message box appears only when no fatal error hook is installed and crash messages are
    // enabled; the engine's fatal handler is called in either case.
    if (GetFatalErrorHook() == nullptr && KSystem::IsCrashMessageEnabled())
    {
        ShowFatalMessage(shown);
    }
    // Qualified because the plain name would find this member function instead of the namespace's,
    // which takes its arguments in the other order.
    Kavu::FatalError(kind, shown);
}

// ---- rings ---------------------------------------------------------------------------------

bool CDisplay::IsRenderRingEmpty()
{
    CRenderInterface* ri = Ri();
    return ri == nullptr || ri->GetRenderRing().IsEmpty();
}

u32 CDisplay::GetRenderRingUsedSize()
{
    CRenderInterface* ri = Ri();
    return ri != nullptr ? ri->GetRenderRing().GetUsedSize() : 0;
}

// Must be called on the update thread itself, since it records the calling thread's id. The thread
// is given the render ring only when a render thread exists.
void CDisplay::BindUpdateThread()
{
    SetUpdateThreadId(KSystem::CThread::GetCurrentThreadId());
    CRenderInterface* ri = Ri();
    if (ri != nullptr && ri->HasRenderThread())
    {
        SetThreadRenderRing(&ri->GetRenderRing());
    }
}

void CDisplay::BindLoadingRing()
{
    if (CRenderInterface* ri = Ri())
    {
        ri->BindLoadingRing();
    }
}

} // namespace Kavu
