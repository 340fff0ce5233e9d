/*
 * Draws text windows for an actor, an entity and the entity under the screen centre, finding each
 * by stored name on every draw. The entity window caches the entity pointer in m_ShownEntity to
 * decide when its material list must be rebuilt. The pick window derives from it: it queues a ray
 * cast as a render command, reads the answer in a later draw, turns the hit into actor and entity
 * names, and lets the base class draw them. The two threads meet only in the shared
 * SDebugPickResult, whose m_Answered flag publishes m_Hit, and m_Pending keeps a single cast in
 * flight.
 */
#include "jx_diagnostics_kavu/views/jx_kavu_scene_views.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/actor/kavu_actor_group.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/database/kavu_database.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/skin/kavu_geometry_skin.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/system/kavu_entity_particle.h"

#include <cstdio>
#include <utility>

namespace Kavu
{

namespace
{

const CKDebugUIColor KAVU_SCENE_TEXT{};
const CKDebugUIColor KAVU_SCENE_RED{255, 0, 0, 255};

CActor* KavuSceneFindActor(const char* name)
{
    CScene* scene = CScene::GetInstance();
    return scene != nullptr ? scene->FindActorByName(name) : nullptr;
}

CEntity* KavuSceneFindEntity(CActor* actor, const char* name)
{
    CNode* node = actor != nullptr ? actor->FindEntity(name) : nullptr;
    // The kind test makes the static_cast valid. A missing actor, a missing node and a node that
    // is not an entity all end as null.
    return node != nullptr && node->IsKindOf(CLASS_TAG_ENTITY) ? static_cast<CEntity*>(node) : nullptr;
}

// The pick view's ray cast, run where the spatial database lives.
class CDebugPickRenderCommandRayCast final : public CRenderCommand
{
public:
    // The end points are copied into the command because the caller's are locals of Draw, which
    // may have returned by the time the command executes.
    CDebugPickRenderCommandRayCast(std::shared_ptr<SDebugPickResult> result, const CKVector3& from, const CKVector3& to)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Result(std::move(result)), m_From(from), m_To(to)
    {
    }
    void Execute() override
    {
        CScene* scene = CScene::GetInstance();
        // A missing scene or database is not an early exit. Execution still reaches the stores
        // below, because without an answer the view would stay pending and never queue another
        // cast.
        CDatabase* database = scene != nullptr ? scene->GetRenderDatabase() : nullptr;
        CEntity* hit = nullptr;
        if (database != nullptr)
        {
            CKArray<SDatabaseRayHit> hits(16, CDatabase::RAY_HIT_MAXIMUM);
            if (database->RayCast(m_From, m_To, hits, 0) > 0)
            {
                // Only the first element is used, and it is read only once RayCast has reported at
                // least one hit.
                hit = hits[0].m_Entity;
            }
        }
        m_Result->m_Hit.store(hit, std::memory_order_relaxed);
        // Stored last and with release order: a reader that sees true through its acquire load
        // also sees the m_Hit written just before.
        m_Result->m_Answered.store(true, std::memory_order_release);
    }
    const char* GetName() const override { return "CDebugPickRenderCommandRayCast"; }

private:
    std::shared_ptr<SDebugPickResult> m_Result;
    CKVector3 m_From;
    CKVector3 m_To;
};

CKVector3 KavuSceneUnproject(const CKMatrix4& inverse, f32 x, f32 y, f32 z, bool* ok)
{
    const f32 p[4] = {x, y, z, 1.0f};
    f32 out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Multiplies a row vector by the matrix. For the point (0, 0, 0.999) each output is 0.999 *
    // inverse(2, column) + inverse(3, column); the division by the fourth output below then gives
    // the position.
    for (u32 column = 0; column < 4; ++column)
    {
        for (u32 row = 0; row < 4; ++row)
        {
            out[column] += p[row] * inverse(int(row), int(column));
        }
    }
    // Written as a negated test so that NaN is rejected along with values near zero, since both
    // comparisons are false for it. The flag is written only on failure, so one flag can cover
    // several calls.
    if (!(out[3] > 1e-12f || out[3] < -1e-12f))
    {
        *ok = false;
        return CKVector3();
    }
    return CKVector3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

} // namespace

const char* GetRenderFlagName(u32 flag)
{
    // Matches exactly one bit. A combination such as 0x3, or an unlisted bit such as 0x4, 0x40 or
    // 0x200, falls through to "Unknown".
    switch (flag)
    {
    case 0x1:
        return "Default";
    case 0x2:
        return "Alpha";
    case 0x8:
        return "Glow";
    case 0x10:
        return "Dof";
    case 0x20:
        return "SelectiveGlow";
    case 0x80:
        return "CastShadows";
    case 0x100:
        return "NoShadows";
    case 0x400:
        return "Interface";
    case 0x800:
        return "ReceiveShadows";
    case 0x1000:
        return "NoReflectible";
    case 0x2000:
        return "NeverRender";
    case 0x4000:
        return "ReceiveLighting";
    case 0x8000:
        return "ReceiveAmbientSH";
    case 0x10000:
        return "Punchthrough";
    case 0x1000000:
        return "User1";
    case 0x2000000:
        return "User2";
    case 0x4000000:
        return "User3";
    case 0x8000000:
        return "User4";
    case 0x10000000:
        return "User5";
    case 0x20000000:
        return "User6";
    case 0x40000000:
        return "User7";
    case 0x80000000u:
        return "User8";
    default:
        return "Unknown";
    }
}

// ---- actor ----------------------------------------------------------------------------

void CDebugViewActorWindow::SetTarget(const char* actorName)
{
    // The window text is the key that Activate and Draw look the actor up by. The title is only
    // for display: its prefix takes 12 characters, so a name longer than 243 is cut there but not
    // in the lookup.
    SetText(actorName != nullptr ? actorName : "");
    char title[256];
    std::snprintf(title, sizeof title, "Kavu Actor: %s", GetText());
    SetTitle(title);
}

void CDebugViewActorWindow::Activate()
{
    CActor* actor = KavuSceneFindActor(GetText());
    CDisplay* display = CDisplay::GetInstance();
    if (actor != nullptr && display != nullptr)
    {
        // Setting one highlight and clearing the other keeps an earlier entity highlight from
        // staying on beside the actor. If the actor is not found, both are left as they were and
        // the window still activates.
        display->SetHighlightedActor(actor);
        display->SetHighlightedEntity(nullptr);
    }
    CKDebugUIWindow::Activate();
}

void CDebugViewActorWindow::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    CActor* actor = KavuSceneFindActor(GetText());
    f32 y = 10.0f;
    PushClientClip(painter);
    if (actor == nullptr)
    {
        PrintLine(painter, 10.0f, &y, -1, KAVU_SCENE_RED, "Actor not found in the scene");
        // The clip pushed above has to be popped on this early exit as well as at the end.
        PopClip(painter);
        return;
    }
    if (actor->GetActorGroup() == nullptr)
    {
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Actor Group : None");
    }
    else
    {
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Actor Group : %s", actor->GetActorGroup()->GetName());
    }
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Num Entities : %d", int(actor->GetEntities().GetCount()));
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Num Nodes    : %d", int(actor->GetNodes().GetCount()));
    CNode* root = actor->GetRoot();
    const CKVector3 position = root != nullptr ? root->GetWorldPosition() : CKVector3();
    // An actor without a root shows this unit scale. With a root, the scale printed is the root's
    // local one, while the position is in world space.
    CKVector3 scale(1.0f, 1.0f, 1.0f);
    if (root != nullptr)
    {
        root->GetLocalTransformer().GetScale(scale);
    }
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Position     : %0.3f %0.3f %0.3f ", double(position.x),
              double(position.y), double(position.z));
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Scale        : %0.3f %0.3f %0.3f ", double(scale.x),
              double(scale.y), double(scale.z));
    PopClip(painter);
}

