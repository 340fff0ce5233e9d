// Key bindings: which controller states send which key events, one event
// per frame in insertion order, auto-repeat timing, the disabled switch and
// the limits of slots and bindings.
#include "host/swf/swf_player.h"
#include "jx_platform/input/jx_controller.h"
#include "ui/flash/jx_flash_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Swf = JxHost::Swf;

namespace
{

// Keys 1-8 of a pad.
class CTestController : public CKController
{
public:
    CTestController()
    {
        InitKeys(8, 8);
        for (u32 i = 0; i < 8; ++i)
        {
            BindKey(i, i + 1);
        }
    }
    void Set(u32 key, bool down, u32 elapsed = 16) { UpdateKey(key, elapsed, down ? 1.0f : 0.0f); }
};

// Records the key events the player passes on.
class CKeyRecorder : public Swf::ActionRunner
{
public:
    void RunActions(Swf::Clip&, const std::shared_ptr<const Swf::ActionBlock>&) override {}
    void KeyEvent(u8 code, bool down) override { m_Events.push_back((down ? "down " : "up ") + std::to_string(code)); }
    std::vector<std::string> Take()
    {
        std::vector<std::string> events;
        events.swap(m_Events);
        return events;
    }
    std::vector<std::string> m_Events;
};

using Events = std::vector<std::string>;

class FlashKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Player = Swf::Player::Create();
        m_Player->SetActionRunner(&m_Recorder);
        m_Bindings.SetPlayer(m_Player.Get());
        m_Bindings.SetController(0, &m_Pad);
    }
    // One frame: the pad's keys read as given, then the bindings polled.
    bool Frame(u32 elapsed)
    {
        for (u32 key = 1; key <= 8; ++key)
        {
            m_Pad.Set(key, (m_Held & (1u << key)) != 0, elapsed);
        }
        return m_Bindings.Update(elapsed);
    }
    void Hold(u32 key) { m_Held |= 1u << key; }
    void Let(u32 key) { m_Held &= ~(1u << key); }

    CKeyRecorder m_Recorder;
    Swf::Ref<Swf::Player> m_Player;
    CKFlashKeyBindings m_Bindings;
    CTestController m_Pad;
    u32 m_Held = 0;
};

TEST_F(FlashKeys, TwoKeysPressedInOneFrameSendOnlyTheEarlierBinding)
{
    m_Bindings.AddBinding(5, 0, 1, 0, 0);
    m_Bindings.AddBinding(6, 0, 2, 0, 0);
    Hold(1);
    Hold(2);
    EXPECT_TRUE(Frame(16));
    EXPECT_EQ(Events{"down 5"}, m_Recorder.Take());
    // The other key reads as held, not pressed, from now on.
    EXPECT_FALSE(Frame(16));
    EXPECT_EQ(Events{}, m_Recorder.Take());
    Let(1);
    Let(2);
    EXPECT_TRUE(Frame(16));
    EXPECT_EQ(Events{"up 5"}, m_Recorder.Take());
    EXPECT_FALSE(Frame(16));
    EXPECT_EQ(Events{}, m_Recorder.Take());
    EXPECT_FALSE(m_Player->IsKeyDown(6));
}

