// Kavu::CShadowCasterGroups: the depth passes' casters in their groups, as
// the stages push them (0 opaque, 2 alpha-tested, 4 opaque "NoFastZ", 5
// alpha-tested "NoFastZ"), and their drawing with the display's two
// depth-only materials, each material and state set once per group.
#pragma once

#include "jx_core/collection/jx_collection_array.h"

namespace Kavu
{

class CEntityRenderData;
class CMaterialRenderData;

enum : u32
{
    SHADOW_GROUP_OPAQUE = 0,
    SHADOW_GROUP_ALPHA_TESTED = 2,
    SHADOW_GROUP_OPAQUE_NO_FAST_Z = 4,
    SHADOW_GROUP_ALPHA_TESTED_NO_FAST_Z = 5,
};

// The group of a render data's flags for the depth passes (-1: none).
s32 ClassifyShadowCaster(u32 renderFlags, bool hasDrawable, bool floatShadowMaps);

class CShadowCasterGroups
{
public:
    static constexpr u32 GROUP_COUNT = 5;

    CShadowCasterGroups() { Reset(); }
    void Reset();
    // Every start k = 1..5 still unset with group >= k becomes index.
    void Note(s32 index, u32 group);
    // Start k (1..5), -1 when no caster of group >= k was pushed.
    s32 GetStart(u32 k) const { return k >= 1 && k <= GROUP_COUNT ? m_Starts[k - 1] : -1; }
    // Draws the four groups; a caster without a drawable part is skipped.
    // Groups 0 and 2 take the fast depth stream, unless the depths go into
    // a float colour map, whose shader needs the whole geometry.
    void Draw(const CKArray<CEntityRenderData*>& casters, CMaterialRenderData* z, CMaterialRenderData* punch,
              bool floatMap) const;
    // Draws since the last Reset (for statistics).
    u32 GetDrawCount() const { return m_Draws; }

private:
    // [start of k, start of next set, or the end).
    void DrawRange(const CKArray<CEntityRenderData*>& casters, u32 group, CMaterialRenderData* material,
                   bool whole) const;

    s32 m_Starts[GROUP_COUNT];
    mutable u32 m_Draws = 0;
};

} // namespace Kavu