// ---- entity ---------------------------------------------------------------------------

CDebugViewEntityWindow::CDebugViewEntityWindow() : m_Materials(new CKDebugUIList())
{
    m_Materials->SetSize(250.0f, 150.0f);
    // The list becomes a child of the window, and m_Materials is kept as a plain pointer for
    // refilling and moving it. RefreshMaterials therefore deletes the items and not the list
    // itself.
    AddChild(m_Materials);
}

void CDebugViewEntityWindow::SetTarget(const char* actorName, const char* entityName)
{
    // An entity is looked up within its actor, so two names are needed: the actor's is kept here
    // and the entity's is the window text.
    m_ActorName.Assign(actorName != nullptr ? actorName : "");
    SetText(entityName != nullptr ? entityName : "");
    char title[256];
    std::snprintf(title, sizeof title, "Kavu Entity: %s", GetText());
    SetTitle(title);
}

void CDebugViewEntityWindow::Activate()
{
    CEntity* entity = KavuSceneFindEntity(KavuSceneFindActor(m_ActorName.GetText()), GetText());
    CDisplay* display = CDisplay::GetInstance();
    if (entity != nullptr && display != nullptr)
    {
        // The reverse of the actor window: the actor highlight is cleared so that just the entity
        // stands out.
        display->SetHighlightedActor(nullptr);
        display->SetHighlightedEntity(entity);
    }
    CKDebugUIWindow::Activate();
}

