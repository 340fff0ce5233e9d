/*
 * Draws the scene in three stages: parallax layers through a camera per entity, the main stage
 * with its sprites, lights and debug lines, and a glow that is rendered aside and added to the
 * frame. Init builds the stages and must come first, because the other CRenderer methods use them
 * unchecked. Update sends the frame counter to the main stage through its settings and the debug
 * lines through a render command. Draw counts, light managers and the sprite drawer pass between
 * the two sides in atomics.
 */
#include "jx_app/render/game_renderer.h"

#include "jx_app/game/game.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/lights/game_shadow_ray_physics.h"
#include "jx_app/post/game_post_process_manager.h"

#include "jx_core/string/jx_string_format.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/world/kavu_scene.h"

#include <algorithm>

namespace game
{

namespace
{
constexpr s32 RENDER_BLEND_OFF = 1;
constexpr s32 RENDER_BLEND_ADDITIVE = 8;
constexpr u32 RENDER_KEY_STRENGTH = KCRC32::Hash("Strength");

// Hands a frame's debug lines to the default stage.
class CDebugLinesRenderCommand final : public Kavu::CRenderCommand
{
public:
    // Takes over the vector, which Execute deletes. It must come from new, the sender must not
    // touch it again, and the stage has to live until the command has run.
    CDebugLinesRenderCommand(CRenderStageDefault* stage, std::vector<SDebugLine>* lines)
        : CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Stage(stage), m_Lines(lines)
    {
    }
    void Execute() override
    {
        m_Stage->ReceiveDebugLines(std::move(*m_Lines));
        delete m_Lines;
    }
    const char* GetName() const override { return "CDebugLinesRenderCommand"; }

private:
    CRenderStageDefault* m_Stage;
    std::vector<SDebugLine>* m_Lines;
};

// The factor multiplies the camera window, so zero or a negative value would collapse or flip it.
// Those, and data that is not an entity, count as 1.0, the plain view.
f32 LayerFactorOf(const Kavu::IStageRenderData* renderData)
{
    const auto* entity = dynamic_cast<const Kavu::CEntityRenderData*>(renderData);
    const f32 f = entity != nullptr ? entity->m_UserValue : 1.0f;
    return f > 0.0f ? f : 1.0f;
}

// Null means that there is no box to test, and the parallax stage then draws the item without
// culling it.
const Kavu::CAabb* BoxOf(const Kavu::IStageRenderData* renderData)
{
    const auto* entity = dynamic_cast<const Kavu::CEntityRenderData*>(renderData);
    return entity != nullptr ? &entity->m_WorldBox : nullptr;
}

// Null when there is no render interface or it is not the HD one.
KavuHD::CRenderInterface* HdRenderInterface()
{
    return dynamic_cast<KavuHD::CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}
} // namespace

// Widens the orthographic window around the same camera: bounds of -8 and 8 with factor 1.5 become
// -12 and 12. A camera move then covers a smaller share of the window, so a layer with factor 2
// slides at half speed.
void MakeParallaxCamera(Kavu::CCamera& out, const Kavu::CCamera& camera, f32 factor)
{
    out.CopyCamera(camera);
    Kavu::CFrustum& f = out.GetFrustum();
    const Kavu::CFrustum& c = camera.GetFrustum();
    f.SetOrthoBounds(c.m_OrthoLeft * factor, c.m_OrthoTop * factor, c.m_OrthoRight * factor, c.m_OrthoBottom * factor);
    // Only the bounds have changed so far. Projection and planes are refreshed before the camera
    // is used to draw or cull.
    f.UpdateProjection();
    f.UpdatePlanes();
}

// ---- parallax -----------------------------------------------------------------------

bool CRenderStageParallax::ClaimsEntity(Kavu::IStageRenderData* renderData)
{
    return (renderData->GetRenderFlags() & RENDER_FLAG_PARALLAX) != 0;
}

s32 CRenderStageParallax::ClassifyEntity(Kavu::IStageRenderData* renderData)
{
    // -1 keeps the item out of this stage; for the rest, the engine's own stage picks the bucket.
    if ((renderData->GetRenderFlags() & RENDER_FLAG_PARALLAX) == 0)
    {
        return -1;
    }
    // The node itself was scaled on the game thread (ApplyLayerScale); only
    // the widest window is kept here.
    m_LargestFactor = std::max(m_LargestFactor, LayerFactorOf(renderData));
    return Kavu::CRenderStageDefault::ClassifyEntity(renderData);
}

// Scales the node by the factor that also widens its camera window, so the layer keeps its size on
// screen: with factor 2 both double. The first level of world 'D' keeps the scale its nodes
// already have.
void CRenderStageParallax::ApplyLayerScale(Kavu::CNode& node)
{
    if (GetCurrentWorld() == 'D' && GetCurrentLevelIndex() == 0)
    {
        return;
    }
    const f32 f = node.GetUserValue();
    node.GetLocalTransformer().SetScale(CKVector3(f, f, f));
    node.SetTransformDirty();
}

void CRenderStageParallax::Render(Kavu::IStageRenderer* renderer, Kavu::CCamera* camera)
{
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    // Either the interface or the caller must supply a camera; with both present the interface's
    // is used.
    if (renderer == nullptr || (ri == nullptr && camera == nullptr))
    {
        return;
    }
    // Made on the first draw and reused, so later frames do not allocate cameras.
    if (!m_Play)
    {
        m_Play = std::make_unique<Kavu::CCamera>();
        m_Wide = std::make_unique<Kavu::CCamera>();
        m_Layer = std::make_unique<Kavu::CCamera>();
    }
    m_Renderer = renderer;
    m_LayerDraws = 0;
    m_Play->CopyCamera(ri != nullptr ? ri->m_Camera : *camera);
    // Visible items are collected once with the widest window, so that those seen only by a wide
    // layer are not lost. Each item is then tested against its own, often narrower, window below.
    MakeParallaxCamera(*m_Wide, *m_Play, m_LargestFactor);
    m_DrawCamera = m_Wide.get();
    if (Kavu::CVisibleSet* visible = renderer->CollectVisible(m_Wide.get(), this))
    {
        for (u32 b = 0; b < GetBucketCount(); ++b)
        {
            BeginBucket(b, *visible);
            for (Kavu::IStageRenderData* renderData : visible->GetBucket(b))
            {
                const Kavu::CAabb* box = BoxOf(renderData);
                MakeParallaxCamera(*m_Layer, *m_Play, LayerFactorOf(renderData));
                bool inside = true;
                if (renderData->IsHidden() || (box != nullptr && !m_Layer->GetFrustum().TestAabb(*box, inside)))
                {
                    continue;
                }
                if (ri != nullptr)
                {
                    // The layer camera is applied for this one draw and the play camera put back
                    // right after it, so code that runs between draws, such as EndBucket, finds
                    // the normal view.
                    ri->m_Camera.CopyCamera(*m_Layer);
                    ri->ApplyCamera();
                }
                m_DrawCamera = m_Layer.get();
                RenderEntity(renderData);
                ++m_LayerDraws;
                if (ri != nullptr)
                {
                    ri->m_Camera.CopyCamera(*m_Play);
                    ri->ApplyCamera();
                }
            }
            EndBucket(b, *visible);
        }
    }
    if (ri != nullptr)
    {
        // Layers are backdrop: with their depth wiped, whatever is drawn later cannot be hidden
        // behind them. This happens even when no layer was visible.
        ri->ClearZBuffer();
    }
}

// ---- default ------------------------------------------------------------------------

CRenderStageDefault::CRenderStageDefault()
{
    // Created with 0 so that the value exists before the first Update, which finds it by name hash
    // and overwrites it.
    if (Kavu::CParameter* p = m_Settings.AddParameter(1, "FrameCounter", Kavu::PARAM_INT))
    {
        const s32 zero = 0;
        m_Settings.SetValue(*p, &zero, sizeof zero);
    }
}

void CRenderStageDefault::Render(Kavu::IStageRenderer* renderer, Kavu::CCamera* camera)
{
    if (renderer == nullptr)
    {
        return;
    }
    m_Renderer = renderer;
    m_DrawCamera = camera;
    m_DrawCount = 0;
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    if (ri != nullptr)
    {
        ri->OnBeginStage(this);
    }
    // The camera used for culling may differ from the one used for drawing. Entities and lights
    // are both collected with it, so the two sets match.
    Kavu::CCamera* culling = CullingCamera(*renderer, camera);
    Kavu::CVisibleSet* visible = renderer->CollectVisible(culling, this);
    if (visible == nullptr)
    {
        // Leaves early with the counts of the previous draw still in place.
        return;
    }
    Kavu::GetStageLighting().CollectVisible(culling, m_LightingChannels);
    u32 counts[BUCKETS] = {};
    for (u32 b = 0; b < BUCKETS; ++b)
    {
        BeginBucket(b, *visible);
        for (Kavu::IStageRenderData* renderData : visible->GetBucket(b))
        {
            if (!renderData->IsHidden())
            {
                RenderEntity(renderData);
                ++counts[b];
            }
        }
        EndBucket(b, *visible);
    }
    // Buckets 0, 1 and 3 are reported; the others are drawn and counted but not shown. Storing
    // after the loop means that Update never reads a half-counted bucket.
    m_Opaque.store(counts[0], std::memory_order_release);
    m_PunchThrough.store(counts[1], std::memory_order_release);
    m_Alpha.store(counts[3], std::memory_order_release);
    if (ri != nullptr)
    {
        // Drawn after all buckets. The list is not emptied here, so the same lines can be drawn
        // again on the next frame.
        for (const SDebugLine& line : m_DebugLines)
        {
            const CKVector3 points[2] = {line.m_From, line.m_To};
            ri->DrawLines3D(points, 2, line.m_Colour, false, true, 0);
        }
    }
}

void CRenderStageDefault::BeginBucket(u32 bucket, Kavu::CVisibleSet& visibleSet)
{
    // The engine's bucket setup comes first, then the extra drawing, and the bucket's entities
    // last. Bucket 3 gets the first sprite list and lights A, bucket 4 the second list and lights
    // B.
    KavuHD::CRenderStageDefault::BeginBucket(bucket, visibleSet);
    if (bucket != 3 && bucket != 4)
    {
        return;
    }
    if (IVideoSpriteDraw* sprites = m_VideoSprites.load(std::memory_order_acquire))
    {
        bucket == 3 ? sprites->DrawFirstList() : sprites->DrawSecondList();
    }
    // Null until CreateLightManagers has run. The acquire pairs with its release store, so a
    // manager seen here already has its ray world.
    CShadow2DLightManager* lights = (bucket == 3 ? m_LightsA : m_LightsB).load(std::memory_order_acquire);
    if (lights != nullptr)
    {
        lights->Render();
    }
}

// ---- glow ---------------------------------------------------------------------------

s32 CRenderStageBackground::ClassifyEntity(Kavu::IStageRenderData* renderData)
{
    if ((renderData->GetRenderFlags() & RENDER_FLAG_GLOW) == 0)
    {
        return -1;
    }
    return Kavu::CRenderStageDefault::ClassifyEntity(renderData);
}

void CRenderStageBackground::CreateResources()
{
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        // The first texture receives the glowing entities, the second the result of the radial
        // effect.
        textures->GetTextureHandle("_PingHalfSize", &m_First);
        textures->GetTextureHandle("_PongHalfSize", &m_Second);
    }
    KavuHD::FindPostProcessEffect("pp_radial", &m_RadialKey);
    // Arms ReleaseResources again, which otherwise does nothing after its first run.
    m_Released = 0;
}

