// Render commands, the per-thread ring binding and the thread predicates.
//
// Every device operation of another thread is described as a fixed-size
// command built in place inside the calling thread's ring; the render thread
// executes the commands in the order they were committed and destroys them in
// place. A thread without a ring (the render thread itself, or any thread
// while no render thread runs) performs the operation at once instead.
#pragma once

#include "jx_core/base/jx_types.h"
#include "kavu/render/kavu_render_command_stats.h"
#include "kavu/render/kavu_render_ring.h"

#include <new>
#include <utility>

namespace Kavu
{

enum ERenderCommandKind : u16
{
    RENDER_COMMAND_DISPLAY = 1,  // display state and drawing
    RENDER_COMMAND_RESOURCE = 2, // resource creation and upload
    RENDER_COMMAND_DELETE = 3,   // deletion and freeing, the filler, a few state commands
};

// The base of every command: dispatch pointer, then size and kind, padded to
// 16 bytes. Commands are 16-byte aligned, so the payload of every command (its
// first member) starts at byte 16 on a 16-byte address in the ring, and bulk
// copies into and out of it run at full speed.
class alignas(16) CRenderCommand
{
public:
    static constexpr u32 HEADER_SIZE = 16;

    explicit CRenderCommand(u16 kind, u16 size = 0) : m_Size(size), m_Kind(kind) {}
    // Destroys the command in place; the ring's memory is not freed.
    virtual ~CRenderCommand() = default;
    virtual void Execute() = 0;
    virtual const char* GetName() const = 0;

    u16 GetSize() const { return m_Size; }
    u16 GetKind() const { return m_Kind; }
    void SetSize(u16 size) { m_Size = size; }

protected:
    u16 m_Size; // bytes of the whole object, header included
    u16 m_Kind; // ERenderCommandKind

private:
    // Keeps a derived class's members out of the header's tail, where the
    // ABI would otherwise place them at byte 12.
    [[maybe_unused]] u32 m_HeaderPadding = 0;
};

static_assert(sizeof(CRenderCommand) == CRenderCommand::HEADER_SIZE, "the header is 16 bytes");

// Bulk data carried by a command (copied vertices, constants, bytes), 16-byte
// aligned wherever it stands among the command's members.
template <u32 Size> struct alignas(16) SRenderCommandPayload
{
    u8 m_Bytes[Size];
};

// Fills the rest of the buffer when a command does not fit before its end.
class CDummyRenderCommand final : public CRenderCommand
{
public:
    explicit CDummyRenderCommand(u16 size) : CRenderCommand(RENDER_COMMAND_DELETE, size) {}
    void Execute() override {}
    const char* GetName() const override { return "CDummyRenderCommand"; }
};

// --- thread identities ------------------------------------------------------

u32 GetRenderThreadId();
u32 GetUpdateThreadId();
u32 GetLoadingThreadId();
void SetRenderThreadId(u32 id);
void SetUpdateThreadId(u32 id);
void SetLoadingThreadId(u32 id);

// True when no render thread runs, or the caller is the render thread.
bool IsInRenderThread();
// True when the caller is the update thread or the loading thread.
bool IsInUpdateThread();
// True when the caller is not the render thread (also when none runs).
bool IsNotInRenderThread();
// True when the caller is neither the update thread nor the render thread.
bool IsInWorkerThread();

// --- per-thread ring binding -----------------------------------------------

// The ring the calling thread writes into, null when it executes inline.
CKRingBuffer* GetThreadRenderRing();
void SetThreadRenderRing(CKRingBuffer* ring);

// --- reader ----------------------------------------------------------------

// Executes and destroys the oldest command of the ring; false when empty.
// Only the ring's reader may call it.
bool ExecuteNextRenderCommand(CKRingBuffer& ring);
// Executes every command the ring holds; answers how many ran.
u32 ExecuteAllRenderCommands(CKRingBuffer& ring);
// Executes the commands published in one piece now (up to the end of the
// buffer when they wrap); answers how many ran and, when bytes is given, how
// many bytes of the ring they took. Only the ring's reader may call it.
u32 ExecutePublishedRenderCommands(CKRingBuffer& ring, u32* bytes);

// --- writer ----------------------------------------------------------------

// Builds a command of class T in the ring (after a filler when it does not
// fit before the ring's end) and publishes it. Only the ring's writer may
// call it. When the ring's reader thread has ended, the writer takes the
// reader role: it runs what is still queued and then this command itself,
// in order, instead of waiting for room nobody will make.
template <class T, class... Args> void PushRenderCommand(CKRingBuffer& ring, Args&&... args)
{
    static_assert(sizeof(T) < 0x10000, "a render command's size is 16 bits");
    static_assert(alignof(T) <= CKRingBuffer::DEFAULT_ALIGNMENT, "ring positions are 16-byte aligned");
    const u32 size = u32(sizeof(T));
    for (;;)
    {
        u8* start = nullptr;
        u32 available = ring.Reserve(size, &start);
        if (available < size)
        {
            if (start != nullptr)
            {
                // available < size < 64 KB: the filler's 16-bit size holds it.
                new (start) CDummyRenderCommand(u16(available));
                ring.Commit(available);
            }
            available = ring.Reserve(size, &start);
        }
        if (start != nullptr && available >= size)
        {
            T* command = new (start) T(std::forward<Args>(args)...);
            command->SetSize(u16(size));
            CountRenderCommand(*command);
            ring.Commit(size);
            return;
        }
        if (!ring.IsValid() || start != nullptr)
        {
            return; // a ring without storage, or a command larger than the ring
        }
        const u32 reader = ring.GetReader();
        if (reader == CKRingBuffer::READER_THREAD)
        {
            continue; // a new reader thread took the ring meanwhile
        }
        // READER_WRITER: this thread is already running the queue (a queued
        // command issues another one): that one runs at once.
        const bool took = reader == CKRingBuffer::READER_NONE && ring.TryTakeReader();
        if (!took && reader == CKRingBuffer::READER_NONE)
        {
            continue;
        }
        if (took)
        {
            ExecuteAllRenderCommands(ring);
        }
        T command(std::forward<Args>(args)...);
        command.SetSize(u16(size));
        CountRenderCommand(command);
        command.Execute();
        if (took)
        {
            ring.GiveBackReader();
        }
        return;
    }
}

// The producer step shared by every issuing operation: queue the command in
// the calling thread's ring, or, on a thread without a ring, run it at once.
template <class T, class... Args> void SubmitRenderCommand(Args&&... args)
{
    CKRingBuffer* ring = GetThreadRenderRing();
    if (ring != nullptr)
    {
        PushRenderCommand<T>(*ring, std::forward<Args>(args)...);
        return;
    }
    T command(std::forward<Args>(args)...);
    command.SetSize(u16(sizeof(T)));
    CountRenderCommand(command);
    command.Execute();
}

} // namespace Kavu
