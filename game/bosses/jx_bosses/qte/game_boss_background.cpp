/*
 * Moves the scenery's quake layers by writing their animation times instead of letting them play.
 * Advance is the trigger: its first call starts layer 0's transition, Update waits for that to end
 * and opens phase 2, and a further call starts a cycle of steps. Within a cycle Update blends each
 * layer from m_FromTimes to m_ToTimes, and StartStep picks the next targets. Separately,
 * OnCollision notes the part under the player, and Carry, at the end of Update, turns that part's
 * movement into the follow values and clears the note; the part's name stays behind for the last
 * step of a cycle.
 */
#include "jx_bosses/qte/game_boss_background.h"

#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_physic_base.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"

#include "jx_core/math/jx_rand.h"
#include "jx_core/names/jx_crc32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossBackground);

u32 LinkBossBackgroundClass()
{
    return s_RegisteredCAssetBossBackground;
}

namespace
{

// Entry i belongs to layer i + 1, because layer 0 is taken by the transition.
constexpr const char* kBackgroundQuakes[6] = {"quake01", "quake02", "quake03", "quake04", "quake05", "quake06"};
// Rows 2..6, then the odd and even rows of other names.
constexpr f32 kBackgroundPoses[7][5] = {
    {0.6f, 0.59f, 0.2f, 0.15f, 0.25f},   {0.25f, 0.55f, 0.35f, 0.15f, 0.15f}, {0.3f, 0.55f, 0.45f, 0.2f, 0.1f},
    {0.25f, 0.55f, 0.45f, 0.25f, 0.2f},  {0.4f, 0.3f, 0.55f, 0.35f, 0.2f},    {0.6f, 0.5f, 0.45f, 0.3f, 0.4f},
    {0.65f, 0.45f, 0.32f, 0.42f, 0.45f},
};

// False for a missing actor, a missing model or too few layers, so callers that ask first simply
// skip the layers a model lacks.
bool BackgroundHasLayer(const CAsset& asset, u32 layer)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr && actor->GetModel() != nullptr && actor->GetLayerCount() > layer;
}

} // namespace

void BackgroundFinalPose(const char* contactName, s32 random, f32 (&targets)[5])
{
    s32 n = 0;
    if (contactName != nullptr && std::strstr(contactName, "quake") != nullptr)
    {
        // The number is read only at the start of the name: "quake03" gives 3 and so row 1, while
        // "rock_quake03" passes the test above but leaves n at 0.
        std::sscanf(contactName, "quake%d", &n);
    }
    // Numbers 2 to 6 take rows 0 to 4. Others, such as the 1 of "quake01", take row 5 for an odd
    // random value and row 6 for an even one.
    const u32 row = n >= 2 && n <= 6 ? u32(n - 2) : ((random & 1) != 0 ? 5u : 6u);
    std::copy(std::begin(kBackgroundPoses[row]), std::end(kBackgroundPoses[row]), targets);
}

CAssetBossBackground::CAssetBossBackground()
{
    m_FollowDelta = CKVector3(0.0f, 0.0f, 0.0f);
    m_FollowExtra = 0.0f;
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
}

void CAssetBossBackground::Init()
{
    CComponentActor* actor = GetActor();
    SetPosition(CKVector3(0.0f, 0.0f, 0.0f));
    if (BackgroundHasLayer(*this, 0))
    {
        actor->PlayAnimation(0, KCRC32String("step0"), false, 1.0f, 0);
    }
    for (u32 i = 0; i < kQuakeLayers; ++i)
    {
        if (BackgroundHasLayer(*this, i + 1))
        {
            actor->PlayAnimation(i + 1, KCRC32String(kBackgroundQuakes[i]), false, 1.0f, 0);
        }
    }
    ShowObjectModel(*this, false);
}

f32 CAssetBossBackground::LayerSeconds(u32 layer) const
{
    return BackgroundHasLayer(*this, layer) ? f32(GetActor()->GetAnimationTime(layer)) / 1000.0f : 0.0f;
}

void CAssetBossBackground::RandomTargets()
{
    for (u32 i = 0; i < 5; ++i)
    {
        // A remainder of 0 to 49 becomes 0.25 to 0.74 s; 20 gives 0.45.
        m_ToTimes[i] = f32(KRand() % 50) / 100.0f + 0.25f;
    }
    m_ToTimes[5] = 0.0f;
}

void CAssetBossBackground::Advance()
{
    CAssetCamera* camera = QteStage::Camera();
    if (m_Phase == 0)
    {
        if (BackgroundHasLayer(*this, 0))
        {
            GetActor()->PlayAnimation(0, KCRC32String("step0to1"), false, 1.0f, 0);
        }
        if (camera != nullptr)
        {
            camera->StartQuake(false);
        }
        m_Phase = 1;
        return;
    }
    // A call during the transition is ignored.
    if (m_Phase != 2)
    {
        return;
    }
    for (u32 i = 0; i < kQuakeLayers; ++i)
    {
        // Starting from the layers' present times lets a cycle be restarted midway without a jump.
        m_FromTimes[i] = LayerSeconds(i + 1);
    }
    if (camera != nullptr)
    {
        camera->StartQuake(true);
    }
    RandomTargets();
    // m_StepTime begins life at kStepMs, which keeps the step block in Update shut in phase 2
    // until this reset opens it.
    m_StepTime = 0;
    m_StepCount = 0;
}

// In phase 2 this is false until a cycle has run all its steps, so also before the first cycle.
// Earlier it follows layer 0, and a missing layer counts as done, so an object without a model
// still reaches phase 2.
bool CAssetBossBackground::IsStepDone() const
{
    if (m_Phase == 2)
    {
        return m_StepCount == kStepsPerCycle;
    }
    return !BackgroundHasLayer(*this, 0) || GetActor()->IsAnimationFinished(0);
}

