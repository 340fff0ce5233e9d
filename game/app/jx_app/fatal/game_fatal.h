// Fatal errors: conditions the game cannot survive, reported through one
// call with a code of a fixed table. The report shows the code's text in an
// error box titled "Sonderwave" (and on standard error), then ends the
// process at once with exit code 255, from any thread, also before the text
// system exists.
//
// The process ends with _exit after the standard streams are flushed, not
// with exit: the render, sound and loading threads may still run, and static
// destructors must not pull their objects away. Reports are serialised by a
// recursive lock that is never left: a second fatal error raised on the
// reporting thread shows the first code's built-in text, one raised on
// another thread waits until the process has ended.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

enum EFatalError : s32
{
    eFatalUnexpected = 0,
    eFatalLauncher = 1,
    eFatalOutOfMemory = 2,
    eFatalGraphicsCard = 3,
    eFatalGraphicsModule = 4,
    eFatalPhysics = 5,
    eFatalAudio = 6,
    eFatalMissingFile = 7,
    eFatalFileAccess = 8,
    eFatalOneInstance = 9,
    FATAL_ERROR_COUNT = 10,
};

constexpr s32 FATAL_EXIT_CODE = 255;
constexpr u32 FATAL_TEXT_SIZE = 512;

[[noreturn]] void ReportFatalError(s32 code);
// The localised text of the code, else its built-in one.
void GetFatalErrorText(s32 code, char* out, u32 outSize);
// The built-in text (UTF-8); a code outside the table gives code 0's.
const char* GetFatalErrorFallbackText(s32 code);
// Whether a localised lookup may be attempted: false on the first caller's
// thread while a state switch runs, and on any other thread while a loading
// thread other than the caller exists. Otherwise it creates what is missing
// (game object, platform system, package manager, "init_cache.jxp"), loads
// the localisation and answers true.
bool EnsureFatalErrorSystems();
// The remembered first code (-1: none); the game object's constructor
// resets it.
s32 GetFirstFatalErrorCode();
void ResetFirstFatalErrorCode();

// Tests: called on the reporting thread with the code and the chosen text,
// before the box (null: none).
typedef void (*FFatalErrorObserver)(s32 code, const char* text);
void SetFatalErrorObserver(FFatalErrorObserver observer);

// The engine's error kinds to fatal codes (1 out of memory, 3 graphics module,
// 4, 5, 6 and -2 incompatible card, the rest unexpected).
s32 FatalCodeOfEngineError(s32 kind);

} // namespace game
