/*
 * Passes locale queries on to the host layer and maps a locale number to a default language index.
 */
#include "stargle/stargle_locale.h"

#include "host/win/host_locale.h"

namespace Stargle
{
const char* GetUserLocale()
{
    return JxHost::Win::UserLocale();
}

s32 LocaleNumber(const char* locale)
{
    return JxHost::Win::LocaleNumber(locale);
}

s32 LanguageFromLocale(s32 localeNumber)
{
    switch (localeNumber)
    {
    // All five share the low byte 0x0C; the region differs.
    case 0x040C:
    case 0x080C:
    case 0x0C0C:
    case 0x100C:
    case 0x140C:
        return 1;
    default:
        return 0;
    }
}

} // namespace Stargle
