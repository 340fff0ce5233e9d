/*
 * Runs a rhythm fight in which a prompt appears every four beats and must be answered on the third
 * beat after it. OnBeat adds prompts and ends the fight, PreUpdate ages them and takes presses,
 * and OnBeatWindowEnd judges the presses and moves m_BeatCount on, so a beat and the presses
 * around it see the same count. A failure plays the rewind clip and halts the beat logic until
 * OnMusicStart starts the sequence again. PostUpdate builds a trail of ghosts from sampled
 * positions of the player's node. DrawHud shows prompts and ring while running, and a countdown
 * while rewinding.
 */
#include "jx_bosses/qte/game_boss_kungfu.h"

#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_node.h"

#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <cmath>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossKungfu);

u32 LinkKungfuBossClass()
{
    return s_RegisteredCAssetBossKungfu;
}

namespace
{

// Prompt beats 0, 4, .. 24: their kinds.
constexpr u8 kKungfuPromptKinds[7] = {3, 0, 0, 1, 0, 0, 3};
// Indexed by m_BeatCount / 4, the number of the prompt being answered.
constexpr const char* kKungfuHitSounds[7] = {"QTE1", "QTE2", "QTE3", "QTE4", "QTE5", "QTE6", "QTE7"};
// The prompt of beat 4k uses entry k + 1, so prompts 0 to 6 take entries 1 to 7.
constexpr f32 kKungfuAnchors[8][2] = {{320, 280}, {909, 7},   {510, -63}, {543, 73},
                                      {509, 248}, {490, 147}, {868, -62}, {1065, 126}};
// Milliseconds since StartSequence. They must ascend, because PreUpdate waits for one entry before
// it looks at the next.
constexpr u32 kKungfuShakeTimes[6] = {2083, 3850, 5750, 7616, 9466, 11533};
constexpr const char* kKungfuGlyphs[4] = {"<font face=\"buttons\">H</font>", "<font face=\"buttons\">D</font>",
                                          "<font face=\"buttons\">E</font>", "<font face=\"buttons\">F</font>"};
constexpr u32 kKungfuKeyTexts[4] = {0x2802019u, 0x280201Au, 0x280201Bu, 0x280201Cu};
// The index is the prompt kind: 0 jump, 1 dash, 2 slam, 3 pulse. The glyph and text tables above
// and kKungfuPromptKinds use the same numbering, so a new order here must be made in all of them.
constexpr u32 kKungfuActions[4] = {eActionJump, eActionDash, eActionSlam, eActionPulse};
// Distance along the player's path between two ghost poses.
constexpr f32 kKungfuGhostSpacing = 0.5f;

// Null when there is no model, so users of the stored clips test them first.
Kavu::CAnimation* KungfuAnimation(CComponentActor* actor, const char* name)
{
    if (actor == nullptr || actor->GetModel() == nullptr)
    {
        return nullptr;
    }
    CActorSequenceModel model(actor->GetModel());
    return model.FindAnimation(name);
}

bool KungfuRunning(const Kavu::CAnimation* animation)
{
    return animation != nullptr && animation->IsPlaying();
}

} // namespace

// The inverse of kKungfuActions; 255 stands for an action that is no prompt kind.
u8 KungfuKindOfAction(u32 action)
{
    for (u8 kind = 0; kind < 4; ++kind)
    {
        if (kKungfuActions[kind] == action)
        {
            return kind;
        }
    }
    return 255;
}

// The speed at which the played part runs back in four beats: 3000 ms played at 500 ms a beat
// gives 3000 / 2000 = 1.5. A beat of zero length gives 0 instead of a division by zero.
f32 KungfuRewindSpeed(f32 playedMs, f32 beatMs)
{
    return beatMs > 0.0f ? playedMs / (4.0f * beatMs) : 0.0f;
}

// Fades in over the first beat, stays full until the third and fades out over the fourth. With 500
// ms beats, age 250 gives 127, 500 to 1500 give 255, 1750 gives 128, and 2000 or more gives 0.
u32 KungfuPromptAlpha(u32 ageMs, u32 beatMs)
{
    if (beatMs == 0)
    {
        return 255;
    }
    if (ageMs < beatMs)
    {
        return u32(f32(ageMs) / f32(beatMs) * 255.0f);
    }
    if (ageMs <= 3 * beatMs)
    {
        return 255;
    }
    const f32 share = std::min(1.0f, f32(ageMs - 3 * beatMs) / f32(beatMs));
    return 255u - u32(share * 255.0f);
}

