// Resource managers: one process-wide manager per resource type, mapping the
// CRC-32 of a resource's canonical path to the one object loaded for it, and
// reading and writing whole groups of them as one section of a resource bank
// file ("geo", "ani").
//
// Resource section: u32 table size (the map's capacity; ignored when read),
// u32 record count, then per record: name (stream string, at most 255
// bytes), u32 class tag, u32 payload size, payload (the resource's own Save
// record). All u32 values in the stream's byte order.
//
// Reading is bounded by what the file and the buffers hold: a record whose
// name is longer than 255 bytes, whose class no manager can create, or that
// finds the map, the last-loaded list or the bank full is refused (its
// payload skipped); after each resource's own Load the reader continues at
// the record's start plus its payload size, whatever the Load consumed.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/resource/kavu_resource.h"
#include "kavu/resource/kavu_resource_path.h"

class CKFile;

namespace Kavu
{

class CResourceBank;

// Longest resource name in a section.
constexpr u32 RESOURCE_NAME_MAX = 255;

// Reach any manager through this type (resource banks, bank files).
class CResourceManagerBase
{
public:
    CResourceManagerBase() {}
    virtual ~CResourceManagerBase();

    CResourceManagerBase(const CResourceManagerBase&) = delete;
    CResourceManagerBase& operator=(const CResourceManagerBase&) = delete;

    virtual CResourceBase* Get(u32 key) = 0;
    virtual u32 Load(const char* name, u32 classTag, CResourceBank* bank) = 0;
    virtual u32 GetKey(const char* name, u32 classTag) = 0;
    virtual void Destroy(CResourceBase* resource) = 0;
    // One resource section. keysOut (when given) receives at most keysCapacity
    // keys; countOut the number written. False when the section was not read
    // whole or a record was refused.
    virtual bool LoadAll(CKStream* stream, CResourceBank* bank, u32* keysOut, u32 keysCapacity, u32* countOut) = 0;
    virtual bool SaveAll(CKStream* stream) = 0;
};

// Record head of a section, read by ReadResourceRecordHead.
struct SResourceRecordHead
{
    char m_Name[RESOURCE_NAME_MAX + 1];
    bool m_NameFits;
    u32 m_ClassTag;
    u32 m_PayloadSize;
};
// False when the stream is short, including a payload size beyond what the
// stream holds.
bool ReadResourceRecordHead(CKStream* stream, SResourceRecordHead* head);

// A view of the next size bytes of a stream: reads and skips beyond them
// fail. Finish puts the stream just after them, whatever was read.
class CResourcePayloadStream : public CKStream
{
public:
    CResourcePayloadStream(CKStream* parent, u32 size);
    ~CResourcePayloadStream() override;

    bool Read(void* data, u32 size) override;
    u32 GetRemainingSize() override { return m_Remaining; }
    bool Skip(u32 size) override;
    bool IsOpen() override { return true; }
    // False when the stream cannot reach the payload's end.
    bool Finish();

private:
    // Moves size bytes through the parent with move (a read or a skip)
    // within the payload.
    template <class Move> bool Consume(u32 size, Move move);

