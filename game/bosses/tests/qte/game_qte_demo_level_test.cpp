// Theme D's prompts boss level from its texts: the descriptions switch the
// call-and-response boss's phases off, the trigger's target wakes it, its
// battle starts after the intro, and the kung-fu boss waits for it.
#include "jx_bosses/qte/game_boss_background.h"
#include "jx_bosses/qte/game_boss_kungfu.h"
#include "jx_bosses/qte/game_boss_qte_system.h"
#include "jx_bosses/qte/game_boss_simon.h"

#include "jx_objects/remaining/game_remaining_triggers.h"

#include "tests/support/game_qte_level.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

using namespace game;
using test_assets::CLevelWorld;
using test_bosses::QteLevel;

std::string ReadQteDemoFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class QteDemoLevel : public QteLevel
{
protected:
    CLevel& LoadDemo()
    {
        m_World.m_Data.AddDescriptions(ReadQteDemoFile(JX_DESCRIPTIONS_DIR "/common.xml"));
        m_World.m_Data.AddDescriptions(ReadQteDemoFile(JX_DESCRIPTIONS_DIR "/bosses.xml"));
        for (const char* list : {"level", "rtc_sequences", "sound", "cameras"})
        {
            const std::string text = ReadQteDemoFile(std::string(JX_QTE_DEMO_DIR "/") + list + ".xml");
            EXPECT_FALSE(text.empty()) << list;
            m_World.WriteCompiled(CLevelWorld::MapFile('D', "demo_qte_boss", std::string(list) + ".xmc"), text);
        }
        m_World.Select('D', 1);
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
};

TEST_F(QteDemoLevel, TheBossesAreSetUpAsTheirTextsSay)
{
    LoadDemo();
    auto* simon = Find<CAssetBossSimon>("30:30");
    auto* kungfu = Find<CAssetBossKungfu>("31:31");
    auto* prompts = Find<CAssetBossQteSystem>("32:32");
    ASSERT_NE(nullptr, simon);
    ASSERT_NE(nullptr, kungfu);
    ASSERT_NE(nullptr, prompts);
    ASSERT_NE(nullptr, Find<CAssetBossBackground>("33:33"));
    EXPECT_FALSE(simon->m_Intro->m_Enabled || simon->m_Battle->m_Enabled || simon->m_Outro->m_Enabled);
    EXPECT_EQ(kungfu, simon->m_NextBoss);
    EXPECT_FALSE(kungfu->IsActive());
    ASSERT_EQ(3u, prompts->m_Entries.GetCount());
    EXPECT_EQ(9u, prompts->m_Entries[2].m_Action);
    EXPECT_EQ(simon, m_Level->GetBossSimon());
    EXPECT_EQ(kungfu, m_Level->GetBossKungfu());

    // Woken (as its trigger does), the boss plays its intro, then fights.
    ToBarStart();
    simon->ActivatedBy(nullptr);
    ASSERT_TRUE(RunUntil([&] { return simon->m_Phase == CAssetBossSimon::ePhaseBattle; }));
    EXPECT_TRUE(simon->m_Battle->m_Enabled);
    EXPECT_EQ(1u, m_World.m_Services.Count("sfx TRA1"));
}

// The trigger wakes the boss as the player walks in; the fight's own jumps
// and dashes take him out of it again, which must leave the boss fighting.
TEST_F(QteDemoLevel, LeavingTheWakingTriggerLeavesTheBossAwake)
{
    LoadDemo();
    auto* trigger = Find<CAssetGenericTrigger>("10:10");
    auto* simon = Find<CAssetBossSimon>("30:30");
    ASSERT_NE(nullptr, trigger);
    ASSERT_NE(nullptr, simon);
    CContactInfo contact{};
    contact.m_Kind = eContactBegin;
    contact.m_OtherAsset = m_Level->GetPlayer();
    trigger->OnTriggerEnter(contact);
    ASSERT_TRUE(simon->IsActive());
    trigger->OnTriggerExit(contact);
    EXPECT_TRUE(simon->IsActive());
    EXPECT_EQ(CAssetBossSimon::ePhaseIntro, simon->m_Phase);
}

} // namespace
