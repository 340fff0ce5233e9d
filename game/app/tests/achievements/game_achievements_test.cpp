// The game's achievements over the local statistics service (memory only):
// the schema and its registration order, unlocking once, numbers outside
// 1..25, the pop-up queued by an unlock, its timing and fades, and the
// icon name.
#include "jx_app/achievements/game_achievements.h"
#include "jx_app/game/game.h"

#include "host/steam/host_steam.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_platform/system/jx_achievements.h"
#include "jx_platform/system/jx_platform_system_win.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

namespace Steam = JxHost::Steam;

// Covers two numberings that run side by side: identifiers, the schema and the achievement manager
// count from 0, while unlock calls, pop-ups and icon names count from 1. The fixture tests need
// the service started with the schema, then a platform system, then registration, because an
// unlock passes through all three. The pop-up tests need none of that and drive a pop-up object
// directly with made-up time steps.
TEST(AchievementSchema, OneRowPerIdentifierInIndexOrder)
{
    const auto& schema = game::GetAchievementSchema();
    ASSERT_EQ(game::ACHIEVEMENT_COUNT, schema.size());
    EXPECT_STREQ("HEART_BEAT_1_0", game::GetAchievementId(0));
    EXPECT_STREQ("SAME_BUMPER_1_10", game::GetAchievementId(10));
    EXPECT_STREQ("MUTE_SOUND_1_24", game::GetAchievementId(24));
    EXPECT_STREQ("", game::GetAchievementId(25));
    std::set<std::string> ids;
    for (u32 i = 0; i < schema.size(); ++i)
    {
        // The suffix is cut at the last "_1_", so "SAME_BUMPER_1_10" gives "_1_10". An identifier
        // without that part makes rfind return npos and substr throw, which also fails the test.
        const std::string id = schema[i].m_ApiName;
        // Every identifier ends with "_1_<index>".
        EXPECT_EQ("_1_" + std::to_string(i), id.substr(id.rfind("_1_"))) << id;
        EXPECT_GT(std::string(schema[i].m_Name).size(), 0u) << id;
        EXPECT_GT(std::string(schema[i].m_Description).size(), 0u) << id;
        ids.insert(id);
    }
    // The set drops duplicates, so the sizes match only when no identifier occurs twice.
    EXPECT_EQ(game::ACHIEVEMENT_COUNT, ids.size());
}

class Achievements : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Steam::ServiceOptions options;
        options.m_AppId = 7002;
        options.m_Schema = game::GetAchievementSchema();
        // The service gets the schema before registration runs. A failed assertion here skips the
        // test body, but TearDown still runs.
        ASSERT_TRUE(Steam::Init(options));
        m_System = new KPlatformUtilityWin::CPlatformSystem();
        m_System->Init("", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(game::RegisterAchievements());
        Steam::RunCallbacks();
    }
    void TearDown() override
    {
        // Takes down in reverse order: the platform managers go while the service they were set up
        // over is still running.
        KPlatformUtility::DestroyPlatformManagers();
        Steam::Shutdown();
    }
    KPlatformUtilityWin::CPlatformSystem* m_System = nullptr;
};

