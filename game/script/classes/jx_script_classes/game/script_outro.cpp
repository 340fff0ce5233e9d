/*
 * Publishes the two outro states to Lua by filling their method tables. Each entry binds a member
 * function of the state class itself, with no wrapper in this code to check or adapt arguments.
 * Scripts fetch a state through its GetInstance and then call the video state's sounds, pages and
 * quit on it.
 */
#include "jx_script_classes/game/script_outro.h"

namespace KScript
{

void LuaClass<game::COutroVideoState>::Declare(LuaDeclarer<game::COutroVideoState>& d)
{
    using game::COutroVideoState;
    // Declared as a static because it needs no object: it is the script's way to get one, and
    // LiveObject reads the same function.
    d.StaticMethod<&COutroVideoState::GetInstance>("GetInstance");
    d.ServiceMethod<&COutroVideoState::SetFlashMouseActive>("SetFlashMouseActive");
    d.ServiceMethod<&COutroVideoState::PlaySelectSFX>("PlaySelectSFX");
    d.ServiceMethod<&COutroVideoState::PlayBackSFX>("PlayBackSFX");
    d.ServiceMethod<&COutroVideoState::PlayMoveSFX>("PlayMoveSFX");
    d.ServiceMethod<&COutroVideoState::PlayMoveLeftSFX>("PlayMoveLeftSFX");
    d.ServiceMethod<&COutroVideoState::PlayMoveRightSFX>("PlayMoveRightSFX");
    d.ServiceMethod<&COutroVideoState::PlayMoveUpSFX>("PlayMoveUpSFX");
    d.ServiceMethod<&COutroVideoState::PlayMoveDownSFX>("PlayMoveDownSFX");
    d.ServiceMethod<&COutroVideoState::ShowGreenlightPage>("ShowGreenlightPage");
    d.ServiceMethod<&COutroVideoState::ShowBuyPage>("ShowBuyPage");
    d.ServiceMethod<&COutroVideoState::Quit>("Quit");
}

void LuaClass<game::COutroState>::Declare(LuaDeclarer<game::COutroState>& d)
{
    d.StaticMethod<&game::COutroState::GetInstance>("GetInstance");
}

} // namespace KScript
