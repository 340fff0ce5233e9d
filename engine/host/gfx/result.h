// Results of the device layer. Success is exactly 0; every other value is an
// error the caller's check treats as fatal.
#pragma once

#include "host/base/host_types.h"

namespace JxHost::Gfx
{

enum Result : u32
{
    Ok = 0,
    OutOfVideoMemory = 0x8876017Cu,
    OutOfMemory = 0x8007000Eu,
    InvalidCall = 0x8876086Cu,
    NotAvailable = 0x8876086Au,
    Fail = 0x80004005u,
    DeviceLost = 0x88760868u, // named for reports; never returned
};

// Symbolic name of a result code ("GFX_INVALIDCALL"); "GFX_UNKNOWN" otherwise.
const char* ResultName(u32 code);

// Diagnostics of the layer (shader compile logs, refused calls). The default
// handler writes to standard error; null restores it.
typedef void (*LogHandler)(const char* message);
void SetLogHandler(LogHandler handler);
void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace JxHost::Gfx
