// The loading thread: one exists only while a state switch runs. It binds
// its render commands to the render interface's loading ring, runs the
// game object's part of the switch, then waits until the render thread has
// drained that ring. Every wait ends early once the thread is asked to stop
// (the game shutting down during a switch).
#pragma once

#include "jx_core/system/jx_thread.h"

namespace game
{

class CGame;

class CLoadingThread : public KSystem::CThread
{
public:
    static constexpr u32 PROCESSOR = 5; // affinity mask 32
    static constexpr const char* NAME = "LoadingThread";

    explicit CLoadingThread(CGame* game) : m_Game(game) {}
    ~CLoadingThread() override;

    bool Start();
    void Run(u32 argument) override;

private:
    CGame* m_Game;
};

} // namespace game
