/*
 * Carries the game thread's side of post-processing over to the render thread and shares out the
 * screen targets. Each frame the manager's Render queues copies of changed settings, then one
 * command whose ExecuteRender makes the pre-render calls, runs the chain and makes the post-render
 * calls. Enabled flags and the active chain cross by command too, so render code sees them change
 * in command order. Targets come from a pool guarded by m_PoolLock; textures are made and dropped
 * outside that lock, because the render thread may be waiting for it.
 */
#include "kavu/post/kavu_post_process.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/display/kavu_display.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/texture/kavu_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Kavu
{

namespace
{
// A game-thread call with a render thread running hands its work over.
bool HandsOver()
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    return ri != nullptr && ri->HasRenderThread() && !IsInRenderThread();
}

// The command carries a void pointer, so the cast must name the type Destroy passed. The virtual
// destructor then reaches the derived class.
void DestroyPostProcess(void* object)
{
    delete static_cast<CPostProcess*>(object);
}

constexpr u32 HASH_TIME = KCRC32::Hash("time");
constexpr u32 HASH_TIME_INCREMENT = KCRC32::Hash("TimeIncrement");
} // namespace

// ---- CPostProcess ----------------------------------------------------------------

CPostProcess::CPostProcess(const char* name) : m_Enabled(true), m_GameEnabled(true)
{
    SetName(name);
}

CPostProcess::~CPostProcess() = default;

// m_Enabled is the render side's flag, the one IsEnabled reads; m_GameEnabled is the last value
// the game thread asked for. While both threads run, each writes only its own flag.
void CPostProcess::SetEnabled(bool enabled)
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr || !ri->HasRenderThread())
    {
        // Both sides are this thread's: a render thread started later
        // compares against the value in force.
        m_Enabled = enabled;
        m_GameEnabled = enabled;
        return;
    }
    if (IsInRenderThread())
    {
        m_Enabled = enabled;
        return;
    }
    // Compared with the game's own flag because m_Enabled lags until the command runs. Starting
    // enabled, a call with false and then one with true queue two commands and end enabled; tested
    // against m_Enabled, the second would look redundant and the pass would stay off.
    if (m_GameEnabled == enabled)
    {
        return;
    }
    m_GameEnabled = enabled;
    SubmitRenderCommand<CPostProcessRenderCommandSetEnabled>(this, enabled);
}

void CPostProcess::Upload()
{
    if (m_Settings.GetCount() == 0)
    {
        return;
    }
    if (!m_Binding)
    {
        m_Binding = std::make_unique<CMaterialSettingsBinding>(&m_Settings);
        m_Binding->CopyValues();
    }
    CPostProcessManager* manager = CPostProcessManager::GetInstance();
    const u32 now = manager != nullptr ? manager->GetSceneTime() : 0;
    const u32 step = manager != nullptr ? manager->GetSceneStep() : 0;
    // The clock is written before the changed test and the copy below, so a block sent now carries
    // this frame's time. Milliseconds become seconds: 2500 gives 2.5. Without a manager both
    // values are 0.
    if (CParameter* time = m_Settings.FindByHash(HASH_TIME))
    {
        const f32 seconds = f32(now) * 0.001f;
        m_Settings.SetValue(*time, &seconds, sizeof seconds);
    }
    if (CParameter* increment = m_Settings.FindByHash(HASH_TIME_INCREMENT))
    {
        const f32 seconds = f32(step) * 0.001f;
        m_Settings.SetValue(*increment, &seconds, sizeof seconds);
    }
    if (!AreSettingsChanged())
    {
        return;
    }
    const std::vector<u8>& block = m_Settings.GetBlock();
    const u32 size = u32(block.size());
    // The command gets its own copy, since the game thread may change the settings again before
    // the render thread reads them. Ownership goes with the command, whose Execute frees the
    // array.
    u8* copy = new u8[size];
    std::memcpy(copy, block.data(), size);
    SubmitRenderCommand<CPostProcessRenderCommandUpload>(this, copy, size);
    m_Settings.SetDirty(false);
}

void CPostProcess::ReceiveBlock(const u8* block, u32 size)
{
    if (!m_Binding)
    {
        m_Binding = std::make_unique<CMaterialSettingsBinding>(&m_Settings);
    }
    m_Binding->ReceiveBlock(block, size);
}

