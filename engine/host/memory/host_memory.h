// Memory services under the engine's memory manager: mapped regions, block
// sizes of the C runtime heap, the machine's memory status and the fork
// hooks. Every call is usable from the first operator new of the process
// (before any static constructor has run) and never allocates. The calling
// thread's id comes from host/thread (ThreadCurrentId).
#pragma once

#include "host/base/host_types.h"

#include <cstddef>

namespace JxHost
{

// Maps size bytes of fresh, zero-filled, readable and writable memory; null
// when the system refuses (or size is 0).
void* MemoryMap(std::size_t size);
// Gives back a whole region that MemoryMap answered.
void MemoryUnmap(void* base, std::size_t size);

// Usable bytes of a block of the C runtime heap (from malloc or
// aligned_alloc); 0 for null.
std::size_t HeapBlockSize(void* block);

struct MemoryStatus
{
    u64 m_Total;     // physical memory and swap, in bytes
    u64 m_Available; // free memory, buffers and free swap, in bytes
};
// False (and zeros) when the system does not answer.
bool GetMemoryStatus(MemoryStatus& out);

typedef void (*ForkHook)();
// Registers hooks run around every fork of the process: prepare on the
// forking thread just before, release just after, in the parent and in the
// child. False when the system cannot register them.
bool AddForkHooks(ForkHook prepare, ForkHook release);

} // namespace JxHost
