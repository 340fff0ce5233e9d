/*
 * Runs the disco boss fight as a chain of phases, where SetPhase switches the behaviour component
 * of one phase off and that of the next on. Init prepares the camera range, textures, falling
 * rocks and background effects, and Start enters the intro. Beats then go through OnBeat to the
 * enabled phase, and the beat handler itself ends the intro. The hit counts kept by the phase
 * components feed the health gauge, which Update animates and DrawHud draws. The rocks are
 * separate actors held by the boss, so it also pauses, resumes and deletes them.
 */
#include "jx_bosses/disco/game_boss_disco.h"

#include "jx_bosses/disco/game_disco_boss_stage.h"
#include "jx_bosses/disco/game_disco_phase1.h"
#include "jx_bosses/disco/game_disco_phase2.h"
#include "jx_bosses/qte/game_qte_boss_stage.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/game/game_screen.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_core/math/jx_rand.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"

#include <cstdio>
#include <string>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossDisco);

// Reading the registration variable makes the caller depend on this object file, so a static link
// keeps it and the class registration in it.
u32 LinkDiscoBossClasses()
{
    return s_RegisteredCAssetBossDisco;
}

namespace
{

struct SDiscoRock
{
    const char* m_File;
    const char* m_Node;
    const char* m_Animation;
};

// The row index is shared: it is also the index into m_Rocks and m_RockAnims and the bit number in
// the mask of PlayFallingRocks. Reordering the rows changes which rock falls.
const SDiscoRock kDiscoRocks[CAssetBossDisco::kRocks] = {
    {"common/assets/background_animation/boss_falling_rock1.dae", "dummy_fx1", "boss_falling_rock1"},
    {"common/assets/background_animation/boss_falling_rock2.dae", "dummy_fx02", "boss_falling_rock2"},
    {"common/assets/background_animation/boss_falling_rock3.dae", "dummy_fx03", "boss_falling_rock3"},
};

// The gauge's right end by the first phase's hit count.
const f32 kDiscoPhase1Gauge[7] = {847.0f, 778.0f, 709.0f, 640.0f, 605.5f, 605.5f, 320.0f};

// Answers null when there are no level services, so callers have to check the result before they
// use the node.
Kavu::CNode* DiscoLevelNode(const char* name)
{
    CLevel* level = CLevel::GetInstance();
    CLevelServices* services = GetLevelServices();
    Kavu::CActor* scene = level != nullptr ? level->GetLevelActor() : nullptr;
    return services != nullptr ? services->FindSceneNode(scene, KCRC32StringNoCase(name)) : nullptr;
}

// The actor file a ".dae" name loads.
std::string DiscoActorFile(const char* name)
{
    std::string path = name;
    // Replaces what follows the last dot: "boss_falling_rock1.dae" becomes
    // "boss_falling_rock1.kwo". A name without a dot just gets the ending added.
    const size_t dot = path.rfind('.');
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ".kwo";
}

// Without a texture manager the handle comes back as constructed, with nothing loaded into it.
Kavu::TTextureHandle LoadDiscoTexture(const char* name)
{
    Kavu::TTextureHandle handle;
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->LoadTexture(name, &handle);
    }
    return handle;
}

void DrawDiscoSprite(const char* name, const Kavu::TTextureHandle& texture, const CKVector2& centre,
                     const CKVector2& size, const CKVector2& uvMin, const CKVector2& uvMax)
{
    CLevelServices* services = GetLevelServices();
    if (services == nullptr)
    {
        return;
    }
    SLevelSprite sprite;
    sprite.m_Name = name;
    // The sprite keeps a pointer to the caller's handle, not a copy, so the handle has to stay
    // alive through the draw. DrawHud passes members of the boss for this reason.
    sprite.m_Texture = &texture;
    sprite.m_Centre = centre;
    sprite.m_Size = size;
    sprite.m_UVMin = uvMin;
    sprite.m_UVMax = uvMax;
    services->DrawSprite(sprite);
}

} // namespace

// ---- intro ----------------------------------------------------------------------------

CDiscoBossIntro::CDiscoBossIntro(CAsset* owner) : CComponentBehaviorTemplate(static_cast<CAssetBossDisco*>(owner)) {}

