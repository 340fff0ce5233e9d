/*
 * Draws the scene in ordered buckets and carries stage settings from the game thread to the render
 * thread. Enable and Upload queue commands that come back as ApplyEnable and ReceiveBlock. Render
 * collects the visible set, then for each bucket sets its states, sorts it, draws the objects that
 * aren't hidden and closes it. The buckets run in ascending order, and later ones rely on what
 * earlier ones left in the frame. Lighting is reached through one global pointer that falls back
 * to an object doing nothing.
 */
#include "kavu/post/kavu_render_stage.h"

#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_camera.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace Kavu
{

namespace
{
CRenderInterface* Ri()
{
    return CRenderInterface::GetInstance();
}

// True only for a caller outside the render thread while one exists; otherwise the change is
// applied at once.
bool StageHandsOver()
{
    CRenderInterface* ri = Ri();
    return ri != nullptr && ri->HasRenderThread() && !IsInRenderThread();
}

// Goes to the device only when the cached m_DepthWrite differs, so code that changes the state
// elsewhere must keep that cache in step.
void SetDepthWrites(bool on)
{
    CRenderInterface* ri = Ri();
    if (ri != nullptr && ri->m_DepthWrite != on)
    {
        ri->m_DepthWrite = on;
        ri->SetDepthWrite(on);
    }
}

// Quicksort with the pivot at the middle index.
void QuickSort(std::vector<std::pair<IStageRenderData*, f32>>& items, s32 low, s32 high, bool ascending)
{
    while (low < high)
    {
        // The key is copied because the swaps below may move the pivot element. Keys 3, 1, 2
        // ascending: pivot 1 swaps 3 and 1, giving 1, 3, 2; the loop then takes the right part, 3,
        // 2, and swaps it.
        const f32 pivot = items[size_t(low + (high - low) / 2)].second;
        s32 i = low, j = high;
        while (i <= j)
        {
            // Descending order compares the other way round.
            auto before = [ascending](f32 a, f32 b) { return ascending ? a < b : a > b; };
            // The comparison is strict, so both scans stop at a key equal to the pivot and stay
            // inside the range. Equal keys may therefore change places: the sort isn't stable.
            while (before(items[size_t(i)].second, pivot))
            {
                ++i;
            }
            while (before(pivot, items[size_t(j)].second))
            {
                --j;
            }
            if (i <= j)
            {
                std::swap(items[size_t(i)], items[size_t(j)]);
                ++i;
                --j;
            }
        }
        // Recurse into the smaller side; loop on the larger one.
        if (j - low < high - i)
        {
            // Recursing only into the smaller side keeps the depth within log2 of the item count,
            // even for badly split input.
            QuickSort(items, low, j, ascending);
            low = i;
        }
        else
        {
            QuickSort(items, i, high, ascending);
            high = j;
        }
    }
}
} // namespace

// ---- CVisibleSet -----------------------------------------------------------------

void CVisibleSet::Reset()
{
    for (std::vector<IStageRenderData*>& bucket : m_Buckets)
    {
        // Clearing keeps each vector's capacity, so refilling the set seldom allocates.
        bucket.clear();
    }
    m_Camera = nullptr;
}

void CVisibleSet::Append(s32 bucket, IStageRenderData* renderData)
{
    // The base stage's class of -1 ends here: the render data is dropped, not drawn.
    if (bucket < 0 || bucket >= s32(BUCKET_COUNT) || renderData == nullptr)
    {
        return;
    }
    m_Buckets[bucket].push_back(renderData);
}

// ---- CRenderStage ----------------------------------------------------------------

CRenderStage::CRenderStage() : m_Enabled(true), m_LayerId(0), m_Camera(std::make_unique<CCamera>()) {}

// Defined here, where CCamera is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
CRenderStage::~CRenderStage() = default;

void CRenderStage::Enable(bool enabled)
{
    if (StageHandsOver())
    {
        SubmitRenderCommand<CRenderStageEnableRenderCommand>(this, enabled);
        return;
    }
    ApplyEnable(enabled);
}

void CRenderStage::ApplyEnable(bool enabled)
{
    if (m_Enabled == enabled)
    {
        return;
    }
    m_Enabled = enabled;
    OnEnable(enabled);
}

void CRenderStage::Upload()
{
    if (m_Settings.GetCount() == 0)
    {
        return;
    }
    // The first upload creates the binding and fills it with the current values, even when the
    // settings aren't marked as changed.
    if (!m_Binding)
    {
        m_Binding = std::make_unique<CMaterialSettingsBinding>(&m_Settings);
        m_Binding->CopyValues();
    }
    if (!m_Settings.IsChanged())
    {
        return;
    }
    const std::vector<u8>& block = m_Settings.GetBlock();
    const u32 size = u32(block.size());
    // The command gets its own copy because the game thread may change the settings before it
    // executes. Ownership passes with it: Execute frees the array.
    u8* copy = new u8[size];
    std::memcpy(copy, block.data(), size);
    SubmitRenderCommand<CRenderStageUploadRenderCommand>(this, copy, size);
    m_Settings.SetDirty(false);
}

void CRenderStage::ReceiveBlock(const u8* block, u32 size)
{
    if (!m_Binding)
    {
        m_Binding = std::make_unique<CMaterialSettingsBinding>(&m_Settings);
    }
    m_Binding->ReceiveBlock(block, size);
}

void CRenderStageUploadRenderCommand::Execute()
{
    m_Stage->ReceiveBlock(m_Block, m_ByteSize);
    delete[] m_Block;
}

// ---- CRenderStageDefault ---------------------------------------------------------

CRenderStageDefault::CRenderStageDefault()
    : m_Renderer(nullptr), m_Flag(true), m_Parameters{1.02f, 0.1f, 1.0f, 0.78539816f}, m_ParameterCount(5),
      m_DeviceReset(true), m_LightingChannels(0xFFFFFFFFu), m_Matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}
{
}

