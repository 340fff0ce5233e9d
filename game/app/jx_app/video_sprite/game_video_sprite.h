// Video sprites: a video on a rectangle standing in the level (screens,
// projections, animated backdrops). Each sprite owns a video texture and
// either draws itself as a textured quad in the play plane (the x-z plane)
// or puts its video on the material of a model node.
// game::CVideoSprite3dManager keeps every sprite in one of two lists,
// updates them with the shared video clock, and draws each list at its
// point of the game's default render stage (the first list in bucket 3, the
// second in bucket 4).
//
// Threads: sprites are made, changed and deleted on the main thread, which
// also calls Update and PublishFrame once a frame; the stage's hooks run
// Render on the render thread. Render draws only the last published
// snapshot of a list (vertices, texture, flags), never the sprites
// themselves, and video textures go through the render thread's deferred
// delete.
#pragma once

#include "jx_app/video/game_video_texture.h"

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>
#include <vector>

namespace Kavu
{
class CNode;
}

namespace game
{

class CVideoSprite3dManager;

struct SVideoSpriteVertex
{
    f32 x, y, z;
    f32 u, v;
};
static_assert(sizeof(SVideoSpriteVertex) == 20, "a quad vertex is 20 bytes");

enum EVideoSpriteBlend : u32
{
    eVideoSpriteOpaque,
    eVideoSpriteAlpha,
    eVideoSpriteAdditive,
};

// One quad as the render thread draws it.
struct SVideoSpriteDraw
{
    SVideoSpriteVertex m_Vertices[4];
    Kavu::TTextureHandle m_Texture;
    bool m_UseMask = true;
    EVideoSpriteBlend m_Blend = eVideoSpriteAlpha;
};

// Draws quads on the render thread through the "video_sprite" effect (the
// default stage's drawer; tests record).
class IVideoSpriteDrawer
{
public:
    virtual ~IVideoSpriteDrawer() = default;
    virtual void DrawQuad(const SVideoSpriteDraw& quad) = 0;
};

class CVideoSprite3dBase
{
public:
    static constexpr u32 PATH_SIZE = 256;

    explicit CVideoSprite3dBase(CVideoSprite3dManager* manager);
    virtual ~CVideoSprite3dBase();
    CVideoSprite3dBase(const CVideoSprite3dBase&) = delete;
    CVideoSprite3dBase& operator=(const CVideoSprite3dBase&) = delete;

    virtual bool IsStopped() const { return !m_Active; }
    virtual void Stop();
    virtual void Pause() { m_Active = false; }
    virtual void Play() { m_Active = true; }

    // "themes/theme_<letter>/video/<name>.ogv" with the theme letter of now.
    void SetVideoName(const char* name);
    const char* GetPath() const { return m_Path; }
    bool Open(bool loop);
    void OpenAnimated();
    void SetLoop(bool loop);
    void PlayRange(const char* rangeName, bool loop);
    void PlayRange(u32 rangeHash, bool loop);
    void SetDrawAsQuad(bool on) { m_DrawAsQuad = on; }
    bool IsDrawnAsQuad() const { return m_DrawAsQuad; }
    void MoveToList(bool second);
    // With a node, its first mesh's material shows the video; without, the
    // sprite draws its own quad.
    void BindToNode(Kavu::CNode* node);
    void Update(u32 elapsedMs);

    void SetPosition(const CKVector3& position)
    {
        m_Position = position;
        m_Dirty = true;
    }
    void SetSize(f32 width, f32 height)
    {
        m_Width = width;
        m_Height = height;
        m_Dirty = true;
    }
    void SetUseMask(bool on) { m_UseMask = on; }
    void SetAdditive(bool on) { m_Additive = on; }
    bool IsActive() const { return m_Active; }
    const SVideoSpriteVertex* GetVertices() const { return m_Vertices; }
    EVideoSpriteBlend GetBlend() const;
    CVideoTexture* GetVideo() const { return m_Video; }
    // The quad of a centre and a size (the table's four corners).
    static void BuildQuad(const CKVector3& centre, f32 width, f32 height, SVideoSpriteVertex out[4]);

protected:
    friend class CVideoSprite3dManager;

    CVideoTexture* m_Video;
    char m_Path[PATH_SIZE] = {};
    f32 m_Width = 1.0f;
    f32 m_Height = 1.0f;
    CKVector3 m_Position;
    SVideoSpriteVertex m_Vertices[4] = {};
    bool m_Dirty = false;
    CVideoSprite3dManager* m_Manager;
    bool m_Active = false;
    bool m_UseMask = true;
    bool m_Additive = false;
    bool m_DrawAsQuad = false;
    bool m_InList = false;
};

class CVideoSprite3d : public CVideoSprite3dBase
{
public:
    using CVideoSprite3dBase::CVideoSprite3dBase;
    ~CVideoSprite3d() override = default;
};

class CVideoSprite3dAdvanced : public CVideoSprite3dBase
{
public:
    using CVideoSprite3dBase::CVideoSprite3dBase;
    ~CVideoSprite3dAdvanced() override = default;
};

class CVideoSprite3dManager : public CKSingleton<CVideoSprite3dManager>
{
public:
    static constexpr u32 MAX_SPRITES = 64;

    CVideoSprite3dManager();
    ~CVideoSprite3dManager() override;
    CVideoSprite3dManager(const CVideoSprite3dManager&) = delete;
    CVideoSprite3dManager& operator=(const CVideoSprite3dManager&) = delete;

    // Main thread: the shared video clock, then every sprite of both lists.
    void Update(u32 elapsedMs);
    // Main thread: the snapshot of both lists for the render thread.
    void PublishFrame();
    // Render thread (the default stage's hooks): the last snapshot of the
    // first list (true) or of the second.
    void Render(bool first);
    // Render thread: one textured quad (y = 0) without mask, alpha blended.
    void DrawQuad(const CKVector2& centre, f32 width, f32 height, const Kavu::TTextureHandle& texture);
    bool AreAllStopped() const;

    void SetDrawer(IVideoSpriteDrawer* drawer) { m_Drawer = drawer; }
    u32 GetCount(bool first) const { return (first ? m_First : m_Second).GetCount(); }

private:
    friend class CVideoSprite3dBase;
    // False (and logged) when the list holds 64 sprites already.
    bool Join(CVideoSprite3dBase* sprite, bool second);
    void Leave(CVideoSprite3dBase* sprite);
    static void RetireVideo(CVideoTexture* video);

    CKArray<CVideoSprite3dBase*> m_First;
    CKArray<CVideoSprite3dBase*> m_Second;
    // The hand-over of the snapshots: written by PublishFrame, taken by
    // Render; the drawn copies belong to the render thread alone.
    KSystem::CMutex m_SnapshotLock{KSystem::CMutex::CREATED};
    std::unique_ptr<std::vector<SVideoSpriteDraw>> m_Published[2];
    std::unique_ptr<std::vector<SVideoSpriteDraw>> m_Drawn[2];
    IVideoSpriteDrawer* m_Drawer = nullptr;
};

} // namespace game
