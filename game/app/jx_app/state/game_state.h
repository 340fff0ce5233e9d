// Game states: the game is always in exactly one of them (init, splash,
// menu, intro, a level, outro video, the closing screen). A state asks for
// its successor by storing a factory in the game object; between two frames
// the game leaves the old state, shows the loading screen and lets the
// loading thread delete the old state, make the new one and run its entry.
//
// Threads of the operations: Enter, Unload, TakeArgument and the destructor
// (during a switch) run on the loading thread; the rest on the main thread.
#pragma once

#include "jx_core/base/jx_types.h"

#include <atomic>

namespace game
{

// Type ids: four characters, the first in the most significant byte.
enum EStateType : u32
{
    eStateInit = 'INIT',
    eStateSplash = 'SPLA',
    eStateMenu = 'MENU',
    eStateIntro = 'INTR',
    eStateLevel = 'LEVE',
    eStateOutroVideo = 'OUVI',
    eStateOutro = 'OUTR',
};

// "ABCD" -> 'ABCD'; 0 for a text of another length.
u32 StateTypeOfText(const char* text);

class CGameStateBase
{
public:
    CGameStateBase() = default;
    virtual ~CGameStateBase() = default;
    CGameStateBase(const CGameStateBase&) = delete;
    CGameStateBase& operator=(const CGameStateBase&) = delete;

    virtual u32 GetTypeId() const { return 0; }
    virtual void Enter() {}
    virtual void LoadingFinished() {}
    virtual void Leaving() {}
    virtual void Unload() {}
    virtual void Update(u32 elapsedMs) { (void)elapsedMs; }
    virtual void PostUpdate(u32 elapsedMs) { (void)elapsedMs; }
    virtual void Render(u32 pass) { (void)pass; }
    virtual void Unused() {}
    virtual void TakeArgument() {}
    // The level's pause (the level state answers; others are never paused).
    virtual bool IsLevelPaused() const { return false; }
    virtual void PauseLevel() {}
};

// A state request: one store that the main thread tests for null.
typedef CGameStateBase* (*FStateFactory)();

// Between the base and each concrete state: the one live instance of the
// state class and the argument a requester fills before it stores the
// factory, which the new state copies in TakeArgument.
template <class T, class TArgument> class CGameState : public CGameStateBase
{
public:
    // The instance is kept as this base: while these run, the object is not
    // (or no longer) a T.
    CGameState() { s_Instance.store(this, std::memory_order_release); }
    ~CGameState() override
    {
        CGameState* self = this;
        s_Instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }

    static T* GetInstance() { return static_cast<T*>(s_Instance.load(std::memory_order_acquire)); }
    static TArgument& GetPendingArgument() { return s_PendingArgument; }
    void TakeArgument() override { m_Argument = s_PendingArgument; }
    const TArgument& GetArgument() const { return m_Argument; }

protected:
    TArgument m_Argument{};

private:
    static std::atomic<CGameState*> s_Instance;
    static TArgument s_PendingArgument;
};

template <class T, class TArgument>
std::atomic<CGameState<T, TArgument>*> CGameState<T, TArgument>::s_Instance{nullptr};
template <class T, class TArgument> TArgument CGameState<T, TArgument>::s_PendingArgument{};

} // namespace game
