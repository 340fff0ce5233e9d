#include "kavu/render/kavu_render_interface.h"

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_time.h"
#include "kavu/render/kavu_render_frame.h"
#include "kavu/render/kavu_render_thread.h"

#include <cstdarg>
#include <cstring>

namespace Kavu
{

namespace
{
// A piece of commands at least this long means the writer is ahead of the
// render thread.
constexpr u32 kLongRun = 8192;
} // namespace

// ---- small records -----------------------------------------------------------

CTextureHandle* GetNullTextureHandle()
{
    static CTextureHandle handle;
    return &handle;
}

// ---- pending-free ring ----------------------------------------------------------

CPendingFreeRing::CPendingFreeRing() : m_Count(0), m_Read(0), m_Write(0)
{
    m_Storage = static_cast<SPendingFree*>(KMemory::Alloc(sizeof(SPendingFree) * CAPACITY, 16));
}

CPendingFreeRing::~CPendingFreeRing()
{
    KMemory::Free(m_Storage);
}

bool CPendingFreeRing::Push(const SPendingFree& entry)
{
    if (m_Storage == nullptr || m_Count == CAPACITY)
    {
        return false;
    }
    m_Storage[m_Write] = entry;
    m_Write = (m_Write + 1) % CAPACITY;
    ++m_Count;
    return true;
}

bool CPendingFreeRing::Peek(SPendingFree* out) const
{
    if (m_Count == 0)
    {
        return false;
    }
    *out = m_Storage[m_Read];
    return true;
}

bool CPendingFreeRing::Pop(SPendingFree* out)
{
    if (!Peek(out))
    {
        return false;
    }
    m_Read = (m_Read + 1) % CAPACITY;
    --m_Count;
    return true;
}

// ---- construction ---------------------------------------------------------------

CRenderInterface::CRenderInterface()
    : m_PendingTexturesCount(0), m_InverseCulling(false), m_DepthWrite(false), m_DepthTest(false), m_BlendingMode(1),
      m_CullingMode(1), m_FillMode(-1), m_StencilEnabled(false), m_CurrentViewport(SViewport::Default()),
      m_DefaultViewport(SViewport::Default()), m_Viewports{SViewport::Default(), SViewport::Default()},
      m_SavedViewport(SViewport::Default()), m_CurrentRenderTexture(nullptr), m_VSync(true), m_SwapInterval(2),
      m_DeviceReady(false), m_DisplayFlags(0), m_RenderWidth(1), m_RenderHeight(1), m_NoFilteringIn2D(true),
      m_FogEnabled(true), m_FogColour(0), m_FogParameters{0.0f, 0.0f, 0.0f, 0.0f}, m_ClearColour(0xFF000000u),
      m_Vertices2D(nullptr), m_Host(GetDefaultRenderHost()), m_RenderCommandsBuffer(CKRingBuffer::DEFAULT_CAPACITY, 16),
      m_LoadingCommandsBuffer(CKRingBuffer::DEFAULT_CAPACITY, 16), m_RenderThread(nullptr), m_FrameNumber(0),
      m_BeginCalled(false), m_Begin2DCalled(false), m_BeginHDRCalled(false), m_GPUFlushed(false), m_LastFrameBegin(0),
      m_WaitTicks(0), m_RenderFrameTime(0.0f), m_LastPresent(0), m_AsyncTextures(nullptr), m_AsyncTexturesTail(nullptr),
      m_AsyncTextureCount(0), m_CurrentAsyncTexture(nullptr), m_CurrentAsyncFile(nullptr)
{
    for (u32 i = 0; i < STAGE_COUNT; ++i)
    {
        m_FilteringMode[i] = -1;
        m_ClampingMode[i] = -1;
    }
    SetUpdateThreadId(KSystem::CThread::GetCurrentThreadId());
}

CRenderInterface::~CRenderInterface()
{
    // A render thread still running would go on reading the rings freed here.
    if (HasRenderThread())
    {
        StopRenderThread();
    }
    delete m_CurrentAsyncFile;
    m_CurrentAsyncFile = nullptr;
    m_CurrentAsyncTexture = nullptr;
    KMemory::Free(m_Vertices2D);
    m_Vertices2D = nullptr;
    while (m_AsyncTextures != nullptr)
    {
        SAsyncTextureEntry* next = m_AsyncTextures->m_Next;
        KMemory::Free(m_AsyncTextures);
        m_AsyncTextures = next;
    }
    m_AsyncTexturesTail = nullptr;
    m_AsyncTextureCount = 0;
    m_FlashTexture.SetTexture(nullptr);
}

// ---- slots with a base behaviour ------------------------------------------------

void CRenderInterface::Grab(CTextureHandle* destination, bool draw, bool clearDepth)
{
    (void)destination;
    (void)draw;
    (void)clearDepth;
}

void CRenderInterface::BeginRenderToTexture(CTextureHandle* texture, bool clear)
{
    (void)clear;
    m_SavedViewport = m_CurrentViewport;
    m_CurrentRenderTexture = texture;
    const CTexture* target = texture != nullptr ? texture->GetTexture() : nullptr;
    const u32 width = target != nullptr ? target->GetWidth() : 0;
    const u32 height = target != nullptr ? target->GetHeight() : 0;
    m_CurrentViewport = SViewport{0, 0, width, height, 0.0f, 1.0f, height != 0 ? f32(width) / f32(height) : 1.0f};
    ApplyViewport();
}

void CRenderInterface::EndRenderToTexture(bool clearDepth)
{
    (void)clearDepth;
    m_CurrentViewport = m_SavedViewport;
    m_CurrentRenderTexture = nullptr;
    ApplyViewport();
}

void CRenderInterface::DeleteDevice()
{
    SubmitRenderCommand<CDeleteDeviceRenderCommand>();
    StopRenderThread();
}

void CRenderInterface::ClearZBufferRect(const CKVector2& position, const CKVector2& size)
{
    (void)position;
    (void)size;
}

void CRenderInterface::ClearBackBuffer(u32 colour, bool clearDepth)
{
    (void)colour;
    (void)clearDepth;
}

void CRenderInterface::DrawPrimitive2D(u32 kind, const SSpriteVertex* vertices, u32 count)
{
    (void)kind;
    (void)vertices;
    (void)count;
}

void CRenderInterface::ResetRenderStates()
{
    m_InverseCulling = false;
    m_DepthTest = false;
    m_DepthWrite = true;
    m_CullingMode = 2;
    m_BlendingMode = 1;
    m_FillMode = 2;
    m_StencilEnabled = false;
    for (u32 stage = 0; stage < STAGE_COUNT; ++stage)
    {
        m_ClampingMode[stage] = 0;
        SetClampingMode(0, stage);
        m_FilteringMode[stage] = 3;
        SetFilteringMode(3, stage);
    }
    SetFillMode(2);
    SetCullingMode(2);
    SetBlendingMode(1);
    SetDepthTest(false);
    SetDepthWrite(true);
    SetDepthBias(0.0f);
    SetStencilEnable(false);
}

void CRenderInterface::SetFilteringMode(s32 mode, u32 stage)
{
    (void)mode;
    (void)stage;
}

void CRenderInterface::SetClampingMode(s32 mode, u32 stage)
{
    (void)mode;
    (void)stage;
}

void CRenderInterface::SetStencil(bool enable, u32 comparison, u32 pass, u32 fail, u32 depthFail, u8 reference, u8 mask,
                                  u8 writeMask)
{
    (void)enable;
    (void)comparison;
    (void)pass;
    (void)fail;
    (void)depthFail;
    (void)reference;
    (void)mask;
    (void)writeMask;
}

void CRenderInterface::DrawLines3D(const CKVector3* points, u32 count, u32 colour, bool close, bool depthTest, u32 kind)
{
    (void)points;
    (void)count;
    (void)colour;
    (void)close;
    (void)depthTest;
    (void)kind;
}

bool CRenderInterface::Screenshot(const char* path)
{
    (void)path;
    return false;
}

void CRenderInterface::DrawSprites(const SSpriteVertex* vertices, u32 spriteCount, CTextureHandle* texture,
                                   bool hasAlpha, s32 blendingMode)
{
    (void)vertices;
    (void)spriteCount;
    (void)texture;
    (void)hasAlpha;
    (void)blendingMode;
}

void CRenderInterface::DrawPolyLine2D(const CKVector2* points, u32 count, u32 colour, bool closed)
{
    (void)points;
    (void)count;
    (void)colour;
    (void)closed;
}

void CRenderInterface::FlashInit(CTextureHandle* texture)
{
    m_FlashTexture.SetTexture(texture != nullptr ? texture->GetTexture() : nullptr);
    if (m_Vertices2D == nullptr)
    {
        m_Vertices2D = static_cast<SSpriteVertex*>(KMemory::Alloc(FLASH_VERTEX_BUFFER_SIZE, 16));
    }
}

void CRenderInterface::FlashDrawPrimitive(const void* primitive, u32 kind, const SSpriteVertex* vertices, u32 count)
{
    (void)primitive;
    (void)kind;
    (void)vertices;
    (void)count;
}

const char* CRenderInterface::DeviceErrorToText(s32 code)
{
    (void)code;
    return "DeviceErrorToText() not implemented on this platform";
}

s32 CRenderInterface::GetErrorCategory(s32 code)
{
    (void)code;
    return RENDER_ERROR_OTHER;
}

bool CRenderInterface::ReleasePendingFree()
{
    SPendingFree entry;
    if (!m_PendingFreeItems.Peek(&entry))
    {
        return false;
    }
    if (!m_GPUFlushed && m_FrameNumber - entry.m_Frame < 2)
    {
        return false;
    }
    m_PendingFreeItems.Pop(&entry);
    if (entry.m_Object != nullptr && entry.m_Destroy != nullptr)
    {
        entry.m_Destroy(entry.m_Object);
    }
    return true;
}

// ---- render thread ----------------------------------------------------------------

void CRenderInterface::StartRenderThread()
{
    if (HasRenderThread())
    {
        return;
    }
    // The new thread reads both rings from its first pass on (a writer that
    // ran the rest of a ring after an earlier render thread ended hands it
    // over here).
    m_RenderCommandsBuffer.AttachReader();
    m_LoadingCommandsBuffer.AttachReader();
    CRenderThread* thread = new CRenderThread(this, &m_RenderCommandsBuffer);
    if (!thread->Start(CRenderThread::PROCESSOR, CRenderThread::NAME, 0, KSystem::CThread::PRIORITY_NORMAL))
    {
        delete thread;
        // Every later command would wait in a ring that nobody reads.
        FatalError(RENDER_ERROR_NOT_AVAILABLE, "RenderThread could not be started");
    }
    // The new thread records its own id as it begins; Start may answer first.
    while (thread->GetThreadId() == 0 && thread->IsRunning())
    {
        KSystem::SwitchToOtherThread();
    }
    SetRenderThreadId(thread->GetThreadId());
    m_RenderThread.store(thread, std::memory_order_release);
    SetThreadRenderRing(&m_RenderCommandsBuffer);
}

void CRenderInterface::StopRenderThread()
{
    CRenderThread* thread = m_RenderThread.load(std::memory_order_acquire);
    if (thread != nullptr)
    {
        if (thread->GetThreadId() == KSystem::CThread::GetCurrentThreadId())
        {
            // Asked by one of the render thread's own commands (a device
            // teardown run there): it cannot wait for its own end. Its loop
            // ends after this command and lets the rings go; the owner's
            // StopRenderThread (or the destructor) deletes the thread.
            thread->Stop(false);
            return;
        }
        thread->Stop(true);
        delete thread;
    }
    m_RenderThread.store(nullptr, std::memory_order_release);
    SetRenderThreadId(0);
    // What the caller queued after the render thread's last pass runs here.
    CKRingBuffer* own = GetThreadRenderRing();
    if (own != nullptr)
    {
        RunRestOfRing(*own, true);
    }
    SetThreadRenderRing(nullptr);
}

void CRenderInterface::RunRestOfRing(CKRingBuffer& ring, bool callerIsWriter)
{
    switch (ring.GetReader())
    {
    case CKRingBuffer::READER_THREAD:
        // No reader thread ever ran on it (no render thread is running).
        ExecuteAllRenderCommands(ring);
        break;
    case CKRingBuffer::READER_NONE:
        // Only the writer takes a ring over: it alone knows that nothing is
        // being added meanwhile.
        if (callerIsWriter && ring.TryTakeReader())
        {
            ExecuteAllRenderCommands(ring);
            ring.GiveBackReader();
        }
        break;
    default:
        break; // the writer is running the ring already (further up this stack)
    }
}

void CRenderInterface::RunRenderLoop(CRenderThread& thread)
{
    CKRingBuffer& ring = *thread.GetRing();
    while (!thread.IsStopRequested())
    {
        const s64 t0 = KSystem::GetTicks();
        // The reader's own view first: looking at the writer's position right
        // after running what it had would take the line away from a writer
        // still busy filling the next commands.
        while (!ring.HasSeenCommands() && !thread.IsStopRequested())
        {
            if (Idle(0))
            {
                if (!ring.IsEmpty())
                {
                    break;
                }
                continue;
            }
            // Nothing to do: wait for a commit (idle work and a stop request
            // are looked at again within a millisecond).
            ring.WaitForCommands(1);
        }
        m_WaitTicks += KSystem::GetTicks() - t0;
        // Long pieces mean the writer is ahead: take the next at once.
        u32 bytes = 0;
        do
        {
            ExecutePublishedRenderCommands(ring, &bytes);
        } while (bytes >= kLongRun);
    }
    // A stop may be requested right after the last commit (DeleteDevice
    // queues the device release, then stops): what was queued still runs.
    ExecuteAllRenderCommands(ring);
    // Nobody reads the rings from here on: a writer still bound (a loading
    // thread busy when the render thread was stopped) runs what it queues
    // itself instead of waiting for room for ever.
    ring.DetachReader();
    if (&ring != &m_LoadingCommandsBuffer)
    {
        m_LoadingCommandsBuffer.DetachReader();
    }
}

void CRenderInterface::BindLoadingRing()
{
    SetLoadingThreadId(KSystem::CThread::GetCurrentThreadId());
    // Ring B is read by the render thread only: without one, the loading
    // thread executes inline like every thread without a ring.
    if (HasRenderThread())
    {
        SetThreadRenderRing(&m_LoadingCommandsBuffer);
    }
}

void CRenderInterface::UnbindLoadingRing()
{
    if (GetThreadRenderRing() == &m_LoadingCommandsBuffer)
    {
        while (!m_LoadingCommandsBuffer.IsEmpty())
        {
            const u32 reader = m_LoadingCommandsBuffer.GetReader();
            if (reader == CKRingBuffer::READER_WRITER)
            {
                break; // this thread is running the ring already, further up its stack
            }
            if (reader == CKRingBuffer::READER_NONE)
            {
                // The render thread has gone: nobody else will read the rest.
                // (Should a new one take the ring first, it runs them.)
                RunRestOfRing(m_LoadingCommandsBuffer, true);
                continue;
            }
            KSystem::Sleep(10);
        }
        SetThreadRenderRing(nullptr);
    }
    SetLoadingThreadId(0);
}

void CRenderInterface::DrainRing(CKRingBuffer& ring)
{
    const bool callerIsWriter = GetThreadRenderRing() == &ring;
    if (!HasRenderThread())
    {
        RunRestOfRing(ring, callerIsWriter);
        return;
    }
    // The render thread drains its rings in its own loop; waiting for them
    // here, inside one of its commands, would never end.
    if (KSystem::CThread::GetCurrentThreadId() == GetRenderThreadId())
    {
        return;
    }
    while (!ring.IsEmpty())
    {
        if (!ring.HasReaderThread())
        {
            // The render thread's loop has ended (it was stopped from one of
            // its own commands): waiting would never end.
            RunRestOfRing(ring, callerIsWriter);
            return;
        }
        KSystem::SwitchToOtherThread();
    }
}

void CRenderInterface::SyncGPU()
{
    SubmitRenderCommand<CDisplayRenderCommandSyncGPU>();
    DrainRing(m_RenderCommandsBuffer);
}

// ---- idle work ----------------------------------------------------------------------

bool CRenderInterface::Idle(s32 budgetMilliseconds)
{
    const s64 frequency = KSystem::GetTimerFrequency();
    const s64 budgetTicks =
        budgetMilliseconds > 0 ? KSystem::KMulDivTicks(s64(budgetMilliseconds) - 1, frequency, 1000) : 0;
    const s64 start = KSystem::GetTicks();
    bool any = false;
    for (;;)
    {
        if (m_AsyncTextures != nullptr)
        {
            StreamTextures();
        }
        bool did = ReleasePendingFree();
        // Ring B is read here only while its reader is the render thread (or
        // no render thread ever ran): after one has ended, the loading thread
        // runs the rest of its ring itself.
        if (!did && m_LoadingCommandsBuffer.HasReaderThread() && !m_LoadingCommandsBuffer.IsEmpty() &&
            m_Host->IsDisplayReady())
        {
            ExecuteNextRenderCommand(m_LoadingCommandsBuffer);
            did = true;
        }
        any = any || did;
        if (KSystem::GetTicks() - start >= budgetTicks)
        {
            break;
        }
        if (!did)
        {
            if (m_AsyncTextures == nullptr)
            {
                break;
            }
            KSystem::SwitchToOtherThread();
        }
    }
    return any;
}

namespace
{
// The extension of a path (after its last '.', up to 9 characters).
void CopyExtension(const char* path, char* out, u32 size)
{
    out[0] = 0;
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr || std::strpbrk(dot, "/\\") != nullptr)
    {
        return;
    }
    u32 i = 0;
    for (const char* c = dot + 1; *c != 0 && i + 1 < size; ++c)
    {
        out[i++] = *c;
    }
    out[i] = 0;
}
} // namespace