void CDiscoBossIntro::OnEnter()
{
    DiscoStage::Play(*m_TypedOwner, FIRST_DASH);
    QteStage::StopAmbients(20);
    QteStage::PlaySfx("ZIC1");
}

// Undoes what the intro set up before the first phase goes on. The beat clock is reset directly
// before ZIC2 starts, so that the steps are counted from the start of the new music; keep these
// two calls together and in this order.
void CDiscoBossIntro::OnExit()
{
    DiscoStage::SetLayerSpeed(*m_TypedOwner, 1.0f);
    QteStage::StopAmbients(100);
    QteStage::ResetBeatClock();
    QteStage::StartAmbient("ZIC2", 100);
}

// ---- the boss -------------------------------------------------------------------------

CAssetBossDisco::CAssetBossDisco()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_Intro = AddComponent<CDiscoBossIntro>();
    m_Phase1 = AddComponent<CDiscoBossPhase1>();
    m_Phase2 = AddComponent<CDiscoBossPhase2>();
    m_DrawsHud = true;
}

CAssetBossDisco::~CAssetBossDisco()
{
    // The effects were set to emit without end, so they have to be told to stop. They are looked
    // up by id again because an effect may be gone by now, or may never have been created.
    for (u32 id : m_BackgroundFx)
    {
        if (Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id))
        {
            effect->StopEmission();
        }
    }
    for (Kavu::CActor*& rock : m_Rocks)
    {
        if (rock != nullptr)
        {
            // The rock leaves the scene before it is deleted, so the scene is not left with a
            // pointer to a dead actor.
            rock->RemoveFromScene();
            delete rock;
            rock = nullptr;
        }
    }
}

void CAssetBossDisco::Init()
{
    CAssetRhythmic::Init();
    // The world position is read on the next line, so the matrix has to be brought up to date
    // first. The camera is then held within CAMERA_HALF_RANGE on either side of the boss.
    GetNode().UpdateWorldMatrix();
    const f32 x = GetNode().GetWorldPosition().x;
    if (CAssetCamera* camera = DiscoStage::Camera())
    {
        camera->SetClampX(x - CAMERA_HALF_RANGE, x + CAMERA_HALF_RANGE);
    }
    m_CheckBox = LoadDiscoTexture("case_cocher");
    m_GaugeBack = LoadDiscoTexture("gauge_boss_back");
    m_Gauge = LoadDiscoTexture("gauge_boss");
    m_GaugeUp = LoadDiscoTexture("gauge_boss_up");
    m_Head = LoadDiscoTexture("head_boss");
    LoadRocks();
    m_BackgroundFx[0] = SpawnLoopingEffect("boss_bgfx1.pyro", "dummy_fx05");
    m_BackgroundFx[1] = SpawnLoopingEffect("boss_bgfx2.pyro", "dummy_fx04");
    m_BackgroundFx[2] = SpawnLoopingEffect("boss_bgfx3.pyro", "dummy_fx04");
}

// Can be called again without loading twice: a slot that already holds a rock is passed over. The
// existence check uses the ".kwo" name, while the loader is given the ".dae" name from the table.
void CAssetBossDisco::LoadRocks()
{
    CLevelServices* services = GetLevelServices();
    for (u32 i = 0; i < kRocks; ++i)
    {
        const SDiscoRock& row = kDiscoRocks[i];
        // A rock whose file, level node or animation is missing is skipped.
        Kavu::CNode* node = DiscoLevelNode(row.m_Node);
        if (m_Rocks[i] != nullptr || node == nullptr || services == nullptr ||
            !services->FileExists(DiscoActorFile(row.m_File).c_str()))
        {
            continue;
        }
        Kavu::CActor* rock = Kavu::LoadActorWithResources(row.m_File);
        if (rock == nullptr)
        {
            continue;
        }
        // The rock is placed at the node's current world position once, before it enters the
        // scene. It is not parented to the node, so it does not follow later moves of it.
        node->UpdateWorldMatrix();
        if (Kavu::CNode* root = rock->GetRoot())
        {
            root->SetPosition(node->GetWorldPosition());
        }
        rock->AddToScene(nullptr);
        rock->PrepareRender(0);
        m_Rocks[i] = rock;
        CActorSequenceModel model(rock);
        // The actor is already in the scene here. If no animation is found it stays there, and
        // PlayRock, Pause and Resume pass over its null entry.
        m_RockAnims[i] = model.FindAnimation(row.m_Animation);
    }
}

