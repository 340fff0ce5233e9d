// The toolkit through the recording painter: window drawing and its order,
// title scrolling, layout growth, printed lines, focus movement, activation
// and the simple controls.
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include "tests/support/debug_ui_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using uitest::CRecordingPainter;
using Calls = std::vector<std::string>;

namespace
{

class DebugControls : public ::testing::Test
{
protected:
    // Windows reach the desktop and its main menu through this manager, so it has to exist while a
    // test's controls do. Locals of the test body are gone before the fixture's members.
    uitest::CTestManager m_Manager;
    CRecordingPainter m_Painter;
};

TEST(DebugWindowTitle, CentredUntilItOverflowsThenScrollsAtASpeedCappedAtOverflow100)
{
    // Fits (width - 5 >= title width): centred.
    EXPECT_FLOAT_EQ(CKDebugUIWindow::TitleX(10, 100, 95, 12345), 12.5f);
    // One unit wider: overflow 1, speed 0.01; at time 0 it stands at x + 0.5.
    EXPECT_FLOAT_EQ(CKDebugUIWindow::TitleX(10, 100, 96, 0), 10.5f);
    struct
    {
        // How far the title exceeds the window's width less 5. The speed is this over 100, at most
        // 1: 50 gives 0.5, and 200 still gives 1.
        f32 m_Overflow;
        u32 m_Timer;
        // How far the title has moved left of x; -5 means it stands 5 to the right.
        f32 m_Shift;
    } cases[] = {
        {100, 1000, -5},  // waits at x + 5
        {100, 2500, 50},  // speed 1: phase 50
        {200, 2500, 0},   // speed stays 1 beyond an overflow of 100
        {50, 2500, 25},   // speed 0.5: phase 25
        {100, 4500, 100}, // its end meets the right edge less 5, and waits there
        {100, 5000, -5},  // then starts again
    };
    for (const auto& c : cases)
    {
        // Turns the overflow back into a title width: 50 gives 145, which is 50 more than the 95
        // that fit.
        const f32 titleWidth = 100 + c.m_Overflow - 5;
        EXPECT_FLOAT_EQ(CKDebugUIWindow::TitleX(0, 100, titleWidth, c.m_Timer), -c.m_Shift)
            << c.m_Overflow << " " << c.m_Timer;
    }
}

TEST_F(DebugControls, WindowDrawsTitleBarBackgroundThenChildrenInsideItsClip)
{
    CKDebugUIWindow window;
    window.SetTitle("Win");
    // The fractions are dropped when drawing, and the title bar occupies the 16 units above the
    // position, 24 to 40. The title is 3 * 6 = 18 wide, so centring it in 100 puts it at 10 + 41 =
    // 51.
    window.SetPosition(10.7f, 40.2f);
    auto* text = new CKDebugUIText();
    text->SetCaption("hi");
    text->SetColor(1, 2, 3, 4);
    text->SetPosition(5, 3);
    window.AddChild(text);
    window.Draw(&m_Painter);
    // The child's text lands at its own 5,3, with no window offset added. The clip lies slightly
    // inside the window's sides and has to be popped once the children are drawn.
    EXPECT_EQ(m_Painter.m_Log,
              (Calls{"FillRect(10,24,110,40,5)", "DrawTextClipped(Win,51,27,10,24,110,40,4)",
                     "FillRect(10,40,110,60,7)", "PushClip(12,40,106,60)", "DrawText(hi,5,3,#01020304)", "PopClip()"}));

    // Active: title bar colour 6. Overlay mode 1 while not interactive:
    // neither bar nor background.
    m_Manager.m_Desktop.m_Blocked = false;
    window.Activate();
    m_Painter.Clear();
    window.Draw(&m_Painter);
    EXPECT_EQ(m_Painter.m_Log.front(), "FillRect(10,24,110,40,6)");
    window.SetOverlayDisplayMode(CKDebugUIWindow::MODE_NONE);
    // With the desktop not interactive, the overlay mode picks what surrounds the children:
    // nothing, the background or the title bar.
    m_Manager.m_Desktop.m_Interactive = false;
    m_Painter.Clear();
    window.Draw(&m_Painter);
    EXPECT_EQ(m_Painter.m_Log, (Calls{"PushClip(12,40,106,60)", "DrawText(hi,5,3,#01020304)", "PopClip()"}));
    window.SetOverlayDisplayMode(CKDebugUIWindow::MODE_BACKGROUND);
    m_Painter.Clear();
    window.Draw(&m_Painter);
    EXPECT_EQ(m_Painter.m_Log.front(), "FillRect(10,40,110,60,7)");
    window.SetOverlayDisplayMode(CKDebugUIWindow::MODE_TITLE);
    m_Painter.Clear();
    window.Draw(&m_Painter);
    EXPECT_EQ(m_Painter.Calls("FillRect"), (Calls{"FillRect(10,24,110,40,6)"}));
    // Invisible children are neither measured nor drawn.
    text->SetVisible(false);
    m_Painter.Clear();
    window.Draw(&m_Painter);
    // The bracket is part of the filter: without it the title's DrawTextClipped call would match
    // as well.
    EXPECT_TRUE(m_Painter.Calls("DrawText(").empty());
}

TEST_F(DebugControls, WindowGrowsAroundItsChildrenAndItsLinesButNeverShrinks)
{
    CKDebugUIWindow window;
    auto* inside = new CKDebugUIText();
    inside->SetPosition(10, 2);
    inside->SetSize(20, 5);
    window.AddChild(inside);
    EXPECT_EQ(window.GetSize(), CKVector2(100, 20));
    auto* wide = new CKDebugUIText();
    wide->SetPosition(50, 0);
    wide->SetSize(80, 12);
    window.AddChild(wide);
    // The window keeps 10 units beyond the farthest child: 50 + 80 + 10 = 140 and 0 + 12 + 10 =
    // 22.
    EXPECT_EQ(window.GetSize(), CKVector2(140, 22));
    window.AddChild(wide); // already a child: ignored
    EXPECT_EQ(window.GetChildCount(), 2u);
    // A removed child belongs to the caller, who deletes it; the window keeps the size it had
    // grown to.
    window.RemoveChild(wide);
    delete wide;
    window.Layout();
    EXPECT_EQ(window.GetSize(), CKVector2(140, 22));

    // A printed line is measured once, drawn unformatted, and grows the window.
    f32 y = 10;
    window.PrintLine(&m_Painter, 5, &y, 0, CKDebugUIColor{}, "%s = %d", "value of thirty characters", 42);
    const std::string line = "value of thirty characters = 42";
    EXPECT_EQ(m_Painter.m_Log, (Calls{"DrawTextScaled(" + line + ",5,10,1,0)"}));
    // A line moves y on by its text height and 3 more: 10 + 10 + 3 = 23. The window then ends 5
    // beyond the text, at 23 + 5 = 28.
    EXPECT_FLOAT_EQ(y, 23);
    EXPECT_EQ(window.GetSize(), CKVector2(5 + 6 * line.size() + 5, 28));
    m_Painter.Clear();
    window.PrintLineScaled(&m_Painter, 5, &y, 2, 3, CKDebugUIColor{}, "%%d");
    EXPECT_EQ(m_Painter.m_Log, (Calls{"DrawTextScaled(%d,5,23,2,3)"}));
    // At scale 2 the text is 20 high, so y goes from 23 to 46.
    EXPECT_FLOAT_EQ(y, 46);
    m_Painter.Clear();
    window.Printf(&m_Painter, 1, 2, 0, CKDebugUIColor{}, "%05d", 7);
    window.PrintfScaled(&m_Painter, 1, 2, 3, 0, CKDebugUIColor{}, "x");
    EXPECT_EQ(m_Painter.m_Log, (Calls{"DrawText(00007,1,2,0)", "DrawTextScaled(x,1,2,3,0)"}));
    // Formatted text is cut at 2047 characters.
    m_Painter.Clear();
    window.Printf(&m_Painter, 0, 0, 0, CKDebugUIColor{}, "%s", std::string(5000, 'z').c_str());
    EXPECT_EQ(m_Painter.Texts().back().size(), 2047u);
}

TEST_F(DebugControls, FocusWrapsThroughFocusableChildren)
{
    CKDebugUIWindow window;
    auto* label = new CKDebugUIText();
    auto* first = new CKDebugUICheckBox("a", false, true);
    auto* picture = new CKDebugUIPicture("p");
    auto* last = new CKDebugUICheckBox("b", false, true);
    // Only the check boxes can take the focus, so the moves below must skip the label and the
    // picture.
    for (CKDebugUIControl* c : std::vector<CKDebugUIControl*>{label, first, picture, last})
        window.AddChild(c);

    // Without a remembered child the window ignores OnDown and OnUp.
    window.OnDown();
    EXPECT_EQ(CKDebugUIControl::GetFocusedControl(), nullptr);
    window.Activate();
    EXPECT_EQ(CKDebugUIControl::GetFocusedControl(), first);
    EXPECT_EQ(window.GetRememberedChild(), first);
    first->OnDown(); // a focused child passes it to its window
    EXPECT_EQ(CKDebugUIControl::GetFocusedControl(), last);
    EXPECT_FALSE(first->HasFocus());
    window.OnDown(); // last focusable child: wraps to the first
    EXPECT_EQ(CKDebugUIControl::GetFocusedControl(), first);
    window.OnUp();
    EXPECT_EQ(CKDebugUIControl::GetFocusedControl(), last);
    // A child that leaves is forgotten; deleting the focus holder clears it.
    window.RemoveChild(last);
    EXPECT_EQ(window.GetRememberedChild(), nullptr);
    delete last;
    EXPECT_EQ(CKDebugUIControl::GetFocusedControl(), nullptr);
}

TEST_F(DebugControls, ActivationDeactivatesTheOtherWindowClosesTheMenuAndMovesTheFocus)
{
    CKDebugUIWindow withBox;
    auto* box = new CKDebugUICheckBox("box", false, false);
    withBox.AddChild(box);
    withBox.Activate();
    EXPECT_TRUE(box->HasFocus());
    EXPECT_EQ(CKDebugUIWindow::GetActiveWindow(), &withBox);

    // Opened so that activating a window can be seen to close it.
    m_Manager.m_Desktop.GetMainMenu()->Open();
    CKDebugUIWindow empty;
    empty.Activate();
    EXPECT_FALSE(withBox.IsActive());
    EXPECT_TRUE(empty.IsActive());
    EXPECT_FALSE(m_Manager.m_Desktop.GetMainMenu()->IsOpen());
    // No focusable child: whatever held the focus loses it.
    EXPECT_FALSE(box->HasFocus());
    EXPECT_EQ(CKDebugUIControl::GetFocusedControl(), nullptr);

    // Reactivating gives the remembered child its focus back.
    withBox.Activate();
    EXPECT_TRUE(box->HasFocus());
    // A blocked desktop keeps windows from becoming active.
    m_Manager.m_Desktop.m_Blocked = true;
    empty.Activate();
    EXPECT_TRUE(withBox.IsActive());
    EXPECT_FALSE(empty.IsActive());
    m_Manager.m_Desktop.m_Blocked = false;
    empty.Activate();
    empty.Deactivate();
    EXPECT_EQ(CKDebugUIWindow::GetActiveWindow(), nullptr);
    {
        // Goes out of scope while active; its destructor has to clear the active window, or
        // GetActiveWindow would return a dead pointer.
        CKDebugUIWindow shortLived;
        shortLived.Activate();
    }
    EXPECT_EQ(CKDebugUIWindow::GetActiveWindow(), nullptr);
}

TEST_F(DebugControls, ByteEditClampsInsteadOfWrappingAndFloatEditOrdersItsBounds)
{
    CKDebugUIEdit<unsigned char> low("b", 3, 0, 255, 5, "%d");
    // 3 - 5 is -2, which as an unsigned char would wrap to 254; the edit stops at 0 instead.
    low.OnLeft();
    EXPECT_EQ(low.GetValue(), 0);
    // The bounds come in reverse order and are swapped. 253 + 5 = 258 would wrap to 2, so the
    // value stops at 255.
    CKDebugUIEdit<unsigned char> high("b", 253, 255, 0, 5, "%d");
    high.OnRight();
    EXPECT_EQ(high.GetValue(), 255);
    high.OnLeft();
    EXPECT_EQ(high.GetValue(), 250);

    // The starting value is held to the bounds too, so 50 becomes 10.
    CKDebugUIEdit<float> f("f", 50.0f, 10.0f, -10.0f, 0.5f, "%.2f");
    EXPECT_FLOAT_EQ(f.GetMinimum(), -10.0f);
    EXPECT_FLOAT_EQ(f.GetMaximum(), 10.0f);
    EXPECT_FLOAT_EQ(f.GetValue(), 10.0f);
    f.OnLeft();
    EXPECT_FLOAT_EQ(f.GetValue(), 9.5f);
    f.SetValue(-99);
    EXPECT_FLOAT_EQ(f.GetValue(), -10.0f);

    // Size: label plus eight digit widths, at most 10 high; the value is
    // drawn after the label, highlighted while focused.
    f.SetPosition(4, 6);
    f.Measure(&m_Painter);
    EXPECT_EQ(f.GetSize(), CKVector2(6 + 8 * 6, 10));
    f.Draw(&m_Painter);
    f.SetFocus();
    f.Draw(&m_Painter);
    // The value stands 10 past the label, 4 + 6 + 10 = 20, and both texts 2 below the top. Only
    // the value's colour changes with the focus, from 10 to 1.
    EXPECT_EQ(m_Painter.Calls("DrawText("),
              (Calls{"DrawText(f,4,8,0)", "DrawText(-10.00,20,8,10)", "DrawText(f,4,8,0)", "DrawText(-10.00,20,8,1)"}));
    f.KillFocus();
}

TEST_F(DebugControls, CheckBoxMeasuresDrawsAndToggles)
{
    CKDebugUICheckBox box("label", false, false);
    m_Painter.m_TextHeight = 14;
    box.Measure(&m_Painter);
    // Five characters of 6 plus 20 for the box; the text is 14 high, but the control is limited to
    // 10.
    EXPECT_EQ(box.GetSize(), CKVector2(30 + 20, 10));
    box.SetPosition(2, 3);
    box.OnEnter();
    EXPECT_TRUE(box.IsChecked());
    box.Draw(&m_Painter);
    // The box fills the last 10 units, from 2 + 50 - 10 = 42 to 52, and the two lines form the
    // cross of a checked box.
    EXPECT_EQ(m_Painter.m_Log, (Calls{"FillRect(42,3,52,13,10)", "DrawFrame(42,3,52,13,8)", "DrawLine(43,4,51,12,8)",
                                      "DrawLine(51,4,43,12,8)", "DrawText(label,2,5,0)"}));
    // With true as the last argument the box comes before the label, which then starts at 20.
    CKDebugUICheckBox first("x", false, true);
    first.SetFocus();
    first.Draw(&m_Painter);
    // The log still holds the five calls of the other box, so index 5 is the first call of this
    // one.
    EXPECT_EQ(m_Painter.m_Log.at(5), "FillRect(0,0,10,10,1)");
    EXPECT_EQ(m_Painter.m_Log.back(), "DrawText(x,20,2,0)");
    first.OnEnter();
    first.OnEnter();
    EXPECT_FALSE(first.IsChecked());
}

TEST_F(DebugControls, PictureDrawsStretchedOnlyWithAName)
{
    CKDebugUIPicture named("logo");
    named.SetPosition(1, 2);
    named.SetSize(30, 40);
    named.Draw(&m_Painter);
    CKDebugUIPicture unnamed("");
    unnamed.Draw(&m_Painter);
    // The far corner is position plus size, 1 + 30 and 2 + 40; an empty name draws nothing at all.
    EXPECT_EQ(m_Painter.m_Log, (Calls{"DrawPicture(logo,1,2,31,42)"}));
}

TEST_F(DebugControls, NotificationsClimbTheParentChain)
{
    struct CListener : CKDebugUIEventListener
    {
        explicit CListener(std::vector<std::string>* log, const char* name) : m_Log(log), m_Name(name) {}
        bool OnItemExecuted(CKDebugUIControl* c) override { return Note("executed", c); }
        bool OnSubMenuOpened(CKDebugUIControl* c) override { return Note("opened", c); }
        bool OnItemHighlighted(CKDebugUIControl* c) override { return Note("highlighted", c); }
        // Returns false, upon which the call goes on from the child's listener to its parent's;
        // the shared log shows that order.
        bool Note(const char* what, CKDebugUIControl* c)
        {
            m_Log->push_back(m_Name + " " + what + " " + c->GetText());
            return false;
        }
        std::vector<std::string>* m_Log;
        std::string m_Name;
    };
    std::vector<std::string> log;
    CListener top(&log, "top"), middle(&log, "middle");
    CKDebugUIWindow window;
    window.SetEventListener(&top);
    auto* child = new CKDebugUICheckBox("c", false, false);
    child->SetEventListener(&middle);
    child->SetText("child");
    window.AddChild(child);
    child->NotifyItemExecuted(child);
    child->NotifySubMenuOpened(child);
    child->NotifyItemHighlighted(child);
    EXPECT_EQ(log, (std::vector<std::string>{"middle executed child", "top executed child", "middle opened child",
                                             "top opened child", "middle highlighted child", "top highlighted child"}));
    EXPECT_EQ(child->GetDesktop(), &m_Manager.m_Desktop);
}

TEST(DebugControlsWithoutManager, ReachingTheManagerFailsItsCheck)
{
    uitest::CAssertRecorder asserts;
    CKDebugUIWindow window;
    // GetDesktop reports a failed check and returns null here instead of following a missing
    // manager; the recorder collects the report.
    EXPECT_EQ(window.GetDesktop(), nullptr);
    EXPECT_TRUE(asserts.Reported("m_Instance"));
    CRecordingPainter painter;
    window.Activate(); // no desktop: no menu to close, still active
    EXPECT_TRUE(window.IsActive());
    window.Deactivate();
}

TEST(DebugControlsWithoutManager, FullWindowKeepsTheControlOut)
{
    uitest::CAssertRecorder asserts;
    CKDebugUIWindow window;
    for (u32 i = 0; i < CKDebugUIWindow::MAX_CHILDREN; ++i)
        window.AddChild(new CKDebugUIText());
    // Filling the window up to its limit is allowed; the check fails for the next control only.
    EXPECT_FALSE(asserts.Reported("m_Count<m_Size"));
    // A window takes over the controls it accepts, but this one is refused, so the test has to own
    // it.
    auto extra = std::make_unique<CKDebugUIText>();
    window.AddChild(extra.get());
    EXPECT_TRUE(asserts.Reported("m_Count<m_Size"));
    EXPECT_EQ(window.GetChildCount(), CKDebugUIWindow::MAX_CHILDREN);
    EXPECT_EQ(extra->GetParent(), nullptr);
}

} // namespace
