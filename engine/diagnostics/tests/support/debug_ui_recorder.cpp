/*
 * Turns painter calls into lines of text, so that tests can compare drawing as strings, and stands
 * in for the desktop and manager that host the debug UI. Each painter call formats its arguments
 * through the small helpers at the top and appends one line to the log; drawn texts also go to a
 * list of their own. The desktop owns the windows handed to it and deletes them. The assertion
 * recorder swaps in a handler that writes to a file-wide pointer, so one recorder at a time is the
 * rule.
 */
#include "tests/support/debug_ui_recorder.h"

#include "jx_diagnostics/assert/jx_assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace uitest
{

namespace
{
// The %g format drops trailing zeros, so 5.0 is logged as "5" and 0.5 as "0.5"; expected strings
// have to be written that way.
std::string Number(f32 v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// Index -1 selects the custom colour, which is logged as two hex digits per channel: red 255,
// green 0, blue 128, alpha 255 gives "#ff0080ff". With any other index the colour argument is left
// out of the log.
std::string Colour(s32 index, CKDebugUIColor c)
{
    if (index != -1)
        return std::to_string(index);
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", c.m_Red, c.m_Green, c.m_Blue, c.m_Alpha);
    return text;
}

std::string Join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : ",") + p;
    return out;
}

// The assertion handler is a plain function pointer and cannot carry an object, so the live
// recorder's list is reached through this pointer. Null means that nobody is recording.
std::vector<std::string>* g_Reports = nullptr;
bool KeepReport(const char* text)
{
    if (g_Reports != nullptr)
        g_Reports->emplace_back(text);
    return false;
}
} // namespace

void CRecordingPainter::DrawFrame(f32 l, f32 t, f32 r, f32 b, s32 i, CKDebugUIColor c)
{
    m_Log.push_back("DrawFrame(" + Join({Number(l), Number(t), Number(r), Number(b), Colour(i, c)}) + ")");
}

void CRecordingPainter::FillRect(f32 l, f32 t, f32 r, f32 b, s32 i, CKDebugUIColor c)
{
    m_Log.push_back("FillRect(" + Join({Number(l), Number(t), Number(r), Number(b), Colour(i, c)}) + ")");
}

void CRecordingPainter::DrawTextScaled(const char* text, f32 x, f32 y, f32 scale, s32 i, CKDebugUIColor c)
{
    m_DrawnTexts.emplace_back(text);
    m_Log.push_back("DrawTextScaled(" + Join({std::string(text), Number(x), Number(y), Number(scale), Colour(i, c)}) +
                    ")");
}

void CRecordingPainter::DrawText(const char* text, f32 x, f32 y, s32 i, CKDebugUIColor c)
{
    m_DrawnTexts.emplace_back(text);
    m_Log.push_back("DrawText(" + Join({std::string(text), Number(x), Number(y), Colour(i, c)}) + ")");
}

void CRecordingPainter::DrawTextClipped(const char* text, f32 x, f32 y, f32 l, f32 t, f32 r, f32 b, s32 i,
                                        CKDebugUIColor c)
{
    m_DrawnTexts.emplace_back(text);
    m_Log.push_back(
        "DrawTextClipped(" +
        Join({std::string(text), Number(x), Number(y), Number(l), Number(t), Number(r), Number(b), Colour(i, c)}) +
        ")");
}

void CRecordingPainter::GetTextSizeScaled(const char* text, f32 scale, f32* width, f32* height)
{
    // Measuring is logged on request only, so that logs normally hold just the drawing and
    // clipping calls.
    if (m_LogMeasures)
        m_Log.push_back("GetTextSizeScaled(" + Join({std::string(text), Number(scale)}) + ")");
    // Either result may be left out by passing null. With the default sizes, "Hello" at scale 2 is
    // 5 * 6 * 2 = 60 wide and 20 high.
    if (width != nullptr)
        *width = f32(std::strlen(text)) * m_CharWidth * scale;
    if (height != nullptr)
        *height = m_TextHeight * scale;
}

