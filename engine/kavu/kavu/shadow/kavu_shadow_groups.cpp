/*
 * Sorts shadow casters into depth groups and draws each group as one run of a single array. Note
 * records where groups begin, DrawRange turns those starts into half-open ranges, and Draw walks
 * the groups with the matching material and blend state. This works only if casters are appended
 * in ascending group order and Reset accompanies the emptying of the array.
 */
#include "kavu/shadow/kavu_shadow_groups.h"

#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"

namespace Kavu
{

namespace
{

void SetShadowBlend(CRenderInterface& ri, s32 mode)
{
    if (ri.m_BlendingMode != mode)
    {
        ri.m_BlendingMode = mode;
        ri.SetBlendingMode(mode);
    }
}

void SetShadowCull(CRenderInterface& ri, s32 mode)
{
    if (ri.m_CullingMode != mode)
    {
        ri.m_CullingMode = mode;
        ri.SetCullingMode(mode);
    }
}

} // namespace

s32 ClassifyShadowCaster(u32 renderFlags, bool hasDrawable, bool floatShadowMaps)
{
    if (!hasDrawable || (renderFlags & (RENDER_FLAG_NO_SHADOWS | RENDER_FLAG_ALPHA)) != 0)
    {
        return -1;
    }
    // Float maps cancel the flag, since Draw then passes whole geometry for groups 0 and 2 anyway.
    // A caster with both NO_FAST_Z and ALPHA_SWITCH is group 5 normally and group 2 with float
    // maps.
    const bool noFastZ = (renderFlags & RENDER_FLAG_NO_FAST_Z) != 0 && !floatShadowMaps;
    if ((renderFlags & RENDER_FLAG_ALPHA_SWITCH) != 0)
    {
        return noFastZ ? SHADOW_GROUP_ALPHA_TESTED_NO_FAST_Z : SHADOW_GROUP_ALPHA_TESTED;
    }
    return noFastZ ? SHADOW_GROUP_OPAQUE_NO_FAST_Z : SHADOW_GROUP_OPAQUE;
}

void CShadowCasterGroups::Reset()
{
    for (s32& start : m_Starts)
    {
        start = -1;
    }
    m_Draws = 0;
}

// Groups 0, 0, 2, 5 at indices 0 to 3 set starts 1 and 2 to index 2, and starts 3, 4 and 5 to
// index 3. DrawRange then reads group 0 as [0, 2), group 2 as [2, 3), group 4 as the empty [3, 3)
// and group 5 as [3, 4).
void CShadowCasterGroups::Note(s32 index, u32 group)
{
    for (u32 k = 1; k <= GROUP_COUNT; ++k)
    {
        if (group >= k && m_Starts[k - 1] == -1)
        {
            m_Starts[k - 1] = index;
        }
    }
}

void CShadowCasterGroups::DrawRange(const CKArray<CEntityRenderData*>& casters, u32 group,
                                    CMaterialRenderData* material, bool whole) const
{
    const s32 count = s32(casters.GetCount());
    // Group 0 needs no stored start, as it can only begin at the front of the array.
    const s32 first = group == 0 ? 0 : GetStart(group);
    if (first < 0 || material == nullptr)
    {
        return;
    }
    s32 end = count;
    for (u32 k = group + 1; k <= GROUP_COUNT; ++k)
    {
        if (GetStart(k) != -1)
        {
            end = GetStart(k);
            break;
        }
    }
    // The second bound keeps the loop inside the array even if a recorded start exceeds its count.
    for (s32 i = first; i < end && i < count; ++i)
    {
        CEntityRenderData* data = casters.GetData()[i];
        if (data == nullptr || data->m_GeometryRenderData == nullptr)
        {
            continue;
        }
        data->RenderWithMaterial(material, whole);
        ++m_Draws;
    }
}

void CShadowCasterGroups::Draw(const CKArray<CEntityRenderData*>& casters, CMaterialRenderData* z,
                               CMaterialRenderData* punch, bool floatMap) const
{
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri == nullptr)
    {
        return;
    }
    SetShadowBlend(*ri, CMaterialRenderData::BLEND_OPAQUE);
    SetShadowCull(*ri, CMaterialRenderData::CULL_BACK);
    DrawRange(casters, SHADOW_GROUP_OPAQUE, z, floatMap);
    SetShadowBlend(*ri, CMaterialRenderData::BLEND_PUNCH_THROUGH);
    DrawRange(casters, SHADOW_GROUP_ALPHA_TESTED, punch, floatMap);
    SetShadowBlend(*ri, CMaterialRenderData::BLEND_OPAQUE);
    SetShadowCull(*ri, CMaterialRenderData::CULL_BACK);
    // The NoFastZ groups take the whole geometry whatever the map type.
    DrawRange(casters, SHADOW_GROUP_OPAQUE_NO_FAST_Z, z, true);
    SetShadowBlend(*ri, CMaterialRenderData::BLEND_PUNCH_THROUGH);
    DrawRange(casters, SHADOW_GROUP_ALPHA_TESTED_NO_FAST_Z, punch, true);
    // Leaves opaque blending set, so punch-through does not carry over to later drawing.
    SetShadowBlend(*ri, CMaterialRenderData::BLEND_OPAQUE);
}

} // namespace Kavu