CAssetBossKungfu::CAssetBossKungfu()
{
    m_Active = false;
    SetActor(AddComponent<CComponentActor>());
    m_DrawsHud = true;
}

CAssetBossKungfu::~CAssetBossKungfu()
{
    StopObjectEffect(m_TrailEffect);
    DropGhosts();
    // Without this, an object destroyed while rewinding would leave the desaturation FailSequence
    // turned on.
    QteStage::SetDesaturated(false);
}

void CAssetBossKungfu::Init()
{
    m_State = eIdle;
    CComponentActor* actor = GetActor();
    ShowObjectModel(*this, false);
    if (actor != nullptr && actor->GetModel() != nullptr)
    {
        // Loads the rewind file's animations onto the model; Activate later looks up "rewind"
        // there.
        Kavu::LoadActorAnimations(actor->GetModel(), kRewindFile);
    }
    m_Prompts.Reset(2, 100);
    LoadGhosts();
    m_ShakeTimes.Clear();
    for (u32 t : kKungfuShakeTimes)
    {
        m_ShakeTimes.PushBack(t);
    }
    static const char* const kDigitNames[4] = {"1", "2", "3", "4"};
    for (u32 i = 0; i < 4; ++i)
    {
        m_Digits[i] = TakeTexture(kDigitNames[i]);
    }
    m_RingTexture = TakeTexture("qte_ring");
    Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
    m_PlayerNode = model != nullptr ? model->FindEntity("player01") : nullptr;
    m_CameraNode = model != nullptr ? model->FindEntityByCrc(KCRC32StringNoCase("Camera01")) : nullptr;
    m_PromptClock = 0;
    DrawOverlay();
}

// Resets each look but keeps ghosts that are already loaded, so a second Init does not load them
// again. This object owns the actors and DropGhosts deletes them.
void CAssetBossKungfu::LoadGhosts()
{
    for (u32 i = 0; i < kGhosts; ++i)
    {
        m_GhostLooks[i] = SGhostLook();
        CLevelServices* services = GetLevelServices();
        if (m_Ghosts[i] != nullptr || services == nullptr || !services->FileExists(kGhostActorFile))
        {
            continue;
        }
        m_Ghosts[i] = Kavu::LoadActorWithResources(kGhostFile);
        if (m_Ghosts[i] != nullptr)
        {
            m_Ghosts[i]->PrepareRender(0);
            m_Ghosts[i]->AddToScene(nullptr);
            m_Ghosts[i]->SetVisible(false);
        }
    }
}

void CAssetBossKungfu::DropGhosts()
{
    for (Kavu::CActor*& ghost : m_Ghosts)
    {
        if (ghost != nullptr)
        {
            ghost->SetVisible(false);
            // Taken out of the scene before the delete, so the scene is not left with a freed
            // actor.
            ghost->RemoveFromScene();
            delete ghost;
            ghost = nullptr;
        }
    }
}

void CAssetBossKungfu::ShowGhost(u32 index, bool shown)
{
    // The look is kept up to date even when the ghost's actor could not be loaded.
    m_GhostLooks[index].m_Shown = shown;
    if (m_Ghosts[index] != nullptr)
    {
        m_Ghosts[index]->SetVisible(shown);
    }
}

void CAssetBossKungfu::DrawOverlay()
{
    for (u32 i = 0; i < kAnchors; ++i)
    {
        m_Anchors[i] = CKVector2(kKungfuAnchors[i][0], kKungfuAnchors[i][1]);
    }
}

CKVector3 CAssetBossKungfu::PlayerNodePosition() const
{
    if (m_PlayerNode == nullptr)
    {
        return CKVector3();
    }
    // The world matrix is brought up to date first, so the position read next is the current one.
    m_PlayerNode->UpdateWorldMatrix();
    return m_PlayerNode->GetWorldPosition();
}

