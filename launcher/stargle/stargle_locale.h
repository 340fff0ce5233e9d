// The user's interface locale as the numbers the launcher's tables are
// keyed by (language and region: 1033 English/United States, 1036
// French/France, 3079 German/Austria, ...).
#pragma once

#include "jx_core/base/jx_types.h"

namespace Stargle
{

// The first non-empty of LC_ALL, LC_MESSAGES and LANG ("" when none is set).
const char* GetUserLocale();

// "lang[_TERR][.codeset][@modifier]" -> locale number; a language alone
// takes its first region; 0 for "C", "POSIX", nothing or a pair not listed.
s32 LocaleNumber(const char* locale);

// The language index a locale defaults to: 1 (French) for the French
// locales of France, Belgium, Canada, Switzerland and Luxembourg, else 0.
s32 LanguageFromLocale(s32 localeNumber);

} // namespace Stargle
