/*
 * Checks a tracer object of its own: how it starts, how a message gets its prefix and newline,
 * which switches let it through, and what happens to bad indexes and oversized text. The fixture
 * builds a fresh tracer for each test and sends the types of channel 0 to a capturing stream, so
 * the tests compare the strings that reach it. Failed checks go to an assert handler that stores
 * their text, and the handler that was set before is put back after each test.
 */
#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics/tracer/jx_tracer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using KDebug::CTracer;

// Keeps one string for each Write call, so the tests can count calls and see that prefix, text and
// newline arrive together.
class CCaptureStream : public CKStream
{
public:
    bool Write(const void* data, u32 size) override
    {
        m_Writes.emplace_back(static_cast<const char*>(data), size);
        return true;
    }
    std::vector<std::string> m_Writes;
};

std::vector<std::string> g_Asserts;
// A plain function has no fixture to write to, so the reports go into a global list that SetUp
// empties for each test.
bool RecordAssert(const char* text)
{
    g_Asserts.emplace_back(text);
    return false;
}

class TracerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Asserts.clear();
        m_Previous = KSetAssertHandler(&RecordAssert);
        for (s32 t = 0; t < KDebug::eTypeCount; ++t)
            m_Tracer.SetOutput(0, t, &m_Out);
    }
    void TearDown() override { KSetAssertHandler(m_Previous); }

    // Packs its variable arguments into the va_list that CTracer::Trace takes; va_end has to run
    // in the same function as va_start.
    void Trace(s32 channel, s32 type, const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        m_Tracer.Trace(channel, type, format, arguments);
        va_end(arguments);
    }

    KAssertHandler m_Previous = nullptr;
    CTracer m_Tracer;
    CCaptureStream m_Out;
};

TEST_F(TracerTest, StartsWithOneDefaultChannelAndSixEnabledTypes)
{
    EXPECT_TRUE(m_Tracer.IsEnabled());
    EXPECT_EQ(m_Tracer.GetNextFreeChannel(), 1);
    EXPECT_TRUE(m_Tracer.IsChannelEnabled(0));
    EXPECT_STREQ(m_Tracer.GetChannelName(0), "");
    const char* names[] = {"INFO", "WARNING", "ERROR", "FATAL", "DEV_A", "DEV_B"};
    for (s32 t = 0; t < KDebug::eTypeCount; ++t)
    {
        EXPECT_STREQ(m_Tracer.GetTypeName(t), names[t]);
        EXPECT_TRUE(m_Tracer.IsTypeEnabled(t));
    }
}

TEST_F(TracerTest, PrefixNamesChannelAndType)
{
    s32 audio = m_Tracer.AddChannel("Audio");
    ASSERT_EQ(audio, 1);
    m_Tracer.SetOutput(audio, KDebug::eTypeError, &m_Out);
    Trace(0, KDebug::eTypeWarning, "low %s %d", "disk", 3);
    Trace(audio, KDebug::eTypeError, "device lost");
    // The prefix is switched per channel and type, the newline for the whole tracer. The default
    // channel has an empty name and leaves just [WARNING], while a named one gives [Audio-ERROR].
    m_Tracer.SetPrefix(0, KDebug::eTypeInfo, false);
    Trace(0, KDebug::eTypeInfo, "plain");
    m_Tracer.SetNewline(false);
    Trace(0, KDebug::eTypeWarning, "no end");
    std::vector<std::string> expected = {"[WARNING] low disk 3\n", "[Audio-ERROR] device lost\n", "plain\n",
                                         "[WARNING] no end"};
    EXPECT_EQ(m_Out.m_Writes, expected);
}

