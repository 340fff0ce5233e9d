/*
 * Shows the dialog state in a GTK window and writes the selections back. StartGtk has to succeed
 * first; Run then builds the widgets, turns its own main loop until a button, a key or the
 * window's close box calls End, copies the four selections into the state and tears everything
 * down. The widgets exist only during Run, in m_Widgets, so the query and control methods do
 * something only when called from within it, for instance from the idle hook.
 */
#include "stargle/stargle_view_gtk.h"

#include "stargle/stargle_logo.h"

#include <gtk/gtk.h>

namespace Stargle
{

// Everything that belongs to one Run. The signal handlers and the idle source hold a raw pointer
// to it, so it must outlive them. Labels and lists share one index: resolution, windowed, vertical
// sync, language.
struct CGtkDialogView::SWidgets
{
    GtkWidget* m_Window = nullptr;
    GtkWidget* m_Logo = nullptr;
    GtkWidget* m_Group = nullptr;
    GtkWidget* m_Buttons[2] = {};
    GtkWidget* m_Labels[4] = {};
    GtkWidget* m_Lists[4] = {};
    GMainLoop* m_Loop = nullptr;
    EDialogEnd m_End = EDialogEnd::Quit;
    CGtkDialogView* m_View = nullptr;
    CGtkDialogView::FIdleHook m_Hook = nullptr;
    void* m_HookUser = nullptr;
    guint m_HookSource = 0;
};

namespace
{

using SWidgets = CGtkDialogView::SWidgets;

// Rows of the display options and the language row, in dialog order.
const s32 kListIds[4] = {CONTROL_RESOLUTION, CONTROL_WINDOWED, CONTROL_VSYNC, CONTROL_LANGUAGE};
// Must keep the order of kListIds and of the arrays in Build and Run, since a position found here
// indexes m_Labels directly.
const s32 kLabelIds[4] = {CONTROL_RESOLUTION_LABEL, CONTROL_WINDOWED_LABEL, CONTROL_VSYNC_LABEL,
                          CONTROL_LANGUAGE_LABEL};

s32 IndexOf(const s32 (&ids)[4], s32 id)
{
    for (s32 i = 0; i < 4; ++i)
        if (ids[i] == id)
            return i;
    return -1;
}

// Only records the result and stops the loop; the window stays alive because Run still has to read
// the lists.
void End(SWidgets* w, EDialogEnd end)
{
    w->m_End = end;
    if (w->m_Loop != nullptr && g_main_loop_is_running(w->m_Loop))
        g_main_loop_quit(w->m_Loop);
}

void OnLaunch(GtkButton*, gpointer data)
{
    End(static_cast<SWidgets*>(data), EDialogEnd::Launch);
}

void OnQuit(GtkButton*, gpointer data)
{
    End(static_cast<SWidgets*>(data), EDialogEnd::Quit);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    End(static_cast<SWidgets*>(data), EDialogEnd::Quit);
    // TRUE keeps GTK from destroying the window on its own, before Run has read the selections.
    return TRUE;
}

// This handler sits on the window and runs before the focused widget sees the key, so Enter
// launches even with the focus on Quit. FALSE passes other keys on.
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data)
{
    SWidgets* w = static_cast<SWidgets*>(data);
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter)
    {
        End(w, EDialogEnd::Launch);
        return TRUE;
    }
    if (event->keyval == GDK_KEY_Escape)
    {
        End(w, EDialogEnd::Quit);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* MakeList(const SDialogList& list)
{
    GtkWidget* combo = gtk_combo_box_text_new();
    for (const std::string& item : list.m_Items)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item.c_str());
    // An index of -1 leaves the box without a selection. Rows keep the order of m_Items, so the
    // active row can later be copied back as m_Selected.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), list.m_Selected);
    return combo;
}

GtkWidget* MakeLabel(const std::string& text)
{
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    return label;
}

// Counterpart of the new[] in MakeLogo; the pixbuf calls it when its last reference goes.
void FreePixels(guchar* pixels, gpointer)
{
    delete[] pixels;
}

GtkWidget* MakeLogo()
{
    std::vector<u8> rgb = Stargle::MakeLogo();
    // The pixbuf uses the buffer without copying it, and the vector ends with this function, so
    // the pixels need a heap copy of their own.
    guchar* pixels = new guchar[rgb.size()];
    std::copy(rgb.begin(), rgb.end(), pixels);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, LOGO_WIDTH, LOGO_HEIGHT,
                                                 LOGO_WIDTH * 3, &FreePixels, nullptr);
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    // The image holds its own reference; this drops ours, so the pixels go with the widget.
    g_object_unref(pixbuf);
    return image;
}

