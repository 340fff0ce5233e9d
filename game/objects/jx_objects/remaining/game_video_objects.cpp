/*
 * Plays level videos through the game's video sprites in three kinds of object. Init reads the
 * settings, places the quad and opens the videos; Activate, or StartAnimation for the actor,
 * starts playback. The first two kinds poll for the end of a video in Update, to move on a stage
 * or to activate another object, while the actor asks the texture when it needs to know. Pause and
 * Resume do nothing while m_Culled is set, so a video out of view is left to Enable.
 */
#include "jx_objects/remaining/game_video_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/video_sprite/game_video_sprite.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/entity/kavu_entity.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetVideoSpriteActivableLoopTransitionLoop);
JX_REGISTER_ASSET_CLASS(CAssetVideoSprite);
JX_REGISTER_ASSET_CLASS(CAssetVideoSpriteActor);

// Mixes the registration variables only to refer to them: a caller of this function pulls this
// file's registrations into the link. The value itself has no meaning.
u32 LinkVideoObjectClasses()
{
    return s_RegisteredCAssetVideoSpriteActivableLoopTransitionLoop ^ s_RegisteredCAssetVideoSprite ^
           s_RegisteredCAssetVideoSpriteActor;
}

namespace
{

// What every video object reads the same way: the quad of the level-list
// box at the asset's position raised by "y_offset", the mask and the blend.
struct SVideoQuadSettings
{
    bool m_UseMask = true;
    bool m_Additive = false;
    f32 m_OffsetY = 0.0f;

    void Read(const CAsset& asset)
    {
        m_UseMask = asset.GetSettingBool(KCRC32StringNoCase("use_mask"), true);
        m_Additive = asset.GetSettingBool(KCRC32StringNoCase("additive"), false);
        m_OffsetY = asset.GetSettingFloat(KCRC32StringNoCase("y_offset"), 0.0f);
    }
    // The quad's size comes from the x and z half extents, doubled: 3 and 2 give 6 by 4. The
    // height offset moves only the quad, not the asset, since centre is a copy.
    void Apply(CAsset& asset, CVideoSprite3dBase& sprite, const std::string& name) const
    {
        sprite.SetVideoName(name.c_str());
        sprite.SetSize(2.0f * asset.m_BoxHalfExtents.x, 2.0f * asset.m_BoxHalfExtents.z);
        CKVector3 centre = asset.GetWorldPosition();
        centre.y += m_OffsetY;
        sprite.SetPosition(centre);
        sprite.SetUseMask(m_UseMask);
        sprite.SetAdditive(m_Additive);
    }
};

CVideoSprite3dManager* VideoSprites()
{
    return CVideoSprite3dManager::GetInstance();
}

} // namespace

// ---- loop, transition, loop ---------------------------------------------------------

CAssetVideoSpriteActivableLoopTransitionLoop::CAssetVideoSpriteActivableLoopTransitionLoop()
{
    for (std::unique_ptr<CVideoSprite3d>& sprite : m_Sprites)
    {
        sprite = std::make_unique<CVideoSprite3d>(VideoSprites());
    }
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, true);
}

// Defined here because the header only forward-declares CVideoSprite3d, and unique_ptr needs the
// complete type to delete it.
CAssetVideoSpriteActivableLoopTransitionLoop::~CAssetVideoSpriteActivableLoopTransitionLoop() = default;

CVideoSprite3d& CAssetVideoSpriteActivableLoopTransitionLoop::GetSprite(u8 stage) const
{
    return *m_Sprites[stage < 3 ? stage : 0];
}

// The name is tested first, so Open is not called for an empty one. The loops are opened with true
// and the transition with false, which lets it come to an end for Update to see. The stored result
// is what PlayStage goes by.
bool CAssetVideoSpriteActivableLoopTransitionLoop::OpenStage(u8 stage)
{
    m_Opened[stage] = !m_Names[stage].empty() && m_Sprites[stage]->Open(stage != eTransition);
    return m_Opened[stage];
}