void CRenderStageBackground::ReleaseResources()
{
    if (m_Released != 0)
    {
        return;
    }
    m_First.Release();
    m_Second.Release();
    m_Released = 1;
}

bool CRenderStageBackground::IsGlowWorld()
{
    const char world = GetCurrentWorld();
    return world == 'C' || world == 'D' || (world == 'A' && GetCurrentLevelIndex() == 2);
}

// A missing manager, or a missing or disabled disco, gives 0. The glow passes still run then, only
// with zero strength.
f32 CRenderStageBackground::GetGlowStrength()
{
    const CPostProcessManager* post = CPostProcessManager::GetInstance();
    const CPostProcessDisco* disco = post != nullptr ? post->GetDisco() : nullptr;
    return disco != nullptr && disco->IsEnabled() ? disco->GetSharedStrength() : 0.0f;
}

// Works in three steps: entities into the first texture, the first through the radial effect into
// the second, and the second added onto the frame. Without an HD interface the entities are drawn
// directly and the rest is skipped.
void CRenderStageBackground::Render(Kavu::IStageRenderer* renderer, Kavu::CCamera* camera)
{
    if (!IsGlowWorld())
    {
        return;
    }
    KavuHD::CRenderInterface* ri = HdRenderInterface();
    Kavu::CTextureHandle first(m_First.GetTexture()), second(m_Second.GetTexture());
    if (ri != nullptr)
    {
        // Black adds nothing in the final additive quad, so pixels without a glowing entity leave
        // the frame as it was. It is set before the target is begun.
        ri->m_ClearColour = 0xFF000000u;
        ri->BeginRenderToTexture(&first, true);
    }
    // The engine's stage, not the game's own default stage, so the draw counts and debug lines are
    // not touched.
    Kavu::CRenderStageDefault::Render(renderer, camera);
    m_LastStrength = GetGlowStrength();
    ++m_GlowPasses;
    if (ri == nullptr)
    {
        return;
    }
    ri->EndRenderToTexture(false);
    if (Kavu::CEffect* radial = ri->FindEffect(m_RadialKey))
    {
        // Set before the quad that uses the effect, or that quad would draw with the previous
        // strength.
        radial->SetValue(RENDER_KEY_STRENGTH, &m_LastStrength, sizeof m_LastStrength);
    }
    ri->BeginRenderToTexture(&second, true);
    KavuHD::BeginFullScreenPass(*ri);
    ri->DrawFullScreenQuad(&first, RENDER_BLEND_OFF, m_RadialKey);
    KavuHD::EndFullScreenPass(*ri, true);
    KavuHD::BeginFullScreenPass(*ri);
    ri->DrawFullScreenQuad(&second, RENDER_BLEND_ADDITIVE, 0);
    // The last quad goes to the frame, not to a texture, hence false here and true above.
    KavuHD::EndFullScreenPass(*ri, false);
}