// Prefers the binding's block, the render side's copy. The size test demands the whole value: a
// 16-byte parameter at offset 16 needs a block of at least 32 bytes, otherwise the settings' own
// value is returned.
const u8* CPostProcess::GetRenderValue(u32 nameHash) const
{
    const CParameter* parameter = m_Settings.FindByHash(nameHash);
    if (parameter == nullptr)
    {
        return nullptr;
    }
    if (m_Binding && m_Binding->GetBlock().size() >= size_t(parameter->m_Offset) + parameter->m_ByteSize)
    {
        return m_Binding->GetBlock().data() + parameter->m_Offset;
    }
    return m_Settings.GetValue(*parameter);
}

void CPostProcess::Destroy()
{
    // Called here and not from the base destructor, where the virtual call would no longer reach a
    // derived class's ReleaseResources.
    ReleaseResources();
    if (CRenderInterface::GetInstance() == nullptr)
    {
        delete this; // nothing renders: nothing can still read it
        return;
    }
    SubmitRenderCommand<CDeferredDeleteRenderCommand>(this, &DestroyPostProcess, nullptr);
}

void CPostProcessRenderCommandUpload::Execute()
{
    m_PostProcess->ReceiveBlock(m_Block, m_ByteSize);
    delete[] m_Block;
}

// ---- CPostProcessManager ---------------------------------------------------------

CPostProcessManager::CPostProcessManager()
    : m_Count(0), m_Registered{}, m_ActiveChain(nullptr), m_SceneTimeMs(0), m_SceneStepMs(0)
{
}

CPostProcessManager::~CPostProcessManager() = default;

// Goes by registration and the render-side flag, not by the active chain, so an enabled
// post-process outside the chain gets this call as well. PostRenderAll follows the same rule.
void CPostProcessManager::PreRenderAll()
{
    for (u32 i = 0; i < m_Count; ++i)
    {
        if (m_Registered[i]->IsEnabled())
        {
            m_Registered[i]->PreRender();
        }
    }
}

void CPostProcessManager::PostRenderAll()
{
    for (u32 i = 0; i < m_Count; ++i)
    {
        if (m_Registered[i]->IsEnabled())
        {
            m_Registered[i]->PostRender();
        }
    }
}

void CPostProcessManager::Render()
{
    // Queued ahead of the render command, so the chain draws with this frame's settings.
    UploadAll();
    SubmitRenderCommand<CPostProcessRenderCommandRender>(this);
    CDisplay* display = CDisplay::GetInstance();
    if (display != nullptr && display->IsFixedRenderSize())
    {
        display->SwitchToNormalRenderSize();
    }
}

void CPostProcessRenderCommandCreate::Execute()
{
    m_PostProcess->CreateResources();
}

void CPostProcessRenderCommandDelete::Execute()
{
    delete m_PostProcess;
}

void CPostProcessManager::UploadAll()
{
    // Disabled entries are uploaded too, so one that is enabled later already has current values
    // on the render side.
    for (u32 i = 0; i < m_Count; ++i)
    {
        m_Registered[i]->Upload();
    }
}

void CPostProcessManager::ResizeAll()
{
    for (u32 i = 0; i < m_Count; ++i)
    {
        m_Registered[i]->OnResize();
    }
}

void CPostProcessManager::ExecuteRender()
{
    PreRenderAll();
    RenderChain();
    PostRenderAll();
}

// Register an object once only: there is no duplicate test, and DeleteAll queues a delete for each
// slot. On false the object was neither queued nor stored and stays the caller's.
bool CPostProcessManager::Register(CPostProcess* postProcess)
{
    if (postProcess == nullptr || m_Count == MAX_REGISTERED)
    {
        return false;
    }
    SubmitRenderCommand<CPostProcessRenderCommandCreate>(postProcess);
    m_Registered[m_Count++] = postProcess;
    return true;
}

void CPostProcessManager::DeleteAll()
{
    for (u32 i = 0; i < m_Count; ++i)
    {
        // OnUnregister comes first, because the object may already be gone once the delete command
        // is submitted.
        m_Registered[i]->OnUnregister();
        SubmitRenderCommand<CPostProcessRenderCommandDelete>(m_Registered[i]);
        m_Registered[i] = nullptr;
    }
    m_Count = 0;
}

void CPostProcessManager::Reset()
{
    m_Count = 0;
    // Declared before the guard because locals are destroyed in reverse order: the guard unlocks
    // first, then the swapped-out entries go.
    std::vector<std::unique_ptr<SPostProcessTarget>> pool; // its targets go after the lock
    std::lock_guard<std::mutex> guard(m_PoolLock);
    pool.swap(m_Pool);
}

