/*
 * Runs a five-lane rhythm game on a stage and draws its HUD. Init reads one chart of timed notes
 * per zone from the settings, and Update then drives a state number from start prompt through
 * count-in and play to results and exit. While the chart clock runs, ChartStep launches notes that
 * fly down their lanes by themselves in PreUpdate. Contacts with the zone bodies set per-zone
 * press flags, which an arriving note reads through CheckZoneHit and which RefreshKeys shows on
 * the keys and then clears. The game lists its live notes by plain pointer, so a note must leave
 * that list before it is destroyed.
 */
#include "jx_objects/club/game_club_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/settings/game_settings_block.h"

#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_player/actions/game_player_actions.h"
#include "jx_player/record/game_asset_player.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetGreenScreenMiniGame);
JX_REGISTER_ASSET_CLASS(CAssetGreenScreenMiniGameNote);

// The value itself carries no meaning. Calling this from another object ties this one into the
// link, so a linker that picks objects out of a static library keeps the two registrations above.
u32 LinkClubMiniGameClasses()
{
    return s_RegisteredCAssetGreenScreenMiniGame ^ s_RegisteredCAssetGreenScreenMiniGameNote;
}

namespace
{

constexpr u32 kGsDiffuseTexture = KCRC32::Hash("DiffuseTexture");
constexpr u32 kGsArrowAnimation = KCRC32::Hash("arrow");
constexpr const char* kGsFont = "Bad Mofo_black";
constexpr s32 kGsFontSize = 70;
constexpr u32 kGsScoreColours[3] = {0xFFFF0606u, 0xFFF57322u, 0xFFFFD200u};
// Keeps a note's step finite whatever the chart says.
constexpr f32 kGsMaxSpeed = 1.0e6f;

// An optional "-" and one digit or more, nothing else: the value saturated
// to the s32 range; anything else 0.
f32 GsParseTime(const std::string& field)
{
    // Index of the first digit. For an empty field or a lone "-" it equals the size, and the field
    // reads as 0.
    const size_t first = !field.empty() && field[0] == '-' ? 1 : 0;
    if (first == field.size())
    {
        return 0.0f;
    }
    s64 value = 0;
    for (size_t i = first; i < field.size(); ++i)
    {
        const char c = field[i];
        if (c < '0' || c > '9')
        {
            return 0.0f;
        }
        // Capping at 2147483648 after every digit keeps the s64 from overflowing, however long the
        // field is. That is one above the s32 maximum because "-2147483648" is a valid value; a
        // positive result is brought down by one below.
        value = std::min<s64>(value * 10 + (c - '0'), s64(std::numeric_limits<s32>::max()) + 1);
    }
    value = first == 1 ? -value : std::min<s64>(value, std::numeric_limits<s32>::max());
    return f32(value);
}

// An optional "-", digits and at most one "," or ".": read as a decimal
// (up to a ","); anything else 0.
f32 GsParseSpeed(const std::string& field)
{
    const size_t first = !field.empty() && field[0] == '-' ? 1 : 0;
    u32 separators = 0;
    for (size_t i = first; i < field.size(); ++i)
    {
        const char c = field[i];
        if (c == ',' || c == '.')
        {
            ++separators;
        }
        else if (c < '0' || c > '9')
        {
            return 0.0f;
        }
    }
    if (separators > 1)
    {
        return 0.0f;
    }
    // strtod stops at the first character it can't read, so "2,5" gives 2 while "2.5" gives 2.5.
    // An empty field or a lone "-" converts nothing and gives 0.
    const f32 value = f32(std::strtod(field.c_str(), nullptr));
    return std::max(-kGsMaxSpeed, std::min(value, kGsMaxSpeed));
}

// The text before the separator (all of it without one); the rest stays.
std::string GsCut(std::string& text, char separator)
{
    const size_t at = text.find(separator);
    std::string head = text.substr(0, at);
    // Without a separator the rest becomes empty, which is what ends the loop in
    // ParseGreenScreenChart.
    text = at == std::string::npos ? std::string() : text.substr(at + 1);
    return head;
}

CBeatClock* GsClock()
{
    return RunningLevelClock();
}

} // namespace