    CKStream* m_Parent;
    CKFile* m_File;
    u32 m_End;
    u32 m_Remaining;
    bool m_Broken;
};

template <class T> class CResourceManager : public CKSingletonParent<CResourceManager<T>, CResourceManagerBase>
{
    using Parent = CKSingletonParent<CResourceManager<T>, CResourceManagerBase>;

public:
    // poolSize: buckets and nodes of the map, also its maximum; listSize: the
    // capacity and maximum of the last-loaded list.
    CResourceManager(u32 poolSize, u32 listSize)
        : m_Default(nullptr), m_Resources(poolSize, poolSize), m_Reserved(0), m_LastLoaded(listSize, listSize),
          m_Counter(0)
    {
        if (SResourceManagerOf<T>::s_Manager == nullptr)
        {
            SResourceManagerOf<T>::s_Manager = this;
        }
    }
    // Deletes the default resource; resources still in the map are left to
    // the derived manager.
    ~CResourceManager() override
    {
        delete m_Default;
        m_Default = nullptr;
        if (SResourceManagerOf<T>::s_Manager == this)
        {
            SResourceManagerOf<T>::s_Manager = nullptr;
        }
    }

    // The resource under key; the default one for key 0 and unknown keys.
    T* Get(u32 key) override
    {
        if (key == 0 || m_Resources.IsEmpty())
        {
            return m_Default;
        }
        T** found = m_Resources.FindValue(key);
        return found != nullptr ? *found : m_Default;
    }

    // The key of name; a new, empty object is created (and taken by the bank)
    // when nothing is loaded under it. 0 when the object is refused.
    u32 Load(const char* name, u32 classTag, CResourceBank* bank) override
    {
        u32 key = 0;
        LoadResource(name, classTag, bank, &key);
        return key;
    }

    u32 GetKey(const char* name, u32) override
    {
        char path[RESOURCE_NAME_MAX + 1];
        return KCRC32String(CanonicalPath(name, path, sizeof path));
    }

    void Destroy(CResourceBase* resource) override
    {
        if (resource == nullptr)
        {
            return;
        }
        T* typed = static_cast<T*>(resource);
        u32 key = GetKey(resource->GetName(), resource->GetClassTag());
        T** stored = m_Resources.FindValue(key);
        if (stored == nullptr || *stored != typed)
        {
            // Renamed since it was stored (by its own Load, or by hand): find
            // the entry that holds it, so that no key is left on a deleted
            // object.
            bool found = false;
            m_Resources.ForEach(
                [&](u32 k, T* value)
                {
                    if (!found && value == typed)
                    {
                        key = k;
                        found = true;
                    }
                });
            stored = found ? m_Resources.FindValue(key) : nullptr;
        }
        if (stored != nullptr && *stored == typed)
        {
            m_Resources.Remove(key);
        }
        if (typed == m_Default)
        {
            m_Default = nullptr;
        }
        // A section may list the resource more than once.
        for (u32 i = m_LastLoaded.Find(typed); i < m_LastLoaded.GetCount(); i = m_LastLoaded.Find(typed))
        {
            m_LastLoaded.RemoveAt(i);
        }
        delete typed;
    }

    u32 IncrementCounter() { return ++m_Counter; }

    virtual const char* CanonicalPath(const char* name, char* buffer, u32 size)
    {
        return CanonicalResourcePath(name, buffer, size);
    }

    // A new, empty object of the class for classTag; null when there is none.
    virtual T* Create(const char* path, u32 classTag) = 0;
    virtual void InitializeResources() = 0;

    virtual u32 GetMemoryUsed()
    {
        u32 total = 0;
        m_Resources.ForEach([&](u32, T* resource) { total += resource->GetMemorySize(); });
        return total;
    }

    bool LoadAll(CKStream* stream, CResourceBank* bank, u32* keysOut, u32 keysCapacity, u32* countOut) override
    {
        m_LastLoaded.Clear();
        u32 written = 0;
        bool whole = ReadSection(stream, bank, keysOut, keysCapacity, &written);
        if (countOut != nullptr)
        {
            *countOut = written;
        }
        return whole;
    }

    bool SaveAll(CKStream* stream) override
    {
        u32 count = 0;
        m_Resources.ForEach([&](u32, T* resource) { count += resource->IsSaved() ? 0 : 1; });
        bool ok = KStreamWriteU32(stream, m_Resources.GetSize()) && KStreamWriteU32(stream, count);
        m_Resources.ForEach(
            [&](u32, T* resource)
            {
                if (!ok || resource->IsSaved())
                {
                    return;
                }
                ok = KStreamWriteString(stream, resource->GetName()) &&
                     KStreamWriteU32(stream, resource->GetClassTag()) &&
                     KStreamWriteU32(stream, GetSaveSize(resource)) && resource->Save(stream);
            });
        return ok;
    }

    T* GetDefaultResource() const { return m_Default; }
    // Owned by the manager from now on (the previous one is deleted).
    void SetDefaultResource(T* resource)
    {
        if (resource != m_Default)
        {
            delete m_Default;
        }
        m_Default = resource;
    }
    u32 GetResourceCount() const { return m_Resources.GetCount(); }
    u32 GetPoolSize() const { return m_Resources.GetSize(); }
    u32 GetCounter() const { return m_Counter; }
    const CKArray<T*>& GetLastLoaded() const { return m_LastLoaded; }
    // Calls f (key, resource) for every resource in the map.
    template <class F> void ForEachResource(F&& f) const { m_Resources.ForEach(f); }

protected:
    // The object for name: the loaded one, or a new one stored under its key
    // and taken by the bank. Null (key 0) when Create gives none or the map
    // or the bank cannot take it.
    T* LoadResource(const char* name, u32 classTag, CResourceBank* bank, u32* keyOut);

    bool ReadSection(CKStream* stream, CResourceBank* bank, u32* keysOut, u32 keysCapacity, u32* written);

    T* m_Default;
    CKHashMap<u32, T*> m_Resources;
    u32 m_Reserved;
    CKArray<T*> m_LastLoaded;
    u32 m_Counter;
};

} // namespace Kavu

