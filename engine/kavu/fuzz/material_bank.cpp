// Fuzz target: the material section of "geo" banks over arbitrary bytes,
// read by the material manager into a bank, then queried, cloned, saved,
// read back and released.
//
// Input: one control byte, then the section.
//   bit 1  the file is byte-swapped
// Checked: nothing crashes or leaks; every material that loaded saves a
// record that reads back into the same record; its clone is a new
// material; releasing the bank and the manager destroys every material.
#include "growing_stream.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Kavu;

namespace
{
void MaterialCheckAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "material_bank: check at line %d failed\n", line);
        std::abort();
    }
}
#define Check(condition) MaterialCheckAt(condition, __LINE__)

class CPortableMaterials final : public CMaterialManager
{
public:
    CPortableMaterials() : CMaterialManager(64, 64) {}
    CMaterial* CreateMaterial(const char*, u32) override { return new CMaterial(); }
};

std::vector<u8> SaveMaterial(CMaterial& material, u32 flags)
{
    CFuzzGrowingStream out(flags, 1u << 20);
    Check(material.Save(&out));
    return std::move(out.m_Bytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const u32 flags = (data[0] & 2) != 0 ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    std::vector<u8> bytes(data + 1, data + size);
    bytes.push_back(0);
    CPortableMaterials manager;
    CResourceBank bank(64);
    CKMemoryFile in;
    Check(in.OpenMemory(bytes.data(), u32(size - 1), u32(size), eRead, flags, "fuzz"));
    u32 keys[64];
    u32 count = 0;
    manager.LoadAll(&in, &bank, keys, 64, &count);
    Check(count <= 64);
    std::vector<CMaterial*> loaded;
    manager.ForEachResource([&](u32, CMaterial* material) { loaded.push_back(material); });
    for (CMaterial* material : loaded)
    {
        (void)material->IsAlpha();
        (void)material->IsPunchThrough();
        const std::vector<u8> saved = SaveMaterial(*material, flags);
        std::vector<u8> copyBytes = saved;
        copyBytes.push_back(0);
        CKMemoryFile again;
        Check(again.OpenMemory(copyBytes.data(), u32(saved.size()), u32(copyBytes.size()), eRead, flags, "again"));
        CMaterial back;
        Check(back.Load(&again));
        back.SetName(material->GetName());
        Check(SaveMaterial(back, flags) == saved);
        const u32 clone = material->Clone(&bank, "f");
        Check(clone == 0 || manager.Find(clone) != material);
        material->MarkChanged();
    }
    manager.UploadDirty();
    Check(manager.GetDirtyCount() == 0);
    bank.ReleaseAll();
    return 0;
}

#undef Check
