/*
 * Runs a particle effect together with an optional model whose animation can move it. Init reads
 * the settings, loads the model and only then creates the effect, because the effect hangs on a
 * node of the model. Activate raises the emission and starts the animation; for a one-shot, Update
 * waits for its end and then stops the effect. Culling and pausing hold both, and m_Active decides
 * whether the animation goes on afterwards.
 */
#include "jx_objects/remaining/game_fx_activable.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_node.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetFxActivable);

u32 LinkFxActivableClass()
{
    return s_RegisteredCAssetFxActivable;
}

namespace
{

constexpr u32 kFxLoopForever = 0;
constexpr u32 kFxOnce = 1;
constexpr size_t kFxExtensionLength = 4;
const char* const kFxEffectNode = "dummy_fx";

} // namespace

CAssetFxActivable::CAssetFxActivable()
{
    m_CullingCategories = CAssetManager::CATEGORY_MIDDLE;
    m_NeverCulled = false;
    m_OnUpdateList = false;
    m_RefreshBoundsBeforeCulling = true;
}

CAssetFxActivable::~CAssetFxActivable()
{
    // The effect is stopped before the model is deleted, since its root may be a child of the
    // model's node.
    StopObjectEffect(m_EffectId);
    if (m_Model != nullptr)
    {
        m_Model->RemoveFromScene();
        delete m_Model;
    }
}

std::string CAssetFxActivable::AnimationNameOf(const char* path)
{
    const std::string text = path != nullptr ? path : "";
    const size_t slash = text.rfind('/');
    const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
    // Cuts the last four characters, whatever they are: "fx/door.dae" becomes "door". A file name
    // of four characters or fewer gives an empty name, and LoadModel then looks for no animation.
    return file.size() > kFxExtensionLength ? file.substr(0, file.size() - kFxExtensionLength) : std::string();
}

Kavu::CActorParticleSystemPyro* CAssetFxActivable::GetEffect() const
{
    return FindObjectEffect(m_EffectId);
}

CKVector3 CAssetFxActivable::ModelPosition()
{
    CKVector3 at = GetLocalPosition();
    at.y += m_OffsetY;
    return at;
}

void CAssetFxActivable::SetEmission(f32 scale)
{
    m_Emission = scale;
    SetObjectEffectEmission(m_EffectId, scale);
}

void CAssetFxActivable::ShowEffect(bool shown)
{
    if (Kavu::CActorParticleSystemPyro* effect = GetEffect())
    {
        if (shown)
        {
            effect->Start();
        }
        effect->SetVisible(shown);
    }
}

void CAssetFxActivable::StartAnimation()
{
    PlayModelAnimation(m_Animation, m_Loop ? kFxLoopForever : kFxOnce);
}

void CAssetFxActivable::LoadModel()
{
    if (m_ModelPath.empty())
    {
        return;
    }
    m_Model = Kavu::LoadActorWithResources(("common/assets/" + m_ModelPath).c_str());
    if (m_Model == nullptr)
    {
        return;
    }
    if (Kavu::CNode* root = m_Model->GetRoot())
    {
        root->SetPosition(ModelPosition());
    }
    m_Model->AddToScene(nullptr);
    // The model serves for its animation and its effect node; nothing here makes it visible later.
    m_Model->SetVisible(false);
    const std::string animation = AnimationNameOf(m_ModelPath.c_str());
    if (!animation.empty())
    {
        CActorSequenceModel model(m_Model);
        m_Animation = model.FindAnimation(animation.c_str());
    }
    m_EffectNode = m_Model->FindNodeByCrc(KCRC32StringNoCase(kFxEffectNode));
}

void CAssetFxActivable::CreateEffect()
{
    Kavu::CParticleSystemManager* particles = Kavu::CParticleSystemManager::GetInstance();
    if (particles == nullptr || m_EffectName.empty())
    {
        m_EffectId = 0;
        return;
    }
    const CKVector3 zero(0.0f, 0.0f, 0.0f);
    // The key is the name's hash as written: a name with capitals finds nothing.
    m_EffectId = particles->CreateInstanceByKey(KCRC32String(m_EffectName.c_str()), &zero);
    Kavu::CActorParticleSystemPyro* effect = GetEffect();
    Kavu::CNode* root = effect != nullptr ? effect->GetRoot() : nullptr;
    if (root == nullptr)
    {
        return;
    }
    if (m_EffectNode != nullptr)
    {
        root->SetParent(m_EffectNode, false);
    }
    else
    {
        // Without the node the effect stays where the model would be.
        root->SetPosition(ModelPosition());
    }
    // An effect visible at start idles at the inactive multiplier, others at 0. Init and ChangeFx
    // raise this to 1 afterwards when the object is active.
    SetEmission(m_VisibleAtStart ? m_InactiveMultiplier : 0.0f);
}

void CAssetFxActivable::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
    m_ActiveAtStart = GetSettingBool(KCRC32StringNoCase("active_at_start"), false);
    // The flag is set directly and not through Activate, so an object active at start plays no
    // activation sound.
    m_Active = m_ActiveAtStart;
    m_OffsetY = GetSettingFloat(KCRC32StringNoCase("offset_y"), 0.0f);
    m_InactiveMultiplier = GetSettingFloat(KCRC32StringNoCase("number_multiplier_when_not_active"), 1.0f);
    m_EffectName = GetSettingString(KCRC32StringNoCase("fx_name"), "");
    m_ModelPath = GetSettingString(KCRC32StringNoCase("dae_anim_path"), "");
    m_Loop = GetSettingBool(KCRC32StringNoCase("loop"), false);
    m_VisibleAtStart = GetSettingBool(KCRC32StringNoCase("visible_at_start"), false);
    LoadModel();
    CreateEffect();
    if (m_ActiveAtStart)
    {
        JoinUpdateList(*this);
        SetEmission(1.0f);
        StartAnimation();
    }
    m_SoundCode = SoundCodeSetting(*this, KCRC32StringNoCase("id_sfx"));
}

