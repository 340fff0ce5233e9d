/*
 * Brackets the game's state switch between binding and unbinding the loading ring, and gives the
 * game this thread's id for that span.
 */
#include "jx_app/state/game_loading_thread.h"

#include "jx_app/game/game.h"
#include "jx_app/game/game_services.h"

namespace game
{

CLoadingThread::~CLoadingThread()
{
    Stop(true);
}

bool CLoadingThread::Start()
{
    return KSystem::CThread::Start(PROCESSOR, NAME, 0, PRIORITY_NORMAL);
}

void CLoadingThread::Run(u32)
{
    CGameServices* services = m_Game->GetServices();
    services->BindLoadingRing();
    m_Game->SetLoadingThreadId(GetCurrentThreadId());
    m_Game->SwitchStateInLoadingThread(this);
    // The ring stays bound until it is empty or a stop is requested, checked at 10 ms intervals.
    while (!IsStopRequested() && !services->IsLoadingRingEmpty())
    {
        services->Sleep(10);
    }
    services->UnbindLoadingRing();
    m_Game->SetLoadingThreadId(0);
}

} // namespace game