SAsyncTextureEntry* CRenderInterface::RemoveAsyncEntry(SAsyncTextureEntry* entry)
{
    SAsyncTextureEntry* previous = nullptr;
    for (SAsyncTextureEntry* e = m_AsyncTextures; e != nullptr; previous = e, e = e->m_Next)
    {
        if (e != entry)
        {
            continue;
        }
        if (previous == nullptr)
        {
            m_AsyncTextures = e->m_Next;
        }
        else
        {
            previous->m_Next = e->m_Next;
        }
        if (m_AsyncTexturesTail == e)
        {
            m_AsyncTexturesTail = previous;
        }
        --m_AsyncTextureCount;
        e->m_Next = nullptr;
        return e;
    }
    return nullptr;
}

void CRenderInterface::LoadTextureNow(const char* name, CTexture* texture, u8 flag, u32 argument)
{
    m_Host->LoadTextureFromFile(name, texture, flag, argument);
}

void CRenderInterface::FinishStreamedFile(CKFile* file, CTexture* texture, u8 flag, u32 argument)
{
    if (file->GetAsyncState() != eAsyncStateFailed)
    {
        char extension[10];
        CopyExtension(file->GetName(), extension, sizeof(extension));
        m_Host->LoadTextureFromStream(texture, file, extension, flag, argument);
    }
    file->Close();
    delete file;
    m_PendingTexturesCount.fetch_sub(1, std::memory_order_acq_rel);
}

