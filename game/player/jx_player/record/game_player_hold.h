// The player's scripted hold: while a sequence controls the player the
// level's beat help is off, and it comes back when the hold ends. Only the
// change from free to held saves the help, so a second hold keeps the
// player's own setting.
#pragma once

namespace game
{

struct SPlayerHold
{
    bool m_ScriptedControl = false;
    bool m_SavedHudFlag = false;

    void SetHeld(bool held, bool& beatHelp)
    {
        const bool wasHeld = m_ScriptedControl;
        m_ScriptedControl = held;
        if (held)
        {
            if (!wasHeld)
            {
                m_SavedHudFlag = beatHelp;
            }
            beatHelp = false;
            return;
        }
        if (m_SavedHudFlag)
        {
            m_SavedHudFlag = false;
            beatHelp = true;
        }
    }
};

} // namespace game
