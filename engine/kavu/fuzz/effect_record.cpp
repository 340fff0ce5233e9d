// Fuzz target: effect records (built-in table entries and kfx files).
//
// Input: one control byte (bit 0: the stream is byte-swapped), then the
// record. Checked: nothing crashes or leaks; a record that loads saves and
// reads back whole, and its default switches walk the trees safely.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/effect/kavu_effect.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Kavu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    u32 flags = (data[0] & 1) != 0 ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    std::vector<u8> bytes(data + 1, data + size);
    CKMemoryFile file;
    file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, flags, "fuzz");
    SetEffectWarningHandler([](const char*) {});
    CEffect effect;
    if (!effect.Load(&file))
        return 0;
    for (u32 i = 0; i < effect.GetTreeCount(); ++i)
        effect.SelectShader(*effect.GetBinding(), effect.GetTree(i));
    CKMemoryFile out;
    out.Create(u32(bytes.size()) + 4096, eReadWrite, flags, "out");
    if (!effect.Save(&out))
        std::abort();
    out.Seek(0);
    CEffect again;
    if (!again.Load(&out))
        std::abort();
    return 0;
}
