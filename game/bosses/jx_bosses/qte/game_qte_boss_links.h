// Keeps the prompt, kung-fu, call-and-response and arena bosses (and their
// registrations) in programs that link the bosses.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

u32 LinkQteSystemClass();
u32 LinkKungfuBossClass();
u32 LinkSimonBossClass();
u32 LinkBossBackgroundClass();

inline u32 LinkQteBossClasses()
{
    return LinkQteSystemClass() ^ LinkKungfuBossClass() ^ LinkSimonBossClass() ^ LinkBossBackgroundClass();
}

} // namespace game
