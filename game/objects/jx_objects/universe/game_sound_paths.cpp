/*
 * Builds solid paths out of box bodies and lets a path system choose which of three is solid, one
 * per universe. A path turns its segments into boxes at Init; the system finds its paths by id at
 * Start, moves them to its own position and shows universe 0. Later universe changes go through
 * SetUniverse to ShowUniverse, which switches the model layer and the path's bodies together so
 * that what is seen matches what can be stood on.
 */
#include "jx_objects/universe/game_universe_set_pieces.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"

#include <cmath>
#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetSoundPath);
JX_REGISTER_ASSET_CLASS(CAssetSoundPathSystem);

// Reads both registration variables so that a call from another file keeps this object file, and
// with it the registrations, in the link. The returned value has no use of its own.
u32 LinkSoundPathClasses()
{
    return s_RegisteredCAssetSoundPath ^ s_RegisteredCAssetSoundPathSystem;
}

namespace
{

// Smallest x length for which a segment counts as running along x; anything shorter is treated as
// running along z.
constexpr f32 kAlongX = 0.00001f;

bool HasModelNode(const CAsset& asset, const char* name)
{
    const CComponentActor* actor = asset.GetActor();
    return actor != nullptr && actor->FindModelNode(KCRC32StringNoCase(name)) != nullptr;
}

} // namespace

// ---- path -------------------------------------------------------------------------------

CAssetSoundPath::CAssetSoundPath()
{
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, false);
}

// Fits a box round a segment using one axis only, so a slanted segment loses its other component.
// The origin is the end with the lower coordinate, which makes the direction irrelevant: from x =
// 2 to x = -4, d.x is -6, the origin is -4, half is 3 and the centre is -1. The overhang lengthens
// the box at both ends. A segment of no length takes the z branch and still gets a box, made of
// the thickness and the overhang.
CAssetSoundPath::SBox CAssetSoundPath::SegmentBox(const SPathSegment& segment)
{
    const CKVector3 d = segment.m_End - segment.m_Start;
    SBox box;
    if (std::fabs(d.x) > kAlongX)
    {
        const CKVector3& origin = d.x > 0.0f ? segment.m_Start : segment.m_End;
        const f32 half = std::fabs(d.x) / 2.0f;
        box.m_Centre = origin + CKVector3(half, 0.0f, 0.0f);
        box.m_HalfSize = CKVector3(half + END_OVERHANG, HALF_DEPTH, HALF_THICKNESS);
        return box;
    }
    const CKVector3& origin = d.z > 0.0f ? segment.m_Start : segment.m_End;
    const f32 half = std::fabs(d.z) / 2.0f;
    box.m_Centre = origin + CKVector3(0.0f, 0.0f, half);
    box.m_HalfSize = CKVector3(HALF_THICKNESS, HALF_DEPTH, half + END_OVERHANG);
    return box;
}

void CAssetSoundPath::Init()
{
    CComponentPhysic* physic = GetPhysic();
    // A nonzero count means the boxes exist already, so a repeated Init does not add a second set.
    if (physic == nullptr || m_BoxCount != 0)
    {
        return;
    }
    // The world position is read right after this, so the matrix has to be current first.
    GetNode().UpdateWorldMatrix();
    const CKVector3 at = GetWorldPosition();
    // Every box is a body at the path's own point, its shape off that point:
    // the bodies move with the path as one, and the body the asset's
    // synchronisation reads stands where the path stands.
    for (u32 i = 0; i < GetPathSegmentCount(); ++i)
    {
        const SBox box = SegmentBox(GetPathSegment(i));
        char name[32];
        std::snprintf(name, sizeof name, "soundpath_%u", i);
        CPhysicBody* body = physic->AddBox(box.m_Centre, box.m_HalfSize, name);
        if (body == nullptr)
        {
            continue;
        }
        // The 2-D physics plane is the world's x and z, so y is dropped.
        physic->SetBodyPosition(body, b2Vec2(at.x, at.z));
        ++m_BoxCount;
    }
}

