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
    if (n < 2 || (!IsEnd(locale[n]) && locale[n] != '_'))
        return parts;
    if (locale[n] == '_')
    {
        const char* t = locale + n + 1;
        if (!(t[0] >= 'A' && t[0] <= 'Z' && t[1] >= 'A' && t[1] <= 'Z' && IsEnd(t[2])))
            return parts;
        parts.m_Territory[0] = t[0];
        parts.m_Territory[1] = t[1];
    }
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

int UserPrimaryLanguageNumber()
{
    return PrimaryLanguageNumber(ParseLocale(UserLocale()));
}

int UserGeoNumber()
{
    return GeoNumber(ParseLocale(UserLocale()));
}

} // namespace JxHost::Win
