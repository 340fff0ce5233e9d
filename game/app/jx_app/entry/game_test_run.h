// The test hook of the program: SONDERWAVE_TEST_RUN, read only by tests,
// holds items separated by ';':
//
//   frames=N            quit after N loop turns
//   dt=MS               every frame's time is MS milliseconds
//   shot=CODE:K:PATH    a screenshot (the display's BMP) at the K-th full
//                       update after state CODE's LoadingFinished, counting
//                       only updates without a full-screen video, then quit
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

namespace game
{

struct STestRunOptions
{
    u32 m_Frames = 0;  // 0: no limit
    u32 m_FixedDt = 0; // 0: measured
    u32 m_ShotState = 0;
    u32 m_ShotUpdate = 0;
    std::string m_ShotPath;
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
    explicit CTestRun(const STestRunOptions& options) : m_Options(options) {}

    const STestRunOptions& GetOptions() const { return m_Options; }
    // Counts a loop turn; true once the quit is due.
    bool CountTurn();
    bool IsQuitDue() const { return m_QuitDue; }

    void OnLoadingFinished(u32 stateType) override;
    void OnFullUpdate() override;

private:
    void CountShotUpdate();
    void CountKeyUpdate();

    STestRunOptions m_Options;
    u32 m_Turns = 0;
    bool m_Counting = false;
    u32 m_Updates = 0;
    bool m_Shot = false;
    bool m_KeyCounting = false;
    u32 m_KeyUpdates = 0;
    bool m_QuitDue = false;
};

} // namespace game
