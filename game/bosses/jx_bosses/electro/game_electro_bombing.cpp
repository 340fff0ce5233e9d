/*
 * Drops eggs on the arena in rows read from two XML scripts, one naming the columns of each row
 * and one flagging the rows that also send an egg up from the boss. Rows go in pairs: OnBeat fires
 * the first and Update fires the second once ROW_DELAY_MS has passed, the two sharing the pair
 * index, the timer and the open-pair flag. Eggs come from a pool, and each one then runs its own
 * flight, landing and shutdown. The phase ends on a beat that finds no rows left and no egg
 * active.
 */
#include "jx_bosses/electro/game_electro_bombing.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/render/game_renderer.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/xml/jx_xml_lite.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"

#include <memory>

namespace game
{

JX_REGISTER_ASSET_CLASS(CElectroBossPhaseExplodingEgg);

u32 LinkElectroBombingClasses()
{
    return s_RegisteredCElectroBossPhaseExplodingEgg;
}

namespace
{

constexpr u32 BOMBING_ARRAY_GROWTH = 16;
const CKVector3 kBombingLaunchPoint(0.0f, 80.0f, 20.0f);
const CKVector3 kBombingColumns[CElectroBossPhase1::COLUMN_COUNT] = {
    CKVector3(-12.0f, 0.0f, 50.0f), CKVector3(-7.5f, 0.0f, 50.0f), CKVector3(-2.5f, 0.0f, 50.0f),
    CKVector3(2.5f, 0.0f, 50.0f),   CKVector3(7.5f, 0.0f, 50.0f),  CKVector3(12.0f, 0.0f, 50.0f),
};

// The document of a stream, null when there is none or it does not load.
std::unique_ptr<CKXmlNodeLite> BombingLoad(CKStream* stream)
{
    if (stream == nullptr)
    {
        return nullptr;
    }
    auto root = std::make_unique<CKXmlNodeLite>();
    // The move is required: the conditional expression would otherwise try to copy the unique_ptr.
    // If loading fails, the half-read document is freed here and the caller sees null.
    return root->Load(stream) ? std::move(root) : nullptr;
}

// Every "Beat" of every "sequence" in file order, until visit says stop.
template <class F> void BombingForEachBeat(const CKXmlNode& root, F&& visit)
{
    for (const CKXmlNode* sequence = root.GetChild("sequence"); sequence != nullptr;
         sequence = sequence->GetNextSibling("sequence"))
    {
        for (const CKXmlNode* beat = sequence->GetChild("Beat"); beat != nullptr; beat = beat->GetNextSibling("Beat"))
        {
            if (!visit(*beat))
            {
                // Leaves both loops, so a refusal also skips the sequences that follow.
                return;
            }
        }
    }
}

void BombingReadRows(const CKXmlNode& root, CKArray<CElectroBossPhase1::SRow>& rows)
{
    BombingForEachBeat(root,
                       [&rows](const CKXmlNode& beat)
                       {
                           // The row starts zeroed, so a beat without positions still adds an
                           // empty row. It drops nothing but keeps its place in the timing.
                           CElectroBossPhase1::SRow row = {};
                           for (const CKXmlNode* p = beat.GetChild("Position"); p != nullptr;
                                p = p->GetNextSibling("Position"))
                           {
                               // A position without an id counts as column 0, and ids outside the
                               // table are ignored. Ids 0 and 3, for example, give eggs at x -12
                               // and 2.5.
                               const s32 id = p->GetAttributeInt("id", 0);
                               if (id >= 0 && id < s32(CElectroBossPhase1::COLUMN_COUNT))
                               {
                                   row.m_Columns[id] = 1;
                               }
                           }
                           return rows.PushBack(row) != nullptr;
                       });
}

void BombingReadLaunches(const CKXmlNode& root, CKArray<u8>& launches)
{
    BombingForEachBeat(root,
                       [&launches](const CKXmlNode& beat)
                       {
                           // One entry is stored per beat, flagged or not, because FireRow uses
                           // the same index for this list and for the rows.
                           const u8 launch = beat.GetAttributeBool("launch", false) ? 1 : 0;
                           return launches.PushBack(launch) != nullptr;
                       });
}

u32 BombingBeatPeriod()
{
    const CBeatClock* clock = RunningLevelClock();
    // Egg flights rely on the 0 returned without a clock: the timer test then succeeds on the
    // first update, before the division by the flight time is reached.
    return clock != nullptr ? clock->GetBeatPeriod() : 0;
}

} // namespace

// ---- the bombing phase ------------------------------------------------------------------

CElectroBossPhase1::CElectroBossPhase1(CAsset* owner)
    : CComponentBehaviorTemplate(static_cast<CAssetBossElectro*>(owner))
{
    m_Rows.Reset(BOMBING_ARRAY_GROWTH, MAX_ROWS);
    m_Launches.Reset(BOMBING_ARRAY_GROWTH, MAX_ROWS);
}

// The two streams are independent and either may be null. With launches missing the rows still
// fall; with rows missing the first bombing beat that finds no active egg ends the phase.
void CElectroBossPhase1::LoadScripts(CKStream* rows, CKStream* launches)
{
    m_Rows.Reset(BOMBING_ARRAY_GROWTH, MAX_ROWS);
    m_Launches.Reset(BOMBING_ARRAY_GROWTH, MAX_ROWS);
    if (std::unique_ptr<CKXmlNodeLite> root = BombingLoad(rows))
    {
        BombingReadRows(*root, m_Rows);
    }
    if (std::unique_ptr<CKXmlNodeLite> root = BombingLoad(launches))
    {
        BombingReadLaunches(*root, m_Launches);
    }
}

void CElectroBossPhase1::Init()
{
    if (CAssetManager* manager = ObjectAssetManager())
    {
        // The pool creates eggs by class name, which has to match the class registered at the top.
        m_Eggs.Fill(*manager, "CElectroBossPhaseExplodingEgg", POOL_SIZE);
    }
    std::unique_ptr<CKFile> rows(KFileOpen(SCRIPT_PATH, eRead, KFILE_FLAG_QUIET));
    std::unique_ptr<CKFile> launches(KFileOpen(BACKGROUND_SCRIPT_PATH, eRead, KFILE_FLAG_QUIET));
    LoadScripts(rows.get(), launches.get());
    // Closing waits until LoadScripts has read both files; a file that did not open is null and is
    // skipped.
    for (std::unique_ptr<CKFile>* file : {&rows, &launches})
    {
        if (*file != nullptr)
        {
            (*file)->Close();
        }
    }
    for (u32 c = 0; c < COLUMN_COUNT; ++c)
    {
        m_Columns[c] = kBombingColumns[c];
    }
}

// The loaded rows are kept, so entering the phase again replays the script from its first row.
void CElectroBossPhase1::OnEnter()
{
    m_State = eWaiting;
    PlayOnLayer0(*m_TypedOwner, CAssetBossElectro::IDLE01, true);
    m_RowPair = 0;
    m_Timer = 0;
    m_PairOpen = false;
    if (CLevel* level = CLevel::GetInstance())
    {
        level->RestartLoopingSounds();
    }
}

void CElectroBossPhase1::OnBeat()
{
    if (m_State == eWaiting)
    {
        // While waiting, m_RowPair counts beats instead of row pairs; it is set back to 0 before
        // bombing uses it as an index.
        ++m_RowPair;
        m_Timer = 0;
        if (m_RowPair == WAIT_BEATS)
        {
            PlayOnLayer0(*m_TypedOwner, CAssetBossElectro::EGG_LAUNCH, false);
            m_RowPair = 0;
            m_State = eLaunching;
        }
        return;
    }
    // Beats that fall during the launch animation are ignored, so the first row waits for the
    // first beat after that animation has ended.
    if (m_State != eBombing)
    {
        return;
    }
    // Pair 3 covers row 6, fired here, and row 7, fired by UpdateBombing. Only UpdateBombing
    // advances the pair index, so a beat has to last longer than ROW_DELAY_MS for the script to
    // move on.
    const u32 row = 2 * m_RowPair;
    if (row < m_Rows.GetCount())
    {
        FireRow(row);
        m_Timer = 0;
        m_PairOpen = true;
        return;
    }
    if (m_Eggs.CountActive() == 0)
    {
        m_TypedOwner->SetPhase(CAssetBossElectro::ePhaseFinished);
    }
}

// Answers true only on the update that carries the timer across ROW_DELAY_MS. If the timer is 10
// ms short and the step is 16 ms, this call is true and the next one false, unless the caller
// winds the timer back.
bool CElectroBossPhase1::AdvanceTimer(u32 dtMs)
{
    const u32 before = m_Timer;
    m_Timer += dtMs;
    return before < ROW_DELAY_MS && m_Timer >= ROW_DELAY_MS;
}

void CElectroBossPhase1::Update(u32 dtMs)
{
    if (m_State == eLaunching)
    {
        UpdateLaunching(dtMs);
    }
    else if (m_State == eBombing)
    {
        UpdateBombing(dtMs);
    }
}

void CElectroBossPhase1::UpdateLaunching(u32 dtMs)
{
    const CComponentActor* actor = m_TypedOwner->GetActor();
    if (HasLayer0(*m_TypedOwner))
    {
        const s32 time = actor->GetAnimationTime(0);
        const s32 length = actor->GetAnimationLength(CAssetBossElectro::EGG_LAUNCH);
        // AdvanceTimer comes last so that the timer runs only inside this window of the animation.
        // The sums are signed, so an animation shorter than the margin simply throws nothing.
        if (time > LAUNCH_FROM_MS && time < length - LAUNCH_END_MARGIN_MS && AdvanceTimer(dtMs))
        {
            // Subtracting instead of zeroing carries the overshoot into the next interval, which
            // keeps repeated throws evenly spaced on average.
            m_Timer -= ROW_DELAY_MS;
            ThrowEgg(kBombingLaunchPoint, true);
        }
    }
    if (IsLayer0Finished(*m_TypedOwner))
    {
        m_State = eBombing;
        m_RowPair = 0;
        PlayOnLayer0(*m_TypedOwner, CAssetBossElectro::IDLE02, true);
        m_Timer = 0;
        m_PairOpen = false;
    }
}

void CElectroBossPhase1::UpdateBombing(u32 dtMs)
{
    // The looped idle gives way to the single launch animation that FireRow replays. Once that has
    // finished, the idle is started again with the music clock's time, or 0 without a clock.
    if (HasLayer0(*m_TypedOwner) && IsLayer0Finished(*m_TypedOwner))
    {
        const CBeatClock* clock = RunningLevelClock();
        const s32 musicMs = clock != nullptr ? s32(clock->GetClockMs()) : 0;
        PlayOnLayer0(*m_TypedOwner, CAssetBossElectro::IDLE01, true, musicMs);
    }
    // Crossing the delay is not enough on its own: after the launch animation the timer already
    // runs before any beat has opened a pair, and firing then would skip the first row.
    if (!AdvanceTimer(dtMs) || !m_PairOpen)
    {
        return;
    }
    // The second row of the pair; a script of odd length has none for its
    // last pair, which ends there all the same.
    const u32 row = 2 * m_RowPair + 1;
    // With 5 rows, pair 2 fires row 4 on the beat, finds no row 5 here and still moves on to pair
    // 3. Its row 6 lies past the end, so OnBeat turns to the ending.
    if (row < m_Rows.GetCount())
    {
        FireRow(row);
    }
    ++m_RowPair;
    m_PairOpen = false;
}

void CElectroBossPhase1::ThrowEgg(const CKVector3& position, bool launched)
{
    // When the pool has no egg to give, this one is left out and the rest of the row carries on.
    if (CElectroBossPhaseExplodingEgg* egg = m_Eggs.Take(position))
    {
        egg->Throw(this, launched);
    }
}

void CElectroBossPhase1::FireRow(u32 row)
{
    if (row >= m_Rows.GetCount())
    {
        return;
    }
    for (u32 c = 0; c < COLUMN_COUNT; ++c)
    {
        if (m_Rows[row].m_Columns[c] != 0)
        {
            ThrowEgg(m_Columns[c], false);
        }
    }
    // The launch list may be shorter than the row list; rows past its end launch nothing.
    if (row < m_Launches.GetCount() && m_Launches[row] == 1)
    {
        ThrowEgg(kBombingLaunchPoint, true);
    }
    // Replays the launch animation once in every 16 rows, whether or not this row launches an egg.
    if (row % 16 == REPLAY_ROW && HasLayer0(*m_TypedOwner))
    {
        CComponentActor* actor = m_TypedOwner->GetActor();
        actor->StopAnimation(0, s32(ROW_DELAY_MS));
        actor->PlayAnimation(0, CAssetBossElectro::EGG_LAUNCH, false, 1.0f, 0);
    }
}

// ---- the eggs ---------------------------------------------------------------------------

CElectroBossPhaseExplodingEgg::CElectroBossPhaseExplodingEgg()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    SetActor(AddComponent<CComponentActor>());
}

