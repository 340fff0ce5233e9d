/*
 * Turns pulses on stem boxes into music, a record of combinations and a state for the display.
 * Init reads the settings and numbers the boxes, and OnPulse does the work: it marks the box on,
 * records it against the other boxes that are on, checks the achievement, starts the stem, then
 * switches off the rest of the group. The matrix is shared by all boxes and addressed by m_Index,
 * so a box without an index inside it still plays but records nothing.
 */
#include "jx_objects/electro/game_stem_box.h"

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_player/actions/game_player_actions.h"

#include <algorithm>
#include <cstring>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetStemBox);
JX_REGISTER_ASSET_CLASS(CAssetStemBoxDisplay);

// Using both registration variables gives other code a symbol to call, so a linker that drops
// unreferenced object files of a static library keeps this one and its registrations.
u32 LinkStemBoxClasses()
{
    return s_RegisteredCAssetStemBox ^ s_RegisteredCAssetStemBoxDisplay;
}

namespace
{

// Shared by every stem box of the program; each constructor clears it.
u8 s_StemBoxMatrix[CAssetStemBox::MATRIX_SIZE][CAssetStemBox::MATRIX_SIZE] = {};

// Rejects -1, the value of a box not yet numbered, and 6 or more, which CollectBoxes hands out
// when a level has more boxes than the matrix has rows.
bool IsMatrixIndex(s32 index)
{
    return index >= 0 && index < s32(CAssetStemBox::MATRIX_SIZE);
}

u32 StemBoxFadeSetting(const CGameObject& object, const char* key)
{
    // Clamped before the cast to unsigned: a setting of -5 becomes 0 and not a fade of over four
    // billion milliseconds.
    return u32(std::max(0, object.GetSettingInt(KCRC32StringNoCase(key), 0)));
}

} // namespace

CAssetStemBox::CAssetStemBox()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, false);
    std::memset(s_StemBoxMatrix, 0, sizeof(s_StemBoxMatrix));
}

u8 CAssetStemBox::GetCombination(u32 row, u32 column)
{
    return row < MATRIX_SIZE && column < MATRIX_SIZE ? s_StemBoxMatrix[row][column] : 0;
}

// Counts entries, not pairs. Each pair is stored in both halves and the diagonal stays 0, so 18
// entries are 9 pairs, as when two exclusive groups of three boxes are fully mixed.
u32 CAssetStemBox::CountCombinations()
{
    u32 count = 0;
    for (const auto& row : s_StemBoxMatrix)
    {
        count += u32(std::count(std::begin(row), std::end(row), u8(1)));
    }
    return count;
}

void CAssetStemBox::Init()
{
    CAssetPulse::Init();
    LeaveBeats(*this);
    m_StemCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
    m_FadeInMs = StemBoxFadeSetting(*this, "fade_in");
    m_FadeOutMs = StemBoxFadeSetting(*this, "fade_out");
    m_Group.Resolve(*this, KCRC32StringNoCase("stem_boxes"));
    m_Display = FindAssetAs<CAssetStemBoxDisplay>(GetSettingId(KCRC32StringNoCase("stem_box_display"), 0));
    // The cast keeps the low eight bits, so -1 arrives as 255, which SetState takes as neither a
    // shape nor a variant.
    m_DisplayState = u8(GetSettingInt(KCRC32StringNoCase("stem_box_display_state"), 0));
    PlayOnLayer0(*this, OFF, true);
    m_Material.FindFirst(GetActor());
    m_OffTexture = TakeTexture(OFF_TEXTURE);
    m_OnTexture = TakeTexture(ON_TEXTURE);
    CollectBoxes();
}