// ---- renderer -----------------------------------------------------------------------

CRenderer::CRenderer() = default;

// Order matters: the stages drop their resources and light pointers first, then the managers are
// deleted, then the engine. A set m_Parallax means that Init ran and all three stages exist. If a
// scene took the engine, it must still hold it at this point, because the stages are used here.
CRenderer::~CRenderer()
{
    if (m_Parallax != nullptr)
    {
        m_Parallax->ReleaseResources();
        m_Glow->ReleaseResources();
        m_Default->ReleaseResources();
        m_Default->m_LightsA.store(nullptr, std::memory_order_release);
        m_Default->m_LightsB.store(nullptr, std::memory_order_release);
    }
    delete m_LightsB;
    delete m_LightsA;
    if (m_OwnsEngine)
    {
        delete m_Engine; // with its stages
    }
}

// Parallax goes in first and glow last: parallax ends by clearing depth, and glow adds to what is
// already drawn. The given scene, or else the global one, receives the engine; only when there is
// neither does this object keep and delete it.
void CRenderer::Init(Kavu::CScene* scene)
{
    m_Engine = new Kavu::CRenderer();
    m_Parallax = new CRenderStageParallax();
    m_Engine->AddStage(m_Parallax);
    m_Parallax->Enable(true);
    m_Default = new CRenderStageDefault();
    m_Engine->AddStage(m_Default);
    m_Default->Enable(true);
    m_Glow = new CRenderStageBackground();
    m_Engine->AddStage(m_Glow);
    m_Glow->Enable(true);
    if (scene == nullptr)
    {
        scene = Kavu::CScene::GetInstance();
    }
    if (scene != nullptr)
    {
        scene->ReplaceRenderer(m_Engine);
        return;
    }
    m_OwnsEngine = true;
}

