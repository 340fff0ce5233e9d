// Render-command counting: the switch, one key per command class (the whole
// address of its name text), the ring and inline building sites, the thread
// test and the published order.
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_command_stats.h"
#include "kavu/render/kavu_render_ring.h"

#include "jx_core/system/jx_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Kavu;

namespace
{

// Two classes whose names read alike but are two texts.
const char g_StatsNameA[] = "CStatsCommand";
// A separate array with the same characters has an address of its own, which two equal string
// literals need not have, because a compiler may merge them.
const char g_StatsNameB[] = "CStatsCommand";

// The name's address is the template argument, so GetName returns exactly the pointer that the
// tests later pass to GetCount.
template <const char* Name> class CStatsCommand final : public CRenderCommand
{
public:
    CStatsCommand() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override {}
    const char* GetName() const override { return Name; }
};
using CStatsA = CStatsCommand<g_StatsNameA>;
using CStatsB = CStatsCommand<g_StatsNameB>;

class CStatsOther final : public CRenderCommand
{
public:
    CStatsOther() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override {}
    // The names "AOther" and "BThird" settle the order of rows with equal counts in the publishing
    // test.
    const char* GetName() const override { return "AOther"; }
};
class CStatsThird final : public CRenderCommand
{
public:
    CStatsThird() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override {}
    const char* GetName() const override { return "BThird"; }
};

// Makes the running thread the update thread, the one whose commands are counted, and starts each
// test with fresh counters.
class RenderCommandStats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousUpdateThread = GetUpdateThreadId();
        SetUpdateThreadId(KSystem::CThread::GetCurrentThreadId());
        // Without a ring on this thread, SubmitRenderCommand runs the command at once, so the
        // tests need no reader.
        SetThreadRenderRing(nullptr);
    }
    // The thread id is global state, so it is put back for the tests that follow.
    void TearDown() override { SetUpdateThreadId(m_PreviousUpdateThread); }

    u32 m_PreviousUpdateThread = 0;
    CRenderCommandStats m_Stats;
};

// Copies the names into strings, so that rows are compared by text and not by the address used as
// their key.
std::vector<std::pair<std::string, u32>> Rows(const CRenderCommandStats& stats)
{
    std::vector<std::pair<std::string, u32>> rows;
    for (u32 i = 0; i < stats.GetRowCount(); ++i)
    {
        rows.emplace_back(stats.GetRow(i).m_Name, stats.GetRow(i).m_Count);
    }
    return rows;
}

} // namespace

TEST_F(RenderCommandStats, CountsOnlyWhileOnAndRestartsAfterOff)
{
    SubmitRenderCommand<CStatsA>();
    EXPECT_EQ(m_Stats.GetClassCount(), 0u) << "off: nothing is counted";

    m_Stats.Enable(true);
    SubmitRenderCommand<CStatsA>();
    SubmitRenderCommand<CStatsA>();
    // Switching on while already on is not a restart: two commands before it and one after give 3.
    m_Stats.Enable(true);
    SubmitRenderCommand<CStatsA>();
    EXPECT_EQ(m_Stats.GetCount(g_StatsNameA), 3u) << "on twice keeps the counts";

    m_Stats.Publish();
    EXPECT_EQ(m_Stats.GetTotal(), 3u);
    // Switching off clears the published rows and the total at once, without another Publish.
    m_Stats.Enable(false);
    EXPECT_EQ(m_Stats.GetRowCount(), 0u);
    EXPECT_EQ(m_Stats.GetTotal(), 0u);
    EXPECT_FALSE(CRenderCommandStats::IsCounting());
    // Submitted while off, this command must not turn up in the next counting period.
    SubmitRenderCommand<CStatsA>();
    m_Stats.Enable(true);
    EXPECT_EQ(m_Stats.GetCount(g_StatsNameA), 0u) << "off and on again starts from zero";
    SubmitRenderCommand<CStatsA>();
    EXPECT_EQ(m_Stats.GetCount(g_StatsNameA), 1u);
}