TEST_F(TracerTest, SwitchesFilterByMasterChannelTypeAndOutput)
{
    struct SCase
    {
        const char* what;
        bool master, channel, type, output;
        bool written;
    };
    const SCase cases[] = {
        {"all on", true, true, true, true, true},        {"master off", false, true, true, true, false},
        {"channel off", true, false, true, true, false}, {"type off", true, true, false, true, false},
        {"no output", true, true, true, false, false},
    };
    for (const SCase& c : cases)
    {
        CTracer tracer;
        CCaptureStream out;
        tracer.SetEnabled(c.master);
        tracer.SetChannelEnabled(0, c.channel);
        tracer.SetTypeEnabled(KDebug::eTypeError, c.type);
        tracer.SetOutput(0, KDebug::eTypeError, c.output ? &out : nullptr);
        // INFO keeps its output in every row, so the second message can show that ERROR being off
        // or without a stream does not affect it.
        tracer.SetOutput(0, KDebug::eTypeInfo, &out);
        tracer.TracePlain(0, KDebug::eTypeError, "x");
        EXPECT_EQ(out.m_Writes.size(), c.written ? 1u : 0u) << c.what;
        // Switching one type off leaves the others alone.
        if (c.master && c.channel)
        {
            tracer.TracePlain(0, KDebug::eTypeInfo, "y");
            EXPECT_EQ(out.m_Writes.back(), "[INFO] y\n") << c.what;
        }
    }
}

TEST_F(TracerTest, OutOfRangeChannelOrTypeFailsTheCheckAndWritesNothing)
{
    const std::string channel = "Assertion 'ChannelID>eAllChannels && ChannelID<m_NextFreeChannel' failed in '";
    const std::string type = "Assertion 'Type>eAllTypes && Type<eTypeCount' failed in '";
    struct SCase
    {
        s32 channel, type;
        const std::string& report;
    } cases[] = {{-1, 0, channel}, {1, 0, channel}, {8, 0, channel}, {0, -1, type}, {0, 6, type}};
    // Channel 1 is the next free one and 8 lies past the table; type 6 is one past DEV_B. Each row
    // has a single bad index and must give exactly one report.
    for (const SCase& c : cases)
    {
        g_Asserts.clear();
        Trace(c.channel, c.type, "never");
        ASSERT_EQ(g_Asserts.size(), 1u) << c.channel << "," << c.type;
        EXPECT_EQ(g_Asserts[0].rfind(c.report, 0), 0u) << g_Asserts[0];
    }
    EXPECT_TRUE(m_Out.m_Writes.empty());
    EXPECT_FALSE(m_Tracer.SetChannelEnabled(3, false));
    EXPECT_FALSE(m_Tracer.SetTypeEnabled(6, false));
}

TEST_F(TracerTest, EightChannelsAtMost)
{
    // Channel 0 is taken from the start, which leaves indexes 1 to 7; one more gets -1.
    for (s32 i = 1; i < KDebug::eChannelCount; ++i)
        EXPECT_EQ(m_Tracer.AddChannel("a name longer than nineteen"), i);
    EXPECT_EQ(m_Tracer.AddChannel("ninth"), -1);
    // Names are cut at 19 characters, here just after the space that follows "than".
    EXPECT_STREQ(m_Tracer.GetChannelName(7), "a name longer than ");
}

TEST_F(TracerTest, LongMessageIsCutToTheBufferWithPrefixAndNewline)
{
    std::string longText(20000, 'a');
    Trace(0, KDebug::eTypeInfo, "%s", longText.c_str());
    m_Tracer.TracePlain(0, KDebug::eTypeInfo, longText.c_str());
    ASSERT_EQ(m_Out.m_Writes.size(), 2u);
    for (const std::string& w : m_Out.m_Writes)
    {
        // One byte of the buffer stays for the terminator. The text is what gets cut: the prefix
        // and the final newline both keep their place.
        EXPECT_EQ(w.size(), KDebug::TRACER_BUFFER_SIZE - 1);
        EXPECT_EQ(w.rfind("[INFO] aaa", 0), 0u);
        EXPECT_EQ(w.back(), '\n');
    }
}

TEST_F(TracerTest, PlainTextIsNotAFormat)
{
    // As a format, %s would read and %n would write through arguments that are not there, so this
    // text must be copied unchanged.
    m_Tracer.TracePlain(0, KDebug::eTypeFatal, "100% %s %n");
    ASSERT_EQ(m_Out.m_Writes.size(), 1u);
    EXPECT_EQ(m_Out.m_Writes[0], "[FATAL] 100% %s %n\n");
}

} // namespace
