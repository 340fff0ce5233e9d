// The glow stage on the render thread asks the settings for the world while
// the menu's script on the main thread picks another one. Run under
// ThreadSanitizer.
#include "jx_app/render/game_renderer.h"
#include "jx_app/settings/game_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>

namespace
{

TEST(GameRendererThreads, TheGlowStageSeesTheWorldsTheMainThreadPicks)
{
    game::CGameSettings settings;
    std::atomic<bool> sawGlow{false};
    std::atomic<bool> sawPlain{false};
    std::atomic<bool> stop{false};
    std::thread render(
        [&]
        {
            while (!stop.load())
            {
                (game::CRenderStageBackground::IsGlowWorld() ? sawGlow : sawPlain).store(true);
            }
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // 'A' glows only in its third level, 'B' never, 'C' always.
    const struct
    {
        char m_Letter;
        s32 m_Level;
    } worlds[] = {{'B', 1}, {'A', 2}, {'A', 0}, {'C', 0}};
    for (u32 i = 0; !(sawGlow.load() && sawPlain.load()) && std::chrono::steady_clock::now() < deadline; ++i)
    {
        const auto& world = worlds[i % std::size(worlds)];
        settings.SetThemeLetter(world.m_Letter);
        settings.m_CurrentLevel = world.m_Level;
        std::this_thread::yield();
    }
    stop.store(true);
    render.join();
    EXPECT_TRUE(sawGlow.load());
    EXPECT_TRUE(sawPlain.load());
}

} // namespace
