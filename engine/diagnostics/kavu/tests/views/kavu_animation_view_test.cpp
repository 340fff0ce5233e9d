// The animations view on the headless display: opened by the plug-in's
// SHOW ANIMATIONS line over an actor with animations made from one data
// set, drawn through the recording painter.
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"
#include "jx_diagnostics_kavu/views/jx_kavu_animation_view.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_actor_animations.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/scene/kavu_node.h"
#include "tests/support/debug_ui_recorder.h"
#include "tests/support/kavu_view_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

using KavuAnimTexts = std::vector<std::string>;

// Checks the animations window by comparing the exact draw calls it makes with hand-computed
// positions, colours and texts. The suite builds two shared animation sets once and keeps their
// keys in a static array; each case then makes its own actor, and Add binds animations to those
// sets. Open sends a plug-in command line and returns the window it added, and Drawn renders that
// window into the recording painter. Logged and Rows read the painter's log, so they describe the
// latest draw and must be called after Drawn.
class KavuAnimationsView : public kavuviewtest::CViewTest<640, 360>
{
protected:
    // Hides the base version, so it has to call it by name: the display must be initialised before
    // the managers are asked for. A fatal assertion in the base returns from the base alone, which
    // is why both manager pointers are checked again here.
    static void SetUpTestSuite()
    {
        CViewTest::SetUpTestSuite();
        CAnimationKeyBufferManager* buffers = CAnimationKeyBufferManager::Instance();
        CAnimationDataManager* data = CAnimationDataManager::Instance();
        ASSERT_NE(buffers, nullptr);
        ASSERT_NE(data, nullptr);
        CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FULL);
        buffer->SetName("kavu_anim_view_keys");
        // Both keys hold the same value, so the channel has a length of 1000 but no movement; the
        // tests look at times and flags, not at poses.
        SAnimationKeyValue key;
        buffer->AppendKey(0, key);
        buffer->AppendKey(1000, key);
        const u32 keys = buffers->RegisterBuffer(buffer);
        // "plain" has one node channel over a second; "layer" is its additive twin.
        const char* names[] = {"kavu_anim_view_plain", "kavu_anim_view_layer"};
        for (u32 i = 0; i < 2; ++i)
        {
            CAnimationData* set = data->CreateData(names[i]);
            ASSERT_NE(set, nullptr);
            // One node channel and none of the other three kinds, which is where "CC: 1" in the
            // expected texts comes from.
            ASSERT_TRUE(set->CreateChannelSet(1, 0, 0, 0));
            set->GetChannelSet().GetNode(0)->SetTargetName("arm");
            set->GetChannelSet().GetNode(0)->SetKeyBuffer(keys);
            set->SetTimes(0, 1000);
            // Index 1 is the additive set, so Add(name, 1) gives a row with the A flag and
            // Add(name, 0) one without it.
            set->SetAdditive(i == 1);
            s_DataKeys[i] = data->GetKey(names[i], CLASS_TAG_ANIMATION_DATA);
        }
    }
    void SetUp() override
    {
        CViewTest::SetUp();
        m_Actor = CreateEmptyActor("dancer");
        // The node carries the name the channels target, "arm", and is parented and added before
        // the animations are created for the actor.
        CNode* arm = new CNode();
        arm->SetName("arm");
        arm->SetParent(m_Actor->GetRoot(), false);
        m_Actor->AddNode(arm);
        // Room for more than a case uses: the largest one adds four animations with one node
        // channel each.
        SActorAnimationCounts counts;
        counts.m_Animations = 8;
        counts.m_NodeAnimations = 16;
        m_Actor->SetAnimations(GetSceneAnimation().CreateActorAnimations(m_Actor, counts));
        ASSERT_NE(Animations(), nullptr);
    }
    // The windows go first, while the actor they display and the desktop that holds them still
    // exist; the manager goes last because its desktop is used here.
    void TearDown() override
    {
        m_Manager->m_Desktop.DeleteWindows();
        delete m_Actor;
        m_Manager.reset();
    }
    CActorAnimations* Animations() const { return dynamic_cast<CActorAnimations*>(m_Actor->GetAnimations()); }
    // A failed lookup is a non-fatal failure and still returns null, so callers that use the
    // result at once depend on the add having worked.
    CAnimation* Add(const char* name, u32 data)
    {
        m_Actor->AddAnimation(s_DataKeys[data], name);
        CAnimation* animation = Animations()->Find(name);
        EXPECT_NE(animation, nullptr) << name;
        return animation;
    }
    CDebugViewAnimationsWindow* Open(const char* line)
    {
        // The count is taken before the command so that an older window at the back is not
        // mistaken for a new one. Null means that no window was added or that it has another type.
        const size_t before = m_Manager->m_Desktop.m_Windows.size();
        EXPECT_TRUE(m_Plugin.ExecuteCommand(line));
        if (m_Manager->m_Desktop.m_Windows.size() <= before)
            return nullptr;
        return dynamic_cast<CDebugViewAnimationsWindow*>(m_Manager->m_Desktop.m_Windows.back());
    }
    KavuAnimTexts Drawn(CKDebugUIWindow* window)
    {
        // Empties the painter before drawing, so that counts such as "one timeline per row" cover
        // a single frame and not the sum of several.
        m_Painter.Clear();
        m_Painter.m_DrawnTexts.clear();
        window->Draw(&m_Painter);
        return m_Painter.Texts();
    }
    // The logged calls that start with head and whose last argument is tail.
    KavuAnimTexts Logged(const std::string& head, const std::string& last) const
    {
        const std::string tail = last + ")";
        KavuAnimTexts found;
        for (const std::string& call : m_Painter.m_Log)
        {
            // The size test comes before the subtraction, which would wrap around for a call
            // shorter than the tail. Matching the closing bracket too ties the tail to the end of
            // the call.
            if (call.compare(0, head.size(), head) == 0 && call.size() >= tail.size() &&
                call.compare(call.size() - tail.size(), tail.size(), tail) == 0)
                found.push_back(call);
        }
        return found;
    }
    // The rows' names in order: the lines drawn at x 5 in a state colour.
    KavuAnimTexts Rows() const
    {
        KavuAnimTexts rows;
        for (const std::string& call : m_Painter.m_Log)
        {
            const size_t at = call.find(",5,");
            // The state words and the legend can also start at x 5, so they are excluded by their
            // text. The "Actor is not found" line is not excluded and would count as a row.
            if (call.compare(0, 15, "DrawTextScaled(") != 0 || at == std::string::npos ||
                call.find("( PAUSED") != std::string::npos || call.find("W: Weight") != std::string::npos)
                continue;
            // "DrawTextScaled(" is 15 characters long, so "DrawTextScaled(wave,5,33," has its
            // ",5," at 19 and yields the 4 characters "wave".
            rows.push_back(call.substr(15, at - 15));
        }
        return rows;
    }
    static bool Has(const KavuAnimTexts& texts, const std::string& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    static u32 s_DataKeys[2];
    CDebugPlugin m_Plugin;
    uitest::CRecordingPainter m_Painter;
    CActor* m_Actor = nullptr;
};
u32 KavuAnimationsView::s_DataKeys[2] = {};

} // namespace

