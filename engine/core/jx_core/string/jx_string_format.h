// Bounded formatting and small C-text helpers.
//
// Every formatted text of the engine goes into a fixed buffer through one of
// the formatters below. They truncate silently, always terminate and answer
// the number of characters written (without the terminator). Numbers are
// formatted and parsed in the C locale whatever locale the process runs in,
// so "%f" always writes a '.' and texts written on one machine read back on
// any other.
#pragma once

#include "jx_core/base/jx_types.h"

#include <cstdarg>

#ifndef JX_PRINTF_FORMAT
#define JX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

// buffer must hold 64 bytes: at most 63 characters.
u32 KStrFormat64(char* buffer, const char* format, ...) JX_PRINTF_FORMAT(2, 3);
// buffer must hold 128 bytes: at most 127 characters.
u32 FormatString128(char* buffer, const char* format, ...) JX_PRINTF_FORMAT(2, 3);
// buffer must hold 256 bytes: at most 255 characters.
u32 KStrFormat256(char* buffer, const char* format, ...) JX_PRINTF_FORMAT(2, 3);
// buffer must hold 260 bytes (a path): at most 259 characters.
u32 KStrFormat260(char* buffer, const char* format, ...) JX_PRINTF_FORMAT(2, 3);
// buffer must hold 1024 bytes: at most 1023 characters.
u32 FormatString(char* buffer, const char* format, ...) JX_PRINTF_FORMAT(2, 3);
// At most size - 1 characters; size 0 writes nothing and answers 0.
u32 KStrFormatN(char* buffer, u32 size, const char* format, ...) JX_PRINTF_FORMAT(3, 4);
u32 KStrFormatNV(char* buffer, u32 size, const char* format, va_list args) JX_PRINTF_FORMAT(3, 0);

// Copies source into destination (size bytes, always terminated when size is
// not 0), replacing every occurrence of pattern found ignoring ASCII case by
// replacement. An empty or null pattern copies the source unchanged. Answers
// the characters written; a result that does not fit is cut.
u32 KStrReplaceNoCase(char* destination, u32 destinationSize, const char* source, const char* pattern,
                      const char* replacement);

// True when a and b are the same text ignoring ASCII case; null equals only null.
bool KStrEqualsNoCase(const char* a, const char* b);

// Replaces every occurrence of one character by another, in place.
void KStrReplaceChar(char* text, char from, char to);

// Number parsing in the C locale, with the C runtime's rules: leading white
// space, an optional sign, then as much of a number as there is; 0 when
// there is none. KStrToS32 saturates at the 32-bit limits.
f64 KStrToF64(const char* text);
// f32(KStrToF64(text)), reading plain decimals straight to single precision.
f32 KStrToF32(const char* text);
s32 KStrToS32(const char* text);
