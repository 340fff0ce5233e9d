/*
 * Passes name hashing and CKStrUTF8 access on to the CRC-32 functions, the string class and the
 * converters of jx_xml_value.h, so callers need none of them directly. It keeps no state, and a
 * null text given to the assign and borrow functions reads as empty.
 */
#include "jx_core/xml/jx_xml_str.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_value.h"

#include <cstring>

u32 KXmlHashName(const char* name)
{
    return KCRC32String(name);
}

u32 KXmlHashName(const char* name, u32 length)
{
    return name ? KCRC32Buffer(name, length) : 0;
}

const char* KXmlStrData(const CKStrUTF8& text)
{
    return text.GetText();
}

u32 KXmlStrSize(const CKStrUTF8& text)
{
    return text.GetByteCount();
}

bool KXmlStrToLatin1(const CKStrUTF8& text, char* buffer, u32 bufferSize, char replacement)
{
    return KXmlUTF8ToLatin1(text.GetText(), text.GetByteCount(), buffer, bufferSize, replacement);
}

bool KXmlStrCopyUTF8(const CKStrUTF8& text, char* buffer, u32 bufferSize)
{
    // A name with an embedded zero is cut there, as a C text would be.
    const char* t = text.GetText();
    const u32 n = u32(strnlen(t, text.GetByteCount()));
    return KXmlCopyText(t, n, buffer, bufferSize);
}

void KXmlStrAssignLatin1(CKStrUTF8& text, const char* latin1)
{
    text.AssignLatin1(latin1 ? latin1 : "");
}

void KXmlStrAssignUTF8(CKStrUTF8& text, const char* utf8, u32 length)
{
    // The length drops to 0 together with a null pointer, since a non-zero one would reach past
    // the empty literal.
    text.AssignUTF8(utf8 ? utf8 : "", utf8 ? length : 0);
}

// The string keeps pointing at the caller's bytes, so they must outlive that use.
void KXmlStrBorrowUTF8(CKStrUTF8& text, const char* utf8, u32 length)
{
    text.AttachSized(utf8 ? utf8 : "", utf8 ? length : 0);
}

void KXmlStrClear(CKStrUTF8& text)
{
    text.Clear();
}