void CRenderInterface::QueueTextureLoad(const char* name, CTexture* texture, u32 argument, u8 flag)
{
    const char* path = name != nullptr ? name : "";
    if ((m_DisplayFlags & DISPLAY_FLAG_ASYNC_TEXTURES) != 0 && m_Host->IsTextureStreamingOn())
    {
        SAsyncTextureEntry* entry = static_cast<SAsyncTextureEntry*>(KMemory::Alloc(sizeof(SAsyncTextureEntry)));
        if (entry != nullptr)
        {
            entry->m_Descriptor = m_Host->GetTextureDescriptor(texture);
            entry->m_Texture = texture;
            entry->m_Argument = argument;
            std::strncpy(entry->m_Name, path, sizeof(entry->m_Name) - 1);
            entry->m_Name[sizeof(entry->m_Name) - 1] = 0;
            entry->m_Flag = flag;
            entry->m_Next = nullptr;
            if (entry->m_Descriptor != nullptr)
            {
                m_Host->SetInAsyncLoadList(entry->m_Descriptor, true);
            }
            if (m_AsyncTexturesTail != nullptr)
            {
                m_AsyncTexturesTail->m_Next = entry;
            }
            else
            {
                m_AsyncTextures = entry;
            }
            m_AsyncTexturesTail = entry;
            ++m_AsyncTextureCount;
            return;
        }
    }
    LoadTextureNow(path, texture, flag, argument);
    m_PendingTexturesCount.fetch_sub(1, std::memory_order_acq_rel);
}

