/*
 * Keeps two maps over the same buffers: one from handle to buffer, for look-up, and one from
 * content CRC to the buffer that later records may share. Creating and loading both build an
 * object by class tag and pass it through Register, which gives it a handle; loading tries the CRC
 * map first and on a match only adds a reference. Deletion takes the buffer out of the maps before
 * handing it on, so that no look-up finds it afterwards.
 */
#include "kavu/buffer/kavu_hardware_buffer_manager.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/resource/kavu_resource_manager.h"

#include <atomic>

namespace Kavu
{

namespace
{
std::atomic<u32> g_HandleCounter{0};

// A CRC its contents do not match would share the buffer with the next
// record that names that CRC truly: such a buffer is not shared.
u32 ClaimedCrcIfTrue(CHardwareBufferBase* buffer, u32 crc)
{
    return crc != 0 && buffer->ComputeContentCrc() == crc ? crc : 0;
}
} // namespace

CHardwareBufferManager::CHardwareBufferManager(u32 poolSize)
{
    // The bucket count stops at 512 while the maximum stays poolSize: a full default pool of 4096
    // averages eight buffers to a bucket.
    u32 buckets = poolSize < 512 ? poolSize : 512;
    m_HMap.Init(buckets, poolSize);
    m_CrcMap.Init(buckets, poolSize);
}

CHardwareBufferManager::~CHardwareBufferManager()
{
    m_HMap.Clear();
    m_CrcMap.Clear();
}

u32 CHardwareBufferManager::NextHandle()
{
    // fetch_add answers the value before the addition, so the first handle is 1 and 0 stays free
    // to mean no buffer.
    return g_HandleCounter.fetch_add(1) + 1;
}

bool CHardwareBufferManager::Insert(CKHashMap<u32, CHardwareBufferBase*>& map, u32 key, CHardwareBufferBase* buffer)
{
    CHardwareBufferBase** slot = map.Insert(key);
    if (slot == nullptr)
    {
        return false;
    }
    *slot = buffer;
    return true;
}

u32 CHardwareBufferManager::Register(CHardwareBufferBase* buffer, u32 crc)
{
    if (buffer == nullptr || m_HMap.GetCount() >= m_HMap.GetMaximum())
    {
        return 0;
    }
    u32 handle = NextHandle();
    if (!Insert(m_HMap, handle, buffer))
    {
        return 0;
    }
    // Comes after the insert, so a refused buffer keeps its old handle and CRC.
    buffer->SetRegistration(handle, crc);
    // A CRC already shared keeps its first buffer.
    if (crc != 0 && !m_CrcMap.Contains(crc))
    {
        // The result can be ignored: without an entry here the buffer is still registered, just
        // not shared.
        Insert(m_CrcMap, crc, buffer);
    }
    return handle;
}

u32 CHardwareBufferManager::CreateBuffer(u32 classTag, u32 count)
{
    CBase* object = CFactory::CreateObject(classTag);
    auto* buffer = dynamic_cast<CHardwareBufferBase*>(object);
    if (buffer == nullptr)
    {
        // The cast gives null both for no object and for an object of another class; deleting null
        // does nothing, so one branch serves both.
        delete object;
        return 0;
    }
    if (count != 0)
    {
        buffer->SetSize(count);
    }
    u32 handle = Register(buffer, 0);
    if (handle == 0)
    {
        delete buffer;
    }
    return handle;
}

CHardwareBufferBase* CHardwareBufferManager::GetBuffer(u32 handle) const
{
    if (m_HMap.IsEmpty())
    {
        return nullptr;
    }
    CHardwareBufferBase* const* found = m_HMap.FindValue(handle);
    return found != nullptr ? *found : nullptr;
}

bool CHardwareBufferManager::SaveBufferRecord(CHardwareBufferBase* buffer, CKStream* stream)
{
    u32 crc = buffer->ComputeContentCrc();
    return KStreamWriteU32(stream, crc) && KStreamWriteU32(stream, GetSaveSize(buffer)) &&
           KStreamWriteU32(stream, buffer->GetClassTag()) && buffer->Save(stream);
}

u32 CHardwareBufferManager::LoadBufferRecord(CKStream* stream, bool* streamOk)
{
    bool okStorage;
    bool& ok = streamOk != nullptr ? *streamOk : okStorage;
    ok = false;
    u32 crc, size, tag;
    if (!KStreamReadU32(stream, &crc) || !KStreamReadU32(stream, &size) || !KStreamReadU32(stream, &tag) ||
        size > KStreamKnownRemaining(stream))
    {
        return 0;
    }
    CResourcePayloadStream payload(stream, size);
    u32 handle = 0;
    CHardwareBufferBase* const* shared = crc != 0 ? m_CrcMap.FindValue(crc) : nullptr;
    // Different contents can have the same 32-bit CRC, so the class tag and the payload size must
    // agree as well.
    if (shared != nullptr && (*shared)->GetClassTag() == tag && GetSaveSize(*shared) == size)
    {
        (*shared)->AddRef();
        handle = (*shared)->GetHandle();
    }
    else
    {
        CBase* object = CFactory::CreateObject(tag);
        auto* buffer = dynamic_cast<CHardwareBufferBase*>(object);
        if (buffer == nullptr)
        {
            delete object;
        }
        else if (!buffer->Load(&payload) || (handle = Register(buffer, ClaimedCrcIfTrue(buffer, crc))) == 0)
        {
            // Reading or registering failed, so neither map knows the buffer and it can be deleted
            // directly.
            delete buffer;
        }
    }
    // Needed on the shared path too, where none of the payload was read and the stream must still
    // move past it.
    ok = payload.Finish();
    return handle;
}

bool CHardwareBufferManager::SaveAll(CKStream* stream)
{
    u32 count = 0;
    // The count stands before the records, so this pass must use the same test as the writing pass
    // below.
    m_HMap.ForEach([&](u32, CHardwareBufferBase* buffer) { count += buffer->IsSaved() ? 0 : 1; });
    bool ok = KStreamWriteU32(stream, count);
    m_HMap.ForEach(
        [&](u32, CHardwareBufferBase* buffer)
        {
            if (ok && !buffer->IsSaved())
                ok = SaveBufferRecord(buffer, stream);
        });
    return ok;
}

bool CHardwareBufferManager::LoadAll(CKStream* stream)
{
    u32 count;
    // Each record takes at least its 12-byte head, so a count of 10 needs 120 bytes left. The
    // 64-bit product keeps a huge count from wrapping to a small one.
    if (!KStreamReadU32(stream, &count) || u64(count) * RECORD_HEAD_SIZE > KStreamKnownRemaining(stream))
    {
        return false;
    }
    bool whole = true;
    for (u32 i = 0; i < count; ++i)
    {
        bool streamOk = false;
        // The call stands left of the && so that a record is still read after an earlier one was
        // refused.
        whole = LoadBufferRecord(stream, &streamOk) != 0 && whole;
        if (!streamOk)
        {
            return false;
        }
    }
    return whole;
}

void CHardwareBufferManager::DeleteBuffer(u32 handle)
{
    CHardwareBufferBase* buffer = GetBuffer(handle);
    if (buffer == nullptr)
    {
        return;
    }
    m_HMap.Remove(handle);
    u32 crc = buffer->GetContentCrc();
    CHardwareBufferBase* const* shared = crc != 0 ? m_CrcMap.FindValue(crc) : nullptr;
    // Register keeps the first buffer of a CRC, so the entry may belong to another buffer and must
    // then stay.
    if (shared != nullptr && *shared == buffer)
    {
        m_CrcMap.Remove(crc);
    }
    if (CRenderInterface::GetInstance() != nullptr)
    {
        QueueDeferredDelete(buffer);
    }
    else
    {
        delete buffer; // no render thread can hold it
    }
}

u32 CreateVertexBuffer(u32 format, u32 count)
{
    CHardwareBufferManager* manager = CHardwareBufferManager::GetInstance();
    return manager != nullptr ? manager->CreateBuffer(format, count) : 0;
}

CVertexBufferBase* GetVertexBuffer(u32 handle)
{
    CHardwareBufferManager* manager = CHardwareBufferManager::GetInstance();
    return manager != nullptr ? manager->GetBufferAs<CVertexBufferBase>(handle) : nullptr;
}

} // namespace Kavu
