/*
 * Adapts engine actors and a lighting context to the interfaces the Flash 3-D objects draw
 * through. The wrappers live on the caller's side and send placement data and lighting changes to
 * the render side as commands. For an actor the order is transform, update, render, because
 * rendering copies the matrices and boxes that the update has refreshed. The lighting wrapper and
 * its commands share one small record, which the wrapper allocates and the last command frees, so
 * those commands must run in the order they were submitted.
 */
#include "ui/flash_script/jx_flash_3d_kavu.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/world/kavu_scene.h"

namespace
{

// Static, so the installed pointer stays valid without an owner; its address is also how Uninstall
// recognises its own scene.
CKFlash3DKavuScene sKavuScene;

// The placement of an entity drawn outside the scene's databases; its
// filing (shown, in a database) stays as it is.
class CFlashPlaceEntityCommand final : public Kavu::CRenderCommand
{
public:
    // The matrices and box are copied, so the entity may move again before the command runs. The
    // render data is held by pointer and must still exist at that time.
    CFlashPlaceEntityCommand(Kavu::CEntityRenderData* data, const CKMatrix4x3& object, const CKMatrix4x3& inverse,
                             const Kavu::CAabb& box)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Data(data), m_Object(object), m_Inverse(inverse),
          m_Box(box)
    {
    }
    void Execute() override
    {
        m_Data->m_ObjectMatrix = m_Object;
        m_Data->m_InverseObjectMatrix = m_Inverse;
        m_Data->m_WorldBox = m_Box;
    }
    const char* GetName() const override { return "CFlashPlaceEntityCommand"; }

private:
    Kavu::CEntityRenderData* m_Data;
    CKMatrix4x3 m_Object;
    CKMatrix4x3 m_Inverse;
    Kavu::CAabb m_Box;
};

class CKFlash3DKavuActor final : public IKFlash3DActor
{
public:
    CKFlash3DKavuActor(Kavu::CActor* actor, bool owned) : m_Actor(actor), m_Owned(owned) {}
    ~CKFlash3DKavuActor() override
    {
        // A borrowed actor still belongs to the scene, which would be left with a dangling pointer
        // if the wrapper deleted it.
        if (m_Owned)
        {
            delete m_Actor;
        }
    }

    Kavu::CAabb ComputeBoundingBox() override { return m_Actor->ComputeBoundingBox(true); }

    void SetRootTransform(const CKVector3& position, const CKQuaternion& rotation, const CKVector3& scale) override
    {
        Kavu::CNode* root = m_Actor->GetRoot();
        if (root == nullptr)
        {
            return;
        }
        root->SetPosition(position);
        // Rotation and scale are written straight to the transformer, so the node is marked dirty
        // by hand afterwards for the next Update to rebuild its matrices.
        root->GetLocalTransformer().SetRotation(rotation);
        root->GetLocalTransformer().SetScale(scale);
        root->SetTransformDirty();
    }

    void Update() override
    {
        // The zero time step poses the actor without moving its animations on. The nodes come
        // before the mesh, whose deformation depends on the pose.
        m_Actor->Update(0.0f);
        if (Kavu::CNode* root = m_Actor->GetRoot())
        {
            root->UpdateHierarchy(0.0f);
        }
        // A model with no entity, or whose first entity has no geometry, skips the mesh step.
        Kavu::CEntity* first = m_Actor->GetEntity(0);
        if (Kavu::CGeometryMesh* mesh = first != nullptr ? first->GetGeometry() : nullptr)
        {
            mesh->Update(0.0f);
            mesh->RefreshBuffers();
        }
    }