void CAssetBossKungfu::Activate()
{
    m_Active = true;
    m_BeatCount = 0;
    m_SkipWindowEnd = true;
    ShowObjectModel(*this, true);
    m_SequenceAnim = KungfuAnimation(GetActor(), "sequence_QTE");
    m_RewindAnim = KungfuAnimation(GetActor(), "rewind");
    if (CAssetCamera* camera = QteStage::Camera())
    {
        camera->m_FollowNode = m_CameraNode;
        camera->GetRig().m_Mode = CameraFollowNode;
        // Snapping comes after the node and mode are set, so the camera jumps to the new target
        // and not to its former one.
        camera->SnapToTarget();
    }
    m_TrailEffect = QteStage::CreateEffect(KCRC32String("pj_disco_trail"));
    if (m_PlayerNode != nullptr)
    {
        // The trail's axis as the scene gives it: (0, 1, 0).
        QteStage::DriveEffect(m_TrailEffect, PlayerNodePosition() + CKVector3(0.0f, 0.5f, 0.0f), 0.0f, true, true);
    }
    // Comes last because it uses the clips and the trail effect found above.
    StartSequence();
}

// Puts clip, beat count, shake list and clocks back to the start together; they must agree, as
// prompts follow the beats while shakes follow m_SequenceTime.
void CAssetBossKungfu::StartSequence()
{
    QteStage::ResetEffect(m_TrailEffect);
    QteStage::SetDesaturated(false);
    m_State = eRunning;
    m_BeatCount = 0;
    if (m_SequenceAnim != nullptr)
    {
        m_SequenceAnim->SetWeight(1.0f);
        m_SequenceAnim->SetTime(0);
        m_SequenceAnim->SetLoopCount(0);
        m_SequenceAnim->Play(0, false);
        m_SequenceAnim->SetSpeed(1.0f);
    }
    if (m_RewindAnim != nullptr && m_RewindAnim->GetState() != Kavu::CAnimation::STATE_STOPPED)
    {
        m_RewindAnim->StopNow();
    }
    m_SequenceTime = 0;
    m_NextShake = 0;
    m_Rewinding = false;
}

void CAssetBossKungfu::OnMusicStart()
{
    if (!m_Active)
    {
        return;
    }
    StartSequence();
    // The first window end after a start is swallowed, so m_BeatCount is still 0 when it has
    // passed.
    m_SkipWindowEnd = true;
}

void CAssetBossKungfu::OnBeat(u32 step)
{
    if (!m_Active)
    {
        return;
    }
    // Tested before the ending below can be reached, so the beat that ends the fight does not stop
    // the ambient itself; a later step 0 does.
    if (m_State == eEnded && step == 0)
    {
        QteStage::StopAmbient("ZIC2", 1000);
    }
    if (m_State != eRunning)
    {
        return;
    }
    const u32 c = m_BeatCount;
    if (c % 4 == 0)
    {
        m_PromptClock = 0;
        // Count 24 brings the last prompt and 27 its answer, so this first holds at 28, which also
        // keeps c / 4 inside the seven kinds.
        if (c > 24)
        {
            m_State = eEnded;
            QteStage::PlayVideo(kEndVideo);
            QteStage::PlaySfx("RTC1");
            m_EndTime = 0;
            return;
        }
        SPrompt prompt;
        prompt.m_Beat = u8(c);
        prompt.m_Kind = kKungfuPromptKinds[c / 4];
        m_Prompts.PushBack(prompt);
    }
    // The beat on which the current prompt must be answered.
    if (c % 4 == 3)
    {
        QteStage::Rumble(100, 0.5f, 0.0f);
    }
}

void CAssetBossKungfu::OnBeatWindowEnd()
{
    if (!m_Active)
    {
        return;
    }
    if (m_SkipWindowEnd)
    {
        m_SkipWindowEnd = false;
        return;
    }
    if (m_State != eRunning)
    {
        return;
    }
    // The count moves on before the judgement, so the flags tested next belong to the beat before
    // the new count.
    ++m_BeatCount;
    // A wrong press fails on any beat, a missing one only where an answer was due.
    if (m_Wrong || (m_PressDue && !m_Hit))
    {
        FailSequence();
    }
    m_Hit = false;
    m_Wrong = false;
    // Set for the window that now begins. The prompt of beat 4 becomes due when the count reaches
    // 7, and the window end that makes it 8 checks for the hit.
    m_PressDue = m_BeatCount % 4 == 3;
}

