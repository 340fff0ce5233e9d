// What the fader cursor and the slider knob share: the cross-fade of up to
// eight pairs of level sounds by the knob's position t between the two ends
// of its slot.
//
// A sound is a level ambient sound named by its four-character code, or one
// of the mixing volumes' loops ("M1_1" .. "M4_2"), whose own current volume
// then scales it. A sound that is not playing, and a mixing code naming a
// volume the level lacks (or one without its loop handler), is skipped.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

#include <string>

namespace game
{

class CAssetMixingVolume;
class CGameObject;

class CCursorCrossFade
{
public:
    static constexpr u32 kPairs = 8;
    static constexpr u32 kMixingVolumes = 4;
    // The first sound of a pair fades out as t rises, the second fades in.
    enum ESide : u32
    {
        eFading = 0,
        eRising = 1,
    };

    // The names of the settings: "<sound>", "<sound>_2" .. "<sound>_8" and
    // "<maximum>", "<maximum>_2" .. "<maximum>_8" for each side.
    struct SKeys
    {
        const char* m_Sounds[2];
        const char* m_Maximums[2];
    };

    // The sixteen maximum volumes (1 by default) and the sound names.
    void Read(const CGameObject& owner, const SKeys& keys);
    // The level's mixing volumes by their place in its list (0..3).
    void CollectMixingVolumes();
    // Resolves the names into codes and factors, then sets the volume of
    // every playing sound at once: (1 - t) or t, times its maximum and factor.
    void Apply(f32 t);

    std::string m_Names[2][kPairs];
    u32 m_Codes[2][kPairs] = {};
    f32 m_Maximums[2][kPairs] = {{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}};
    f32 m_Factors[2][kPairs] = {{1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}};
    CAssetMixingVolume* m_Volumes[kMixingVolumes] = {};

private:
    void Resolve(u32 side, u32 index);
};

// The knob's place on a trip of that span: |at - home| / span, 0 for a trip
// of no length.
f32 CursorValue(const CKVector3& at, const CKVector3& home, f32 span);

} // namespace game
