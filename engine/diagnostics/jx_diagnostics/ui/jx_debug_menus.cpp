// Menus and lists of the debug UI toolkit.
//
// Selections are kept inside their items: taking items out clamps them, and
// stepping through a list wraps with a floor modulo, so a selection never
// names a row that is not there.
#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <algorithm>
#include <cctype>

namespace
{
// Value-initialised colour that goes with a colour index in the draw calls below, where index 9
// fills panels and index 1 the focused selection.
constexpr CKDebugUIColor NO_MENU_COLOUR{};

// Breaks only if KAssertFailed returns true. Execution continues after it, so each caller needs
// its own way out once the condition has failed.
void CheckMenu(const char* condition)
{
    if (KAssertFailed(__FILE__, __LINE__, condition, nullptr))
        KDebugBreak();
}

// a mod n in [0, n) for n > 0.
s32 FloorMod(s32 a, s32 n)
{
    // The C++ remainder takes the sign of the dividend: -1 % 5 is -1, which becomes 4 once n is
    // added.
    const s32 r = a % n;
    return r < 0 ? r + n : r;
}

// Returns a negative, zero or positive value like strcmp, and a text sorts before any longer text
// it begins. Neither pointer may be null.
int CompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // The cast matters because char may be signed, and std::tolower is undefined for negative
        // values other than EOF.
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        // Testing only ca for the terminator is enough: if b ends first, the two characters
        // already differ.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// In-place quicksort over the inclusive range [low, high]. It is not stable, so items with equal
// texts may change order. Recursing only into the smaller side keeps the stack depth logarithmic
// even for badly split input.
void SortByText(CKDebugUIMenuItem** items, s32 low, s32 high)
{
    while (low < high)
    {
        // The pivot is the text itself, not an index, so it stays the same while the swaps move
        // item pointers around.
        const char* pivot = items[low + (high - low) / 2]->GetDisplayText();
        s32 i = low;
        s32 j = high;
        while (i <= j)
        {
            // Both scans stop on texts equal to the pivot, which keeps them inside the range
            // without a bounds test.
            while (CompareNoCase(items[i]->GetDisplayText(), pivot) < 0)
                ++i;
            while (CompareNoCase(items[j]->GetDisplayText(), pivot) > 0)
                --j;
            // Equal positions are swapped too, so that i and j always pass each other. For c, a, b
            // the pivot is a: the first swap gives a, c, b with i = 1 and j = 0, and the range 1
            // to 2 is then sorted to b, c.
            if (i <= j)
                std::swap(items[i++], items[j--]);
        }
        // The smaller side recursively, the larger one in the loop.
        if (j - low < high - i)
        {
            SortByText(items, low, j);
            low = i;
        }
        else
        {
            SortByText(items, i, high);
            high = j;
        }
    }
}

// Two strokes from the tip at (x, tipY) to (x - 3, baseY) and (x + 3, baseY).
void DrawChevron(CKDebugUIPainter* painter, f32 x, f32 tipY, f32 baseY)
{
    painter->DrawLine(x, tipY, x - 3.0f, baseY, 0, NO_MENU_COLOUR);
    painter->DrawLine(x, tipY, x + 3.0f, baseY, 0, NO_MENU_COLOUR);
}

void ExecuteCommandLine(const char* line)
{
    // Without a manager the line is dropped, though the item has by then been activated and its
    // listeners told.
    if (CKDebugUIManager* manager = KDebugUIGetManager())
        manager->ExecuteCommand(line);
}
} // namespace

// ---------------------------------------------------------------------------
// Menu item

CKDebugUIMenuItem::CKDebugUIMenuItem() : m_SubItems(1, MAX_SUB_ITEMS), m_Selected(0), m_Open(false) {}

CKDebugUIMenuItem::CKDebugUIMenuItem(const char* displayText, const char* command, u32 userValue) : CKDebugUIMenuItem()
{
    m_DisplayText.Assign(displayText);
    m_Command.Assign(command);
    m_UserValue = userValue;
}

// An item owns the sub-items still attached to it, and deleting them takes their own sub-items
// along.
CKDebugUIMenuItem::~CKDebugUIMenuItem()
{
    DeleteSubItems();
}