CPostProcess* CPostProcessManager::FindByTag(u32 tag) const
{
    for (u32 i = 0; i < m_Count; ++i)
    {
        if (m_Registered[i]->GetClassTag() == tag)
        {
            return m_Registered[i];
        }
    }
    return nullptr;
}

CPostProcess* CPostProcessManager::FindByName(const char* name) const
{
    const u32 hash = KCRC32StringNoCase(name);
    for (u32 i = 0; i < m_Count; ++i)
    {
        if (m_Registered[i]->GetNameHash() == hash)
        {
            return m_Registered[i];
        }
    }
    return nullptr;
}

// Stores the pointer and copies no entries, so the chain must stay alive until another one, or
// null, has replaced it on the render side.
void CPostProcessManager::SetActiveChain(const SPostProcessChain* chain)
{
    if (HandsOver())
    {
        SubmitRenderCommand<CPostProcessSetActiveChain>(this, chain);
        return;
    }
    m_ActiveChain = chain;
}

bool CPostProcessManager::IsInActiveChain(const CPostProcess* postProcess) const
{
    // With no chain set the answer is false for every post-process, even though registered ones
    // may still run then.
    if (m_ActiveChain == nullptr)
    {
        return false;
    }
    for (u32 i = 0; i < m_ActiveChain->m_Count && i < SPostProcessChain::MAX_ENTRIES; ++i)
    {
        if (m_ActiveChain->m_Entries[i] == postProcess)
        {
            return true;
        }
    }
    return false;
}

namespace
{

// The entry's texture object exists (a target whose texture was destroyed
// is never handed out again).
bool HasTexture(const SPostProcessTarget& entry)
{
    const CTextureDescriptor* descriptor = entry.m_Texture.GetDescriptor();
    return descriptor != nullptr && descriptor->GetOwnedTexture() != nullptr;
}

// An entry fits only on exact size and requested format. One with all 16 user slots taken is
// refused, which keeps the append in TakePooled inside the array. An owner already listed is
// refused too, so asking twice for the same size gives two different targets.
bool Matches(const SPostProcessTarget& entry, const void* owner, u32 width, u32 height, u32 format)
{
    if (entry.m_Kind != 1 || entry.m_SingleLevel != 1 || entry.m_Width != width || entry.m_Height != height ||
        entry.m_Format != format || entry.m_UserCount == SPostProcessTarget::MAX_USERS || !HasTexture(entry))
    {
        return false;
    }
    const void* const* end = entry.m_Users + entry.m_UserCount;
    return owner == nullptr || std::find(entry.m_Users, end, owner) == end;
}

std::unique_ptr<SPostProcessTarget> MakeTarget(CTextureManager& textures, const void* owner, u32 width, u32 height,
                                               u32 format)
{
    char name[32];
    std::snprintf(name, sizeof name, "PostProcess%02ux%02u", width, height);
    auto entry = std::make_unique<SPostProcessTarget>();
    // Format 0 asks for the default format; the device has no such format,
    // so the target is made as ARGB32 (the entry still matches format 0).
    const u32 made = format == CTexture::eFormatUnknown ? u32(CTexture::eFormatARGB32) : format;
    textures.CreateRenderTargetTexture(name, true, width, height, made, false, false, &entry->m_Texture);
    if (entry->m_Texture.GetDescriptor() == nullptr)
    {
        return nullptr;
    }
    entry->m_Width = width;
    entry->m_Height = height;
    entry->m_Format = u8(format);
    std::snprintf(entry->m_Name, sizeof entry->m_Name, "%s", entry->m_Texture.GetDescriptor()->GetName());
    entry->m_Users[0] = owner;
    entry->m_UserCount = 1;
    return entry;
}

} // namespace

u32 CPostProcessManager::GetPoolCount() const
{
    std::lock_guard<std::mutex> guard(m_PoolLock);
    return u32(m_Pool.size());
}

// i must be below GetPoolCount. Entries are held by pointer, so the reference survives growth of
// the pool but not the removal of its entry.
const SPostProcessTarget& CPostProcessManager::GetPoolEntry(u32 i) const
{
    std::lock_guard<std::mutex> guard(m_PoolLock);
    return *m_Pool[i];
}

