// The dialog's GTK 3 view: a modal, fixed-size window with the logo, the
// display options (resolution, windowed mode, vertical sync), the language
// and the two buttons. Enter launches, Escape and closing the window quit.
// The view holds no rule of its own: it shows an SDialogState and leaves
// the selections in it.
#pragma once

#include "stargle/stargle_app.h"

#include <memory>
#include <string>

namespace Stargle
{

// Starts GTK without letting it change the process's locale (numbers are
// read in the C locale). False when there is no display to use.
bool StartGtk(int* argc, char*** argv);

// Control ids of the dialog: buttons 1 (launch) and 2 (quit), the group 4,
// the labels 1008, 7, 1010 and 6, the lists 1000 (resolution), 1004
// (windowed), 1002 (vertical sync) and 1003 (language); 3 is the caption.
enum : s32
{
    CONTROL_LAUNCH = 1,
    CONTROL_QUIT = 2,
    CONTROL_CAPTION = 3,
    CONTROL_GROUP = 4,
    CONTROL_LANGUAGE_LABEL = 6,
    CONTROL_WINDOWED_LABEL = 7,
    CONTROL_RESOLUTION = 1000,
    CONTROL_VSYNC = 1002,
    CONTROL_LANGUAGE = 1003,
    CONTROL_WINDOWED = 1004,
    CONTROL_RESOLUTION_LABEL = 1008,
    CONTROL_VSYNC_LABEL = 1010,
};

class CGtkDialogView : public IDialogView
{
public:
    CGtkDialogView();
    ~CGtkDialogView() override;

    EDialogEnd Run(SDialogState& state) override;
    void ShowError(const char* title, const char* text) override;

    // Called once from the main loop after the window is shown (used to
    // drive the dialog without a user).
    typedef void (*FIdleHook)(CGtkDialogView& view, void* user);
    void SetIdleHook(FIdleHook hook, void* user);

    // While Run runs: what a control shows, a list's selected item (-1:
    // none), an item count, and the user's actions.
    std::string GetText(s32 control) const;
    s32 GetSelected(s32 list) const;
    s32 GetItemCount(s32 list) const;
    void Select(s32 list, s32 item);
    void Click(s32 button);
    // The logo's size in pixels (0 x 0 while not running).
    void GetLogoSize(s32* width, s32* height) const;

    struct SWidgets;

private:
    std::unique_ptr<SWidgets> m_Widgets;
    FIdleHook m_IdleHook = nullptr;
    void* m_IdleUser = nullptr;
};

} // namespace Stargle