// Opens nothing itself: OpenStage must have succeeded for the stage, otherwise the call returns
// and the quad stays as it was. The transition passes false to SetLoop, the second loop true, and
// the first loop whatever m_FirstLoopRestarts holds.
void CAssetVideoSpriteActivableLoopTransitionLoop::PlayStage(u8 stage)
{
    if (!m_Opened[stage])
    {
        return;
    }
    const bool restart = stage == eFirstLoop ? m_FirstLoopRestarts : stage == eSecondLoop;
    m_Sprites[stage]->SetLoop(restart);
    m_Sprites[stage]->SetDrawAsQuad(true);
}

void CAssetVideoSpriteActivableLoopTransitionLoop::StopStage(u8 stage)
{
    m_Sprites[stage]->Stop();
    m_Sprites[stage]->SetDrawAsQuad(false);
}

void CAssetVideoSpriteActivableLoopTransitionLoop::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
    m_Names[eFirstLoop] = GetSettingString(KCRC32StringNoCase("first_loop_video_file_name"), "");
    m_Names[eTransition] = GetSettingString(KCRC32StringNoCase("transition_video_file_name"), "");
    m_Names[eSecondLoop] = GetSettingString(KCRC32StringNoCase("second_loop_video_file_name"), "");
    SVideoQuadSettings quad;
    quad.Read(*this);
    // Apply must come before OpenStage, because it gives the sprite the video name that Open then
    // uses. All three stages are opened here, but only the first is played.
    for (u8 stage = eFirstLoop; stage <= eSecondLoop; ++stage)
    {
        quad.Apply(*this, *m_Sprites[stage], m_Names[stage]);
        OpenStage(stage);
    }
    m_Stage = eFirstLoop;
    PlayStage(eFirstLoop);
}

void CAssetVideoSpriteActivableLoopTransitionLoop::Activate()
{
    m_Active = true;
    StopStage(eFirstLoop);
    // Both open again: the transition from its start, the second loop ready.
    OpenStage(eTransition);
    PlayStage(eTransition);
    OpenStage(eSecondLoop);
    m_Stage = eTransition;
}

void CAssetVideoSpriteActivableLoopTransitionLoop::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_Stage != eTransition || !m_Sprites[eTransition]->IsStopped())
    {
        return;
    }
    m_Stage = eSecondLoop;
    StopStage(eTransition);
    // Culling during the transition stopped the second loop that Activate
    // had opened: open it again rather than play a closed video.
    if (!m_Sprites[eSecondLoop]->GetVideo()->IsReady())
    {
        OpenStage(eSecondLoop);
    }
    PlayStage(eSecondLoop);
}

// Stops all three sprites, since a stage other than the current one can be open and waiting.
// m_Stage is kept, because Enable picks up from it.
void CAssetVideoSpriteActivableLoopTransitionLoop::Disable(u32 cullCategory)
{
    (void)cullCategory;
    for (const std::unique_ptr<CVideoSprite3d>& sprite : m_Sprites)
    {
        sprite->Stop();
    }
    LeaveUpdateList(*this);
}

void CAssetVideoSpriteActivableLoopTransitionLoop::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinUpdateList(*this);
    // Disable stopped the video, so it has to be opened again before it can play. A transition cut
    // short by culling therefore starts over, and Update still leads on to the second loop.
    OpenStage(m_Stage);
    PlayStage(m_Stage);
}

void CAssetVideoSpriteActivableLoopTransitionLoop::Pause()
{
    if (!m_Culled)
    {
        m_Sprites[m_Stage]->Pause();
    }
}

void CAssetVideoSpriteActivableLoopTransitionLoop::Resume()
{
    if (!m_Culled)
    {
        m_Sprites[m_Stage]->Play();
    }
}

// ---- video sprite -------------------------------------------------------------------