// Covers the three states side by side: walk plays, wave is paused, idle and empty were never
// started. No update runs between the setup and the draw, so the times shown are those set here.
TEST_F(KavuAnimationsView, RowsShowStateTimeCursorWeightsAndFlags)
{
    CAnimation* walk = Add("walk", 0);
    CAnimation* wave = Add("wave", 1);
    CAnimation* idle = Add("idle", 0);
    CAnimation* empty = Add("empty", 0);
    walk->Play(0, true);
    walk->SetTime(500);
    walk->SetSpeed(1.5f);
    wave->Play(0, false);
    wave->SetTime(250);
    wave->Pause();
    wave->SetWeight(0.5f);
    wave->SetEffectiveWeight(0.25f);
    empty->SetRange(0, 0);
    // A weight of 0.75 on a stopped animation must still be drawn as "W: 0.00", as checked below.
    idle->SetWeight(0.75f);

    CDebugViewAnimationsWindow* view = Open("KAVU SHOW ANIMATIONS dancer");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view->GetTitle()), "Animations: dancer");
    EXPECT_EQ(view->GetSize().x, 700.0f);
    ASSERT_NE(view->GetDisplayAllCheckBox(), nullptr);
    EXPECT_TRUE(view->GetDisplayAllCheckBox()->IsChecked());

    const KavuAnimTexts texts = Drawn(view);
    EXPECT_EQ(view->GetActorSeenLast(), m_Actor);
    EXPECT_EQ(Rows(), (KavuAnimTexts{"walk", "wave", "idle", "empty"})) << "stopped rows are listed while checked";
    EXPECT_EQ(Logged("DrawFrame(200,", ",0").size(), 4u) << "one timeline per row";

    // Rows are 13 units apart (text height 10 plus the line gap) from y 20.
    EXPECT_EQ(Logged("FillRect(", "#808080c0"),
              (KavuAnimTexts{"FillRect(5,20,700,30,#808080c0)", "FillRect(5,46,700,56,#808080c0)"}))
        << "a band behind every even row";
    // The cursor is 2 units wide around 200 + 140 * time / duration: 500/1000 gives 270, so 269 to
    // 271, and 250/1000 gives 235, so 234 to 236. With a duration of 0 it stays at the left end,
    // 200.
    const KavuAnimTexts cursors = Logged("FillRect(", "#00ffffff");
    ASSERT_EQ(cursors.size(), 4u);
    EXPECT_EQ(cursors[0], "FillRect(269,20,271,30,#00ffffff)") << "the middle of the duration";
    EXPECT_EQ(cursors[1], "FillRect(234,33,236,43,#00ffffff)");
    EXPECT_EQ(cursors[3], "FillRect(199,59,201,69,#00ffffff)") << "a duration of 0";

    EXPECT_EQ(Logged("DrawText(500/1000,210,21,", "#00ff0080").size(), 1u) << "playing: green, half alpha";
    // Either of two colours is accepted for the text of the empty range, but the sum of 1 demands
    // that it is drawn exactly once.
    EXPECT_EQ(Logged("DrawText(0/0,210,60,", "#ffffff80").size() + Logged("DrawText(0/0,210,60,", "#ff808080").size(),
              1u);
    // The flags fill three fixed places in the order A, N, P, with a blank for each one not set,
    // so the CC column does not shift.
    EXPECT_TRUE(Has(texts, "W: 1.00  EW: 1.00 S: 1.50   P CC: 1")) << "holds at its end";
    EXPECT_EQ(Logged("DrawText(W: 0.50  EW: 0.25 S: 1.00 A   CC: 1,350,33,", "#ffc000ff").size(), 1u)
        << "paused and additive: an A and two blanks in amber";
    EXPECT_EQ(Logged("DrawText(W: 0.00  EW: 1.00 S: 1.00     CC: 1,350,46,", "#ff8080ff").size(), 1u)
        << "stopped: no weight, in the stopped colour";
    EXPECT_EQ(Logged("DrawTextScaled(wave,5,33,", "#ffc000ff").size(), 1u);

    idle->SetNonInterpolated(true);
    EXPECT_TRUE(Has(Drawn(view), "W: 0.00  EW: 1.00 S: 1.00  N  CC: 1"));
}

