/*
 * Runs the fight as a cycle over a 16-beat bar. OnBeat advances the demonstration, while
 * OnBeatWindowEnd closes each answer, switches the turn and has the bar judged. Between them
 * Update polls the input and lets one press per beat window through HandlePress to RecordStep.
 * Faults gather in m_CleanBar until JudgeBar turns them into m_Progress, and that progress changes
 * the stage or ends the fight only when NextPattern next runs. DrawHud just reads this state, and
 * needs Init to have taken the textures and placed the slots.
 */
#include "jx_bosses/qte/game_simon_battle.h"

#include "jx_bosses/qte/game_boss_simon.h"
#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_app/game/game_screen.h"
#include "jx_app/hud/game_hud_notifications.h"
#include "jx_app/input/game_input_manager.h"

#include <algorithm>
#include <cstring>

namespace game
{

namespace
{

// Stage, pattern, steps 0..7 (0 rest, 1 jump, 2 dash, 4 slam, 5 pulse).
constexpr s32 kSimonBattlePatterns[3][7][8] = {
    {{0, 1, 0, 5, 0, 1, 0, 0},
     {0, 1, 5, 0, 0, 0, 1, 1},
     {1, 0, 0, 0, 5, 0, 0, 0},
     {1, 0, 0, 1, 1, 0, 0, 0},
     {1, 0, 0, 1, 1, 0, 5, 0},
     {1, 0, 5, 0, 5, 0, 1, 0},
     {5, 0, 1, 0, 0, 0, 5, 0}},
    {{0, 1, 0, 5, 1, 0, 2, 0},
     {1, 0, 2, 0, 1, 0, 5, 0},
     {1, 1, 0, 2, 0, 5, 0, 0},
     {1, 1, 5, 0, 0, 0, 2, 0},
     {1, 5, 1, 0, 2, 0, 1, 0},
     {5, 0, 2, 0, 1, 0, 1, 0},
     {5, 1, 2, 0, 5, 1, 1, 0}},
    {{1, 5, 1, 0, 1, 4, 5, 0},
     {1, 5, 1, 0, 4, 5, 2, 0},
     {1, 4, 2, 0, 0, 1, 5, 0},
     {5, 0, 4, 1, 0, 0, 4, 1},
     {2, 0, 0, 5, 2, 0, 4, 0},
     {2, 0, 4, 1, 0, 0, 5, 4},
     {4, 1, 0, 0, 4, 5, 0, 0}},
};
// Lowest progress a faulty bar can leave in each stage. The second and third values match the
// thresholds in CheckProgress, so a stage once reached is not lost.
constexpr s32 kSimonStageFloors[3] = {0, 33, 67};

// Null stands for a rest or an unknown kind, and DrawHud uses it to skip the slot for keyboard and
// pad alike.
const char* SimonGlyph(s32 kind)
{
    switch (kind)
    {
    case 1:
        return "<font face=\"buttons\">H</font>";
    case 2:
        return "<font face=\"buttons\">D</font>";
    case 4:
        return "<font face=\"buttons\">E</font>";
    case 5:
        return "<font face=\"buttons\">F</font>";
    default:
        return nullptr;
    }
}

u32 SimonKeyText(s32 kind)
{
    switch (kind)
    {
    case 1:
        return 0x2802019u;
    case 2:
        return 0x280201Au;
    case 4:
        return 0x280201Bu;
    default:
        return 0x280201Cu;
    }
}

void SimonNotify(u32 textId)
{
    CHudNotificationManager* notifications = CHudNotificationManager::GetInstance();
    if (notifications == nullptr)
    {
        return;
    }
    SHudNotification notification;
    notification.m_Text = QteStage::Text(textId);
    notification.m_ScreenPosition = VirtualToScreen(CKVector2(470.0f, 360.0f));
    notification.m_Hold = 1000;
    notification.m_FadeIn = 0;
    notification.m_FadeOut = 0;
    notifications->Add(notification);
}

} // namespace

CSimonBossBattle::CSimonBossBattle(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossSimon*>(owner))
{
    // A raw copy works only while both arrays have the same element type and dimensions. The fixed
    // seed below lasts until OnEnter seeds the generator again.
    std::memcpy(m_Patterns, kSimonBattlePatterns, sizeof m_Patterns);
    m_Random.Seed(1, 1 ^ kSeedMask);
}

s32 CSimonBossBattle::PatternStep(u32 step) const
{
    // The bound also covers a negative slot cast to u32, which becomes a huge value and reads as a
    // rest.
    return step < kSteps ? m_Patterns[m_Stage][m_Pattern][step] : 0;
}

void CSimonBossBattle::Init()
{
    m_DiscoStatTexture = TakeTexture("disco_stat");
    m_RockStatTexture = TakeTexture("rock_stat");
    m_TimelineTexture = TakeTexture("timeline");
    m_CrossTexture = TakeTexture("cross");
    std::fill(std::begin(m_CrossTimers), std::end(m_CrossTimers), 0);
    Layout();
}

void CSimonBossBattle::Layout()
{
    m_TimelineSize = CKVector2(616.99f, 44.0f);
    m_TimelineCentre = CKVector2(654.415f, 576.0f);
    m_CrossSize = CKVector2(48.0f, 48.0f);
    for (u32 i = 0; i < kSteps; ++i)
    {
        // Slots are 62 apart, from 421.25 for slot 0 to 855.25 for slot 7. DrawHud's cursor sweep
        // relies on this spacing.
        m_SlotPositions[i] = CKVector2(421.25f + 62.0f * f32(i), 585.0f);
    }
}

void CSimonBossBattle::OnEnter()
{
    m_Stage = 0;
    m_Pattern = 0;
    const u32 v = u32(ObjectCounter());
    m_Random.Seed(v, v ^ kSeedMask);
    m_Demonstrating = true;
    NextPattern();
    // NextPattern may itself end the fight through CheckProgress, which moves the boss to the
    // outro. Nothing may be shown or played by this phase after that.
    if (!m_Enabled)
    {
        return;
    }
    m_TypedOwner->PlayPatternSound(u32(m_Pattern), u32(m_Stage));
    m_TypedOwner->Demonstrate(u32(PatternStep(0)));
    m_Shown[0] = PatternStep(0);
    const u32 p = QteStage::WholeBeatPeriod();
    // Entry counts as step 0. The first cursor restarts at step 15, so it is already one beat
    // along; the other restarts at step 7, so it is nine beats along, at its end. With a 500 ms
    // beat they start at 500 and 4500.
    m_BeatCursor15 = p;
    m_NineBeats = 9.0f * QteStage::BeatPeriod();
    m_BeatCursor7 = 9 * p;
}

void CSimonBossBattle::NextPattern()
{
    if (CheckProgress())
    {
        // After a stage change the old index points into another table, so the same number may
        // come up again.
        m_Pattern = s32(NextRandom() % kPatterns);
        return;
    }
    s32 drawn = m_Pattern;
    // Draws until the index differs, so a pattern doesn't follow itself within a stage. This needs
    // at least two patterns per stage or the loop would not end.
    while (drawn == m_Pattern)
    {
        drawn = s32(NextRandom() % kPatterns);
    }
    m_Pattern = drawn;
}

bool CSimonBossBattle::CheckProgress()
{
    // Redness follows progress directly: 40 gives 0.4, and anything from 100 up gives 1.0.
    m_TypedOwner->SetRedness(f32(std::min(m_Progress, 100)) / 100.0f);
    // At most one stage is gained per call. A bar adds 10, so progress can't cross both thresholds
    // between two calls.
    if (m_Progress >= 33 && m_Stage == 0)
    {
        m_Stage = 1;
        return true;
    }
    if (m_Progress >= 67 && m_Stage == 1)
    {
        m_Stage = 2;
        return true;
    }
    if (m_Progress >= 100)
    {
        m_TypedOwner->SetPhase(CAssetBossSimon::ePhaseOutro);
        return true;
    }
    return false;
}

void CSimonBossBattle::OnBeat(u8 step)
{
    // The cursor resets come before the turn check because they must happen whoever's turn it is.
    // Each cursor restarts one beat before its first slot.
    if (step == 15)
    {
        m_BeatCursor15 = 0;
        m_Shown[0] = 0;
    }
    else if (step == 7)
    {
        m_BeatCursor7 = 0;
    }
    if (m_PlayerTurn == 1)
    {
        return;
    }
    if (step == 0)
    {
        NextPattern();
        // Read after NextPattern, since that call may have left this phase for the outro. A
        // disabled battle then demonstrates nothing.
        m_Demonstrating = m_Enabled;
        if (m_Enabled)
        {
            m_TypedOwner->PlayPatternSound(u32(m_Pattern), u32(m_Stage));
        }
    }
    // The pattern holds steps 0..7 only: a bar entered in its second half
    // waits for the next one.
    if (!m_Demonstrating || step >= kSteps)
    {
        return;
    }
    m_Shown[step] = PatternStep(step);
    if (step < kSteps - 1)
    {
        m_Shown[step + 1] = 0;
    }
    m_TypedOwner->Demonstrate(u32(PatternStep(step)));
}

void CSimonBossBattle::Update(u32 dtMs)
{
    for (s32& timer : m_CrossTimers)
    {
        timer = std::max(0, timer - s32(dtMs));
    }
    const u32 cap = 9 * QteStage::WholeBeatPeriod();
    // Both cursors stop after nine beats and wait there for their reset. The second one also
    // stands still once progress reaches 100.
    m_BeatCursor7 = std::min(m_BeatCursor7 + dtMs, cap);
    if (m_Progress < 100)
    {
        m_BeatCursor15 = std::min(m_BeatCursor15 + dtMs, cap);
    }
    if (m_PlayerTurn != 1 || !m_Demonstrating || m_Pressed)
    {
        return;
    }
    // The ticked counter is one behind the beat being answered: it reads 7 during slot 0 and 14
    // during slot 7. Other values give a slot outside 0..7 and the press is ignored.
    const s32 slot = (QteStage::TickedBeat() & 15) - 7;
    if (slot < 0 || slot >= s32(kSteps))
    {
        return;
    }
    // If several actions are pressed in the same frame, the first in this list takes the beat and
    // the others are dropped.
    for (u32 action : {u32(eActionJump), u32(eActionPulse), u32(eActionDash), u32(eActionSlam)})
    {
        if (QteStage::WasActionPressed(action))
        {
            m_Pressed = true;
            HandlePress(action, PatternStep(u32(slot)), u32(slot));
            return;
        }
    }
}

void CSimonBossBattle::HandlePress(u32 action, s32 expected, u32 slot)
{
    const bool onBeat = QteStage::IsOnBeat();
    u32 kind = CAssetBossSimon::eFailure;
    if (onBeat)
    {
        // A rest accepts any of the four actions without spoiling the bar, provided it is on the
        // beat. A step with an action accepts that action alone; everything else stays a failure.
        if (action == eActionJump && (expected == 0 || expected == 1))
        {
            kind = CAssetBossSimon::eJump;
        }
        else if (action == eActionPulse && (expected == 0 || expected == 5))
        {
            kind = CAssetBossSimon::ePulse;
        }
        else if (action == eActionDash && (expected == 0 || expected == 2))
        {
            kind = expected == 2 ? CAssetBossSimon::eDash : CAssetBossSimon::eDashOnRest;
        }
        else if (action == eActionSlam && (expected == 0 || expected == 4))
        {
            kind = CAssetBossSimon::eSlam;
        }
    }
    RecordStep(kind, slot);
}

void CSimonBossBattle::RecordStep(u32 kind, u32 slot)
{
    if (slot >= kSteps)
    {
        return;
    }
    if (kind == CAssetBossSimon::eFailure)
    {
        m_CrossTimers[slot] = kCrossMs;
        m_CleanBar = false;
    }
    m_TypedOwner->PlayActionSound(kind);
    m_TypedOwner->React(kind);
    m_Shown[slot] = 0;
}

void CSimonBossBattle::OnBeatWindowEnd()
{
    const s32 c = QteStage::TickedBeat();
    // The counter has already moved on, so the beat that just closed is one less. A counter of 8
    // closes slot 0, and 15 closes slot 7.
    const s32 s = (c - 1) & 15;
    const s32 slot = s - 7;
    const bool inSlots = slot >= 0 && slot < s32(kSteps);
    if (inSlots)
    {
        m_Shown[slot] = 0;
    }
    // A step left unanswered is a fault, but an unanswered rest is not. This comes before the turn
    // switch below so that a missed slot 7 still counts in JudgeBar.
    if (inSlots && !m_Pressed && m_PlayerTurn == 1 && m_Demonstrating && PatternStep(u32(slot)) != 0)
    {
        RecordStep(CAssetBossSimon::eFailure, u32(slot));
    }
    // Opens the next window to one new press.
    m_Pressed = false;
    if ((c & 15) == 7)
    {
        m_PlayerTurn = 1;
        m_CleanBar = true;
    }
    else if ((c & 15) == 15)
    {
        m_PlayerTurn = 0;
        JudgeBar();
    }
}

void CSimonBossBattle::JudgeBar()
{
    if (m_CleanBar)
    {
        QteStage::PlaySfx("SUCC");
        const s32 before = m_Progress;
        m_Progress += 10;
        u32 text = 0x2814009u;
        // Compares progress before and after, so the stage texts appear only on the bar that
        // crosses a threshold: 30 to 40 announces the second stage, 40 to 50 doesn't.
        if (before <= 32 && m_Progress >= 33)
        {
            text = 0x281400Eu;
        }
        else if (before <= 66 && m_Progress >= 67)
        {
            text = 0x281400Fu;
        }
        SimonNotify(text);
        return;
    }
    SimonNotify(0x2814008u);
    QteStage::PlaySfx("ECHC");
    // In the second stage a fault at 40 would give 30, but the floor holds it at 33. In the first
    // stage it can't go below 0.
    m_Progress = std::max(m_Progress - 10, kSimonStageFloors[std::clamp(m_Stage, 0, 2)]);
}

void CSimonBossBattle::DrawHud()
{
    if (!m_Demonstrating)
    {
        return;
    }
    QteStage::DrawSprite("timeline", &m_TimelineTexture, m_TimelineCentre, m_TimelineSize, 0xFFFFFFFFu);
    const CAssetPlayer* player = LevelPlayer();
    // The glyphs and the first cursor pulse with the player's squash scale, only during the
    // player's turn.
    const f32 m = m_PlayerTurn == 1 && player != nullptr ? player->m_SquashScale : 1.0f;
    const f32 scale = 0.7f * m;
    const bool keyboard = QteStage::IsKeyboardLast();
    for (u32 i = 0; i < kSteps; ++i)
    {
        const char* glyph = SimonGlyph(m_Shown[i]);
        if (glyph == nullptr)
        {
            continue;
        }
        if (keyboard)
        {
            const f32 keyScale = m_Shown[i] == 5 ? scale : 0.85f * scale;
            QteStage::DrawText(QteStage::Text(SimonKeyText(m_Shown[i])).c_str(), m_SlotPositions[i], keyScale,
                               0xFFFFFFFFu);
        }
        else
        {
            QteStage::DrawText(glyph, m_SlotPositions[i], 0.85f * 0.8f * scale, 0xFFFFFFFFu);
        }
    }
    for (u32 i = 0; i < kSteps; ++i)
    {
        if (m_CrossTimers[i] <= 0)
        {
            continue;
        }
        // The cross fades evenly over its 1000 ms: with 500 left, 127.5 is cut to an alpha of 127.
        const u32 alpha = std::min(255u, u32(f32(m_CrossTimers[i]) / 1000.0f * 255.0f));
        QteStage::DrawSprite("cross", &m_CrossTexture, m_SlotPositions[i] - CKVector2(0.0f, 5.0f * scale), m_CrossSize,
                             QteStage::White(alpha));
    }
    // Nine beats sweep 562 pixels, about 62.4 a beat. One beat after its reset a cursor is at
    // about 421.7, next to slot 0 at 421.25, so it passes each slot roughly on its beat.
    const f32 nine = m_NineBeats > 0.0f ? m_NineBeats : 1.0f;
    QteStage::DrawSprite("disco_stat", &m_DiscoStatTexture,
                         CKVector2(359.25f + 562.0f * f32(m_BeatCursor7) / nine, 580.0f),
                         CKVector2(16.0f * m, 64.0f * m), 0xFFFFFFFFu);
    QteStage::DrawSprite("rock_stat", &m_RockStatTexture,
                         CKVector2(359.25f + 562.0f * f32(m_BeatCursor15) / nine, 580.0f), CKVector2(16.0f, 64.0f),
                         0xFFFFFFFFu);
}

} // namespace game
