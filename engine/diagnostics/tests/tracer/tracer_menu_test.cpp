// The "Tracer" menu and the TRACER command.
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "jx_diagnostics/tracer/jx_tracer_menu.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Keeps the tracer's switches as they were and its messages of channel 0.
class TracerMenu : public ::testing::Test
{
protected:
    // Gathers the writes into one string, in the order they come, so a test can check how the text
    // begins and clear it between steps.
    class CKeep : public CKStream
    {
    public:
        bool Write(const void* data, u32 size) override
        {
            m_Text.append(static_cast<const char*>(data), size);
            return true;
        }
        std::string m_Text;
    };
    // GetTracer hands out a tracer that outlives the test, so its switches are read here before a
    // test flips them, and channel 0 is pointed at m_Out for each type.
    void SetUp() override
    {
        KDebug::CTracer& t = KDebug::GetTracer();
        m_Enabled = t.IsEnabled();
        for (s32 i = 0; i < KDebug::eTypeCount; ++i)
        {
            m_Types[i] = t.IsTypeEnabled(i);
            t.SetOutput(0, i, &m_Out);
        }
        m_Channel = t.IsChannelEnabled(0);
    }
    void TearDown() override
    {
        KDebug::CTracer& t = KDebug::GetTracer();
        t.SetEnabled(m_Enabled);
        for (s32 i = 0; i < KDebug::eTypeCount; ++i)
        {
            t.SetTypeEnabled(i, m_Types[i]);
            // The tracer is itself a stream and becomes the output of channel 0 again. m_Out goes
            // away with the fixture, so the shared tracer must not keep its address.
            t.SetOutput(0, i, &t);
        }
        t.SetChannelEnabled(0, m_Channel);
    }
    CKeep m_Out;
    bool m_Enabled = true;
    bool m_Types[KDebug::eTypeCount] = {};
    bool m_Channel = true;
};

TEST_F(TracerMenu, TypeAndEnableCommandsFlipTheirSwitches)
{
    KDebug::CTracer& tracer = KDebug::GetTracer();
    // The commands flip the current state rather than set one, so the test needs warnings to be on
    // first; sending the same command twice brings the old state back.
    ASSERT_TRUE(tracer.IsTypeEnabled(KDebug::eTypeWarning));
    EXPECT_FALSE(TracerCommand("TRACER TYPE 1")); // never takes the line
    EXPECT_FALSE(tracer.IsTypeEnabled(KDebug::eTypeWarning));
    TracerCommand("TRACER TYPE 1");
    EXPECT_TRUE(tracer.IsTypeEnabled(KDebug::eTypeWarning));
    const bool enabled = tracer.IsEnabled();
    TracerCommand("tracer enable");
    EXPECT_NE(tracer.IsEnabled(), enabled);
    TracerCommand("TRACER ENABLE");
    EXPECT_EQ(tracer.IsEnabled(), enabled);
    TracerCommand("TRACER CHANNEL 0");
    EXPECT_FALSE(tracer.IsChannelEnabled(0));
    TracerCommand("TRACER CHANNEL 0");
    EXPECT_TRUE(tracer.IsChannelEnabled(0));
    // The first word has to match as a whole. TracerCommand returns false for its own lines too,
    // so only the type switch checked below shows that TRACERX was not obeyed.
    EXPECT_FALSE(TracerCommand("TRACERX TYPE 1"));
    EXPECT_FALSE(TracerCommand("SHOW FPS"));
    EXPECT_TRUE(tracer.IsTypeEnabled(KDebug::eTypeWarning));
}

