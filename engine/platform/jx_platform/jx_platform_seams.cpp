/*
 * Holds process-wide hooks for text lookup, input, drawing and the end of a frame. Each is null
 * until its setter is called, and setting it again replaces it. Nothing here deletes them, so
 * ownership stays with the caller.
 */
#include "jx_platform/jx_platform_seams.h"

namespace KPlatformUtility
{
namespace
{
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
    return s_Input;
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