TEST_F(RenderCommandStats, OneKeyPerClassByTheWholeNameAddress)
{
    m_Stats.Enable(true);
    SubmitRenderCommand<CStatsA>();
    SubmitRenderCommand<CStatsA>();
    SubmitRenderCommand<CStatsB>();
    EXPECT_EQ(m_Stats.GetClassCount(), 2u) << "equal texts at two addresses are two classes";
    EXPECT_EQ(m_Stats.GetCount(g_StatsNameA), 2u);
    EXPECT_EQ(m_Stats.GetCount(g_StatsNameB), 1u);
}

TEST_F(RenderCommandStats, RingAndInlineBuildingSitesBothCount)
{
    m_Stats.Enable(true);
    CKRingBuffer ring(4096);
    SetThreadRenderRing(&ring);
    // With a ring on this thread the command is queued, not run. The next line queues one
    // directly, so both ways into the ring are covered.
    SubmitRenderCommand<CStatsOther>();
    PushRenderCommand<CStatsOther>(ring);
    // Takes the ring off the thread again, so that the later submit runs inline.
    SetThreadRenderRing(nullptr);
    m_Stats.Publish();
    EXPECT_EQ(m_Stats.GetTotal(), 2u) << "counted when built, before the ring runs them";
    // Running the two queued commands adds nothing to their counts. The inline one that follows
    // makes 3, not 5.
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 2u);
    SubmitRenderCommand<CStatsOther>(); // no ring: built on the stack and run at once
    m_Stats.Publish();
    EXPECT_EQ(Rows(m_Stats), (std::vector<std::pair<std::string, u32>>{{"AOther", 3}}));

    // A ring whose reader has ended: the writer runs the command itself.
    CKRingBuffer ended(4096);
    // Nobody will read this ring any more, yet the command must still be counted, and counted
    // once: 3 becomes 4.
    ended.DetachReader();
    PushRenderCommand<CStatsOther>(ended);
    m_Stats.Publish();
    EXPECT_EQ(m_Stats.GetTotal(), 4u);
}

TEST_F(RenderCommandStats, CommandsOfAnotherThreadAreIgnored)
{
    m_Stats.Enable(true);
    std::thread loader([] { SubmitRenderCommand<CStatsOther>(); });
    // The join ends the other thread's submit before the counts are read.
    loader.join();
    EXPECT_EQ(m_Stats.GetClassCount(), 0u);
    // The same command from the update thread does count, which shows that the thread made the
    // difference.
    SubmitRenderCommand<CStatsOther>();
    EXPECT_EQ(m_Stats.GetClassCount(), 1u);
}

TEST_F(RenderCommandStats, PublishesByDescendingCountThenByName)
{
    m_Stats.Enable(true);
    // BThird goes in before AOther, so their order in the rows must come from the name and not
    // from the time of submission.
    SubmitRenderCommand<CStatsThird>();
    SubmitRenderCommand<CStatsOther>();
    for (int i = 0; i < 3; ++i)
    {
        SubmitRenderCommand<CStatsA>();
    }
    m_Stats.Publish();
    EXPECT_EQ(Rows(m_Stats),
              (std::vector<std::pair<std::string, u32>>{{"CStatsCommand", 3}, {"AOther", 1}, {"BThird", 1}}));
    EXPECT_EQ(m_Stats.GetTotal(), 5u);
    // BThird now has 2 against 1 and overtakes AOther, but the published rows stay as they were
    // until Publish sorts them again.
    SubmitRenderCommand<CStatsThird>();
    EXPECT_EQ(m_Stats.GetTotal(), 5u) << "the rows change only when published";
    m_Stats.Publish();
    EXPECT_EQ(m_Stats.GetRow(1).m_Name, std::string("BThird"));
    EXPECT_EQ(m_Stats.GetTotal(), 6u) << "counts keep accumulating across publications";
}