// Open sub-menus close first, so focus that a child hands back to this item can be passed on to
// its parent in the same call.
void CKDebugUIMenuItem::Close()
{
    m_Open = false;
    for (CKDebugUIMenuItem* item : m_SubItems)
        if (item->IsOpen())
            item->Close();
    if (m_HasFocus && m_Parent != nullptr)
        m_Parent->SetFocus();
}

// The selection keeps its row number, whichever item the sort puts there.
void CKDebugUIMenuItem::SortSubItems()
{
    if (m_SubItems.GetCount() > 1)
        SortByText(m_SubItems.GetData(), 0, s32(m_SubItems.GetCount()) - 1);
}

// Detaches the sub-items without deleting them, so the caller must hold on to them or they leak.
void CKDebugUIMenuItem::RemoveSubItems()
{
    while (m_SubItems.GetCount() != 0)
        RemoveSubItem(m_SubItems.Back());
    m_Selected = 0;
}

void CKDebugUIMenuItem::DeleteSubItems()
{
    while (m_SubItems.GetCount() != 0)
    {
        CKDebugUIMenuItem* item = m_SubItems.Back();
        // Detaching comes before the delete, so the array never holds a pointer to a destroyed
        // item.
        RemoveSubItem(item);
        delete item;
    }
    m_Selected = 0;
}

// Does not delete the item; ownership passes to the caller. Don't rely on the order of the
// remaining sub-items afterwards.
void CKDebugUIMenuItem::RemoveSubItem(CKDebugUIMenuItem* item)
{
    const u32 at = m_SubItems.Find(item);
    // A failed search gives an index at or past the count, so removing an item that is not here
    // does nothing.
    if (at >= m_SubItems.GetCount())
        return;
    item->SetParent(nullptr);
    m_SubItems.RemoveAtSwap(at);
    ClampSelection();
}

// On success this menu owns the item. Adding one that is already here succeeds without a second
// entry, while null or a full array gives false and leaves ownership with the caller.
bool CKDebugUIMenuItem::AddSubItem(CKDebugUIMenuItem* item)
{
    if (item == nullptr || m_SubItems.Contains(item))
        return item != nullptr;
    if (m_SubItems.PushBack(item) == nullptr)
    {
        CheckMenu("m_Count<m_Size");
        return false;
    }
    item->SetParent(this);
    return true;
}

// The returned item belongs to this menu, so callers must not delete it while it is attached. Null
// means there was no room, and the new item is already freed.
CKDebugUIMenuItem* CKDebugUIMenuItem::AddItem(const char* displayText, const char* command, u32 userValue)
{
    auto* item = new CKDebugUIMenuItem(displayText, command, userValue);
    if (!AddSubItem(item))
    {
        delete item;
        return nullptr;
    }
    return item;
}

// Unlike Select, this tells no listener. With 4 sub-items, 9 becomes 3 and -2 becomes 0.
void CKDebugUIMenuItem::SetSelectedIndex(s32 index)
{
    m_Selected = index;
    ClampSelection();
}

void CKDebugUIMenuItem::ClampSelection()
{
    const s32 count = s32(m_SubItems.GetCount());
    // The empty case is split off because std::clamp is undefined when its upper bound, here -1,
    // lies below the lower one.
    m_Selected = count == 0 ? 0 : std::clamp(m_Selected, 0, count - 1);
}

CKDebugUIMenuItem* CKDebugUIMenuItem::GetSelectedSubItem() const
{
    // An empty menu keeps its selection at 0, a row it does not have, so callers test the result
    // for null.
    return m_Selected >= 0 ? GetSubItem(u32(m_Selected)) : nullptr;
}

void CKDebugUIMenuItem::Measure(CKDebugUIPainter* painter)
{
    f32 w = 0, h = 0;
    painter->GetTextSize(m_DisplayText.GetText(), &w, &h);
    // The extra 8 units leave room for the ">" that DrawItem puts on items with sub-items.
    m_Size = CKVector2(HasSubItems() ? w + 8.0f : w, h);
}