TEST_F(TracerMenu, NumbersOutsideTheTablesChangeNothingAndWarn)
{
    KDebug::CTracer& tracer = KDebug::GetTracer();
    // Six types make 5 the last valid number, and channel 1 is rejected because the default
    // channel 0 is the only one here. 99999999999 does not fit in 32 bits and must not wrap round
    // to a valid index.
    const char* lines[] = {"TRACER TYPE 6",    "TRACER TYPE -1",   "TRACER TYPE",
                           "TRACER TYPE x",    "TRACER CHANNEL 1", "TRACER CHANNEL 99999999999",
                           "TRACER CHANNEL -5"};
    for (const char* line : lines)
    {
        SCOPED_TRACE(line);
        m_Out.m_Text.clear();
        TracerCommand(line);
        for (s32 t = 0; t < KDebug::eTypeCount; ++t)
            EXPECT_TRUE(tracer.IsTypeEnabled(t));
        EXPECT_TRUE(tracer.IsChannelEnabled(0));
        // rfind with position 0 matches at the very start only. The text was cleared for this
        // line, so the warning has to come from the command just sent.
        EXPECT_EQ(m_Out.m_Text.rfind("[WARNING] TRACER ", 0), 0u) << m_Out.m_Text;
    }
    TracerCommand("TRACER SOMETHING");
    EXPECT_TRUE(tracer.IsEnabled());
}

TEST_F(TracerMenu, MenuListsEnableTheSixTypesAndTheDefaultChannel)
{
    CKDebugUIMenuItem root;
    TracerAddMainMenu(&root);
    ASSERT_EQ(root.GetChildCount(), 1u);
    CKDebugUIMenuItem* tracerItem = root.GetSubItem(0);
    EXPECT_STREQ(tracerItem->GetDisplayText(), "Tracer");
    EXPECT_EQ(tracerItem->GetUserValue(), 0x44545241u);
    // One placeholder entry is enough to let the item be opened, as items without entries do not
    // open; TracerFillMenu replaces it later.
    ASSERT_EQ(tracerItem->GetChildCount(), 1u);
    EXPECT_STREQ(tracerItem->GetSubItem(0)->GetDisplayText(), "Dummy");

    // Given an item other than the Tracer entry, the fill declines and returns false.
    EXPECT_FALSE(TracerFillMenu(&root));
    // Switches DEV_A off beforehand, so the states expected below have one false, at index 4, and
    // would differ if the items did not follow the tracer.
    TracerCommand("TRACER TYPE 4");
    ASSERT_TRUE(TracerFillMenu(tracerItem));
    ASSERT_EQ(tracerItem->GetChildCount(), 3u);
    auto* enable = dynamic_cast<CKDebugUIMenuItemOnOff*>(tracerItem->GetSubItem(0));
    ASSERT_NE(enable, nullptr);
    EXPECT_STREQ(enable->GetDisplayText(), "Enable");
    EXPECT_STREQ(enable->GetCommand(), "TRACER ENABLE");
    EXPECT_TRUE(enable->IsOn());
    CKDebugUIMenuItem* types = tracerItem->GetSubItem(1);
    EXPECT_STREQ(types->GetDisplayText(), "Types");
    std::vector<std::string> names, commands;
    std::vector<bool> on;
    for (u32 i = 0; i < types->GetChildCount(); ++i)
    {
        auto* item = dynamic_cast<CKDebugUIMenuItemOnOff*>(types->GetSubItem(i));
        ASSERT_NE(item, nullptr);
        names.push_back(item->GetDisplayText());
        commands.push_back(item->GetCommand());
        on.push_back(item->IsOn());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"INFO", "WARNING", "ERROR", "FATAL", "DEV_A", "DEV_B"}));
    EXPECT_EQ(commands.back(), "TRACER TYPE 5");
    EXPECT_EQ(on, (std::vector<bool>{true, true, true, true, false, true}));
    CKDebugUIMenuItem* channels = tracerItem->GetSubItem(2);
    EXPECT_STREQ(channels->GetDisplayText(), "Channels");
    ASSERT_EQ(channels->GetChildCount(), 1u);
    EXPECT_STREQ(channels->GetSubItem(0)->GetDisplayText(), "Default");
    EXPECT_STREQ(channels->GetSubItem(0)->GetCommand(), "TRACER CHANNEL 0");
    // Filled again on every opening.
    ASSERT_TRUE(TracerFillMenu(tracerItem));
    EXPECT_EQ(tracerItem->GetChildCount(), 3u);
}

} // namespace
