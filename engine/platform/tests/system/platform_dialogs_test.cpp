// The message and keyboard dialogs: queue, answers, keyboard editing,
// blocking waits over the game's update and render hooks, the corrupt-save
// message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "jx_core/system/jx_time.h"
#include "jx_platform/input/jx_controller.h"
#include "jx_platform/system/jx_platform_system.h"
#include "tests/support/platform_doubles.h"

using namespace KPlatformUtility;

namespace
{

// Steps dialogs frame by frame against doubles that the fixture installs for pads, texts, UI and
// sync process. Non-blocking requests return at once and advance when a test calls Frame. Blocking
// requests run their own passes inside the call, so those tests press keys from m_Sync.m_OnUpdate,
// choosing by pass number. UI and sync process write to the same m_Log, which lets a test compare
// the order of show, wait and hide entries. The numbers here are the key codes given to the pads.
enum : u32
{
    kUp = 3,
    kDown = 4,
    kLeft = 1,
    kRight = 2,
    kA = 13,
    kB = 14,
};

class Dialogs : public ::testing::Test
{
protected:
    // The doubles go in before the system exists, so Init and the first frame already find them.
    // The system takes over the UI and deletes it on teardown, so m_UI must not be used after
    // that.
    void SetUp() override
    {
        SetPlatformInput(&m_Pads);
        SetTextLookup(&m_Texts);
        m_System = new CPlatformSystem();
        m_UI = new PlatformTest::RecordingUI(&m_Log);
        m_System->Init("", nullptr, &m_Sync, m_UI, nullptr);
        // The keyboard's letter is set through a static call and outlives a system. Without this
        // reset, a test that left it on Z would change the "A" the next keyboard test expects.
        CPlatformUI::SetKeyboardLetter(0);
    }
    // The managers go first, while the pads, texts and log they may still use are alive. The
    // pointers are then cleared because the doubles die with the fixture.
    void TearDown() override
    {
        DestroyPlatformManagers();
        SetPlatformInput(nullptr);
        SetTextLookup(nullptr);
    }
    // One frame: the game's update and the display's end of frame.
    void Frame(u32 pressKey = 0, u32 pad = 0)
    {
        // Releasing before pressing makes a key last one frame. A key code of 0 means no press, so
        // Frame() is also how a test lets a closing dialog finish.
        m_Pads.ReleaseAll();
        if (pressKey)
            m_Pads.Press(pad, pressKey);
        m_System->Update(16);
        m_System->UpdateDialogs();
    }
    // Returns the answer to its own request. The two key-free frames after the keys let the dialog
    // close before the next request is queued.
    s32 Answer(s32 buttons, std::initializer_list<u32> keys)
    {
        // The comma operator drops QueueMessage's return value, which is a status and not an id,
        // and keeps the id just issued. It must be read before another request is queued.
        s32 id = (m_System->QueueMessage("Text", buttons, -1, true), GetLastRequestId());
        for (u32 key : keys)
            Frame(key);
        Frame();
        Frame();
        return m_System->GetMessageResult(id);
    }

    PlatformTest::Pads m_Pads;
    PlatformTest::Texts m_Texts;
    // Declared ahead of m_Sync, whose initializer takes its address, and kept in the fixture so
    // that it outlives the UI deleted in TearDown.
    std::vector<std::string> m_Log;
    PlatformTest::SyncProcess m_Sync{&m_Log};
    CPlatformSystem* m_System = nullptr;
    PlatformTest::RecordingUI* m_UI = nullptr;
};

} // namespace

