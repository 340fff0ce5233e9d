// Kavu::CHardwareBufferManager: the process-wide registry of hardware
// buffers. It numbers every buffer (one process-wide counter from 1, never
// reused; 0 = no buffer), creates buffers by class tag through the class
// factory, writes and reads buffers as self-describing records, shares
// identical loaded buffers by the CRC of their contents, and hands deleted
// buffers to the render thread for deferred deletion.
//
// Buffer record: u32 content CRC (0 = never shared), u32 payload size, u32
// class tag, then the payload (the buffer's Save form). A save-all block is a
// u32 record count followed by the records.
//
// A record is shared only with a registered buffer of the same CRC, class
// tag and payload size; a loaded buffer whose contents do not give the CRC
// its record names is not shared. A record whose class has no creator, or whose
// payload its buffer cannot read, is skipped by its payload size.
#pragma once

#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/buffer/kavu_hardware_buffer.h"

class CKStream;

namespace Kavu
{

class CHardwareBufferManager : public CKSingleton<CHardwareBufferManager>
{
public:
    static constexpr u32 DEFAULT_POOL_SIZE = 4096;
    static constexpr u32 RECORD_HEAD_SIZE = 12;

    explicit CHardwareBufferManager(u32 poolSize = DEFAULT_POOL_SIZE);
    // Clears the maps; the buffers still registered are not deleted.
    ~CHardwareBufferManager() override;

    // False when the stream fails.
    virtual bool SaveAll(CKStream* stream);
    // False when the block was not read whole or a record was refused.
    virtual bool LoadAll(CKStream* stream);
    virtual void DeleteBuffer(u32 handle);

    // The handle of a new buffer of the class (SetSize (count) unless count
    // is 0); 0 when the tag has no buffer class or the registry is full.
    u32 CreateBuffer(u32 classTag, u32 count);
    // 0 (the buffer untouched) when the registry is full.
    u32 Register(CHardwareBufferBase* buffer, u32 crc);
    CHardwareBufferBase* GetBuffer(u32 handle) const;
    template <class T> T* GetBufferAs(u32 handle) const { return dynamic_cast<T*>(GetBuffer(handle)); }
    bool SaveBufferRecord(CHardwareBufferBase* buffer, CKStream* stream);
    // The handle of the record's buffer, 0 when it was skipped; streamOk
    // (when given) tells whether the stream stands after the record.
    u32 LoadBufferRecord(CKStream* stream, bool* streamOk = nullptr);

    u32 GetCount() const { return m_HMap.GetCount(); }
    // Calls f (handle, buffer) for every registered buffer.
    template <class F> void ForEachBuffer(F&& f) const { m_HMap.ForEach(f); }
    u32 GetSharedCount() const { return m_CrcMap.GetCount(); }

private:
    u32 NextHandle();
    bool Insert(CKHashMap<u32, CHardwareBufferBase*>& map, u32 key, CHardwareBufferBase* buffer);

    CKHashMap<u32, CHardwareBufferBase*> m_HMap;
    CKHashMap<u32, CHardwareBufferBase*> m_CrcMap;
};

// The typed creations and look-ups of the fixed vertex formats.
class CVertexBufferBase;
u32 CreateVertexBuffer(u32 format, u32 count);
CVertexBufferBase* GetVertexBuffer(u32 handle);

} // namespace Kavu