// The count sits between b and c in the argument list, but a, b, c and d fill slots 0 to 3 without
// a gap.
void CRenderStageDefault::SetParameters(bool flag, f32 a, f32 b, s32 count, f32 c, f32 d)
{
    m_Flag = flag;
    m_Parameters[0] = a;
    m_Parameters[1] = b;
    m_ParameterCount = count;
    m_Parameters[2] = c;
    m_Parameters[3] = d;
}

// The tests run in order of precedence and the first match wins. Flags 0x200002 hold both the
// second-pass and the alpha bit and give bucket 2, not 3; an additive drawable with the distortion
// bit gives 5.
s32 CRenderStageDefault::ClassifyEntity(IStageRenderData* renderData)
{
    u32 flags = renderData->GetRenderFlags();
    if (renderData->HasDrawable() && renderData->HasAdditiveMaterial())
    {
        flags |= RENDER_FLAG_ALPHA;
    }
    if ((flags & RENDER_FLAG_ALPHA_DOWN_SCALED) != 0)
    {
        return 4;
    }
    if ((flags & RENDER_FLAG_SECOND_PASS) != 0)
    {
        return 2;
    }
    if ((flags & RENDER_FLAG_DISTORTION) != 0)
    {
        return 5;
    }
    if ((flags & RENDER_FLAG_ALPHA) != 0 || renderData->IsAlphaMaterial())
    {
        return 3;
    }
    return 0;
}

void CRenderStageDefault::OnDeviceReset(IStageRenderer* renderer)
{
    (void)renderer;
    m_DeviceReset = true;
}

void CRenderStageDefault::SortBucket(std::vector<IStageRenderData*>& bucket, bool ascending)
{
    if (bucket.size() < 2)
    {
        return;
    }
    // Each key is read once through the virtual call and sorted beside its pointer, so the order
    // can't shift if a key changes during the sort.
    std::vector<std::pair<IStageRenderData*, f32>> keyed;
    keyed.reserve(bucket.size());
    for (IStageRenderData* renderData : bucket)
    {
        keyed.emplace_back(renderData, renderData->GetSortKey());
    }
    QuickSort(keyed, 0, s32(keyed.size()) - 1, ascending);
    for (size_t i = 0; i < keyed.size(); ++i)
    {
        bucket[i] = keyed[i].first;
    }
}