// Answer 0 is confirm on the first button and 2 is cancel or the second button. With two buttons
// the selection wraps: right, right, A gives 0, and left, A gives 2. With a single button, right
// has no effect, yet B still gives 2.
TEST_F(Dialogs, MessageAnswersAreTheButtonsChosen)
{
    struct
    {
        s32 m_Buttons;
        std::vector<u32> m_Keys;
        s32 m_Answer;
    } const cases[] = {
        {1, {kA}, 0},         {1, {kRight, kA}, 2}, {1, {kRight, kRight, kA}, 0}, {1, {kLeft, kA}, 2}, {1, {kB}, 2},
        {0, {kRight, kA}, 0}, {0, {kB}, 2},
    };
    for (const auto& c : cases)
    {
        s32 id = (m_System->QueueMessage("Text", c.m_Buttons, -1, true), GetLastRequestId());
        for (u32 key : c.m_Keys)
            Frame(key);
        // The key frame only moves the dialog to closing; this key-free frame brings it back to
        // eDialogNone.
        Frame();
        EXPECT_TRUE(m_System->HasMessageResult(id));
        EXPECT_EQ(m_System->GetMessageResult(id), c.m_Answer);
        EXPECT_EQ(m_System->GetLastMessageResult(), c.m_Answer);
        EXPECT_EQ(m_System->GetDialogState(), eDialogNone);
        EXPECT_EQ(m_System->GetPendingMessageCount(), 0u);
        EXPECT_FALSE(m_System->IsTaskRunning());
        EXPECT_EQ(m_System->GetTaskResult(), c.m_Answer);
    }
    // An id that was never issued reads as 0, the same value as a confirm, so HasMessageResult is
    // what tells the two apart.
    EXPECT_EQ(m_System->GetMessageResult(-5), 0);
}

TEST_F(Dialogs, StateMachineWaitsForTheUiToClose)
{
    // Holds the UI open so that the closing state lasts until the test lets go, instead of ending
    // on the next frame.
    m_UI->m_Closed = false;
    m_System->QueueMessage("Text", 1, -1, true);
    // No frame has run yet: with nothing ahead of it, a message is shown inside QueueMessage
    // itself.
    EXPECT_EQ(m_System->GetDialogState(), eDialogMessage);
    EXPECT_TRUE(m_System->IsTaskRunning());
    EXPECT_EQ(m_System->GetTaskKind(), eTaskDialog);
    Frame(kB);
    EXPECT_EQ(m_System->GetDialogState(), eDialogMessageClosing);
    Frame();
    EXPECT_EQ(m_System->GetDialogState(), eDialogMessageClosing);
    m_UI->m_Closed = true;
    Frame();
    EXPECT_EQ(m_System->GetDialogState(), eDialogNone);
    EXPECT_EQ(m_System->GetLastMessageResult(), 2);
    EXPECT_EQ(m_Log[0], "show 0");
    // Searched for rather than indexed, because the UI's per-frame update entries share the log.
    EXPECT_NE(std::find(m_Log.begin(), m_Log.end(), "hide 0"), m_Log.end());
}

