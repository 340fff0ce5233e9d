// Test doubles of the game object's seams: services that record each step
// (and can hold the loading ring or the texture loads back, or answer for
// the display), and a state whose hooks record themselves with their thread
// and can store a request from any of them.
#pragma once

#include "jx_app/game/game.h"
#include "jx_app/game/game_services.h"
#include "jx_app/state/game_state.h"

#include "jx_core/system/jx_thread.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace gametest
{

// Services and states append named events to one log shared by the whole process, and a test takes
// them out to check their order and threads. The flags in the services decide what a polling
// caller is told, and counters show that it asked. Each state type keeps its own list of requests,
// which a test fills beforehand; entering or updating a state of that type passes the matching
// ones to the game and removes them. Log entries and unused requests outlive a test unless
// something empties them.
struct SEvent
{
    std::string m_What;
    u32 m_Thread;
};

// The shared record of one test.
class CLog
{
public:
    static CLog& Get()
    {
        static CLog s_Log;
        return s_Log;
    }
    // The thread id is the caller's own. Recording under the lock makes the order of events the
    // order in which threads got it.
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Events.push_back({what, KSystem::CThread::GetCurrentThreadId()});
    }
    // Swapping under the lock empties the log in the same step, so an event added meanwhile is
    // either in this result or in the next one, never lost or returned twice.
    std::vector<SEvent> Take()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        std::vector<SEvent> events;
        events.swap(m_Events);
        return events;
    }
    // Empties the log as well and drops the thread ids. It must not hold m_Lock itself, since Take
    // locks it and a std::mutex is not recursive.
    std::vector<std::string> TakeNames()
    {
        std::vector<std::string> names;
        for (const SEvent& e : Take())
            names.push_back(e.m_What);
        return names;
    }
    // Leaves the log as it is, so a test can poll for an event while other threads still add
    // theirs.
    bool Contains(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (const SEvent& e : m_Events)
            if (e.m_What == what)
                return true;
        return false;
    }

private:
    std::mutex m_Lock;
    std::vector<SEvent> m_Events;
};

class CRecordingServices : public game::CGameServices
{
public:
    void UpdateInput(u32) override { CLog::Get().Add("input"); }
    void UpdateAudio(u32) override { CLog::Get().Add("audio"); }
    bool UpdateDisplay() override
    {
        CLog::Get().Add("display");
        return m_DisplayShows;
    }
    void UpdatePlatform(u32) override { CLog::Get().Add("platform"); }
    bool IsScreenshotKeyPressed() override { return false; }
    void TakeScreenshot(const char*) override {}
    bool CanDrawFrame() override { return false; }
    void BeginFrame() override {}
    void EndFrame() override {}
    void DrawBars(u32) override {}
    void BindLoadingRing() override { CLog::Get().Add("bind ring"); }
    void UnbindLoadingRing() override { CLog::Get().Add("unbind ring"); }
    // The count lets a test see that the ring was polled while m_RingDrains held it back.
    bool IsLoadingRingEmpty() override
    {
        m_RingAsked.fetch_add(1);
        return m_RingDrains;
    }
    // Reports one load as pending until m_TexturesFinish is set.
    s32 GetPendingTextureLoads() override
    {
        m_LoadsAsked.fetch_add(1);
        return m_TexturesFinish ? 0 : 1;
    }
    void SetTextureStreaming(bool) override {}
    void SetTextureStreamingPaused(bool) override {}
    void FlushDeferredTextures() override {}
    void CollectScriptGarbage() override { CLog::Get().Add("garbage"); }
    // Gives up the time slice instead of waiting out the duration, so a loop that sleeps between
    // polls runs fast yet lets other threads in.
    void Sleep(u32) override { KSystem::SwitchToOtherThread(); }

    // Atomic because a test may flip the switches and read the counters while another thread calls
    // the services.
    std::atomic<bool> m_DisplayShows{true};
    std::atomic<bool> m_RingDrains{true};
    std::atomic<bool> m_TexturesFinish{true};
    std::atomic<u32> m_RingAsked{0};
    std::atomic<u32> m_LoadsAsked{0};
};

// A state named by its type id's text; requests given to it are stored from
// the hook named (in the request's order).
template <u32 TYPE> class CRecordingState : public game::CGameStateBase
{
public:
    static constexpr u32 TypeId = TYPE;
    // Takes the id from its high byte down: 'STAB' is 0x53544142, which gives "STAB".
    static std::string Name() { return std::string{char(TYPE >> 24), char(TYPE >> 16), char(TYPE >> 8), char(TYPE)}; }
    static game::CGameStateBase* Create() { return new CRecordingState(); }

    CRecordingState() { CLog::Get().Add(Name() + " made"); }
    ~CRecordingState() override { CLog::Get().Add(Name() + " deleted"); }
    u32 GetTypeId() const override { return TYPE; }
    void TakeArgument() override { CLog::Get().Add(Name() + " take"); }
    void Enter() override
    {
        CLog::Get().Add(Name() + " enter");
        Request("enter");
    }
    void LoadingFinished() override { CLog::Get().Add(Name() + " finished"); }
    void Leaving() override { CLog::Get().Add(Name() + " leaving"); }
    void Unload() override { CLog::Get().Add(Name() + " unload"); }
    void Update(u32) override
    {
        CLog::Get().Add(Name() + " update");
        Request("update");
    }
    void PostUpdate(u32) override { CLog::Get().Add(Name() + " post"); }

    struct SRequest
    {
        // Compared with "enter" and "update", the hooks that call Request; an entry with other
        // text stays in the list.
        std::string m_Hook;
        game::FStateFactory m_Factory;
    };
    // One list per TYPE, shared by its instances, so it can be filled before the state exists. It
    // has no lock.
    static std::vector<SRequest>& Requests()
    {
        static std::vector<SRequest> s_Requests;
        return s_Requests;
    }

private:
    static void Request(const char* hook)
    {
        std::vector<SRequest>& requests = Requests();
        for (auto it = requests.begin(); it != requests.end();)
        {
            if (it->m_Hook == hook)
            {
                // Issued before the erase, which destroys the entry that holds the factory. Erase
                // returns the next entry, so none is skipped: with enter, update, enter stored,
                // Enter issues the first and third and keeps the second.
                game::CGame::GetInstance()->RequestState(it->m_Factory, 0, false);
                it = requests.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
};

using CStateA = CRecordingState<'STAA'>;
using CStateB = CRecordingState<'STAB'>;
using CStateC = CRecordingState<'STAC'>;

} // namespace gametest
