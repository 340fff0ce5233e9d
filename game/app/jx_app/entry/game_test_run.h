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
//   rec=PATH            plays the input recording at PATH (see
//                       game_test_recording.h) on the fixed frame time (dt,
//                       16 ms without it); once it has been played, the next
//                       state to finish loading is reported on standard
//                       output ("test run: next state CODE", with the menu's
//                       page or the level's theme and name) and the run quits
//                       when no save task is left; the position of the
//                       player's body (or its absence) is reported as the
//                       last input is played
//   trace=MS            while the recording plays a level's section, the
//                       player's body position every MS milliseconds of it
//                       ("test run: trace SECTION MS at X Y"), as recordings
//                       are made
//   unlock=CODE         after state CODE's LoadingFinished, marks every level
//                       of the story completed (the first launch done), saves
//                       the progression and quits once it is written
//   audio=CODE:MS:PATH  the sound world mixes on the game loop instead of the
//                       device and without its sound thread: every loop turn
//                       the turn's time, after stream passes that leave no
//                       stream waiting for its file; from state CODE's first
//                       LoadingFinished, MS milliseconds of it go to PATH (an
//                       absolute path) as interleaved 32-bit float stereo
//                       frames at 48 kHz (what SDL's disk driver writes);
//                       the first full update of that state and of each
//                       later one is reported with the capture's frame mixed
//                       next ("test run: audio CODE at FRAME": a recorded
//                       section's time 0). With dt= the capture is the same
//                       at every run.
//   linger=MS           with rec=, the run stays MS milliseconds of updates
//                       in the state that follows the recording before it
//                       quits
//
// A value that does not read leaves the item out (and says so on standard
// error).
#pragma once

#include "jx_app/entry/game_test_recording.h"
#include "jx_app/game/game.h"

#include "jx_core/base/jx_types.h"

namespace JxHost
{
struct File;
}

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
    std::vector<SRecordingSection> m_Recording;
    u32 m_UnlockState = 0;
    u32 m_TraceMs = 0;
    u32 m_AudioState = 0;
    u32 m_AudioMs = 0;
    std::string m_AudioPath;
    u32 m_LingerMs = 0;
    bool m_Any = false;
};

bool ParseTestRun(const char* text, STestRunOptions* out, std::string* error);

class CTestRun : public IGameObserver
{
public:
    explicit CTestRun(const STestRunOptions& options)
        : m_Options(options), m_ShotCounts(options.m_Shots.size()), m_ShotsLeft(u32(options.m_Shots.size())),
          m_Recording(options.m_Recording)
    {
    }

    ~CTestRun() override;
    CTestRun(const CTestRun&) = delete;
    CTestRun& operator=(const CTestRun&) = delete;

    const STestRunOptions& GetOptions() const { return m_Options; }
    // One loop turn's time of the pulled sound world mixed (and captured
    // while the capture lasts).
    void MixAudio(u32 elapsedMs);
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
    void UnlockEveryLevel();
    void ReportNextState(u32 stateType);
    void ReportPlayerBody();
    void TracePlayerBody();
    // The quit waits for the save tasks (and the requests behind them).
    void QuitOnceSaved();

    STestRunOptions m_Options;
    std::vector<SShotCount> m_ShotCounts;
    u32 m_ShotsLeft = 0;
    u32 m_Turns = 0;
    bool m_KeyCounting = false;
    u32 m_KeyUpdates = 0;
    bool m_QuitDue = false;
    CRecordingPlayer m_Recording;
    bool m_Reported = false;
    bool m_WaitingForSaves = false;
    size_t m_TraceSection = ~size_t(0);
    u32 m_NextTraceMs = 0;
    JxHost::File* m_Audio = nullptr;
    bool m_Capturing = false;
    u64 m_AudioFrames = 0;
    u32 m_AudioDueMs = 0;
    u32 m_AudioMarkDue = 0;
    std::vector<f32> m_AudioBuffer;
    u32 m_LingeredMs = 0;
};

} // namespace game