void Build(SWidgets* w, const SDialogState& state)
{
    w->m_Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(w->m_Window);
    gtk_window_set_title(window, state.m_Caption.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(window), 10);

    const SDialogList* lists[4] = {&state.m_Resolution, &state.m_Windowed, &state.m_VSync, &state.m_Language};
    const std::string* labels[4] = {&state.m_ResolutionLabel, &state.m_WindowedLabel, &state.m_VSyncLabel,
                                    &state.m_LanguageLabel};
    for (s32 i = 0; i < 4; ++i)
    {
        w->m_Lists[i] = MakeList(*lists[i]);
        w->m_Labels[i] = MakeLabel(*labels[i]);
    }

    GtkWidget* options = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(options), 4);
    gtk_grid_set_column_spacing(GTK_GRID(options), 8);
    gtk_container_set_border_width(GTK_CONTAINER(options), 6);
    // Only the first three rows go into the frame; the language, index 3, is placed below it in
    // the outer grid.
    for (s32 i = 0; i < 3; ++i)
    {
        gtk_grid_attach(GTK_GRID(options), w->m_Labels[i], 0, i, 1, 1);
        gtk_grid_attach(GTK_GRID(options), w->m_Lists[i], 1, i, 1, 1);
    }
    w->m_Group = gtk_frame_new(state.m_DisplayOptions.c_str());
    gtk_container_add(GTK_CONTAINER(w->m_Group), options);

    w->m_Buttons[0] = gtk_button_new_with_label(state.m_Launch.c_str());
    w->m_Buttons[1] = gtk_button_new_with_label(state.m_Quit.c_str());
    // GTK accepts a widget in gtk_window_set_default only when it can be a default.
    gtk_widget_set_can_default(w->m_Buttons[0], TRUE);
    g_signal_connect(w->m_Buttons[0], "clicked", G_CALLBACK(OnLaunch), w);
    g_signal_connect(w->m_Buttons[1], "clicked", G_CALLBACK(OnQuit), w);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    w->m_Logo = MakeLogo();
    // The logo spans three rows in column 0; to its right come the frame, the language row and the
    // buttons.
    gtk_grid_attach(GTK_GRID(grid), w->m_Logo, 0, 0, 1, 3);
    gtk_grid_attach(GTK_GRID(grid), w->m_Group, 1, 0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), w->m_Labels[3], 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w->m_Lists[3], 2, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w->m_Buttons[0], 1, 2, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w->m_Buttons[1], 2, 2, 1, 1);
    gtk_container_add(GTK_CONTAINER(window), grid);
    gtk_window_set_default(window, w->m_Buttons[0]);

    g_signal_connect(w->m_Window, "delete-event", G_CALLBACK(OnDelete), w);
    g_signal_connect(w->m_Window, "key-press-event", G_CALLBACK(OnKey), w);
}

gboolean RunIdleHook(gpointer data)
{
    SWidgets* w = static_cast<SWidgets*>(data);
    // Cleared before the hook runs: returning G_SOURCE_REMOVE ends the source, and Run must not
    // remove it a second time.
    w->m_HookSource = 0;
    w->m_Hook(*w->m_View, w->m_HookUser);
    return G_SOURCE_REMOVE;
}

} // namespace

bool StartGtk(int* argc, char*** argv)
{
    if (!DisplayUsable())
        return false;
    // Has to come before the init call, which would otherwise set the process's C locale from the
    // environment.
    gtk_disable_setlocale();
    return gtk_init_check(argc, argv) != FALSE;
}

// Defined here, below SWidgets, because deleting one needs the complete type.
CGtkDialogView::CGtkDialogView() = default;
CGtkDialogView::~CGtkDialogView() = default;

// Run copies the hook when it starts, so a hook set during a Run first counts for the next one.
void CGtkDialogView::SetIdleHook(FIdleHook hook, void* user)
{
    m_IdleHook = hook;
    m_IdleUser = user;
}

