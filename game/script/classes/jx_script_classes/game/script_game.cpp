/*
 * Exposes the game object to the menus' scripts. GetInstance hands the object out, and each other
 * Lua name leads to a small thunk that takes the object first and forwards to one CGame call. The
 * thunks that take an action filter it through IsBindingAction before the game sees it; the others
 * pass their arguments on as they are. No state is kept here.
 */
#include "jx_script_classes/game/script_game.h"

#include "jx_app/input/game_input_manager.h"

#include <string>

namespace KScript
{
namespace GameThunks
{

using game::CGame;

// Key tables exist for these actions only.
bool IsBindingAction(s32 action)
{
    // The sign is tested while the value is still signed: the callers cast to u32 afterwards,
    // where -1 would turn into 4294967295.
    return action >= 0 && action < s32(game::ACTION_COUNT);
}

void LoadOrCreate(CGame* g)
{
    g->LoadOrCreate();
}
void SaveOption(CGame* g)
{
    g->SaveOption();
}
void SaveProgression(CGame* g)
{
    g->SaveProgression();
}
bool IsInMenu(CGame* g)
{
    return g->IsInMenu();
}
bool IsInLevel(CGame* g)
{
    return g->IsInLevel();
}
void ChangeBinding(CGame* g, s32 action, s32 key)
{
    // An action out of range is dropped silently; the script gets no sign of it.
    if (IsBindingAction(action))
    {
        // Scripts give action then key, the game takes key then action. Both are u32, so a swap
        // here would compile unnoticed.
        g->ChangeBinding(u32(key), u32(action));
    }
}
void ResetBindings(CGame* g)
{
    g->ResetBindings();
}
std::string GetBinding(CGame* g, s32 action, s32 slot)
{
    // A bad action yields the text "error" rather than nil, so a script that joins or shows the
    // result still has a string.
    return IsBindingAction(action) ? g->GetBinding(u32(action), u32(slot)) : std::string("error");
}
std::string GetBindingIdFont(CGame* g, s32 action, s32 slot)
{
    // Same answer for a bad action as in GetBinding, so scripts can test both results alike.
    return IsBindingAction(action) ? g->GetBindingIdFont(u32(action), u32(slot)) : std::string("error");
}
bool AreAllKeysAssigned(CGame* g)
{
    return g->AreAllKeysAssigned();
}
void SaveKeyBindings(CGame* g)
{
    g->SaveKeyBindings();
}
bool UseDefaultButtons(CGame* g)
{
    return g->UseDefaultButtons();
}
bool IsAchievementUnlocked(CGame* g, s32 index)
{
    return g->IsAchievementUnlocked(index);
}
void ResetProgression(CGame* g)
{
    g->ResetProgression();
}
bool FirstLaunch(CGame* g)
{
    return g->FirstLaunch();
}
s32 GetPlatform(CGame*)
{
    // A static call: the object parameter exists only to fit the thunk shape that ObjectMethod
    // binds, and stays unnamed because it is not used.
    return CGame::GetPlatform();
}
void StartCredits(CGame* g)
{
    g->StartCredits();
}
void StopCredits(CGame* g)
{
    g->StopCredits();
}
bool IsParentalLocked(CGame*)
{
    return CGame::IsParentalLocked();
}
void SetConnectedAtGameStart(CGame* g, bool connected)
{
    g->SetConnectedAtGameStart(connected);
}
bool GetConnectedAtGameStart(CGame* g)
{
    return g->GetConnectedAtGameStart();
}
bool IsConnected(CGame*)
{
    return CGame::IsConnected();
}
void SignIn(CGame*)
{
    CGame::SignIn();
}

} // namespace GameThunks

void LuaClass<game::CGame>::Declare(LuaDeclarer<game::CGame>& d)
{
    using namespace GameThunks;
    // The one entry called without an object; scripts start here to get the instance for the rest.
    d.StaticMethod<&game::CGame::GetInstance>("GetInstance");
    // The string is the name scripts call. A thunk may be renamed freely, but changing the string
    // breaks the scripts that use it.
    d.ObjectMethod<&LoadOrCreate>("LoadOrCreate");
    d.ObjectMethod<&SaveOption>("SaveOption");
    d.ObjectMethod<&SaveProgression>("SaveProgression");
    d.ObjectMethod<&IsInMenu>("IsInMenu");
    d.ObjectMethod<&IsInLevel>("IsInLevel");
    d.ObjectMethod<&ChangeBinding>("ChangeBinding");
    d.ObjectMethod<&ResetBindings>("ResetBindings");
    d.ObjectMethod<&GetBinding>("GetBinding");
    d.ObjectMethod<&GetBindingIdFont>("GetBindingIdFont");
    d.ObjectMethod<&AreAllKeysAssigned>("AreAllKeysAssigned");
    d.ObjectMethod<&SaveKeyBindings>("SaveKeyBindings");
    d.ObjectMethod<&UseDefaultButtons>("UseDefaultButtons");
    d.ObjectMethod<&IsAchievementUnlocked>("IsAchievementUnlocked");
    d.ObjectMethod<&ResetProgression>("ResetProgression");
    d.ObjectMethod<&FirstLaunch>("FirstLaunch");
    d.ObjectMethod<&GetPlatform>("GetPlatform");
    d.ObjectMethod<&StartCredits>("StartCredits");
    d.ObjectMethod<&StopCredits>("StopCredits");
    d.ObjectMethod<&IsParentalLocked>("IsParentalLocked");
    d.ObjectMethod<&SetConnectedAtGameStart>("SetConnectedAtGameStart");
    d.ObjectMethod<&GetConnectedAtGameStart>("GetConnectedAtGameStart");
    d.ObjectMethod<&IsConnected>("IsConnected");
    d.ObjectMethod<&SignIn>("SignIn");
}

} // namespace KScript
