/*
 * Ties each sprite's video to a quad or a material, and hands the quads from the main thread to
 * the render thread. A sprite joins one of the manager's lists when made and leaves it when
 * destroyed. Once a frame the manager's Update moves the clips and then the sprites, which rebuild
 * changed quads; PublishFrame after it copies the results, and Render picks up the newest copy.
 * Within a sprite, m_Active decides whether its video gets any time, apart from a video still
 * waiting to start.
 */
#include "jx_app/video_sprite/game_video_sprite.h"

#include "jx_app/settings/game_settings.h"

#include "host/video/video.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/render/kavu_render_interface.h"

#include <cstdio>

namespace game
{

// ---- sprite -----------------------------------------------------------------------------------

CVideoSprite3dBase::CVideoSprite3dBase(CVideoSprite3dManager* manager)
    : m_Video(new CVideoTexture()), m_Manager(manager)
{
    if (m_Manager != nullptr)
    {
        // When the list is full the sprite still exists, but the manager neither updates nor draws
        // it.
        m_InList = m_Manager->Join(this, false);
    }
    // m_Dirty starts false, so the first quad has to be built here.
    BuildQuad(m_Position, m_Width, m_Height, m_Vertices);
}

CVideoSprite3dBase::~CVideoSprite3dBase()
{
    if (m_Manager != nullptr)
    {
        // Leaving first keeps the manager from reaching a sprite whose video is going away.
        m_Manager->Leave(this);
    }
    m_Video->Stop();
    CVideoSprite3dManager::RetireVideo(m_Video);
}

void CVideoSprite3dBase::BuildQuad(const CKVector3& p, f32 w, f32 h, SVideoSpriteVertex out[4])
{
    // Corners run upper left, lower left, upper right, lower right, with v growing as z falls.
    // Centre (10, 0, 5), width 4 and height 2 give x 8 and 12, z 6 and 4.
    out[0] = {p.x - w / 2, p.y, p.z + h / 2, 0, 0};
    out[1] = {p.x - w / 2, p.y, p.z - h / 2, 0, 1};
    out[2] = {p.x + w / 2, p.y, p.z + h / 2, 1, 0};
    out[3] = {p.x + w / 2, p.y, p.z - h / 2, 1, 1};
}

void CVideoSprite3dBase::Stop()
{
    m_Video->Stop();
    m_Active = false;
}

void CVideoSprite3dBase::SetVideoName(const char* name)
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    const char letter = settings != nullptr ? settings->GetThemeLetter() : 'A';
    // The letter is fixed at this call, so a later theme change needs a new call. Letter A and
    // name "screen" give "themes/theme_A/video/screen.ogv"; a longer path is cut to the buffer.
    std::snprintf(m_Path, sizeof m_Path, "themes/theme_%c/video/%s.ogv", letter, name != nullptr ? name : "");
}

bool CVideoSprite3dBase::Open(bool loop)
{
    // The path is empty only until SetVideoName is called. Open does not set m_Active: Update runs
    // until the video has started, but after that Play or SetLoop must have set it.
    return m_Path[0] != 0 && m_Video->Open(m_Path, loop);
}

void CVideoSprite3dBase::OpenAnimated()
{
    if (m_Path[0] != 0)
    {
        m_Video->OpenAnimated(m_Path);
    }
}

void CVideoSprite3dBase::SetLoop(bool loop)
{
    // Also activates the sprite, even without a clip. The loop flag goes to the present clip, so
    // call this after Open, which makes a new one.
    m_Active = true;
    if (JxHost::Video::Clip* clip = m_Video->GetClip())
    {
        clip->SetAutoRestart(loop);
    }
}

void CVideoSprite3dBase::PlayRange(const char* rangeName, bool loop)
{
    PlayRange(KCRC32String(rangeName), loop);
}

void CVideoSprite3dBase::PlayRange(u32 rangeHash, bool loop)
{
    m_Video->PlayRange(rangeHash, loop);
    // Set even for an unknown range; if nothing else is running, the next Update stops the sprite
    // again.
    m_Active = true;
}