void CRenderer::CreateResources()
{
    m_Parallax->CreateResources();
    m_Default->CreateResources();
    m_Glow->CreateResources();
}

void CRenderer::CreateLightManagers()
{
    if (m_LightsB == nullptr)
    {
        m_LightsB = new CShadow2DLightManager();
        // The ray world is set before the pointer is stored, because the render side may use the
        // manager as soon as it can see it. The null checks make a repeated call harmless to
        // existing managers.
        m_LightsB->SetRayWorld(&CPhysicShadowRayWorld::GetGameWorld());
        m_Default->m_LightsB.store(m_LightsB, std::memory_order_release);
    }
    if (m_LightsA == nullptr)
    {
        m_LightsA = new CShadow2DLightManager();
        m_LightsA->SetRayWorld(&CPhysicShadowRayWorld::GetGameWorld());
        m_Default->m_LightsA.store(m_LightsA, std::memory_order_release);
    }
}

// Not owned: the drawer has to stay alive until another one, or null, is set.
void CRenderer::SetVideoSprites(IVideoSpriteDraw* draw)
{
    m_Default->m_VideoSprites.store(draw, std::memory_order_release);
}

void CRenderer::EnableStages()
{
    m_Parallax->Enable(true);
    m_Default->Enable(true);
    m_Glow->Enable(true);
}

