// Conversions of attribute texts to values, shared by the XML readers.
//
// The "binary" rules are those of compiled documents and of pugixml-backed
// documents; the "text" rules are the stricter ones of the engine's own text
// documents, where a value that is not exactly a number gives the caller's
// default. All number conversions use the C locale's notation whatever the
// process locale is.
#pragma once

#include "jx_core/base/jx_types.h"

// Leading white space, optional sign, leading digits (12abc gives 12); no
// digits give 0. Values beyond 32 bits wrap as the C library's atoi does on
// a 64-bit long.
s32 KXmlValueInt(const char* text);
// A leading decimal digit: the integer must be greater than 0; otherwise the
// text must equal "true" without regard to case.
bool KXmlValueBool(const char* text);
// The first four bytes packed most significant first; missing bytes are 0.
u32 KXmlValueFourCC(const char* text);
// Hexadecimal digits accumulate; other characters are skipped while the
// result is 0 and end the scan once it is not ("0x1F" and "#1f" give 31).
u32 KXmlValueHex(const char* text);
// Conversion to double (as strtod in the C locale), narrowed to float.
f32 KXmlValueFloat(const char* text);
f64 KXmlStringToDouble(const char* text);

// Text-document tests: an optional '-' then at least one decimal digit and
// nothing else; the same with at most one '.' or ','; one to eight
// hexadecimal digits and nothing else.
bool KXmlTextIsInteger(const char* text, u32 length);
bool KXmlTextIsFloat(const char* text, u32 length);
bool KXmlTextIsHex(const char* text, u32 length);

// Text-document getters over a value of the given length; each answers the
// default where the text rules give no value.
s32 KXmlTextInt(const char* text, u32 length, s32 defaultValue);
bool KXmlTextBool(const char* text, u32 length, bool defaultValue);
u32 KXmlTextHex(const char* text, u32 length, u32 defaultValue);
f32 KXmlTextFloat(const char* text, u32 length, f32 defaultValue);
// Up to maxChars characters (8-bit), lower-case ASCII letters made upper
// case, packed most significant first; a longer value gives the default.
u32 KXmlTextFourCC(const char* text, u32 length, u32 maxChars, u32 defaultValue);

// Copies a zero-terminated 8-bit text into a caller's buffer: false with the
// buffer untouched when it does not fit with its terminator.
bool KXmlCopyText(const char* text, u32 length, char* buffer, u32 bufferSize);
// UTF-8 to 8-bit: code points above 255 (and broken sequences) become the
// replacement; false with the buffer untouched when it does not fit.
bool KXmlUTF8ToLatin1(const char* text, u32 length, char* buffer, u32 bufferSize, char replacement);
// Number of code points of a UTF-8 text (a broken byte counts as one).
u32 KXmlUTF8CountChars(const char* text, u32 length);
// Latin-1 to UTF-8 into a caller's buffer; false when it does not fit.
bool KXmlLatin1ToUTF8(const char* text, char* buffer, u32 bufferSize);
// FourCC of the 8-bit (Latin-1) form of a UTF-8 text: the first four code
// points, '_' for those above 255.
u32 KXmlValueFourCCUTF8(const char* text);
// printf's "%f" ("%.<decimals>f" when decimals >= 0) with a '.' whatever the
// locale; answers the characters written (truncated to the buffer).
u32 KXmlFormatFloat(char* buffer, u32 bufferSize, f64 value, s32 decimals);