void CRenderStageDefault::BeginBucket(u32 bucket, CVisibleSet& visibleSet)
{
    switch (bucket)
    {
    case 0:
    case 1:
        SetDepthWrites(true);
        SortBucket(visibleSet.GetBucket(bucket), true);
        break;
    case 2:
    case 3:
    case 4:
        // Bucket 5 sets no depth state of its own and follows on from what bucket 4 leaves, which
        // is why these calls are made for empty buckets too.
        SetDepthWrites(false);
        SortBucket(visibleSet.GetBucket(bucket), false);
        if (bucket == 3 && Ri() != nullptr)
        {
            Ri()->BeginAlpha();
        }
        break;
    case 5:
        // The grab comes before the bucket's own objects are drawn, so the image holds buckets 0
        // to 4 but none of the distortion objects. An empty bucket skips the copy.
        if (!visibleSet.GetBucket(5).empty() && Ri() != nullptr)
        {
            CTextureHandle* target = m_Renderer != nullptr ? m_Renderer->GetGrabTarget() : nullptr;
            Ri()->Grab(target != nullptr ? target : GetNullTextureHandle(), false, false);
        }
        break;
    default:
        break;
    }
}

void CRenderStageDefault::EndBucket(u32 bucket, CVisibleSet& visibleSet)
{
    (void)visibleSet;
    if (bucket == 3 && Ri() != nullptr)
    {
        Ri()->EndAlpha();
    }
}

void CRenderStageDefault::Render(IStageRenderer* renderer, CCamera* camera)
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_RENDER_DEFAULT);
    if (renderer == nullptr)
    {
        return;
    }
    m_Renderer = renderer;
    // Objects are lit for the real camera even while culling uses the frozen one. BeginBucket and
    // RenderEntity read these members, so they are set before the loop.
    m_DrawCamera = camera;
    m_DrawCount = 0;
    if (Ri() != nullptr)
    {
        Ri()->OnBeginStage(this);
    }
    CCamera* culling = CullingCamera(*renderer, camera);
    CVisibleSet* visible = renderer->CollectVisible(culling, this);
    if (visible == nullptr)
    {
        return;
    }
    GetStageLighting().CollectVisible(culling, m_LightingChannels);
    // The second bound protects the bucket array against a subclass that answers more than 16.
    for (u32 b = 0; b < GetBucketCount() && b < CVisibleSet::BUCKET_COUNT; ++b)
    {
        BeginBucket(b, *visible);
        // Drawing an object must not append to this bucket, as that could invalidate the
        // iteration.
        for (IStageRenderData* renderData : visible->GetBucket(b))
        {
            if (!renderData->IsHidden())
            {
                RenderEntity(renderData);
            }
        }
        EndBucket(b, *visible);
    }
}

// The first frame with the freeze on copies the camera into m_Camera; later frames return that
// copy, whatever the live camera does. Turning the freeze off, or passing a null camera, clears
// m_Frozen, so the next freeze takes a new copy.
CCamera* CRenderStageDefault::CullingCamera(IStageRenderer& renderer, CCamera* camera)
{
    if (!m_FreezesCulling || camera == nullptr || !renderer.IsFreezeCamera())
    {
        m_Frozen = false;
        return camera;
    }
    if (!m_Frozen)
    {
        m_Camera->CopyFrom(camera);
        m_Frozen = true;
    }
    return m_Camera.get();
}

void CRenderStageDefault::RenderEntity(IStageRenderData* renderData)
{
    // Lights are prepared just before the draw because they belong to this one object.
    GetStageLighting().PrepareObject(renderData, m_DrawCamera);
    renderData->Render();
    ++m_DrawCount;
}

namespace
{
IStageLighting g_NoStageLighting;
std::atomic<IStageLighting*> g_StageLighting{nullptr};
} // namespace

// Ownership stays with the caller: the object must outlive its use by the render thread. The
// returned pointer can be passed back later to restore the previous lighting.
IStageLighting* SetStageLighting(IStageLighting* lighting)
{
    IStageLighting* old = g_StageLighting.exchange(lighting, std::memory_order_acq_rel);
    return old != nullptr ? old : &g_NoStageLighting;
}

IStageLighting* GetDefaultStageLighting()
{
    return &g_NoStageLighting;
}

IStageLighting& GetStageLighting()
{
    // The acquire pairs with the exchange in SetStageLighting, so a reader that sees the new
    // pointer also sees the object as it was set up before the call.
    IStageLighting* lighting = g_StageLighting.load(std::memory_order_acquire);
    return lighting != nullptr ? *lighting : g_NoStageLighting;
}

} // namespace Kavu
