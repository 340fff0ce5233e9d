// Base of reference-counted engine objects.
//
// An object starts with a count of 0 and lives as long as some CKSmartPtr
// holds it (or someone who called AddRef has not yet called Release). When the
// count drops to 0 the object is deleted through its virtual destructor, so
// its memory goes back to the allocator that owns it.
#pragma once

#include "jx_core/base/jx_types.h"

#include <atomic>

class CRefObject
{
public:
    CRefObject() : m_RefCount(0) {}
    virtual ~CRefObject() {}

    // A copy is a new object: it starts unreferenced.
    CRefObject(const CRefObject&) : m_RefCount(0) {}
    CRefObject& operator=(const CRefObject&) { return *this; }

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Subtracts 1 and deletes the object at 0. Answers the new count.
    s32 Release()
    {
        s32 count = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
        {
            delete this;
        }
        return count;
    }
    s32 GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    std::atomic<s32> m_RefCount;
};