void CKDebugUIMenuItem::DrawItem(CKDebugUIPainter* painter)
{
    // The parent's Draw stores its panel width before drawing rows, so the markers line up at the
    // right edge: x = 20 and width 100 put ">" at 112.
    const f32 pw = m_Parent != nullptr ? m_Parent->GetSize().x : m_Size.x;
    painter->DrawText(m_DisplayText.GetText(), m_Position.x + 5.0f, m_Position.y, m_TextColorIndex, m_TextColor);
    if (HasSubItems())
        painter->DrawText(">", m_Position.x + pw - 8.0f, m_Position.y, m_TextColorIndex, m_TextColor);
}

// Draws the sub-items, not this item's own row, as a panel with its corner at m_Position, then any
// open sub-menu beside it. The first pass measures the visible rows, since the background must be
// filled before any text is drawn over it.
void CKDebugUIMenuItem::Draw(CKDebugUIPainter* painter)
{
    const s32 count = s32(m_SubItems.GetCount());
    const s32 visible = std::min(count, s32(MAX_VISIBLE));
    const f32 x = m_Position.x;
    f32 y0 = m_Position.y;
    const f32 screenHeight = f32(painter->GetScreenHeight());
    // An estimate of 10 units a row, made before the rows are measured. Five rows need 60, so on a
    // screen 480 high a panel at 450 moves up to 420.
    const f32 needed = f32(visible) * 10.0f + 10.0f;
    if (screenHeight - y0 < needed)
        y0 = screenHeight - needed;
    // Scrolls to keep the selection near the middle, without running past either end. If
    // MAX_VISIBLE were 20, with 50 items, selection 30 would start at row 20, and selection 48 at
    // row 30 instead of 38.
    s32 first = std::max(m_Selected - s32(MAX_VISIBLE / 2), 0);
    if (first > count - s32(MAX_VISIBLE))
        first = std::max(count - s32(MAX_VISIBLE), 0);

    f32 w = m_Size.x;
    f32 total = 0;
    for (s32 i = first; i < first + visible; ++i)
    {
        CKDebugUIMenuItem* item = m_SubItems[u32(i)];
        item->Measure(painter);
        w = std::max(w, item->GetSize().x);
        total += item->GetSize().y + 2.0f;
    }
    const f32 width = w + 10.0f;
    // Must be set before the rows are drawn, because DrawItem reads this width through the parent.
    m_Size = CKVector2(width, total);
    painter->FillRect(x, y0, x + width, y0 + total + 3.0f, 9, NO_MENU_COLOUR);
    const f32 cx = x + width / 2.0f;
    // Strips with chevrons outside the panel show that rows are scrolled out of view above or
    // below.
    if (first > 0)
    {
        painter->FillRect(x, y0 - 6.0f, x + width, y0, 9, NO_MENU_COLOUR);
        DrawChevron(painter, cx, y0 - 5.0f, y0 - 2.0f);
    }
    if (first + visible < count)
    {
        painter->FillRect(x, y0 + total, x + width, y0 + total + 6.0f, 9, NO_MENU_COLOUR);
        DrawChevron(painter, cx, y0 + total + 5.0f, y0 + total + 2.0f);
    }
    f32 dy = 0;
    for (s32 i = first; i < first + visible; ++i)
    {
        CKDebugUIMenuItem* item = m_SubItems[u32(i)];
        // Copied because an open item's Draw replaces its size with that of its whole panel, while
        // dy must advance by the row height.
        const CKVector2 measured = item->GetSize();
        const f32 h = measured.y;
        if (i == m_Selected)
            painter->FillRect(x, y0 + dy, x + width, y0 + dy + h, 1, NO_MENU_COLOUR);
        item->SetPosition(x, y0 + dy);
        item->DrawItem(painter);
        if (item->IsOpen())
        {
            // The item's position now serves as the corner of its own panel, to the right of this
            // one and level with its row.
            item->SetPosition(x + width, y0 + dy);
            item->SetSize(measured.x, measured.y);
            item->Draw(painter);
        }
        dy += h + 2.0f;
    }
}