// Appends to out without clearing it. "0|6|ABCD;500|8|EF" gives two entries: time 0, speed 6, code
// "ABCD", then time 500, speed 8, code "EF". A null text gives none, a trailing ";" adds none, but
// an empty entry between two ";" counts as one with time 0, speed 0 and no code.
void ParseGreenScreenChart(const char* text, CKArray<SGreenScreenEntry>& out, u32 max)
{
    std::string rest = text != nullptr ? text : "";
    while (!rest.empty())
    {
        std::string entry = GsCut(rest, ';');
        if (out.GetCount() >= max)
        {
            // Entries over the limit are still cut off one by one, so the loop runs out of text
            // and ends.
            continue;
        }
        SGreenScreenEntry parsed;
        parsed.m_Time = GsParseTime(GsCut(entry, '|'));
        parsed.m_Speed = GsParseSpeed(GsCut(entry, '|'));
        // Whatever follows the second "|" is the code, further "|" characters included.
        parsed.m_Code = entry;
        out.PushBack(std::move(parsed));
    }
}

// ---- the note -----------------------------------------------------------------------

CAssetGreenScreenMiniGameNote::CAssetGreenScreenMiniGameNote()
{
    SetActor(AddComponent<CComponentActor>());
}

// Must follow creation, since CreateNote only places the note; until the owner is set here,
// PreUpdate leaves it standing. An unknown zone or a missing texture keeps the model's own look,
// but the flight and the sound are set up all the same.
void CAssetGreenScreenMiniGameNote::Launch(const CKVector3& target, const CKVector3& start, f32 speed,
                                           CAssetGreenScreenMiniGame* owner, u8 zone, const char* code)
{
    m_Start = start;
    m_Target = target;
    m_Owner = owner;
    m_Zone = zone;
    m_Speed = speed;
    SetPosition(start);
    m_SoundCode = 0;
    for (u32 i = 0; code != nullptr && i < 4 && code[i] != '\0'; ++i)
    {
        // Packs the characters from the high byte down, the form of the game's own sound
        // constants: "TRA1" becomes 0x54524131. A shorter code leaves the low bytes zero, so "AB"
        // becomes 0x41420000.
        m_SoundCode |= u32(u8(code[i])) << (24 - 8 * i);
    }
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    CComponentActor* actor = GetActor();
    if (textures == nullptr || actor == nullptr || zone < 1 || zone > 5)
    {
        return;
    }
    Kavu::TTextureHandle texture;
    textures->FindHandle(kZoneTextures[zone - 1], &texture);
    if (texture.GetDescriptor() != nullptr)
    {
        actor->SetMeshTextureHandle(0, kGsDiffuseTexture, texture);
    }
}

void CAssetGreenScreenMiniGameNote::RequestDestroy()
{
    // Makes sure the manager is asked once per note, even if both the arrival and MarkDone lead
    // here.
    if (m_DestroyRequested)
    {
        return;
    }
    m_DestroyRequested = true;
    if (CAssetManager* manager = ObjectAssetManager())
    {
        manager->RequestDestroy(this);
    }
}