CElectroBossPhaseExplodingEgg::~CElectroBossPhaseExplodingEgg()
{
    for (u32 id : {m_BlowFx, m_DropFx, m_FallFx})
    {
        StopObjectEffect(id);
    }
}

void CElectroBossPhaseExplodingEgg::Init()
{
    if (CComponentActor* actor = GetActor())
    {
        actor->SetEntityFlags(RENDER_FLAG_PARALLAX);
        SetParallax(FALLING_PARALLAX);
        if (Kavu::CNode* root = actor->GetModelRoot())
        {
            root->GetLocalTransformer().SetScale(CKVector3(1.0f, 1.0f, 1.0f));
            root->SetTransformDirty();
        }
    }
    CComponentTrigger* trigger = GetTrigger();
    // The body is kept to tell plane contacts from hit box contacts. If the model has no such
    // body, each player contact counts as the hit box and SwitchPlane does nothing.
    m_Plane = trigger != nullptr ? trigger->FindBody("plane01") : nullptr;
}

void CElectroBossPhaseExplodingEgg::SetParallax(f32 factor)
{
    CComponentActor* actor = GetActor();
    if (Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr)
    {
        model->SetUserValue(factor);
    }
}

void CElectroBossPhaseExplodingEgg::SwitchPlane(bool on)
{
    CPhysicManager* physics = CPhysicManager::GetInstance();
    // m_Enabled mirrors the physics state, so an unchanged request is dropped here and both have
    // to be updated together below.
    if (m_Plane == nullptr || m_Plane->m_Body == nullptr || physics == nullptr || m_Plane->m_Enabled == on)
    {
        return;
    }
    physics->SetBodyEnabled(m_Plane->m_Body, on);
    m_Plane->m_Enabled = on;
}

