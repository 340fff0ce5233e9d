/*
 * Holds the lights in untextured, textured and disabled lists and runs the update and draw passes
 * over the first two. UpdateLights collects the vertex copies while it holds the lock and submits
 * them as render commands after releasing it. Render draws untextured lights into the light
 * buffer, scales it down and composites it, then draws the textured lights on top. One recursive
 * lock covers the lists and the painter, so lights may call back into the manager from inside a
 * pass. Lights still listed when the manager is destroyed are deleted by it.
 */
#include "jx_app/lights/game_shadow_light_manager.h"

#include "jx_diagnostics/tracer/jx_tracer.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/texture/kavu_texture.h"

#include <algorithm>

namespace game
{

namespace
{
// Indexed by EList, so the order must follow the enum.
const char* const LIGHT_LIST_NAMES[CShadow2DLightManager::LIST_COUNT] = {"untextured", "textured", "disabled"};
constexpr u32 LIGHT_BUFFER_FORMAT_ARGB32 = Kavu::CTexture::eFormatARGB32;

u32 LightListMaximum(CShadow2DLightManager::EList list)
{
    return list == CShadow2DLightManager::eDisabled ? CShadow2DLightManager::MAX_DISABLED
                                                    : CShadow2DLightManager::MAX_ACTIVE;
}
} // namespace

// ---- light buffer -------------------------------------------------------------------

CShadow2DLightBuffer::CShadow2DLightBuffer(CShadow2DLightManager* manager, u32 width, u32 height)
    : m_Manager(manager), m_Width(std::max(1u, width)), m_Height(std::max(1u, height))
{
    // Only this key is kept; the two lookups after it discard theirs.
    KavuHD::FindPostProcessEffect("hdr_down_scale_2x2", &m_DownScaleKey);
    u32 unused = 0;
    KavuHD::FindPostProcessEffect("without_shadow_shader", &unused);
    KavuHD::FindPostProcessEffect("hdr_separatable_blur_2", &unused);
    if (Kavu::CPostProcessManager* pool = Kavu::CPostProcessManager::GetInstance())
    {
        // The manager pointer goes along with the request, and Release passes the same pointer
        // when it gives the target back.
        pool->GetRenderTarget(&m_LightBuffer, m_Manager, m_Width, m_Height, LIGHT_BUFFER_FORMAT_ARGB32);
    }
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        // These two are fetched by name from the texture manager, not from the pool, so Release
        // only drops the handles.
        textures->GetTextureHandle("_PingHalfSize", &m_Ping);
        textures->GetTextureHandle("_PongHalfSize", &m_Pong);
    }
}

CShadow2DLightBuffer::~CShadow2DLightBuffer()
{
    Release();
}

void CShadow2DLightBuffer::Release()
{
    if (Kavu::CPostProcessManager* pool = Kavu::CPostProcessManager::GetInstance())
    {
        pool->ReleaseRenderTarget(&m_LightBuffer, m_Manager);
    }
    m_LightBuffer.Release();
    m_Ping.Release();
    m_Pong.Release();
}

// ---- manager ------------------------------------------------------------------------

CShadow2DLightManager::CShadow2DLightManager()
{
    // The lock exists before the buffer and the painter are given this manager.
    m_Lock.Create();
    KavuHD::FindPostProcessEffect("light_shader", &m_LightEffectKey);
    KavuHD::FindPostProcessEffect("textured_light_shader", &m_TexturedLightEffectKey);
    // Without a render interface the buffer is created with a size of 1 x 1.
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    m_Buffer = std::make_unique<CShadow2DLightBuffer>(this, ri != nullptr ? ri->GetRenderWidth() : 1,
                                                      ri != nullptr ? ri->GetRenderHeight() : 1);
    m_DevicePainter = MakeDeviceLightPainter(this);
    m_Painter = m_DevicePainter.get();
}

CShadow2DLightManager::~CShadow2DLightManager()
{
    // The lists are emptied under the lock, so a pass sees either all the lights or none. A light
    // must be in one list only, or it would be deleted twice below.
    std::vector<CShadow2DLight*> lights;
    {
        KSystem::CMutexScope guard(m_Lock);
        for (std::vector<CShadow2DLight*>& list : m_Lists)
        {
            lights.insert(lights.end(), list.begin(), list.end());
            list.clear();
        }
    }
    // Outside the lock: a light's arrays leave through render commands.
    for (CShadow2DLight* light : lights)
    {
        delete light;
    }
    m_Buffer.reset();
    // Last, because each light's destructor still takes this lock through RemoveFromManager.
    m_Lock.Destroy();
}

// Takes over the copy. During UpdateLights it is only noted, since the lock is held; UpdateLights
// calls this again for each entry once m_Updating is false, and then the command is submitted.
void CShadow2DLightManager::QueueCopy(CShadow2DLight* light, void* copy, void* destination, u32 bytes)
{
    if (m_Updating)
    {
        m_PendingCopies.push_back({light, copy, destination, bytes});
        return;
    }
    if (light->IsTextured())
    {
        Kavu::SubmitRenderCommand<CShadow2DBeamLightRenderCommand>(light, copy, destination, bytes);
        return;
    }
    Kavu::SubmitRenderCommand<CShadow2DPositionalLightRenderCommand>(light, copy, destination, bytes);
}

