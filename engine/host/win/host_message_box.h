// Error boxes. Any thread, and valid before Runtime::Init. The text always
// goes to standard error as "title: text"; a box is shown only when the
// policy allows it and a display is usable. Never call from a signal handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace JxHost::Win
{

class Window;

enum class BoxPolicy
{
    Show,   // show a box when a display is usable
    Record, // keep the call for inspection, show nothing (tests)
    Never,  // standard error only
};

struct RecordedBox
{
    std::string m_Title;
    std::string m_Text;
    bool m_HasOwner = false;
};

class MessageBox
{
public:
    // Title and text are UTF-8. The owner is used on the main thread only.
    static void ShowError(const char* title, const char* text, const Window* owner = nullptr);

    static void SetPolicy(BoxPolicy policy);
    static BoxPolicy GetPolicy();
    static std::vector<RecordedBox> TakeRecorded();
    // Replaces the system box (null restores it); gets whether an owner window was passed.
    using Presenter = std::function<void(const char* title, const char* text, bool hasOwner)>;
    static void SetPresenter(Presenter presenter);

    // Main thread only (elsewhere nothing): shows the cursor, frees the mouse
    // and hides the window, so that a box of a fatal error can be seen.
    static void PrepareForFatalBox();
};

} // namespace JxHost::Win