// Moves the egg and marks both its physics and trigger positions as stale, so flight code should
// move it through here rather than by SetPosition alone.
void CElectroBossPhaseExplodingEgg::PlaceAt(const CKVector3& position)
{
    SetPosition(position);
    m_PhysicsPositionDirty = true;
    m_TriggerPositionDirty = true;
}

// Reads back the position the egg was given when it was taken from the pool, so it has to be
// called after that. The zeroed timer also tells the next update to create the flight's effect.
void CElectroBossPhaseExplodingEgg::Throw(CElectroBossPhase1* owner, bool launched)
{
    m_Owner = owner;
    m_Launched = launched;
    m_Timer = 0;
    const CKVector3 at = GetWorldPosition();
    if (launched)
    {
        SetParallax(LAUNCHED_PARALLAX);
        m_Start = CKVector3(at.x, 20.0f, 10.0f);
        m_End = CKVector3(at.x, 80.0f, 30.0f);
        m_State = eLaunched;
        // A launched egg is only scenery: with its trigger off it cannot touch the player.
        EnableObjectTrigger(*this, false);
        return;
    }
    SetParallax(FALLING_PARALLAX);
    m_State = eFalling;
    m_Start = CKVector3(at.x, 20.0f, 25.0f);
    // Only x and y of the column are used. Column 3, at (2.5, 0, 50), gives a fall from (2.5, 20,
    // 25) to (2.5, 0, 0).
    m_End = CKVector3(at.x, at.y, 0.0f);
    // The plane stays off during the fall, leaving the hit box as the only danger until the egg
    // lands.
    SwitchPlane(false);
}

