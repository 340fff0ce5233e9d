// Intrusive reference counting for the layer's objects.
#pragma once

#include <atomic>
#include <cstdint>

namespace gfx
{

class Object
{
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops one reference; the object is destroyed when none is left.
    uint32_t Release()
    {
        uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    std::atomic<uint32_t> refs_{1};
};

// Holds one reference. Constructing from a raw pointer adds a reference;
// `Adopt` takes over one the caller already owns (a fresh object).
template <class T> class Ref
{
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* p) : p_(p)
    {
        if (p_)
            p_->AddRef();
    }
    Ref(const Ref& o) : p_(o.p_)
    {
        if (p_)
            p_->AddRef();
    }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U> Ref(const Ref<U>& o) : p_(o.Get())
    {
        if (p_)
            p_->AddRef();
    }
    ~Ref() { Reset(); }
    Ref& operator=(const Ref& o)
    {
        if (o.p_)
            o.p_->AddRef();
        Reset();
        p_ = o.p_;
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept
    {
        if (this != &o)
        {
            Reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    static Ref Adopt(T* p)
    {
        Ref r;
        r.p_ = p;
        return r;
    }
    void Reset()
    {
        if (p_)
        {
            T* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    // Gives up the reference without releasing it.
    T* Detach()
    {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const Ref& o) const { return p_ == o.p_; }
    bool operator!=(const Ref& o) const { return p_ != o.p_; }

private:
    T* p_ = nullptr;
};

} // namespace gfx
