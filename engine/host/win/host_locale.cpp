/*
 * Turns the user's POSIX locale string into Windows language, locale and location numbers.
 * UserLocale picks the string, ParseLocale splits it into language and territory, and the number
 * functions look those parts up in constant tables. No state is kept between calls, so the
 * environment is read afresh each time. An unusable string becomes empty parts, and empty parts
 * become 0.
 */
#include "host/win/host_locale.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace JxHost::Win
{
namespace
{

struct SCodeNumber
{
    const char* m_Code;
    int m_Number;
};

// The three Norwegian codes share one primary number. Only kLocales tells them apart: "nn" with NO
// gives 2068, "nb" and "no" give 1044.
const SCodeNumber kLanguages[] = {
    {"en", 0x09}, {"fr", 0x0C}, {"de", 0x07}, {"it", 0x10}, {"es", 0x0A}, {"nl", 0x13},
    {"ja", 0x11}, {"pt", 0x16}, {"ru", 0x19}, {"ko", 0x12}, {"zh", 0x04}, {"pl", 0x15},
    {"fi", 0x0B}, {"sv", 0x1D}, {"da", 0x06}, {"nb", 0x14}, {"nn", 0x14}, {"no", 0x14},
};

const SCodeNumber kTerritories[] = {
    {"AU", 12},  {"AT", 14},  {"BE", 21},  {"BR", 32},  {"CA", 39},  {"CL", 46},  {"CN", 45},  {"CO", 51},  {"CZ", 75},
    {"DK", 61},  {"FI", 77},  {"FR", 84},  {"DE", 94},  {"GR", 98},  {"HK", 104}, {"HU", 109}, {"IN", 113}, {"IE", 68},
    {"IT", 118}, {"JP", 122}, {"KR", 134}, {"MX", 166}, {"NL", 176}, {"NZ", 183}, {"NO", 177}, {"PL", 191}, {"PT", 193},
    {"SG", 215}, {"SK", 143}, {"ZA", 209}, {"ES", 217}, {"SE", 221}, {"CH", 223}, {"TW", 237}, {"GB", 242}, {"US", 244},
};

template <size_t N> int Lookup(const SCodeNumber (&table)[N], const char* code)
{
    if (code[0] == 0)
        return 0;
    for (const SCodeNumber& entry : table)
        if (std::strcmp(entry.m_Code, code) == 0)
            return entry.m_Number;
    return 0;
}

// Pair i of m_Regions belongs to number i. In a listed row, AT is pair 2 of "DECHATLULI" and gives
// 3079; in the stepped Arabic row, EG is pair 2 and gives 1025 + 2 * 1024 = 3073.
struct SRegions
{
    const char* m_Language;
    const char* m_Regions; // two letters each, in order
    int m_First;
    int m_Step; // 0: the numbers are listed in m_Numbers
    // A listed row can hold at most ten regions, and the English row already uses all ten.
    // m_Numbers needs one entry for each pair of letters, as NumberAt does not check the index.
    int m_Numbers[10];
};

// Regions of one language numbered m_First, m_First + m_Step, ... or listed.
const SRegions kLocales[] = {
    {"ar", "SAIQEGLYDZMATNOMYESYJOLBKWAEBHQA", 1025, 1024, {}},
    {"cs", "CZ", 1029, 0, {1029}},
    {"da", "DK", 1030, 0, {1030}},
    {"de", "DECHATLULI", 0, 0, {1031, 2055, 3079, 4103, 5127}},
    {"el", "GR", 1032, 0, {1032}},
    {"en", "USGBAUCANZIEZAJMBZTT", 0, 0, {1033, 2057, 3081, 4105, 5129, 6153, 7177, 8201, 10249, 11273}},
    {"es", "ESMX", 0, 0, {3082, 2058}},
    {"es", "GTCRPADOVECOPEARECCLUYPYBOSVHNNIPR", 4106, 1024, {}},
    {"fi", "FI", 1035, 0, {1035}},
    {"fr", "FRBECACHLU", 0, 0, {1036, 2060, 3084, 4108, 5132}},
    {"hu", "HU", 1038, 0, {1038}},
    {"it", "ITCH", 0, 0, {1040, 2064}},
    {"nl", "NLBE", 0, 0, {1043, 2067}},
    {"nb", "NO", 1044, 0, {1044}},
    {"no", "NO", 1044, 0, {1044}},
    {"nn", "NO", 2068, 0, {2068}},
    {"pl", "PL", 1045, 0, {1045}},
    {"pt", "BRPT", 0, 0, {1046, 2070}},
    {"ru", "RU", 1049, 0, {1049}},
    {"sv", "SEFI", 0, 0, {1053, 2077}},
    {"tr", "TR", 1055, 0, {1055}},
};

int NumberAt(const SRegions& entry, size_t index)
{
    return entry.m_Step != 0 ? entry.m_First + int(index) * entry.m_Step : entry.m_Numbers[index];
}

bool IsEnd(char c)
{
    return c == 0 || c == '.' || c == '@';
}

} // namespace

const char* UserLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        // An empty variable counts as unset and the next one is tried. The pointer leads into the
        // environment, so it must be used before that variable is changed.
        if (value != nullptr && value[0] != 0)
            return value;
    }
    return "";
}