void CElectroBossPhaseExplodingEgg::KillPlayerAndRestart()
{
    CAssetPlayer* player = LevelPlayer();
    // The restart is tied to the kill: a player who cannot be killed right now causes neither.
    if (player == nullptr || !player->CanBeKilled())
    {
        return;
    }
    player->KillPlayer();
    if (CLevel* level = CLevel::GetInstance())
    {
        level->RequestRestart();
    }
}

void CElectroBossPhaseExplodingEgg::Update(u32 dtMs)
{
    CComponentActor* actor = GetActor();
    if (Kavu::CNode* root = actor != nullptr ? actor->GetModelRoot() : nullptr)
    {
        root->GetLocalTransformer().SetScale(CKVector3(ROOT_SCALE, ROOT_SCALE, ROOT_SCALE));
        root->SetTransformDirty();
    }
    switch (m_State)
    {
    case eFalling:
        UpdateFalling(dtMs);
        break;
    case eLanded:
        // Landing switches the plane on, and this state is handled one update later, which leaves
        // room for the plane's contact to be reported. The egg then gets a single check and shuts
        // down.
        if (m_PlayerOnPlane)
        {
            KillPlayerAndRestart();
        }
        DisableAll();
        break;
    case eLaunched:
        UpdateLaunched(dtMs);
        break;
    default:
        break;
    }
}