void CAssetStemBox::CollectBoxes()
{
    CAssetManager* manager = ObjectAssetManager();
    m_AllBoxes.Reset(16, MAX_BOXES);
    if (manager == nullptr)
    {
        return;
    }
    // Past the maximum the rest are refused: they are left out of the matrix.
    CollectAll(m_AllBoxes, *manager, CLASS_ID);
    // The first box to get here numbers the whole list, itself included. Boxes initialised later
    // find their index set and keep it, but have still filled their own list above.
    if (m_Index != -1)
    {
        return;
    }
    for (u32 i = 0; i < m_AllBoxes.GetCount(); ++i)
    {
        static_cast<CAssetStemBox*>(m_AllBoxes[i])->m_Index = s32(i);
    }
}

void CAssetStemBox::Disable(u32 cullCategory)
{
    (void)cullCategory;
    CAssetActivableIndicator::StartDownscaleOf(m_Indicator);
    LeavePulses(*this);
    ShowObjectModel(*this, false);
    StopLayer0(*this);
}

void CAssetStemBox::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (auto* indicator = AssetAs<CAssetActivableIndicator>(m_Indicator))
    {
        indicator->StartLoop();
    }
    JoinPulses(*this);
    ShowObjectModel(*this, true);
    // m_On outlives Disable, so a box that comes back shows the look of its current state.
    PlayOnLayer0(*this, m_On ? ON : OFF, true);
}

void CAssetStemBox::PlayLook(u32 animation)
{
    StopLayer0(*this);
    PlayOnLayer0(*this, animation, true);
}

void CAssetStemBox::SwitchOff()
{
    m_Material.Show(m_OffTexture, OFF_TEXTURE);
    m_On = false;
    PlayLook(OFF);
    CLevel* level = CLevel::GetInstance();
    if (level != nullptr && m_StemCode != 0)
    {
        level->StopAmbientSound(m_StemCode, m_FadeOutMs);
    }
}

bool CAssetStemBox::IsInGroup(const CAsset* box) const
{
    for (u32 i = 0; i < m_Group.GetCount(); ++i)
    {
        if (m_Group.Get(i) == box)
        {
            return true;
        }
    }
    return false;
}

void CAssetStemBox::RecordCombinations()
{
    // Tested once here because m_Index is used below as both row and column.
    if (!IsMatrixIndex(m_Index))
    {
        return;
    }
    for (CAsset* asset : m_AllBoxes)
    {
        auto* other = static_cast<CAssetStemBox*>(asset);
        // The group has to be excluded by name: OnPulse calls this before it switches the others
        // off, so a member may still be on although the two stems are not meant to count together.
        if (other == this || !other->m_On || IsInGroup(other) || !IsMatrixIndex(other->m_Index))
        {
            continue;
        }
        s_StemBoxMatrix[m_Index][other->m_Index] = 1;
        s_StemBoxMatrix[other->m_Index][m_Index] = 1;
    }
}

void CAssetStemBox::UnlockWhenComplete()
{
    if (CountCombinations() < COMBINATIONS_FOR_ACHIEVEMENT)
    {
        return;
    }
    IPlayerActionHost& host = GetPlayerActionHost();
    if (!host.IsAchievementUnlocked(ACHIEVEMENT))
    {
        host.UnlockAchievement(ACHIEVEMENT);
    }
}

void CAssetStemBox::OnPulse()
{
    // A box that is already on ignores further pulses, so its stem is not added twice; another box
    // of its group has to switch it off first.
    if (m_On)
    {
        return;
    }
    m_On = true;
    RecordCombinations();
    UnlockWhenComplete();
    CLevel* level = CLevel::GetInstance();
    if (level != nullptr && m_StemCode != 0)
    {
        level->AddAmbientSound(m_StemCode, m_FadeInMs, 1.0f);
    }
    PlayLook(ON);
    m_Group.ForEach<CAssetStemBox>(
        [this](CAssetStemBox& box)
        {
            // A box naming itself would switch its own stem off again.
            if (&box != this)
            {
                box.SwitchOff();
            }
        });
    if (m_Display != nullptr)
    {
        m_Display->SetState(m_DisplayState);
    }
    m_Material.Show(m_OnTexture, ON_TEXTURE);
}

} // namespace game