void CAssetBossKungfu::FailSequence()
{
    m_RewindTime = 0.0f;
    QteStage::PlaySfx("QTEF");
    QteStage::DriveEffect(m_TrailEffect, PlayerNodePosition(), 0.0f, true, false);
    m_State = eRewinding;
    QteStage::StartTransition("ZIC2", "REW1");
    QteStage::SetDesaturated(true);
    if (m_SequenceAnim != nullptr)
    {
        // Read before the clip is stopped, since both the rewind's speed and its starting point
        // come from it.
        const f32 t = f32(m_SequenceAnim->GetLocalTime());
        if (m_SequenceAnim->GetState() != Kavu::CAnimation::STATE_STOPPED)
        {
            m_SequenceAnim->StopNow();
        }
        const s32 length = m_SequenceAnim->GetDuration();
        m_RewindSpeed = KungfuRewindSpeed(t, QteStage::BeatPeriod());
        if (m_RewindAnim != nullptr)
        {
            // The rewind starts at the mirrored point: in a 14000 ms sequence failed at 3000 ms it
            // starts at 11000, leaving 3000 ms to play. This relies on both clips having the same
            // length.
            m_RewindAnim->PlayWithFade(length - s32(t), 0, 1.1f, true, 100, 100);
            m_RewindAnim->SetSpeed(m_RewindSpeed);
        }
    }
    m_PressDue = false;
    m_Prompts.Clear();
    for (u32 i = 0; i < kGhosts; ++i)
    {
        ShowGhost(i, false);
    }
    // Drops the old path so the next run's trail is not joined to the place of the failure.
    m_PathSamples.Clear();
    m_Rewinding = true;
}

void CAssetBossKungfu::OnPromptHit()
{
    m_HitEffect = QteStage::CreateEffect(kHitBurstKey);
    QteStage::DriveEffect(m_HitEffect, PlayerNodePosition(), 1.0f, false, true);
    // The bound keeps the index within the seven sounds; count 27 gives the last one, 6.
    if (m_BeatCount % 4 == 3 && m_BeatCount / 4 < 7)
    {
        QteStage::PlaySfx(kKungfuHitSounds[m_BeatCount / 4]);
    }
}

void CAssetBossKungfu::PreUpdate(u32 dtMs)
{
    if (!m_Active)
    {
        return;
    }
    const u32 p = QteStage::WholeBeatPeriod();
    if (m_State == eRewinding)
    {
        m_PromptClock = 0;
    }
    if (m_State == eRunning)
    {
        m_PromptClock = std::min(m_PromptClock + dtMs, 4 * p);
        m_SequenceTime += dtMs;
        // At most one shake starts per frame; if a long frame passes two times, the second follows
        // in the next frame.
        if (m_NextShake < m_ShakeTimes.GetCount() && m_SequenceTime >= m_ShakeTimes[m_NextShake])
        {
            ++m_NextShake;
            if (CAssetCamera* camera = QteStage::Camera())
            {
                camera->StartShortShake();
            }
        }
        QteStage::DriveEffect(m_TrailEffect, PlayerNodePosition() + CKVector3(0.0f, 1.5f, 0.0f), 1.0f, true, true);
    }
    if (m_State == eEnded)
    {
        m_EndTime += dtMs;
        CLevel* level = CLevel::GetInstance();
        CAsset* exit =
            level != nullptr && level->GetAssetManager() != nullptr ? FindExit(*level->GetAssetManager()) : nullptr;
        // The exit fires once, so asking again each later frame is harmless.
        if (m_EndTime >= kExitMs && exit != nullptr)
        {
            if (CAssetActivable* activable = AssetAs<CAssetActivable>(exit))
            {
                activable->Activate();
            }
        }
    }
    s32 expired = -1;
    const f32 fourBeats = f32(4 * p);
    for (u32 i = 0; i < m_Prompts.GetCount(); ++i)
    {
        SPrompt& prompt = m_Prompts[i];
        prompt.m_Age += dtMs;
        // One prompt at most is removed per update, after the loop, so the swap cannot disturb the
        // indices in use. Prompts come four beats apart, so they do not normally expire together.
        if (prompt.m_Age > 4 * p)
        {
            expired = s32(i);
        }
        const u32 k = prompt.m_Beat > 24 ? 0 : prompt.m_Beat / 4;
        const f32 slide = fourBeats > 0.0f ? f32(prompt.m_Age) / fourBeats : 0.0f;
        // Moves y from 9.6 before the anchor to 310.4 past it in four beats. At three beats the
        // offset is 230.4, close to the ring's centre at 240.
        prompt.m_Position = m_Anchors[k + 1] + CKVector2(0.0f, -12.0f * 0.8f) + CKVector2(0.0f, 400.0f * 0.8f) * slide;
    }
    if (expired >= 0)
    {
        m_Prompts.RemoveAtSwap(u32(expired));
    }
    if (m_State == eRunning)
    {
        // One press is handled per frame, the lowest kind first: jump and dash pressed together
        // count as jump.
        for (u32 kind = 0; kind < 4; ++kind)
        {
            if (QteStage::WasActionPressed(kKungfuActions[kind]))
            {
                HandlePress(kind);
                break;
            }
        }
    }
    if (m_State == eRewinding)
    {
        m_RewindTime += f32(dtMs);
    }
}