// Returns 0 when there is no particle system to ask. Otherwise it returns the instance id even if
// the effect has no emitter to set up, so the destructor can still look it up.
u32 CAssetBossDisco::SpawnLoopingEffect(const char* file, const char* node)
{
    IParticleInstances* instances = GetParticleInstances();
    if (instances == nullptr)
    {
        return 0;
    }
    char path[128];
    std::snprintf(path, sizeof(path), "common/vfx/pyro/%s", file);
    Kavu::CNode* root = nullptr;
    const u32 id = instances->CreateInstance(path, CKVector3(0.0f, 0.0f, 0.0f), &root);
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(id);
    if (effect == nullptr || effect->GetEmitters().empty())
    {
        return id;
    }
    // Just the first emitter is attached to the level node and made endless; further emitters in
    // the file keep their own settings. If the node is missing, the emitter stays unparented at
    // the zero position.
    Kavu::CEntityParticlePyro* emitter = effect->GetEmitters().front();
    emitter->SetPosition(CKVector3(0.0f, 0.0f, 0.0f));
    if (Kavu::CNode* parent = DiscoLevelNode(node))
    {
        emitter->SetParent(parent, false);
    }
    emitter->SetInfiniteEmission(true);
    return id;
}

void CAssetBossDisco::Start()
{
    SetPhase(ePhaseIntro);
    // Comes after SetPhase because the target depends on m_Phase. Setting both values to the same
    // number makes the gauge start full, without a refill animation.
    m_GaugeTarget = m_GaugeShown = GetGaugeTarget();
}

// Phases without a component of their own, such as the defeated one, give null; SetPhase then
// enables nothing.
CComponentBehavior* CAssetBossDisco::PhaseComponent(s32 phase) const
{
    switch (phase)
    {
    case ePhaseIntro:
        return m_Intro;
    case ePhaseOne:
        return m_Phase1;
    case ePhaseTwo:
        return m_Phase2;
    default:
        return nullptr;
    }
}

// Does nothing if there is no manager, no exit in the level, or an exit that is not a
// CAssetActivable.
void CAssetBossDisco::OpenExit()
{
    CAssetManager* manager = ObjectAssetManager();
    CAssetActivable* exit = AssetAs<CAssetActivable>(manager != nullptr ? FindExit(*manager) : nullptr);
    if (exit != nullptr)
    {
        exit->Activate();
    }
}

// The old component is switched off before the new one goes on, so two phases never overlap
// through this call. Asking for the current phase again switches its component off and on, which
// restarts it.
void CAssetBossDisco::SetPhase(s32 phase)
{
    CComponentBehavior* current = PhaseComponent(m_Phase);
    if (current != nullptr && current->IsEnabled())
    {
        current->SetEnabled(false);
    }
    CComponentBehavior* next = PhaseComponent(phase);
    if (next != nullptr && !next->IsEnabled())
    {
        next->SetEnabled(true);
    }
    if (phase == ePhaseDefeated)
    {
        OpenExit();
    }
    // Stored last, so code that runs inside SetEnabled or OpenExit still sees the old phase in
    // m_Phase.
    m_Phase = phase;
}

void CAssetBossDisco::OnBeat(u32 step)
{
    if (m_Phase1->IsEnabled())
    {
        m_Phase1->OnBeatStep(u8(step));
    }
    if (m_Phase2->IsEnabled())
    {
        m_Phase2->OnBeatStep(step);
    }
    // Tested after the phases have had their beat. The beat of step 8 that ends the intro is
    // therefore not passed to phase one, which gets its first beat on the next step.
    if (m_Intro->IsEnabled() && step == 8)
    {
        SetPhase(ePhaseOne);
    }
}

// Gives the x position of the gauge's right end on the screen, not a fraction. BarFraction is the
// separate measure used for the main bar.
f32 CAssetBossDisco::GetGaugeTarget() const
{
    switch (m_Phase)
    {
    case ePhaseIntro:
        return GAUGE_FULL;
    case ePhaseOne:
    {
        const u32 hits = m_Phase1->GetHitCount();
        // Counts 0 to 6 index the table: no hits give 847 and three give 640. A higher count falls
        // back to GAUGE_FULL instead of reading past the end.
        return hits < 7 ? kDiscoPhase1Gauge[hits] : GAUGE_FULL;
    }
    default:
        // Fifteen hits left put the end 207 units right of GAUGE_LEFT, and none left put it on
        // GAUGE_LEFT itself. The defeated phase is also handled here.
        return f32(m_Phase2->GetHitsLeft()) / 15.0f * 207.0f + GAUGE_LEFT;
    }
}

