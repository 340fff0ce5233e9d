// The C locale for number formatting and parsing, whatever locale the process
// (or a library such as a GUI toolkit) has selected.
#pragma once

#include "host/locale/host_locale.h"

// Makes the C locale current on the calling thread for the scope's lifetime.
typedef JxHost::ClassicLocaleScope KStrCLocaleScope;