void CAssetGreenScreenMiniGameNote::PreUpdate(u32 dtMs)
{
    // Comes before the owner check because Deactivate marks its notes while switching the owner
    // off. With the order reversed, a marked note would return early and stay in the level.
    if (m_Done)
    {
        m_Done = false;
        RequestDestroy();
        return;
    }
    if (m_Owner == nullptr || !m_Owner->IsActive() || m_DestroyRequested)
    {
        return;
    }
    // The position as set: the step below moves the note again, so building
    // its local matrix here (GetLocalPosition) was wasted, and was most of a
    // frame of the mini game with its notes in flight.
    CKVector3 p = GetNode().GetPosition();
    // Takes off the flight height that the last step added, so it is not added again on top of
    // itself each frame.
    p.y = 0.0f;
    if ((m_Target - p).Length() <= 0.0f)
    {
        return;
    }
    CKVector3 d = m_Target - m_Start;
    d.NormalizeUnchecked();
    // Speed is in units a second and dtMs in milliseconds: at speed 6, a 16 ms frame moves the
    // note 6 * 16 * 0.001 = 0.096 units.
    const CKVector3 n = p + d * (m_Speed * f32(dtMs) * 0.001f);
    // Compares the distance covered with the whole lane, so a long frame that steps past the
    // target still counts as an arrival.
    if ((n - m_Start).Length() < (m_Target - m_Start).Length())
    {
        SetPosition(n + CKVector3(0.0f, kFlightHeight, 0.0f));
        return;
    }
    // The zone is tested in this one frame, so a press counts only if it came after the last
    // RefreshKeys. A miss goes the same way out as a hit, without sound or score.
    if (m_Owner->CheckZoneHit(m_Zone))
    {
        GetPlayerActionHost().PlaySound(m_SoundCode, 1.0f);
        m_Owner->ScoreHit();
    }
    // Leaves the owner's list first, otherwise Deactivate could later mark a note that is already
    // gone.
    m_Owner->RemoveNote(this);
    RequestDestroy();
}

// ---- the game -----------------------------------------------------------------------

CAssetGreenScreenMiniGame::CAssetGreenScreenMiniGame()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_Notes.Reset(5, kMaxNotes);
    for (CKArray<SGreenScreenEntry>& chart : m_Charts)
    {
        chart.Reset(5, kMaxEntries);
    }
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_MIDDLE, false);
    m_DrawsHud = true;
}

CAssetGreenScreenMiniGame::~CAssetGreenScreenMiniGame() = default;

// Null until the model is loaded, or when it has no such entity. Init stores the results as they
// are, so each use of a stored node has to check it.
Kavu::CNode* CAssetGreenScreenMiniGame::FindEntity(const char* name) const
{
    const CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr && actor->IsModelLoaded() ? actor->GetModel() : nullptr;
    return model != nullptr ? model->FindEntity(name) : nullptr;
}

void CAssetGreenScreenMiniGame::Init()
{
    LeaveBeats(*this);
    for (u32 zone = 0; zone < kZones; ++zone)
    {
        char key[8];
        std::snprintf(key, sizeof(key), "zone%u", zone + 1);
        // A zone without a setting gets the empty text and so an empty chart; ChartStep then
        // launches nothing in that lane.
        ParseGreenScreenChart(GetSettingString(KCRC32StringNoCase(key), ""), m_Charts[zone], kMaxEntries);
    }
    for (u32 zone = 0; zone < kZones; ++zone)
    {
        char name[24];
        std::snprintf(name, sizeof(name), "piano_key_on%02u", zone + 1);
        m_KeysOn[zone] = FindEntity(name);
        std::snprintf(name, sizeof(name), "piano_key_off%02u", zone + 1);
        m_KeysOff[zone] = FindEntity(name);
    }
    m_Arrow = FindEntity("arrow");
    m_ScoreScale = 0.9f;
    m_PromptScale = 0.8f;
    EnableObjectBody(*this, false);
    for (u32 i = 0; i < TEXTURE_COUNT; ++i)
    {
        m_Textures[i] = TakeTexture(kTextureNames[i]);
    }
    m_ExitBody = GetPhysic() != nullptr ? GetPhysic()->FindBody("exit") : nullptr;
    LeaveUpdateList(*this);
    // Has to come after the key lookups, since it hides the pressed keys through the nodes found
    // there.
    SetVisible(false);
    EnableObjectBody(*this, false);
}

bool CAssetGreenScreenMiniGame::HasStageEntities() const
{
    for (u32 zone = 0; zone < kZones; ++zone)
    {
        if (m_KeysOn[zone] == nullptr || m_KeysOff[zone] == nullptr)
        {
            return false;
        }
    }
    return m_Arrow != nullptr;
}