void CAssetFxActivable::Activate()
{
    if (m_Active)
    {
        return;
    }
    if (m_SoundCode != 0)
    {
        GetPlayerActionHost().PlaySound(m_SoundCode, 1.0f);
    }
    m_Active = true;
    if (GetEffect() != nullptr)
    {
        SetEmission(1.0f);
        ShowEffect(true);
    }
    if (m_Animation == nullptr)
    {
        return;
    }
    // A one-shot has to be on the update list for Update to notice its end; a loop has no end to
    // watch for.
    if (!m_Loop && !m_OnUpdateList)
    {
        JoinUpdateList(*this);
    }
    StartAnimation();
}

void CAssetFxActivable::Update(u32 dtMs)
{
    (void)dtMs;
    // Without an animation to watch the effect emits until deactivated.
    if (!m_Active || m_Animation == nullptr || IsModelAnimationRunning(m_Animation))
    {
        return;
    }
    if (Kavu::CActorParticleSystemPyro* effect = GetEffect())
    {
        // The id is dropped once emission stops, so this object no longer controls the effect, and
        // a later Activate finds none to show until ChangeFx creates another.
        effect->StopEmission();
        m_EffectId = 0;
        LeaveUpdateList(*this);
    }
}

void CAssetFxActivable::Deactivate()
{
    if (!m_Active)
    {
        return;
    }
    m_Active = false;
    if (!m_ActiveAtStart && m_Animation != nullptr)
    {
        // Playing and pausing in one go holds the animation instead of letting it run on. An
        // object active at start skips this, so its animation is left as it is.
        PlayModelAnimation(m_Animation, kFxOnce);
        m_Animation->Pause();
    }
    if (!m_VisibleAtStart && GetEffect() != nullptr)
    {
        SetEmission(0.0f);
    }
}

void CAssetFxActivable::Disable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_OnUpdateList)
    {
        LeaveUpdateList(*this);
    }
    if (IsModelAnimationRunning(m_Animation))
    {
        m_Animation->Pause();
    }
    if (Kavu::CActorParticleSystemPyro* effect = GetEffect())
    {
        effect->Deactivate();
        effect->SetVisible(false);
    }
    // Bounds are not refreshed while the object is culled and its effect deactivated; Enable turns
    // this on again.
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetFxActivable::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Active)
    {
        if (!m_OnUpdateList)
        {
            JoinUpdateList(*this);
        }
        // Lets an animation that Disable paused go on. The state test leaves a finished one-shot
        // alone, and Update then deals with its end.
        if (m_Animation != nullptr && m_Animation->GetState() == Kavu::CAnimation::STATE_PAUSED)
        {
            m_Animation->Resume();
        }
        ShowEffect(true);
    }
    if (m_VisibleAtStart)
    {
        ShowEffect(true);
    }
    m_RefreshBoundsBeforeCulling = true;
}

void CAssetFxActivable::ComputeBounds()
{
    Kavu::CActorParticleSystemPyro* effect = GetEffect();
    if (effect == nullptr)
    {
        return;
    }
    for (Kavu::CEntityParticlePyro* emitter : effect->GetEmitters())
    {
        const Kavu::CAabb& box = emitter->ComputeAabb();
        // Emitters with an empty box add nothing. The point added below still puts the object's
        // place in the bounds when no emitter has a box.
        if (!box.IsEmpty())
        {
            m_Bounds.AddAabb(box);
        }
    }
    CKVector3 point = GetWorldPosition();
    if (m_EffectNode != nullptr)
    {
        point += m_EffectNode->GetPosition();
    }
    m_Bounds.AddPoint(point);
}

void CAssetFxActivable::Pause()
{
    // Disable has already paused the animation and deactivated the effect of a culled object, and
    // Enable brings them back as needed, so neither Pause nor Resume touches it.
    if (m_Culled)
    {
        return;
    }
    PauseObjectEffect(m_EffectId, true);
    if (IsModelAnimationRunning(m_Animation))
    {
        m_Animation->Pause();
    }
}

void CAssetFxActivable::Resume()
{
    if (m_Culled)
    {
        return;
    }
    PauseObjectEffect(m_EffectId, false);
    // Testing m_Active keeps an animation that Deactivate paused from starting when the game goes
    // on.
    if (m_Active && m_Animation != nullptr && m_Animation->GetState() == Kavu::CAnimation::STATE_PAUSED)
    {
        m_Animation->Resume();
    }
}

void CAssetFxActivable::ChangeFx(const char* name)
{
    StopObjectEffect(m_EffectId);
    m_EffectId = 0;
    m_EffectName = name != nullptr ? name : "";
    // The new effect goes on the node found by LoadModel and begins with its inactive emission, so
    // an active object has to raise it to 1 again below. A null or empty name leaves the object
    // without an effect.
    CreateEffect();
    if (!m_Active)
    {
        return;
    }
    SetEmission(1.0f);
    StartAnimation();
}

} // namespace game
