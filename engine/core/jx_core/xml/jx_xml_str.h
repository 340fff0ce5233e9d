// The few string and hashing services the XML readers use, in one place.
#pragma once

#include "jx_core/base/jx_types.h"

class CKStrUTF8;

// CRC-32 of an 8-bit name (the hash compiled documents store).
u32 KXmlHashName(const char* name);
u32 KXmlHashName(const char* name, u32 length);

// A string's UTF-8 bytes and their count.
const char* KXmlStrData(const CKStrUTF8& text);
u32 KXmlStrSize(const CKStrUTF8& text);
// The string as 8-bit text (code points above 255 become the replacement);
// false when it does not fit with its terminator.
bool KXmlStrToLatin1(const CKStrUTF8& text, char* buffer, u32 bufferSize, char replacement);
// The string's UTF-8 bytes, zero-terminated; false when they do not fit.
bool KXmlStrCopyUTF8(const CKStrUTF8& text, char* buffer, u32 bufferSize);
void KXmlStrAssignLatin1(CKStrUTF8& text, const char* latin1);
void KXmlStrAssignUTF8(CKStrUTF8& text, const char* utf8, u32 length);
// Refers to external UTF-8 text without copying it.
void KXmlStrBorrowUTF8(CKStrUTF8& text, const char* utf8, u32 length);
void KXmlStrClear(CKStrUTF8& text);