void CAssetBossKungfu::HandlePress(u32 kind)
{
    // A press off the beat also cancels a hit already made in this window.
    if (!QteStage::IsOnBeat())
    {
        m_Hit = false;
        m_Wrong = true;
        return;
    }
    for (u32 i = 0; i < m_Prompts.GetCount(); ++i)
    {
        const SPrompt& prompt = m_Prompts[i];
        // Only the prompt shown three beats ago can be answered, and not once this window has a
        // wrong press. At count 7 that is the prompt of beat 4.
        if (u32(prompt.m_Beat) + 3 == m_BeatCount && prompt.m_Kind == kind && !m_Wrong)
        {
            m_Hit = true;
            OnPromptHit();
        }
    }
    // After a hit, a further on-beat press of another kind is not counted as wrong.
    if (!m_Hit)
    {
        m_Wrong = true;
    }
}

void CAssetBossKungfu::PostUpdate(u32 dtMs)
{
    if (m_State != eRunning || m_PlayerNode == nullptr)
    {
        return;
    }
    StepTrail(dtMs, PlayerNodePosition());
}

void CAssetBossKungfu::StepTrail(u32 dtMs, const CKVector3& player)
{
    m_SampleTime += dtMs;
    // Samples at a fixed interval and carries the rest over, so the path does not depend on the
    // frame rate. A long frame adds the same position several times, which ResamplePath treats as
    // segments without length.
    while (m_SampleTime >= kSampleMs)
    {
        m_SampleTime -= kSampleMs;
        if (m_PathSamples.GetCount() >= kMaxSamples)
        {
            m_PathSamples.RemoveAt(0);
        }
        m_PathSamples.PushBack(player);
    }
    ResamplePath();
    PlaceGhosts();
}

