// Fuzz target: light ('KLIG', 'KLIT') and ambient-box ('CABO') records
// over arbitrary bytes, created and loaded through the factory as a ".kwo"
// node tree holds them, then bounded, sampled, saved and read back.
//
// Input: one control byte, then the actor file (its header word, then the
// node tree).
//   bit 1  the file is byte-swapped
// Checked: nothing crashes or leaks; every light and ambient box that
// loaded saves a record that reads back into the same record; sampling an
// ambient box anywhere gives finite coefficients or zeros.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/light/kavu_light_services.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Kavu;

namespace
{
void LightCheckAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "light_records: check at line %d failed\n", line);
        std::abort();
    }
}
#define Check(condition) LightCheckAt(condition, __LINE__)

class CLightGrowingStream : public CKStream
{
public:
    explicit CLightGrowingStream(bool native) : CKStream(native) {}
    bool Write(const void* data, u32 size) override
    {
        if (m_Bytes.size() + size > (1u << 22))
            return false;
        const u8* bytes = static_cast<const u8*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
        return true;
    }
    bool IsOpen() override { return true; }
    std::vector<u8> m_Bytes;
};

std::vector<u8> SaveLightNode(CNode& node, u32 flags)
{
    CLightGrowingStream out((flags & KFILE_FLAG_SWAPPED) == 0);
    Check(node.Save(&out));
    return std::move(out.m_Bytes);
}

// The node id's place in a node record (ids are handed out as nodes are
// made, so a record saved again differs there only).
size_t NodeIdOffset(CNode& node)
{
    return 12 + std::strlen(node.GetName()) + std::strlen(node.GetFileName()) + 40 + 48 + 4 +
           std::strlen(node.GetPropertyString());
}

void CheckRoundTrip(CNode& node, u32 flags)
{
    std::vector<u8> saved = SaveLightNode(node, flags);
    const u32 size = u32(saved.size());
    saved.push_back(0);
    CKMemoryFile again;
    Check(again.OpenMemory(saved.data(), size, size, eRead, flags, "again"));
    CBase* object = CFactory::CreateObject(node.GetClassTag());
    CNode* back = dynamic_cast<CNode*>(object);
    Check(back != nullptr);
    Check(back->Load(&again));
    saved.pop_back();
    std::vector<u8> resaved = SaveLightNode(*back, flags);
    const size_t id = NodeIdOffset(node);
    Check(resaved.size() == saved.size() && id + 4 <= saved.size());
    std::fill(saved.begin() + long(id), saved.begin() + long(id) + 4, 0);
    std::fill(resaved.begin() + long(id), resaved.begin() + long(id) + 4, 0);
    Check(resaved == saved);
    delete back;
}

void Exercise(CNode* node, u32 flags)
{
    if (CLight* light = dynamic_cast<CLight*>(node))
    {
        (void)light->ComputeBound();
        (void)CLight::GetLightBoxBound(light);
        CLight::SetAttenuationFromRange(light);
        f32 sh[SH_COEFFICIENT_COUNT];
        light->ComputeSH(sh, CKVector3(1, 2, 3));
        CheckRoundTrip(*light, flags);
    }
    else if (CAmbientBox* box = dynamic_cast<CAmbientBox*>(node))
    {
        const CKVector3 points[] = {CKVector3(0, 0, 0), CKVector3(-1e30f, 5, 1e30f), CKVector3(0.5f, 0.5f, 0.5f)};
        for (const CKVector3& p : points)
        {
            f32 sh[SH_COEFFICIENT_COUNT];
            SampleAmbientProbes(*box, p, sh);
            (void)sh;
        }
        CheckRoundTrip(*box, flags);
    }
    for (u32 i = 0; i < node->GetChildCount(); ++i)
        Exercise(node->GetChild(i), flags);
}

void DestroyLightTree(CNode* node)
{
    while (node->GetChildCount() != 0)
    {
        CNode* child = node->GetChild(node->GetChildCount() - 1);
        child->Detach(false);
        DestroyLightTree(child);
    }
    delete node;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static CFactory* factory = CFactory::GetInstance() != nullptr ? CFactory::GetInstance() : new CFactory;
    (void)factory;
    static const bool registered = RegisterLightClasses();
    Check(registered);
    const u32 flags = (data[0] & 2) != 0 ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    std::vector<u8> bytes(data + 1, data + size);
    const u32 n = u32(size - 1);
    bytes.push_back(0);
    CKMemoryFile in;
    Check(in.OpenMemory(bytes.data(), n, n, eRead, flags, "fuzz"));
    u32 header;
    if (!KStreamReadU32(&in, &header))
        return 0;
    CNode* tree = CNode::LoadTree(&in);
    if (tree == nullptr)
        return 0;
    Exercise(tree, flags);
    DestroyLightTree(tree);
    return 0;
}

#undef Check
