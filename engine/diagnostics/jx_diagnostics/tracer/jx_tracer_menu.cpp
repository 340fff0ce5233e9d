/*
 * Shows the tracer's switches as menu items and flips them from command lines. TracerAddMainMenu
 * places the entry under a fixed user value, by which TracerFillMenu recognises it and rebuilds
 * its items from the tracer's present state. Each switch item carries a "TRACER ..." line in the
 * form that TracerCommand parses, so menu and typed commands end in the same setters.
 */
#include "jx_diagnostics/tracer/jx_tracer_menu.h"

#include "jx_diagnostics/plugin/jx_debug_plugin.h"
#include "jx_diagnostics/tracer/jx_tracer.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace
{
const char* NameOr(const char* name, const char* fallback)
{
    return name != nullptr && name[0] != 0 ? name : fallback;
}

// A decimal number at the cursor; false when there is none.
bool ReadNumber(const char* text, s32* out)
{
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || value < -0x7FFFFFFFL || value > 0x7FFFFFFFL)
        return false;
    *out = s32(value);
    return true;
}

// Reads the number and inverts the switch it names. With a count of 6, "2" flips entry 2, while
// "6" or "abc" gives the warning with the range 0 to 5. The callbacks are plain function pointers,
// so the lambdas passed in cannot capture and fetch the tracer again.
void Flip(const char* what, const char* rest, s32 count, bool (*get)(s32), void (*set)(s32, bool))
{
    s32 n = 0;
    if (!ReadNumber(rest, &n) || n < 0 || n >= count)
    {
        KTrace(KDebug::eDefaultChannel, KDebug::eTypeWarning, "TRACER %s: '%s' is not a number from 0 to %d", what,
               rest, count - 1);
        return;
    }
    set(n, !get(n));
}
} // namespace

void TracerAddMainMenu(CKDebugUIMenuItem* root)
{
    if (root == nullptr)
        return;
    if (CKDebugUIMenuItem* item = root->AddMenu("Tracer", nullptr, KDebug::TRACER_MENU_ID))
        item->AddItem("Dummy", nullptr, 0);
}

bool TracerFillMenu(CKDebugUIMenuItem* item)
{
    if (item == nullptr || item->GetUserValue() != KDebug::TRACER_MENU_ID)
        return false;
    KDebug::CTracer& tracer = KDebug::GetTracer();
    // Dropping the old items first removes the placeholder and keeps a second opening from listing
    // the switches twice.
    item->DeleteSubItems();
    auto* enable = new CKDebugUIMenuItemOnOff("Enable", tracer.IsEnabled(), "TRACER ENABLE", 0);
    // A full menu refuses the item and leaves it with the caller, who must delete it.
    if (!item->AddSubItem(enable))
        delete enable;
    char command[64];
    if (CKDebugUIMenuItem* types = item->AddItem("Types", nullptr, 0))
    {
        for (s32 t = 0; t < KDebug::eTypeCount; ++t)
        {
            std::snprintf(command, sizeof command, "TRACER TYPE %d", t);
            auto* on = new CKDebugUIMenuItemOnOff(NameOr(tracer.GetTypeName(t), "Unknown"), tracer.IsTypeEnabled(t),
                                                  command, 0);
            if (!types->AddSubItem(on))
                delete on;
        }
    }
    if (CKDebugUIMenuItem* channels = item->AddItem("Channels", nullptr, 0))
    {
        for (s32 c = 0; c < tracer.GetNextFreeChannel(); ++c)
        {
            std::snprintf(command, sizeof command, "TRACER CHANNEL %d", c);
            // Channel 0 has an empty name in the tracer, so it gets its label here.
            const char* name = c == 0 ? "Default" : NameOr(tracer.GetChannelName(c), "Unknown");
            auto* on = new CKDebugUIMenuItemOnOff(name, tracer.IsChannelEnabled(c), command, 0);
            if (!channels->AddSubItem(on))
                delete on;
        }
    }
    return true;
}

bool TracerCommand(const char* line)
{
    const char* cursor = line;
    if (!MatchCommandToken(&cursor, "TRACER"))
        return false;
    KDebug::CTracer& tracer = KDebug::GetTracer();
    if (MatchCommandToken(&cursor, "ENABLE"))
    {
        tracer.SetEnabled(!tracer.IsEnabled());
    }
    else if (MatchCommandToken(&cursor, "TYPE"))
    {
        Flip(
            "TYPE", cursor, KDebug::eTypeCount, [](s32 n) { return KDebug::GetTracer().IsTypeEnabled(n); },
            [](s32 n, bool on) { KDebug::GetTracer().SetTypeEnabled(n, on); });
    }
    else if (MatchCommandToken(&cursor, "CHANNEL"))
    {
        Flip(
            "CHANNEL", cursor, tracer.GetNextFreeChannel(),
            [](s32 n) { return KDebug::GetTracer().IsChannelEnabled(n); },
            [](s32 n, bool on) { KDebug::GetTracer().SetChannelEnabled(n, on); });
    }
    return false;
}
