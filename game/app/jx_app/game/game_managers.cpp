// The game object's script methods over the save object, the input manager,
// the achievements and the credits.
#include "jx_app/achievements/game_achievements.h"
#include "jx_app/credits/game_credits.h"
#include "jx_app/game/game.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/save/game_save_object.h"

#include "jx_platform/save/jx_save_manager.h"

namespace game
{
namespace
{

// The highest key number ChangeBinding accepts, itself included.
constexpr u32 LAST_BINDABLE_KEY = 118;
constexpr s32 PROFILE = 0;

KPlatformUtility::CSaveManager* Saves()
{
    return KPlatformUtility::CSaveManager::GetInstance();
}

// A save task of the given part, or the pending flag while another runs.
void RequestSave(s32 part, u8* pending)
{
    KPlatformUtility::CSaveManager* saves = Saves();
    CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    // With either object missing the request is dropped and the pending flag keeps its old value.
    if (saves == nullptr || save == nullptr)
    {
        return;
    }
    // A request made during a running task is only remembered in the caller's flag. Several such
    // requests therefore collapse into one, and nothing is queued here.
    if (saves->IsTaskRunning())
    {
        *pending = 1;
        return;
    }
    *pending = 0;
    saves->SaveObject(save, PROFILE, part, true);
}

} // namespace

// Works on part 0, while SaveOption writes part 1 and SaveProgression part 2. A negative result
// from the save manager, or a missing object, counts as failure.
bool CGame::LoadOrCreate()
{
    KPlatformUtility::CSaveManager* saves = Saves();
    CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    return saves != nullptr && save != nullptr && saves->LoadOrCreate(save, PROFILE, 0, true) >= 0;
}

// Unchanged options cause no write. SaveProgression has no such test and requests a save on every
// call.
void CGame::SaveOption()
{
    const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    if (save != nullptr && save->AreOptionsDirty())
    {
        RequestSave(1, &m_OptionSavePending);
    }
}

void CGame::SaveProgression()
{
    RequestSave(2, &m_ProgressionSavePending);
}

void CGame::ResetProgression()
{
    if (CDefaultSaveObject* save = CDefaultSaveObject::GetInstance())
    {
        save->ResetProgression();
    }
    // Runs after the reset so that the save object already holds the cleared progression when the
    // task is requested. If another task is running, only the pending flag is set.
    SaveProgression();
}

// A refused request gives back the key it was passed: key 119 returns 119 whatever the action.
// Note that BindKey takes the action first and the key second.
u32 CGame::ChangeBinding(u32 key, u32 action)
{
    CInputManager* input = CInputManager::GetInstance();
    if (key > LAST_BINDABLE_KEY || input == nullptr)
    {
        return key;
    }
    return input->BindKey(action, key, 1);
}

void CGame::ResetBindings()
{
    if (CInputManager* input = CInputManager::GetInstance())
    {
        input->SetDefaultKeys();
    }
}

bool CGame::SaveKeyBindings()
{
    const CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->SaveKeyBindings();
}

bool CGame::AreAllKeysAssigned() const
{
    const CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->AreAllKeysAssigned();
}

// Both slots of an action are reached through a bool, so slot 0 is one and any other number the
// other. An action out of range or a missing input manager gives the text "error", not an empty
// string.
std::string CGame::GetBinding(u32 action, u32 slot) const
{
    const CInputManager* input = CInputManager::GetInstance();
    if (action >= ACTION_COUNT || input == nullptr)
    {
        return "error";
    }
    return input->GetKeyDisplayName(action, slot != 0);
}

// Same checks and slot rule as GetBinding, but the result is the key's glyph instead of its
// display name.
std::string CGame::GetBindingIdFont(u32 action, u32 slot) const
{
    const CInputManager* input = CInputManager::GetInstance();
    if (action >= ACTION_COUNT || input == nullptr)
    {
        return "error";
    }
    return input->GetKeyGlyph(action, slot != 0);
}

// Answers whether the keyboard was the last device used; false without an input manager.
bool CGame::UseDefaultButtons() const
{
    const CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->IsKeyboardUsedLast();
}

bool CGame::IsAchievementUnlocked(s32 index) const
{
    // Scripts pass any number: an index past the list names no achievement
    // (and index + 1 would overflow at the top of the range).
    if (index < 0 || u32(index) >= ACHIEVEMENT_COUNT)
    {
        return false;
    }
    // Scripts count from 0 and the achievements from 1, so index 0 asks for number 1. The
    // namespace qualifier is needed: without it the name would resolve to this member function,
    // which would call itself.
    return game::IsAchievementUnlocked(index + 1);
}

// A missing save object counts as a first launch.
bool CGame::FirstLaunch() const
{
    const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    return save == nullptr || save->IsFirstLaunch();
}

void CGame::StartCredits()
{
    if (CCreditManager* credits = CCreditManager::GetInstance())
    {
        credits->Start();
    }
}

void CGame::StopCredits()
{
    if (CCreditManager* credits = CCreditManager::GetInstance())
    {
        credits->Stop();
    }
}

// The number is dropped when no popup object exists.
void CGame::QueueAchievementPopup(u32 number)
{
    if (m_AchievementPopup)
    {
        m_AchievementPopup->Queue(number);
    }
}

} // namespace game