#include "kavu/resource/kavu_resource_bank.h"

namespace Kavu
{

template <class T>
T* CResourceManager<T>::LoadResource(const char* name, u32 classTag, CResourceBank* bank, u32* keyOut)
{
    *keyOut = 0;
    char path[RESOURCE_NAME_MAX + 1];
    CanonicalPath(name != nullptr ? name : "", path, sizeof path);
    u32 key = GetKey(path, classTag);
    if (T** stored = m_Resources.FindValue(key))
    {
        *keyOut = key;
        return *stored;
    }
    if (m_Resources.GetCount() >= m_Resources.GetMaximum() || (bank != nullptr && bank->IsFull()))
    {
        return nullptr;
    }
    T* resource = Create(path, classTag);
    if (resource == nullptr)
    {
        return nullptr;
    }
    T** slot = m_Resources.Insert(key);
    if (slot == nullptr)
    {
        delete resource;
        return nullptr;
    }
    *slot = resource;
    resource->SetName(path);
    if (bank != nullptr)
    {
        bank->Add(resource);
    }
    *keyOut = key;
    return resource;
}

template <class T>
bool CResourceManager<T>::ReadSection(CKStream* stream, CResourceBank* bank, u32* keysOut, u32 keysCapacity,
                                      u32* written)
{
    u32 tableSize;
    u32 count;
    if (stream == nullptr || !KStreamReadU32(stream, &tableSize) || !KStreamReadU32(stream, &count))
    {
        return false;
    }
    bool whole = true;
    auto report = [&](u32 key)
    {
        if (keysOut == nullptr)
        {
            return;
        }
        if (*written < keysCapacity)
        {
            keysOut[(*written)++] = key;
        }
        else
        {
            whole = false;
        }
    };
    for (u32 i = 0; i < count; ++i)
    {
        SResourceRecordHead head;
        if (!ReadResourceRecordHead(stream, &head))
        {
            return false;
        }
        CResourcePayloadStream payload(stream, head.m_PayloadSize);
        T* resource = nullptr;
        u32 key = 0;
        if (head.m_NameFits && !m_LastLoaded.IsFull())
        {
            key = GetKey(head.m_Name, head.m_ClassTag);
            T** stored = m_Resources.FindValue(key);
            if (stored != nullptr)
            {
                resource = *stored; // already loaded: the payload is skipped
            }
            else if ((resource = LoadResource(head.m_Name, head.m_ClassTag, bank, &key)) != nullptr)
            {
                resource->Load(&payload);
            }
        }
        if (resource != nullptr)
        {
            m_LastLoaded.PushBack(resource);
            report(key);
        }
        else
        {
            whole = false; // refused
        }
        if (!payload.Finish())
        {
            return false;
        }
    }
    return whole;
}

} // namespace Kavu
