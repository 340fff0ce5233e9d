#include "jx_script_classes/rtc/script_rtc.h"

namespace KScript
{

namespace
{

using game::CRTCPlayer;

CRTCPlayer* RtcGetInstance()
{
    return CRTCPlayer::GetInstance();
}

bool RtcIsComplete(CRTCPlayer* player)
{
    return player->IsComplete();
}

void RtcPlay(CRTCPlayer* player, const char* name)
{
    // No text, no change: the player's name match needs one.
    if (name != nullptr)
    {
        player->Play(name);
    }
}

} // namespace

void LuaClass<CRTCPlayer>::Declare(LuaDeclarer<CRTCPlayer>& d)
{
    d.StaticMethod<&RtcGetInstance>("GetInstance");
    d.ObjectMethod<&RtcIsComplete>("IsComplete");
    d.ObjectMethod<&RtcPlay>("Play");
}

} // namespace KScript
