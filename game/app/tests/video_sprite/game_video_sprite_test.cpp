// Video sprites without videos: the quad, which sprites are drawn and how,
// the path's theme letter, the bounded lists, and the snapshot the render
// side draws.
#include "jx_app/settings/game_settings.h"
#include "jx_app/video_sprite/game_video_sprite.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

class CDrawRecord : public game::IVideoSpriteDrawer
{
public:
    void DrawQuad(const game::SVideoSpriteDraw& quad) override { m_Quads.push_back(quad); }
    std::vector<game::SVideoSpriteDraw> m_Quads;
};

class VideoSprites : public ::testing::Test
{
protected:
    void SetUp() override { m_Manager.SetDrawer(&m_Drawer); }
    // The frame as the render side draws it.
    std::vector<game::SVideoSpriteDraw> Drawn(bool first)
    {
        m_Drawer.m_Quads.clear();
        m_Manager.PublishFrame();
        m_Manager.Render(first);
        return m_Drawer.m_Quads;
    }

    CDrawRecord m_Drawer;
    game::CVideoSprite3dManager m_Manager;
};

TEST_F(VideoSprites, QuadStandsInThePlayPlane)
{
    game::SVideoSpriteVertex v[4];
    game::CVideoSprite3dBase::BuildQuad(CKVector3(1, 2, 3), 4, 2, v);
    const game::SVideoSpriteVertex expected[4] = {{-1, 2, 4, 0, 0}, {-1, 2, 2, 0, 1}, {3, 2, 4, 1, 0}, {3, 2, 2, 1, 1}};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(expected[i].x, v[i].x) << i;
        EXPECT_FLOAT_EQ(expected[i].y, v[i].y) << i;
        EXPECT_FLOAT_EQ(expected[i].z, v[i].z) << i;
        EXPECT_FLOAT_EQ(expected[i].u, v[i].u) << i;
        EXPECT_FLOAT_EQ(expected[i].v, v[i].v) << i;
    }
    // A new sprite is a unit quad at the origin; a move takes effect at the
    // next update.
    game::CVideoSprite3d sprite(&m_Manager);
    EXPECT_FLOAT_EQ(-0.5f, sprite.GetVertices()[0].x);
    sprite.SetPosition(CKVector3(10, 0, 0));
    EXPECT_FLOAT_EQ(-0.5f, sprite.GetVertices()[0].x);
    sprite.Update(16);
    EXPECT_FLOAT_EQ(9.5f, sprite.GetVertices()[0].x);
}

TEST_F(VideoSprites, OnlyQuadSpritesAreDrawnWithTheirBlend)
{
    game::CVideoSprite3d unbound(&m_Manager);
    game::CVideoSprite3dAdvanced quad(&m_Manager);
    quad.BindToNode(nullptr); // no node: the sprite draws its own quad
    quad.SetAdditive(true);   // additive wins over the mask
    EXPECT_TRUE(quad.IsDrawnAsQuad());
    unbound.Update(16);
    std::vector<game::SVideoSpriteDraw> drawn = Drawn(true);
    ASSERT_EQ(1u, drawn.size());
    EXPECT_EQ(game::eVideoSpriteAdditive, drawn[0].m_Blend);
    EXPECT_TRUE(drawn[0].m_UseMask);
    quad.SetAdditive(false);
    EXPECT_EQ(game::eVideoSpriteAlpha, quad.GetBlend());
    quad.SetUseMask(false);
    EXPECT_EQ(game::eVideoSpriteOpaque, quad.GetBlend());
    EXPECT_TRUE(Drawn(false).empty());
    quad.MoveToList(true);
    EXPECT_TRUE(Drawn(true).empty());
    EXPECT_EQ(1u, Drawn(false).size());
}

TEST_F(VideoSprites, RenderDrawsThePublishedFrameOnly)
{
    auto sprite = std::make_unique<game::CVideoSprite3d>(&m_Manager);
    sprite->SetDrawAsQuad(true);
    m_Manager.PublishFrame();
    sprite.reset(); // deleted after the frame was published
    m_Manager.Render(true);
    EXPECT_EQ(1u, m_Drawer.m_Quads.size()); // the snapshot, not the sprite
    m_Drawer.m_Quads.clear();
    m_Manager.Render(true); // no new frame: the same snapshot again
    EXPECT_EQ(1u, m_Drawer.m_Quads.size());
    EXPECT_TRUE(Drawn(true).empty());
}

TEST_F(VideoSprites, PathKeepsTheThemeLetterOfTheCall)
{
    game::CGameSettings settings;
    settings.SetThemeLetter('C');
    game::CVideoSprite3d sprite(&m_Manager);
    sprite.SetVideoName("screen");
    settings.SetThemeLetter('D');
    EXPECT_STREQ("themes/theme_C/video/screen.ogv", sprite.GetPath());
}

TEST_F(VideoSprites, ListsHoldSixtyFourSprites)
{
    std::vector<std::unique_ptr<game::CVideoSprite3d>> sprites;
    for (u32 i = 0; i < 65; ++i)
        sprites.push_back(std::make_unique<game::CVideoSprite3d>(&m_Manager));
    EXPECT_EQ(64u, m_Manager.GetCount(true));
    sprites[0]->MoveToList(true);
    EXPECT_EQ(1u, m_Manager.GetCount(false));
    sprites.back()->MoveToList(false); // room again for the refused one
    EXPECT_EQ(64u, m_Manager.GetCount(true));
    sprites.clear();
    EXPECT_EQ(0u, m_Manager.GetCount(true));
    EXPECT_EQ(0u, m_Manager.GetCount(false));
}

TEST_F(VideoSprites, PlayPauseAndStop)
{
    game::CVideoSprite3d sprite(&m_Manager);
    EXPECT_TRUE(m_Manager.AreAllStopped());
    sprite.Play();
    EXPECT_FALSE(m_Manager.AreAllStopped());
    sprite.Pause();
    EXPECT_TRUE(sprite.IsStopped());
    sprite.SetLoop(true);
    EXPECT_TRUE(sprite.IsActive());
    // A video that is not playing ends the sprite's activity at its update.
    sprite.Update(16);
    EXPECT_FALSE(sprite.IsActive());
    EXPECT_FALSE(sprite.Open(false)); // no path set
}

} // namespace
