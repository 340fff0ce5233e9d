// Timelines: stepping by frame periods, gotos both ways and by label, the
// display list they leave, the order queued actions run in, properties and
// display callbacks.
#include "host/swf/tests/support/swf_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace JxHost::Swf;
using namespace JxHost::Swf::TestSupport;

namespace
{

// Notes "<clip name>@<frame>" for every block it is handed ("root" for the root).
class RecordingRunner : public ActionRunner
{
public:
    // The frame is read when the block runs, not when it was queued. A block held back until a
    // later step would therefore be noted under the wrong frame, and the expected lists would show
    // it.
    void RunActions(Clip& target, const std::shared_ptr<const ActionBlock>& block) override
    {
        EXPECT_FALSE(block->m_Records.empty());
        m_Runs.push_back((target.Parent() ? target.Name() : std::string("root")) + "@" +
                         std::to_string(target.CurrentFrame()));
    }
    std::vector<std::string> m_Runs;
};

class SwfTimeline : public ::testing::Test
{
protected:
    // The runner is set before the movie loads, so no block can run unrecorded. A failed assertion
    // here makes gtest skip the test body, so the tests use m_Root without checking it.
    void SetUp() override
    {
        InstallHost();
        m_Player = Player::Create();
        m_Player->SetActionRunner(&m_Runner);
        m_Root = m_Player->LoadMovie((std::string(JX_SWF_MOVIES) + "/timeline.swf").c_str());
        ASSERT_TRUE(m_Root);
    }

    // Swapping empties the log, so each expectation covers only the blocks run since the previous
    // call.
    std::vector<std::string> TakeRuns()
    {
        std::vector<std::string> r;
        r.swap(m_Runner.m_Runs);
        return r;
    }
    // Null means either that no child has this name or that the child is not a clip. The pointer
    // is borrowed: a test that needs the clip after a goto may have removed it holds a Ref
    // instead.
    Clip* Child(const char* name) const
    {
        Character* c = m_Root->RootClip()->ChildByName(name);
        return c ? c->AsClip() : nullptr;
    }
    // GetMember's result is not checked here; tests that expect a member to be missing call
    // GetMember themselves.
    double Number(Object* o, const char* member) const
    {
        Value v;
        o->GetMember(member, v);
        return v.ToNumber();
    }
    // Lists "depth:name" in display list order. Every entry ends in a space, so the expected
    // strings do too.
    std::string Depths() const
    {
        std::string s;
        for (const auto& c : m_Root->RootClip()->DisplayList())
            s += std::to_string(c.first) + ":" + c.second->Name() + " ";
        return s;
    }

