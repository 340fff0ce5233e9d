// Menus and lists through the recording painter and the test manager: the
// drop-down window of 64 rows and its chevrons, page moves, opening and
// executing entries, sorting, radio and on/off items, and selections that
// stay on existing rows when items go.
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include "tests/support/debug_ui_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using uitest::CRecordingPainter;
using Calls = std::vector<std::string>;

namespace
{

class DebugMenus : public ::testing::Test
{
protected:
    void Fill(CKDebugUIMenuItem& menu, u32 count)
    {
        for (u32 i = 0; i < count; ++i)
        {
            char text[16], command[32];
            std::snprintf(text, sizeof text, "item %02u", i);
            std::snprintf(command, sizeof command, "RUN %u", i);
            menu.AddItem(text, command, 0);
        }
    }
    static void Fill(CKDebugUIList& list, u32 count)
    {
        for (u32 i = 0; i < count; ++i)
            list.AddItem(("row " + std::to_string(i)).c_str(), ("ROW " + std::to_string(i)).c_str(), i);
    }
    // The item texts a drop-down drew (rows only, not the markers).
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (const std::string& t : m_Painter.Texts())
            if (t.rfind("item ", 0) == 0 || t.rfind("row ", 0) == 0)
                rows.push_back(t);
        return rows;
    }

    uitest::CTestManager m_Manager;
    CRecordingPainter m_Painter;
};

TEST_F(DebugMenus, DropDownShowsSixtyFourRowsAroundTheSelectionWithChevrons)
{
    // The drop-down is 768 high, so the screen is made tall enough that it is not pushed up.
    m_Painter.m_ScreenHeight = 2000;
    CKDebugUIMenuItem menu;
    Fill(menu, 100);
    struct
    {
        s32 m_Selection;
        const char* m_First;
        const char* m_Last;
        bool m_Up;
        bool m_Down;
    } cases[] = {{80, "item 36", "item 99", true, false}, {10, "item 00", "item 63", false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Selection);
        // Selection 80 leaves too few items after it for a centred view, so the last 64 are shown,
        // from 100 - 64 = 36; selection 10 is too near the start, so they begin at 0.
        menu.SetSelectedIndex(c.m_Selection);
        // Cleared so that the size measured for the first case cannot hide a wrong one in the
        // second.
        menu.SetSize(0, 0);
        m_Painter.Clear();
        m_Painter.m_DrawnTexts.clear();
        menu.Draw(&m_Painter);
        const std::vector<std::string> rows = Rows();
        ASSERT_EQ(rows.size(), 64u);
        EXPECT_EQ(rows.front(), c.m_First);
        EXPECT_EQ(rows.back(), c.m_Last);
        // Every row is 10 high plus 2: 64 rows give 768; the width is the
        // widest row (7 characters) plus 10.
        EXPECT_EQ(menu.GetSize(), CKVector2(52, 768));
        const Calls lines = m_Painter.Calls("DrawLine");
        // A chevron is two lines about the middle of the width, x 26, above the first row or below
        // 768. Only one side has more items in either case, hence two lines in all.
        const bool up = std::find(lines.begin(), lines.end(), "DrawLine(26,-5,23,-2,0)") != lines.end();
        const bool down = std::find(lines.begin(), lines.end(), "DrawLine(26,773,23,770,0)") != lines.end();
        EXPECT_EQ(up, c.m_Up);
        EXPECT_EQ(down, c.m_Down);
        EXPECT_EQ(lines.size(), 2u);
        // The selected row's bar, in colour 1, where the row is drawn.
        const s32 row = c.m_Selection - (c.m_Up ? 36 : 0);
        char bar[64];
        std::snprintf(bar, sizeof bar, "FillRect(0,%d,52,%d,1)", row * 12, row * 12 + 10);
        EXPECT_EQ(m_Painter.Calls(bar).size(), 1u);
    }
}

