/*
 * Reads the test options from a text and carries them out while the game runs. The main loop calls
 * MixAudio and CountTurn each turn, and the game reports finished loads and full updates to the
 * object as its observer. A finished load of the wanted state arms a task (screenshots, a key
 * press, a recording, audio capture) or does it at once (unlocking, a key binding); the full
 * updates then count the armed tasks forward. Tasks that end the run do so by setting m_QuitDue,
 * which stays set and which the loop turns into a quit event.
 */
#include "jx_app/entry/game_test_run.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game_services.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/physics/game_physic_owner.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "jx_app/video/game_fmv_player.h"

#include "host/file/host_file.h"
#include "host/input/input_host.h"
#include "host/input/keys.h"
#include "host/paths/host_paths.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_platform/input/jx_input_win.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/sound/jx_sound_channel_xa2.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/display/kavu_display.h"
#include "ui/flash/jx_flash_player.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace game
{
namespace
{

// Zero is refused because the options use it for "not asked for".
bool ParseCount(const std::string& text, u32* out)
{
    return ReadDigits(text, 9, out) && *out != 0;
}

// A whole file named by an OS path ("" when it cannot be read).
std::string ReadOsFile(const std::string& path)
{
    char engine[1024];
    // Only absolute paths are read; a relative one gives the same empty text as a missing file.
    if (path.empty() || path[0] != '/' || !JxHost::ToEngineAbsolutePath(path.c_str(), engine, sizeof engine))
    {
        return std::string();
    }
    int error = 0;
    s64 size = 0;
    JxHost::File* file = JxHost::FileOpen(engine, JxHost::eFileRead, &error, &size);
    if (file == nullptr)
    {
        return std::string();
    }
    constexpr s64 MAX_RECORDING = 1 << 20;
    // A file that is empty or larger than 1 MiB (1048576 bytes) leaves the text empty, which skips
    // the read and gives "".
    std::string text(size_t(size > 0 && size <= MAX_RECORDING ? size : 0), '\0');
    size_t got = 0;
    // A short read counts as a failure, so a cut-off recording is never played.
    const bool read =
        !text.empty() && JxHost::FileRead(file, &text[0], text.size(), &got, &error) && got == text.size();
    JxHost::FileClose(file, false, &error);
    return read ? text : std::string();
}

// The position of the first body of the player's set of bodies (the one
// its movement drives) and how many bodies it has; false when no body of the
// world belongs to a player.
bool FindPlayerBody(b2Vec2* at, u32* count)
{
    const CPhysicManager* physics = CPhysicManager::GetInstance();
    const b2World* world = physics != nullptr ? physics->GetWorld() : nullptr;
    if (world == nullptr)
    {
        return false;
    }
    constexpr u32 PLAYER_CLASS_ID = KCRC32::Hash("CAssetPlayer");
    // Goes from each body to its record, its body set and the set's owner; any of these may be
    // missing for bodies that are not a component's. Whichever of the player's bodies turns up
    // first, body 0 of the set gives the position.
    for (const b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
    {
        const SBodyRecord* record = GetBodyRecord(body);
        const CPhysicBodySet* set = record != nullptr ? record->m_Component : nullptr;
        const CPhysicOwner* owner = set != nullptr ? set->GetPhysicOwner() : nullptr;
        if (owner == nullptr || !owner->IsA(PLAYER_CLASS_ID) || set->GetBody(0) == nullptr)
        {
            continue;
        }
        *at = set->GetBody(0)->GetPosition();
        *count = set->GetBodyCount();
        return true;
    }
    return false;
}

} // namespace

// Resets the options but only appends to error, so messages already there are kept. An item that
// does not read makes the result false without stopping the items after it.
bool ParseTestRun(const char* text, STestRunOptions* out, std::string* error)
{
    *out = STestRunOptions();
    if (text == nullptr)
    {
        return true;
    }
    const std::string all = text;
    bool ok = true;
    // The last item ends at the text's size and moves start one past it, which ends the loop: in
    // "frames=60;dt=16" (15 characters) start goes 0, 10, 16.
    for (size_t start = 0; start <= all.size();)
    {
        const size_t end = std::min(all.find(';', start), all.size());
        const std::string item = all.substr(start, end - start);
        start = end + 1;
        if (item.empty())
        {
            continue;
        }
        const size_t equals = item.find('=');
        // Only the first '=' splits, so a path may contain more of them. An item without one is
        // all key, with an empty value.
        const std::string key = item.substr(0, equals),
                          value = equals == std::string::npos ? "" : item.substr(equals + 1);
        bool read = false;
        if (key == "frames")
        {
            read = ParseCount(value, &out->m_Frames);
        }
        else if (key == "dt")
        {
            read = ParseCount(value, &out->m_FixedDt);
        }
        else if (key == "shot")
        {
            // In "ABCD:30:/tmp/a.tga" a is 4 and b is 7, so the state is "ABCD", the update 30 and
            // the path everything from 8 on, further colons included. Without a first colon both
            // are npos and the item is refused.
            const size_t a = value.find(':'), b = a == std::string::npos ? a : value.find(':', a + 1);
            STestRunShot shot;
            if (a == 4 && b != std::string::npos && b + 1 < value.size() &&
                out->m_Shots.size() < STestRunOptions::MAX_SHOTS)
            {
                shot.m_State = StateTypeOfText(value.substr(0, 4).c_str());
                shot.m_Path = value.substr(b + 1);
                read = ParseCount(value.substr(a + 1, b - a - 1), &shot.m_Update);
            }
            if (read)
            {
                out->m_Shots.push_back(shot);
            }
        }
        else if (key == "bind")
        {
            const size_t a = value.find(':'), b = a == std::string::npos ? a : value.find(':', a + 1);
            if (a == 4 && b != std::string::npos)
            {
                out->m_BindState = StateTypeOfText(value.substr(0, 4).c_str());
                read = ParseCount(value.substr(a + 1, b - a - 1), &out->m_BindAction) &&
                       ParseCount(value.substr(b + 1), &out->m_BindKey);
            }
        }
        else if (key == "key")
        {
            const size_t a = value.find(':'), b = a == std::string::npos ? a : value.find(':', a + 1);
            if (a == 4 && b != std::string::npos)
            {
                out->m_KeyState = StateTypeOfText(value.substr(0, 4).c_str());
                // The key must also have a key code, as CountKeyUpdate sends it as a window event.
                read = ParseCount(value.substr(a + 1, b - a - 1), &out->m_KeyUpdate) &&
                       ParseCount(value.substr(b + 1), &out->m_Key) &&
                       JxHost::Input::KeyCodeOfKey(int(out->m_Key)) != 0;
            }
        }
        else if (key == "rec")
        {
            std::string why;
            read = ParseRecording(ReadOsFile(value), &out->m_Recording, &why);
            if (!read)
            {
                // ParseRecording leaves the sections it read before the bad line; a partly read
                // recording must not be played.
                out->m_Recording.clear();
                *error += "SONDERWAVE_TEST_RUN: " + why + "\n";
            }
        }
        else if (key == "trace")
        {
            read = ParseCount(value, &out->m_TraceMs);
        }
        else if (key == "audio")
        {
            const size_t a = value.find(':'), b = a == std::string::npos ? a : value.find(':', a + 1);
            if (a == 4 && b != std::string::npos && b + 1 < value.size() && value[b + 1] == '/')
            {
                out->m_AudioState = StateTypeOfText(value.substr(0, 4).c_str());
                out->m_AudioPath = value.substr(b + 1);
                read = out->m_AudioState != 0 && ParseCount(value.substr(a + 1, b - a - 1), &out->m_AudioMs);
            }
            if (!read)
            {
                // m_AudioMs is what MixAudio and OnLoadingFinished test, so clearing it turns the
                // capture off as a whole.
                out->m_AudioState = out->m_AudioMs = 0;
                out->m_AudioPath.clear();
            }
        }
        else if (key == "linger")
        {
            read = ParseCount(value, &out->m_LingerMs);
        }
        else if (key == "unlock")
        {
            out->m_UnlockState = value.size() == 4 ? StateTypeOfText(value.c_str()) : 0;
            read = out->m_UnlockState != 0;
        }
        // Items with an unknown key arrive here too, as nothing above has set read.
        if (!read)
        {
            *error += "SONDERWAVE_TEST_RUN: '" + item + "' left out\n";
            ok = false;
            continue;
        }
        out->m_Any = true;
    }
    return ok;
}

// The capture file is opened by MixAudio on the first captured slice and belongs to this object
// until here.
CTestRun::~CTestRun()
{
    if (m_Audio != nullptr)
    {
        int error = 0;
        JxHost::FileClose(m_Audio, true, &error);
    }
}

void CTestRun::MixAudio(u32 elapsedMs)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    CKSoundWorldXA2* world = audio != nullptr ? audio->GetWorld() : nullptr;
    if (m_Options.m_AudioMs == 0 || world == nullptr)
    {
        return;
    }
    // Slices of the sound thread's period, each after passes that leave no
    // stream waiting for its file: the output is the same however fast the
    // loop runs and the files are read.
    const u64 rate = u64(world->GetSampleRate() > 0 ? world->GetSampleRate() : 48000);
    // The length of the capture in frames: 2000 ms at 48000 Hz are 96000.
    const u64 wanted = rate * m_Options.m_AudioMs / 1000;
    const u32 slice = u32(rate * KSOUND_THREAD_PERIOD_MS / 1000);
    m_AudioDueMs += elapsedMs;
    // Turns the time due into whole frames: 16 ms at 48000 Hz are 768 frames, which take all 16 ms
    // off the account again.
    u32 frames = u32(rate * m_AudioDueMs / 1000);
    m_AudioDueMs -= u32(u64(frames) * 1000 / rate);
    // Two floats per frame, one for each channel.
    m_AudioBuffer.resize(size_t(slice) * 2);
    while (frames > 0)
    {
        const u32 n = std::min(frames, slice);
        frames -= n;
        world->RunChannelPassesUntilFed(1000);
        // The sound is rendered whether or not it is captured, so playback moves on before the
        // capture state loads and after enough has been taken; only the writing is skipped.
        if (!world->RenderOutput(m_AudioBuffer.data(), n) || !m_Capturing || m_AudioFrames >= wanted)
        {
            continue;
        }
        // Tried once: m_AudioFrames grows below even if the open fails, so later slices do not try
        // again.
        if (m_Audio == nullptr && m_AudioFrames == 0)
        {
            char path[1024];
            int error = 0;
            if (JxHost::ToEngineAbsolutePath(m_Options.m_AudioPath.c_str(), path, sizeof path))
            {
                m_Audio = JxHost::FileOpen(path, JxHost::eFileWrite, &error);
            }
        }
        // The last slice is cut so that the file never holds more than the wanted frames.
        const u64 taken = std::min<u64>(n, wanted - m_AudioFrames);
        m_AudioFrames += taken;
        if (m_Audio != nullptr)
        {
            size_t written = 0;
            int error = 0;
            // Written as plain float samples without a header, 8 bytes per frame.
            JxHost::FileWrite(m_Audio, m_AudioBuffer.data(), size_t(taken) * 2 * sizeof(f32), &written, &error);
        }
    }
}

bool CTestRun::CountTurn()
{
    ++m_Turns;
    // A limit of 0 means none. The result is also true when another task has asked for the quit.
    if (m_Options.m_Frames != 0 && m_Turns >= m_Options.m_Frames)
    {
        m_QuitDue = true;
    }
    return m_QuitDue;
}

void CTestRun::OnLoadingFinished(u32 stateType)
{
    // Once on, the capture stays on through later states; each state loaded from then on gets its
    // own mark.
    m_Capturing = m_Capturing || (m_Options.m_AudioMs != 0 && stateType == m_Options.m_AudioState);
    m_AudioMarkDue = m_Capturing ? stateType : 0;
    if (!m_Options.m_Recording.empty())
    {
        // The menu's movie reads its keys only while the window has the
        // keyboard focus, which a headless window never gets.
        CMenuState* menu = stateType == eStateMenu ? CMenuState::GetInstance() : nullptr;
        if (menu != nullptr && menu->GetFlashPlayer() != nullptr)
        {
            menu->GetFlashPlayer()->SetFocusRequired(false);
        }
        // The state whose loading ended the last section is the next one.
        m_Recording.OnLoadingFinished(stateType);
        ReportNextState(stateType);
    }
    if (m_Options.m_UnlockState != 0 && stateType == m_Options.m_UnlockState)
    {
        UnlockEveryLevel();
    }
    if (m_Options.m_BindState != 0 && stateType == m_Options.m_BindState)
    {
        if (CGame* game = CGame::GetInstance())
        {
            game->ChangeBinding(m_Options.m_BindKey, m_Options.m_BindAction);
            game->SaveKeyBindings();
        }
        m_QuitDue = true;
    }
    for (size_t i = 0; i < m_ShotCounts.size(); ++i)
    {
        SShotCount& count = m_ShotCounts[i];
        // A state loaded again before its picture was taken starts its count over; a picture
        // already taken is not repeated.
        if (m_Options.m_Shots[i].m_State != 0 && stateType == m_Options.m_Shots[i].m_State && !count.m_Taken)
        {
            count.m_Counting = true;
            count.m_Updates = 0;
        }
    }
    // Unlike the shots, the key count starts at the first load of its state and is not restarted
    // by later ones.
    if (m_Options.m_KeyState != 0 && stateType == m_Options.m_KeyState && !m_KeyCounting)
    {
        m_KeyCounting = true;
        m_KeyUpdates = 0;
    }
}

void CTestRun::OnFullUpdate()
{
    if (m_AudioMarkDue != 0)
    {
        // The state's first full update, where its recorded section's clock
        // starts; what it plays is mixed from this frame on.
        const u32 state = m_AudioMarkDue;
        // A state type holds its four-letter code with the first letter in the top byte:
        // 0x41424344 prints as "ABCD".
        const char code[5] = {char(state >> 24), char(state >> 16), char(state >> 8), char(state), 0};
        std::printf("test run: audio %s at %llu\n", code, static_cast<unsigned long long>(m_AudioFrames));
        std::fflush(stdout);
        m_AudioMarkDue = 0;
    }
    CountShotUpdates();
    CountKeyUpdate();
    if (!m_Options.m_Recording.empty() && !m_Recording.IsDone())
    {
        // Traced before the player moves its clock, so the printed time is the one this update's
        // inputs are compared with.
        TracePlayerBody();
        m_Recording.OnFullUpdate(m_Options.m_FixedDt != 0 ? m_Options.m_FixedDt : 16);
        if (m_Recording.IsDone())
        {
            ReportPlayerBody();
        }
    }
    if (m_WaitingForSaves)
    {
        // The linger time counts in full updates, not real time, and only once the run is waiting
        // for its saves.
        m_LingeredMs += m_Options.m_FixedDt != 0 ? m_Options.m_FixedDt : 16;
        QuitOnceSaved();
    }
}

void CTestRun::ReportNextState(u32 stateType)
{
    // Passes once: at the first load that finds every section played.
    if (!m_Recording.IsDone() || m_Reported)
    {
        return;
    }
    m_Reported = true;
    const char code[5] = {char(stateType >> 24), char(stateType >> 16), char(stateType >> 8), char(stateType), 0};
    const CMenuState* menu = stateType == eStateMenu ? CMenuState::GetInstance() : nullptr;
    const CGameSettings* settings = stateType == eStateLevel ? CGameSettings::GetInstance() : nullptr;
    const char* levelName = settings != nullptr ? settings->GetCurrentLevelName() : nullptr;
    // Without settings the letter is '\0', which makes this an empty string and prints nothing.
    const char theme[2] = {settings != nullptr ? settings->GetThemeLetter() : '\0', 0};
    std::printf("test run: next state %s%s%s%s%s%s%s\n", code, menu != nullptr ? " page " : "",
                menu != nullptr ? menu->GetMenuPageJump() : "", settings != nullptr ? " level " : "", theme,
                settings != nullptr ? " " : "", levelName != nullptr ? levelName : "");
    std::fflush(stdout);
    // From here on OnFullUpdate calls QuitOnceSaved until the run may end.
    m_WaitingForSaves = true;
}

void CTestRun::ReportPlayerBody()
{
    b2Vec2 at;
    u32 count = 0;
    if (FindPlayerBody(&at, &count))
    {
        std::printf("test run: recording played, player bodies %u at %.2f %.2f\n", count, at.x, at.y);
    }
    else
    {
        std::printf("test run: recording played, no player body\n");
    }
    std::fflush(stdout);
}

void CTestRun::TracePlayerBody()
{
    if (m_Options.m_TraceMs == 0 || !m_Recording.IsSectionStarted() || m_Recording.GetCurrentState() != eStateLevel)
    {
        return;
    }
    // The section clock starts again at 0, so the next trace time has to as well.
    if (m_Recording.GetSection() != m_TraceSection)
    {
        m_TraceSection = m_Recording.GetSection();
        m_NextTraceMs = 0;
    }
    const u32 ms = m_Recording.GetSectionMs();
    if (ms < m_NextTraceMs)
    {
        return;
    }
    // The next multiple of the interval after now. With 100 ms and 16 ms frames, lines come at 0,
    // 112 and 208: 0 sets 100, 112 sets 200. The guard at the top keeps the divisor from being 0.
    m_NextTraceMs = (ms / m_Options.m_TraceMs + 1) * m_Options.m_TraceMs;
    b2Vec2 at;
    u32 count = 0;
    if (!FindPlayerBody(&at, &count))
    {
        std::printf("test run: trace %zu %u no player body\n", m_TraceSection, ms);
        return;
    }
    std::printf("test run: trace %zu %u at %.2f %.2f\n", m_TraceSection, ms, at.x, at.y);
}

void CTestRun::UnlockEveryLevel()
{
    CGame* game = CGame::GetInstance();
    CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    // With nothing to save there is nothing to wait for, so the run ends at once.
    if (game == nullptr || save == nullptr)
    {
        m_QuitDue = true;
        return;
    }
    for (u32 level = 0; level < CGameSettings::STORY_LEVELS; ++level)
    {
        save->SetLevelCompleted(level, true);
    }
    save->SetFirstLaunch(false);
    save->SetStoryProgress(s32(CGameSettings::STORY_LEVELS));
    game->SaveProgression();
    // The quit is left to QuitOnceSaved, so the process does not end while the progress is still
    // being written.
    m_WaitingForSaves = true;
}

void CTestRun::QuitOnceSaved()
{
    const CGame* game = CGame::GetInstance();
    const KPlatformUtility::CSaveManager* saves = KPlatformUtility::CSaveManager::GetInstance();
    // Looks at the requests still pending as well as at the running task, because a save that has
    // been asked for may not have started.
    const bool busy = (saves != nullptr && saves->IsTaskRunning()) ||
                      (game != nullptr && (game->m_ProgressionSavePending != 0 || game->m_OptionSavePending != 0));
    // A run that lingers (only after a recording) stays in the next state.
    const bool lingering = !m_Options.m_Recording.empty() && m_LingeredMs < m_Options.m_LingerMs;
    if (!busy && !lingering)
    {
        m_QuitDue = true;
    }
}

void CTestRun::CountKeyUpdate()
{
    if (!m_KeyCounting)
    {
        return;
    }
    // Counted even without an input object, so the key's turn may pass unsent.
    ++m_KeyUpdates;
    auto* input = dynamic_cast<CKInputWin*>(CKInput::GetInstance());
    if (input == nullptr)
    {
        return;
    }
    // The events reach the input host as the window loop hands them over:
    // the next update reads the key as pressed, the one after as released.
    JxHost::Win::WindowEvent event;
    event.m_Key = JxHost::Input::KeyCodeOfKey(int(m_Options.m_Key));
    // For update 10 the key goes down at 10 and up at 11, and the quit is asked for at 13, which
    // leaves the game updates to read both. The focus event goes first because a headless window
    // has none of its own.
    if (m_KeyUpdates == m_Options.m_KeyUpdate)
    {
        event.m_Type = JxHost::Win::WindowEventType::FocusGained;
        input->GetHost().HandleEvent(event);
        event.m_Type = JxHost::Win::WindowEventType::KeyDown;
        input->GetHost().HandleEvent(event);
    }
    else if (m_KeyUpdates == m_Options.m_KeyUpdate + 1)
    {
        event.m_Type = JxHost::Win::WindowEventType::KeyUp;
        input->GetHost().HandleEvent(event);
    }
    else if (m_KeyUpdates >= m_Options.m_KeyUpdate + 3)
    {
        if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
        {
            display->SyncGPU();
        }
        m_QuitDue = true;
    }
}

void CTestRun::CountShotUpdates()
{
    if (m_ShotsLeft == 0)
    {
        return;
    }
    CFMVPlayer* player = CFMVPlayer::GetInstance();
    // A playing movie stops the counts of all shots, so its length does not shift the update at
    // which a picture is taken.
    if (player != nullptr && player->IsPlaying())
    {
        return;
    }
    for (size_t i = 0; i < m_ShotCounts.size(); ++i)
    {
        SShotCount& count = m_ShotCounts[i];
        // The order of the tests matters: only a shot that is armed and not yet taken has its
        // count raised. A shot for update 1 is taken on the first full update after the load.
        if (!count.m_Counting || count.m_Taken || ++count.m_Updates < m_Options.m_Shots[i].m_Update)
        {
            continue;
        }
        count.m_Taken = true;
        TakeShot(m_Options.m_Shots[i]);
        // The last picture ends the run, even if other tasks are still under way.
        if (--m_ShotsLeft == 0)
        {
            m_QuitDue = true;
        }
    }
}

void CTestRun::TakeShot(const STestRunShot& shot)
{
    // OS paths reach the engine with the drive root in front.
    char path[1024];
    // A path that is not absolute, or that cannot be converted, is used as it was given, cut to
    // the buffer's size if need be.
    if (shot.m_Path[0] != '/' || !JxHost::ToEngineAbsolutePath(shot.m_Path.c_str(), path, sizeof path))
    {
        std::snprintf(path, sizeof path, "%s", shot.m_Path.c_str());
    }
    if (CGame* game = CGame::GetInstance())
    {
        game->GetServices()->TakeScreenshot(path);
    }
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->SyncGPU();
    }
}

} // namespace game
