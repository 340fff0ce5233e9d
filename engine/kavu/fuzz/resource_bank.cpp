// Fuzz target: the "geo" and "ani" bank files over arbitrary bytes, read by
// the resource managers of the test resource type, then everything released.
//
// Input: one control byte, then the file.
//   bits 0-1  how each resource's Load treats its payload (all, only the head,
//             more than it holds; 3 = all)
//   bit 2     the file is byte-swapped
//   bit 3     a bank of at most 3 resources (refusals for a full bank)
//   bit 4     managers of 4 map entries and 4 last-loaded entries
//   bit 5     room for only 2 keys of the geometry section
//   bit 6     read through a plain stream that knows no size and cannot skip
//   bit 7     the file is read as "ani" first, then as "geo"
// Checked: the bank stays within its maximum and holds every resource the
// managers created, every reported key finds its resource, whatever loaded is
// saved again and a whole load reads its own save back whole, and releasing
// the banks destroys every resource.
#include "../tests/support/resource_test_types.h"

#include "jx_core/file/jx_file_memory.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads only: no size, no skipping, never "open" (the engine's sockets and
// decompressors look like this to a reader).
class CPlainStream : public CKStream
{
public:
    explicit CPlainStream(CKStream* inner) : CKStream(inner->IsNativeByteOrder()), m_Inner(inner) {}
    bool Read(void* data, u32 size) override { return m_Inner->Read(data, size); }

private:
    CKStream* m_Inner;
};

using Managers = CBankManagers;

void CheckBank(const CResourceBank& bank)
{
    Check(bank.GetCount() <= bank.GetMaximum());
    for (u32 i = 0; i < bank.GetCount(); ++i)
    {
        CResourceBase* r = bank.GetAt(i);
        Check(r != nullptr && r->GetRefCount() >= 1 && r->GetManager() != nullptr);
    }
}

struct Settings
{
    bool native;
    u32 bankMaximum;
    u32 pool;
    u32 keysCapacity;
    bool plain;
};

struct Outcome
{
    bool geoWhole;
    bool aniWhole;
};

// Loads the file as both bank kinds (in the order asked), checks the banks
// and the managers, and answers the geometry and animation sections saved
// again (empty when not wanted).
Outcome LoadBoth(Managers& m, std::vector<u8>& file, u32 size, const Settings& s, bool aniFirst,
                 std::vector<u8>* geoSaved, std::vector<u8>* aniSaved)
{
    CResourceBank geoBank(s.bankMaximum);
    CResourceBank aniBank(s.bankMaximum);
    Outcome outcome{false, false};
    for (int pass = 0; pass < 2; ++pass)
    {
        CKMemoryFile memory;
        Check(memory.OpenMemory(file.data(), size, size, eRead, s.native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED,
                                "bank"));
        CPlainStream plain(&memory);
        CKStream* stream = s.plain ? static_cast<CKStream*>(&plain) : &memory;
        if ((pass == 0) == aniFirst)
        {
            outcome.aniWhole = LoadAnimationResourcesFromStream(stream, &aniBank);
        }
        else
        {
            u32 keys[64];
            u32 count = 99;
            outcome.geoWhole = LoadGeometryResources(nullptr, stream, &geoBank, keys, s.keysCapacity, &count);
            Check(count <= s.keysCapacity);
            // Key 0 (an empty name) stands for the default resource.
            for (u32 i = 0; i < count; ++i)
                Check(keys[i] == 0 || m.mesh.Get(keys[i]) != nullptr);
        }
    }
    CheckBank(geoBank);
    CheckBank(aniBank);
    // Every resource a manager created went to the bank it was read for.
    Check(m.GeometryCount() == geoBank.GetCount());
    Check(m.AnimationCount() == aniBank.GetCount());
    // Each material of the bank is found by its own key.
    for (u32 i = 0; i < geoBank.GetCount(); ++i)
    {
        CResourceBase* r = geoBank.GetAt(i);
        if (r->GetClassTag() == CLASS_TAG_MATERIAL)
            Check(geoBank.FindMaterial(m.material.GetKey(r->GetName(), CLASS_TAG_MATERIAL)) != nullptr);
    }

    for (auto [saved, save] : {std::pair{geoSaved, &SaveGeometryResources}, {aniSaved, &SaveAnimationResources}})
    {
        if (saved == nullptr)
            continue;
        CKMemoryFile out;
        Check(out.Create(size * 2 + 4096, eReadWrite, s.native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED, "save"));
        Check(save(&out));
        saved->assign(out.GetData(), out.GetData() + out.GetFileSize());
    }

    // A resource held by both banks is released once by each.
    aniBank.MoveFrom(geoBank);
    Check(geoBank.GetCount() == 0 || aniBank.IsFull());
    CheckBank(aniBank);
    CheckBank(geoBank);
    aniBank.ReleaseAll();
    geoBank.ReleaseAll();
    Check(m.Count() == 0);
    return outcome;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    u8 control = data[0];
    std::vector<u8> file(data + 1, data + size);
    file.push_back(0); // a buffer even for no bytes
    u32 n = u32(size - 1);
    static const ELoadMode kModes[4] = {eReadAll, eReadHeadOnly, eReadTooMuch, eReadAll};
    g_LoadMode = kModes[control & 3];
    Settings s{(control & 4) == 0, (control & 8) != 0 ? 3u : 8192u, (control & 16) != 0 ? 4u : 64u,
               (control & 32) != 0 ? 2u : 64u, (control & 64) != 0};
    bool aniFirst = (control & 128) != 0;

    std::vector<u8> geo, ani;
    Outcome first;
    {
        Managers m(s.pool);
        first = LoadBoth(m, file, n, s, aniFirst, &geo, &ani);
    }
    // What a whole load saves reads back whole, by a reader that keeps it all.
    g_LoadMode = eReadAll;
    for (auto [whole, saved] : {std::pair{first.geoWhole, &geo}, {first.aniWhole, &ani}})
    {
        if (!whole)
            continue;
        Managers m(s.pool);
        u32 savedSize = u32(saved->size());
        saved->push_back(0);
        Settings again = s;
        again.plain = false;
        Outcome back = LoadBoth(m, *saved, savedSize, again, false, nullptr, nullptr);
        Check(saved == &geo ? back.geoWhole : back.aniWhole);
    }
    return 0;
}