void CDebugViewEntityWindow::RefreshMaterials()
{
    // With no shown entity the list keeps its present rows.
    if (m_ShownEntity == nullptr)
    {
        return;
    }
    // Emptied before the geometry test, so an entity without geometry ends with an empty list and
    // not the previous entity's materials.
    m_Materials->DeleteItems();
    CGeometryMesh* geometry = m_ShownEntity->GetGeometry();
    if (geometry == nullptr)
    {
        return;
    }
    char command[320];
    for (u32 i = 0; i < geometry->GetSequenceCount(); ++i)
    {
        IMaterial* material = FindMaterial(geometry->GetSequenceMaterial(i));
        if (material == nullptr)
        {
            continue;
        }
        std::snprintf(command, sizeof command, "KAVU SHOW MATERIAL %s", material->GetName());
        // The item carries the sequence index, not its row number. If sequence 1 of three has no
        // material, the two rows carry 0 and 2.
        m_Materials->AddItem(material->GetName(), command, i);
    }
    m_Materials->SetSelectedItem(0);
}

void CDebugViewEntityWindow::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    CActor* actor = KavuSceneFindActor(m_ActorName.GetText());
    f32 y = 10.0f;
    if (actor == nullptr)
    {
        PushClientClip(painter);
        PrintLine(painter, 10.0f, &y, -1, KAVU_SCENE_RED, "Actor not found in the scene");
        PopClip(painter);
        // Both are reset so that the materials are listed afresh once the actor is back, even if
        // its entity then has the same address as before.
        m_ShownEntity = nullptr;
        m_MaterialsListed = false;
        return;
    }
    CEntity* entity = KavuSceneFindEntity(actor, GetText());
    if (entity == nullptr)
    {
        PushClientClip(painter);
        PrintLine(painter, 10.0f, &y, -1, KAVU_SCENE_RED, "Entity not found in the scene");
        PopClip(painter);
        return;
    }
    // The list is rebuilt only for a first or a different entity. Rebuilding at every draw would
    // put the selection back to the first row each time.
    if (!m_MaterialsListed || m_ShownEntity != entity)
    {
        m_MaterialsListed = true;
        m_ShownEntity = entity;
        RefreshMaterials();
    }
    PushClientClip(painter);
    const CKVector3 position = entity->GetWorldPosition();
    const CAabb& box = entity->GetAabb();
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Actor          : %s", actor->GetName());
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Type           : %s", entity->GetClassName());
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Position       : %0.3f %0.3f %0.3f ", double(position.x),
              double(position.y), double(position.z));
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Box Center     : %0.3f %0.3f %0.3f ", double(box.m_Centre.x),
              double(box.m_Centre.y), double(box.m_Centre.z));
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Box HalfSize   : %0.3f %0.3f %0.3f ", double(box.m_HalfSize.x),
              double(box.m_HalfSize.y), double(box.m_HalfSize.z));
    // The kind test guards the static_cast. The pyro test below is separate and not an else, so
    // each line appears on its own condition.
    if (entity->IsKindOf(CEntityParticleSystem::ClassType))
    {
        const auto* system = static_cast<const CEntityParticleSystem*>(entity);
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Particle count : %d/%d", int(system->GetLiveCount()),
                  int(system->GetCapacity()));
    }
    if (entity->IsKindOf(CEntityParticlePyro::ClassType))
    {
        const auto* pyro = static_cast<const CEntityParticlePyro*>(entity);
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Active particle count : %d", int(pyro->GetParticleCount()));
    }
    // An entity with geometry id 0 ends here, so neither its render flags nor a material heading
    // is printed.
    if (entity->GetGeometryId() == 0)
    {
        PopClip(painter);
        return;
    }
    CGeometryMesh* geometry = entity->GetGeometry();
    if (geometry != nullptr)
    {
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "GeometryType   : %s", geometry->GetClassName());
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Sequence count : %d", int(geometry->GetSequenceCount()));
        // A geometry may lack a vertex or face buffer; the count is then printed as 0.
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Vertex count   : %d",
                  int(geometry->GetVertexBuffer() != nullptr ? geometry->GetVertexBuffer()->GetSize() : 0));
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Face count     : %d",
                  int(geometry->GetFaceBuffer() != nullptr ? geometry->GetFaceBuffer()->GetSize() : 0));
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Flag           : %s", entity->UpdatesGeometry() ? "U" : "");
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Custom Data\t   : %d", int(entity->GetUserValue()));
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Light Channels : %d", int(entity->GetLightChannels()));
        if (geometry->IsKindOf(CGeometrySkin::ClassType))
        {
            PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Bone count     : %d",
                      int(static_cast<CGeometrySkin*>(geometry)->GetSkinData().m_Bones.GetCount()));
        }
    }
    // PrintLine moves y down a line. Putting the saved value back lets the first flag name share
    // the label's line, in the column at x = 144, with further names below it.
    const f32 labelY = y;
    PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "CRenderFlags    : ");
    y = labelY;
    const u32 flags = entity->GetRenderFlag();
    for (u32 bit = 0; bit < 32; ++bit)
    {
        // Walks the bits from lowest to highest and prints one line per set bit: flags of 0x82
        // print "Alpha" and then "CastShadows".
        const u32 flag = 1u << bit;
        if ((flags & flag) != 0)
        {
            PrintLine(painter, 144.0f, &y, 0, KAVU_SCENE_TEXT, "%s", GetRenderFlagName(flag));
        }
    }
    if (geometry != nullptr)
    {
        PrintLine(painter, 10.0f, &y, 0, KAVU_SCENE_TEXT, "Materials (%d):", int(geometry->GetSequenceCount()));
        // The number of lines above varies with the entity and its flags, so the list is placed
        // again on each draw. Its width follows the window and its height is kept.
        m_Materials->SetPosition(5.0f, y);
        m_Materials->SetSize(GetSize().x - 20.0f, m_Materials->GetSize().y);
        Layout();
    }
    PopClip(painter);
}