void CAssetGreenScreenMiniGame::SetVisible(bool visible)
{
    GetLevelServices()->SetTvScreenEnabled(visible);
    ShowObjectModel(*this, visible);
    m_StageVisible = visible;
    for (u32 zone = 0; zone < kZones; ++zone)
    {
        if (m_KeysOn[zone] != nullptr)
        {
            // Just the pressed keys are hidden here; the released ones are shown again by the next
            // RefreshKeys.
            m_KeysOn[zone]->SetVisible(false, true);
        }
        m_KeyShownPressed[zone] = false;
    }
}

void CAssetGreenScreenMiniGame::ShowArrow(bool shown)
{
    m_ArrowShown = shown;
    if (m_Arrow != nullptr)
    {
        m_Arrow->SetVisible(shown, true);
    }
}

// Shows each press and then uses it up, so a zone that stays touched needs a new contact before
// the next call to stay pressed. Each lane's on and off keys are set opposite to each other.
void CAssetGreenScreenMiniGame::RefreshKeys()
{
    for (u32 zone = 0; zone < kZones; ++zone)
    {
        const bool pressed = m_Pressed[zone];
        m_KeyShownPressed[zone] = pressed;
        if (m_KeysOn[zone] != nullptr)
        {
            m_KeysOn[zone]->SetVisible(pressed, true);
        }
        if (m_KeysOff[zone] != nullptr)
        {
            m_KeysOff[zone]->SetVisible(!pressed, true);
        }
        m_Pressed[zone] = false;
    }
}

// Zones are 1 to 5, and a number outside that range counts as a hit. The press is read but not
// cleared, so two notes reaching the same zone in one frame both score.
bool CAssetGreenScreenMiniGame::CheckZoneHit(u32 zone)
{
    if (zone < 1 || zone > kZones)
    {
        return true;
    }
    const u32 layer = zone - 1;
    if (!m_Pressed[layer])
    {
        return false;
    }
    CComponentActor* actor = GetActor();
    if (actor != nullptr && actor->IsModelLoaded() && actor->GetLayerCount() > layer)
    {
        // Stopped first so that a second hit soon after starts the animation over. Layers 0 to 4
        // belong to the zones, the arrow has layer 5.
        actor->StopAnimation(layer, 0);
        actor->PlayAnimation(layer, kHitAnimations[layer], false, 1.0f, 0);
    }
    return true;
}

// Null when there is no manager or it makes no asset. The manager is also what destroys the note
// later; the game keeps only a pointer.
CAsset* CAssetGreenScreenMiniGame::CreateNote(const CKVector3& position, const CKQuaternion& rotation)
{
    CAssetManager* manager = ObjectAssetManager();
    return manager != nullptr
               ? manager->CreateAsset(CAssetGreenScreenMiniGameNote::CLASS_NAME, position, rotation, true)
               : nullptr;
}

void CAssetGreenScreenMiniGame::ScoreHit()
{
    m_Score += kHitScore;
    IPlayerActionHost& host = GetPlayerActionHost();
    // At 100 a hit, the 40th reaches 4000. Later hits pass the score test too, and the unlocked
    // check stops them from unlocking it again.
    if (m_Score >= kPerfectScore && !host.IsAchievementUnlocked(kPerfectAchievement))
    {
        host.UnlockAchievement(kPerfectAchievement);
    }
}

void CAssetGreenScreenMiniGame::RemoveNote(CAssetGreenScreenMiniGameNote* note)
{
    m_Notes.RemoveSwap(note);
}

void CAssetGreenScreenMiniGame::SwitchLastBodyOn()
{
    CComponentPhysic* physic = GetPhysic();
    if (physic == nullptr || physic->GetBodyCount() == 0)
    {
        return;
    }
    physic->SetBodyEnabled(physic->GetPhysicBody(physic->GetBodyCount() - 1), true);
}

