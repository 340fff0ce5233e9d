#include "host/locale/host_locale.h"

#include <locale.h>

namespace JxHost
{
namespace
{

static_assert(sizeof(locale_t) == sizeof(void*), "locale_t is kept as a pointer");

// A process-wide "C" locale object, made on first use and never freed.
locale_t ClassicLocale()
{
    // newlocale of "C" cannot fail for want of locale files; should it fail
    // for want of memory, the thread's locale stays as it is.
    static const locale_t sClassic = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return sClassic != locale_t(0) ? sClassic : LC_GLOBAL_LOCALE;
}

} // namespace

ClassicLocaleScope::ClassicLocaleScope() : m_Previous(uselocale(ClassicLocale())) {}

ClassicLocaleScope::~ClassicLocaleScope()
{
    uselocale(static_cast<locale_t>(m_Previous));
}

} // namespace JxHost