TEST_F(DebugMenus, DropDownNearTheBottomIsPushedUp)
{
    CKDebugUIMenuItem menu;
    Fill(menu, 10);
    // Ten rows take 120, and from 560 they would reach 680. The menu moves up to 490, and its
    // background ends at 613, 3 below the rows.
    menu.SetPosition(40, 560);
    menu.Draw(&m_Painter);
    EXPECT_EQ(m_Painter.m_Log.front(), "FillRect(40,490,92,613,9)");
    EXPECT_EQ(m_Painter.Calls("DrawText(item 00").front(), "DrawText(item 00,45,490,0)");
}

TEST_F(DebugMenus, EntriesDrawTheirTextChevronAndMarkers)
{
    CKDebugUIMenuItem menu;
    CKDebugUIMenuItem* plain = menu.AddItem("plain", nullptr, 0);
    CKDebugUIMenuItem* sub = menu.AddItem("sub", nullptr, 0);
    sub->AddItem("inner", nullptr, 0);
    // An index of -1 selects m_TextColor instead of a numbered colour; 200 is c8 in the log.
    sub->m_TextColorIndex = -1;
    sub->m_TextColor = CKDebugUIColor{200, 200, 200, 255};
    auto* radio = new CKDebugUIMenuItemRadio("radio", true, nullptr, 'XTRA');
    auto* onOff = new CKDebugUIMenuItemOnOff("switch", true, nullptr, 0);
    menu.AddSubItem(radio);
    menu.AddSubItem(onOff);
    menu.Draw(&m_Painter);
    // Widths: "switch" 36 + 10; "sub" 18 + 8; the drop-down 46 + 10.
    EXPECT_EQ(menu.GetSize().x, 56);
    EXPECT_EQ(plain->GetSize().x, 30);
    EXPECT_EQ(sub->GetSize().x, 26);
    // Markers stand 8 from the right edge, 56 - 8 = 48: > for sub-items, o for a checked radio
    // item and # for an item that is on.
    EXPECT_EQ(
        m_Painter.Calls("DrawText("),
        (Calls{"DrawText(plain,5,0,0)", "DrawText(sub,5,12,#c8c8c8ff)", "DrawText(>,48,12,#c8c8c8ff)",
               "DrawText(radio,5,24,0)", "DrawText(o,48,24,0)", "DrawText(switch,5,36,0)", "DrawText(#,48,36,0)"}));
    EXPECT_EQ(radio->GetUserValue(), 0u); // the fourth value is not kept

    // An open entry draws its own drop-down to the right of its row. The
    // drop-down starts from the item's own size, which its host resets.
    sub->Open();
    m_Painter.Clear();
    menu.SetSize(0, 0);
    menu.Draw(&m_Painter);
    // The inner menu starts where the outer one ends, at x 56 and on the row of sub, y 12; its
    // text is set in by 5.
    EXPECT_EQ(m_Painter.Calls("DrawText(inner").front(), "DrawText(inner,61,12,0)");
    EXPECT_EQ(sub->GetPosition(), CKVector2(56, 12));
}

