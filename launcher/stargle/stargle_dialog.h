// The dialog as data: its texts and its four lists (resolution, windowed
// mode, vertical sync, language) with their selections, built from the
// settings and read back into them. Every rule of the dialog lives here, so
// a view only shows the lists and reports the selections.
#pragma once

#include "stargle/stargle_config.h"
#include "stargle/stargle_strings.h"

#include <string>
#include <vector>

namespace Stargle
{

struct SVideoMode
{
    u32 m_Width = 0;
    u32 m_Height = 0;
    u32 m_BitsPerPixel = 0;
    bool m_Desktop = false; // the adapter's current mode
};

struct SDialogList
{
    std::vector<std::string> m_Items;
    s32 m_Selected = -1; // -1: nothing selected
};

struct SDialogState
{
    std::string m_Caption;
    std::string m_Launch, m_Quit, m_DisplayOptions;
    std::string m_ResolutionLabel, m_WindowedLabel, m_VSyncLabel, m_LanguageLabel;
    SDialogList m_Resolution, m_Windowed, m_VSync, m_Language;
};

// Modes narrower than 640 x 480 are never listed; a listed mode has an
// aspect ratio below 1.7777878 (16:9 and narrower), 32 bits per pixel and
// fits the desktop mode (the first mode with the desktop flag; without one
// the size is not limited). The item matching the settings' size is
// selected (the last one when several match), else the desktop item, else
// the first item.
SDialogList BuildResolutionList(const std::vector<SVideoMode>& modes, const SLauncherSettings& settings);

// Fills every text and list. A language not set (-1) is set from the locale
// first; only English, French and German have items, so the others show no
// selection.
SDialogState BuildDialogState(SLauncherSettings& settings, const std::vector<SVideoMode>& modes,
                              const SStringTable& strings, s32 localeNumber);

// The selections back into the settings: vertical sync, full screen,
// language (-1 without a selection) and the "<width>x<height>" of the
// selected resolution (a value that does not parse keeps its old value).
void ReadDialogState(const SDialogState& state, SLauncherSettings& settings);

} // namespace Stargle