void CRenderInterface::StreamTextures()
{
    if (!m_Host->IsDisplayReady())
    {
        return;
    }
    CKFile* finished = nullptr;
    CTexture* finishedTexture = nullptr;
    u8 finishedFlag = 0;
    u32 finishedArgument = 0;
    if (m_CurrentAsyncFile != nullptr)
    {
        if (m_CurrentAsyncFile->GetAsyncState() == eAsyncStateBusy)
        {
            return;
        }
        SAsyncTextureEntry* entry = m_CurrentAsyncTexture;
        finished = m_CurrentAsyncFile;
        finishedTexture = entry->m_Texture;
        finishedFlag = entry->m_Flag;
        finishedArgument = entry->m_Argument;
        if (entry->m_Descriptor != nullptr)
        {
            m_Host->SetInAsyncLoadList(entry->m_Descriptor, false);
        }
        KMemory::Free(RemoveAsyncEntry(entry));
        m_CurrentAsyncTexture = nullptr;
        m_CurrentAsyncFile = nullptr;
    }
    if (m_CurrentAsyncFile == nullptr && m_AsyncTextures != nullptr)
    {
        if (!m_Host->IsTextureStreamingOn())
        {
            if (finished != nullptr)
            {
                FinishStreamedFile(finished, finishedTexture, finishedFlag, finishedArgument);
                finished = nullptr;
            }
            while (m_AsyncTextures != nullptr)
            {
                SAsyncTextureEntry* entry = RemoveAsyncEntry(m_AsyncTextures);
                LoadTextureNow(entry->m_Name, entry->m_Texture, entry->m_Flag, entry->m_Argument);
                if (entry->m_Descriptor != nullptr)
                {
                    m_Host->SetInAsyncLoadList(entry->m_Descriptor, false);
                }
                m_PendingTexturesCount.fetch_sub(1, std::memory_order_acq_rel);
                KMemory::Free(entry);
            }
            return;
        }
        if (!m_Host->IsTextureStreamingPaused())
        {
            SAsyncTextureEntry* entry = m_AsyncTextures;
            char extension[10];
            CopyExtension(entry->m_Name, extension, sizeof(extension));
            const u32 flags = KFILE_FLAG_ASYNC | KFILE_FLAG_CACHE | GetTextureFileOpenFlag(extension);
            CKFile* file = m_Host->OpenTextureFile(entry->m_Name, flags);
            if (file != nullptr)
            {
                m_CurrentAsyncTexture = entry;
                m_CurrentAsyncFile = file;
            }
            else
            {
                // A file that cannot be opened would stay at the head for ever
                // and hold every later load (and the pending count) with it.
                if (entry->m_Descriptor != nullptr)
                {
                    m_Host->SetInAsyncLoadList(entry->m_Descriptor, false);
                }
                KMemory::Free(RemoveAsyncEntry(entry));
                m_PendingTexturesCount.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
    }
    if (finished != nullptr)
    {
        FinishStreamedFile(finished, finishedTexture, finishedFlag, finishedArgument);
    }
}

void CRenderInterface::DeferredDelete(void* object, void (*destroy)(void*), CTextureDescriptor* descriptor)
{
    const SPendingFree entry{m_FrameNumber, object, destroy};
    if (!m_PendingFreeItems.Push(entry))
    {
        if (!ReleasePendingFree())
        {
            if (!m_GPUFlushed)
            {
                FlushDevice();
            }
            m_GPUFlushed = true;
            ReleasePendingFree();
        }
        m_PendingFreeItems.Push(entry);
    }
    // A texture descriptor is known by its kind, whoever queued it.
    if (descriptor == nullptr && object != nullptr)
    {
        descriptor = m_Host->AsTextureDescriptor(object);
    }
    if (descriptor != nullptr && m_Host->IsInAsyncLoadList(descriptor))
    {
        SAsyncTextureEntry* found = nullptr;
        for (SAsyncTextureEntry* e = m_AsyncTextures; e != nullptr; e = e->m_Next)
        {
            if (e->m_Descriptor == descriptor)
            {
                found = e;
                break;
            }
        }
        if (found != nullptr && found == m_CurrentAsyncTexture)
        {
            if (m_CurrentAsyncFile != nullptr)
            {
                m_CurrentAsyncFile->Close();
                delete m_CurrentAsyncFile;
            }
            m_CurrentAsyncFile = nullptr;
            m_CurrentAsyncTexture = nullptr;
        }
        m_Host->SetInAsyncLoadList(descriptor, false);
        if (found != nullptr)
        {
            KMemory::Free(RemoveAsyncEntry(found));
        }
        m_PendingTexturesCount.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void CRenderInterface::FlushGPU(bool releaseAll)
{
    if (!m_GPUFlushed)
    {
        FlushDevice();
        m_GPUFlushed = true;
    }
    if (releaseAll)
    {
        while (ReleasePendingFree())
        {
        }
    }
}

// ---- render-side frame ----------------------------------------------------------------

u32 CRenderInterface::GetFrameBudgetMilliseconds() const
{
    if (!m_VSync)
    {
        return DEFAULT_FRAME_TIME_MS;
    }
    const u32 interval = m_SwapInterval > 1 ? m_SwapInterval : 1;
    return interval * 1000 / 60;
}

void CRenderInterface::BeginFrame()
{
    const s64 now = KSystem::GetTicks();
    if (m_LastFrameBegin == 0)
    {
        m_LastFrameBegin = now;
    }
    else
    {
        m_RenderFrameTime = f32(f64(now - m_LastFrameBegin - m_WaitTicks) / f64(KSystem::GetTimerFrequency()) * 1000.0);
        m_LastFrameBegin = now;
    }
    m_WaitTicks = 1;
    StreamTextures();
    ++m_FrameNumber;
    m_BeginCalled = true;
    m_GPUFlushed = false;
    BeginScene();
    ResetRenderStates();
    UploadFog();
    if (m_Host->IsHDRModeOn())
    {
        m_BeginHDRCalled = true;
        BeginHDR();
    }
}

void CRenderInterface::TurnDepthOff()
{
    if (m_DepthWrite)
    {
        m_DepthWrite = false;
        SetDepthWrite(false);
    }
    if (m_DepthTest)
    {
        m_DepthTest = false;
        SetDepthTest(false);
    }
}

void CRenderInterface::Enter2D()
{
    m_Begin2DCalled = true;
    TurnDepthOff();
    if (m_CullingMode != 1)
    {
        m_CullingMode = 1;
        SetCullingMode(1);
    }
    if ((m_BlendingMode & 1) == 0)
    {
        m_BlendingMode = 1;
        SetBlendingMode(1);
    }
    if (m_NoFilteringIn2D && m_FilteringMode[0] != 1)
    {
        m_FilteringMode[0] = 1;
        SetFilteringMode(1, 0);
    }
    Begin2D();
}

void CRenderInterface::Leave2D()
{
    End2D();
    m_Begin2DCalled = false;
}

void CRenderInterface::EndFrame()
{
    if (m_BeginHDRCalled)
    {
        CTextureHandle* hdr = GetHDRTexture();
        EndHDR();
        m_BeginHDRCalled = false;
        SwitchToBackBufferSize();
        Enter2D();
        if ((m_DisplayFlags & DISPLAY_FLAG_FIXED_RENDER_SIZE) != 0)
        {
            m_FilteringMode[0] = 3;
            SetFilteringMode(3, 0);
        }
        DrawRenderedImage(hdr);
        Leave2D();
    }
    EndScene();
    const s64 frequency = KSystem::GetTimerFrequency();
    const s64 elapsed = KSystem::KMulDivTicks(KSystem::GetTicks() - m_LastPresent, 1000, frequency);
    const s64 target = GetFrameBudgetMilliseconds();
    Idle(elapsed <= target ? s32(target - elapsed) : 0);
    Present();
    m_LastPresent = KSystem::GetTicks();
    m_BeginCalled = false;
    m_Host->SetFreeTextureMemory(GetAvailableTextureMemory());
}

void CRenderInterface::BeginHDRPass()
{
    m_BeginHDRCalled = true;
    BeginHDR();
}

void CRenderInterface::EndHDRPass()
{
    EndHDR();
    m_BeginHDRCalled = false;
}

void CRenderInterface::DrawRect(CTextureHandle* texture, f32 x, f32 y, f32 width, f32 height, u32 colour,
                                s32 blendingMode)
{
    // The sprite quad of that rectangle: corners top-left, top-right,
    // bottom-right, bottom-left, half a pixel up and left so that pixel and
    // texel centres meet.
    const f32 l = x - 0.5f, t = y - 0.5f, r = x + width - 0.5f, b = y + height - 0.5f;
    const SSpriteVertex quad[4] = {
        {l, t, 0.0f, 1.0f, colour, 0.0f, 0.0f},
        {r, t, 0.0f, 1.0f, colour, 1.0f, 0.0f},
        {r, b, 0.0f, 1.0f, colour, 1.0f, 1.0f},
        {l, b, 0.0f, 1.0f, colour, 0.0f, 1.0f},
    };
    DrawSprites(quad, 1, texture, (colour >> 24) != 0, blendingMode);
}

void CRenderInterface::DrawRenderedImage(CTextureHandle* image)
{
    DrawRect(image, 0.0f, 0.0f, f32(m_RenderWidth), f32(m_RenderHeight), 0xFFFFFFFFu, 1);
}

bool CRenderInterface::SaveScreenshot(const char* path)
{
    char text[260];
    KStrFormat260(text, "%s", path != nullptr ? path : "");
    return Screenshot(text);
}

void CRenderInterface::CheckError(const char* file, s32 line, s32 code, const char* format, ...)
{
    static KSystem::CMutex* s_Lock = []
    {
        static KSystem::CMutex mutex;
        mutex.Create();
        return &mutex;
    }();
    KSystem::CMutexScope scope(*s_Lock);
    if (code == 0)
    {
        return;
    }
    char message[1024];
    message[0] = 0;
    if (format != nullptr)
    {
        va_list args;
        va_start(args, format);
        KStrFormatNV(message, sizeof(message), format, args);
        va_end(args);
    }
    const char* text = DeviceErrorToText(code);
    char report[1024];
    KStrFormatN(report, sizeof(report), "%s(%d) : error 0x%x : '%s'\n%s", file != nullptr ? file : "", line, u32(code),
                text != nullptr ? text : "", message);
    FatalError(GetErrorCategory(code), report);
}

// ---- commands -----------------------------------------------------------------------

void CDeferredDeleteRenderCommand::Execute()
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr)
    {
        // The render interface went before the command ran: nothing draws.
        if (m_Object != nullptr && m_Destroy != nullptr)
        {
            m_Destroy(m_Object);
        }
        return;
    }
    ri->DeferredDelete(m_Object, m_Destroy, m_Descriptor);
}

void CFreeRenderCommand::Execute()
{
    KMemory::Free(m_Block);
}

void CDeleteDeviceRenderCommand::Execute()
{
    CRenderInterface::GetInstance()->ReleaseDeviceObjects();
}

void QueueFree(void* block)
{
    if (block != nullptr)
    {
        SubmitRenderCommand<CFreeRenderCommand>(block);
    }
}

} // namespace Kavu
