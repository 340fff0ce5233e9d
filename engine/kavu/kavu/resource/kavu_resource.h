// Resource bases: what a resource manager needs of the objects it holds.
//
// Kavu::CResourceBase adds the count of resource banks holding the resource
// and the way back to its manager; Kavu::CResource<T> (T the concrete
// resource class, deriving from CResource<T>) adds the saved flag, the
// accounted memory size and the link to the manager of type T.
#pragma once

#include "jx_core/names/jx_crc32.h"
#include "kavu/resource/kavu_named.h"

namespace Kavu
{

class CResourceManagerBase;

class CResourceBase : public CNamed
{
public:
    static constexpr u32 ClassType = CLASS_TAG_RESOURCE_BASE;

    CResourceBase() : m_RefCount(0) {}

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNamed::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CResourceBase"; }
    // The manager that owns the resource (null when none exists).
    virtual CResourceManagerBase* GetManager() const = 0;

    // Banks holding the resource (CResourceBank takes and drops them).
    u32 GetRefCount() const { return m_RefCount; }
    u32 AddRef() { return ++m_RefCount; }
    // Never below 0.
    u32 ReleaseRef() { return m_RefCount != 0 ? --m_RefCount : 0; }

protected:
    u32 m_RefCount;
};

// The process-wide manager of resources of type T; the manager's constructor
// stores itself here and its destructor clears it.
template <class T> struct SResourceManagerOf
{
    static inline CResourceManagerBase* s_Manager = nullptr;
};

template <class T> class CResource : public CResourceBase
{
public:
    static constexpr u32 ClassType = CLASS_TAG_RESOURCE;

    CResource() : m_Saved(0), m_Reserved(0), m_MemorySize(0) { SetName("unknown"); }

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CResourceBase::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CResource"; }
    CResourceManagerBase* GetManager() const override { return SResourceManagerOf<T>::s_Manager; }
    // A saved resource is skipped by its manager's SaveAll.
    virtual void SetSaved(bool saved) { m_Saved = saved ? 1 : 0; }
    virtual u32 GetMemorySize() const { return m_MemorySize; }
    bool IsSaved() const { return m_Saved != 0; }

protected:
    void SetMemorySize(u32 bytes) { m_MemorySize = bytes; }

    u8 m_Saved;
    u8 m_Reserved;
    u32 m_MemorySize;
};

} // namespace Kavu