void CAssetBossBackground::SetQuakeTimes(s32 ms)
{
    for (u32 i = 0; i < kQuakeLayers; ++i)
    {
        if (BackgroundHasLayer(*this, i + 1))
        {
            GetActor()->SetAnimationTime(i + 1, ms);
        }
    }
}

// count is the number of steps already finished, 1 to 5, since Advance sets up the first step
// itself.
void CAssetBossBackground::StartStep(u32 count)
{
    if (count == kStepsPerCycle)
    {
        if (CAssetCamera* camera = QteStage::Camera())
        {
            camera->StopShake();
        }
        return;
    }
    if (count == kStepsPerCycle - 1)
    {
        KSRand(u32(std::time(nullptr)));
        f32 targets[5];
        BackgroundFinalPose(m_ContactName, KRand(), targets);
        std::copy(std::begin(targets), std::end(targets), m_ToTimes);
        m_ToTimes[5] = 0.0f;
        return;
    }
    RandomTargets();
}

void CAssetBossBackground::Update(u32 dtMs)
{
    if (m_Phase != 2)
    {
        // Until phase 2 the quake layers are put back to 0 on each update, so the first cycle
        // starts from time 0.
        SetQuakeTimes(0);
    }
    if (m_Phase == 1)
    {
        if (IsStepDone())
        {
            m_Phase = 2;
        }
        for (u32 i = 0; i < kQuakeLayers; ++i)
        {
            if (BackgroundHasLayer(*this, i + 1))
            {
                // Paused, the layers no longer run on their own and move only by the times written
                // below.
                GetActor()->PauseAnimation(i + 1);
            }
        }
    }
    if (m_Phase == 2 && m_StepCount < kStepsPerCycle && m_StepTime < kStepMs)
    {
        // Time beyond the end of a step is dropped: 990 ms plus a 16 ms frame gives 1000, and the
        // next step starts at 0.
        m_StepTime = std::min(m_StepTime + dtMs, kStepMs);
        if (m_StepTime >= kStepMs)
        {
            ++m_StepCount;
            m_StepTime = 0;
            for (u32 i = 0; i < kQuakeLayers; ++i)
            {
                // The next blend starts from the times the layers really have, as the last write
                // came before the step was full.
                m_FromTimes[i] = LayerSeconds(i + 1);
            }
            StartStep(m_StepCount);
        }
        if (m_StepCount < kStepsPerCycle)
        {
            for (u32 i = 0; i < kQuakeLayers; ++i)
            {
                // From 0.2 s towards 0.6 s, 500 ms into the step gives 0.4 s, written as about 400
                // ms.
                const f32 t = m_FromTimes[i] + (m_ToTimes[i] - m_FromTimes[i]) * f32(m_StepTime) / 1000.0f;
                if (BackgroundHasLayer(*this, i + 1))
                {
                    GetActor()->SetAnimationTime(i + 1, s32(t * 1000.0f));
                }
            }
        }
    }
    Carry();
}

void CAssetBossBackground::Carry()
{
    if (m_Contact != nullptr)
    {
        const b2Body* body = m_Contact->m_Body;
        const f32 x = body != nullptr ? body->GetPosition().x : m_ContactX;
        const f32 y = body != nullptr ? body->GetPosition().y : m_ContactY;
        // The delta is how far the body moved since the contact was recorded, with the body's y as
        // the world's z. Recorded at y 3.0 and now at 3.2, it gives a z delta of 0.2 and a height
        // of 18.3.
        m_FollowDelta = CKVector3(x - m_ContactX, 0.0f, y - m_ContactY);
        m_FollowExtra = y + kCarryHeight;
        if (CAssetPlayer* player = LevelPlayer())
        {
            player->SetCarrierPlatform(&m_Carrier);
        }
    }
    // Cleared even without a player, because OnCollision takes no new contact while one is held.
    m_Contact = nullptr;
}

void CAssetBossBackground::RecordContact(const CPhysicBody* body, const char* name, f32 x, f32 y)
{
    m_Contact = body;
    std::snprintf(m_ContactName, sizeof m_ContactName, "%s", name != nullptr ? name : "");
    m_ContactX = x;
    m_ContactY = y;
}

bool CAssetBossBackground::OnCollision(CContactInfo& contact)
{
    // The first fitting contact since the last Carry wins; later ones are passed over.
    if (contact.m_Kind == eContactEnd || m_Contact != nullptr || contact.m_PointCount < 1)
    {
        return true;
    }
    CAssetPlayer* player = PlayerOfContact(contact);
    // With a unit normal, z above 0.9 means a surface tilted by less than about 26 degrees, so
    // walls and steep sides do not carry.
    if (player == nullptr || contact.m_Points[0].m_Normal.z <= 0.9f || player->GetState() == PlayerState::Dead)
    {
        return true;
    }
    const CPhysicBody* own = dynamic_cast<const CPhysicBody*>(contact.m_SelfBody);
    if (own == nullptr)
    {
        return true;
    }
    const b2Body* body = own->m_Body;
    RecordContact(own, own->m_Name.c_str(), body != nullptr ? body->GetPosition().x : 0.0f,
                  body != nullptr ? body->GetPosition().y : 0.0f);
    return true;
}

void CAssetBossBackground::Pause()
{
    // Layer 0 is the one that runs by itself; the quake layers get their times from Update.
    if (BackgroundHasLayer(*this, 0))
    {
        GetActor()->PauseAnimation(0);
    }
}

void CAssetBossBackground::Resume()
{
    if (BackgroundHasLayer(*this, 0))
    {
        GetActor()->ResumeAnimation(0);
    }
}

} // namespace game
