// The outermost layer of the game: the process entry (single-instance lock,
// the game window, the statistics service, the crash guard), the main body
// that builds the game object, insists on a user configuration (else starts
// the launcher), runs the event and frame loop and shuts down in order.
// Everything here runs on the main thread.
#pragma once

#include "host/win/host_events.h"
#include "jx_core/base/jx_types.h"

namespace game
{

constexpr const char* INSTANCE_LOCK = "game_launch_lock";
constexpr const char* GAME_TITLE = "Sonderwave";
constexpr const char* LAUNCHER_PROGRAM = "stargle";
constexpr const char* CURSOR_FILE = "common/platform_utility/mouse_arrow.cur";
constexpr const char* TEST_RUN_VARIABLE = "SONDERWAVE_TEST_RUN";
// The statistics service's id of this game: ours.
constexpr u32 STATS_APP_ID = 0x534F4E44;

// The process entry: the exit code (255 where the body answers -1).
int GameMain();
// 0 after a normal end, -1 when the launcher was started instead.
s32 RunGame();
// After the loop: a running switch is stopped and joined, then the game
// object goes (its display stops the render thread).
void ShutdownGame();
// The engine's error kinds (render categories, out of memory) as fatal errors.
[[noreturn]] void OnEngineError(s32 kind);

// The window's events for the game: activation (a full-screen game that
// loses it tells the platform's callbacks), device changes (the input looks
// for pads again), keys and the mouse (to the input).
class CGameEventListener : public JxHost::Win::EventListener
{
public:
    void OnEvent(const JxHost::Win::WindowEvent& event) override;
    void OnActivate(bool active) override;
    void OnDeviceChange() override;
};

bool IsWindowActive();
void SetWindowActive(bool active);

// The pause of an inactive turn: max(50 - elapsed, 16) milliseconds.
u32 InactiveSleepMs(u32 elapsedMs);

// The game window (hidden until the video start-up), its cursor from the
// cursor file when it decodes, hidden.
bool CreateGameWindow();

} // namespace game