// Losses show at once, gains slowly: a lower target pulls m_GaugeShown down in the same frame,
// while a higher one is approached at GAUGE_REFILL_PER_S once m_RefillDelay has run out.
void CAssetBossDisco::Update(u32 dtMs)
{
    const f32 target = GetGaugeTarget();
    if (target > m_GaugeTarget)
    {
        m_GaugeTarget = target;
    }
    else
    {
        m_GaugeTarget = target;
        if (m_GaugeShown > target)
        {
            m_GaugeShown = target;
        }
    }
    if (m_RefillDelay > 0)
    {
        // Clamped to zero so that a long frame cannot make the delay negative; the refill below
        // tests for exactly 0. With 30 ms left and a 50 ms frame the delay ends, and the refill
        // already moves in this frame.
        m_RefillDelay = m_RefillDelay > s32(dtMs) ? m_RefillDelay - s32(dtMs) : 0;
    }
    if (m_RefillDelay == 0 && m_GaugeTarget - m_GaugeShown > 0.00001f)
    {
        m_GaugeShown += f32(dtMs) / 1000.0f * GAUGE_REFILL_PER_S;
        // Stops the last step from overshooting the target, which would otherwise be cut back on
        // the next frame.
        if (m_GaugeShown > m_GaugeTarget)
        {
            m_GaugeShown = m_GaugeTarget;
        }
    }
    if (m_Phase == ePhaseDefeated)
    {
        TrackPlayerWithHead();
    }
}

// Turns the head towards a point 30 below the player and 60 back along z. Without a head node or a
// player the pose is left alone.
void CAssetBossDisco::TrackPlayerWithHead()
{
    CComponentActor* actor = GetActor();
    Kavu::CNode* head = actor != nullptr ? actor->FindModelNode(HEAD) : nullptr;
    CAssetPlayer* player = DiscoStage::Player();
    if (head == nullptr || player == nullptr)
    {
        return;
    }
    player->GetNode().UpdateWorldMatrix();
    const CKVector3 target = player->GetNode().GetWorldPosition() + CKVector3(0.0f, -30.0f, -60.0f);
    head->LookAt(target, 2, true);
    CKQuaternion q;
    head->GetLocalTransformer().GetRotation(q);
    CKQuaternion r;
    // LookAt's result is read back and combined with a quarter turn of -90 degrees about y. The
    // rotation is written straight into the local transformer, so the node has to be marked dirty
    // afterwards.
    r.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), -1.5707964f);
    head->GetLocalTransformer().SetRotation(CKQuaternion::Multiply(r, q));
    head->SetTransformDirty();
}

void CAssetBossDisco::PlayRock(u32 index)
{
    if (index < kRocks && m_RockAnims[index] != nullptr)
    {
        m_RockAnims[index]->Play(1, false);
    }
}

// Plays the rocks chosen by kind and returns them as a bit mask, bit 0 for the first rock. Kind 0
// picks one rock, 1 picks two and 2 picks all three; another kind plays nothing and returns 0. The
// generator is seeded from the frame time, so calls with the same frame time pick the same rocks.
u32 CAssetBossDisco::PlayFallingRocks(s32 kind)
{
    KSRand(DiscoStage::FrameTimeMs());
    u32 picked = 0;
    if (kind == 0)
    {
        picked = 1u << u32(KRand() % 3);
    }
    else if (kind == 1)
    {
        // The six combinations of a and b are shared out two to each pair of rocks. For example
        // a=0, b=0 gives 0x3, the first and second rock; a=2, b=0 gives 0x5, the first and third;
        // a=1, b=1 gives 0x6, the second and third.
        const s32 a = KRand() % 3;
        const s32 b = KRand() % 2;
        if ((a == 0 || a == 1) && b == 0)
        {
            picked = 0x3;
        }
        else if ((a == 0 && b == 1) || (a == 2 && b == 0))
        {
            picked = 0x5;
        }
        else
        {
            picked = 0x6;
        }
    }
    else if (kind == 2)
    {
        picked = 0x7;
    }
    for (u32 i = 0; i < kRocks; ++i)
    {
        if ((picked & (1u << i)) != 0)
        {
            PlayRock(i);
        }
    }
    return picked;
}

