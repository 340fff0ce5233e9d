// The spider camera: a cone of light that sweeps on the beat, locks on a
// player it sees and switches its list of objects while it holds him.
#include "jx_objects/electro/game_spider_objects.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/render/game_renderer.h"

#include "jx_player/record/game_asset_player.h"

#include "kavu/actor/kavu_actor.h"

#include <cmath>

namespace game
{

// Swings a light cone between two angles, casts two rays when the player stands inside it and
// holds on to him while a ray reports him. Update moves the angle for the current state, then
// Detect casts along the new direction and ShowEye turns the light. PostUpdate reads the rays, so
// a lock or a release comes after the movement of its frame. A hit leads from watching or
// returning to locked, a frame without one from locked to returning, and reaching the rest angle
// back to watching. OnBeat starts a sweep but moves nothing itself.
JX_REGISTER_ASSET_CLASS(CAssetSpiderCamera);

// Using the registration's variable here lets a caller in another file pull this file, and with it
// the class registration, into a static-library link.
u32 LinkSpiderCameraClass()
{
    return s_RegisteredCAssetSpiderCamera;
}

namespace
{

// Degrees in one radian: angles are kept in degrees and converted where the maths functions need
// radians.
constexpr f32 kCameraDegrees = 57.29577951f;
constexpr u32 kDiffuseColor = KCRC32::Hash("DiffuseColor");
const f32 kCameraCalm[4] = {0.115f, 0.806f, 0.941f, 1.0f};
const f32 kCameraAlarm[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// The angle in degrees between two vectors (0 when either has no length).
f32 CameraAngleBetween(const CKVector3& a, const CKVector3& b)
{
    const f32 la = a.Length();
    const f32 lb = b.Length();
    if (la <= 0.0f || lb <= 0.0f)
    {
        return 0.0f;
    }
    // Rounding can push the cosine of two nearly parallel vectors just past 1, where acos gives
    // NaN; the cone test would then fail for a player standing dead centre.
    const f32 c = (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb);
    return std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c)) * kCameraDegrees;
}

} // namespace

CAssetSpiderCamera::CAssetSpiderCamera()
{
    SetActor(AddComponent<CComponentActor>());
    m_NeverCulled = false;
    m_CullingCategories = 1;
}

CAssetSpiderCamera::~CAssetSpiderCamera()
{
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(false);
        m_Light->Destroy();
        m_Light = nullptr;
    }
}

CKVector3 CAssetSpiderCamera::DirectionOf(f32 degrees)
{
    // +x turned about the world y axis by -degrees.
    const f32 r = degrees / kCameraDegrees;
    return CKVector3(std::cos(r), 0.0f, std::sin(r));
}

// The angle between two vectors has no sign, so the result lies in 180 to 360, the half circle
// where DirectionOf gives z at or below 0. A player straight below, direction (0, 0, -1), is 90
// degrees from -x and gives 270, which DirectionOf turns back into (0, 0, -1).
f32 CAssetSpiderCamera::TrackingAngle(const CKVector3& direction)
{
    return 180.0f + CameraAngleBetween(CKVector3(-1.0f, 0.0f, 0.0f), direction);
}

void CAssetSpiderCamera::Init()
{
    CAssetRhythmic::Init();
    m_AngleStart = GetSettingFloat(KCRC32StringNoCase("angle_start"), 0.0f);
    m_AngleToDo = GetSettingFloat(KCRC32StringNoCase("angle_to_do"), 10.0f);
    m_SweepSpeed = GetSettingFloat(KCRC32StringNoCase("speed_move"), 80.0f);
    m_Reach = GetSettingFloat(KCRC32StringNoCase("length"), 15.0f);
    m_ConeAngle = GetSettingFloat(KCRC32StringNoCase("angle"), 26.0f);
    m_Angle = m_AngleStart;
    m_Sweeping = false;
    const CKVector3 at = GetWorldPosition();
    CRenderer* renderer = CRenderer::GetInstance();
    CShadow2DLightManager* lights = renderer != nullptr ? renderer->GetLightManagerA() : nullptr;
    // A repeated Init keeps the light it already has. The light shines 1.5 times as far as the
    // camera detects: with the default length of 15 it reaches 22.5, while Detect stops at 15.
    if (lights != nullptr && m_Light == nullptr)
    {
        m_Light = new CShadow2DConeLight(lights, RAYS, kCameraCalm, m_Reach * 1.5f, at.x - 0.1f, at.z, m_AngleStart,
                                         m_ConeAngle);
        m_Light->SetEnabled(true);
    }
    m_Callbacks[0].Reset();
    m_Callbacks[1].Reset();
    m_ConeDirection = DirectionOf(m_Angle);
    m_ActivateList.Resolve(*this, KCRC32StringNoCase("activable_asset"));
    CComponentActor* actor = GetActor();
    if (actor == nullptr)
    {
        return;
    }
    if (Kavu::CNode* root = actor->GetModelRoot())
    {
        root->GetLocalTransformer().SetScale(CKVector3(1.3f, 1.3f, 1.3f));
        root->SetTransformDirty();
    }
    actor->SetOffset(CKVector3(0.0f, 10.0f, -0.2f));
    m_Eye.FindByEntity(actor, EYE);
    PlayOnLayer0(*this, IDLE, true);
}

