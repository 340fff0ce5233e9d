/*
 * Reports an error on standard error and then, if policy and display allow, in a box. ShowError
 * reads the policy and presenter from one shared state under its mutex, and the setters change
 * them under the same mutex.
 */
#include "host/win/host_message_box.h"

#include <cstdio>
#include <mutex>

#include "host/win/host_runtime.h"
#include "host/win/host_win_native.h"

namespace JxHost::Win
{
namespace
{

struct BoxState
{
    std::mutex m_Mutex;
    BoxPolicy m_Policy = BoxPolicy::Show;
    std::vector<RecordedBox> m_Recorded;
    MessageBox::Presenter m_Presenter;
};

BoxState& State()
{
    static BoxState* state = new BoxState; // outlives every static destructor that reports an error
    return *state;
}

} // namespace

void MessageBox::ShowError(const char* title, const char* text, const Window* owner)
{
    title = title ? title : "";
    text = text ? text : "";
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);

    BoxState& s = State();
    Presenter presenter;
    {
        std::lock_guard<std::mutex> lock(s.m_Mutex);
        if (s.m_Policy == BoxPolicy::Record)
        {
            // Recording comes before the display test, so it also works where no box could be
            // shown.
            s.m_Recorded.push_back({title, text, owner != nullptr && Runtime::IsMainThread()});
            return;
        }
        if (s.m_Policy == BoxPolicy::Never)
            return;
        // The presenter is copied here and called after the lock is released. A box can stay open
        // for long, and a presenter that calls back into MessageBox would otherwise block on the
        // mutex.
        presenter = s.m_Presenter;
    }
    if (!Runtime::DisplayUsable())
        return;
    // The thread test comes first, so the owner is not touched from another thread.
    const Window* usedOwner = Runtime::IsMainThread() && owner && owner->IsOpen() ? owner : nullptr;
    if (presenter)
    {
        presenter(title, text, usedOwner != nullptr);
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, usedOwner ? NativeWindow(*usedOwner) : nullptr);
}

void MessageBox::SetPolicy(BoxPolicy policy)
{
    std::lock_guard<std::mutex> lock(State().m_Mutex);
    State().m_Policy = policy;
}

BoxPolicy MessageBox::GetPolicy()
{
    std::lock_guard<std::mutex> lock(State().m_Mutex);
    return State().m_Policy;
}

std::vector<RecordedBox> MessageBox::TakeRecorded()
{
    std::lock_guard<std::mutex> lock(State().m_Mutex);
    std::vector<RecordedBox> out;
    // The swap empties the stored list, so each recorded box is handed out once.
    out.swap(State().m_Recorded);
    return out;
}

void MessageBox::SetPresenter(Presenter presenter)
{
    std::lock_guard<std::mutex> lock(State().m_Mutex);
    State().m_Presenter = std::move(presenter);
}

void MessageBox::PrepareForFatalBox()
{
    if (!Runtime::IsMainThread())
        return;
    Cursor::Show(true);
    Cursor::ReleaseClip();
    // Hiding leaves the window open and current; nothing is destroyed here.
    if (Window* w = Window::GetCurrent())
        w->Hide();
}

} // namespace JxHost::Win
