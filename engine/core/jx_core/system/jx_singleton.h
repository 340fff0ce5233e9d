// Single-instance bases for the engine's and the game's managers.
//
// CKSingleton<T>: constructing an object of T (a class deriving from
// CKSingleton<T>) publishes it as the process-wide instance of T; destroying
// it clears the instance. GetInstance answers it, null when none exists.
//
// CKSingletonParent<T, Base>: the same, for a T whose singleton base must sit
// over another base class (the resource managers): it derives from Base.
//
// CKAutoSingleton<T>: GetInstance creates the instance on first use.
//
// A second instance while one exists is a programming error: it is reported on
// standard error in debug builds and the newer object does not replace the
// published one.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_types.h"

#include <atomic>

namespace KSingleton
{
// Reports a misuse ("!m_Instance" when constructing a second instance).
void ReportMisuse(const char* what);

// Publishes self as the instance in slot; a second instance is reported and
// left unpublished.
template <class S> void Publish(std::atomic<S*>& slot, S* self)
{
    S* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, self, std::memory_order_acq_rel))
    {
        ReportMisuse("!m_Instance");
    }
}

// Clears slot when it holds self.
template <class S> void Unpublish(std::atomic<S*>& slot, S* self)
{
    S* expected = self;
    slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}
} // namespace KSingleton

template <class T> class CKSingleton
{
public:
    static T* GetInstance() { return static_cast<T*>(m_Instance.load(std::memory_order_acquire)); }
    static bool HasInstance() { return GetInstance() != nullptr; }
    // Deletes the instance when there is one, then clears it.
    static void DestroyInstance()
    {
        delete static_cast<T*>(m_Instance.load(std::memory_order_acquire));
        m_Instance.store(nullptr, std::memory_order_release);
    }

protected:
    CKSingleton() { KSingleton::Publish<Self>(m_Instance, this); }
    virtual ~CKSingleton() { KSingleton::Unpublish<Self>(m_Instance, this); }

    CKSingleton(const CKSingleton&) = delete;
    CKSingleton& operator=(const CKSingleton&) = delete;

    // The instance as its singleton base: the object is published from this
    // base's constructor, before it is a T.
    using Self = CKSingleton;
    static inline std::atomic<Self*> m_Instance{nullptr};
};

template <class T, class Base> class CKSingletonParent : public Base
{
public:
    static T* GetInstance() { return static_cast<T*>(m_Instance.load(std::memory_order_acquire)); }
    static bool HasInstance() { return GetInstance() != nullptr; }
    static void DestroyInstance()
    {
        delete static_cast<T*>(m_Instance.load(std::memory_order_acquire));
        m_Instance.store(nullptr, std::memory_order_release);
    }

protected:
    template <class... Args> explicit CKSingletonParent(Args&&... args) : Base(static_cast<Args&&>(args)...)
    {
        KSingleton::Publish<Self>(m_Instance, this);
    }
    ~CKSingletonParent() override { KSingleton::Unpublish<Self>(m_Instance, this); }

    CKSingletonParent(const CKSingletonParent&) = delete;
    CKSingletonParent& operator=(const CKSingletonParent&) = delete;

    // The instance as its singleton base: the object is published from this
    // base's constructor, before it is a T.
    using Self = CKSingletonParent;
    static inline std::atomic<Self*> m_Instance{nullptr};
};

template <class T> class CKAutoSingleton
{
public:
    // The instance, created (with new T) on the first call. The object is
    // published from this base's constructor, before T's constructor has run,
    // so other threads are handed it only once it is fully constructed.
    static T* GetInstance()
    {
        Self* instance = m_Ready.load(std::memory_order_acquire);
        if (instance == nullptr)
        {
            m_CreationWaiters.fetch_add(1, std::memory_order_acq_rel);
            {
                KSystem::CMutexScope guard(m_CreateMutex);
                if (m_Instance.load(std::memory_order_acquire) == nullptr)
                {
                    new T(); // the constructor publishes it
                }
                instance = m_Instance.load(std::memory_order_acquire);
                m_Ready.store(instance, std::memory_order_release);
            }
            m_CreationWaiters.fetch_sub(1, std::memory_order_acq_rel);
        }
        return static_cast<T*>(instance);
    }
    // Calls of GetInstance that found no finished instance and wait for (or
    // run) its creation right now. Such a call answers the finished object.
    static u32 GetCreationWaiters() { return m_CreationWaiters.load(std::memory_order_acquire); }
    static bool HasInstance() { return m_Instance.load(std::memory_order_acquire) != nullptr; }
    static void DestroyInstance()
    {
        delete static_cast<T*>(m_Instance.load(std::memory_order_acquire));
        m_Instance.store(nullptr, std::memory_order_release);
        m_Ready.store(nullptr, std::memory_order_release);
    }

protected:
    CKAutoSingleton() { KSingleton::Publish<Self>(m_Instance, this); }
    virtual ~CKAutoSingleton()
    {
        KSingleton::Unpublish<Self>(m_Ready, this);
        KSingleton::Unpublish<Self>(m_Instance, this);
    }

    CKAutoSingleton(const CKAutoSingleton&) = delete;
    CKAutoSingleton& operator=(const CKAutoSingleton&) = delete;

    // The instance as its singleton base: the object is published from this
    // base's constructor, before it is a T.
    using Self = CKAutoSingleton;
    static inline std::atomic<Self*> m_Instance{nullptr};
    // The instance once its construction has finished (set by GetInstance).
    static inline std::atomic<Self*> m_Ready{nullptr};
    static inline KSystem::CMutex m_CreateMutex{KSystem::CMutex::CREATED};
    static inline std::atomic<u32> m_CreationWaiters{0};
};