void CAssetSpiderCamera::Disable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(false);
    }
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetSpiderCamera::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Light != nullptr)
    {
        m_Light->SetEnabled(true);
    }
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
    // The sweep progress is kept, so a sweep cut off here goes on from the same angle at the next
    // beat that counts.
    m_Sweeping = false;
}

void CAssetSpiderCamera::OnBeat(u32 step)
{
    // The step is checked before it indexes the 16-entry mask. A beat that falls into the
    // cool-down is dropped, not remembered.
    if (m_State == STATE_WATCHING && step < 16 && m_BeatMask[step] && !m_CoolingDown)
    {
        m_Sweeping = true;
    }
}

// Moves the angle by at most one turn and lands exactly on the target: from 200 towards 203 with a
// turn of 5 gives 203, not 205. Update relies on this when it compares the angle with the rest
// angle for equality.
void CAssetSpiderCamera::TurnToward(f32 target, f32 turn)
{
    if (m_Angle < target)
    {
        m_Angle = m_Angle + turn >= target ? target : m_Angle + turn;
    }
    else if (m_Angle > target)
    {
        m_Angle = m_Angle - turn <= target ? target : m_Angle - turn;
    }
}

void CAssetSpiderCamera::Update(u32 dtMs)
{
    const f32 turn = f32(dtMs) * TURN_SPEED / 1000.0f;
    if (m_State == STATE_RETURNING)
    {
        // The end flag flips only when a sweep completes, so a camera that locked on in mid-sweep
        // goes back to the end that sweep started from.
        m_RestAngle = m_AtFarEnd ? m_AngleStart + m_AngleToDo : m_AngleStart;
        TurnToward(m_RestAngle, turn);
        if (m_Angle == m_RestAngle)
        {
            m_State = STATE_WATCHING;
            PlayOnLayer0(*this, IDLE, true);
            m_SweepProgress = 0.0f;
            m_Sweeping = false;
            // The cool-down starts once the camera is at rest, not when it loses the player. It
            // holds back sweeps only; Detect keeps running through it.
            m_CooldownTimer = 0;
            m_CoolingDown = true;
        }
        m_ConeDirection = DirectionOf(m_Angle);
    }
    else if (m_State == STATE_WATCHING && m_Sweeping)
    {
        // With the defaults of 80 degrees per second and 10 degrees to do, a 16 ms frame adds
        // 1.28. The eighth frame reaches 10.24, which is cut to 10, so the equality test below
        // holds and the next sweep runs the other way.
        m_SweepProgress += m_SweepSpeed * f32(dtMs) / 1000.0f;
        if (m_SweepProgress >= m_AngleToDo)
        {
            m_Sweeping = false;
            m_SweepProgress = m_AngleToDo;
        }
        m_Angle = m_AtFarEnd ? m_AngleStart + m_AngleToDo - m_SweepProgress : m_AngleStart + m_SweepProgress;
        if (m_SweepProgress == m_AngleToDo)
        {
            m_SweepProgress = 0.0f;
            m_AtFarEnd = !m_AtFarEnd;
        }
        m_ConeDirection = DirectionOf(m_Angle);
    }
    else if (m_State == STATE_LOCKED)
    {
        // Without a player, or with him exactly at the camera's position, the angle stays as it
        // is.
        if (CAssetPlayer* player = LevelPlayer())
        {
            const CKVector3 d = player->GetWorldPosition() - GetWorldPosition();
            const f32 length = d.Length();
            if (length > 0.0f)
            {
                m_RestAngle = TrackingAngle(d * (1.0f / length));
                TurnToward(m_RestAngle, turn);
            }
        }
        m_ConeDirection = DirectionOf(m_Angle);
    }
    Detect();
    ShowEye();
    if (m_CoolingDown)
    {
        m_CooldownTimer += dtMs;
        if (m_CooldownTimer >= COOLDOWN_MS)
        {
            m_CoolingDown = false;
            m_CooldownTimer = 0;
        }
    }
}

