/*
 * Runs a surface of nine bars in three bands, with platforms, death zones and wheels that go with
 * them. SetBandLevel starts a band's animation; Update reads the bar heights, derives the side
 * bars from the centre ones, moves the death zones and turns the wheels. A platform follows its
 * bar in its own PreUpdate, rising at once but sinking late and at a limited speed. Up to two
 * buttons are kept, and the front one decides which bands are highlighted.
 */
#include "jx_objects/mixing/game_equalizer.h"
#include "jx_objects/mixing/game_beat_travel.h"
#include "jx_objects/mixing/game_carrier_choice.h"
#include "jx_objects/remaining/game_death_zone.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_core/names/jx_crc32.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/scene/kavu_node.h"

#include <algorithm>
#include <cmath>

namespace game
{

// Three names per band from left to right, so i / 3 is the band of bar i. Nodes are looked up by
// these names when needed, and a name the model lacks gives null.
const char* const CAssetEqualizer::BAR_NODES[BARS] = {"equa01_L", "equa01",   "equa01_R", "equa02_L", "equa02",
                                                      "equa02_R", "equa03_L", "equa03",   "equa03_R"};
// X offsets from the equalizer, 4 apart: bar i stands at 2 + 4i, so bar 4 at 18.
const f32 CAssetEqualizer::BAR_OFFSETS[BARS] = {2.0f, 6.0f, 10.0f, 14.0f, 18.0f, 22.0f, 26.0f, 30.0f, 34.0f};

namespace
{

constexpr f32 kQuarterTurn = 1.5707964f;
constexpr f32 kFullTurn = 6.2831855f;
constexpr f32 kWheelWrap = 4.0f * kFullTurn;
constexpr f32 kHalfSlack = 0.0001f;
// Middle bar of each band, whose height the side bars are computed from; kWheelX repeats these
// bars' offsets 6, 18 and 30.
constexpr u32 kCentreOfBand[CAssetEqualizer::BANDS] = {1, 4, 7};
constexpr const char* kWheelMask = "wheel_mask01";
constexpr const char* kWheelModel = "common/assets/surface/equalizer/wheel.dae";
constexpr const char* kHighlightModels[CAssetEqualizer::BANDS] = {"common/assets/surface/equalizer/highlight_L.dae",
                                                                  "common/assets/surface/equalizer/highlight_M.dae",
                                                                  "common/assets/surface/equalizer/highlight_R.dae"};
constexpr const char* kHighlightDescriptions[CAssetEqualizer::BANDS] = {
    "common/assets/surface/equalizer/highlight_L.xmc", "common/assets/surface/equalizer/highlight_M.xmc",
    "common/assets/surface/equalizer/highlight_R.xmc"};
constexpr const char* kHighlightIn[CAssetEqualizer::BANDS] = {"highlight_L_in", "highlight_M_in", "highlight_R_in"};
constexpr const char* kHighlightOut[CAssetEqualizer::BANDS] = {"highlight_L_out", "highlight_M_out", "highlight_R_out"};
constexpr f32 kWheelX[CAssetEqualizer::BANDS] = {6.0f, 18.0f, 30.0f};

constexpr u32 BandAnimation(u32 band, u32 level)
{
    constexpr u32 kNames[CAssetEqualizer::BANDS][CAssetEqualizer::LEVELS] = {
        {KCRC32::Hash("layer1_0"), KCRC32::Hash("layer1_1"), KCRC32::Hash("layer1_2"), KCRC32::Hash("layer1_3")},
        {KCRC32::Hash("layer2_0"), KCRC32::Hash("layer2_1"), KCRC32::Hash("layer2_2"), KCRC32::Hash("layer2_3")},
        {KCRC32::Hash("layer3_0"), KCRC32::Hash("layer3_1"), KCRC32::Hash("layer3_2"), KCRC32::Hash("layer3_3")}};
    return kNames[band][level];
}

Kavu::CNode* ModelNode(const CAsset& asset, const char* name)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr ? actor->FindModelNode(KCRC32StringNoCase(name)) : nullptr;
}

// The node's world height, its transform refreshed first.
f32 WorldHeight(Kavu::CNode& node)
{
    node.UpdateWorldMatrix();
    return node.GetWorldPosition().z;
}

Kavu::CAnimation* ExtraAnimation(Kavu::CActor* model, const char* name)
{
    if (model == nullptr)
    {
        return nullptr;
    }
    CActorSequenceModel sequence(model);
    return sequence.FindAnimation(name);
}

f32 BeatPeriodMs()
{
    const CBeatClock* clock = RunningLevelClock();
    // 500 stands in without a running clock or with a period of 0, which TurnWheels would divide
    // by.
    return clock != nullptr && clock->GetBeatPeriodMs() > 0.0f ? clock->GetBeatPeriodMs() : 500.0f;
}

} // namespace

