// The test hook of the program: SONDERWAVE_TEST_RUN, read only by tests,
// holds items separated by ';':
//
//   frames=N            quit after N loop turns
//   dt=MS               every frame's time is MS milliseconds
//   shot=CODE:K:PATH    a screenshot (the display's BMP) at the K-th full
//                       update after state CODE's LoadingFinished, counting
//                       only updates without a full-screen video; up to
//                       eight such items, the run quits after the last shot
//   bind=CODE:ACTION:KEY  after state CODE's LoadingFinished, rebinds KEY to
//                       ACTION as the options menu does, saves the key
//                       bindings and quits
//   key=CODE:K:KEY      at the K-th full update after state CODE's
//                       LoadingFinished, presses the engine key id KEY for
//                       one frame (giving the window the keyboard focus
//                       first, which a headless window lacks), then quits
//                       a few updates later
//
// A value that does not read leaves the item out (and says so on standard
// error).
#pragma once

#include "jx_app/game/game.h"

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace game
{

struct STestRunShot
{
    u32 m_State = 0;
    u32 m_Update = 0;
    std::string m_Path;
};

struct STestRunOptions
{
    static constexpr size_t MAX_SHOTS = 8;

    u32 m_Frames = 0;  // 0: no limit
    u32 m_FixedDt = 0; // 0: measured
    std::vector<STestRunShot> m_Shots;
    u32 m_BindState = 0;
    u32 m_BindAction = 0;
    u32 m_BindKey = 0;
    u32 m_KeyState = 0;
    u32 m_KeyUpdate = 0;
    u32 m_Key = 0;
    bool m_Any = false;
};

bool ParseTestRun(const char* text, STestRunOptions* out, std::string* error);

class CTestRun : public IGameObserver
{
public:
    explicit CTestRun(const STestRunOptions& options)
        : m_Options(options), m_ShotCounts(options.m_Shots.size()), m_ShotsLeft(u32(options.m_Shots.size()))
    {
    }

    const STestRunOptions& GetOptions() const { return m_Options; }
    // Counts a loop turn; true once the quit is due.
    bool CountTurn();
    bool IsQuitDue() const { return m_QuitDue; }

    void OnLoadingFinished(u32 stateType) override;
    void OnFullUpdate() override;

private:
    // A shot's count of updates since its state finished loading.
    struct SShotCount
    {
        bool m_Counting = false;
        bool m_Taken = false;
        u32 m_Updates = 0;
    };

    void CountShotUpdates();
    void TakeShot(const STestRunShot& shot);
    void CountKeyUpdate();

    STestRunOptions m_Options;
    std::vector<SShotCount> m_ShotCounts;
    u32 m_ShotsLeft = 0;
    u32 m_Turns = 0;
    bool m_KeyCounting = false;
    u32 m_KeyUpdates = 0;
    bool m_QuitDue = false;
};

} // namespace game