// Walks the samples from oldest to newest and sets a pose every 0.5 of path length, carrying the
// unused distance d from one segment into the next.
void CAssetBossKungfu::ResamplePath()
{
    m_GhostPoses.Clear();
    f32 d = 0.0f;
    const u32 samples = m_PathSamples.GetCount();
    for (u32 i = 1; i < samples; ++i)
    {
        const CKVector3 from = m_PathSamples[i - 1];
        CKVector3 v = m_PathSamples[i] - from;
        const f32 length = v.Length();
        const f32 d0 = d;
        d += length;
        // A segment of almost no length is left unscaled, which avoids a division by zero.
        if (length > 0.00001f)
        {
            v = v * (1.0f / length);
        }
        // Flips leftward directions, so the yaw stays within 90 degrees either way. A ghost moving
        // straight left has yaw 0, like one moving right.
        const f32 side = v.x < 0.0f ? -1.0f : 1.0f;
        const f32 yaw = std::atan2(-v.z * side, v.x * side);
        for (u32 n = 1; d >= kKungfuGhostSpacing && m_GhostPoses.GetCount() < kMaxPoses; ++n)
        {
            SGhostPose pose;
            // d0 is the distance carried in. With d0 at 0.3 and a segment of 0.9, d is 1.2: poses
            // fall 0.2 and 0.7 along the segment, and 0.2 is carried on.
            pose.m_Position = from + v * (kKungfuGhostSpacing * f32(n) - d0);
            pose.m_Yaw = yaw;
            m_GhostPoses.PushBack(pose);
            d -= kKungfuGhostSpacing;
        }
        if (m_GhostPoses.GetCount() >= kMaxPoses)
        {
            // The poses ran out before the path did. As many of the oldest samples are dropped as
            // were left from index i on, so the next pass reaches nearer to the player: with 40
            // samples and i at 37, three go.
            for (u32 r = samples - i; r > 0 && m_PathSamples.GetCount() > 0; --r)
            {
                m_PathSamples.RemoveAt(0);
            }
            return;
        }
    }
}

// Ghost 0 takes the newest pose and higher indices older ones. Ghosts without a pose are hidden,
// which also keeps an empty list from reaching the division by n.
void CAssetBossKungfu::PlaceGhosts()
{
    const u32 n = m_GhostPoses.GetCount();
    for (u32 j = 0; j < kGhosts; ++j)
    {
        if (j >= n)
        {
            ShowGhost(j, false);
            continue;
        }
        const SGhostPose& pose = m_GhostPoses[n - 1 - j];
        SGhostLook& look = m_GhostLooks[j];
        // Older ghosts are fainter and narrower. With four poses, ghost 2 has share 0.5, an alpha
        // of 127 - 63 = 64 and x and z scales of 0.9.
        const f32 share = f32(j) / f32(n);
        look.m_Position = pose.m_Position;
        // A quaternion turning about y holds the sine and cosine of half the angle.
        const f32 half = pose.m_Yaw * 0.5f;
        look.m_Rotation = CKQuaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
        look.m_Rotation.Normalize();
        look.m_Scale = CKVector3(1.0f - 0.2f * share, 1.0f, 1.0f - 0.2f * share);
        look.m_Colour = ((127u - u32(127.0f * share)) << 24) | 0x00FFFFFFu;
        ShowGhost(j, true);
        Kavu::CActor* ghost = m_Ghosts[j];
        Kavu::CNode* root = ghost != nullptr ? ghost->GetRoot() : nullptr;
        if (root == nullptr)
        {
            continue;
        }
        root->GetBaseTransformer().SetPosition(look.m_Position);
        root->GetBaseTransformer().SetRotation(look.m_Rotation);
        root->GetBaseTransformer().SetScale(look.m_Scale);
        root->SetTransformDirty();
        if (CComponentActor* actor = GetActor(); actor != nullptr && ghost->GetEntity(0) != nullptr)
        {
            for (u32 e = 0; e < ghost->GetEntities().GetCount(); ++e)
            {
                actor->SetEntityColor(ghost->GetEntity(e), look.m_Colour);
            }
        }
    }
}

void CAssetBossKungfu::Pause()
{
    if (!m_Active)
    {
        return;
    }
    for (Kavu::CAnimation* animation : {m_SequenceAnim, m_RewindAnim})
    {
        if (KungfuRunning(animation))
        {
            animation->Pause();
        }
    }
    PauseObjectEffect(m_TrailEffect, true);
    PauseObjectEffect(m_HitEffect, true);
}

void CAssetBossKungfu::Resume()
{
    if (!m_Active)
    {
        return;
    }
    // Only one of the two clips belongs to the current state, and m_Rewinding tells which.
    if (Kavu::CAnimation* animation = m_Rewinding ? m_RewindAnim : m_SequenceAnim)
    {
        animation->Resume();
    }
    PauseObjectEffect(m_TrailEffect, false);
    PauseObjectEffect(m_HitEffect, false);
}