void CRenderer::Update(u32 elapsedMs)
{
    if (CGame* game = CGame::GetInstance())
    {
        char line[64];
        // These are the counts of the last finished draw, so they can lag behind the frame being
        // prepared.
        KStrFormat64(line, "Opaque rendered: %d", s32(m_Default->GetOpaqueCount()));
        game->AddDebugLine(line);
        KStrFormat64(line, "Punchthrough rendered: %d", s32(m_Default->GetPunchThroughCount()));
        game->AddDebugLine(line);
        KStrFormat64(line, "Alpha rendered: %d", s32(m_Default->GetAlphaCount()));
        game->AddDebugLine(line);
    }
    m_Engine->UpdateStages(f32(elapsedMs));
    Kavu::CMaterialSettings& settings = m_Default->GetSettings();
    if (Kavu::CParameter* p = settings.FindByHash(KCRC32::Hash("FrameCounter")))
    {
        const s32 value = s32(m_FrameCounter);
        settings.SetValue(*p, &value, sizeof value);
        // The new value reaches the render side only with an upload.
        m_Default->Upload();
    }
    // Raised after the write, so the first Update sends the counter's starting value. It advances
    // even if the parameter is not found.
    ++m_FrameCounter;
    if (m_DebugSource != nullptr)
    {
        m_DebugScratch.clear();
        m_DebugSource->CollectDebugLines(m_DebugScratch);
        // The command gets its own heap copy because it may run after the next Update has refilled
        // the scratch list. The scratch list itself stays, to reuse its memory.
        Kavu::SubmitRenderCommand<CDebugLinesRenderCommand>(m_Default, new std::vector<SDebugLine>(m_DebugScratch));
    }
}

} // namespace game