void CAssetSpiderCamera::Detect()
{
    CAssetPlayer* player = LevelPlayer();
    if (player == nullptr)
    {
        return;
    }
    const CKVector3 p = player->GetWorldPosition();
    CKVector3 eye = GetWorldPosition();
    // Taking the player's y keeps the angles and the distance in the x-z plane, where the cone and
    // the rays lie.
    eye.y = p.y;
    static const f32 kCorners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    bool inCone = false;
    for (u32 i = 0; i < 4; ++i)
    {
        const CKVector3 v = p + CKVector3(kCorners[i][0], 0.0f, kCorners[i][1]) - eye;
        // One corner of the 1 by 1 square around the player is enough. The cone angle counts to
        // either side of the direction, so the default 26 covers 52 degrees in total.
        inCone = inCone || CameraAngleBetween(m_ConeDirection, v) < m_ConeAngle;
    }
    const CKVector3 first = p + CKVector3(kCorners[0][0], 0.0f, kCorners[0][1]) - eye;
    if (!inCone || first.Length() > m_Reach)
    {
        return;
    }
    // Being in the cone is not yet a detection: PostUpdate locks on the callbacks' results. The
    // second ray aims one unit off in x and z, giving another line to the player when the first is
    // blocked.
    const CKVector2 from(eye.x, eye.z);
    m_Callbacks[0].Cast(from, CKVector2(p.x, p.z));
    m_Callbacks[1].Cast(from, CKVector2(p.x + 1.0f, p.z + 1.0f));
}

void CAssetSpiderCamera::ShowEye()
{
    if (m_Light != nullptr)
    {
        m_Light->SetDirection(m_Angle);
    }
    // PostUpdate may still change the state after this, so the eye takes a new colour one frame
    // later than the light.
    const bool alarm = m_State == STATE_LOCKED;
    m_Eye.SetVector4(kDiffuseColor, alarm ? 1.0f : 30.0f / 255.0f, alarm ? 0.0f : 205.0f / 255.0f,
                     alarm ? 0.0f : 240.0f / 255.0f, 1.0f);
    CComponentActor* actor = GetActor();
    Kavu::CActor* model = actor != nullptr && actor->IsModelLoaded() ? actor->GetModel() : nullptr;
    Kavu::CNode* eye = model != nullptr ? model->FindEntity(EYE) : nullptr;
    if (eye != nullptr && m_Light != nullptr)
    {
        // The animated node's matrix is brought up to date before it is read, so the light sits
        // where the eye is now.
        eye->UpdateWorldMatrix();
        const CKVector3 at = eye->GetWorldPosition();
        m_Light->SetPosition(at.x, at.z);
    }
}

void CAssetSpiderCamera::PostUpdate(u32 dtMs)
{
    (void)dtMs;
    // Either ray is enough. The reset keeps this frame's hit from counting again in the next one,
    // when Detect may return without casting.
    for (CAssetSpiderCameraCallback& callback : m_Callbacks)
    {
        m_Detected = m_Detected || callback.m_Result;
        callback.Reset();
    }
    // The list is switched only on a change of state, not in each frame of a lock. A camera still
    // returning can lock again and then activates the list anew.
    if (m_Detected && m_State != STATE_LOCKED)
    {
        PlayOnLayer0(*this, DETECT, true);
        m_State = STATE_LOCKED;
        m_ActivateList.ForEach<CAssetActivable>([](CAssetActivable& a) { a.Activate(); });
    }
    else if (!m_Detected && m_State == STATE_LOCKED)
    {
        m_State = STATE_RETURNING;
        m_ActivateList.ForEach<CAssetActivable>([](CAssetActivable& a) { a.Deactivate(); });
    }
    if (m_Light != nullptr)
    {
        const f32* colour = m_State == STATE_LOCKED ? kCameraAlarm : kCameraCalm;
        m_Light->SetColorByValue(colour[0], colour[1], colour[2], colour[3]);
    }
    m_Detected = false;
}

} // namespace game
