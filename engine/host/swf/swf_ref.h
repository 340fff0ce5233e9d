// Intrusive reference counting for the SWF kit's objects.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace JxHost
{
namespace Swf
{

// Starts with no reference: the first Ref (or AddRef) takes one.
class RefCounted
{
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void AddRef() { m_Refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_Refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            LastRelease();
    }
    int RefCount() const { return m_Refs.load(std::memory_order_relaxed); }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    // Deletes by default; a class that must tear down first overrides it.
    virtual void LastRelease() { delete this; }

private:
    std::atomic<int> m_Refs{0};
};

template <class T> class Ref
{
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : m_P(p)
    {
        if (m_P)
            m_P->AddRef();
    }
    Ref(const Ref& o) : Ref(o.m_P) {}
    Ref(Ref&& o) noexcept : m_P(o.m_P) { o.m_P = nullptr; }
    template <class U> Ref(const Ref<U>& o) : Ref(o.Get()) {}
    ~Ref() { Reset(); }

    Ref& operator=(Ref o) noexcept
    {
        std::swap(m_P, o.m_P);
        return *this;
    }
    void Reset()
    {
        T* p = m_P;
        m_P = nullptr;
        if (p)
            p->Release();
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

} // namespace Swf
} // namespace JxHost