// Moves the node and its bodies to the same point. The shapes keep their offsets from it, so no
// box has to be rebuilt; the rotation goes back to the placed one.
void CAssetSoundPath::MoveTo(const CKVector3& position)
{
    SetPosition(position);
    SetRotation(GetPlacedRotation());
    CComponentPhysic* physic = GetPhysic();
    for (u32 i = 0; physic != nullptr && i < physic->GetBodyCount(); ++i)
    {
        physic->SetBodyPosition(physic->GetPhysicBody(i), b2Vec2(position.x, position.z));
    }
}

void CAssetSoundPath::SetSolid(bool solid)
{
    CComponentPhysic* physic = GetPhysic();
    if (physic == nullptr)
    {
        return;
    }
    // Both the component and its bodies are switched. IsSolid reads the component's flag alone, so
    // changing only the bodies would make it give a stale answer.
    physic->SetEnabled(solid);
    for (u32 i = 0; i < physic->GetBodyCount(); ++i)
    {
        physic->SetBodyEnabled(physic->GetPhysicBody(i), solid);
    }
}

bool CAssetSoundPath::IsSolid() const
{
    const CComponentPhysic* physic = GetPhysic();
    return physic != nullptr && physic->IsEnabled();
}

// ---- path system ------------------------------------------------------------------------

CAssetSoundPathSystem::CAssetSoundPathSystem()
{
    SetPhysic(AddComponent<CComponentPhysic>());
    SetActor(AddComponent<CComponentActor>());
    SetStaticObjectCulling(*this, CAssetManager::CATEGORY_NEAR, false);
}

void CAssetSoundPathSystem::Start()
{
    const char* model = GetSettingString(KCRC32StringNoCase("universe_1_sound_path_actor"), "");
    CComponentActor* actor = GetActor();
    // The model is loaded before ShowUniverse below, which hides and shows nodes by looking them
    // up in it.
    if (actor != nullptr && model != nullptr && model[0] != 0)
    {
        actor->ReloadModel(model, nullptr, CComponentActor::MODEL_RENDER_FLAGS, false);
    }
    static constexpr const char* kPathKeys[3] = {"universe_1_sound_path", "universe_2_sound_path",
                                                 "universe_3_sound_path"};
    GetNode().UpdateWorldMatrix();
    const CKVector3 at = GetWorldPosition();
    for (u32 u = 0; u < 3; ++u)
    {
        m_Paths[u] = FindAssetAs<CAssetSoundPath>(GetSettingId(KCRC32StringNoCase(kPathKeys[u]), 0));
        if (m_Paths[u] != nullptr)
        {
            // The system's position replaces the one the path was placed at, so the three paths
            // share a single origin.
            m_Paths[u]->MoveTo(at);
        }
    }
    ShowUniverse(0);
}

// Model layer and path are handled separately for each universe, so a missing node or an unset
// path does not stop the others. An index of 3 or more would hide every layer and make every path
// passable; SetUniverse filters those out.
void CAssetSoundPathSystem::ShowUniverse(u8 universe)
{
    CComponentActor* actor = GetActor();
    for (u32 u = 0; u < 3; ++u)
    {
        if (actor != nullptr && HasModelNode(*this, LAYERS[u]))
        {
            actor->SetNodeVisible(LAYERS[u], u == universe);
        }
        if (m_Paths[u] != nullptr)
        {
            m_Paths[u]->SetSolid(u == universe);
        }
    }
}

void CAssetSoundPathSystem::SetUniverse(u8 universe)
{
    if (universe == m_Universe)
    {
        return;
    }
    // Stored even when it is 3 or more, where the last path stays as it was. Going from 1 to 3 and
    // back to 1 therefore passes the equality test above and shows path 1 again.
    m_Universe = universe;
    if (universe < 3)
    {
        ShowUniverse(universe);
    }
}

} // namespace game
