// Fuzz target: "geo" banks over arbitrary bytes, read by the geometry-mesh
// and face-tree managers into a bank, then prepared, queried, saved and
// released.
//
// Input: one control byte, then the file.
//   bit 1  the file is byte-swapped
// Checked: nothing crashes or leaks; every mesh that loaded prepares and
// its record reads back whole; every face tree that loaded answers a ray
// query and saves the bytes it reads back; releasing the bank destroys
// every mesh and buffer.
#include "growing_stream.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Kavu;

namespace
{
void GeometryCheckAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "geometry_bank: check at line %d failed\n", line);
        std::abort();
    }
}
#define Check(condition) GeometryCheckAt(condition, __LINE__)

struct SGeometryFile
{
    SGeometryFile(std::vector<u8>& bytes, u32 size, u32 flags)
    {
        bytes.push_back(0);
        m_File.OpenMemory(bytes.data(), size, size, eRead, flags, "fuzz");
    }
    CKMemoryFile m_File;
};

std::vector<u8> SaveGeometryObject(CBase& object, u32 flags)
{
    CFuzzGrowingStream out(flags, 1u << 22);
    Check(object.Save(&out));
    return std::move(out.m_Bytes);
}

// The bank every resource of the file goes to; loading stops creating
// resources once it is full.
constexpr u32 BANK_MAXIMUM = 64;

// Pools as large as the input can fill, at most the engine's own: a record
// takes at least 12 bytes (name length, class tag, payload size), only a
// bank's worth are created, and each mesh may be copied or cloned twice
// more. Zeroing the full pools (8192 and 4096 nodes) for every input took
// most of its time.
u32 GeometryPoolFor(size_t size, u32 full)
{
    const u64 records = std::min<u64>(u64(size) / 12, BANK_MAXIMUM);
    const u64 reachable = 3 * records + 64;
    return reachable < full ? u32(reachable) : full;
}

// The buffers' manager of the process, at the engine's own pool: each input
// must leave it empty. Making its maps for every input took a quarter of the
// time.
CHardwareBufferManager& GeometryBuffers()
{
    static CHardwareBufferManager* buffers = new CHardwareBufferManager();
    return *buffers;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static CFactory* factory = CFactory::GetInstance() != nullptr ? CFactory::GetInstance() : new CFactory;
    (void)factory;
    const u32 flags = (data[0] & 2) != 0 ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    std::vector<u8> bytes(data + 1, data + size);
    CHardwareBufferManager& buffers = GeometryBuffers();
    {
        CGeometryManager meshes(GeometryPoolFor(size, CGeometryManager::DEFAULT_POOL_SIZE));
        CFaceTreeManager trees(GeometryPoolFor(size, CFaceTreeManager::DEFAULT_POOL_SIZE));
        CResourceBank bank(BANK_MAXIMUM);
        SGeometryFile in(bytes, u32(size - 1), flags);
        LoadGeometryResources("fuzz.geo", &in.m_File, &bank);
        std::vector<CGeometryMesh*> loaded;
        meshes.ForEachResource([&](u32, CGeometryMesh* mesh) { loaded.push_back(mesh); });
        for (CGeometryMesh* mesh : loaded)
        {
            mesh->Prepare();
            std::vector<u8> saved = SaveGeometryObject(*mesh, flags);
            CGeometryMesh* copy = meshes.CreateMesh("fuzz_copy", CLASS_TAG_GEOMETRY_MESH);
            if (copy == nullptr)
                continue;
            SGeometryFile again(saved, u32(saved.size()), flags);
            Check(copy->Load(&again.m_File));
            meshes.Destroy(copy);
        }
        trees.ForEachResource(
            [&](u32, CFaceTree* tree)
            {
                SCollisionHitList hits;
                tree->RayQuery(CKVector3(0.3f, -1.0f, 0.7f), CKVector3(0, 10, 0), hits, 0);
                const std::vector<u8> saved = SaveGeometryObject(*tree, flags);
                std::vector<u8> bytes = saved;
                CFaceTree back;
                SGeometryFile again(bytes, u32(bytes.size()), flags);
                Check(back.Load(&again.m_File));
                Check(SaveGeometryObject(back, flags) == saved);
            });
        bank.ReleaseAll();
    }
    Check(buffers.GetCount() == 0 && buffers.GetSharedCount() == 0);
    return 0;
}

#undef Check