TEST_F(FlashKeys, RepeatsFollowDelayAndInterval)
{
    struct SCase
    {
        const char* m_Name;
        u32 m_Delay;
        u32 m_Interval;
        std::vector<u32> m_RepeatTimes; // ms held when each repeat leaves
    };
    const SCase cases[] = {
        {"no repeat", 0, 0, {}},
        // Strictly past the delay: with 10 ms frames, 510 and every 160.
        {"500 then every 150", 500, 150, {510, 670, 830, 990}},
        {"500, interval 0: every 500", 500, 0, {510}},
        // An interval past the delay cannot start below 0: every delay.
        {"interval longer than the delay", 100, 300, {110, 220, 330, 440, 550, 660, 770, 880, 990}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        CKFlashKeyBindings bindings;
        bindings.SetPlayer(m_Player.Get());
        bindings.SetController(0, &m_Pad);
        bindings.AddBinding(7, 0, 3, c.m_Delay, c.m_Interval);
        m_Pad.Set(3, true, 10);
        ASSERT_TRUE(bindings.Update(10));
        EXPECT_EQ(Events{"down 7"}, m_Recorder.Take());
        std::vector<u32> repeats;
        for (u32 t = 10; t <= 1000; t += 10)
        {
            m_Pad.Set(3, true, 10);
            if (bindings.Update(10))
            {
                EXPECT_EQ((Events{"up 7", "down 7"}), m_Recorder.Take());
                repeats.push_back(t);
            }
        }
        EXPECT_EQ(c.m_RepeatTimes, repeats);
        m_Pad.Set(3, false, 10);
        EXPECT_TRUE(bindings.Update(10));
        EXPECT_EQ(Events{"up 7"}, m_Recorder.Take());
    }
}

TEST_F(FlashKeys, DisabledBindingsSendNothingAndForgetTheirHoldTime)
{
    m_Bindings.AddBinding(8, 0, 4, 500, 150);
    Hold(4);
    EXPECT_TRUE(Frame(16));
    m_Recorder.Take();
    EXPECT_FALSE(Frame(400));
    m_Bindings.SetDisabled(true);
    EXPECT_FALSE(Frame(16));
    EXPECT_EQ(0u, m_Bindings.GetBinding(0).m_Held);
    m_Bindings.SetDisabled(false);
    // 400 ms more would have passed the delay; after the reset it does not.
    EXPECT_FALSE(Frame(400));
    EXPECT_EQ(Events{}, m_Recorder.Take());
    EXPECT_TRUE(Frame(110));
    EXPECT_EQ((Events{"up 8", "down 8"}), m_Recorder.Take());
}

TEST_F(FlashKeys, PointerSlotEventsLeaveButDoNotCountAsKeys)
{
    CTestController mouse;
    m_Bindings.SetController(CKFlashKeyBindings::POINTER_SLOT, &mouse);
    m_Bindings.AddBinding(1, CKFlashKeyBindings::POINTER_SLOT, 1, 0, 0);
    mouse.Set(1, true);
    EXPECT_FALSE(m_Bindings.Update(16));
    EXPECT_EQ(Events{"down 1"}, m_Recorder.Take());
}

s32 PollPressed(s32 slot, s32 key)
{
    return slot == 5 && key == 9 ? CKFlashKeyBindings::ePressed : CKFlashKeyBindings::eNothing;
}

TEST_F(FlashKeys, APollCallbackDecidesOverTheController)
{
    m_Bindings.SetController(5, &m_Pad);
    m_Bindings.SetPollCallback(5, &PollPressed);
    m_Bindings.AddBinding(13, 5, 9, 0, 0);
    m_Bindings.AddBinding(14, 5, 1, 0, 0);
    Hold(1); // the pad has key 1 down, but the callback answers for slot 5
    EXPECT_TRUE(Frame(16));
    EXPECT_EQ(Events{"down 13"}, m_Recorder.Take());
}

TEST_F(FlashKeys, SlotsAndBindingsHaveLimits)
{
    EXPECT_FALSE(m_Bindings.AddBinding(1, -1, 1, 0, 0));
    EXPECT_FALSE(m_Bindings.AddBinding(1, 32, 1, 0, 0));
    EXPECT_FALSE(m_Bindings.SetController(32, &m_Pad));
    EXPECT_FALSE(m_Bindings.SetPollCallback(-1, &PollPressed));
    EXPECT_EQ(0u, m_Bindings.GetBindingCount());
    for (u32 i = 0; i < CKFlashKeyBindings::MAX_BINDINGS; ++i)
    {
        ASSERT_TRUE(m_Bindings.AddBinding(u8(i), 31, 1, 0, 0));
    }
    EXPECT_FALSE(m_Bindings.AddBinding(250, 0, 1, 0, 0));
    EXPECT_EQ(CKFlashKeyBindings::MAX_BINDINGS, m_Bindings.GetBindingCount());
    // Removing takes the first binding of the key and moves the last into its place.
    m_Bindings.RemoveBinding(3);
    EXPECT_EQ(CKFlashKeyBindings::MAX_BINDINGS - 1, m_Bindings.GetBindingCount());
    EXPECT_EQ(199, m_Bindings.GetBinding(3).m_FlashKey);
    // A slot with neither controller nor callback never fires.
    EXPECT_FALSE(m_Bindings.Update(16));
    m_Bindings.Clear();
    EXPECT_EQ(0u, m_Bindings.GetBindingCount());
}

} // namespace