// ---- the equalizer ----------------------------------------------------------------------

CAssetEqualizer::CAssetEqualizer()
{
    SetActor(AddComponent<CComponentActor>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
}

CAssetEqualizer::~CAssetEqualizer()
{
    for (u32 b = 0; b < BANDS; ++b)
    {
        // std::ref makes the loop variable refer to the members themselves, so setting it to null
        // clears the member.
        for (Kavu::CActor*& model : {std::ref(m_Highlights[b]), std::ref(m_Wheels[b])})
        {
            if (model != nullptr)
            {
                model->RemoveFromScene();
                delete model;
                model = nullptr;
            }
        }
    }
}

// Loads a model beside the equalizer's own. The caller gets a raw pointer that must be removed
// from the scene and deleted, which the destructor does for the highlights and wheels. A model
// that fails to load gives null; a null description leaves that step out.
Kavu::CActor* CAssetEqualizer::LoadExtraModel(const char* model, const char* description, const CKVector3& at,
                                              bool shown)
{
    Kavu::CActor* actor = Kavu::LoadActorWithResources(model);
    if (actor == nullptr)
    {
        return nullptr;
    }
    C3DResourceManager* resources = C3DResourceManager::GetInstance();
    if (description != nullptr && resources != nullptr)
    {
        resources->ApplyAnimationDescription(description, actor, nullptr);
    }
    if (Kavu::CNode* root = actor->GetRoot())
    {
        root->SetPosition(at);
    }
    actor->AddToScene(nullptr);
    actor->SetVisible(shown);
    return actor;
}

void CAssetEqualizer::CreateBarObjects()
{
    CAssetManager* manager = ObjectAssetManager();
    if (manager == nullptr)
    {
        return;
    }
    const CKVector3 at = GetWorldPosition();
    const CKQuaternion rest(0.0f, 0.0f, 0.0f, 1.0f);
    for (u32 i = 0; i < BARS; ++i)
    {
        const CKVector3 place = at + CKVector3(BAR_OFFSETS[i], 0.0f, 0.0f);
        CAsset* cluster = manager->CreateAsset("CAssetEqualizerCluster", place, rest, true);
        if (auto* platform = AssetAs<CAssetEqualizerCluster>(cluster))
        {
            // The platform keeps a pointer to this model's node, so the node has to outlive the
            // platform's updates; a null bar leaves the platform standing still.
            platform->m_Bar = ModelNode(*this, BAR_NODES[i]);
        }
        m_Clusters[i] = cluster;
        CAsset* zone = manager->CreateAsset("CAssetDeathZone", place, rest, true);
        if (auto* deathZone = AssetAs<CAssetDeathZone>(zone))
        {
            deathZone->SetBoxSize(CKVector3(ZONE_HALF_WIDTH, 0.0f, ZONE_HALF_HEIGHT));
        }
        m_DeathZones[i] = zone;
    }
}

void CAssetEqualizer::Init()
{
    CreateBarObjects();
    m_StartHeight = GetSettingFloat(KCRC32::Hash("start_height"), m_StartHeight);
    m_EndHeight = GetSettingFloat(KCRC32::Hash("end_height"), m_EndHeight);
    // SetBandLevel counts bands from 1, unlike the arrays and MarkChanging.
    for (u32 band = 1; band <= BANDS; ++band)
    {
        SetBandLevel(band, 0);
    }
    const CKVector3 at = GetWorldPosition();
    for (u32 b = 0; b < BANDS; ++b)
    {
        m_Highlights[b] = LoadExtraModel(kHighlightModels[b], kHighlightDescriptions[b], at, false);
        m_Wheels[b] = LoadExtraModel(kWheelModel, nullptr, at + CKVector3(kWheelX[b], 0.0f, WHEEL_HEIGHT), true);
    }
}

void CAssetEqualizer::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetEqualizer::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    JoinUpdateList(*this);
}

