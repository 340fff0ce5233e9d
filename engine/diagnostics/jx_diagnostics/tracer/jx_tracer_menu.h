// The "Tracer" entry of the debug main menu and the TRACER command: the
// master switch, the six message types and the channels as on/off items.
#pragma once

#include "jx_core/base/jx_types.h"

class CKDebugUIMenuItem;

namespace KDebug
{
constexpr u32 TRACER_MENU_ID = 'DTRA';
}

// "Tracer" with a placeholder entry, so that it can be opened.
void TracerAddMainMenu(CKDebugUIMenuItem* root);
// Fills the "Tracer" sub-menu when it opens; false for any other item.
bool TracerFillMenu(CKDebugUIMenuItem* item);
// "TRACER ENABLE", "TRACER TYPE <n>", "TRACER CHANNEL <n>" flip a switch; a
// number outside the table, or none, changes nothing and is traced as a
// warning. Always false, so that other handlers still see the line.
bool TracerCommand(const char* line);