void CKDebugUIMenuItem::OnEnter()
{
    CKDebugUIMenuItem* item = GetSelectedSubItem();
    if (item == nullptr)
        return;
    // The line is copied first: the listeners may rebuild the menu.
    CKStr command(item->GetCommand());
    // Activation runs first, so listeners and the command find a radio item already switched. The
    // item is not touched after the notification, as a listener may have deleted it.
    item->OnActivated();
    NotifyItemExecuted(item);
    ExecuteCommandLine(command.GetText());
}

void CKDebugUIMenuItem::OnBack()
{
    Close();
    // Close hands focus up only if this item had it; here the parent gets it in either case.
    if (m_Parent != nullptr)
        m_Parent->SetFocus();
}

void CKDebugUIMenuItem::OnLeft()
{
    OnBack();
}

void CKDebugUIMenuItem::OnRight()
{
    CKDebugUIMenuItem* item = GetSelectedSubItem();
    // An item needs at least one sub-item before listeners are asked to fill it, so a menu filled
    // on demand must start with a placeholder.
    if (item == nullptr || !item->HasSubItems())
        return;
    NotifySubMenuOpened(item);
    // A listener may have emptied this menu while filling the item.
    if (GetSelectedSubItem() != item)
        return;
    item->Open();
    item->SetFocus();
}

// Shared by the movement keys. Listeners are called after the selection is stored, even if it did
// not change.
void CKDebugUIMenuItem::Select(s32 index)
{
    if (m_SubItems.GetCount() == 0)
        return;
    m_Selected = index;
    ClampSelection();
    NotifyItemHighlighted(GetSelectedSubItem());
}

void CKDebugUIMenuItem::OnDown()
{
    const s32 count = s32(m_SubItems.GetCount());
    if (count != 0)
        Select((m_Selected + 1) % count);
}

void CKDebugUIMenuItem::OnUp()
{
    const s32 count = s32(m_SubItems.GetCount());
    // Adding count first keeps the dividend from going negative: with 5 items, row 0 gives 4 % 5,
    // the last row.
    if (count != 0)
        Select((m_Selected + count - 1) % count);
}

// Paging stops at the ends instead of wrapping as single steps do.
void CKDebugUIMenuItem::OnPageUp()
{
    Select(std::max(m_Selected - 10, 0));
}

void CKDebugUIMenuItem::OnPageDown()
{
    // An empty menu passes -1 here, which Select ignores.
    Select(std::min(m_Selected + 10, s32(m_SubItems.GetCount()) - 1));
}

// ---------------------------------------------------------------------------
// Radio and on/off items

CKDebugUIMenuItemRadio::CKDebugUIMenuItemRadio(const char* displayText, bool checked, const char* command, u32 extra)
    : CKDebugUIMenuItem(displayText, command, 0), m_Checked(checked)
{
    (void)extra;
}

// All radio items under one parent form a single group, even with other kinds of item between
// them, so separate groups need separate parents.
void CKDebugUIMenuItemRadio::OnActivated()
{
    if (m_Parent != nullptr)
    {
        const u32 count = m_Parent->GetChildCount();
        for (u32 i = 0; i < count; ++i)
        {
            CKDebugUIControl* sibling = m_Parent->GetChild(i);
            if (sibling == nullptr)
            {
                CheckMenu("radio");
                continue;
            }
            if (sibling == this)
                continue;
            if (auto* radio = dynamic_cast<CKDebugUIMenuItemRadio*>(sibling))
                radio->SetChecked(false);
        }
    }
    SetChecked(true);
    m_ActivatedValue = m_UserValue;
}

void CKDebugUIMenuItemRadio::Measure(CKDebugUIPainter* painter)
{
    CKDebugUIMenuItem::Measure(painter);
    // Room for the "o" drawn at the right edge when checked.
    m_Size.x += 10.0f;
}

void CKDebugUIMenuItemRadio::DrawItem(CKDebugUIPainter* painter)
{
    const f32 pw = m_Parent != nullptr ? m_Parent->GetSize().x : m_Size.x;
    painter->DrawText(m_DisplayText.GetText(), m_Position.x + 5.0f, m_Position.y, 0, NO_MENU_COLOUR);
    if (m_Checked)
        painter->DrawText("o", m_Position.x + pw - 8.0f, m_Position.y, 0, NO_MENU_COLOUR);
}

