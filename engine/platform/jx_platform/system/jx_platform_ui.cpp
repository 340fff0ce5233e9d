/*
 * Turns action queries into dialog answers, draws the dialogs as 2-D quads and text, and looks up
 * their localised texts. The Draw methods open a CSection, which begins 2-D drawing when built and
 * ends it when it goes out of scope, and they draw nothing without a display. The Update methods
 * write to the caller's variables; the letter the keyboard offers is static, so it is shared
 * between dialogs and survives from one to the next. Fixed captions go by index through
 * CPlatformTexts. The content manager owns the contents added to it and finishes a request before
 * returning.
 */
#include "jx_platform/system/jx_platform_ui.h"

#include "jx_platform/system/jx_platform_seams.h"

#include <algorithm>
#include <cstring>

namespace KPlatformUtility
{
namespace
{

// The position is the index callers pass, so entries must not be reordered: the drawing code below
// asks for 2, 5, 6, 7 and 8 by number. An identifier may occur twice, as at 4 and 14.
const u32 kTextIds[CPlatformTexts::kCount] = {
    0x1402000, 0x1402001, 0x1402002, 0x1402003, 0x1402004, 0x1403006, 0x1404000, 0x1404001, 0x1404002,
    0x1404003, 0x1403001, 0x1403002, 0x140300A, 0x1402005, 0x1402004, 0x1402006, 0x2003007, 0x2003015,
    0x2003016, 0x1402007, 0x1402008, 0x1405000, 0x1405001, 0x1405002, 0x1405003, 0x1405000, 0x1405001,
    0x1405004, 0x1405005, 0x1403008, 0x140300B, 0x140300C, 0x140300D, 0x140300E, 0x1407000,
};

// Colours are ARGB: opaque white, and black at alpha 0x80, which lets about half of the picture
// through.
const u32 kWhite = 0xFFFFFFFF;
const u32 kPanel = 0x80000000;

// Reads as not pressed while no platform system exists.
bool Pressed(s32 profile, u32 action)
{
    CPlatformSystem* system = CPlatformSystem::GetInstance();
    return system && system->IsActionPressed(profile, action);
}

// One 2-D section of the display; nothing without a display.
class CSection
{
public:
    CSection() : m_Draw(GetPlatformDraw())
    {
        if (m_Draw)
            m_Draw->Begin2D();
    }
    ~CSection()
    {
        if (m_Draw)
            m_Draw->End2D();
    }
    // Test this before any other member: the rest use m_Draw without checking it.
    explicit operator bool() const { return m_Draw != nullptr; }
    f32 W() const { return m_Draw->GetWidth(); }
    f32 H() const { return m_Draw->GetHeight(); }
    void Text(f32 x, f32 y, const char* text, u32 argb = kWhite) { m_Draw->DrawText(x, y, text ? text : "", argb); }
    void Quad(f32 x, f32 y, f32 w, f32 h, u32 argb) { m_Draw->DrawQuad(x, y, w, h, argb); }
    // A quad is placed by its centre, so a full-size one at the middle covers the screen.
    void Panel() { m_Draw->DrawQuad(0.5f * W(), 0.5f * H(), W(), H(), kPanel); }
    void PlatformText(f32 x, f32 y, u32 index, u32 argb = kWhite)
    {
        CKStrUTF8 text;
        if (CPlatformTexts* texts = CPlatformTexts::GetInstance())
            texts->GetText(index, text);
        Text(x, y, text.GetText(), argb);
    }

private:
    IPlatformDraw* m_Draw;
};

} // namespace

// Sets confirmed and cancelled but never clears them, so the caller resets them before each use.
// Only buttons == 1 has a choice to move: selection 0 or 1, and either direction wraps to the
// other.
void CPlatformUI::UpdateMessageBox(s32 profile, s32 buttons, s32& selection, bool& confirmed, bool& cancelled)
{
    if (buttons == 1)
    {
        if (Pressed(profile, eActionRight))
            selection = 1 - selection;
        if (Pressed(profile, eActionLeft))
            selection = selection == 0 ? 1 : selection - 1;
    }
    if (Pressed(profile, eActionConfirm))
        confirmed = true;
    if (Pressed(profile, eActionCancel))
        cancelled = true;
}

void CPlatformUI::DrawMessageBox(const char* caption, const char* text, s32 buttons, s32 selection)
{
    CSection s;
    if (!s)
        return;
    s.Panel();
    s.Text(0.5f * s.W(), 0.1f * s.H(), caption);
    s.Text(0.5f * s.W(), 0.5f * s.H(), text);
    if (buttons == 1)
    {
        s.PlatformText(0.25f * s.W(), 0.75f * s.H(), 7);
        s.PlatformText(0.75f * s.W(), 0.75f * s.H(), 8);
        // The arrow sits 5 % of the width left of its label: 0.2 for the label at 0.25, 0.7 for
        // the one at 0.75.
        s.Text((selection == 0 ? 0.2f : 0.7f) * s.W(), 0.75f * s.H(), "->");
        return;
    }
    s.PlatformText(0.5f * s.W(), 0.75f * s.H(), 6);
    s.Text(0.4f * s.W(), 0.75f * s.H(), "->");
}

// Up and down turn the letter, wrapping between 0 and 25; left and right move the cursor. With
// maxLength 16 the cursor stops at 15 and the terminator lands at 16, so text needs maxLength + 1
// bytes, and two when maxLength is 0.
void CPlatformUI::UpdateKeyboard(s32 profile, u32 maxLength, char* text, u32& cursor, bool& confirmed, bool& cancelled)
{
    if (Pressed(profile, eActionDown))
        s_KeyboardLetter = s_KeyboardLetter == 0 ? 25 : s_KeyboardLetter - 1;
    if (Pressed(profile, eActionUp))
        s_KeyboardLetter = s_KeyboardLetter == 25 ? 0 : s_KeyboardLetter + 1;
    if (Pressed(profile, eActionLeft) && cursor > 0)
        --cursor;
    // The test for zero comes first because maxLength - 1 would wrap round to a huge unsigned
    // number.
    if (Pressed(profile, eActionRight) && maxLength > 0 && cursor < maxLength - 1)
        ++cursor;
    // Written on every update, pressed or not: the letter at the cursor is replaced and what
    // follows it is cut off, so moving left shortens the text.
    text[cursor] = char('A' + s_KeyboardLetter);
    text[cursor + 1] = 0;
    if (Pressed(-1, eActionConfirm))
        confirmed = true;
    if (Pressed(-1, eActionCancel))
        cancelled = true;
}

void CPlatformUI::DrawKeyboard(const char* caption, const char* text, bool)
{
    CSection s;
    if (!s)
        return;
    s.Panel();
    s.Quad(0.5f * s.W(), 0.5f * s.H(), 0.8f * s.W(), 0.1f * s.H(), 0xFF0000FF);
    s.Text(0.5f * s.W(), 0.1f * s.H(), caption);
    s.Text(0.5f * s.W(), 0.5f * s.H(), text);
}

// Assigns all four flags afresh, unlike the message box and keyboard updates, which only set
// theirs.
void CPlatformUI::UpdateProfileChooser(bool& confirm, bool& cancel, bool& up, bool& down)
{
    up = Pressed(-1, eActionUp);
    down = Pressed(-1, eActionDown);
    confirm = Pressed(-1, eActionConfirm);
    cancel = Pressed(-1, eActionCancel);
}

void CPlatformUI::DrawProfileChooser(const std::vector<CKStrUTF8>& names, s32 selected, bool)
{
    CSection s;
    if (!s)
        return;
    s.Panel();
    for (size_t i = 0; i < names.size(); ++i)
        s.Text(0.5f * s.W(), 0.1f * s.H() * f32(i + 1), names[i].GetText());
    // The row after the names is the extra entry, chosen when selected equals names.size(): with
    // three names, selected 3 puts the arrow at 0.4 of the height.
    s.PlatformText(0.5f * s.W(), 0.1f * s.H() * f32(names.size() + 1), 2);
    s.Text(0.4f * s.W(), 0.1f * s.H() * f32(selected + 1), "->");
}

void CPlatformUI::DrawNotice(const char* text)
{
    CSection s;
    if (s)
        s.Text(0.5f * s.W(), 0.9f * s.H(), text);
}

void CPlatformUI::DrawStorageIndicator(s32 state)
{
    const char* text = state == 2 ? "Saving" : state == 3 ? "Loading" : nullptr;
    if (text == nullptr)
        return;
    CSection s;
    if (s)
        s.Text(0.8f * s.W(), 0.1f * s.H(), text);
}

void CPlatformUI::DrawTimedNotice(f32 opacity)
{
    CSection s;
    if (!s)
        return;
    // Clamped first, since converting a negative float to u32 is undefined. An opacity of 0.5
    // gives alpha 127, hence 0x7FFFFFFF.
    f32 clamped = std::min(std::max(opacity, 0.0f), 1.0f);
    u32 alpha = u32(clamped * 255.0f);
    s.PlatformText(0.5f * s.W(), 0.5f * s.H(), 5, (alpha << 24) | 0x00FFFFFF);
}

CPlatformTexts::CPlatformTexts()
{
    std::memcpy(m_Ids, kTextIds, sizeof(m_Ids));
}

void CPlatformTexts::GetText(u32 index, CKStrUTF8& out) const
{
    if (index >= kCount)
    {
        out.AssignUTF8("__NoText");
        return;
    }
    out.AssignUTF8("");
    ITextLookup* lookup = GetTextLookup();
    // Emptied again on failure, in case the lookup wrote to out before giving up.
    if (lookup == nullptr || !lookup->GetText(m_Ids[index], out))
        out.AssignUTF8("");
}

// A null name or text becomes empty, but id must point at four words.
CContent::CContent(const char* name, const u32 id[4], const char* text)
{
    m_ContentName.AssignUTF8(name ? name : "");
    std::memcpy(m_ContentId, id, sizeof(m_ContentId));
    m_ContentText.AssignUTF8(text ? text : "");
}

void CContent::GetId(u32 out[4]) const
{
    std::memcpy(out, m_ContentId, sizeof(m_ContentId));
}

CContentManager::CContentManager()
{
    m_Contents.reserve(10);
}

CContentManager::~CContentManager()
{
    // The manager owns what AddContent accepted.
    for (CContent* content : m_Contents)
        delete content;
}

s32 CContentManager::CompleteAtOnce()
{
    // The task is started and ended within the call, so the result is already set when the request
    // returns.
    StartTask(eTaskSave);
    EndTask(eResultSuccess);
    return 0;
}

s32 CContentManager::Request1(s32)
{
    return CompleteAtOnce();
}

s32 CContentManager::Request2(s32)
{
    return CompleteAtOnce();
}

s32 CContentManager::Request3(s32, s32)
{
    return CompleteAtOnce();
}

s32 CContentManager::Request4(s32, s32)
{
    return CompleteAtOnce();
}

// On false the caller still owns the content.
bool CContentManager::AddContent(CContent* content)
{
    if (content == nullptr || m_Contents.size() >= kMaxContents)
        return false;
    m_Contents.push_back(content);
    return true;
}

// Only the pointers move: indices passed to GetContent change meaning, while pointers already
// handed out stay valid.
void CContentManager::SortContents()
{
    // Lexicographic on the four words: a strict weak order, as the sort needs.
    std::sort(m_Contents.begin(), m_Contents.end(),
              [](const CContent* a, const CContent* b)
              {
                  u32 x[4], y[4];
                  a->GetId(x);
                  b->GetId(y);
                  return std::lexicographical_compare(x, x + 4, y, y + 4);
              });
}

} // namespace KPlatformUtility