CAssetVideoSprite::CAssetVideoSprite() : m_Sprite(std::make_unique<CVideoSprite3d>(VideoSprites()))
{
    m_OnUpdateList = false;
}

CAssetVideoSprite::~CAssetVideoSprite() = default;

// Both tests are needed: a video that was just opened may not play yet but still waits to start,
// and without the second test Update would take it for finished.
bool CAssetVideoSprite::HasVideoEnded() const
{
    // The texture's own state: pausing the sprite is no end.
    const CVideoTexture* video = m_Sprite->GetVideo();
    return !video->IsPlaying() && !video->IsWaitingToStart();
}

void CAssetVideoSprite::ShowQuad(bool shown)
{
    if (m_EntityNode == nullptr)
    {
        m_Sprite->SetDrawAsQuad(shown);
    }
}

void CAssetVideoSprite::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
    m_Name = GetSettingString(KCRC32StringNoCase("video_file_name"), "");
    const bool activeAtStart = GetSettingBool(KCRC32StringNoCase("active_at_start"), false);
    m_Loop = GetSettingBool(KCRC32StringNoCase("loop"), true);
    m_AfterAlphaLayer = GetSettingBool(KCRC32StringNoCase("after_alpha_layer"), false);
    SVideoQuadSettings quad;
    quad.Read(*this);

    // Cleared first, so that a missing asset, actor, model or entity leaves the video on the
    // sprite's own quad.
    m_EntityNode = nullptr;
    if (CAsset* target = FindAssetByReference(GetSettingId(KCRC32String("asset_to_modify"))))
    {
        const CComponentActor* actor = target->GetActor();
        Kavu::CActor* model = actor != nullptr ? actor->GetModel() : nullptr;
        const char* entity = GetSettingString(KCRC32StringNoCase("entity_to_modify"), "");
        // Only a mesh entity has the material the video goes on.
        Kavu::CNode* node = model != nullptr ? model->FindEntity(entity) : nullptr;
        m_EntityNode = dynamic_cast<Kavu::CEntity*>(node) != nullptr ? node : nullptr;
    }
    m_ToActivate = FindAssetAs<CAssetActivable>(GetSettingId(KCRC32String("lua_to_activate")));

    quad.Apply(*this, *m_Sprite, m_Name);
    if (!m_Name.empty())
    {
        m_Sprite->Open(m_Loop);
    }
    m_Sprite->MoveToList(m_AfterAlphaLayer);
    m_Sprite->SetDrawAsQuad(false);
    if (activeAtStart)
    {
        // Comes last because Activate reads the name, loop mode and model node set above.
        Activate();
    }
}

void CAssetVideoSprite::Start()
{
    if (m_EntityNode != nullptr)
    {
        m_Sprite->BindToNode(m_EntityNode);
        return;
    }
    m_Sprite->SetDrawAsQuad(true);
}

void CAssetVideoSprite::Activate()
{
    if (m_Active)
    {
        return;
    }
    // Only a video that plays once has an end to watch for in Update.
    if (!m_Loop)
    {
        JoinUpdateList(*this);
    }
    m_Active = true;
    if (!m_Name.empty())
    {
        m_Sprite->Open(m_Loop);
    }
    m_Sprite->SetLoop(m_Loop);
    ShowQuad(true);
}

void CAssetVideoSprite::Deactivate()
{
    m_Active = false;
    m_Sprite->Stop();
    ShowQuad(false);
}

// Handles the end of a video that plays once. The looping, finished and inactive cases return
// early, so staying on the update list after Deactivate has no effect.
void CAssetVideoSprite::Update(u32 dtMs)
{
    (void)dtMs;
    if (m_Loop || m_Finished || !m_Active || !HasVideoEnded())
    {
        return;
    }
    ShowQuad(false);
    // Both flags change before the next object is activated, so that code reached through that
    // call finds this video already finished. m_Finished also keeps Enable from joining the update
    // list again.
    m_Finished = true;
    m_Active = false;
    m_Sprite->Stop();
    if (m_ToActivate != nullptr)
    {
        m_ToActivate->Activate();
    }
    LeaveUpdateList(*this);
}

