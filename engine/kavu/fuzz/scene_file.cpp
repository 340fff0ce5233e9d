// Fuzz target: ".kwo" actor files with their "geo" companions (meshes,
// skins and their skin records, face trees) over arbitrary bytes, read into
// an actor of a scene, then prepared, added, updated, cloned, written and
// read back.
//
// Input: one control byte, a u32 (little-endian) length of the ".kwo"
// part, the ".kwo" bytes, then the "geo" bytes.
//   bit 1  both files are byte-swapped
// Checked: nothing crashes or leaks; an actor file that was read whole is
// written again and reads back whole to as many bytes.
#include "growing_stream.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"
#include "kept_managers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Kavu;

namespace
{
void SceneFileCheckAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "scene_file: check at line %d failed\n", line);
        std::abort();
    }
}
#define Check(condition) SceneFileCheckAt(condition, __LINE__)

struct SSceneFile
{
    SSceneFile(std::vector<u8>& bytes, u32 flags)
    {
        const u32 size = u32(bytes.size());
        bytes.push_back(0);
        m_File.OpenMemory(bytes.data(), size, size, eRead, flags, "fuzz");
    }
    CKMemoryFile m_File;
};

std::vector<u8> Write(CActor* actor, u32 flags, bool* ok)
{
    CFuzzGrowingStream out(flags, 1u << 22);
    *ok = WriteActorFile(&out, actor);
    return std::move(out.m_Bytes);
}

// Resources the input can reach: a record takes at least 12 bytes (name
// length, class tag, payload size), and each mesh may be copied or cloned
// twice more.
u64 SceneReachable(size_t size)
{
    return 3 * (u64(size) / 12) + 64;
}

// The buffers' manager of the process, at the engine's own pool: each input
// must leave it empty. Making its maps for every input was a good part of
// the time.
CHardwareBufferManager& SceneFileBuffers()
{
    static CHardwareBufferManager* buffers = new CHardwareBufferManager();
    return *buffers;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > (1u << 16))
        return 0;
    static CFactory* factory = CFactory::GetInstance() != nullptr ? CFactory::GetInstance() : new CFactory;
    (void)factory;
    const u32 flags = (data[0] & 2) != 0 ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    u32 kwoSize;
    std::memcpy(&kwoSize, data + 1, 4);
    const size_t rest = size - 5;
    kwoSize = kwoSize < rest ? kwoSize : u32(rest);
    std::vector<u8> kwo(data + 5, data + 5 + kwoSize);
    std::vector<u8> geo(data + 5 + kwoSize, data + size);
    CHardwareBufferManager& buffers = SceneFileBuffers();
    CFuzzKeptManagers& managers = CFuzzKeptManagers::For(SceneReachable(size));
    {
        CScene scene;
        CActor* actor = new CActor();
        scene.AddActor(actor);
        actor->SetActorGroup(nullptr);
        SSceneFile actorFile(kwo, flags);
        const bool whole = ReadActorFile(&actorFile.m_File, actor);
        SSceneFile geoFile(geo, flags);
        LoadGeometryResources("fuzz.geo", &geoFile.m_File, &actor->GetBank());
        if (actor->GetRoot() == nullptr)
        {
            CRootNode* root = new CRootNode();
            actor->SetRoot(root);
            actor->AddNode(root);
        }
        actor->PrepareRender(0);
        actor->AddToScene(nullptr);
        scene.PrepareAll(true, nullptr);
        scene.Update(16);
        scene.Render();
        actor->ComputeBoundingBox(true);
        actor->Clone(nullptr, 1);
        actor->Clone(nullptr, 0)->SetVisible(false);
        scene.Update(16);
        scene.Render();
        if (whole)
        {
            bool written = false;
            std::vector<u8> saved = Write(actor, flags, &written);
            Check(written);
            CActor* copy = new CActor();
            scene.AddActor(copy);
            actor->SetActorGroup(nullptr);
            copy->SetActorGroup(nullptr);
            std::vector<u8> bytes = saved;
            SSceneFile again(bytes, flags);
            Check(ReadActorFile(&again.m_File, copy));
            // Node ids are the process's own, so only the size must agree.
            bool rewritten = false;
            Check(Write(copy, flags, &rewritten).size() == saved.size());
            Check(rewritten);
        }
    }
    Check(managers.Reset());
    Check(buffers.GetCount() == 0 && buffers.GetSharedCount() == 0);
    return 0;
}

#undef Check