    // Declared first so that it is destroyed last: the player keeps a pointer to it.
    RecordingRunner m_Runner;
    Ref<Player> m_Player;
    Ref<Root> m_Root;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(SwfTimeline, FirstAdvanceRunsFrameOneEvenWithNoTime)
{
    EXPECT_TRUE(m_Root->RootClip()->DisplayList().empty());
    m_Root->Advance(0);
    EXPECT_EQ(m_Root->CurrentFrame(), 0);
    EXPECT_EQ(Depths(), "1:a 5:b ");
    // The root's block first, then the clips placed in that frame.
    EXPECT_EQ(TakeRuns(), (Strings{"root@0", "a@0"}));
    // Frame one has started already and no time has passed, so its blocks must not run a second
    // time.
    m_Root->Advance(0);
    EXPECT_EQ(m_Root->CurrentFrame(), 0);
    EXPECT_TRUE(TakeRuns().empty());
}

TEST_F(SwfTimeline, SteppingByWholePeriodsKeepsTheRemainder)
{
    m_Root->Advance(0);
    TakeRuns();
    m_Root->Advance(0.1); // 3 periods at 30 fps
    EXPECT_EQ(m_Root->CurrentFrame(), 3);
    // Step 1: root to 1. Step 2: root to 2, a loops to its frame 0 (its
    // block again). Step 3: root to 3. A clip placed in a step starts there.
    EXPECT_EQ(TakeRuns(), (Strings{"root@1", "a@0", "root@3"}));
    // a has two frames, so three steps take it 0, 1, 0, 1.
    EXPECT_EQ(Child("a")->CurrentFrame(), 1);
    EXPECT_EQ(Child("c")->CurrentFrame(), 0);

    m_Root->Advance(0.02); // 0.6 of a period
    EXPECT_EQ(m_Root->CurrentFrame(), 3);
    m_Root->Advance(0.02); // 1.2: one step, 0.2 kept
    EXPECT_EQ(m_Root->CurrentFrame(), 4);
    m_Root->Advance(0.8 / 30); // with the 0.2 kept: a whole period; the last frame loops
    EXPECT_EQ(m_Root->CurrentFrame(), 0);
    m_Root->Advance(0.5 / 30);
    EXPECT_EQ(m_Root->CurrentFrame(), 0);

    m_Root->SetFrameRate(60);
    // The remainder is kept as a fraction of a period, not as seconds. Half a period at 30 fps
    // lasts a whole period at 60 fps, so kept seconds would give four steps and frame 4.
    m_Root->Advance(0.05); // 3 periods at 60 fps (with 0.5 kept: 3.5)
    EXPECT_EQ(m_Root->CurrentFrame(), 3);
    m_Root->SetFrameRate(0); // ignored
    m_Root->SetFrameRate(NAN);
    EXPECT_FLOAT_EQ(m_Root->FrameRate(), 60);
    // Neither time may step the movie. A NaN added to the kept remainder would also stay there and
    // spoil every later sum.
    m_Root->Advance(NAN);
    m_Root->Advance(-1);
    EXPECT_EQ(m_Root->CurrentFrame(), 3);
}

TEST_F(SwfTimeline, LateCallsStepSeveralFramesAtOnce)
{
    m_Root->Advance(0);
    m_Root->Advance(4.0 / 30); // four frames in one call
    EXPECT_EQ(m_Root->CurrentFrame(), 4);
    m_Root->Advance(1e12); // a stalled caller: stepping is bounded, then resumes
    m_Root->Advance(0);
    // The frame where the bounded call stops is left open, so it is read first. One more period
    // must then move exactly one frame, with 4 wrapping to 0.
    int before = m_Root->CurrentFrame();
    m_Root->Advance(1.0 / 30);
    EXPECT_EQ(m_Root->CurrentFrame(), (before + 1) % 5);
}

TEST_F(SwfTimeline, StopHoldsTheRootWhileClipsPlayOn)
{
    m_Root->Advance(0);
    m_Root->Stop();
    EXPECT_FALSE(m_Root->RootClip()->IsPlaying());
    m_Root->Advance(1.0 / 30);
    EXPECT_EQ(m_Root->CurrentFrame(), 0);
    EXPECT_EQ(Child("a")->CurrentFrame(), 1);
    m_Root->Play();
    // The period spent stopped is not caught up: one period after Play leads to frame 1, not 2.
    m_Root->Advance(1.0 / 30);
    EXPECT_EQ(m_Root->CurrentFrame(), 1);
}

TEST_F(SwfTimeline, GotoForwardReplaysControlTagsOnly)
{
    m_Root->Advance(0);
    TakeRuns();
    // A goto does not step the clips already on the list. Three ordinary steps would loop a and
    // note "a@0", which is absent from the runs below.
    m_Root->GotoFrame(3);
    EXPECT_EQ(m_Root->CurrentFrame(), 3);
    // Frame 1's block is skipped, frame 3's runs; c was placed on the way.
    EXPECT_EQ(TakeRuns(), (Strings{"root@3"}));
    // b is still present in frame 2, so its removal on the way to frame 3 must be replayed as
    // well.
    EXPECT_EQ(Depths(), "1:a 2:c ");
    EXPECT_DOUBLE_EQ(Number(Child("a"), "_x"), 30);
    EXPECT_DOUBLE_EQ(Number(Child("c"), "_alpha"), 50);
    EXPECT_EQ(Child("c")->BlendMode(), 7);
    m_Root->GotoFrame(99); // clamped to the last frame
    EXPECT_EQ(m_Root->CurrentFrame(), 4);
    EXPECT_DOUBLE_EQ(Number(Child("c"), "_x"), 50);
    EXPECT_DOUBLE_EQ(Number(Child("c"), "_xscale"), 200);
}

TEST_F(SwfTimeline, GotoBackwardRebuildsTheDisplayList)
{
    m_Root->Advance(0);
    m_Root->GotoFrame(4);
    // These references keep both clips alive through the goto, which takes c off the display list.
    Ref<Clip> a = Child("a");
    Ref<Clip> c = Child("c");
    // A position set by script, there to show that the rebuild overwrites it: frame 1 puts _y back
    // to 0.
    a->SetMember("_y", 7.0);
    TakeRuns();

    m_Root->GotoFrame(1);
    EXPECT_EQ(m_Root->CurrentFrame(), 1);
    EXPECT_EQ(Depths(), "1:a 5:b ");
    // a stays the same instance, with the placement its timeline gives it.
    EXPECT_EQ(Child("a"), a.Get());
    EXPECT_DOUBLE_EQ(Number(a.Get(), "_x"), 30);
    EXPECT_DOUBLE_EQ(Number(a.Get(), "_y"), 0);
    // c is gone: still a valid object whose properties read undefined.
    EXPECT_TRUE(c->IsRemoved());
    Value v;
    EXPECT_FALSE(c->GetMember("_x", v));
    EXPECT_TRUE(v.IsUndefined());
    EXPECT_FALSE(c->GetMember("_currentframe", v));
    // Only the target frame's block runs; b, placed again, starts.
    EXPECT_EQ(TakeRuns(), (Strings{"root@1"}));
    EXPECT_EQ(Child("b")->CurrentFrame(), 0);

    // Frame 0 places a at 10,20, while frame 1 had it at 30,0, so the older placement must be
    // applied again.
    m_Root->GotoFrame(0);
    EXPECT_DOUBLE_EQ(Number(a.Get(), "_x"), 10);
    EXPECT_DOUBLE_EQ(Number(a.Get(), "_y"), 20);
    EXPECT_EQ(TakeRuns(), (Strings{"root@0"}));
}

TEST_F(SwfTimeline, GotoByLabel)
{
    m_Root->Advance(0);
    EXPECT_TRUE(m_Root->GotoLabel("last"));
    EXPECT_EQ(m_Root->CurrentFrame(), 4);
    EXPECT_TRUE(m_Root->GotoLabel("middle"));
    EXPECT_EQ(m_Root->CurrentFrame(), 2);
    EXPECT_FALSE(m_Root->GotoLabel("nowhere"));
    EXPECT_FALSE(m_Root->GotoLabel("Middle")) << "labels are case-sensitive";
    // Neither failed lookup may move the timeline from "middle".
    EXPECT_EQ(m_Root->CurrentFrame(), 2);
    // The root clip and the Root share one timeline, so a goto on the clip shows in the Root's
    // CurrentFrame.
    EXPECT_TRUE(m_Root->RootClip()->GotoLabel("start"));
    EXPECT_EQ(m_Root->CurrentFrame(), 0);
}

TEST_F(SwfTimeline, GotoBeforeTheFirstAdvance)
{
    m_Root->GotoFrame(2);
    EXPECT_EQ(m_Root->CurrentFrame(), 2);
    EXPECT_EQ(Depths(), "1:a 2:c 5:b ");
    // The root notes nothing in frame 2, just as when it is stepped through, and the block of the
    // skipped frame 0 does not run. Only the newly placed a starts.
    EXPECT_EQ(TakeRuns(), (Strings{"a@0"}));
    m_Root->Advance(0); // frame 1 is not run again
    EXPECT_EQ(m_Root->CurrentFrame(), 2);
}

TEST_F(SwfTimeline, ClipProperties)
{
    m_Root->Advance(0);
    Clip* a = Child("a");
    ASSERT_TRUE(a);
    Value v;
    ASSERT_TRUE(a->GetMember("_name", v));
    EXPECT_EQ(v.ToString(), "a");
    ASSERT_TRUE(a->GetMember("_parent", v));
    EXPECT_EQ(v.ToObject(), m_Root->RootClip());
    EXPECT_DOUBLE_EQ(Number(a, "_x"), 10);
    EXPECT_DOUBLE_EQ(Number(a, "_y"), 20);
    EXPECT_DOUBLE_EQ(Number(a, "_xscale"), 100);
    EXPECT_DOUBLE_EQ(Number(a, "_rotation"), 0);
    EXPECT_DOUBLE_EQ(Number(a, "_alpha"), 100);
    // Scripts count frames from 1, CurrentFrame from 0.
    EXPECT_DOUBLE_EQ(Number(a, "_currentframe"), 1);
    EXPECT_DOUBLE_EQ(Number(a, "_totalframes"), 2);
    EXPECT_DOUBLE_EQ(Number(m_Root->RootClip(), "_totalframes"), 5);
    EXPECT_FALSE(m_Root->RootClip()->GetMember("_parent", v));

    a->SetMember("_rotation", 90.0);
    a->SetMember("_xscale", 50.0);
    // Setting the scale after the rotation must leave the angle alone, and a change to _xscale
    // must not touch _yscale.
    EXPECT_NEAR(Number(a, "_rotation"), 90, 1e-4);
    EXPECT_NEAR(Number(a, "_xscale"), 50, 1e-4);
    EXPECT_NEAR(Number(a, "_yscale"), 100, 1e-4);
    a->SetMember("_x", 12.5);
    // Matrix offsets are in twips, 20 to a pixel: 12.5 * 20 = 250.
    EXPECT_FLOAT_EQ(a->WorldMatrix().m_M[0][2], 250);
    a->SetMember("_visible", false);
    EXPECT_FALSE(a->Visible());

    // Script variables are members; named children are members too.
    m_Root->RootClip()->SetMember("m_FileName", "menu.swf");
    ASSERT_TRUE(m_Root->RootClip()->GetMember("m_FileName", v));
    EXPECT_EQ(v.ToString(), "menu.swf");
    ASSERT_TRUE(m_Root->RootClip()->GetMember("b", v));
    EXPECT_EQ(v.ToObject(), Child("b"));
}

namespace
{

// m_Calls points at the renderer's own list, so callbacks and renderer calls end up in one
// sequence whose order can be compared.
struct CallbackLog
{
    std::vector<std::string>* m_Calls;
    const char* m_Name;
};

void NoteDisplay(Clip&, void* user)
{
    auto* log = static_cast<CallbackLog*>(user);
    log->m_Calls->push_back(log->m_Name);
}

} // namespace

TEST_F(SwfTimeline, DisplayCallbacksAfterChildrenWhileVisible)
{
    RecordingRenderer renderer;
    Host::SetRenderer(&renderer);
    m_Root->Advance(0);
    m_Root->SetDisplayViewport(4, 6, 640, 480);
    CallbackLog rootLog{&renderer.m_Calls, "root"}, aLog{&renderer.m_Calls, "a"}, bLog{&renderer.m_Calls, "b"};
    m_Root->RootClip()->SetDisplayCallback(&NoteDisplay, &rootLog);
    Child("a")->SetDisplayCallback(&NoteDisplay, &aLog);
    Child("b")->SetDisplayCallback(&NoteDisplay, &bLog);
    m_Root->Display();
    // Children come in depth order, a at 1 and b at 5, and the parent follows them.
    EXPECT_EQ(renderer.m_Calls, (Strings{"begin 16,32,48 4 6 640 480 6400x4800", "a", "b", "root", "end"}));

    renderer.m_Calls.clear();
    Child("a")->SetVisible(false);
    m_Root->Display();
    EXPECT_EQ(renderer.m_Calls, (Strings{"begin 16,32,48 4 6 640 480 6400x4800", "b", "root", "end"}));

    renderer.m_Calls.clear();
    // Hiding the root silences b too, although b itself is still visible. The begin and end calls
    // remain.
    m_Root->RootClip()->SetVisible(false);
    m_Root->Display();
    EXPECT_EQ(renderer.m_Calls, (Strings{"begin 16,32,48 4 6 640 480 6400x4800", "end"}));
    // The renderer is a local of this test, so the host must let go of it before it goes out of
    // scope.
    Host::SetRenderer(nullptr);
    m_Root->Display(); // no renderer: nothing to call, no harm
}

TEST_F(SwfTimeline, WorldTransformsCompose)
{
    m_Root->GotoFrame(4);
    Clip* c = Child("c");
    ASSERT_TRUE(c);
    m_Root->RootClip()->SetMember("_x", 5.0);
    Matrix m = c->WorldMatrix();
    EXPECT_FLOAT_EQ(m.m_M[0][0], 2);
    // (50 + 5) * 20 twips = 1100. The root is not scaled, so its offset simply adds.
    EXPECT_FLOAT_EQ(m.m_M[0][2], 1100); // 50 px in the root, moved 5 px
    ColorTransform parent;
    parent.m_Mult[3] = 0.5f;
    parent.m_Add[0] = 10;
    m_Root->RootClip()->SetColorTransform(parent);
    ColorTransform cx = c->WorldColorTransform();
    // c's own alpha of 0.5 times the root's 0.5. The root's add of 10 reaches c unchanged.
    EXPECT_FLOAT_EQ(cx.m_Mult[3], 0.25f);
    EXPECT_FLOAT_EQ(cx.m_Add[0], 10);
}

TEST(SwfLimits, SelfPlacingClipStopsGrowing)
{
    InstallHost();
    Ref<Player> player = Player::Create();
    Ref<Root> root = player->LoadMovie((std::string(JX_SWF_MOVIES) + "/recursive.swf").c_str());
    ASSERT_TRUE(root);
    root->Advance(0);
    root->Advance(2.0 / 30);
    int levels = 0;
    // Follows one branch down, counting "top" as level 1, until a level has no "left" clip.
    for (Character* c = root->RootClip()->ChildByName("top"); c && c->AsClip(); c = c->AsClip()->ChildByName("left"))
        ++levels;
    // The lower bound shows that the clip really nests, the upper one that the nesting ends.
    EXPECT_GT(levels, 8);
    EXPECT_LE(levels, 33);
    EXPECT_LE(root->ObjectCount(), std::size_t(1) << 14);
    bool logged = false;
    for (const std::string& line : LogLines())
        logged = logged || line.find("beyond the limit") != std::string::npos;
    EXPECT_TRUE(logged);
    root->Display();

    // A player may hold its movies to fewer instances.
    Ref<Player> small = Player::Create();
    // Set before the movie loads, so that the limit covers every instance it creates.
    small->SetInstanceLimit(100);
    Ref<Root> bounded = small->LoadMovie((std::string(JX_SWF_MOVIES) + "/recursive.swf").c_str());
    ASSERT_TRUE(bounded);
    bounded->Advance(0);
    bounded->Advance(2.0 / 30);
    EXPECT_LE(bounded->ObjectCount(), 100u);
    // More than half the limit must be used: the limit cuts growth short and does not keep the
    // movie from playing.
    EXPECT_GT(bounded->ObjectCount(), 50u);
}