LocaleParts ParseLocale(const char* locale)
{
    LocaleParts parts;
    if (locale == nullptr)
        return parts;
    size_t n = 0;
    while (n < 3 && locale[n] >= 'a' && locale[n] <= 'z')
        ++n;
    // Two or three lower-case letters must be followed by '_' or an end. "C" stops at n = 0, and
    // "english" fails because a fourth letter follows.
    if (n < 2 || (!IsEnd(locale[n]) && locale[n] != '_'))
        return parts;
    if (locale[n] == '_')
    {
        const char* t = locale + n + 1;
        // The tests run left to right and stop at the first failure, so a short string such as
        // "en_" is not read past its terminator.
        if (!(t[0] >= 'A' && t[0] <= 'Z' && t[1] >= 'A' && t[1] <= 'Z' && IsEnd(t[2])))
            return parts;
        parts.m_Territory[0] = t[0];
        parts.m_Territory[1] = t[1];
    }
    // The language is copied last, so a malformed territory leaves both parts empty. At most 3 of
    // the 4 zeroed bytes are written, which keeps the terminator.
    std::memcpy(parts.m_Language, locale, n);
    return parts;
}

int PrimaryLanguageNumber(const LocaleParts& parts)
{
    return Lookup(kLanguages, parts.m_Language);
}

int GeoNumber(const LocaleParts& parts)
{
    return Lookup(kTerritories, parts.m_Territory);
}

int LocaleNumber(const LocaleParts& parts)
{
    if (parts.m_Language[0] == 0)
        return 0;
    bool first = true;
    for (const SRegions& entry : kLocales)
    {
        if (std::strcmp(entry.m_Language, parts.m_Language) != 0)
            continue;
        if (parts.m_Territory[0] == 0 && first)
            return NumberAt(entry, 0);
        first = false;
        // The step of two meets the terminator exactly because each region string has an even
        // length. A miss goes on to later rows of the same language: "es_AR" is not in "ESMX", but
        // is pair 7 of the next Spanish row, 4106 + 7 * 1024 = 11274.
        for (size_t i = 0; entry.m_Regions[2 * i] != 0; ++i)
            if (entry.m_Regions[2 * i] == parts.m_Territory[0] && entry.m_Regions[2 * i + 1] == parts.m_Territory[1])
                return NumberAt(entry, i);
    }
    return 0;
}

int LocaleNumber(const char* locale)
{
    return LocaleNumber(ParseLocale(locale));
}

int UserLocaleNumber()
{
    return LocaleNumber(ParseLocale(UserLocale()));
}

int UserPrimaryLanguageNumber()
{
    return PrimaryLanguageNumber(ParseLocale(UserLocale()));
}

int UserGeoNumber()
{
    return GeoNumber(ParseLocale(UserLocale()));
}

} // namespace JxHost::Win