// Enters the prompt state with a fresh score; the best score carries over from earlier rounds. It
// does not show the stage, which is left to SetVisible.
void CAssetGreenScreenMiniGame::Activate()
{
    m_Active = true;
    JoinUpdateList(*this);
    EnableObjectBody(*this, true);
    CComponentActor* actor = GetActor();
    if (actor != nullptr && actor->IsModelLoaded() && actor->GetLayerCount() > kArrowLayer)
    {
        actor->PlayAnimation(kArrowLayer, kGsArrowAnimation, true, 1.0f, 0);
    }
    m_State = 1;
    if (CLevelRuntime* runtime = CLevelRuntime::GetInstance())
    {
        runtime->GetAmbient().StopAll(20);
    }
    m_MusicHandle = GetPlayerActionHost().PlaySound(kMusic, 1.0f);
    m_Score = 0;
    m_PassCount = 0;
    if (CAssetPlayer* player = LevelPlayer())
    {
        // The player can only move while the game is active. Deactivate gives back all actions, so
        // the two must stay paired.
        player->m_ActionMask = ActionMask::MOVE;
    }
    for (u32 zone = 0; zone < kZones; ++zone)
    {
        u32 skipped = 0;
        // Deactivate leaves the clock at 0, so on a normal start this passes over leading entries
        // with a negative time. The cast to u8 is exact because a chart holds at most 50 entries.
        while (skipped < m_Charts[zone].GetCount() && m_Charts[zone][skipped].m_Time < m_Clock)
        {
            ++skipped;
        }
        m_NextIndex[zone] = u8(skipped);
    }
    ShowArrow(false);
}

void CAssetGreenScreenMiniGame::Deactivate()
{
    m_Active = false;
    LeaveUpdateList(*this);
    SetVisible(false);
    EnableObjectBody(*this, false);
    CComponentActor* actor = GetActor();
    if (actor != nullptr && actor->IsModelLoaded() && actor->GetLayerCount() > kArrowLayer)
    {
        actor->StopAnimation(kArrowLayer, 0);
    }
    if (CLevel* level = CLevel::GetInstance())
    {
        LevelEnableCameraOffsets(*level, true);
    }
    // StartCountDown does not reset the clock, so the next round relies on this zero.
    m_Clock = 0.0f;
    for (u32 zone = 0; zone < kZones; ++zone)
    {
        m_Pressed[zone] = false;
        m_NextIndex[zone] = 0;
    }
    for (CAssetGreenScreenMiniGameNote* note : m_Notes)
    {
        // The notes are only marked here and ask for their own destruction in their next
        // PreUpdate. Clearing the list straight after drops the pointers before that happens.
        note->MarkDone();
    }
    m_Notes.Clear();
    if (CAssetPlayer* player = LevelPlayer())
    {
        player->m_ActionMask = ActionMask::ALL;
    }
}

// Leaves the clock as it is: 0 after the prompt, or the few milliseconds left over from the last
// pass after the results. Coming from the results, it also stops the ambient layer that play
// started.
void CAssetGreenScreenMiniGame::StartCountDown(bool fromResults)
{
    if (fromResults)
    {
        if (CLevelRuntime* runtime = CLevelRuntime::GetInstance())
        {
            runtime->GetAmbient().StopAll(20);
        }
    }
    else
    {
        ShowArrow(false);
    }
    GetPlayerActionHost().PlaySound(kCountDown, 1.0f);
    m_State = 2;
    m_CountIn = true;
    m_Score = 0;
    m_PassCount = 0;
}