TEST_F(DebugMenus, NavigationPagesAndWrapsInMenusAndLists)
{
    CKDebugUIMenuItem menu;
    Fill(menu, 100);
    menu.SetSelectedIndex(95);
    // In a menu page moves stop at the ends, while single steps wrap round.
    menu.OnPageDown();
    EXPECT_EQ(menu.GetSelectedIndex(), 99);
    menu.OnDown();
    EXPECT_EQ(menu.GetSelectedIndex(), 0);
    menu.OnUp();
    EXPECT_EQ(menu.GetSelectedIndex(), 99);
    menu.SetSelectedIndex(4);
    menu.OnPageUp();
    EXPECT_EQ(menu.GetSelectedIndex(), 0);

    CKDebugUIList list;
    Fill(list, 100);
    list.SetSelectedItem(95);
    // In a list a page is 10 items and wraps: 95 + 10 = 105 becomes 5, and 5 - 10 = -5 becomes 95.
    list.OnPageDown();
    EXPECT_EQ(list.GetSelectedItem(), 5);
    list.OnPageUp();
    EXPECT_EQ(list.GetSelectedItem(), 95);

    // Below zero the selection wraps to the end (floor modulo), also for
    // lists shorter than a page.
    CKDebugUIList three;
    Fill(three, 3);
    struct
    {
        s32 m_From;
        void (CKDebugUIList::*m_Move)();
        s32 m_To;
    } cases[] = {{1, &CKDebugUIList::OnPageUp, 0},
                 {0, &CKDebugUIList::OnUp, 2},
                 {2, &CKDebugUIList::OnDown, 0},
                 {2, &CKDebugUIList::OnPageDown, 0},
                 {0, &CKDebugUIList::OnPageUp, 2}};
    uitest::CAssertRecorder asserts;
    for (const auto& c : cases)
    {
        three.SetSelectedItem(c.m_From);
        (three.*c.m_Move)();
        // For example, page up from 0 gives -10, and the floor modulo by 3 is 2, where the % of
        // C++ would give -1, an index with no row.
        EXPECT_EQ(three.GetSelectedItem(), c.m_To) << c.m_From;
        three.SetSize(60, 40);
        three.Draw(&m_Painter);
    }
    EXPECT_TRUE(asserts.m_Reports.empty());

    // Without items nothing moves, in menus and in lists.
    CKDebugUIList none;
    none.OnUp();
    none.OnPageDown();
    EXPECT_EQ(none.GetSelectedItem(), 0);
    CKDebugUIMenuItem empty;
    empty.OnDown();
    empty.OnPageDown();
    empty.OnEnter();
    empty.OnRight();
    EXPECT_EQ(empty.GetSelectedIndex(), 0);
    EXPECT_TRUE(m_Manager.m_Commands.empty());
}

TEST_F(DebugMenus, HighlightNotificationsFollowTheMenuSelection)
{
    struct CListener : CKDebugUIEventListener
    {
        bool OnItemHighlighted(CKDebugUIControl* c) override
        {
            // The control passed in is the newly selected entry, not the menu on which the
            // listener is set.
            m_Seen.push_back(static_cast<CKDebugUIMenuItem*>(c)->GetDisplayText());
            return true;
        }
        std::vector<std::string> m_Seen;
    } listener;
    CKDebugUIMenuItem menu;
    menu.SetEventListener(&listener);
    Fill(menu, 3);
    menu.OnDown();
    menu.OnUp();
    // Page down from 0 stops at the last of three items, so item 02 is reported once, with no note
    // for the row passed over.
    menu.OnPageDown();
    EXPECT_EQ(listener.m_Seen, (std::vector<std::string>{"item 01", "item 00", "item 02"}));
}

TEST_F(DebugMenus, OpeningNotifiesTheListenerBeforeTheItemOpens)
{
    struct CRefill : CKDebugUIEventListener
    {
        bool OnSubMenuOpened(CKDebugUIControl* c) override
        {
            auto* item = static_cast<CKDebugUIMenuItem*>(c);
            m_WasOpen = item->IsOpen();
            // The listener may replace the entries at this point, as the menu opens with whatever
            // is there after the call.
            item->DeleteSubItems();
            item->AddItem("Fresh", "FRESH", 0);
            return true;
        }
        // Starts as true, so finding it false later proves both that the callback ran and that the
        // item was still closed.
        bool m_WasOpen = true;
    } refill;
    CKDebugUIMenuItem root;
    root.SetEventListener(&refill);
    CKDebugUIMenuItem* memory = root.AddItem("Memory", nullptr, 'DMOD');
    memory->AddItem("Dummy", nullptr, 0);
    root.SetFocus();
    root.OnRight();
    EXPECT_FALSE(refill.m_WasOpen);
    EXPECT_TRUE(memory->IsOpen());
    EXPECT_TRUE(memory->HasFocus());
    root.Draw(&m_Painter);
    const std::vector<std::string> texts = m_Painter.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Fresh"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Dummy"), texts.end());

    // Enter runs the chosen entry's command; back closes and hands the focus up.
    memory->OnEnter();
    EXPECT_EQ(m_Manager.m_Commands, (std::vector<std::string>{"FRESH"}));
    memory->OnBack();
    EXPECT_FALSE(memory->IsOpen());
    EXPECT_TRUE(root.HasFocus());
    // Closing a chain closes every open item below.
    root.OnRight();
    root.Close();
    EXPECT_FALSE(memory->IsOpen());
    // An entry without sub-items does not open.
    memory->OnRight();
    EXPECT_FALSE(memory->GetSubItem(0)->IsOpen());
}