// ---- pick -----------------------------------------------------------------------------

CDebugViewEntityPickWindow::CDebugViewEntityPickWindow() : m_Result(std::make_shared<SDebugPickResult>())
{
    m_ShownEntity = nullptr;
    SetTitle("Pick Entity");
}

bool CDebugViewEntityPickWindow::CentreSegment(const CKMatrix4& view, const CKMatrix4& projection, CKVector3* nearPoint,
                                               CKVector3* farPoint)
{
    CKMatrix4 inverse;
    // The product is view first because points are row vectors here, as in KavuSceneUnproject; its
    // inverse leads from projected space back to the world. A matrix that cannot be inverted
    // returns false with both outputs untouched, and Draw then queues no cast.
    if (!CKMatrix4::Invert(view * projection, inverse))
    {
        return false;
    }
    // Shared by both calls below: a failure at either depth makes the whole segment invalid.
    bool ok = true;
    *nearPoint = KavuSceneUnproject(inverse, 0.0f, 0.0f, 0.0f, &ok);
    *farPoint = KavuSceneUnproject(inverse, 0.0f, 0.0f, 0.999f, &ok);
    return ok;
}

void CDebugViewEntityPickWindow::TakeHit(CEntity* hit)
{
    CScene* scene = CScene::GetInstance();
    if (hit == nullptr || scene == nullptr)
    {
        return;
    }
    // The hit was read on the render thread a frame ago: only an entity an
    // actor of the scene still holds is looked at.
    CActor* owner = nullptr;
    // The hit's own members are read only after an owner has been found. The search stops at the
    // first actor that contains it.
    const u32 count = scene->GetActorCount();
    for (u32 i = 0; i < count && owner == nullptr; ++i)
    {
        CActor* actor = scene->GetActor(i);
        owner = actor != nullptr && actor->ContainsNode(hit) ? actor : nullptr;
    }
    if (owner == nullptr)
    {
        return;
    }
    // Must be set before RefreshMaterials, which lists the materials of m_ShownEntity.
    m_ShownEntity = hit;
    SetTarget(owner->GetName(), hit->GetName());
    // The same entity is usually hit draw after draw while the camera rests. Highlighting and
    // relisting only on a change keeps the list's selection from being reset each time.
    if (hit != m_LastListed)
    {
        if (CDisplay* display = CDisplay::GetInstance())
        {
            display->SetHighlightedEntity(hit);
        }
        RefreshMaterials();
        m_LastListed = hit;
    }
    // Set after SetTarget, which has just written the entity window's own title.
    char title[256];
    std::snprintf(title, sizeof title, "Picked entity : %s", hit->GetName());
    SetTitle(title);
}

