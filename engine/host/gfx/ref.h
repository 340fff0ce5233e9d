// Intrusive reference counting for the layer's objects.
#pragma once

#include "host/base/host_types.h"

#include <atomic>

namespace JxHost::Gfx
{

class Object
{
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    u32 AddRef() { return m_Refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference; the object is destroyed when none is left.
    u32 Release()
    {
        u32 left = m_Refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    u32 RefCount() const { return m_Refs.load(std::memory_order_relaxed); }

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    std::atomic<u32> m_Refs{1};
};

// Holds one reference. Constructing from a raw pointer adds a reference;
// `Adopt` takes over one the caller already owns (a fresh object).
template <class T> class Ref
{
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* p) : m_P(p)
    {
        if (m_P)
            m_P->AddRef();
    }
    Ref(const Ref& o) : m_P(o.m_P)
    {
        if (m_P)
            m_P->AddRef();
    }
    Ref(Ref&& o) noexcept : m_P(o.m_P) { o.m_P = nullptr; }
    template <class U> Ref(const Ref<U>& o) : m_P(o.Get())
    {
        if (m_P)
            m_P->AddRef();
    }
    ~Ref() { Reset(); }
    Ref& operator=(const Ref& o)
    {
        if (o.m_P)
            o.m_P->AddRef();
        Reset();
        m_P = o.m_P;
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept
    {
        if (this != &o)
        {
            Reset();
            m_P = o.m_P;
            o.m_P = nullptr;
        }
        return *this;
    }
    static Ref Adopt(T* p)
    {
        Ref r;
        r.m_P = p;
        return r;
    }
    void Reset()
    {
        if (m_P)
        {
            T* p = m_P;
            m_P = nullptr;
            p->Release();
        }
    }
    // Gives up the reference without releasing it.
    T* Detach()
    {
        T* p = m_P;
        m_P = nullptr;
        return p;
    }
    T* Get() const { return m_P; }
    T* operator->() const { return m_P; }
    T& operator*() const { return *m_P; }
    explicit operator bool() const { return m_P != nullptr; }
    bool operator==(const Ref& o) const { return m_P == o.m_P; }
    bool operator!=(const Ref& o) const { return m_P != o.m_P; }

private:
    T* m_P = nullptr;
};

} // namespace JxHost::Gfx