void CAssetEqualizer::Pause()
{
    CComponentActor* actor = GetActor();
    for (u32 layer = 0; actor != nullptr && layer < BANDS && layer < actor->GetLayerCount(); ++layer)
    {
        actor->PauseAnimation(layer);
    }
}

void CAssetEqualizer::Resume()
{
    CComponentActor* actor = GetActor();
    for (u32 layer = 0; actor != nullptr && layer < BANDS && layer < actor->GetLayerCount(); ++layer)
    {
        actor->ResumeAnimation(layer);
    }
}

void CAssetEqualizer::SetBandLevel(u32 band, u32 level)
{
    if (band < 1 || band > BANDS)
    {
        return;
    }
    // Stored even when no animation follows: a level of LEVELS or more, or a missing layer, leaves
    // the band's running animation as it is. UpdateSideBars reads the stored level.
    m_BandLevel[band - 1] = u8(level);
    CComponentActor* actor = GetActor();
    if (level < LEVELS && actor != nullptr && band - 1 < actor->GetLayerCount())
    {
        actor->PlayAnimation(band - 1, BandAnimation(band - 1, level), true, 1.0f, 0);
    }
}

// Marks a band, counted from 0, as turning. The mark holds for one Update, which clears it after
// TurnWheels has read it, so a wheel keeps turning just as long as this is called again for each
// frame.
void CAssetEqualizer::MarkChanging(u32 band, bool up)
{
    if (band < BANDS)
    {
        m_Changing[band] = true;
        m_Up[band] = up;
    }
}

void CAssetEqualizer::AddButton(CAssetEqualizerButton* button)
{
    if (button == nullptr || button == m_FrontButton || button == m_BackButton)
    {
        return;
    }
    // The newest button goes in front. Adding A and then B gives front B and back A; a third one
    // is dropped while both places are taken.
    if (m_FrontButton == nullptr)
    {
        m_FrontButton = button;
    }
    else if (m_BackButton == nullptr)
    {
        m_BackButton = m_FrontButton;
        m_FrontButton = button;
    }
    UpdateHighlights();
}

void CAssetEqualizer::RemoveButton(CAssetEqualizerButton* button)
{
    if (button != nullptr && button == m_BackButton)
    {
        m_BackButton = nullptr;
    }
    // Removing the front button brings the back one forward, so its bands are highlighted instead:
    // with B in front of A, removing B leaves A in front.
    if (button != nullptr && button == m_FrontButton)
    {
        m_FrontButton = m_BackButton;
        m_BackButton = nullptr;
    }
    UpdateHighlights();
}

void CAssetEqualizer::UpdateHighlights()
{
    bool was[BANDS];
    for (u32 b = 0; b < BANDS; ++b)
    {
        was[b] = m_Highlighted[b];
        m_Highlighted[b] = false;
    }
    for (u32 b = 0; m_FrontButton != nullptr && b < BANDS; ++b)
    {
        if (!m_FrontButton->ChangesBand(b))
        {
            continue;
        }
        if (Kavu::CAnimation* in = ExtraAnimation(m_Highlights[b], kHighlightIn[b]))
        {
            in->PlayWithFade(0, 1, 1.0f, true, 0, 0);
        }
        m_Highlighted[b] = true;
        if (m_Highlights[b] != nullptr)
        {
            m_Highlights[b]->SetVisible(true);
        }
    }
    for (u32 b = 0; b < BANDS; ++b)
    {
        if (!was[b] || m_Highlighted[b])
        {
            continue;
        }
        Kavu::CAnimation* in = ExtraAnimation(m_Highlights[b], kHighlightIn[b]);
        Kavu::CAnimation* out = ExtraAnimation(m_Highlights[b], kHighlightOut[b]);
        if (out == nullptr)
        {
            continue;
        }
        // The retraction starts from where the highlight had got.
        const s32 length = in != nullptr ? in->GetDuration() : 0;
        const s32 reached = in != nullptr ? std::clamp(in->GetLocalTime(), 0, length) : 0;
        if (in != nullptr)
        {
            in->StopNow();
        }
        // With a length of 400 and 100 reached, the out animation starts at 300, skipping the part
        // the highlight had not yet shown. Without an in animation it starts at 0.
        out->PlayWithFade(in != nullptr ? length - reached : 0, 1, 1.0f, true, 0, 0);
    }
}