// Opening with "DANCER" for an actor called "dancer" also shows that the name lookup ignores case.
TEST_F(KavuAnimationsView, UncheckedLeavesStoppedOutAndTheHeightFollowsTheRows)
{
    CAnimation* first = Add("first", 0);
    Add("resting", 0);
    CAnimation* third = Add("third", 0);
    first->Play(0, false);
    third->Play(0, false);
    CDebugViewAnimationsWindow* view = Open("KAVU SHOW ANIMATIONS DANCER");
    ASSERT_NE(view, nullptr);
    view->GetDisplayAllCheckBox()->OnEnter();
    ASSERT_FALSE(view->GetDisplayAllCheckBox()->IsChecked());

    Drawn(view);
    EXPECT_EQ(Rows(), (KavuAnimTexts{"first", "third"}));
    // "third" is the third animation but the second listed row, so it gets no band; counting the
    // hidden "resting" would have given it one.
    EXPECT_EQ(Logged("FillRect(", "#808080c0"), (KavuAnimTexts{"FillRect(5,20,700,30,#808080c0)"}))
        << "bands count listed rows only";
    // 20 + 2 rows of 13, 10 of space, the state words and the legend (13 each), 10 below.
    EXPECT_EQ(view->GetSize().y, 92.0f);

    // One row less takes 13 units off the height: 92 becomes 79 on the next draw, with no command
    // or update in between.
    third->StopNow();
    Drawn(view);
    EXPECT_EQ(Rows(), (KavuAnimTexts{"first"}));
    EXPECT_EQ(view->GetSize().y, 79.0f) << "the window shrinks when an animation stops";
    EXPECT_EQ(view->GetSize().x, 700.0f);
}

TEST_F(KavuAnimationsView, WithoutAnimationsOrActorOnlyTheLegendOrTheMissingLine)
{
    CDebugViewAnimationsWindow* view = Open("KAVU SHOW ANIMATIONS dancer");
    ASSERT_NE(view, nullptr);
    const KavuAnimTexts texts = Drawn(view);
    EXPECT_TRUE(Rows().empty());
    for (const char* word : {"( PAUSED", "PLAYING", "STOPPED )"})
        EXPECT_TRUE(Has(texts, word)) << word;
    // With no rows the state words start at 20 + 10 of space, so y is 30.
    EXPECT_EQ(Logged("DrawTextScaled(PLAYING,100,30,", "#00ff00ff").size(), 1u) << "the state words share one line";
    EXPECT_EQ(Logged("DrawTextScaled(STOPPED ),210,30,", "#ff8080ff").size(), 1u);
    EXPECT_TRUE(
        Has(texts, "W: Weight  EW: Effective Weight  S: Speed  A: Additive N: Non interpolated CC: Channel Count"));
    // The sum for zero rows: 20 on top, 10 of space, two lines of text height plus a gap of 3, and
    // 10 below. With a text height of 10 that is 66.
    EXPECT_EQ(view->GetSize().y, 46.0f + 2.0f * m_Painter.m_TextHeight);

    // An unknown actor still opens a window; the error line replaces the state words instead of
    // the command failing.
    CDebugViewAnimationsWindow* missing = Open("KAVU SHOW ANIMATIONS nobody");
    ASSERT_NE(missing, nullptr);
    const KavuAnimTexts missingTexts = Drawn(missing);
    EXPECT_EQ(Logged("DrawTextScaled(Actor is not found in the scene,5,20,", "#ff0000ff").size(), 1u);
    EXPECT_FALSE(Has(missingTexts, "PLAYING"));
    EXPECT_EQ(missing->GetActorSeenLast(), nullptr);
}
