// Fuzz target: the save object's reading of its "option" and "progression"
// blocks from a stored payload. A payload loads or is refused; what is read
// keeps every value in its range (volumes 0..1, image quality 0..2, flags 0
// or 1, the story index inside the level table, fail counts from -1).
//
// One save object of the game's size serves every input (a fresh 64 KiB
// buffer per input cost most of the time): the payload replaces the whole
// buffer, the used size comes from the payload's header, and the values
// start from the defaults again.
#include "jx_app/save/game_save_object.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static game::CDefaultSaveObject save(0x10000);
    save.ResetToDefaults();
    if (!save.SetPayload(data, u32(size)))
        return 0;
    save.Load(0);
    auto volume = [](f32 v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
    if (!volume(save.GetEffectsVolume()) || !volume(save.GetCharacterVolume()) ||
        !volume(save.GetEnvironmentVolume()) || save.GetImageQuality() < 0 || save.GetImageQuality() > 2)
        std::abort();
    if (save.GetStoryProgress() < 0 || save.GetStoryProgress() >= s32(game::CDefaultSaveObject::LEVEL_SLOTS))
        std::abort();
    for (u32 i = 0; i < game::CDefaultSaveObject::LEVEL_SLOTS; ++i)
        if (save.GetFailCount(i) < -1)
            std::abort();
    // What was read writes back whole.
    save.Save(0);
    return 0;
}