// States: 1 waits at the prompt, 2 counts in, 3 plays, 4 shows the results, 5 has opened the exit
// and does nothing more until the next Activate. Confirm is tested before pulse, so with both
// pressed on the results screen the game ends rather than restarts.
void CAssetGreenScreenMiniGame::Update(u32 dtMs)
{
    if (!m_Active || m_State == 5)
    {
        return;
    }
    IPlayerActionHost& host = GetPlayerActionHost();
    if (m_State == 4 && host.WasActionPressed(kActionConfirm))
    {
        m_State = 5;
        if (m_ExitBody != nullptr && GetPhysic() != nullptr)
        {
            GetPhysic()->SetBodyEnabled(m_ExitBody, false);
        }
        ShowArrow(true);
        return;
    }
    if (m_State == 1 || m_State == 4)
    {
        if (host.WasActionPressed(kActionPulse))
        {
            StartCountDown(m_State == 4);
        }
        // The keys still react to the player in the prompt and results, but the chart clock stands
        // still.
        RefreshKeys();
        return;
    }
    if (m_State == 2)
    {
        SwitchLastBodyOn();
        ShowArrow(false);
        CBeatClock* clock = GsClock();
        const f32 period = clock != nullptr ? clock->GetBeatPeriodMs() : 0.0f;
        // Play starts 1666.67 ms after the chart clock's zero. A note at speed 6 needs just that
        // long for its 10-unit lane, so one launched at clock 0 lands about when the beat clock
        // restarts and the ambient layer begins.
        if (!m_CountIn && m_Clock >= kLeadMs)
        {
            if (clock != nullptr)
            {
                clock->ResetBeatClock();
            }
            StartMusicLayer(kAmbient, 200, 1.0f);
            m_State = 3;
        }
        // Count-in and lead together last four beats: at 500 ms a beat, the count-in ends past
        // 2000 - 1666.67 = 333.33 ms and the clock starts again from 0. Without a beat clock the
        // period is 0, the limit is negative and the count-in ends at once.
        if (m_CountIn && m_Clock > 4.0f * period - kLeadMs)
        {
            m_CountIn = false;
            m_Clock = 0.0f;
        }
        RefreshKeys();
        ChartStep(dtMs);
        return;
    }
    if (m_State == 3)
    {
        SwitchLastBodyOn();
        ShowArrow(false);
        // Tested before ChartStep, so no note of a third pass is launched and the note indices
        // stay at 0 for a restart.
        if (m_PassCount == kPasses)
        {
            m_State = 4;
            m_BestScore = std::max(m_BestScore, m_Score);
            RefreshKeys();
            return;
        }
    }
    ChartStep(dtMs);
}

// Advances the clock, launches at most one note per lane and wraps at the end of a pass. Entries
// that fall due together in one lane go out on successive calls, in chart order.
void CAssetGreenScreenMiniGame::ChartStep(u32 dtMs)
{
    m_Clock += f32(dtMs);
    const CKVector3 origin(0.0f, 0.0f, 0.0f);
    const CKQuaternion identity(0.0f, 0.0f, 0.0f, 1.0f);
    static constexpr f32 kLaneX[kZones] = {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f};
    for (u32 zone = 0; zone < kZones; ++zone)
    {
        const CKArray<SGreenScreenEntry>& chart = m_Charts[zone];
        // The clock is cut to whole milliseconds and must be past the due time: an entry at 500
        // goes out once the clock reaches 501, not at 500.9. During the count-in the clock runs
        // but nothing is launched.
        if (m_NextIndex[zone] >= chart.GetCount() || m_CountIn ||
            !(f32(u32(m_Clock)) > chart[m_NextIndex[zone]].m_Time))
        {
            continue;
        }
        const SGreenScreenEntry& entry = chart[m_NextIndex[zone]];
        // Moves on before the checks below, so an entry whose note can't be made is dropped
        // instead of holding up its lane.
        ++m_NextIndex[zone];
        // A full live list makes no note: every live note stays reachable.
        if (m_Notes.GetCount() >= kMaxNotes)
        {
            continue;
        }
        auto* note = AssetAs<CAssetGreenScreenMiniGameNote>(CreateNote(origin, identity));
        if (note == nullptr)
        {
            continue;
        }
        const CKVector3 p = GetLocalPosition();
        // Lanes lie 3 units apart around the stage, and notes come in from 10 units further along
        // z. With the stage at the origin, zone 2 runs from (-3, 0, 10) to (-3, 0, 0).
        const CKVector3 target(p.x + kLaneX[zone], p.y, p.z);
        const CKVector3 start(p.x + kLaneX[zone], p.y, p.z + 10.0f);
        note->Launch(target, start, entry.m_Speed, this, u8(zone + 1), entry.m_Code.c_str());
        m_Notes.PushBack(note);
    }
    RefreshKeys();
    const CBeatClock* clock = GsClock();
    const f32 pass = 32.0f * (clock != nullptr ? clock->GetBeatPeriodMs() : 0.0f);
    // A pass is 32 beats, 16000 ms at 500 ms a beat. Without a beat clock the length is 0 and the
    // pass never ends.
    if (pass > 0.0f && m_Clock > pass)
    {
        // Keeps the overshoot, so passes don't drift against the music: 16010 becomes 10, not 0.
        m_Clock -= pass;
        ++m_PassCount;
        for (u8& next : m_NextIndex)
        {
            next = 0;
        }
        m_CountIn = false;
    }
}