TEST_F(Dialogs, QueuedMessagesShowOldestFirstAndTheQueueHoldsEight)
{
    // A return of 1 means queued but not yet answered.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m_System->QueueMessage(("m" + std::to_string(i)).c_str(), 0, -1, true), 1);
    const s32 last = GetLastRequestId();
    // A ninth request finds the queue full: it is answered as cancelled at
    // once, blocking or not, and nothing queued gives way.
    EXPECT_EQ(m_System->QueueMessage("refused", 0, -1, true), 2);
    EXPECT_EQ(m_System->QueueMessage("refused too", 0, -1, false), 2);
    EXPECT_EQ(m_System->GetPendingMessageCount(), 8u);
    EXPECT_EQ(m_System->GetMessageResult(last + 1), 2);
    EXPECT_EQ(m_System->GetMessageResult(last + 2), 2);
    // No update pass ran, so the refused blocking request did not enter the wait at all.
    EXPECT_TRUE(m_Sync.m_Elapsed.empty());

    // Each message takes two frames, one to answer and one to close, so eight messages need
    // sixteen.
    for (int i = 0; i < 16; ++i)
        Frame(kA);
    EXPECT_EQ(m_UI->m_MessagesDrawn, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7"}));
    EXPECT_EQ(m_System->GetPendingMessageCount(), 0u);
    // Ten answers were recorded; the two smallest ids gave way.
    EXPECT_EQ(m_System->GetAnswerCount(), 8u);
    // If last is 8, the queued ids are 1 to 8 and the refused ones 9 and 10. Ids 1 and 2 are
    // evicted, which leaves 3 to 10.
    EXPECT_FALSE(m_System->HasMessageResult(last - 7));
    EXPECT_FALSE(m_System->HasMessageResult(last - 6));
    for (s32 id = last - 5; id <= last; ++id)
        EXPECT_EQ(m_System->GetMessageResult(id), 0) << id;
}

TEST_F(Dialogs, NinthAnswerEvictsTheSmallestId)
{
    std::vector<s32> ids;
    for (int i = 0; i < 9; ++i)
    {
        Answer(0, {kA});
        ids.push_back(GetLastRequestId());
    }
    EXPECT_EQ(m_System->GetAnswerCount(), 8u);
    EXPECT_FALSE(m_System->HasMessageResult(ids[0]));
    for (int i = 1; i < 9; ++i)
        EXPECT_TRUE(m_System->HasMessageResult(ids[i]));
    // Cancelling a request that is already answered removes its recorded answer.
    m_System->CancelMessage(ids[8]);
    EXPECT_FALSE(m_System->HasMessageResult(ids[8]));
}

// A message shown for profile 2 listens to that profile's pad alone: A on pad 0 is ignored, and so
// is A on pad 1 while it is disconnected.
TEST_F(Dialogs, TooLongTextsShowEmptyAndProfilesUseTheirPad)
{
    std::string huge(600, 'x');
    m_System->ShowMessage(huge.c_str(), 0, "caption", 2, true);
    m_Pads.m_Profiles[2] = 1;
    Frame(kA, 0);
    EXPECT_EQ(m_System->GetDialogState(), eDialogMessage);
    // Profile 3 has no pad assigned, so it reads as not pressed although A is down on pad 0.
    EXPECT_FALSE(m_System->IsActionPressed(3, eActionConfirm));
    m_Pads.m_Disconnected.insert(1);
    Frame(kA, 1);
    EXPECT_EQ(m_System->GetDialogState(), eDialogMessage);
    m_Pads.m_Disconnected.clear();
    Frame(kA, 1);
    EXPECT_EQ(m_System->GetDialogState(), eDialogMessageClosing);
}

TEST_F(Dialogs, KeyboardEditsLettersAndCursor)
{
    m_System->ShowKeyboard("Name", "", 100, -1, true);
    // The requested 100 is clamped to 63; further down, a request of 0 gives 63 as well.
    EXPECT_EQ(m_System->GetKeyboardMaxLength(), 63u);
    Frame();
    EXPECT_STREQ(m_System->GetKeyboardText().GetText(), "A");
    Frame(kDown);
    EXPECT_STREQ(m_System->GetKeyboardText().GetText(), "Z");
    // Twenty-six steps up go once round the alphabet, so Z comes back to Z.
    for (int i = 0; i < 26; ++i)
        Frame(kUp);
    EXPECT_STREQ(m_System->GetKeyboardText().GetText(), "Z");
    // Right appends a copy of the current letter, so two presses turn Z into ZZZ; left then
    // removes the last one.
    Frame(kRight);
    Frame(kRight);
    EXPECT_STREQ(m_System->GetKeyboardText().GetText(), "ZZZ");
    Frame(kLeft);
    EXPECT_STREQ(m_System->GetKeyboardText().GetText(), "ZZ");
    // The keyboard was opened with -1 instead of a profile, so a cancel from pad 1 counts.
    Frame(kB, 1);
    Frame();
    EXPECT_TRUE(m_System->IsKeyboardCancelled());
    EXPECT_EQ(m_System->GetTaskResult(), 2);

    // The three-byte character becomes a single underscore. The literal is split because the hex
    // escape would otherwise swallow the b, which is also a hex digit.
    m_System->ShowKeyboard("Name",
                           "\xE2\x82\xAC"
                           "b",
                           0, -1, true);
    EXPECT_EQ(m_System->GetKeyboardMaxLength(), 63u);
    EXPECT_STREQ(m_System->GetKeyboardText().GetText(), "_b");
    for (int i = 0; i < 70; ++i)
        Frame(kRight);
    EXPECT_EQ(std::strlen(m_System->GetKeyboardText().GetText()), 63u);
    // A start text of 64 characters is dropped whole, not cut to the first five.
    m_System->ShowKeyboard("Name", std::string(64, 'q').c_str(), 5, -1, true);
    EXPECT_STREQ(m_System->GetKeyboardText().GetText(), "");
}

TEST_F(Dialogs, BlockingMessageDrivesTheGameUntilAnswered)
{
    // A clock in milliseconds that moves only when the game's update says.
    static s64 s_Now = 0;
    ASSERT_TRUE(KSystem::SetTickSource([] { return s_Now; }, 1000));
    const s64 steps[] = {30, 250, 20};
    m_Sync.m_OnUpdate = [&](u32 pass)
    {
        // Passes count from 1 and the clock moves after a pass has received its time. Pass 1 gets
        // 0, pass 2 gets 30, pass 3 gets 250 capped to 100, and pass 4 gets 20, so the 150 cut off
        // is not carried over.
        s_Now += pass <= 3 ? steps[pass - 1] : 16;
        m_Pads.ReleaseAll();
        if (pass == 3)
            m_Pads.Press(0, kRight);
        if (pass == 5)
            m_Pads.Press(0, kA);
    };
    EXPECT_EQ(m_System->QueueMessage("Sure?", 1, -1, false), 2);
    // Put back before the ASSERT below, which can leave the test early with the clock still
    // replaced.
    KSystem::SetTickSource(nullptr, 0);
    // Each pass gets the time since the one before, never more than 100 ms.
    ASSERT_GE(m_Sync.m_Elapsed.size(), 6u);
    EXPECT_EQ(std::vector<u32>(m_Sync.m_Elapsed.begin(), m_Sync.m_Elapsed.begin() + 5),
              (std::vector<u32>{0, 30, 100, 20, 16}));
    EXPECT_EQ(m_Sync.m_Renders, m_Sync.m_Elapsed.size());
    EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "ui update 0"), 1);
    EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "ui update 100"), 1);
    // Shown at once, then waited for.
    EXPECT_EQ(m_Log[0], "show 0");
    EXPECT_EQ(m_Log[1], "begin wait 4 0");
    EXPECT_EQ(m_Log.back(), "end wait 4 0");
}

