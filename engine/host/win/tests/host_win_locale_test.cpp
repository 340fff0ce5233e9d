// Language and region numbers from the locale variables.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "host/win/host_locale.h"

using namespace JxHost::Win;

namespace
{

// Checks how locale strings turn into language, region and combined locale numbers, with 0 where
// there is none. The table tests hand their strings straight to ParseLocale or LocaleNumber and do
// not depend on the environment. The LocaleEnv tests go through the User functions, which read the
// environment, so that fixture clears the three variables around each test.
struct SLocaleCase
{
    const char* m_Locale;
    int m_Language;
    int m_Geo;
};

class LocaleEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(name);
    }
    // Leaves the variables unset instead of restoring them, so later tests in this process see no
    // locale from outside.
    void TearDown() override { SetUp(); }
};

} // namespace

TEST(UserLocale, LanguageAndRegionNumbersFromLocaleValues)
{
    // The two numbers fail separately: ru_RU has a language but no region number, and so has
    // fr_MC. A lower-case territory as in en_gb loses both, and "english" is not cut down to "en".
    const SLocaleCase cases[] = {
        {"en_GB.UTF-8", 0x09, 242},
        {"fr_FR.UTF-8", 0x0C, 84},
        {"de_DE", 0x07, 94},
        {"it_IT", 0x10, 118},
        {"es_ES", 0x0A, 217},
        {"nl_NL", 0x13, 176},
        {"ja_JP", 0x11, 122},
        {"pt_BR", 0x16, 32},
        {"ru_RU", 0x19, 0},
        {"ko_KR", 0x12, 134},
        {"zh_TW", 0x04, 237},
        {"pl_PL", 0x15, 191},
        {"fi_FI", 0x0B, 77},
        {"sv_SE", 0x1D, 221},
        {"da_DK", 0x06, 61},
        {"nb_NO", 0x14, 177},
        {"nn_NO", 0x14, 177},
        {"no_NO", 0x14, 177},
        {"tr_TR", 0, 0},
        {"sr_RS@latin", 0, 0},
        {"C", 0, 0},
        {"POSIX", 0, 0},
        {"", 0, 0},
        {"en", 0x09, 0},
        {"en_gb", 0, 0},
        {"english", 0, 0},
        {"fr_MC", 0x0C, 0},
    };
    for (const SLocaleCase& c : cases)
    {
        LocaleParts parts = ParseLocale(c.m_Locale);
        EXPECT_EQ(PrimaryLanguageNumber(parts), c.m_Language) << c.m_Locale;
        EXPECT_EQ(GeoNumber(parts), c.m_Geo) << c.m_Locale;
    }
}

TEST(UserLocale, ParsesModifierAndCodeset)
{
    LocaleParts parts = ParseLocale("sr_RS@latin");
    EXPECT_STREQ(parts.m_Language, "sr");
    EXPECT_STREQ(parts.m_Territory, "RS");
    parts = ParseLocale("de.UTF-8");
    EXPECT_STREQ(parts.m_Language, "de");
    // A missing territory is an empty string, not null.
    EXPECT_STREQ(parts.m_Territory, "");
}

TEST_F(LocaleEnv, FirstNonEmptyOfLcAllLcMessagesLang)
{
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(UserPrimaryLanguageNumber(), 0x07);
    setenv("LC_MESSAGES", "fr_CA.UTF-8", 1);
    EXPECT_EQ(UserPrimaryLanguageNumber(), 0x0C);
    EXPECT_EQ(UserGeoNumber(), 39);
    // Set but empty counts as not set, so LC_MESSAGES still decides and the answer stays 0x0C.
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(UserPrimaryLanguageNumber(), 0x0C);
    setenv("LC_ALL", "ja_JP", 1);
    EXPECT_EQ(UserPrimaryLanguageNumber(), 0x11);
    // The lookup must leave the C library's own locale alone; another LC_NUMERIC could change the
    // decimal point that printf and strtod use.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(LocaleEnv, NoLocaleGivesNothing)
{
    EXPECT_STREQ(UserLocale(), "");
    EXPECT_EQ(UserPrimaryLanguageNumber(), 0);
    EXPECT_EQ(UserGeoNumber(), 0);
}

TEST(UserLocale, LocaleIdentifiersOfLanguageAndRegion)
{
    struct SCase
    {
        const char* locale;
        int number;
    } cases[] = {
        {"en_US.UTF-8", 1033}, {"en_GB", 2057}, {"en", 1033},     {"fr_CA", 3084}, {"fr_MC", 0}, {"ar_SA", 1025},
        {"ar_QA", 16385},      {"es_ES", 3082}, {"es_PR", 20490}, {"nn_NO", 2068}, {"ja_JP", 0}, {"C", 0},
    };
    // The low ten bits of a nonzero number hold the language: 2057 is 0x0809, which gives the 0x09
    // of English. A bare "en" gets the number of en_US, while fr_MC gets 0 although its language
    // is known.
    for (const SCase& c : cases)
        EXPECT_EQ(c.number, LocaleNumber(c.locale)) << c.locale;
}
