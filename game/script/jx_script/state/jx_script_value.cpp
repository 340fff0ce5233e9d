#include "jx_script/state/jx_script_value.h"

namespace KScript
{

s64 LuaNumberToS64(f64 value)
{
    if (!(value == value))
    {
        return 0;
    }
    // 2^63 is exact as a double; every double below it converts.
    if (value >= 9223372036854775808.0)
    {
        return INT64_MAX;
    }
    if (value < -9223372036854775808.0)
    {
        return INT64_MIN;
    }
    return s64(value);
}

s32 LuaNumberToS32(f64 value)
{
    s64 v = LuaNumberToS64(value);
    if (v > INT32_MAX)
    {
        return INT32_MAX;
    }
    if (v < INT32_MIN)
    {
        return INT32_MIN;
    }
    return s32(v);
}

} // namespace KScript
