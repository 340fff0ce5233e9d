// Fuzz target: lens-flare data over arbitrary bytes, each input read three
// ways: as a container record (native and byte-swapped; a record that
// loads is written and read back to the same entries), as a compiled
// document whose "flares" child becomes flare types (then placed and drawn
// on the portable render data), and as an actor file holding containers
// (each registered and unregistered).
// Checked: nothing crashes or leaks; a loaded record round-trips.
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/renderdata/kavu_render_data_factory.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/flare/kavu_lens_flare.h"
#include "kavu_particles/flare/kavu_lens_flare_container.h"
#include "kavu_particles/flare/kavu_lens_flare_renderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Kavu;

namespace
{
// The caller's line is passed in because __LINE__ inside this function would name the function
// itself. The abort is what makes a failed check count as a crash for the fuzzer.
void FlareCheckAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "lens_flares: check at line %d failed\n", line);
        std::abort();
    }
}
#define FLARE_CHECK(condition) FlareCheckAt(condition, __LINE__)

struct SFlareFuzzFile
{
    SFlareFuzzFile(std::vector<u8>& bytes, u32 flags)
    {
        // The size is taken before the extra zero is appended, so the file does not count it. The
        // pointer is taken after, because push_back may move the storage. An empty input still
        // gives a valid address with size 0. The caller's vector must outlive this object.
        const u32 size = u32(bytes.size());
        bytes.push_back(0);
        m_File.OpenMemory(bytes.data(), size, size, eRead, flags, "fuzz");
    }
    CKMemoryFile m_File;
};

// The same flags go to the input, the output and the second read, so the whole round trip stays in
// one byte order.
void FuzzRecord(const uint8_t* data, size_t size, u32 flags)
{
    std::vector<u8> bytes(data, data + size);
    SFlareFuzzFile in(bytes, flags);
    CLensFlareContainer container;
    if (!container.Load(&in.m_File))
    {
        // A refused record must leave the container empty, not half filled.
        FLARE_CHECK(container.GetEntryCount() == 0);
        return;
    }
    CKMemoryFile out;
    // Room for 8 bytes plus 8 for each entry: 3 entries ask for 32 bytes.
    out.Create(8 + container.GetEntryCount() * 8, eReadWrite, flags, "out");
    FLARE_CHECK(container.Save(&out));
    // The written bytes are copied out, so the second read works on its own buffer and leaves the
    // output file alone.
    std::vector<u8> written(out.GetData(), out.GetData() + out.GetFileSize());
    SFlareFuzzFile again(written, flags);
    CLensFlareContainer copy;
    FLARE_CHECK(copy.Load(&again.m_File));
    FLARE_CHECK(copy.GetEntryCount() == container.GetEntryCount());
    for (u32 i = 0; i < copy.GetEntryCount(); ++i)
    {
        FLARE_CHECK(copy.GetEntry(i).m_NodeHash == container.GetEntry(i).m_NodeHash);
        FLARE_CHECK(copy.GetEntry(i).m_TypeHash == container.GetEntry(i).m_TypeHash);
    }
}

// The caller's manager is used, and its types are cleared at the end. A document without a
// "flares" child passes null to LoadConfig, which then does nothing.
void FuzzDocument(const uint8_t* data, size_t size, CLensFlareManager* manager)
{
    std::vector<u8> bytes(data, data + size);
    SFlareFuzzFile in(bytes, KFILE_FLAG_NATIVE);
    CKXmlNodeLite document;
    if (!document.Load(&in.m_File))
    {
        return;
    }
    manager->LoadConfig(document.GetChild("flares"));
    FLARE_CHECK(manager->GetDescriptorCount() <= CLensFlareManager::MAX_DESCRIPTORS);
    CAabb box;
    box.m_Centre = CKVector3(0, 0, 10);
    for (u32 i = 0; i < manager->GetDescriptorCount(); ++i)
    {
        // One flare is placed per type. The null node means the flare follows no renderable.
        manager->AddFlare(manager->GetDescriptor(i)->GetNameHash(), box, nullptr);
    }
    CLensFlareManagerRenderer* renderer = manager->GetRenderer();
    for (u32 i = 0; i < renderer->GetCount(); ++i)
    {
        // Visibility and both fades are forced to full, so that drawing does not depend on a fade
        // having run first.
        renderer->GetRenderData(i)->m_Visibility = 1.0f;
        renderer->GetRenderData(i)->m_TargetFade = 1.0f;
        renderer->GetRenderData(i)->m_CurrentFade = 1.0f;
    }
    manager->SetTimeIncrement(16);
    manager->Render();
    manager->ClearDescriptors();
}

void FuzzActor(const uint8_t* data, size_t size)
{
    std::vector<u8> bytes(data, data + size);
    SFlareFuzzFile in(bytes, KFILE_FLAG_NATIVE);
    CScene scene;
    CActor* actor = CreateEmptyActor("fuzz");
    actor->SetRoot(nullptr);
    // The loading actor is set just around the read and goes back to null, so no pointer to this
    // actor stays behind for the next input.
    SetLoadingActor(actor);
    ReadActorFile(&in.m_File, actor);
    SetLoadingActor(nullptr);
    for (CNode* node : actor->GetNodes())
    {
        // The cast picks out the flare containers, since an actor file can hold nodes of other
        // classes.
        if (auto* container = dynamic_cast<CLensFlareContainer*>(node))
        {
            container->RegisterFlares();
            container->UnregisterFlares();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs above 65536 bytes are skipped.
    if (size > (1u << 16))
        return 0;
    // Both factories are made once and kept for the whole process. They must exist before the
    // manager: its constructor registers the container class with the first, and AddFlare returns
    // 0 without the second.
    static CFactory* factory = CFactory::GetInstance() != nullptr ? CFactory::GetInstance() : new CFactory;
    static CRenderDataFactory* renderData =
        CRenderDataFactory::GetInstance() != nullptr ? CRenderDataFactory::GetInstance() : new CRenderDataFactory;
    (void)factory;
    (void)renderData;
    FuzzRecord(data, size, KFILE_FLAG_NATIVE);
    FuzzRecord(data, size, KFILE_FLAG_SWAPPED);
    // Declared here so that the manager, and the scene seam it installs, are still alive while
    // FuzzActor runs.
    CLensFlareManager manager;
    FuzzDocument(data, size, &manager);
    FuzzActor(data, size);
    return 0;
}
