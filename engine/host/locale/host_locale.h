// The C locale for number formatting and parsing, whatever locale the process
// (or a library such as a GUI toolkit) has selected.
#pragma once

namespace JxHost
{

// Makes the C ("classic") locale current on the calling thread for the
// scope's lifetime; the thread's locale before comes back at its end. Scopes
// nest. Should the C locale object not be had (no memory), the thread's
// locale stays as it is.
class ClassicLocaleScope
{
public:
    ClassicLocaleScope();
    ~ClassicLocaleScope();
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    void* m_Previous; // the thread's locale before the scope (a locale_t)
};

} // namespace JxHost