TEST_F(Achievements, RegistrationNamesEachIndexAndUnlocksOnce)
{
    auto* manager = KPlatformUtility::CAchievementManager::GetInstance();
    ASSERT_NE(nullptr, manager);
    ASSERT_EQ(game::ACHIEVEMENT_COUNT, manager->GetCount());
    CKStrUTF8 name;
    ASSERT_TRUE(manager->GetName(10, name));
    EXPECT_STREQ(game::GetAchievementSchema()[10].m_Name, name.GetText());

    // The free unlock function takes no game argument, yet this object's pop-up queue grows, so
    // the game has to exist before the first unlock.
    game::CGame game;
    EXPECT_FALSE(game::IsAchievementUnlocked(3));
    EXPECT_TRUE(game::UnlockAchievement(3));
    EXPECT_TRUE(game::IsAchievementUnlocked(3));
    // Number 3 is index 2. Checking that index 3 is still locked catches a mix-up of the two
    // numberings.
    EXPECT_TRUE(manager->IsUnlocked(2, 0));
    EXPECT_TRUE(game.IsAchievementUnlocked(2));
    EXPECT_FALSE(manager->IsUnlocked(3, 0));
    EXPECT_EQ(1u, game.GetAchievementPopup()->GetQueuedCount());
    // A second unlock changes nothing and queues nothing.
    EXPECT_FALSE(game::UnlockAchievement(3));
    EXPECT_EQ(1u, game.GetAchievementPopup()->GetQueuedCount());
    // Numbers outside 1..25 are ignored.
    for (s32 number : {0, 26, -1, 1000})
    {
        EXPECT_FALSE(game::UnlockAchievement(number)) << number;
        EXPECT_FALSE(game::IsAchievementUnlocked(number)) << number;
    }
    // The game's index form (number - 1), as scripts call it with any value.
    for (s32 index : {-1, 25, 2147483647, -2147483647 - 1})
    {
        // The extremes matter because 2147483647 + 1 would overflow s32 if the index were turned
        // back into a number before the range check.
        EXPECT_FALSE(game.IsAchievementUnlocked(index)) << index;
    }
    EXPECT_TRUE(game::UnlockAchievement(25));
    EXPECT_TRUE(manager->IsUnlocked(24, 0));
    EXPECT_TRUE(game.IsAchievementUnlocked(24));
    // No Update has run, so the first pop-up is still waiting and the count reaches 2.
    EXPECT_EQ(2u, game.GetAchievementPopup()->GetQueuedCount());
}

TEST(AchievementPopup, TwoPopupsFourSecondsEachWithFades)
{
    game::CAchievementPopup popup;
    ASSERT_TRUE(popup.Queue(1));
    ASSERT_TRUE(popup.Queue(7));
    struct SStep
    {
        u32 m_Dt;
        // Expected state after the step. With 300 ms fades, 150 ms in gives 255 * 150 / 300 = 127,
        // and so does 150 ms before the end. The update that ends a pop-up shows nothing; the next
        // one starts on the following update, even one of 0 ms.
        u32 m_Shown, m_Timer, m_Alpha;
    } steps[] = {
        {0, 1, 4000, 0}, {150, 1, 3850, 127}, {150, 1, 3700, 255}, {3550, 1, 150, 127}, {150, 0, 0, 0},
        {0, 7, 4000, 0}, {300, 7, 3700, 255}, {3700, 0, 0, 0},     {16, 0, 0, 0},
    };
    // The rows share one pop-up object, so each continues from the state the row before it left.
    for (const SStep& s : steps)
    {
        popup.Update(s.m_Dt);
        EXPECT_EQ(s.m_Shown, popup.GetShown()) << s.m_Timer;
        EXPECT_EQ(s.m_Timer, popup.GetTimer());
        EXPECT_EQ(s.m_Alpha, popup.GetAlpha()) << s.m_Timer;
    }
    EXPECT_EQ(0u, popup.GetQueuedCount());

    popup.Layout(1920);
    EXPECT_FLOAT_EQ(960.0f, popup.GetFrameCentre().x);
    EXPECT_FLOAT_EQ(64.0f, popup.GetFrameCentre().y);
    // The icon's centre lies 150 left of the frame's, which is half the width: 1920 / 2 - 150 =
    // 810.
    EXPECT_FLOAT_EQ(810.0f, popup.GetIconCentre().x);
}

TEST(AchievementPopup, QueueIsBoundedAndIconsAreNamedWithTwoDigits)
{
    game::CAchievementPopup popup;
    // Refused numbers must take no place in the queue, or the loop below would fill it too early.
    EXPECT_FALSE(popup.Queue(0));
    EXPECT_FALSE(popup.Queue(26));
    for (u32 i = 0; i < game::CAchievementPopup::MAX_QUEUED; ++i)
        ASSERT_TRUE(popup.Queue(1 + i % 25));
    // 5 is a valid number, so only the full queue can refuse it.
    EXPECT_FALSE(popup.Queue(5));
    EXPECT_EQ(game::CAchievementPopup::MAX_QUEUED, popup.GetQueuedCount());

    EXPECT_EQ("achievement_01", game::AchievementIconName(1));
    EXPECT_EQ("achievement_25", game::AchievementIconName(25));
}

} // namespace
