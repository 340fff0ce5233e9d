/*
 * Moves reels between a home point and a far point in step with a beat pattern, and kills the
 * player on contact with a reel's trigger. Beats start the travel, Update() carries it forward
 * frame by frame, and both work in the play plane, with the depth added when the position is set.
 * The reels with a model add an actor and name a spin animation, which the base Init() looks up.
 * The corrupt reels also watch the arrival flag that the base Update() sets, and answer it with an
 * effect and a camera shake.
 */
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/mixing/game_mixing_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "kavu/animation/kavu_animation.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBobineBase);
JX_REGISTER_ASSET_CLASS(CAssetBobine);
JX_REGISTER_ASSET_CLASS(CAssetBobineLong);
JX_REGISTER_ASSET_CLASS(CAssetBobineBig);
JX_REGISTER_ASSET_CLASS(CAssetBobineCorrupt15x5);
JX_REGISTER_ASSET_CLASS(CAssetBobineCorrupt20x8);
JX_REGISTER_ASSET_CLASS(CAssetBobineCorrupt14x15);

u32 LinkReelObjectClasses()
{
    // The combined value means nothing in itself. Calling this function refers to this object
    // file, so a linker taking it from a static library keeps the registrations above.
    return s_RegisteredCAssetBobineBase ^ s_RegisteredCAssetBobine ^ s_RegisteredCAssetBobineLong ^
           s_RegisteredCAssetBobineBig ^ s_RegisteredCAssetBobineCorrupt15x5 ^ s_RegisteredCAssetBobineCorrupt20x8 ^
           s_RegisteredCAssetBobineCorrupt14x15;
}

// ---- the travel ------------------------------------------------------------------------

CAssetBobineBase::CAssetBobineBase()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_MIDDLE;
}

void CAssetBobineBase::Init()
{
    CAssetRhythmic::Init();
    m_OffsetX = GetSettingFloat(KCRC32::Hash("offset_x"), m_OffsetX);
    m_OffsetZ = GetSettingFloat(KCRC32::Hash("offset_z"), m_OffsetZ);
    PlaceTravel(GetLocalPosition(), DEPTH);
    // Start and target are both home, so the travel begins with no distance to cover.
    m_TravelStart = m_TravelTarget = InPlayPlane(m_Home);
    SetPosition(m_Home + CKVector3(0.0f, DEPTH, 0.0f));
    if (m_SpinName != nullptr)
    {
        m_Spin = ModelAnimation(*this, m_SpinName);
        PlayModelAnimation(m_Spin, 0);
    }
}

void CAssetBobineBase::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // A reel whose class names no spin has none to pause.
    if (m_Spin != nullptr)
    {
        m_Spin->Pause();
    }
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
    // Off the beat list as well as the update list, a culled reel is neither started nor moved.
    LeaveBeats(*this);
}

void CAssetBobineBase::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
    JoinBeats(*this);
    PlayModelAnimation(m_Spin, 0);
}

void CAssetBobineBase::ComputeBounds()
{
    m_Bounds.AddPoint(m_Home);
    m_Bounds.AddPoint(m_TravelTarget);
}

void CAssetBobineBase::Pause()
{
    if (IsModelAnimationRunning(m_Spin))
    {
        m_Spin->Pause();
    }
}

void CAssetBobineBase::Resume()
{
    if (m_Spin != nullptr && m_Spin->GetState() == Kavu::CAnimation::STATE_PAUSED)
    {
        m_Spin->Resume();
    }
}

void CAssetBobineBase::OnTriggerEnter(CContactInfo& contact)
{
    if (CAssetPlayer* player = PlayerOfContact(contact))
    {
        player->KillPlayer();
    }
}

void CAssetBobineBase::OnBeat(u32 step)
{
    // The pattern has 16 steps and repeats: step 18 reads entry 2.
    OnTravelBeat(m_BeatMask[step & 15], true);
}

void CAssetBobineBase::Update(u32 dtMs)
{
    const CKVector3 at = InPlayPlane(GetLocalPosition());
    if (IsAtRest(at))
    {
        return;
    }
    bool arrived = false;
    const CKVector3 next = Advance(at, dtMs, arrived);
    // The flag is latched, and only for an arrival on the away side: it stays set over later
    // frames until CBobineCorrupt::Update() clears it.
    m_ArrivedAway = m_ArrivedAway || (arrived && m_Side == SIDE_AWAY);
    SetPosition(next + CKVector3(0.0f, DEPTH, 0.0f));
}

// ---- the reels with a model --------------------------------------------------------------

CAssetBobine::CAssetBobine()
{
    SetActor(AddComponent<CComponentActor>());
    m_SpinName = SPIN;
}

CAssetBobineLong::CAssetBobineLong()
{
    SetActor(AddComponent<CComponentActor>());
    m_SpinName = SPIN;
}

CAssetBobineBig::CAssetBobineBig()
{
    SetActor(AddComponent<CComponentActor>());
    m_SpinName = SPIN;
}

// ---- the corrupt reels -------------------------------------------------------------------

CBobineCorrupt::CBobineCorrupt(const char* spin, const char* defaultEffect) : m_DefaultEffect(defaultEffect)
{
    SetActor(AddComponent<CComponentActor>());
    m_SpinName = spin;
    // The base constructor has already run, so this replaces its middle category.
    m_CullingCategories = CAssetManager::CATEGORY_NEAR;
}

void CBobineCorrupt::Init()
{
    CAssetBobineBase::Init();
    // Read after the base Init(), which places the travel.
    m_EffectPosition = m_Away;
    m_EffectName = GetSettingString(KCRC32::Hash("name_fx"), m_DefaultEffect);
}

void CBobineCorrupt::Pause()
{
    CAssetBobineBase::Pause();
    PauseObjectEffect(m_Effect, true);
}

void CBobineCorrupt::Resume()
{
    CAssetBobineBase::Resume();
    PauseObjectEffect(m_Effect, false);
}

void CBobineCorrupt::Update(u32 dtMs)
{
    // The base moves the reel first, so an arrival is answered in the same frame.
    CAssetBobineBase::Update(dtMs);
    if (m_Side != SIDE_AWAY || !m_ArrivedAway)
    {
        return;
    }
    // Cleared at once, so each arrival gives one effect and one shake.
    m_ArrivedAway = false;
    ++m_Arrivals;
    const std::string path = EFFECT_FOLDER + m_EffectName + ".pyro";
    m_Effect = SpawnObjectEffectOnce(path.c_str(), m_EffectPosition);
    if (CAssetCamera* camera = LevelCameraAsset())
    {
        camera->StartShake();
    }
}

} // namespace game
