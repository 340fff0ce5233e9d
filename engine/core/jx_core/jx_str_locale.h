// The C locale for number formatting and parsing, whatever locale the process
// (or a library such as a GUI toolkit) has selected.
#pragma once

#include <locale.h>

// A process-wide "C" locale object, made on first use and never freed.
locale_t KStrCLocale();

// Makes the C locale current on the calling thread for the scope's lifetime.
class KStrCLocaleScope
{
public:
    KStrCLocaleScope() : m_Previous(uselocale(KStrCLocale())) {}
    ~KStrCLocaleScope() { uselocale(m_Previous); }
    KStrCLocaleScope(const KStrCLocaleScope&) = delete;
    KStrCLocaleScope& operator=(const KStrCLocaleScope&) = delete;

private:
    locale_t m_Previous;
};
