#include "host/locale/host_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace
{

// A thread locale of its own ("C.UTF-8", built into the C library; "C"
// itself is one shared object), to tell the thread's locale apart from the
// one the scope selects.
class OwnThreadLocale
{
public:
    OwnThreadLocale()
        : m_Locale(newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0))),
          m_Previous(m_Locale != locale_t(0) ? uselocale(m_Locale) : locale_t(0))
    {
    }
    ~OwnThreadLocale()
    {
        if (m_Locale != locale_t(0))
        {
            uselocale(m_Previous);
            freelocale(m_Locale);
        }
    }
    locale_t Get() const { return m_Locale; }

private:
    locale_t m_Locale;
    locale_t m_Previous;
};

} // namespace

TEST(HostLocale, ScopeSelectsTheCLocaleAndGivesTheThreadsOwnBack)
{
    OwnThreadLocale own;
    if (own.Get() == locale_t(0))
        GTEST_SKIP() << "no C.UTF-8 locale";
    ASSERT_EQ(uselocale(locale_t(0)), own.Get());
    {
        JxHost::ClassicLocaleScope scope;
        const locale_t inside = uselocale(locale_t(0));
        EXPECT_NE(inside, own.Get());
        EXPECT_STREQ(localeconv()->decimal_point, ".");
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 2.5);
        EXPECT_STREQ(text, "2.5");
    }
    EXPECT_EQ(uselocale(locale_t(0)), own.Get());
}

TEST(HostLocale, ScopesNest)
{
    OwnThreadLocale own;
    if (own.Get() == locale_t(0))
        GTEST_SKIP() << "no C.UTF-8 locale";
    locale_t outer;
    {
        JxHost::ClassicLocaleScope first;
        outer = uselocale(locale_t(0));
        {
            JxHost::ClassicLocaleScope second;
            EXPECT_EQ(uselocale(locale_t(0)), outer); // one C locale object for every scope
        }
        EXPECT_EQ(uselocale(locale_t(0)), outer);
    }
    EXPECT_EQ(uselocale(locale_t(0)), own.Get());
}