void CVideoSprite3dBase::MoveToList(bool second)
{
    if (m_Manager == nullptr)
    {
        return;
    }
    // Leaving comes first so that the sprite is never in both lists. If the new list is full, it
    // ends up in neither.
    m_Manager->Leave(this);
    m_InList = m_Manager->Join(this, second);
}

void CVideoSprite3dBase::BindToNode(Kavu::CNode* node)
{
    auto* entity = dynamic_cast<Kavu::CEntity*>(node);
    // A null node or one that is no entity falls back to the sprite's own quad.
    if (entity == nullptr)
    {
        m_DrawAsQuad = true;
        return;
    }
    m_DrawAsQuad = false;
    Kavu::CMaterialManager* materials = Kavu::CMaterialManager::Instance();
    Kavu::CMaterial* material =
        materials != nullptr && entity->GetMaterialCount() != 0 ? materials->Get(entity->GetMaterial(0)) : nullptr;
    const Kavu::TTextureHandle texture = m_Video->GetTexture();
    // The texture must exist by now, so bind after Open or PlayRange; OpenAnimated alone makes
    // none. Otherwise the material stays as it was.
    if (material != nullptr && texture.GetDescriptor() != nullptr)
    {
        material->GetSettings().SetTexture(KCRC32String("DiffuseTexture"), texture.GetDescriptor()->GetKey());
    }
}

EVideoSpriteBlend CVideoSprite3dBase::GetBlend() const
{
    // Additive wins over the mask flag.
    if (m_Additive)
    {
        return eVideoSpriteAdditive;
    }
    return m_UseMask ? eVideoSpriteAlpha : eVideoSpriteOpaque;
}

void CVideoSprite3dBase::Update(u32 elapsedMs)
{
    // Done before the early return, so an inactive sprite still follows position and size changes.
    if (m_Dirty)
    {
        BuildQuad(m_Position, m_Width, m_Height, m_Vertices);
        m_Dirty = false;
    }
    if (!m_Active && !m_Video->IsWaitingToStart())
    {
        return;
    }
    m_Video->Update(elapsedMs);
    // The video has run out once none of the three states holds. Stop then releases the texture,
    // and a streamed video needs a new Open.
    if (!m_Video->IsPlaying() && !m_Video->IsWaitingToStart() && !m_Video->IsRangePlaying())
    {
        m_Video->Stop();
        m_Active = false;
    }
}

// ---- manager ----------------------------------------------------------------------------------

CVideoSprite3dManager::CVideoSprite3dManager() : m_First(MAX_SPRITES, MAX_SPRITES), m_Second(MAX_SPRITES, MAX_SPRITES)
{
}

CVideoSprite3dManager::~CVideoSprite3dManager()
{
    // Sprites that outlive the manager no longer reach it.
    for (CKArray<CVideoSprite3dBase*>* list : {&m_First, &m_Second})
    {
        for (u32 i = 0; i < list->GetCount(); ++i)
        {
            (*list)[i]->m_Manager = nullptr;
        }
    }
}

void CVideoSprite3dManager::RetireVideo(CVideoTexture* video)
{
    // The render thread may still draw the frame that showed it.
    if (Kavu::CRenderInterface::GetInstance() != nullptr)
    {
        Kavu::QueueDeferredDelete(video);
        return;
    }
    // Without a render interface there is no deferred delete to go through.
    delete video;
}

bool CVideoSprite3dManager::Join(CVideoSprite3dBase* sprite, bool second)
{
    CKArray<CVideoSprite3dBase*>& list = second ? m_Second : m_First;
    if (list.PushBack(sprite) == nullptr)
    {
        KTrace(0, KDebug::eTypeWarning, "video sprites: more than %u in a list, the sprite is not listed\n",
               MAX_SPRITES);
        return false;
    }
    return true;
}

void CVideoSprite3dManager::Leave(CVideoSprite3dBase* sprite)
{
    // Both lists are tried, so callers need not know which one holds the sprite.
    m_First.RemoveSwap(sprite);
    m_Second.RemoveSwap(sprite);
    sprite->m_InList = false;
}