void CAssetEqualizer::UpdateSideBars()
{
    f32 h[BANDS];
    for (u32 b = 0; b < BANDS; ++b)
    {
        Kavu::CNode* centre = ModelNode(*this, BAR_NODES[kCentreOfBand[b]]);
        h[b] = centre != nullptr ? std::max(0.0f, WorldHeight(*centre)) : 0.0f;
    }
    // Bars between two centres stand on the straight line joining them, one and two thirds along:
    // centres at 3 and 9 give 5 and 7. An outer bar lies halfway between its centre and the start
    // or end height, or level with its centre while the band's level is 0. The zeros hold the
    // centres' places and are skipped below.
    const f32 side[BARS] = {m_BandLevel[0] != 0 ? (h[0] + m_StartHeight) * 0.5f : h[0],
                            0.0f,
                            h[0] + (h[1] - h[0]) / 3.0f,
                            h[1] + (h[0] - h[1]) / 3.0f,
                            0.0f,
                            h[1] + (h[2] - h[1]) / 3.0f,
                            h[2] + (h[1] - h[2]) / 3.0f,
                            0.0f,
                            m_BandLevel[2] != 0 ? (h[2] + m_EndHeight) * 0.5f : h[2]};
    for (u32 i = 0; i < BARS; ++i)
    {
        const u32 band = i / 3;
        if (i == kCentreOfBand[band])
        {
            continue;
        }
        if (Kavu::CNode* bar = ModelNode(*this, BAR_NODES[i]))
        {
            // Limits the slope: a side bar stays within SIDE_REACH of its own centre, however far
            // off the neighbouring band is.
            const f32 height = std::clamp(side[i], h[band] - SIDE_REACH, h[band] + SIDE_REACH);
            bar->SetPosition(CKVector3(0.0f, 0.0f, height));
        }
    }
}

// Sets a zone's centre half its height below the bar, so its upper edge lies level with the bar. A
// NaN height marks a bar the model lacks, and its zone stays where it was.
void CAssetEqualizer::PlaceDeathZones(const f32 barHeights[BARS])
{
    const CKVector3 at = GetWorldPosition();
    for (u32 i = 0; i < BARS; ++i)
    {
        CAsset* zone = m_DeathZones[i];
        if (zone == nullptr || std::isnan(barHeights[i]))
        {
            continue;
        }
        // The bar's world height already holds the equalizer's own.
        zone->SetPosition(CKVector3(at.x + BAR_OFFSETS[i], at.y, barHeights[i] - ZONE_HALF_HEIGHT));
        zone->m_TriggerPositionDirty = true;
        zone->m_PhysicsPositionDirty = true;
    }
}

void CAssetEqualizer::TurnWheels(u32 dtMs)
{
    // A quarter turn per beat: at 500 ms a beat, a 20 ms frame turns the wheel by 0.04 of a
    // quarter, about 0.063 radians.
    const f32 turn = f32(dtMs) / BeatPeriodMs() * kQuarterTurn;
    for (u32 b = 0; b < BANDS; ++b)
    {
        if (m_Changing[b])
        {
            m_WheelAngle[b] += m_Up[b] ? turn : -turn;
        }
        else
        {
            // Halves go away from zero, frame sums a hair short of one included.
            const f32 quarters = m_WheelAngle[b] / kQuarterTurn;
            // A wheel that isn't changing snaps to the nearest quarter in one frame. The slack
            // lifts 0.49995 to 0.50005, which rounds to 1; -0.49995 goes to -1 likewise.
            m_WheelAngle[b] = std::round(quarters + std::copysign(kHalfSlack, quarters)) * kQuarterTurn;
        }
        Kavu::CNode* mask =
            m_Wheels[b] != nullptr ? m_Wheels[b]->FindNodeByCrc(KCRC32StringNoCase(kWheelMask)) : nullptr;
        if (mask != nullptr)
        {
            CKQuaternion rotation;
            rotation.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), m_WheelAngle[b]);
            mask->GetBaseTransformer().SetRotation(rotation);
            mask->SetTransformDirty();
        }
    }
}