// Turns player contacts into zone presses and returns true in every case. The end of a contact is
// ignored, and so is a contact reported for another body set.
bool CAssetGreenScreenMiniGame::OnCollision(CContactInfo& contact)
{
    if (PlayerOfContact(contact) == nullptr || contact.m_Kind == eContactEnd || contact.m_SelfBody == nullptr ||
        GetPhysic() == nullptr || contact.m_Self != static_cast<CPhysicBodySet*>(GetPhysic()))
    {
        return true;
    }
    const std::string& name = static_cast<CPhysicBody*>(contact.m_SelfBody)->m_Name;
    // Accepts exactly "zone1" to "zone5"; the last character gives the number, so "zone3" presses
    // zone 3.
    if (name.size() == 5 && name.compare(0, 4, "zone") == 0 && name[4] >= '1' && name[4] <= '5')
    {
        PressZone(u32(name[4] - '0'));
    }
    return true;
}

void CAssetGreenScreenMiniGame::ForAnimationLayers(bool pause)
{
    CComponentActor* actor = GetActor();
    for (u32 layer = 0; actor != nullptr && actor->IsModelLoaded() && layer <= kArrowLayer; ++layer)
    {
        // Layers the model lacks and animations already played out are passed over, so Resume does
        // not touch a finished hit animation.
        if (layer >= actor->GetLayerCount() || actor->IsAnimationFinished(layer))
        {
            continue;
        }
        if (pause)
        {
            actor->PauseAnimation(layer);
        }
        else
        {
            actor->ResumeAnimation(layer);
        }
    }
    PauseObjectSound(m_MusicHandle, pause);
}

void CAssetGreenScreenMiniGame::Pause()
{
    ForAnimationLayers(true);
}

void CAssetGreenScreenMiniGame::Resume()
{
    ForAnimationLayers(false);
}

// ---- the HUD --------------------------------------------------------------------------

void CAssetGreenScreenMiniGame::DrawSprite(u32 texture, const CKVector2& at, const CKVector2& size, u32 colour) const
{
    SLevelSprite sprite;
    // TEXTURE_COUNT as the index means a plain coloured rectangle, which the results screen uses
    // for its panels.
    sprite.m_Name = texture < TEXTURE_COUNT ? kTextureNames[texture] : "untextured";
    sprite.m_Texture = texture < TEXTURE_COUNT ? &m_Textures[texture] : nullptr;
    sprite.m_Centre = at;
    sprite.m_Size = size;
    sprite.m_Colour = colour;
    GetLevelServices()->DrawSprite(sprite);
}

void CAssetGreenScreenMiniGame::DrawText(const std::string& text, const CKVector2& at, f32 scale, u32 colour) const
{
    SLevelText style;
    style.m_Font = kGsFont;
    style.m_Size = kGsFontSize;
    style.m_Position = at;
    style.m_Colour = colour;
    style.m_Centred = true;
    style.m_Scale = scale;
    GetLevelServices()->DrawText(style, text.c_str());
}

void CAssetGreenScreenMiniGame::DrawScoreLine(const CKVector2& at, f32 scale) const
{
    char number[16];
    std::snprintf(number, sizeof(number), " %04u", m_Score);
    const std::string text = GetLevelServices()->GetText(kScoreText) + number;
    // Draws the line three times, each copy 2 units higher and in the next colour, for a layered
    // look: at y 72 the copies sit at 72, 70 and 68.
    for (u32 i = 0; i < 3; ++i)
    {
        DrawText(text, CKVector2(at.x, at.y - 2.0f * f32(i)), scale, kGsScoreColours[i]);
    }
}