void CDebugViewEntityPickWindow::Draw(CKDebugUIPainter* painter)
{
    CScene* scene = CScene::GetInstance();
    // Without a scene or its database nothing is drawn, not even the base window, and a pending
    // answer waits for a later draw.
    if (scene == nullptr || scene->GetDatabase() == nullptr)
    {
        return;
    }
    // The acquire load pairs with the release store in Execute, so the relaxed read of m_Hit below
    // gets the value of that cast. While there is no answer yet, the previous target stays on
    // show.
    if (m_Pending && m_Result->m_Answered.load(std::memory_order_acquire))
    {
        m_Pending = false;
        TakeHit(m_Result->m_Hit.load(std::memory_order_relaxed));
    }
    CDisplay* display = CDisplay::GetInstance();
    CCamera* camera = display != nullptr ? display->GetCamera() : nullptr;
    CKVector3 nearPoint;
    CKVector3 farPoint;
    // There is one result object, so a new cast waits until the last has been taken. Since
    // m_Pending was cleared above, taking an answer and queuing the next cast can happen in the
    // same draw.
    if (camera != nullptr && !m_Pending)
    {
        camera->Update(0.0f);
        const CFrustum& frustum = camera->GetFrustum();
        if (CentreSegment(frustum.GetViewMatrix(), frustum.GetProjectionMatrix(), &nearPoint, &farPoint))
        {
            // Has to be reset before the command is submitted. Done afterwards, it could overwrite
            // the render thread's true, and the view would wait forever.
            m_Result->m_Answered.store(false, std::memory_order_relaxed);
            m_Pending = true;
            SubmitRenderCommand<CDebugPickRenderCommandRayCast>(m_Result, nearPoint, farPoint);
        }
    }
    // Drawn last, so a target taken in this draw is already the one the base class looks up by
    // name and prints.
    CDebugViewEntityWindow::Draw(painter);
}

} // namespace Kavu
