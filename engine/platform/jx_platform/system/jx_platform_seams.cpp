/*
 * Keeps the process-wide hooks through which the platform layer reaches texts, input, drawing and
 * the end of a frame. Setters only store the pointer and getters return it, so the installer keeps
 * ownership and must install null or a replacement before its object goes. Input alone has a
 * fallback, an adapter over CKInput.
 */
#include "jx_platform/system/jx_platform_seams.h"

#include "jx_platform/input/jx_controller.h"

namespace KPlatformUtility
{
namespace
{

// The game pads of the input system, when no other input is installed.
class CInputSystemPads : public IPlatformInput
{
public:
    u32 GetPadCount() const override
    {
        // Looked up on every call, so the adapter holds no pointer to an input system that may
        // come and go.
        CKInput* input = CKInput::GetInstance();
        return input ? input->GetPadCount() : 0;
    }
    bool IsPadConnected(u32 pad) const override
    {
        const CKPadController* controller = Pad(pad);
        return controller && controller->IsConnected();
    }
    bool IsKeyPressed(u32 pad, u32 key) const override
    {
        const CKPadController* controller = Pad(pad);
        // A pad that does not exist reads as not pressed.
        return controller && controller->GetKeyState(key).m_Pressed != 0;
    }
    s32 GetProfileController(s32 profile) const override
    {
        return s_ProfileController ? s_ProfileController(profile) : -1;
    }

    // Static, so it can be set before any input system exists. An installed IPlatformInput answers
    // for itself and bypasses it.
    static inline ProfileControllerLookup s_ProfileController = nullptr;

private:
    static const CKPadController* Pad(u32 pad)
    {
        CKInput* input = CKInput::GetInstance();
        return input ? input->GetPad(pad) : nullptr;
    }
};

CInputSystemPads s_InputSystemPads;
ITextLookup* s_TextLookup = nullptr;
IPlatformInput* s_Input = nullptr;
IPlatformDraw* s_Draw = nullptr;
EndFrameCallback s_EndFrame = nullptr;
} // namespace

void SetTextLookup(ITextLookup* lookup)
{
    s_TextLookup = lookup;
}

ITextLookup* GetTextLookup()
{
    return s_TextLookup;
}

void SetPlatformInput(IPlatformInput* input)
{
    s_Input = input;
}

IPlatformInput* GetPlatformInput()
{
    // An installed input wins; installing null brings the fallback back.
    if (s_Input)
        return s_Input;
    return CKInput::GetInstance() ? &s_InputSystemPads : nullptr;
}

void SetProfileControllerLookup(ProfileControllerLookup lookup)
{
    CInputSystemPads::s_ProfileController = lookup;
}

void SetPlatformDraw(IPlatformDraw* draw)
{
    s_Draw = draw;
}

IPlatformDraw* GetPlatformDraw()
{
    return s_Draw;
}

void SetEndFrameCallback(EndFrameCallback callback)
{
    s_EndFrame = callback;
}

EndFrameCallback GetEndFrameCallback()
{
    return s_EndFrame;
}

} // namespace KPlatformUtility