void CAssetEqualizer::Update(u32 dtMs)
{
    // Heights are taken before UpdateSideBars moves the side bars, so the death zones get the side
    // bars' heights from before this frame's change.
    f32 barHeights[BARS];
    for (u32 i = 0; i < BARS; ++i)
    {
        Kavu::CNode* bar = ModelNode(*this, BAR_NODES[i]);
        barHeights[i] = bar != nullptr ? WorldHeight(*bar) : NAN;
    }
    UpdateSideBars();
    PlaceDeathZones(barHeights);
    TurnWheels(dtMs);
    for (u32 b = 0; b < BANDS; ++b)
    {
        // Past four turns one whole turn is taken off, which leaves the wheel's pose the same and
        // keeps the angle bounded: 25.2 becomes about 18.9.
        if (m_WheelAngle[b] > kWheelWrap)
        {
            m_WheelAngle[b] -= kFullTurn;
        }
        else if (m_WheelAngle[b] < -kWheelWrap)
        {
            m_WheelAngle[b] += kFullTurn;
        }
        m_Changing[b] = false;
    }
}

// ---- the platforms ------------------------------------------------------------------------

CAssetEqualizerCluster::CAssetEqualizerCluster() : CFollowCarrier(static_cast<const CAssetNeedToFollow&>(*this))
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
    m_NeverCulled = false;
    m_CullingCategories = CAssetManager::CATEGORY_FAR;
    m_RefreshBoundsBeforeCulling = false;
}

void CAssetEqualizerCluster::ComputeBounds()
{
    const CKVector3 at = GetWorldPosition();
    m_Bounds.AddPoint(at);
    m_Bounds.AddPoint(at + CKVector3(0.0f, 0.0f, BOUNDS_REACH));
}

void CAssetEqualizerCluster::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
    EnableObjectBody(*this, false);
    LeaveUpdateList(*this);
}

void CAssetEqualizerCluster::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
    EnableObjectBody(*this, true);
    JoinUpdateList(*this);
}

void CAssetEqualizerCluster::PreUpdate(u32 dtMs)
{
    const CKVector3 at = GetWorldPosition();
    CKVector3 next = at;
    if (m_Bar != nullptr)
    {
        m_Bar->UpdateWorldMatrix();
        const CKVector3 bar = m_Bar->GetWorldPosition();
        if (bar.z > at.z)
        {
            next = bar;
            m_FallTimer = 0;
        }
        else
        {
            // The timer also runs while the platform rests level with its bar, so after a long
            // rest it follows a sinking bar without delay.
            m_FallTimer += dtMs;
            if (m_FallTimer > FALL_DELAY_MS)
            {
                const f32 sunk = at.z - m_FallSpeed * f32(dtMs) / 1000.0f;
                // The sinking step doesn't go below the bar. From 10 at speed 5, 20 ms give 9.9: a
                // bar at 9.5 leaves the platform at 9.9, one at 9.95 puts it on the bar.
                next = bar.z <= sunk ? CKVector3(at.x, at.y, sunk) : bar;
            }
        }
    }
    StepMover(*this, at, next, dtMs);
    // Worked out from next, since StepMover may leave the node in place until the physics step.
    m_FollowDelta = CKVector3(0.0f, 0.0f, next.z - at.z);
    m_FollowExtra = next.z + CARRY_LIFT;
}

bool CAssetEqualizerCluster::OnCollision(CContactInfo& contact)
{
    if (contact.m_Kind == eContactEnd)
    {
        return true;
    }
    CAssetPlayer* player = PlayerOfContact(contact);
    if (player == nullptr || player->GetState() == PlayerState::Dead)
    {
        return true;
    }
    for (s32 i = 0; i < contact.m_PointCount; ++i)
    {
        if (contact.m_Points[i].m_Normal.z > CARRIER_ON_TOP_NORMAL)
        {
            // Sets itself directly, without the comparison of rises that OfferCarrier makes; one
            // point facing up is enough.
            player->SetCarrierPlatform(this);
            break;
        }
    }
    return true;
}

} // namespace game
