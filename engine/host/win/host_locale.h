// The user's language and region from the POSIX locale, as the numbers the
// platform tables are keyed by (primary language identifiers, locale
// identifiers, geographical location numbers). Any thread; the process locale is never changed, so
// number parsing stays in the C locale.
#pragma once

namespace JxHost::Win
{

struct LocaleParts
{
    char m_Language[4] = {};  // lower case, "" when none
    char m_Territory[3] = {}; // upper case, "" when none
};

// The first non-empty of LC_ALL, LC_MESSAGES and LANG ("" when none is set).
const char* UserLocale();

// "lang[_TERR][.codeset][@modifier]"; "C", "POSIX", "" or a malformed value
// give empty parts.
LocaleParts ParseLocale(const char* locale);

// Primary language identifier (English 0x09, French 0x0C, ...), 0 when the
// language is not listed.
int PrimaryLanguageNumber(const LocaleParts& parts);
// Geographical location number of the territory (United Kingdom 242, ...),
// 0 when not listed.
int GeoNumber(const LocaleParts& parts);

// Locale identifier of the language and region (1033 English/United
// States, 1036 French/France, 3079 German/Austria, ...); a language alone
// takes its first region; 0 for no language or a pair not listed.
int LocaleNumber(const LocaleParts& parts);
int LocaleNumber(const char* locale);

// The same for the user's locale.
int UserPrimaryLanguageNumber();
int UserLocaleNumber();
int UserGeoNumber();

} // namespace JxHost::Win
