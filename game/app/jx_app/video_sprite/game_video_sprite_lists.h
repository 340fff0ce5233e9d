// The video-sprite manager's two lists as the game renderer's default stage
// draws them (render thread): each bucket hook draws the last published
// snapshot of its list, and nothing while no manager exists.
#pragma once

#include "jx_app/render/game_renderer.h"

namespace game
{

class CVideoSpriteLists final : public IVideoSpriteDraw
{
public:
    void DrawFirstList() override;
    void DrawSecondList() override;

    static CVideoSpriteLists& GetGameLists();
};

} // namespace game
