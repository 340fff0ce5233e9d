// The engine's smart pointer over a CRefObject subclass: holding an object
// adds 1 to its count, letting go subtracts 1 and deletes it at 0.
#pragma once

#include "jx_core/base/jx_ref_object.h"

#include <utility>

template <class T> class CKSmartPtr
{
public:
    CKSmartPtr() : m_Object(nullptr) {}
    // Taking a raw pointer adds a reference, so a fresh object goes from 0 to 1 here.
    CKSmartPtr(T* object) : m_Object(object) { Take(); }
    CKSmartPtr(const CKSmartPtr& other) : m_Object(other.m_Object) { Take(); }
    // The reference moves along with the pointer, so the count does not change.
    CKSmartPtr(CKSmartPtr&& other) noexcept : m_Object(other.m_Object) { other.m_Object = nullptr; }
    template <class U> CKSmartPtr(const CKSmartPtr<U>& other) : m_Object(other.Get()) { Take(); }
    ~CKSmartPtr() { Drop(); }

    CKSmartPtr& operator=(T* object)
    {
        if (object != m_Object)
        {
            T* old = m_Object;
            // The new object is stored and counted before the old one is released, because that
            // release may delete an object that held the last other reference to the new one.
            m_Object = object;
            Take();
            if (old != nullptr)
            {
                old->Release();
            }
        }
        return *this;
    }
    CKSmartPtr& operator=(const CKSmartPtr& other) { return *this = other.m_Object; }
    CKSmartPtr& operator=(CKSmartPtr&& other) noexcept
    {
        // Compares the smart pointers, not their objects. If two of them hold one object with a
        // count of 2, the move empties other and releases once, leaving 1.
        if (this != &other)
        {
            T* old = m_Object;
            m_Object = other.m_Object;
            other.m_Object = nullptr;
            if (old != nullptr)
            {
                old->Release();
            }
        }
        return *this;
    }

    // Lets go of the object (deleting it when this was the last holder).
    void Reset() { Drop(); }

    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }
    operator T*() const { return m_Object; }
    bool IsNull() const { return m_Object == nullptr; }

private:
    void Take()
    {
        if (m_Object != nullptr)
        {
            m_Object->AddRef();
        }
    }
    void Drop()
    {
        T* old = m_Object;
        // Cleared before Release, so a destructor that reaches back to this pointer finds null and
        // cannot release twice.
        m_Object = nullptr;
        if (old != nullptr)
        {
            old->Release();
        }
    }

    T* m_Object;
};