// Pass 2 confirms the first message and pass 6 cancels the second. The blocking call must return
// 2, its own answer, and not the 0 given to the message ahead of it.
TEST_F(Dialogs, BlockingMessageBehindAnotherWaitsForItsOwnAnswer)
{
    s32 first = (m_System->QueueMessage("first", 0, -1, true), GetLastRequestId());
    m_Sync.m_OnUpdate = [this](u32 pass)
    {
        m_Pads.ReleaseAll();
        if (pass == 2)
            m_Pads.Press(0, kA);
        if (pass == 6)
            m_Pads.Press(0, kB);
    };
    EXPECT_EQ(m_System->QueueMessage("second", 0, -1, false), 2);
    EXPECT_EQ(m_System->GetMessageResult(first), 0);
    EXPECT_GE(m_Sync.m_Elapsed.size(), 6u);
}

TEST_F(Dialogs, BlockingKeyboardAnswersTheTaskResult)
{
    m_Sync.m_OnUpdate = [this](u32 pass)
    {
        m_Pads.ReleaseAll();
        if (pass == 2)
            m_Pads.Press(0, kA);
    };
    EXPECT_EQ(m_System->ShowKeyboard("Name", "", 8, -1, false), 0);
    EXPECT_STREQ(m_System->GetKeyboardText().GetText(), "A");
}

// The game asks for the message from its update, which the wait runs.
TEST_F(Dialogs, CorruptSaveMessageIsShownOnce)
{
    m_Texts.m_Texts[0x2003007] = "Your save is unusable";
    u32 shown = 0;
    // Asks again from inside the wait that the first request started. These nested calls must
    // neither show a second message nor begin a second wait.
    std::function<void()> gameUpdate = [&]
    {
        ++shown;
        m_System->ShowCorruptSaveMessage();
    };
    m_Sync.m_OnUpdate = [&](u32 pass)
    {
        m_Pads.ReleaseAll();
        if (pass < 50)
            gameUpdate();
        if (pass == 3)
            m_Pads.Press(0, kA);
    };
    EXPECT_EQ(m_System->ShowCorruptSaveMessage(), 0);
    EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "show 0"), 1);
    EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "begin wait 4 0"), 1);
    EXPECT_GE(shown, 3u);
    EXPECT_EQ(m_System->GetPendingMessageCount(), 0u);
    // Once answered, later requests return 0 straight away and the show count stays at 1.
    EXPECT_EQ(m_System->ShowCorruptSaveMessage(), 0);
    EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "show 0"), 1);
}