    void RenderEntities() override
    {
        // The actor is drawn outside the scene's databases: its entities'
        // render data get their placement here, ahead of the draws.
        for (Kavu::CNode* node : m_Actor->GetEntities())
        {
            // The cast is unchecked: the actor's entity list must hold nothing but entities.
            Kavu::CEntity* entity = static_cast<Kavu::CEntity*>(node);
            Kavu::CEntityRenderData* data = entity->GetRenderData();
            if (data == nullptr)
            {
                continue;
            }
            const CKMatrix4x3 object = entity->GetObjectMatrix();
            Kavu::SubmitRenderCommand<CFlashPlaceEntityCommand>(data, object, entity->GetObjectMatrixInverse(),
                                                                entity->GetAabb());
        }
        m_Actor->RenderEntities();
    }

private:
    Kavu::CActor* m_Actor;
    bool m_Owned;
};

// The render side of a 3-D object's lighting: touched by its commands only.
struct SFlashLightingSide
{
    // Null until STEP_CREATE has run, and still null after it when there was no light manager; the
    // begin and end steps then do nothing.
    Kavu::CLightingContext* m_Context = nullptr;
    Kavu::CLightingContext* m_Saved = nullptr;
};

class CFlashLightingCommand final : public Kavu::CRenderCommand
{
public:
    enum EStep : u32
    {
        // Create comes first, then begin and end in pairs, and delete last, since it frees the
        // record the other steps use.
        STEP_CREATE,
        STEP_BEGIN,
        STEP_END,
        STEP_DELETE,
    };
    CFlashLightingCommand(SFlashLightingSide* side, EStep step)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Side(side), m_Step(step)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CFlashLightingCommand"; }

private:
    SFlashLightingSide* m_Side;
    EStep m_Step;
};

void CFlashLightingCommand::Execute()
{
    Kavu::CLightManager* manager = Kavu::CLightManager::GetInstance();
    switch (m_Step)
    {
    case STEP_CREATE:
        m_Side->m_Context = manager != nullptr ? new Kavu::CLightingContext(manager, 1) : nullptr;
        return;
    case STEP_BEGIN:
        if (manager != nullptr && m_Side->m_Context != nullptr)
        {
            // Begin must not be nested: a second one before End would save this context as its own
            // predecessor and lose the real one.
            m_Side->m_Saved = manager->GetLightingContext();
            manager->SetLightingContext(m_Side->m_Context);
            m_Side->m_Context->ApplyAmbientColor();
        }
        return;
    case STEP_END:
        // The same test as in STEP_BEGIN, so an End whose Begin did nothing does not install a
        // null saved context.
        if (manager != nullptr && m_Side->m_Context != nullptr)
        {
            manager->SetLightingContext(m_Side->m_Saved);
        }
        return;
    case STEP_DELETE:
        // Reached with the context still installed when a Begin had no End; the earlier context
        // goes back first so that the manager does not keep a deleted one.
        if (manager != nullptr && manager->GetLightingContext() == m_Side->m_Context)
        {
            manager->SetLightingContext(m_Side->m_Saved);
        }
        delete m_Side->m_Context;
        // Freed here and not in the wrapper's destructor, because commands queued earlier still
        // point to the record.
        delete m_Side;
        return;
    }
}

class CKFlash3DKavuLighting final : public IKFlash3DLighting
{
public:
    CKFlash3DKavuLighting(const CKVector3& colour, f32 range, const CKVector3& position)
        : m_Side(new SFlashLightingSide()), m_Light(new Kavu::CLight())
    {
        // Begin may be called right after construction, as its command queues behind this one.
        Kavu::SubmitRenderCommand<CFlashLightingCommand>(m_Side, CFlashLightingCommand::STEP_CREATE);
        // Built as the movie describes it and attached to nothing: it lights
        // nothing, the context's ambient colour applies.
        Kavu::SLightProperties& p = m_Light->GetProperties();
        p.m_Kind = Kavu::LIGHT_KIND_POINT;
        p.m_Colour[0] = colour.x;
        p.m_Colour[1] = colour.y;
        p.m_Colour[2] = colour.z;
        p.m_Range = range;
        m_Light->SetPosition(position);
    }
    ~CKFlash3DKavuLighting() override
    {
        Kavu::SubmitRenderCommand<CFlashLightingCommand>(m_Side, CFlashLightingCommand::STEP_DELETE);
        // No command holds the light, so it can go at once without waiting for the queue.
        m_Light->Destroy();
    }
    void Begin() override
    {
        Kavu::SubmitRenderCommand<CFlashLightingCommand>(m_Side, CFlashLightingCommand::STEP_BEGIN);
    }
    void End() override { Kavu::SubmitRenderCommand<CFlashLightingCommand>(m_Side, CFlashLightingCommand::STEP_END); }

private:
    SFlashLightingSide* m_Side;
    Kavu::CLight* m_Light;
};

} // namespace

IKFlash3DActor* CKFlash3DKavuScene::LoadModel(const char* path)
{
    if (path == nullptr || *path == '\0')
    {
        return nullptr;
    }
    Kavu::CActor* actor = Kavu::LoadActorWithResources(path);
    if (actor == nullptr)
    {
        return nullptr;
    }
    actor->PrepareRender(0);
    return new CKFlash3DKavuActor(actor, true);
}

// Every successful call makes a new wrapper for the caller to delete. The actor is not kept alive
// by it, so the scene must not unload the actor while the wrapper is in use.
IKFlash3DActor* CKFlash3DKavuScene::FindActor(const char* name)
{
    Kavu::CScene* scene = Kavu::CScene::GetInstance();
    Kavu::CActor* actor = scene != nullptr && name != nullptr ? scene->FindActorByPath(name) : nullptr;
    return actor != nullptr ? new CKFlash3DKavuActor(actor, false) : nullptr;
}

IKFlash3DLighting* CKFlash3DKavuScene::CreateLighting(const CKVector3& colour, f32 range, const CKVector3& position)
{
    // Tested up front so the caller gets null, not a lighting object whose steps all do nothing.
    if (Kavu::CLightManager::GetInstance() == nullptr)
    {
        return nullptr;
    }
    return new CKFlash3DKavuLighting(colour, range, position);
}

// Also answers false when this same scene is already installed, so a second call changes nothing.
bool CKFlash3DKavuScene::InstallIfNone()
{
    if (CKFlash3DScene::Get() != nullptr)
    {
        return false;
    }
    CKFlash3DScene::Install(&sKavuScene);
    return true;
}

void CKFlash3DKavuScene::Uninstall()
{
    // A scene installed by someone else is left in place.
    if (CKFlash3DScene::Get() == &sKavuScene)
    {
        CKFlash3DScene::Install(nullptr);
    }
}