CKDebugUIMenuItemOnOff::CKDebugUIMenuItemOnOff(const char* displayText, bool on, const char* command, u32 userValue)
    : CKDebugUIMenuItem(displayText, command, userValue), m_On(on)
{
}

void CKDebugUIMenuItemOnOff::Measure(CKDebugUIPainter* painter)
{
    CKDebugUIMenuItem::Measure(painter);
    m_Size.x += 10.0f;
}

void CKDebugUIMenuItemOnOff::DrawItem(CKDebugUIPainter* painter)
{
    const f32 pw = m_Parent != nullptr ? m_Parent->GetSize().x : m_Size.x;
    painter->DrawText(m_DisplayText.GetText(), m_Position.x + 5.0f, m_Position.y, 0, NO_MENU_COLOUR);
    if (m_On)
        painter->DrawText("#", m_Position.x + pw - 8.0f, m_Position.y, 0, NO_MENU_COLOUR);
}

// ---------------------------------------------------------------------------
// List

CKDebugUIList::CKDebugUIList() : m_SelectedItem(0), m_Items(0, MAX_ITEMS) {}

// The list owns its attached items, as a menu does its sub-items.
CKDebugUIList::~CKDebugUIList()
{
    DeleteItems();
}

CKDebugUIListItem* CKDebugUIList::AddItem(const char* displayText, const char* command, u32 userValue)
{
    auto* item = new CKDebugUIListItem(displayText, command, userValue);
    if (!AddItem(item))
    {
        delete item;
        return nullptr;
    }
    return item;
}

void CKDebugUIList::SetSelectedItem(s32 index)
{
    m_SelectedItem = index;
    ClampSelection();
}

// Follows the same ownership and duplicate rules as AddSubItem.
bool CKDebugUIList::AddItem(CKDebugUIListItem* item)
{
    if (item == nullptr || m_Items.Contains(item))
        return item != nullptr;
    if (m_Items.PushBack(item) == nullptr)
    {
        CheckMenu("m_Count<m_Size");
        return false;
    }
    item->SetParent(this);
    return true;
}

void CKDebugUIList::RemoveItem(CKDebugUIListItem* item)
{
    const u32 at = m_Items.Find(item);
    if (at >= m_Items.GetCount())
        return;
    item->SetParent(nullptr);
    m_Items.RemoveAtSwap(at);
    ClampSelection();
}

// Detaches every item without deleting any; whoever calls this takes over ownership.
void CKDebugUIList::RemoveItems()
{
    for (CKDebugUIListItem* item : m_Items)
        item->SetParent(nullptr);
    m_Items.Clear();
    m_SelectedItem = 0;
}

void CKDebugUIList::DeleteItems()
{
    while (m_Items.GetCount() != 0)
    {
        CKDebugUIListItem* item = m_Items.Back();
        RemoveItem(item);
        delete item;
    }
    m_SelectedItem = 0;
}

void CKDebugUIList::ClampSelection()
{
    const s32 count = s32(m_Items.GetCount());
    m_SelectedItem = count == 0 ? 0 : std::clamp(m_SelectedItem, 0, count - 1);
}

void CKDebugUIList::Step(s32 delta)
{
    const s32 count = s32(m_Items.GetCount());
    // Guards the modulo, which is undefined for a count of zero.
    if (count == 0)
        return;
    // Steps may be larger than one: from row 1 of 5, a delta of -3 gives -2, which wraps to row 3.
    m_SelectedItem = FloorMod(m_SelectedItem + delta, count);
}

void CKDebugUIList::OnEnter()
{
    // Also covers the empty list, where the selection is 0 and so is the count.
    if (m_SelectedItem < 0 || u32(m_SelectedItem) >= m_Items.GetCount())
        return;
    CKDebugUIListItem* item = m_Items[u32(m_SelectedItem)];
    // Copied before the listeners run, since they may delete the item that holds the text.
    CKStr command(item->GetCommand());
    item->OnActivated();
    NotifyItemExecuted(item);
    ExecuteCommandLine(command.GetText());
}