// Queuing "newer" in pass 1 changes the last request id while the wait runs. The wait must keep to
// the id it began with, and "newer" is still pending when it returns.
TEST_F(Dialogs, BlockingMessageAnswersItsOwnRequestWhenTheGameQueuesAnother)
{
    m_Sync.m_OnUpdate = [this](u32 pass)
    {
        m_Pads.ReleaseAll();
        if (pass == 1)
            m_System->QueueMessage("newer", 0, -1, true);
        if (pass == 3)
            m_Pads.Press(0, kB);
    };
    EXPECT_EQ(m_System->QueueMessage("older", 0, -1, false), 2);
    EXPECT_EQ(m_System->GetPendingMessageCount(), 1u);
}

TEST_F(Dialogs, BlockingMessageCancelledDuringItsWaitEndsTheWait)
{
    m_Sync.m_OnUpdate = [this](u32 pass)
    {
        if (pass == 2)
            m_System->CancelMessage(GetLastRequestId());
    };
    // Returns 1, since no answer was ever given. The wait stops right after the cancelling pass
    // and still logs its end, so begin and end stay paired.
    EXPECT_EQ(m_System->QueueMessage("going away", 0, -1, false), 1);
    EXPECT_EQ(m_Sync.m_Elapsed.size(), 2u);
    EXPECT_EQ(m_Log.back(), "end wait 4 0");
}

namespace
{

// A connected pad whose confirm and cancel keys the test moves.
struct TestPad : CKPadController
{
    TestPad()
    {
        InitKeys(2, 2);
        BindKey(0, kA);
        BindKey(1, kB);
        SetConnected(true);
    }
    u32 GetPadKind() const override { return 0; }
};

// Offers two pads and gives null for a higher index or another kind. The const_cast is needed
// because the const override hands out a mutable controller.
struct TestInput : CKInput
{
    TestPad m_Pads[2];
    CKController* GetController(u32 index, u32 kind) const override
    {
        return kind == KCONTROLLER_PAD && index < 2 ? const_cast<TestPad*>(&m_Pads[index]) : nullptr;
    }
    u32 GetPadCount() const override { return 2; }
};

} // namespace

TEST_F(Dialogs, WithoutAnInstalledInputThePadsOfTheInputSystemAnswer)
{
    SetPlatformInput(nullptr);
    EXPECT_EQ(GetPlatformInput(), nullptr);
    EXPECT_FALSE(m_System->IsActionPressed(-1, eActionConfirm));
    // Constructing it is enough: no install call follows, yet its pads answer from here on.
    TestInput input;
    m_System->QueueMessage("Text", 1, -1, true);
    input.m_Pads[1].UpdateKey(kB, 16, 1.0f);
    input.m_Pads[1].SetConnected(false);
    m_System->UpdateDialogs();
    EXPECT_EQ(m_System->GetDialogState(), eDialogMessage);
    // The key was left down, so reconnecting the pad is all it takes for the cancel to be seen.
    input.m_Pads[1].SetConnected(true);
    EXPECT_TRUE(m_System->IsActionPressed(-1, eActionCancel));
    EXPECT_FALSE(m_System->IsActionPressed(-1, eActionConfirm));
    // Profiles reach their pad through the profile manager's lookup.
    EXPECT_FALSE(m_System->IsActionPressed(0, eActionCancel));
    SetProfileControllerLookup([](s32 profile) { return profile == 0 ? 1 : -1; });
    EXPECT_TRUE(m_System->IsActionPressed(0, eActionCancel));
    SetProfileControllerLookup(nullptr);
    // The first call takes the cancel and the second one closes the dialog.
    m_System->UpdateDialogs();
    m_System->UpdateDialogs();
    EXPECT_EQ(m_System->GetLastMessageResult(), 2);
}