// Three hits in phase one give (6 - 3) / 6 = 0.5, and fifteen hits left in the later phases give
// 15 / 30 = 0.5 as well, so the bar does not jump between those two counts.
f32 CAssetBossDisco::BarFraction() const
{
    switch (m_Phase)
    {
    case ePhaseIntro:
        return 1.0f;
    case ePhaseOne:
    {
        const u32 hits = m_Phase1->GetHitCount();
        return hits <= 3 ? f32(6 - hits) / 6.0f : m_BarFraction;
    }
    default:
        return f32(m_Phase2->GetHitsLeft()) / 30.0f;
    }
}

void CAssetBossDisco::DrawHud()
{
    const CKVector2 centre(640.0f, 80.0f);
    DrawDiscoSprite("gauge_boss_back", m_GaugeBack, centre, CKVector2(420.0f, 13.0f), CKVector2(0.0f, 0.0f),
                    CKVector2(1.0f, 1.0f));
    // A count the bar has no size for keeps the last one.
    m_BarFraction = BarFraction();
    const f32 f = m_BarFraction;
    // The sprite is placed by its centre, so the centre moves left as the bar shrinks and the left
    // end stays at 433. At f = 0.5 the centre is 536.5 and the width 207, which covers 433 to 640.
    // The texture range shrinks by the same factor, so the pattern is not squeezed.
    DrawDiscoSprite("gauge_boss", m_Gauge, CKVector2(640.0f - 414.0f * (1.0f - f) / 2.0f, 80.0f),
                    CKVector2(414.0f * f, 9.0f), CKVector2(0.0f, 0.0f), CKVector2(2.0f * f, 1.0f));
    if (m_GaugeTarget - m_GaugeShown > 0.00001f)
    {
        // Covers the part still to be refilled, from the shown end to the target. From 640 to 709
        // the strip is 69 wide around 674.5. Its texture range is the screen x divided by 256, so
        // the pattern stays in place while the strip narrows.
        DrawDiscoSprite("gauge_boss_up", m_GaugeUp, CKVector2((m_GaugeShown + m_GaugeTarget) / 2.0f, 80.0f),
                        CKVector2(m_GaugeTarget - m_GaugeShown, 9.0f), CKVector2(m_GaugeShown / 256.0f, 0.0f),
                        CKVector2(m_GaugeTarget / 256.0f, 1.0f));
    }
    // Four screen pixels down, whatever the screen's scale.
    const f32 pixel = ScaleScreenY(1.0f);
    // Converts pixels back into layout units: if one unit is half a pixel high, 4 pixels take 8
    // units. A scale of zero falls back to 4 units and avoids the division.
    const f32 down = pixel > 0.0f ? 4.0f / pixel : 4.0f;
    DrawDiscoSprite("head_boss", m_Head, CKVector2(640.0f - 210.0f, 80.0f + down), CKVector2(68.0f, 68.0f),
                    CKVector2(0.0f, 0.0f), CKVector2(1.0f, 1.0f));
}

// The rocks are actors of their own, so pausing the boss's layer 0 does not stop them. Rocks that
// are not in motion are left out, and empty slots are passed over.
void CAssetBossDisco::Pause()
{
    PauseLayer0(*this);
    for (Kavu::CAnimation* rock : m_RockAnims)
    {
        if (rock == nullptr)
        {
            continue;
        }
        const Kavu::CAnimation::EState state = rock->GetState();
        if (state == Kavu::CAnimation::STATE_PLAYING || state == Kavu::CAnimation::STATE_STARTING ||
            state == Kavu::CAnimation::STATE_STOPPING)
        {
            rock->Pause();
        }
    }
}

// Calls Resume on every rock animation that exists, without the state test that Pause makes, so it
// also reaches rocks that Pause left alone.
void CAssetBossDisco::Resume()
{
    ResumeLayer0(*this);
    for (Kavu::CAnimation* rock : m_RockAnims)
    {
        if (rock != nullptr)
        {
            rock->Resume();
        }
    }
}

} // namespace game
