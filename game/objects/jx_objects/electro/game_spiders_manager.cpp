// The spiders manager: when electric spiders hatch and from which spawner.
#include "jx_objects/electro/game_spider_objects.h"

#include "jx_objects/common/game_object_links.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetSpidersManager);

CAssetSpidersManager::CAssetSpidersManager()
{
    SetStaticObjectCulling(*this, 4, true);
}

// Varies the timer by -10 to +9 percent: a timer of 500 gives 450 to 545. The integer division
// drops fractions, so a timer below 10 is not varied at all.
u32 CAssetSpidersManager::DrawDelay(s32 timer, u32 value)
{
    const s32 jitter = s32(value % 20u) - 10;
    return u32(timer + (timer * jitter) / 100);
}

void CAssetSpidersManager::Init()
{
    LeaveBeats(*this);
    m_Maximum = u8(GetSettingInt(KCRC32StringNoCase("nb_spiders_max"), 3));
    m_Timer = GetSettingInt(KCRC32StringNoCase("timer_between_two_spiders"), 500);
    m_TwoSpiderChance = GetSettingInt(KCRC32StringNoCase("prct_spawn_two_spiders"), 0);
    m_Random.SeedFromCounter();
    // The first delay is drawn from a second generator built with the same state, so m_Random
    // itself does not advance here.
    CObjectRandom first(m_Random.GetS0(), m_Random.GetS1());
    m_NextDelay = DrawDelay(m_Timer, first.Next());
    m_Spawners.Resolve(*this, KCRC32StringNoCase("spawners"));
}

void CAssetSpidersManager::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // While culled the manager gets no updates, so its elapsed time stands still.
    LeaveUpdateList(*this);
}

void CAssetSpidersManager::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinUpdateList(*this);
}

void CAssetSpidersManager::Activate()
{
    // Activations nest, and the manager runs until each has been matched by a Deactivate. The
    // count stops at 255 instead of wrapping to 0.
    if (m_ActivationCount < 255)
    {
        ++m_ActivationCount;
    }
    m_Active = true;
    m_Elapsed = ACTIVATION_ELAPSED;
}

void CAssetSpidersManager::Deactivate()
{
    // A Deactivate without its Activate leaves the count at 0, so that the
    // next Activate is balanced by one Deactivate.
    if (m_ActivationCount == 0)
    {
        return;
    }
    --m_ActivationCount;
    if (m_ActivationCount == 0)
    {
        m_Active = false;
    }
}

void CAssetSpidersManager::OnSpiderExploded()
{
    if (m_LiveSpiders > 0)
    {
        --m_LiveSpiders;
    }
}

// The live count rises only after a successful spawn; an entry that is no electric spider spawner
// counts as a failure.
bool CAssetSpidersManager::SpawnFrom(u32 index)
{
    auto* spawner = AssetAs<CAssetSpawnerSpiderElectric>(m_Spawners.Get(index));
    if (spawner == nullptr || !spawner->Spawn(this))
    {
        return false;
    }
    if (m_LiveSpiders < 255)
    {
        ++m_LiveSpiders;
    }
    return true;
}

void CAssetSpidersManager::Update(u32 dtMs)
{
    if (!m_Active)
    {
        return;
    }
    m_Elapsed += dtMs;
    if (m_Elapsed <= m_NextDelay)
    {
        return;
    }
    // The time restarts before the limit is tested, so with the maximum alive the manager waits a
    // full delay before it looks again.
    m_Elapsed = 0;
    if (m_LiveSpiders == m_Maximum)
    {
        return;
    }
    m_NextDelay = DrawDelay(m_Timer, m_Random.Next());
    const u32 count = m_Spawners.GetCount();
    if (count == 0)
    {
        return;
    }
    const u8 first = u8(m_Random.Next() % count);
    SpawnFrom(first);
    // The chance is a percentage: 30 passes for draws 0 to 29, and 0 never spawns a second spider.
    // The second must come from a different spawner, so two are needed.
    if (s32(m_Random.Next() % 100u) >= m_TwoSpiderChance || count <= 1)
    {
        return;
    }
    // A generator stuck on one value would redraw for ever.
    u32 second = m_Random.Next() % count;
    for (u32 draws = 1; second == first && draws < MAX_REDRAWS; ++draws)
    {
        second = m_Random.Next() % count;
    }
    if (second == first)
    {
        // Redraws that keep failing end with the next spawner in the list, wrapping at the end:
        // with three spawners, 2 leads to 0.
        second = (first + 1u) % count;
    }
    SpawnFrom(second);
}

u32 LinkSpiderObjectClasses()
{
    return s_RegisteredCAssetSpidersManager ^ LinkSpiderElectricClasses() ^ LinkSpiderCameraClass() ^
           LinkSpiderHunterClasses();
}

} // namespace game