EDialogEnd CGtkDialogView::Run(SDialogState& state)
{
    m_Widgets.reset(new SWidgets());
    SWidgets* w = m_Widgets.get();
    w->m_View = this;
    Build(w, state);
    gtk_widget_show_all(w->m_Window);
    w->m_Loop = g_main_loop_new(nullptr, FALSE);
    w->m_Hook = m_IdleHook;
    w->m_HookUser = m_IdleUser;
    if (w->m_Hook != nullptr)
        w->m_HookSource = g_idle_add(&RunIdleHook, w);
    g_main_loop_run(w->m_Loop);
    // If the dialog ended before the hook ran, the source is still queued and would fire in the
    // event loop below.
    if (w->m_HookSource != 0)
        g_source_remove(w->m_HookSource);

    // Copied back for Quit as well; the caller decides by the returned value whether to use them.
    // This must precede the destroy.
    SDialogList* lists[4] = {&state.m_Resolution, &state.m_Windowed, &state.m_VSync, &state.m_Language};
    for (s32 i = 0; i < 4; ++i)
        lists[i]->m_Selected = gtk_combo_box_get_active(GTK_COMBO_BOX(w->m_Lists[i]));
    EDialogEnd end = w->m_End;
    gtk_widget_destroy(w->m_Window);
    g_main_loop_unref(w->m_Loop);
    // Handles what the destroy left pending, so that the window really disappears before Run
    // returns.
    while (gtk_events_pending())
        gtk_main_iteration();
    m_Widgets.reset();
    return end;
}

void CGtkDialogView::ShowError(const char* title, const char* text)
{
    // The text goes in as an argument, not as the format, so a percent sign in it is shown as it
    // is.
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(box), title);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

std::string CGtkDialogView::GetText(s32 control) const
{
    if (!m_Widgets)
        return std::string();
    const SWidgets* w = m_Widgets.get();
    const char* text = nullptr;
    if (control == CONTROL_CAPTION)
        text = gtk_window_get_title(GTK_WINDOW(w->m_Window));
    else if (control == CONTROL_LAUNCH || control == CONTROL_QUIT)
        text = gtk_button_get_label(GTK_BUTTON(w->m_Buttons[control - CONTROL_LAUNCH]));
    else if (control == CONTROL_GROUP)
        text = gtk_frame_get_label(GTK_FRAME(w->m_Group));
    else if (IndexOf(kLabelIds, control) >= 0)
        text = gtk_label_get_text(GTK_LABEL(w->m_Labels[IndexOf(kLabelIds, control)]));
    else if (IndexOf(kListIds, control) >= 0)
    {
        // GTK returns a new string here, null without a selection; it is copied and then freed,
        // unlike the borrowed texts above.
        gchar* active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(w->m_Lists[IndexOf(kListIds, control)]));
        std::string result = active != nullptr ? active : "";
        g_free(active);
        return result;
    }
    return text != nullptr ? text : "";
}

s32 CGtkDialogView::GetSelected(s32 list) const
{
    s32 i = IndexOf(kListIds, list);
    return m_Widgets && i >= 0 ? gtk_combo_box_get_active(GTK_COMBO_BOX(m_Widgets->m_Lists[i])) : -1;
}

s32 CGtkDialogView::GetItemCount(s32 list) const
{
    s32 i = IndexOf(kListIds, list);
    if (!m_Widgets || i < 0)
        return 0;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(m_Widgets->m_Lists[i]));
    // A null parent counts the top-level rows, which are the list's items.
    return gtk_tree_model_iter_n_children(model, nullptr);
}

void CGtkDialogView::Select(s32 list, s32 item)
{
    s32 i = IndexOf(kListIds, list);
    if (m_Widgets && i >= 0)
        gtk_combo_box_set_active(GTK_COMBO_BOX(m_Widgets->m_Lists[i]), item);
}

void CGtkDialogView::Click(s32 button)
{
    // Emits the same signal as a real click, so it ends Run through OnLaunch or OnQuit.
    if (m_Widgets && (button == CONTROL_LAUNCH || button == CONTROL_QUIT))
        gtk_button_clicked(GTK_BUTTON(m_Widgets->m_Buttons[button - CONTROL_LAUNCH]));
}

void CGtkDialogView::GetLogoSize(s32* width, s32* height) const
{
    *width = *height = 0;
    if (!m_Widgets)
        return;
    GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(m_Widgets->m_Logo));
    if (pixbuf != nullptr)
    {
        *width = gdk_pixbuf_get_width(pixbuf);
        *height = gdk_pixbuf_get_height(pixbuf);
    }
}

} // namespace Stargle