void CRecordingPainter::GetTextSize(const char* text, f32* width, f32* height)
{
    if (m_LogMeasures)
        m_Log.push_back("GetTextSize(" + std::string(text) + ")");
    if (width != nullptr)
        *width = f32(std::strlen(text)) * m_CharWidth;
    if (height != nullptr)
        *height = m_TextHeight;
}

void CRecordingPainter::DrawPicture(const char* name, f32 l, f32 t, f32 r, f32 b)
{
    m_Log.push_back("DrawPicture(" + Join({std::string(name), Number(l), Number(t), Number(r), Number(b)}) + ")");
}

void CRecordingPainter::DrawLine(f32 x0, f32 y0, f32 x1, f32 y1, s32 i, CKDebugUIColor c)
{
    m_Log.push_back("DrawLine(" + Join({Number(x0), Number(y0), Number(x1), Number(y1), Colour(i, c)}) + ")");
}

void CRecordingPainter::PushClip(f32 l, f32 t, f32 r, f32 b)
{
    m_Log.push_back("PushClip(" + Join({Number(l), Number(t), Number(r), Number(b)}) + ")");
}

void CRecordingPainter::PopClip()
{
    m_Log.push_back("PopClip()");
}

std::vector<std::string> CRecordingPainter::Calls(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& call : m_Log)
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    return out;
}

std::vector<std::string> CRecordingPainter::Texts() const
{
    return m_DrawnTexts;
}

CTestDesktop::CTestDesktop() : m_MainMenu(std::make_unique<CKDebugUIMenuItem>()) {}

CTestDesktop::~CTestDesktop()
{
    // Runs in the destructor's body, so the windows go while the main menu and the lists still
    // exist.
    DeleteWindows();
}

CKDebugUIMenuItem* CTestDesktop::AddMenu(const char* displayText, const char* command, u32 userValue)
{
    return m_MainMenu->AddMenu(displayText, command, userValue);
}

void CTestDesktop::AddWindow(CKDebugUIWindow* window, bool flag)
{
    // The two lists grow together, so the flag at an index belongs to the window at the same
    // index.
    m_Windows.push_back(window);
    m_AddFlags.push_back(flag);
}

bool CTestDesktop::IsActivationBlocked(bool)
{
    // Counts the question itself, whatever the answer, and ignores the flag; tests choose the
    // answer through m_Blocked.
    ++m_Activations;
    return m_Blocked;
}

CKDebugUIWindow* CTestDesktop::FindWindow(const char* name)
{
    // Compares the whole text with regard to case and returns the first match, so a later window
    // with the same text is not found.
    for (CKDebugUIWindow* w : m_Windows)
        if (std::strcmp(w->GetText(), name) == 0)
            return w;
    return nullptr;
}

void CTestDesktop::ShowWindow(CKDebugUIWindow* window)
{
    window->SetVisible(true);
    window->Activate();
}

void CTestDesktop::DeleteWindows()
{
    for (CKDebugUIWindow* w : m_Windows)
        delete w;
    // Emptying the list after the deletes lets a test call this early: the destructor's own call
    // then finds nothing left to delete.
    m_Windows.clear();
    m_AddFlags.clear();
}

void CTestManager::ExecuteCommand(const char* line)
{
    // The line is stored before it is offered, so a command that no plug-in accepts is still on
    // record.
    m_Commands.emplace_back(line);
    for (CKDebugPlugin* plugin : m_Plugins)
        if (plugin->ExecuteCommand(line))
            return;
}

CAssertRecorder::CAssertRecorder()
{
    // The list is set before the handler goes in, so no report is lost. The destructor undoes both
    // in reverse order, and the handler never writes to a list that is gone.
    g_Reports = &m_Reports;
    m_Previous = KSetAssertHandler(&KeepReport);
}

CAssertRecorder::~CAssertRecorder()
{
    KSetAssertHandler(m_Previous);
    g_Reports = nullptr;
}

bool CAssertRecorder::Reported(const std::string& expression) const
{
    // The expression is searched for together with its single quotes, so asking for "p" does not
    // match a report that names 'ptr'.
    return std::any_of(m_Reports.begin(), m_Reports.end(),
                       [&](const std::string& r) { return r.find("'" + expression + "'") != std::string::npos; });
}

} // namespace uitest