// Unlike a menu panel, the list keeps the size it was given and shows as many rows as fit its
// height.
void CKDebugUIList::Draw(CKDebugUIPainter* painter)
{
    const s32 count = s32(m_Items.GetCount());
    if (count != 0 && (m_SelectedItem < 0 || m_SelectedItem >= count))
    {
        CheckMenu("m_SelectedItem>=0 && m_SelectedItem<m_Items.GetCount()");
        ClampSelection();
    }
    const f32 x = m_Position.x;
    const f32 y = m_Position.y;
    const f32 w = m_Size.x;
    const f32 h = m_Size.y;
    f32 lineHeight = 0;
    painter->GetTextSize("A", nullptr, &lineHeight);
    // The test prevents a division by zero. A height of 100 with lines of 9 gives 10 rows.
    const s32 rows = lineHeight + 1.0f > 0.0f ? s32(h / (lineHeight + 1.0f)) : 0;
    s32 shown = std::min(rows, count);
    s32 first = std::max(m_SelectedItem - rows / 2, 0);
    // Keeps the last page full: with 10 rows, 30 items and selection 28, first drops from 23 to
    // 20. With more rows than items the limit would be negative, so it is skipped.
    if (rows <= count)
        first = std::min(first, count - rows);
    // Cuts the number to the items from first onwards, so the loops below stay inside the array.
    shown = std::max(std::min(shown, count - first), 0);

    // Rows are measured before drawing because the highlight and the advance to the next row use
    // the item's height.
    for (s32 i = first; i < first + shown; ++i)
        m_Items[u32(i)]->Measure(painter);
    const f32 right = x + w + 10.0f;
    painter->FillRect(x, y, right, y + h + 3.0f, 9, NO_MENU_COLOUR);
    const f32 cx = x + (w + 10.0f) / 2.0f;
    if (first > 0)
    {
        painter->FillRect(x, y - 6.0f, right, y, 9, NO_MENU_COLOUR);
        DrawChevron(painter, cx, y - 5.0f, y - 2.0f);
    }
    if (first + shown < count)
    {
        painter->FillRect(x, y + h, right, y + h + 6.0f, 9, NO_MENU_COLOUR);
        DrawChevron(painter, cx, y + h + 5.0f, y + h + 2.0f);
    }
    f32 dy = 0;
    for (s32 i = first; i < first + shown; ++i)
    {
        CKDebugUIListItem* item = m_Items[u32(i)];
        const f32 itemHeight = item->GetSize().y;
        // The selected row stays marked without focus, in a different colour index.
        if (i == m_SelectedItem)
            painter->FillRect(x, y + dy, right, y + dy + itemHeight, m_HasFocus ? 1 : 10, NO_MENU_COLOUR);
        item->SetPosition(x, y + dy);
        item->DrawItem(painter);
        dy += itemHeight + 2.0f;
    }
}

CKDebugUIListItem::CKDebugUIListItem(const char* displayText, const char* command, u32 userValue)
{
    m_DisplayText.Assign(displayText);
    m_Command.Assign(command);
    m_UserValue = userValue;
}

void CKDebugUIListItem::Measure(CKDebugUIPainter* painter)
{
    f32 w = 0, h = 0;
    painter->GetTextSize(m_DisplayText.GetText(), &w, &h);
    m_Size = CKVector2(w, h);
}

// Clips the text to the list's rectangle, so long lines don't run out of it. Without a parent the
// clip rectangle has no area.
void CKDebugUIListItem::DrawItem(CKDebugUIPainter* painter)
{
    f32 left = m_Position.x, top = m_Position.y, right = left, bottom = top;
    if (m_Parent != nullptr)
    {
        const CKVector2& p = m_Parent->GetPosition();
        const CKVector2 s = m_Parent->GetSize();
        left = p.x;
        top = p.y;
        right = p.x + s.x;
        bottom = p.y + s.y;
    }
    painter->DrawTextClipped(m_DisplayText.GetText(), m_Position.x, m_Position.y, left, top, right, bottom, 0,
                             NO_MENU_COLOUR);
}
