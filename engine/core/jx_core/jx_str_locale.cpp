#include "jx_core/jx_str_locale.h"

locale_t KStrCLocale()
{
    // newlocale of "C" cannot fail for want of locale files; should it fail
    // for want of memory, the thread's locale stays as it is.
    static const locale_t sCLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return sCLocale != locale_t(0) ? sCLocale : LC_GLOBAL_LOCALE;
}
