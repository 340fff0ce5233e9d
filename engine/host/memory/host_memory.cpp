/*
 * Answers the engine's memory requests directly from Linux and the C library, and turns their
 * failure values into null, zero or false.
 */
#include "host/memory/host_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>

namespace JxHost
{

void* MemoryMap(std::size_t size)
{
    if (size == 0)
        return nullptr;
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base != MAP_FAILED ? base : nullptr;
}

void MemoryUnmap(void* base, std::size_t size)
{
    if (base != nullptr)
        munmap(base, size);
}

std::size_t HeapBlockSize(void* block)
{
    return block != nullptr ? malloc_usable_size(block) : 0;
}

bool GetMemoryStatus(MemoryStatus& out)
{
    out = MemoryStatus{};
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return false;
    // The counts are in units of mem_unit bytes; widening to u64 before adding keeps the sums from
    // overflowing a narrower type.
    out.m_Total = (u64(info.totalram) + u64(info.totalswap)) * info.mem_unit;
    out.m_Available = (u64(info.freeram) + u64(info.bufferram) + u64(info.freeswap)) * info.mem_unit;
    return true;
}

bool AddForkHooks(ForkHook prepare, ForkHook release)
{
    // One release hook serves as both the parent and the child handler.
    return pthread_atfork(prepare, release, release) == 0;
}

} // namespace JxHost
