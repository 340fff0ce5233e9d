// What the platform layer asks of the systems above it: the localised texts,
// the game pads and profiles for dialog input, and the display's 2-D drawing
// and end-of-frame hook. Each is installed by its owner; without one the
// platform layer answers empty texts, no input and draws nothing.
#pragma once

#include "jx_core/base/jx_types.h"

class CKStrUTF8;

namespace KPlatformUtility
{

// The text manager's lookup: the UTF-8 text of an identifier, false (and an
// empty text) on a miss.
class ITextLookup
{
public:
    virtual ~ITextLookup() = default;
    virtual bool GetText(u32 id, CKStrUTF8& out) const = 0;
};

// Controllers and profiles, for the dialogs' actions.
class IPlatformInput
{
public:
    virtual ~IPlatformInput() = default;
    virtual u32 GetPadCount() const = 0;
    virtual bool IsPadConnected(u32 pad) const = 0;
    virtual bool IsKeyPressed(u32 pad, u32 key) const = 0;
    // The controller of an existing, active profile; -1 otherwise.
    virtual s32 GetProfileController(s32 profile) const = 0;
};

// The display's 2-D drawing, in pixels.
class IPlatformDraw
{
public:
    virtual ~IPlatformDraw() = default;
    virtual f32 GetWidth() const = 0;
    virtual f32 GetHeight() const = 0;
    virtual void Begin2D() = 0;
    virtual void End2D() = 0;
    // Text centred at (x, y).
    virtual void DrawText(f32 x, f32 y, const char* text, u32 argb) = 0;
    // A quad of size w x h centred at (x, y).
    virtual void DrawQuad(f32 x, f32 y, f32 w, f32 h, u32 argb) = 0;
};

void SetTextLookup(ITextLookup* lookup);
ITextLookup* GetTextLookup();
// Without an installed input the game pads of the input system (CKInput)
// answer, null while there is no input system.
void SetPlatformInput(IPlatformInput* input);
IPlatformInput* GetPlatformInput();
// For the input system's pads: the controller of an existing, active
// profile (-1 otherwise), from the profile manager. Without one every
// profile answers -1.
using ProfileControllerLookup = s32 (*)(s32 profile);
void SetProfileControllerLookup(ProfileControllerLookup lookup);
void SetPlatformDraw(IPlatformDraw* draw);
IPlatformDraw* GetPlatformDraw();

// The display calls the installed end-of-frame callback near the start of
// every end of frame.
using EndFrameCallback = void (*)();
void SetEndFrameCallback(EndFrameCallback callback);
EndFrameCallback GetEndFrameCallback();

} // namespace KPlatformUtility