void CAssetBossKungfu::DrawHud()
{
    if (!m_Active || m_State == eEnded)
    {
        return;
    }
    if (m_State == eRewinding)
    {
        DrawCountDown();
        return;
    }
    if (m_State != eRunning)
    {
        return;
    }
    bool anyVisible = false;
    // Must come before DrawRing, which needs to know whether a prompt is visible.
    DrawPrompts(anyVisible);
    DrawRing(anyVisible);
}

// Counts down over the four beats the rewind is timed for. With 500 ms beats it shows "4" below
// 500 ms, "3" below 1000, "2" up to 1500 and "1" until 2000, then nothing.
void CAssetBossKungfu::DrawCountDown()
{
    const f32 p = QteStage::BeatPeriod();
    const f32 r = m_RewindTime;
    static const char* const kCountDownNames[4] = {"1", "2", "3", "4"};
    s32 digit = -1;
    if (r > 3.0f * p)
    {
        digit = 0;
    }
    else if (r >= 2.0f * p)
    {
        digit = 1;
    }
    else if (r >= p)
    {
        digit = 2;
    }
    else if (r > 0.00001f)
    {
        digit = 3;
    }
    if (r < 4.0f * p)
    {
        QteStage::DrawSprite(digit >= 0 ? kCountDownNames[digit] : "", digit >= 0 ? &m_Digits[digit] : nullptr,
                             CKVector2(320.0f, 600.0f), CKVector2(150.0f, 150.0f), 0xFFFFFFFFu);
    }
}

void CAssetBossKungfu::DrawPrompts(bool& anyVisible)
{
    const u32 p = QteStage::WholeBeatPeriod();
    const bool keyboard = QteStage::IsKeyboardLast();
    for (u32 i = 0; i < m_Prompts.GetCount(); ++i)
    {
        const SPrompt& prompt = m_Prompts[i];
        const u32 alpha = KungfuPromptAlpha(prompt.m_Age, p);
        anyVisible = anyVisible || alpha > 0;
        // The mask keeps the index within the four entries of both tables.
        const u32 kind = prompt.m_Kind & 3u;
        if (keyboard)
        {
            QteStage::DrawText(QteStage::Text(kKungfuKeyTexts[kind]).c_str(), prompt.m_Position, 0.8f,
                               QteStage::White(alpha));
        }
        else
        {
            QteStage::DrawText(kKungfuGlyphs[kind], prompt.m_Position, 0.8f * 0.8f, QteStage::White(alpha));
        }
    }
}

void CAssetBossKungfu::DrawRing(bool anyVisible)
{
    const f32 p = QteStage::BeatPeriod();
    const f32 w = f32(QteStage::BeatWindow());
    // Capped at 6, so a + 1 stays within the eight anchors when the count reaches 28.
    const u32 a = std::min<u32>(m_BeatCount / 4u, 6u);
    const CKVector2 centre = m_Anchors[a + 1] + CKVector2(0.0f, 0.75f * 400.0f * 0.8f);
    const f32 e = f32(m_PromptClock);
    const f32 r = p > 0.0f ? e / (3.0f * p) : 0.0f;
    f32 factor = 2.0f;
    if (anyVisible)
    {
        // Shrinks from double size towards single size, then snaps to it when the window opens.
        // With 500 ms beats and a window of 100, 750 ms gives factor 1.5 and a side of 170.4; from
        // 1400 ms the side is 113.6.
        factor = e < 3.0f * p - w ? 2.0f - r : 1.0f;
    }
    const f32 side = factor * 142.0f * 0.8f;
    const bool onBeat = QteStage::IsOnBeat();
    // White is drawn until the window opens and, while on the beat, until it closes.
    if (e < 3.0f * p - w || (onBeat && e < 3.0f * p + w))
    {
        QteStage::DrawSprite("qte_ring", &m_RingTexture, centre, CKVector2(side, side), 0xFFFFFFFFu);
    }
    // Inside the window a green ring of the same size follows the white one, to show that a press
    // counts now; in the example above this is from 1400 to 1600 ms.
    if (onBeat && e >= 3.0f * p - w && e < 3.0f * p + w)
    {
        QteStage::DrawSprite("qte_ring", &m_RingTexture, centre, CKVector2(side, side), 0xFF00FF00u);
    }
}

} // namespace game
