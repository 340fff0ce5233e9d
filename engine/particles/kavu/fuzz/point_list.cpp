// Fuzz target: ".fir" point lists over arbitrary bytes, in the native and
// the swapped byte order.
// Checked: nothing crashes; a list is never larger than the bytes behind
// its header can hold, and reading always reports success.
#include "jx_core/file/jx_file_memory.h"
#include "kavu_particles/system/kavu_particle_settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
void PointListCheckAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "point_list: check at line %d failed\n", line);
        std::abort();
    }
}
#define POINT_LIST_CHECK(condition) PointListCheckAt(condition, __LINE__)
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    for (u32 flags : {u32(KFILE_FLAG_NATIVE), u32(KFILE_FLAG_SWAPPED)})
    {
        std::vector<u8> bytes(data, data + size);
        bytes.push_back(0);
        CKMemoryFile file;
        if (!file.OpenMemory(bytes.data(), u32(size), u32(size), eRead, flags, "fuzz"))
            continue;
        std::vector<CKVector3> points;
        char name[Kavu::PARTICLE_NAME_SIZE] = {};
        POINT_LIST_CHECK(Kavu::CParticleSystemSettings::LoadPointList(points, &file, name));
        POINT_LIST_CHECK(size < 40 ? points.empty() : points.size() * 12 <= size - 40);
        POINT_LIST_CHECK(name[Kavu::PARTICLE_NAME_SIZE - 1] == 0);
    }
    return 0;
}
