// An input recording for the test hook, as text, one item a line ('#'
// starts a comment):
//
//   state CODE          the lines below count their time from the next
//                       LoadingFinished of state CODE (after the lines above
//                       were all played)
//   MS KEY ID           taps the engine key id ID: held for 100 ms, as a
//                       player's finger does (the menu's movie reads some
//                       keys a second time on the update after the first)
//   MS ACTION VALUE     from MS on, the action (JUMP, DASH, SLAM, MOVE_LEFT,
//                       MOVE_RIGHT, PULSE, TUNE_UP, TUNE_DOWN, HELP, ABSORB)
//                       is held (VALUE 1) or released (0), through its
//                       primary keyboard key
//
// Times are milliseconds of the run's fixed frame time, in order within a
// section. The lines reach the game as key events of the input host, as the
// window loop hands a player's keys over.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace game
{

struct SRecordedInput
{
    u32 m_Ms = 0;
    // An engine key id, or 0 with m_Action set.
    u32 m_Key = 0;
    u32 m_Action = 0;
    bool m_Held = false;
};

struct SRecordingSection
{
    u32 m_State = 0;
    std::vector<SRecordedInput> m_Inputs;
};

// The value of a text of one to maxDigits decimal digits; false for anything
// else (a sign, a space, an empty text).
bool ReadDigits(const std::string& text, size_t maxDigits, u32* out);

// The action of a recording's name (0 when unknown).
u32 RecordedActionOfName(const std::string& name);

// False, with the line that does not read in error, for a text that is not
// a recording (no section, a line outside one, times going back, unknown
// actions or keys).
bool ParseRecording(const std::string& text, std::vector<SRecordingSection>* out, std::string* error);

// Plays a recording's sections one after the other: each starts at its
// state's LoadingFinished once the one before has been played.
class CRecordingPlayer
{
public:
    static constexpr u32 KEY_TAP_MS = 100;

    explicit CRecordingPlayer(std::vector<SRecordingSection> sections) : m_Sections(std::move(sections)) {}

    void OnLoadingFinished(u32 stateType);
    // One full update of frameMs: the inputs due are handed to the input host.
    void OnFullUpdate(u32 frameMs);
    // Every input played (the last held key released too).
    bool IsDone() const { return m_Section >= m_Sections.size(); }
    // The state of the section being played or waited for (0 when done).
    u32 GetCurrentState() const { return IsDone() ? 0 : m_Sections[m_Section].m_State; }
    // The section being played (its state finished loading) and the time
    // played of it.
    bool IsSectionStarted() const { return !IsDone() && m_Started; }
    size_t GetSection() const { return m_Section; }
    u32 GetSectionMs() const { return m_Clock; }

private:
    void Apply(const SRecordedInput& input);
    void EndSection();
    void ReleaseHeldKeys();

    std::vector<SRecordingSection> m_Sections;
    size_t m_Section = 0;
    size_t m_Next = 0;
    bool m_Started = false;
    u32 m_Clock = 0;
    struct SPressedKey
    {
        u32 m_Key;
        u32 m_UpMs;
    };
    std::vector<SPressedKey> m_PressedKeys;
    std::vector<u32> m_HeldKeys;
};

} // namespace game