void CAssetVideoSprite::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Active)
    {
        m_Sprite->SetLoop(m_Loop);
        ShowQuad(true);
    }
    if (!m_Finished)
    {
        JoinUpdateList(*this);
    }
}

void CAssetVideoSprite::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // Paused rather than stopped, so that Enable can carry on without opening the video again. An
    // active video keeps its place on the update list.
    m_Sprite->Pause();
    if (!m_Finished && !m_Active)
    {
        LeaveUpdateList(*this);
    }
}

void CAssetVideoSprite::Pause()
{
    // An ended video is left alone, so that Update can still see its end and activate the next
    // object.
    if (!m_Culled && m_Active && !HasVideoEnded() && !m_Finished)
    {
        m_Sprite->Pause();
    }
}

void CAssetVideoSprite::Resume()
{
    if (!m_Culled && m_Active && !m_Finished)
    {
        m_Sprite->Play();
    }
}

// ---- video-sprite actor -------------------------------------------------------------

CAssetVideoSpriteActor::CAssetVideoSpriteActor() : m_Sprite(std::make_unique<CVideoSprite3dAdvanced>(VideoSprites()))
{
    m_OnUpdateList = false;
}

CAssetVideoSpriteActor::~CAssetVideoSpriteActor() = default;

bool CAssetVideoSpriteActor::HasVideoEnded() const
{
    return !m_Sprite->GetVideo()->IsRangePlaying();
}

void CAssetVideoSpriteActor::Init()
{
    const std::string name = GetSettingString(KCRC32StringNoCase("video_file_name"), "");
    m_Loop = GetSettingBool(KCRC32StringNoCase("loop"), true);
    SVideoQuadSettings quad;
    quad.Read(*this);
    quad.Apply(*this, *m_Sprite, name);
    m_Opened = !name.empty();
    // Without a video m_Opened stays false, and StartAnimation then refuses every name.
    if (!m_Opened)
    {
        return;
    }
    m_Sprite->OpenAnimated();
    // The sprite's own quad shows the sheet; nothing else would show it.
    m_Sprite->SetDrawAsQuad(true);
    const char* first = GetSettingString(KCRC32StringNoCase("start_with_anim"), "");
    if (first[0] != 0)
    {
        StartAnimation(first, m_Loop);
    }
}

void CAssetVideoSpriteActor::StartAnimation(const char* name, bool loop)
{
    if (!m_Opened || name == nullptr)
    {
        return;
    }
    CVideoTexture* video = m_Sprite->GetVideo();
    // If the range is unknown and none was running, IsRangePlaying is false and the sprite is not
    // started; a range already running simply goes on.
    video->PlayRange(KCRC32String(name), loop);
    if (video->IsRangePlaying())
    {
        m_Sprite->Play();
    }
}

void CAssetVideoSpriteActor::StopAnimation()
{
    m_Sprite->Stop();
}

void CAssetVideoSpriteActor::Enable(u32 cullCategory)
{
    (void)cullCategory;
    // A range that has played out is not started again when the actor comes back into view.
    if (!HasVideoEnded())
    {
        m_Sprite->Play();
    }
}

void CAssetVideoSpriteActor::Disable(u32 cullCategory)
{
    (void)cullCategory;
    if (!HasVideoEnded())
    {
        m_Sprite->Pause();
    }
}

void CAssetVideoSpriteActor::Pause()
{
    if (!m_Culled && !HasVideoEnded())
    {
        m_Sprite->Pause();
    }
}

void CAssetVideoSpriteActor::Resume()
{
    if (!m_Culled && !HasVideoEnded())
    {
        m_Sprite->Play();
    }
}

} // namespace game