void CVideoSprite3dManager::Update(u32 elapsedMs)
{
    // The streamed clips advance first, so each sprite below sees the frames made ready for this
    // step.
    CVideoTexture::AdvanceAll(elapsedMs);
    for (CKArray<CVideoSprite3dBase*>* list : {&m_First, &m_Second})
    {
        for (u32 i = 0; i < list->GetCount(); ++i)
        {
            (*list)[i]->Update(elapsedMs);
        }
    }
}

void CVideoSprite3dManager::PublishFrame()
{
    // Index 0 is the first list and 1 the second, as in Render. The copies are built without the
    // lock, so the render thread waits only for the swaps.
    std::unique_ptr<std::vector<SVideoSpriteDraw>> frames[2];
    const CKArray<CVideoSprite3dBase*>* lists[2] = {&m_First, &m_Second};
    for (u32 l = 0; l < 2; ++l)
    {
        frames[l] = std::make_unique<std::vector<SVideoSpriteDraw>>();
        for (u32 i = 0; i < lists[l]->GetCount(); ++i)
        {
            const CVideoSprite3dBase* sprite = (*lists[l])[i];
            // The video of such a sprite shows on a node's material, if at all.
            if (!sprite->m_DrawAsQuad)
            {
                continue;
            }
            SVideoSpriteDraw& draw = frames[l]->emplace_back();
            std::copy(sprite->m_Vertices, sprite->m_Vertices + 4, draw.m_Vertices);
            // A stopped video gives an empty handle here, and its quad is published all the same.
            draw.m_Texture = sprite->m_Video->GetTexture();
            draw.m_UseMask = sprite->m_UseMask;
            draw.m_Blend = sprite->GetBlend();
        }
    }
    // The snapshots replaced here were never drawn; they go with this scope.
    KSystem::CMutexScope guard(m_SnapshotLock);
    // The guard was declared after frames, so the lock is released before the old snapshots are
    // freed.
    m_Published[0].swap(frames[0]);
    m_Published[1].swap(frames[1]);
}

void CVideoSprite3dManager::Render(bool first)
{
    const u32 l = first ? 0 : 1;
    std::unique_ptr<std::vector<SVideoSpriteDraw>> replaced;
    {
        KSystem::CMutexScope guard(m_SnapshotLock);
        // With nothing new published, the last drawn snapshot is drawn again.
        if (m_Published[l] != nullptr)
        {
            // Moved out so that the old snapshot is freed after the lock is released, on the
            // render thread.
            replaced = std::move(m_Drawn[l]);
            m_Drawn[l] = std::move(m_Published[l]);
        }
    }
    if (m_Drawn[l] == nullptr || m_Drawer == nullptr)
    {
        return;
    }
    for (const SVideoSpriteDraw& draw : *m_Drawn[l])
    {
        m_Drawer->DrawQuad(draw);
    }
}

void CVideoSprite3dManager::DrawQuad(const CKVector2& centre, f32 width, f32 height,
                                     const Kavu::TTextureHandle& texture)
{
    if (m_Drawer == nullptr)
    {
        return;
    }
    SVideoSpriteDraw draw;
    // The centre's y becomes the quad's z: (3, 7) stands at x 3, z 7.
    CVideoSprite3dBase::BuildQuad(CKVector3(centre.x, 0.0f, centre.y), width, height, draw.m_Vertices);
    draw.m_Texture = texture;
    draw.m_UseMask = false;
    draw.m_Blend = eVideoSpriteAlpha;
    m_Drawer->DrawQuad(draw);
}

bool CVideoSprite3dManager::AreAllStopped() const
{
    for (const CKArray<CVideoSprite3dBase*>* list : {&m_First, &m_Second})
    {
        for (u32 i = 0; i < list->GetCount(); ++i)
        {
            // A paused sprite counts as stopped, and empty lists give true.
            if (!(*list)[i]->IsStopped())
            {
                return false;
            }
        }
    }
    return true;
}

} // namespace game