TEST_F(DebugMenus, SortIgnoresCase)
{
    CKDebugUIMenuItem menu;
    for (const char* t : {"beta", "Alpha", "gamma", "delta", "ALPHA2", "b"})
        menu.AddItem(t, nullptr, 0);
    menu.SortSubItems();
    std::vector<std::string> order;
    for (u32 i = 0; i < menu.GetChildCount(); ++i)
        order.push_back(menu.GetSubItem(i)->GetDisplayText());
    // With case counted, ALPHA2 would come before Alpha; without it, Alpha wins as the shorter of
    // two equal starts, as b does over beta.
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "ALPHA2", "b", "beta", "delta", "gamma"}));
}

TEST_F(DebugMenus, RadioItemsCheckOneAndOnOffItemsToggle)
{
    CKDebugUIMenuItem menu;
    auto* a = new CKDebugUIMenuItemRadio("a", true, "PICK A", 'AAAA');
    auto* b = new CKDebugUIMenuItemRadio("b", false, "PICK B", 'BBBB');
    auto* c = new CKDebugUIMenuItemOnOff("c", false, "TOGGLE C", 'CCCC');
    menu.AddSubItem(a);
    menu.AddSubItem(b);
    menu.AddSubItem(c);
    // A radio item does not keep the constructor's last value, so it is set here and comes back
    // from GetActivatedValue. An on/off item does keep it, as c shows below.
    b->SetUserValue('RADB');
    menu.SetSelectedIndex(1);
    menu.OnEnter();
    EXPECT_FALSE(a->IsChecked());
    EXPECT_TRUE(b->IsChecked());
    EXPECT_EQ(b->GetActivatedValue(), u32('RADB'));
    EXPECT_EQ(c->GetUserValue(), u32('CCCC'));
    menu.SetSelectedIndex(2);
    menu.OnEnter();
    EXPECT_TRUE(c->IsOn());
    menu.OnEnter();
    EXPECT_FALSE(c->IsOn());
    EXPECT_TRUE(b->IsChecked()); // on/off items are no radio siblings
    EXPECT_EQ(m_Manager.m_Commands, (std::vector<std::string>{"PICK B", "TOGGLE C", "TOGGLE C"}));
}

