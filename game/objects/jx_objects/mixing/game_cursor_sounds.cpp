/*
 * Cross-fades two sets of level sounds by a position between 0 and 1. Read takes names and maximum
 * volumes from an object's settings and CollectMixingVolumes caches the level's mixing volumes;
 * both have to run before Apply, which turns the names into sound codes afresh on each call and
 * sets the volumes. CursorValue supplies the position from distances along a trip.
 */
#include "jx_objects/mixing/game_cursor_sounds.h"
#include "jx_objects/mixing/game_beat_travel.h"
#include "jx_objects/mixing/game_mixing_table.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_script_ops.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

namespace
{

// "<base>" for the first of eight, "<base>_<n>" for the others.
u32 NumberedKey(const char* base, u32 index)
{
    // Index 0 is the bare key and index 1 already has the suffix _2, so eight pairs end at _8.
    const std::string key = index == 0 ? std::string(base) : std::string(base) + "_" + std::to_string(index + 1);
    return KCRC32String(key.c_str());
}

} // namespace

void CCursorCrossFade::Read(const CGameObject& owner, const SKeys& keys)
{
    for (u32 side = 0; side < 2; ++side)
    {
        for (u32 i = 0; i < kPairs; ++i)
        {
            m_Maximums[side][i] = owner.GetSettingFloat(NumberedKey(keys.m_Maximums[side], i), 1.0f);
            const char* name = owner.GetSettingString(NumberedKey(keys.m_Sounds[side], i), "");
            // A null pointer can't initialise a std::string, so it is stored as an empty name.
            m_Names[side][i] = name != nullptr ? name : "";
        }
    }
}

void CCursorCrossFade::CollectMixingVolumes()
{
    const CLevel* level = CLevel::GetInstance();
    for (u32 i = 0; i < kMixingVolumes; ++i)
    {
        m_Volumes[i] = nullptr;
        if (level != nullptr && i < level->GetList(CLevel::eMixingVolumes).GetCount())
        {
            m_Volumes[i] = AssetAs<CAssetMixingVolume>(level->GetList(CLevel::eMixingVolumes)[i]);
        }
    }
}

void CCursorCrossFade::Resolve(u32 side, u32 index)
{
    const char* name = m_Names[side][index].c_str();
    u32 volume = 0;
    bool right = false;
    m_Factors[side][index] = 1.0f;
    if (!ParseMixingCode(name, &volume, &right))
    {
        m_Codes[side][index] = StringToFourCC(name);
        return;
    }
    const CMixingTableLoopHandler* handler =
        m_Volumes[volume] != nullptr ? m_Volumes[volume]->GetLoopHandler() : nullptr;
    if (handler == nullptr)
    {
        // Code 0 makes Apply pass over the sound; the handler is asked for again on the next
        // Apply.
        m_Codes[side][index] = 0;
        return;
    }
    m_Codes[side][index] = right ? handler->GetFxCode() : handler->GetDryCode();
    // Read at the time of the call, so a mixing volume changed since the last Apply scales the
    // sound anew.
    m_Factors[side][index] = right ? handler->GetRightVolume() : handler->GetLeftVolume();
}

void CCursorCrossFade::Apply(f32 t)
{
    CLevel* level = CLevel::GetInstance();
    CLevelRuntime* runtime = level != nullptr ? level->GetRuntime() : nullptr;
    for (u32 side = 0; side < 2; ++side)
    {
        // At t = 0.25 the fading side plays at 0.75 of its maximum and the rising side at 0.25.
        const f32 share = side == eFading ? 1.0f - t : t;
        for (u32 i = 0; i < kPairs; ++i)
        {
            Resolve(side, i);
            const u32 handle =
                runtime != nullptr && m_Codes[side][i] != 0 ? runtime->GetAmbient().FindAmbient(m_Codes[side][i]) : 0;
            if (handle != 0)
            {
                level->SetVolume(handle, share * m_Maximums[side][i] * m_Factors[side][i], 0);
            }
        }
    }
}

f32 CursorValue(const CKVector3& at, const CKVector3& home, f32 span)
{
    return span > STravelTrip::REST_DISTANCE ? (at - home).Length() / span : 0.0f;
}

} // namespace game
