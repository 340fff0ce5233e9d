/*
 * Compares an engine string with a C string through strcmp.
 */
#include "jx_script/state/jx_script_helpers.h"

#include <cstring>

bool CKStrEqualsCString(const CKStr& string, const char* text)
{
    return std::strcmp(string.GetText(), text != nullptr ? text : "") == 0;
}