TEST_F(DebugMenus, SelectionsStayOnExistingItemsWhenItemsGo)
{
    uitest::CAssertRecorder asserts;
    CKDebugUIMenuItem menu;
    Fill(menu, 10);
    menu.SetSelectedIndex(8);
    menu.DeleteSubItems();
    // Index 8 would point past the three items added next; back at 0, Enter runs the first of
    // them.
    EXPECT_EQ(menu.GetSelectedIndex(), 0);
    Fill(menu, 3);
    menu.OnEnter();
    EXPECT_EQ(m_Manager.m_Commands.back(), "RUN 0");
    menu.SetSelectedIndex(2);
    // Removed items are the caller's again.
    std::unique_ptr<CKDebugUIMenuItem> removed(menu.GetSubItem(2));
    menu.RemoveSubItem(removed.get());
    // The selected item was the last one, so the selection steps back to the new last, 1.
    EXPECT_EQ(menu.GetSelectedIndex(), 1);
    EXPECT_EQ(removed->GetParent(), nullptr);
    // The pointers are taken first, since GetSubItem cannot reach the items once they are
    // detached; RemoveSubItems leaves deleting them to the caller.
    std::unique_ptr<CKDebugUIMenuItem> first(menu.GetSubItem(0)), second(menu.GetSubItem(1));
    menu.RemoveSubItems();
    EXPECT_EQ(menu.GetSelectedIndex(), 0);
    EXPECT_EQ(menu.GetSelectedSubItem(), nullptr);

    CKDebugUIList list;
    list.SetSize(100, 50);
    Fill(list, 10);
    list.SetSelectedItem(8);
    list.DeleteItems();
    Fill(list, 2);
    EXPECT_EQ(list.GetSelectedItem(), 0);
    // Draw and OnEnter both use the selection, so an index left at 8 would have no row behind it.
    list.Draw(&m_Painter);
    list.OnEnter();
    EXPECT_EQ(m_Manager.m_Commands.back(), "ROW 0");
    list.SetSelectedItem(1);
    std::unique_ptr<CKDebugUIListItem> row(list.GetItem(1));
    list.RemoveItem(row.get());
    EXPECT_EQ(list.GetSelectedItem(), 0);
    list.Draw(&m_Painter);
    EXPECT_TRUE(asserts.m_Reports.empty());
}

TEST_F(DebugMenus, ListDrawsTheRowsAroundTheSelectionClippedToItself)
{
    CKDebugUIList list;
    Fill(list, 20);
    list.SetPosition(10, 100);
    list.SetSize(50, 55); // rows = 55 / 11 = 5
    list.SetSelectedItem(10);
    list.Draw(&m_Painter);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"row 8", "row 9", "row 10", "row 11", "row 12"}));
    // Five rows of 12 less the last gap end at 100 + 60 - 2 = 158, a little beyond the list's own
    // 155, where the texts are clipped. The background also reaches 10 further right than the
    // list's width of 50.
    EXPECT_EQ(m_Painter.m_Log.front(), "FillRect(10,100,70,158,9)");
    EXPECT_EQ(m_Painter.Calls("FillRect").size(), 4u); // background, both strips, the selection
    // Row 10 is the third of the five shown, at 100 + 2 * 12 = 124; colour 10 marks a selection
    // without focus.
    EXPECT_EQ(m_Painter.Calls("FillRect(10,124,70,134,10)").size(), 1u);
    EXPECT_EQ(m_Painter.Calls("DrawTextClipped(row 10").front(), "DrawTextClipped(row 10,10,124,10,100,60,155,0)");
    EXPECT_EQ(m_Painter.Calls("DrawLine").size(), 4u);

    // Focused: the selection bar takes colour 1; at the end only the upper
    // strip remains.
    list.SetFocus();
    // The view now ends with the last item: rows 15 to 19, the selection fifth at 100 + 4 * 12 =
    // 148. Nothing follows, so one strip and its two lines go.
    list.SetSelectedItem(19);
    m_Painter.Clear();
    m_Painter.m_DrawnTexts.clear();
    list.Draw(&m_Painter);
    EXPECT_EQ(Rows().back(), "row 19");
    EXPECT_EQ(m_Painter.Calls("FillRect(10,148,70,158,1)").size(), 1u);
    EXPECT_EQ(m_Painter.Calls("DrawLine").size(), 2u);
    list.KillFocus();
}

TEST(DebugMenusWithoutManager, EnterStillActivatesButRunsNothing)
{
    uitest::CAssertRecorder asserts;
    CKDebugUIMenuItem menu;
    auto* item = new CKDebugUIMenuItemOnOff("x", false, "X", 0);
    menu.AddSubItem(item);
    // The item flips its state even though its command cannot be run; reaching for the manager
    // gives only a report.
    menu.OnEnter();
    EXPECT_TRUE(item->IsOn());
    EXPECT_TRUE(asserts.Reported("m_Instance"));
}

} // namespace
