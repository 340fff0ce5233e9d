/*
 * Passes an activation or deactivation on to a list of targets after a delay. Init resolves the
 * targets and both delays; Activate and Deactivate restart one shared counter and choose its
 * direction with m_Activating. Update counts on the update list, fires the targets once and leaves
 * the list.
 */
#include "jx_objects/gates/game_gate_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/manager/game_asset_manager.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetTimerActivable);

u32 LinkTimerActivableClass()
{
    return s_RegisteredCAssetTimerActivable;
}

u32 LinkGateObjectClasses()
{
    return LinkTunerClasses() ^ LinkActivableIndicatorClass() ^ LinkCheckpointClasses() ^ LinkTimerActivableClass();
}

CAssetTimerActivable::CAssetTimerActivable()
{
    m_OnUpdateList = false;
    // No body: placed once like the static objects.
    m_StaticBody = true;
}

void CAssetTimerActivable::Init()
{
    LeaveBeats(*this);
    m_Targets.Clear();
    CKArray<u64> ids;
    GetSettingList(KCRC32StringNoCase("activable_asset"), ids);
    const CAssetManager* manager = ObjectAssetManager();
    for (u32 i = 0; manager != nullptr && i < ids.GetCount(); ++i)
    {
        // An id packs two 32-bit halves, the low one passed first. Ids that find no activable are
        // dropped, so the target list holds no null.
        CAsset* asset = manager->FindByNetworkId(u32(ids[i]), u32(ids[i] >> 32));
        if (CAssetActivable* target = AssetAs<CAssetActivable>(asset))
        {
            m_Targets.PushBack(target);
        }
    }
    // Negative delays read as none.
    m_Time = u32(std::max(0, GetSettingInt(KCRC32StringNoCase("time"), 0)));
    m_TimeDeactivate = u32(std::max(0, GetSettingInt(KCRC32StringNoCase("time_deactivate"), 0)));
    m_Activating = true;
}

void CAssetTimerActivable::Activate()
{
    m_Active = true;
    m_Elapsed = 0;
    m_Activating = true;
    JoinUpdateList(*this);
}

void CAssetTimerActivable::Deactivate()
{
    m_Active = false;
    m_Elapsed = 0;
    if (m_TimeDeactivate != 0)
    {
        m_Activating = false;
        JoinUpdateList(*this);
        return;
    }
    // A count of the activation still running goes on.
    for (CAssetActivable* target : m_Targets)
    {
        target->Deactivate();
    }
}

void CAssetTimerActivable::Update(u32 dtMs)
{
    m_Elapsed += dtMs;
    // The delay must be exceeded, not just reached: with 100 ms and frames of 50 ms, the totals 50
    // and 100 wait and 150 fires.
    if (m_Elapsed <= (m_Activating ? m_Time : m_TimeDeactivate))
    {
        return;
    }
    for (CAssetActivable* target : m_Targets)
    {
        if (m_Activating)
        {
            target->Activate();
        }
        else
        {
            target->Deactivate();
        }
    }
    LeaveUpdateList(*this);
}

} // namespace game
