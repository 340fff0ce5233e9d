/*
 * Passes the renderer's two list hooks on to the sprite manager, which is looked up on each call,
 * so the one shared object holds no state of its own.
 */
#include "jx_app/video_sprite/game_video_sprite_lists.h"

#include "jx_app/video_sprite/game_video_sprite.h"

namespace game
{

void CVideoSpriteLists::DrawFirstList()
{
    if (CVideoSprite3dManager* sprites = CVideoSprite3dManager::GetInstance())
    {
        sprites->Render(true);
    }
}

void CVideoSpriteLists::DrawSecondList()
{
    if (CVideoSprite3dManager* sprites = CVideoSprite3dManager::GetInstance())
    {
        sprites->Render(false);
    }
}

CVideoSpriteLists& CVideoSpriteLists::GetGameLists()
{
    static CVideoSpriteLists lists;
    return lists;
}

} // namespace game