void CAssetGreenScreenMiniGame::DrawHud()
{
    if (!m_Active)
    {
        return;
    }
    const CKVector2 centre(640.0f, 360.0f);
    const bool keyboard = !GetPlayerActionHost().IsPadUsedLast();
    if (m_State == 1)
    {
        DrawSprite(eStartMask, centre, CKVector2(640.0f, 180.0f));
        DrawText(GetLevelServices()->GetText(keyboard ? kKeyboardPromptText : kPadPromptText), centre,
                 m_PromptScale * 0.8f, 0xFFFFFFFFu);
        return;
    }
    if (m_State == 2 || m_State == 3)
    {
        DrawScoreLine(CKVector2(640.0f, 72.0f), m_ScoreScale);
    }
    if (m_State == 2)
    {
        // Picks the digit from the chart clock in steps of 469 ms: at 500 the clock is past 234
        // but not 703, so "3" shows. The longest time has to be tested first, since a late clock
        // passes the lower limits too. At exactly 0 no digit is drawn.
        const u32 count = m_Clock > 1172.0f    ? eCount1
                          : m_Clock > 703.0f   ? eCount2
                          : m_Clock > 234.0f   ? eCount3
                          : m_Clock > 0.00001f ? eCount4
                                               : TEXTURE_COUNT;
        if (count != TEXTURE_COUNT)
        {
            DrawSprite(count, centre, CKVector2(150.0f, 150.0f));
        }
        return;
    }
    if (m_State != 4)
    {
        return;
    }
    // The two panels, one over the full screen and one 500 wide column, come first so that the
    // text and icons are drawn over them.
    DrawSprite(TEXTURE_COUNT, centre, CKVector2(1280.0f, 720.0f), 0x89000000u);
    DrawSprite(TEXTURE_COUNT, centre, CKVector2(500.0f, 720.0f), 0xD1000000u);
    DrawText(GetLevelServices()->GetText(kTitleText), CKVector2(640.0f, 108.0f), 0.8f, 0xFFFFFFFFu);
    const CKVector2 icon(150.0f, 150.0f);
    // Scores move in steps of 100, so the first icon fills at 1000, the second from 2100 and the
    // third from 3100.
    DrawSprite(m_Score >= 1000 ? eSingleFull : eSingleEmpty, CKVector2(520.0f, 252.0f), icon);
    DrawSprite(m_Score > 2000 ? eDoubleFull : eDoubleEmpty, CKVector2(640.0f, 252.0f), icon);
    DrawSprite(m_Score > 3000 ? eSingleFull : eSingleEmpty, CKVector2(760.0f, 252.0f), icon);
    char text[32];
    // The percentage is cut, not rounded: 1500 of 4000 is 37.5 and shows as 37%. It is not capped,
    // so 4400 shows 110%.
    std::snprintf(text, sizeof(text), "%d%%", s32(f32(m_Score) / f32(kPerfectScore) * 100.0f));
    DrawText(text, CKVector2(640.0f, 390.0f), 0.8f, 0xFFFFFFFFu);
    DrawScoreLine(CKVector2(640.0f, 468.0f), m_ScoreScale * 0.8f);
    std::snprintf(text, sizeof(text), " %04u", m_BestScore);
    DrawText(GetLevelServices()->GetText(kBestText) + text, CKVector2(640.0f, 514.0f), m_ScoreScale * 0.5f,
             0xFF7B6C6Cu);
    DrawSprite(keyboard ? eRestartPc : eRestart, CKVector2(512.0f, 634.0f), CKVector2(160.0f, 80.0f));
    DrawSprite(keyboard ? eExitPc : eExit, CKVector2(768.0f, 634.0f), CKVector2(160.0f, 80.0f));
}

} // namespace game
