// game::CRenderer: the game's own renderer, three stages in an engine
// renderer that the scene owns:
//   0 parallax (CRenderStageParallax): the parallax layers, each through its
//     own copy of the camera widened by the layer's factor, then a depth
//     clear;
//   1 default (CRenderStageDefault): the scene as the HD default stage draws
//     it, counted, with the video sprites and the two 2-D light managers
//     drawn inside buckets 3 (A) and 4 (B) and the level objects' debug
//     lines;
//   2 glow (CRenderStageBackground): the glow entities into a half-size
//     target, "pp_radial" into the second one, added over the frame.
//
// Data read across threads is either a render-side copy (the entities'
// user values), an atomic (counts, managers) or a snapshot taken by a
// render command once a frame (debug lines, "FrameCounter").
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Kavu
{
class CNode;
class CRenderer;
class CScene;
} // namespace Kavu

namespace game
{

class CShadow2DLightManager;

enum : u32
{
    RENDER_FLAG_GLOW = 0x1000000,
    RENDER_FLAG_PARALLAX = 0x2000000,
};

// The two lists of the video-sprite manager the default stage draws (render
// thread).
class IVideoSpriteDraw
{
public:
    virtual ~IVideoSpriteDraw() = default;
    virtual void DrawFirstList() = 0;
    virtual void DrawSecondList() = 0;
};

struct SDebugLine
{
    CKVector3 m_From;
    CKVector3 m_To;
    u32 m_Colour;
};

// The level objects' debug views, collected on the game thread.
class IDebugLineSource
{
public:
    virtual ~IDebugLineSource() = default;
    virtual void CollectDebugLines(std::vector<SDebugLine>& out) = 0;
};

class CRenderStageParallax : public Kavu::CRenderStageDefault
{
public:
    bool ClaimsEntity(Kavu::IStageRenderData* renderData) override;
    s32 ClassifyEntity(Kavu::IStageRenderData* renderData) override;
    void Render(Kavu::IStageRenderer* renderer, Kavu::CCamera* camera) override;
    f32 GetLargestFactor() const { return m_LargestFactor; }
    // Layers drawn and skipped by the last Render.
    u32 GetLayerDraws() const { return m_LayerDraws; }

    // Game thread: the node of a parallax layer scaled by its factor (its
    // user value), except in world 'D' level 0.
    static void ApplyLayerScale(Kavu::CNode& node);

private:
    f32 m_LargestFactor = 1.0f;
    u32 m_LayerDraws = 0;
    std::unique_ptr<Kavu::CCamera> m_Play;
    std::unique_ptr<Kavu::CCamera> m_Wide;
    std::unique_ptr<Kavu::CCamera> m_Layer;
};

// A copy of camera as an orthographic camera whose four bounds are the
// camera's times factor.
void MakeParallaxCamera(Kavu::CCamera& out, const Kavu::CCamera& camera, f32 factor);

class CRenderStageDefault : public KavuHD::CRenderStageDefault
{
public:
    CRenderStageDefault();
    void Render(Kavu::IStageRenderer* renderer, Kavu::CCamera* camera) override;
    void BeginBucket(u32 bucket, Kavu::CVisibleSet& visibleSet) override;

    u32 GetOpaqueCount() const { return m_Opaque.load(std::memory_order_acquire); }
    u32 GetPunchThroughCount() const { return m_PunchThrough.load(std::memory_order_acquire); }
    u32 GetAlphaCount() const { return m_Alpha.load(std::memory_order_acquire); }
    // Render thread: the lines of the frame's snapshot.
    void ReceiveDebugLines(std::vector<SDebugLine>&& lines) { m_DebugLines = std::move(lines); }
    const std::vector<SDebugLine>& GetDebugLines() const { return m_DebugLines; }

    std::atomic<CShadow2DLightManager*> m_LightsA{nullptr};
    std::atomic<CShadow2DLightManager*> m_LightsB{nullptr};
    std::atomic<IVideoSpriteDraw*> m_VideoSprites{nullptr};

private:
    std::atomic<u32> m_Opaque{0};
    std::atomic<u32> m_PunchThrough{0};
    std::atomic<u32> m_Alpha{0};
    std::vector<SDebugLine> m_DebugLines;
};

class CRenderStageBackground : public Kavu::CRenderStageDefault
{
public:
    bool ClaimsEntity(Kavu::IStageRenderData*) override { return false; }
    s32 ClassifyEntity(Kavu::IStageRenderData* renderData) override;
    void CreateResources() override;
    void ReleaseResources() override;
    void Render(Kavu::IStageRenderer* renderer, Kavu::CCamera* camera) override;

    // Whether the current world draws the glow ('C', 'D', 'A' level 2).
    static bool IsGlowWorld();
    // The disco's strength when it is enabled, else 0.
    static f32 GetGlowStrength();
    u32 GetGlowPasses() const { return m_GlowPasses; }
    f32 GetLastStrength() const { return m_LastStrength; }
    const Kavu::TTextureHandle& GetFirstTarget() const { return m_First; }

private:
    u8 m_Released = 0;
    Kavu::TTextureHandle m_First;
    Kavu::TTextureHandle m_Second;
    u32 m_RadialKey = 0;
    u32 m_GlowPasses = 0;
    f32 m_LastStrength = 0.0f;
};

class CRenderer : public CKSingleton<CRenderer>
{
public:
    CRenderer();
    // Releases the stages' resources (parallax, glow, default) and deletes
    // light manager B, then A; the scene deletes the stages.
    ~CRenderer() override;
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    // The engine renderer with its three stages, handed to the scene (null:
    // the scene singleton; without a scene the renderer keeps it).
    virtual void Init(Kavu::CScene* scene = nullptr);
    void CreateResources();
    // Light manager B, then A, each when still missing.
    void CreateLightManagers();
    void Update(u32 elapsedMs);
    // The three stages switched on (each frame's scene render).
    void EnableStages();

    void SetVideoSprites(IVideoSpriteDraw* draw);
    void SetDebugLineSource(IDebugLineSource* source) { m_DebugSource = source; }

    Kavu::CRenderer* GetEngineRenderer() const { return m_Engine; }
    CRenderStageParallax* GetParallaxStage() const { return m_Parallax; }
    CRenderStageDefault* GetDefaultStage() const { return m_Default; }
    CRenderStageBackground* GetGlowStage() const { return m_Glow; }
    CShadow2DLightManager* GetLightManagerA() const { return m_LightsA; }
    CShadow2DLightManager* GetLightManagerB() const { return m_LightsB; }
    u32 GetFrameCounter() const { return m_FrameCounter; }

private:
    Kavu::CRenderer* m_Engine = nullptr;
    bool m_OwnsEngine = false;
    CRenderStageDefault* m_Default = nullptr;
    CRenderStageBackground* m_Glow = nullptr;
    CRenderStageParallax* m_Parallax = nullptr;
    u32 m_FrameCounter = 0;
    CShadow2DLightManager* m_LightsA = nullptr;
    CShadow2DLightManager* m_LightsB = nullptr;
    IDebugLineSource* m_DebugSource = nullptr;
    std::vector<SDebugLine> m_DebugScratch;
};

} // namespace game
