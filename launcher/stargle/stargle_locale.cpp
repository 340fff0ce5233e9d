#include "stargle/stargle_locale.h"

#include "host/win/host_locale.h"

#include <cstring>

namespace Stargle
{
namespace
{

struct SRegions
{
    const char* m_Language;
    const char* m_Regions; // two letters each, in order
    s32 m_First;
    s32 m_Step; // 0: the numbers are listed in m_Numbers
    s32 m_Numbers[10];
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

s32 NumberAt(const SRegions& entry, u32 index)
{
    return entry.m_Step != 0 ? entry.m_First + s32(index) * entry.m_Step : entry.m_Numbers[index];
}

} // namespace

const char* GetUserLocale()
{
    return JxHost::Win::UserLocale();
}

s32 LocaleNumber(const char* locale)
{
    const JxHost::Win::LocaleParts parts = JxHost::Win::ParseLocale(locale);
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
        for (u32 i = 0; entry.m_Regions[2 * i] != 0; ++i)
            if (entry.m_Regions[2 * i] == parts.m_Territory[0] && entry.m_Regions[2 * i + 1] == parts.m_Territory[1])
                return NumberAt(entry, i);
    }
    return 0;
}

s32 LanguageFromLocale(s32 localeNumber)
{
    switch (localeNumber)
    {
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
