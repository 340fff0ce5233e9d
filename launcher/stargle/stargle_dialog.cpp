/*
 * Turns the launcher settings into the dialog's texts and lists, and the selections back into
 * settings. BuildDialogState settles a missing language first, then fills the lists;
 * ReadDialogState later maps the selected positions back. Both directions rely on the same item
 * order: No is 0, Yes is 1, and kLanguageOfItem ties language items to language indices. The
 * resolution is the exception, since it is parsed from the text of its own item.
 */
#include "stargle/stargle_dialog.h"

#include "stargle/stargle_locale.h"

#include <cstdio>

namespace Stargle
{
namespace
{

// Language item -> language index.
const s32 kLanguageOfItem[] = {0, 1, 3};

s32 ItemOfLanguage(s32 language)
{
    for (s32 i = 0; i < 3; ++i)
        if (kLanguageOfItem[i] == language)
            return i;
    return -1;
}

bool IsListed(const SVideoMode& mode, const SVideoMode* desktop)
{
    if (mode.m_Width < 640 || mode.m_Height < 480 || mode.m_BitsPerPixel != 32)
        return false;
    // The limit lies just above 16:9: 1920x1080 gives 1.7777778 and passes, 1366x768 gives 1.7786
    // and is dropped. The height check above keeps the divisor from being zero.
    if (double(mode.m_Width) / double(mode.m_Height) >= 1.7777878)
        return false;
    return desktop == nullptr || (mode.m_Width <= desktop->m_Width && mode.m_Height <= desktop->m_Height);
}

const SVideoMode* FindDesktop(const std::vector<SVideoMode>& modes)
{
    for (const SVideoMode& mode : modes)
        if (mode.m_Desktop && mode.m_Width >= 640 && mode.m_Height >= 480)
            return &mode;
    return nullptr;
}

SDialogList YesNoList(const SStringTable& strings, bool yes)
{
    SDialogList list;
    list.m_Items = {GetString(strings, STRING_NO), GetString(strings, STRING_YES)};
    list.m_Selected = yes ? 1 : 0;
    return list;
}

} // namespace

SDialogList BuildResolutionList(const std::vector<SVideoMode>& modes, const SLauncherSettings& settings)
{
    SDialogList list;
    const SVideoMode* desktop = FindDesktop(modes);
    // A position in the filtered list, not in modes; it stays 0 when the desktop mode itself is
    // not listed.
    s32 fallback = 0;
    bool matched = false;
    for (const SVideoMode& mode : modes)
    {
        if (!IsListed(mode, desktop))
            continue;
        char text[32];
        std::snprintf(text, sizeof text, "%ux%u", mode.m_Width, mode.m_Height);
        s32 item = s32(list.m_Items.size());
        list.m_Items.push_back(text);
        // Widened to 64 bits so that a negative setting cannot equal a large unsigned size.
        if (s64(mode.m_Width) == settings.m_Width && s64(mode.m_Height) == settings.m_Height)
        {
            list.m_Selected = item;
            matched = true;
        }
        else if (!matched && mode.m_Desktop)
            fallback = item;
    }
    if (!matched && !list.m_Items.empty())
        list.m_Selected = fallback;
    return list;
}

SDialogState BuildDialogState(SLauncherSettings& settings, const std::vector<SVideoMode>& modes,
                              const SStringTable& strings, s32 localeNumber)
{
    SDialogState state;
    state.m_Caption = GetString(strings, STRING_CAPTION);
    state.m_Launch = GetString(strings, STRING_LAUNCH);
    state.m_Quit = GetString(strings, STRING_QUIT);
    state.m_DisplayOptions = GetString(strings, STRING_DISPLAY_OPTIONS);
    state.m_ResolutionLabel = GetString(strings, STRING_RESOLUTION);
    state.m_WindowedLabel = GetString(strings, STRING_WINDOWED);
    state.m_VSyncLabel = GetString(strings, STRING_VSYNC);
    state.m_LanguageLabel = GetString(strings, STRING_LANGUAGE);

    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
    // and the a of "ais" is one.
    state.m_Language.m_Items = {"English",
                                "Fran\xC3\xA7"
                                "ais",
                                "Deutsch"};
    if (settings.m_Language == -1)
        settings.m_Language = LanguageFromLocale(localeNumber);
    state.m_Language.m_Selected = ItemOfLanguage(settings.m_Language);
    state.m_VSync = YesNoList(strings, settings.m_VSync);
    // The dialog asks for windowed mode, the setting stores full screen, so the value is inverted
    // here and again in ReadDialogState.
    state.m_Windowed = YesNoList(strings, !settings.m_Fullscreen);
    state.m_Resolution = BuildResolutionList(modes, settings);
    return state;
}

void ReadDialogState(const SDialogState& state, SLauncherSettings& settings)
{
    settings.m_VSync = state.m_VSync.m_Selected == 1;
    settings.m_Fullscreen = state.m_Windowed.m_Selected == 0;
    s32 item = state.m_Language.m_Selected;
    settings.m_Language = item >= 0 && item < 3 ? kLanguageOfItem[item] : -1;
    const SDialogList& resolution = state.m_Resolution;
    // Without a valid resolution item the old size stays; the other three settings are already
    // written by now.
    if (resolution.m_Selected < 0 || resolution.m_Selected >= s32(resolution.m_Items.size()))
        return;
    int width = 0, height = 0;
    int parsed = std::sscanf(resolution.m_Items[size_t(resolution.m_Selected)].c_str(), "%dx%d", &width, &height);
    if (parsed >= 1)
        settings.m_Width = width;
    if (parsed >= 2)
        settings.m_Height = height;
}

} // namespace Stargle