void CPostProcessManager::ReleaseRenderTarget(TTextureHandle* target, const void* owner)
{
    if (target == nullptr)
    {
        return;
    }
    std::unique_ptr<SPostProcessTarget> dropped; // its texture goes after the lock
    {
        std::lock_guard<std::mutex> guard(m_PoolLock);
        const CTextureDescriptor* descriptor = target->GetDescriptor();
        auto it = std::find_if(m_Pool.begin(), m_Pool.end(),
                               [descriptor](const std::unique_ptr<SPostProcessTarget>& entry)
                               { return descriptor != nullptr && entry->m_Texture.GetDescriptor() == descriptor; });
        if (it != m_Pool.end())
        {
            SPostProcessTarget& entry = **it;
            const void** end = entry.m_Users + entry.m_UserCount;
            const void** found = std::find(entry.m_Users, end, owner);
            if (found != end)
            {
                // Closes the gap and clears the freed last slot: users A, B, C without B become A,
                // C, null, and the count goes from 3 to 2.
                std::copy(found + 1, end, found);
                entry.m_Users[--entry.m_UserCount] = nullptr;
            }
            // An entry without users stays pooled for reuse while its texture exists. Otherwise it
            // moves into dropped, which outlives the guard.
            if (entry.m_UserCount == 0 && !HasTexture(entry))
            {
                dropped = std::move(*it);
                m_Pool.erase(it);
            }
        }
    }
    target->Release();
}

bool CPostProcessManager::TakePooled(TTextureHandle* out, const void* owner, u32 width, u32 height, u32 format)
{
    std::lock_guard<std::mutex> guard(m_PoolLock);
    for (const std::unique_ptr<SPostProcessTarget>& entry : m_Pool)
    {
        if (Matches(*entry, owner, width, height, format))
        {
            entry->m_Users[entry->m_UserCount++] = owner;
            *out = entry->m_Texture;
            return true;
        }
    }
    return false;
}

bool CPostProcessManager::AddToPool(std::unique_ptr<SPostProcessTarget>& entry)
{
    std::lock_guard<std::mutex> guard(m_PoolLock);
    // This test, made under the lock, is the one that holds the limit of 128; the earlier one in
    // GetRenderTarget only avoids making a texture in vain.
    if (m_Pool.size() >= MAX_POOL)
    {
        return false;
    }
    m_Pool.push_back(std::move(entry));
    return true;
}

bool CPostProcessManager::GetRenderTarget(TTextureHandle* out, const void* owner, u32 width, u32 height, u32 format)
{
    TTextureHandle pooled; // handed to out after the lock: out may hold a last reference
    if (TakePooled(&pooled, owner, width, height, format))
    {
        *out = pooled;
        return true;
    }
    CTextureManager* textures = CTextureManager::GetInstance();
    if (textures == nullptr || GetPoolCount() >= MAX_POOL)
    {
        return false;
    }
    // Made without the lock: the texture may wait for the render thread.
    std::unique_ptr<SPostProcessTarget> entry = MakeTarget(*textures, owner, width, height, format);
    if (entry == nullptr)
    {
        return false;
    }
    // Copied before AddToPool, which moves entry away on success. On failure the copy and the
    // entry are both destroyed on return, when the lock is no longer held.
    TTextureHandle made = entry->m_Texture;
    if (!AddToPool(entry))
    {
        return false; // filled by another thread meanwhile
    }
    *out = made;
    return true;
}

// ---- CPostProcessBloom -----------------------------------------------------------

CPostProcessBloom::CPostProcessBloom() : CPostProcess("Bloom")
{
    struct SFloat
    {
        const char* m_Name;
        f32 m_Value;
    };
    static const SFloat floats[] = {{"BloomIntensity", 6.0f}, {"BaseIntensity", 1.0f},  {"BloomSaturation", 1.0f},
                                    {"BaseSaturation", 1.0f}, {"BloomThreshold", 0.6f}, {"BlurCoef", 2.0f}};
    for (const SFloat& f : floats)
    {
        if (CParameter* p = m_Settings.AddParameter(1, f.m_Name, PARAM_FLOAT))
        {
            m_Settings.SetValue(*p, &f.m_Value, sizeof f.m_Value);
        }
    }
    if (CParameter* colour = m_Settings.AddParameter(1, "BloomColor", PARAM_VECTOR4))
    {
        const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        m_Settings.SetValue(*colour, white, sizeof white);
    }
}

f32 CPostProcessBloom::GetRenderFloat(const char* name) const
{
    const u8* value = GetRenderValue(KCRC32String(name));
    f32 out = 0.0f;
    if (value != nullptr)
    {
        // Copied as bytes because the value sits in a byte block. A name the settings lack gives
        // 0.
        std::memcpy(&out, value, sizeof out);
    }
    return out;
}

} // namespace Kavu