void CElectroBossPhaseExplodingEgg::UpdateFalling(u32 dtMs)
{
    if (m_PlayerInHitBox)
    {
        KillPlayerAndRestart();
    }
    if (m_Timer == 0)
    {
        IParticleInstances* instances = GetParticleInstances();
        Kavu::CNode* root = nullptr;
        m_FallFx = instances != nullptr ? instances->CreateInstance(FALL_EFFECT, CKVector3(), &root) : 0;
        if (root != nullptr)
        {
            // Parented to the egg's node so that the effect travels with the fall.
            root->SetParent(&GetNode(), false);
        }
    }
    m_Timer += dtMs;
    const u32 flight = FALL_BEATS * BombingBeatPeriod();
    if (m_Timer >= flight)
    {
        SwitchPlane(true);
        PlaceAt(m_End);
        StopObjectEffect(m_FallFx);
        m_BlowFx = *SpawnPyroEffectAt(BLOW_EFFECT, m_End - CKVector3(0.0f, 0.0f, BLOW_DROP));
        m_State = eLanded;
        return;
    }
    SetParallax(FALLING_PARALLAX);
    // The position is a straight blend by elapsed time. A quarter of the way through a fall to
    // height 0, y has gone from 20 to 15 and z from 25 to 18.75.
    PlaceAt(m_Start + (m_End - m_Start) * (f32(m_Timer) / f32(flight)));
}

void CElectroBossPhaseExplodingEgg::UpdateLaunched(u32 dtMs)
{
    if (m_Timer == 0)
    {
        CAssetBossElectro* boss = m_Owner != nullptr ? m_Owner->GetBoss() : nullptr;
        const CComponentActor* model = boss != nullptr ? boss->GetActor() : nullptr;
        // The effect hangs on the boss model's launch node, not on the egg; without an owner or
        // model the node stays null.
        Kavu::CNode* node = model != nullptr ? model->FindModelNode(KCRC32StringNoCase("egg_launch")) : nullptr;
        m_DropFx = *SpawnPyroEffectAt(DROP_EFFECT, CKVector3(), node);
        if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(m_DropFx))
        {
            effect->SetRenderFlag(RENDER_FLAG_PARALLAX, false);
            effect->SetUserValue(LAUNCHED_PARALLAX);
        }
    }
    m_Timer += dtMs;
    const u32 flight = BombingBeatPeriod();
    if (m_Timer >= flight)
    {
        PlaceAt(m_End);
        m_State = eLanded;
        DisableAll();
        return;
    }
    // The climb takes one beat period. At 250 of 500 ms the egg is halfway, at y 50 and z 20.
    PlaceAt(m_Start + (m_End - m_Start) * (f32(m_Timer) / f32(flight)));
}

void CElectroBossPhaseExplodingEgg::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    // The egg's own body decides the flag: the plane's is read after landing, the hit box's while
    // falling.
    const bool plane = m_Plane != nullptr && contact.m_SelfBody == m_Plane;
    (plane ? m_PlayerOnPlane : m_PlayerInHitBox) = true;
}

void CElectroBossPhaseExplodingEgg::OnTriggerExit(CContactInfo& contact)
{
    if (PlayerOfContact(contact) == nullptr)
    {
        return;
    }
    // This test has to match the one in OnTriggerEnter, or a flag would stay set after the player
    // has left.
    const bool plane = m_Plane != nullptr && contact.m_SelfBody == m_Plane;
    (plane ? m_PlayerOnPlane : m_PlayerInHitBox) = false;
}

void CElectroBossPhaseExplodingEgg::Pause()
{
    // The egg holds its effects only by id, so each has to be paused separately from the egg's own
    // timer.
    for (u32 id : {m_BlowFx, m_DropFx, m_FallFx})
    {
        PauseObjectEffect(id, true);
    }
}

void CElectroBossPhaseExplodingEgg::Resume()
{
    for (u32 id : {m_BlowFx, m_DropFx, m_FallFx})
    {
        PauseObjectEffect(id, false);
    }
}

} // namespace game
