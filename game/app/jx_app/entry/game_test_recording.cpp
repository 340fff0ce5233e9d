/*
 * Turns the text of a recording into sections of timed inputs and plays them back as key events.
 * ParseRecording checks the whole text first, so the player works on known actions and on times
 * that never go back within a section. The player then waits for a section's state to load, moves
 * its clock with each full update and sends what is due through SendKey. Two lists remember the
 * keys that are down, taps with a release time and held actions without one, and EndSection
 * releases whatever is left in both.
 */
#include "jx_app/entry/game_test_recording.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/state/game_state.h"

#include "host/input/input_host.h"
#include "host/input/keys.h"
#include "jx_platform/input/jx_input_win.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace game
{
namespace
{

struct SRecordedActionName
{
    const char* m_Name;
    u32 m_Action;
};

// Names are matched exactly, case included. RecordedActionOfName answers 0 for an unknown name, so
// an action of value 0 could not be recorded.
constexpr SRecordedActionName kRecordedActions[] = {
    {"JUMP", eActionJump},
    {"DASH", eActionDash},
    {"SLAM", eActionSlam},
    {"MOVE_LEFT", eActionMoveLeft},
    {"MOVE_RIGHT", eActionMoveRight},
    {"PULSE", eActionPulse},
    {"TUNE_UP", eActionTuneUp},
    {"TUNE_DOWN", eActionTuneDown},
    {"HELP", eActionHelp},
    {"ABSORB", eActionAbsorb},
};

bool ReadRecordedInput(const std::string& line, SRecordedInput* out)
{
    std::istringstream fields(line);
    // The fourth field exists to be refused: a line must have exactly three.
    std::string ms, what, value, rest;
    if (!(fields >> ms >> what >> value) || (fields >> rest) || !ReadDigits(ms, 9, &out->m_Ms))
    {
        return false;
    }
    if (what == "KEY")
    {
        return ReadDigits(value, 3, &out->m_Key) && JxHost::Input::KeyCodeOfKey(int(out->m_Key)) != 0;
    }
    out->m_Action = RecordedActionOfName(what);
    out->m_Held = value == "1";
    return out->m_Action != 0 && (value == "0" || value == "1");
}

CKInputWin* WindowInput()
{
    return dynamic_cast<CKInputWin*>(CKInput::GetInstance());
}

void SendKey(JxHost::Win::WindowEventType type, u32 key)
{
    CKInputWin* input = WindowInput();
    if (input == nullptr)
    {
        return;
    }
    JxHost::Win::WindowEvent event;
    event.m_Key = JxHost::Input::KeyCodeOfKey(int(key));
    if (event.m_Key == 0)
    {
        return;
    }
    // A headless window never gets the keyboard focus on its own.
    if (!input->GetHost().HasFocus())
    {
        event.m_Type = JxHost::Win::WindowEventType::FocusGained;
        input->GetHost().HandleEvent(event);
    }
    event.m_Type = type;
    input->GetHost().HandleEvent(event);
}

} // namespace

bool ReadDigits(const std::string& text, size_t maxDigits, u32* out)
{
    // Callers pass at most 9 digits, and 999999999 still fits a u32. Leading zeros are accepted
    // ("007" is 7), and out is left alone on failure.
    if (text.empty() || text.size() > maxDigits || text.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    *out = u32(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

u32 RecordedActionOfName(const std::string& name)
{
    for (const SRecordedActionName& entry : kRecordedActions)
    {
        if (name == entry.m_Name)
        {
            return entry.m_Action;
        }
    }
    return 0;
}

bool ParseRecording(const std::string& text, std::vector<SRecordingSection>* out, std::string* error)
{
    out->clear();
    std::istringstream lines(text);
    std::string line;
    // Blank lines and comments are counted too, so the number in an error matches the line in the
    // file.
    for (u32 number = 1; std::getline(lines, line); ++number)
    {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
        {
            continue;
        }
        // Trims both ends, the \r of a Windows line end included: "  120 JUMP 1\r" becomes "120
        // JUMP 1".
        const std::string item = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
        if (item.compare(0, 6, "state ") == 0)
        {
            const std::string code = item.substr(6);
            const u32 state = code.size() == 4 ? StateTypeOfText(code.c_str()) : 0;
            if (state == 0)
            {
                *error = "recording line " + std::to_string(number) + ": '" + item + "'";
                return false;
            }
            out->push_back({state, {}});
            continue;
        }
        SRecordedInput input;
        // An input needs a section above it. Equal times are allowed and keep their order in the
        // text; on failure, out still holds the sections read so far.
        if (out->empty() || !ReadRecordedInput(item, &input) ||
            (!out->back().m_Inputs.empty() && input.m_Ms < out->back().m_Inputs.back().m_Ms))
        {
            *error = "recording line " + std::to_string(number) + ": '" + item + "'";
            return false;
        }
        out->back().m_Inputs.push_back(input);
    }
    if (out->empty())
    {
        *error = "recording: no section";
        return false;
    }
    return true;
}

void CRecordingPlayer::OnLoadingFinished(u32 stateType)
{
    // The last input of a section may start the switch to the next one.
    if (m_Started && m_Next >= m_Sections[m_Section].m_Inputs.size())
    {
        EndSection();
    }
    // After the EndSection above, the same load can start the next section. A load during a
    // section with inputs left changes nothing.
    if (IsDone() || m_Started || stateType != m_Sections[m_Section].m_State)
    {
        return;
    }
    m_Started = true;
    m_Clock = 0;
    m_Next = 0;
}

void CRecordingPlayer::OnFullUpdate(u32 frameMs)
{
    if (IsDone() || !m_Started)
    {
        return;
    }
    // Releases go before new presses, so a key tapped again at the moment its first tap runs out
    // gets its KeyUp before the next KeyDown.
    for (size_t i = 0; i < m_PressedKeys.size();)
    {
        if (m_Clock < m_PressedKeys[i].m_UpMs)
        {
            ++i;
            continue;
        }
        SendKey(JxHost::Win::WindowEventType::KeyUp, m_PressedKeys[i].m_Key);
        m_PressedKeys.erase(m_PressedKeys.begin() + std::ptrdiff_t(i));
    }
    const std::vector<SRecordedInput>& inputs = m_Sections[m_Section].m_Inputs;
    while (m_Next < inputs.size() && inputs[m_Next].m_Ms <= m_Clock)
    {
        Apply(inputs[m_Next++]);
    }
    // Advanced after the inputs, so those at 0 ms play on the first update. With 16 ms frames an
    // input at 20 ms plays on the third, when the clock reads 32.
    m_Clock += frameMs;
    // Held actions do not keep a section open; EndSection lets them go.
    if (m_Next >= inputs.size() && m_PressedKeys.empty())
    {
        EndSection();
    }
}

void CRecordingPlayer::EndSection()
{
    for (const SPressedKey& pressed : m_PressedKeys)
    {
        SendKey(JxHost::Win::WindowEventType::KeyUp, pressed.m_Key);
    }
    m_PressedKeys.clear();
    ReleaseHeldKeys();
    m_Started = false;
    ++m_Section;
}

void CRecordingPlayer::Apply(const SRecordedInput& input)
{
    if (input.m_Key != 0)
    {
        SendKey(JxHost::Win::WindowEventType::KeyDown, input.m_Key);
        // The release counts from the clock at which the tap was really played, not from the time
        // written in the recording.
        m_PressedKeys.push_back({input.m_Key, m_Clock + KEY_TAP_MS});
        return;
    }
    const CInputManager* manager = CInputManager::GetInstance();
    const u32 key = manager != nullptr ? manager->GetKey(input.m_Action, false) : 0;
    if (key == 0)
    {
        return;
    }
    // Holds are kept by key, not by action: holding an action twice sends one KeyDown, and
    // releasing one that is not held sends nothing.
    const auto held = std::find(m_HeldKeys.begin(), m_HeldKeys.end(), key);
    if (input.m_Held && held == m_HeldKeys.end())
    {
        m_HeldKeys.push_back(key);
        SendKey(JxHost::Win::WindowEventType::KeyDown, key);
    }
    else if (!input.m_Held && held != m_HeldKeys.end())
    {
        m_HeldKeys.erase(held);
        SendKey(JxHost::Win::WindowEventType::KeyUp, key);
    }
}

void CRecordingPlayer::ReleaseHeldKeys()
{
    for (u32 key : m_HeldKeys)
    {
        SendKey(JxHost::Win::WindowEventType::KeyUp, key);
    }
    m_HeldKeys.clear();
}

} // namespace game