// Null brings back the built-in device painter. Another painter is kept as a plain pointer, so it
// must stay alive until it is replaced. The lock keeps the change out of a running pass.
void CShadow2DLightManager::SetPainter(IShadowLightPainter* painter)
{
    KSystem::CMutexScope guard(m_Lock);
    m_Painter = painter != nullptr ? painter : m_DevicePainter.get();
}

// Returns false when the light is already in the list or the list is full. The duplicate test
// comes first, so a light that is already listed causes no warning.
bool CShadow2DLightManager::Append(EList list, CShadow2DLight* light)
{
    KSystem::CMutexScope guard(m_Lock);
    std::vector<CShadow2DLight*>& lights = m_Lists[list];
    if (std::find(lights.begin(), lights.end(), light) != lights.end())
    {
        return false;
    }
    if (lights.size() >= LightListMaximum(list))
    {
        KTrace(0, KDebug::eTypeWarning, "2-D lights: the %s list is full (%u), a light is refused\n",
               LIGHT_LIST_NAMES[list], LightListMaximum(list));
        return false;
    }
    lights.push_back(light);
    return true;
}

bool CShadow2DLightManager::Contains(EList list, const CShadow2DLight* light) const
{
    KSystem::CMutexScope guard(m_Lock);
    const std::vector<CShadow2DLight*>& lights = m_Lists[list];
    return std::find(lights.begin(), lights.end(), light) != lights.end();
}

// Fills the gap with the last entry, so nothing is shifted but the order changes: removing B from
// A, B, C, D leaves A, D, C. A light that is not in the list is ignored.
void CShadow2DLightManager::Remove(EList list, const CShadow2DLight* light)
{
    KSystem::CMutexScope guard(m_Lock);
    std::vector<CShadow2DLight*>& lights = m_Lists[list];
    auto it = std::find(lights.begin(), lights.end(), light);
    if (it == lights.end())
    {
        return;
    }
    *it = lights.back();
    lights.pop_back();
}

void CShadow2DLightManager::UpdateLights(u32 elapsedMs)
{
    {
        KSystem::CMutexScope guard(m_Lock);
        m_Updating = true;
        for (EList list : {eUntextured, eTextured})
        {
            // Update must not add or remove lights: the lock is recursive and would not stop it,
            // and the loop's iterators would become invalid.
            for (CShadow2DLight* light : m_Lists[list])
            {
                if (light->IsBuilt())
                {
                    light->Update(elapsedMs);
                }
            }
        }
        m_Updating = false;
        // m_SubmittedCopies was cleared at the end of the last call, so the swap leaves
        // m_PendingCopies empty and both vectors keep their storage for reuse.
        m_SubmittedCopies.swap(m_PendingCopies);
    }
    // The lights are the main thread's to delete, and it is here: the
    // render-side arrays the copies target are still alive.
    for (const SPendingCopy& p : m_SubmittedCopies)
    {
        QueueCopy(p.m_Light, p.m_Copy, p.m_Destination, p.m_Bytes);
    }
    m_SubmittedCopies.clear();
}

void CShadow2DLightManager::Render()
{
    m_Drawn.store(0, std::memory_order_release);
    // Held for the whole pass: a light cannot leave the lists, and so cannot be destroyed, while
    // it is being drawn.
    KSystem::CMutexScope guard(m_Lock);
    // With no active lights the painter is not touched, and this does not count as a skipped
    // composite.
    if (m_Lists[eUntextured].empty() && m_Lists[eTextured].empty())
    {
        return;
    }
    IShadowLightPainter* painter = m_Painter;
    if (painter != nullptr)
    {
        painter->BeginLightBuffer();
    }
    for (CShadow2DLight* light : m_Lists[eUntextured])
    {
        if (light->IsBuilt())
        {
            light->Render();
        }
    }
    // Read before the textured lights are drawn, so beams alone do not trigger a composite.
    const bool drew = m_Drawn.load(std::memory_order_acquire) > 0;
    if (painter != nullptr)
    {
        // Called even if nothing was drawn, to match BeginLightBuffer.
        painter->EndLightBuffer();
        for (s32 pass = 0; drew && pass < m_DownScalePasses; ++pass)
        {
            painter->DownScale();
        }
        // Without an untextured light drawn the half-size target still holds
        // the other manager's or the glow stage's image: no composite.
        if (drew)
        {
            painter->Composite();
        }
    }
    if (!drew)
    {
        ++m_SkippedComposites;
    }
    // Drawn after the light buffer is closed and composited, so beams are not scaled down with the
    // other lights.
    for (CShadow2DLight* light : m_Lists[eTextured])
    {
        if (light->IsBuilt())
        {
            light->Render();
        }
    }
}

} // namespace game
