// The render side draws video sprite snapshots while the main thread makes,
// changes and deletes sprites and publishes frames (run under
// ThreadSanitizer in its build).
#include "jx_app/video_sprite/game_video_sprite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// One thread renders both sprite lists in a loop while the test's thread adds, moves, updates and
// deletes sprites and publishes a frame after each round. The drawer reads the vertices it is
// given, so a snapshot sharing memory with a live sprite would show up as a race. A counter of
// finished render passes lets the main thread wait until the other side has really drawn.
class CCountingDrawer : public game::IVideoSpriteDrawer
{
public:
    void DrawQuad(const game::SVideoSpriteDraw& quad) override
    {
        // Reads every byte the snapshot carries.
        f32 sum = 0;
        for (const game::SVideoSpriteVertex& v : quad.m_Vertices)
            sum += v.x + v.y + v.z + v.u + v.v;
        // A plain float is enough, as only the render thread calls Render.
        m_Sum = m_Sum + sum;
        m_Quads.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<u32> m_Quads{0};
    f32 m_Sum = 0;
};

TEST(VideoSpriteSnapshot, RenderThreadDrawsWhileSpritesComeAndGo)
{
    // Declared before the manager, so it outlives the manager that points to it.
    CCountingDrawer drawer;
    game::CVideoSprite3dManager manager;
    manager.SetDrawer(&drawer);
    std::atomic<bool> stop{false};
    std::atomic<u32> renders{0};
    std::thread render(
        [&]
        {
            while (!stop.load(std::memory_order_acquire))
            {
                manager.Render(true);
                manager.Render(false);
                renders.fetch_add(1, std::memory_order_release);
            }
        });
    std::vector<std::unique_ptr<game::CVideoSprite3d>> sprites;
    for (u32 frame = 0; frame < 400; ++frame)
    {
        // Two sprites are gained every three frames until 40 is reached near frame 59; then the
        // count swings between 39 and 40.
        if (sprites.size() < 40)
        {
            sprites.push_back(std::make_unique<game::CVideoSprite3d>(&manager));
            sprites.back()->SetDrawAsQuad(true);
            sprites.back()->SetPosition(CKVector3(f32(frame), 0, 0));
            sprites.back()->MoveToList(frame % 2 == 0);
        }
        if (frame % 3 == 0 && !sprites.empty())
            sprites.erase(sprites.begin() + frame % sprites.size());
        // Update comes first because a new position reaches the vertices only there.
        manager.Update(16);
        manager.PublishFrame();
        // Let the render side take some of the frames.
        const u32 seen = renders.load(std::memory_order_acquire);
        // Two passes, because the first to finish may have begun before this publish; the second
        // began after it.
        while (frame % 50 == 0 && renders.load(std::memory_order_acquire) < seen + 2)
            std::this_thread::yield();
    }
    sprites.clear();
    manager.PublishFrame();
    const u32 seen = renders.load(std::memory_order_acquire);
    while (renders.load(std::memory_order_acquire) < seen + 2)
        std::this_thread::yield();
    // The thread must be joined before the manager and drawer it uses go out of scope.
    stop.store(true, std::memory_order_release);
    render.join();
    EXPECT_GT(drawer.m_Quads.load(), 0u);
}

} // namespace
