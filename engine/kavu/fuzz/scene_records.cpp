// Fuzz target: node trees and hardware buffer blocks over arbitrary bytes.
//
// Input: one control byte, then the stream.
//   bit 0  0 = a node tree (CNode::LoadTree), 1 = a buffer block
//          (CHardwareBufferManager::LoadAll)
//   bit 1  the stream is byte-swapped
// Checked: nothing crashes or leaks, whatever loaded is saved again, and a
// tree or a block that loaded whole reads its own save back whole.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Kavu;

namespace
{
void RecordCheck(bool condition)
{
    if (!condition)
        std::abort();
}

void DestroyRecordTree(CNode* node)
{
    while (node->GetChildCount() != 0)
    {
        CNode* child = node->GetChild(node->GetChildCount() - 1);
        child->Detach(false);
        DestroyRecordTree(child);
    }
    delete node;
}

void ReleaseAll(CHardwareBufferManager& manager)
{
    std::vector<u32> handles;
    manager.ForEachBuffer([&](u32 handle, CHardwareBufferBase*) { handles.push_back(handle); });
    for (u32 handle : handles)
        manager.DeleteBuffer(handle);
}

struct SRecordFile
{
    SRecordFile(std::vector<u8>& bytes, u32 size, u32 flags)
    {
        bytes.push_back(0); // a buffer even for no bytes
        m_File.OpenMemory(bytes.data(), size, size, eRead, flags, "fuzz");
    }
    CKMemoryFile m_File;
};

// A save target that grows with what is written (up to 4 MiB), instead of a
// 4 MiB block made for every save.
class CRecordGrowingStream : public CKStream
{
public:
    explicit CRecordGrowingStream(bool native) : CKStream(native) {}
    bool Write(const void* data, u32 size) override
    {
        if (m_Bytes.size() + size > kMaxSaved)
            return false;
        const u8* bytes = static_cast<const u8*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
        return true;
    }
    bool IsOpen() override { return true; }

    static constexpr size_t kMaxSaved = 1u << 22;
    std::vector<u8> m_Bytes;
};

std::vector<u8> SaveRecord(u32 flags, bool (*save)(void*, CKStream*), void* object)
{
    CRecordGrowingStream out((flags & KFILE_FLAG_SWAPPED) == 0);
    RecordCheck(save(object, &out));
    return std::move(out.m_Bytes);
}

void Tree(std::vector<u8>& bytes, u32 size, u32 flags)
{
    SRecordFile in(bytes, size, flags);
    CNode* tree = CNode::LoadTree(&in.m_File);
    if (tree == nullptr)
        return;
    std::vector<u8> saved = SaveRecord(
        flags, [](void* t, CKStream* s) { return static_cast<CNode*>(t)->SaveTree(s); }, tree);
    DestroyRecordTree(tree);
    u32 savedSize = u32(saved.size());
    SRecordFile again(saved, savedSize, flags);
    CNode* back = CNode::LoadTree(&again.m_File);
    RecordCheck(back != nullptr);
    RecordCheck(again.m_File.GetPosition() == savedSize);
    DestroyRecordTree(back);
}

void Buffers(std::vector<u8>& bytes, u32 size, u32 flags)
{
    std::vector<u8> saved;
    bool whole;
    u32 count;
    {
        CHardwareBufferManager manager;
        SRecordFile in(bytes, size, flags);
        whole = manager.LoadAll(&in.m_File);
        count = manager.GetCount();
        saved = SaveRecord(
            flags, [](void* m, CKStream* s) { return static_cast<CHardwareBufferManager*>(m)->SaveAll(s); }, &manager);
        ReleaseAll(manager);
    }
    if (!whole)
        return;
    CHardwareBufferManager manager;
    u32 savedSize = u32(saved.size());
    SRecordFile again(saved, savedSize, flags);
    RecordCheck(manager.LoadAll(&again.m_File));
    RecordCheck(manager.GetCount() == count);
    ReleaseAll(manager);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static CFactory* factory = CFactory::GetInstance() != nullptr ? CFactory::GetInstance() : new CFactory;
    (void)factory;
    const u8 control = data[0];
    const u32 flags = (control & 2) != 0 ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    std::vector<u8> bytes(data + 1, data + size);
    const u32 n = u32(size - 1);
    if ((control & 1) == 0)
        Tree(bytes, n, flags);
    else
        Buffers(bytes, n, flags);
    return 0;
}
