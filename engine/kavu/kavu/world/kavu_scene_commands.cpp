/*
 * Bodies of the render commands that carry scene changes over to the render thread. Each Execute
 * applies one change to the entity database, the renderer, the scene lighting or the render data
 * itself, and skips null targets. Visibility changes look up the scene's current database and
 * renderer, while the other entity commands mainly use the pointers they carry. The shown flag in
 * the render data ties them together: it records whether the entity was last filed in or out, and
 * later moves and redispatches decide by it.
 */
#include "kavu/world/kavu_scene_commands.h"

#include "kavu/database/kavu_database.h"
#include "kavu/display/kavu_display.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_seams.h"

namespace Kavu
{

namespace
{
// Files the render data into (shown) or out of the scene's current
// database and renderer.
void FileIntoScene(CEntityRenderData* renderData, bool shown)
{
    // Looked up when the command runs, so a database or renderer swapped by an earlier command is
    // already the one used here. Either may be null, and the other is still served.
    CScene* scene = CScene::GetInstance();
    CDatabase* database = scene != nullptr ? scene->GetRenderDatabase() : nullptr;
    ISceneRenderer* renderer = scene != nullptr ? scene->GetRenderRenderer() : nullptr;
    if (shown)
    {
        if (database != nullptr && !database->Contains(renderData))
            database->Add(renderData);
        if (renderer != nullptr)
            renderer->AddEntity(renderData);
        return;
    }
    if (database != nullptr)
        database->Remove(renderData);
    if (renderer != nullptr)
        renderer->RemoveEntity(renderData);
}
} // namespace

void CEntityRenderCommandSetVisible::Execute()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    // Stored so that a later move carrying the same value sees no change and does not file the
    // entity again.
    m_RenderData->m_Shown = m_Shown;
    FileIntoScene(m_RenderData, m_Shown != 0);
}

void CSceneRenderCommandRender::Execute()
{
    if (m_Renderer != nullptr)
    {
        m_Renderer->SetHighlight(m_Highlight);
        m_Renderer->Render();
    }
    CDisplay* display = CDisplay::GetInstance();
    if (display == nullptr)
    {
        return;
    }
    static const u32 ACTOR_BOX_COLOUR = 0xFFFF0000u;
    static const u32 ENTITY_BOX_COLOUR = 0xFF00FF00u;
    if (m_Highlight.m_HasActor)
    {
        display->DrawAabb(m_Highlight.m_ActorBox, &ACTOR_BOX_COLOUR, false);
    }
    if (m_Highlight.m_HasEntity)
    {
        display->DrawAabb(m_Highlight.m_EntityBox, &ENTITY_BOX_COLOUR, false);
    }
}

void CSceneRenderCommandResetDatabase::Execute()
{
    if (m_Database != nullptr)
    {
        m_Database->Reset();
    }
}

void CSceneRenderCommandSetDatabase::Execute()
{
    if (m_Scene != nullptr)
    {
        m_Scene->ApplyDatabase(m_Database);
    }
}

void CSceneRenderCommandSetRenderer::Execute()
{
    if (m_Scene != nullptr)
    {
        m_Scene->ApplyRenderer(m_Renderer);
    }
}

void CSceneRenderCommandDestroyDatabase::Execute()
{
    if (m_Database == nullptr)
    {
        return;
    }
    // Forget the pointer before the delete, or later commands that ask the scene for its render
    // database would get a freed one.
    if (CScene* scene = CScene::GetInstance())
    {
        scene->ForgetRenderDatabase(m_Database);
    }
    delete m_Database;
}

void CSceneRenderCommandDestroyRenderer::Execute()
{
    if (m_Renderer == nullptr)
    {
        return;
    }
    if (CScene* scene = CScene::GetInstance())
    {
        scene->ForgetRenderRenderer(m_Renderer);
    }
    delete m_Renderer;
}

void CSceneRenderCommandAddLight::Execute()
{
    if (m_Light != nullptr)
    {
        GetSceneLighting().AddLight(m_Light);
    }
}

void CSceneRenderCommandRemoveLight::Execute()
{
    if (m_Light != nullptr)
    {
        GetSceneLighting().RemoveLight(m_Light);
    }
}

void CSceneRenderCommandAddAmbientBox::Execute()
{
    if (m_Box != nullptr)
    {
        GetSceneLighting().AddAmbientBoxAt(m_Box, m_World);
    }
}

void CSceneRenderCommandMoveAmbientBox::Execute()
{
    if (m_Box != nullptr)
    {
        GetSceneLighting().MoveAmbientBox(m_Box, m_World);
    }
}

void CSceneRenderCommandRemoveAmbientBox::Execute()
{
    if (m_Box != nullptr)
    {
        GetSceneLighting().RemoveAmbientBox(m_Box);
    }
}

void CSceneRenderCommandAddEntity::Execute()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    if (m_Renderer != nullptr)
    {
        m_Renderer->AddEntity(m_RenderData);
    }
    if (m_Database != nullptr && !m_Database->Contains(m_RenderData))
    {
        m_Database->Add(m_RenderData);
    }
}

void CSceneRenderCommandRemoveEntity::Execute()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    if (m_Renderer != nullptr)
    {
        m_Renderer->RemoveEntity(m_RenderData);
    }
    if (m_Database != nullptr)
    {
        m_Database->Remove(m_RenderData);
    }
}

void CSceneRenderCommandUpdateAabb::Execute()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    // The box is stored even for an entity outside the database, and before Move, which receives
    // only the render data and so must find the new box there.
    m_RenderData->m_WorldBox = m_Box;
    if (m_Database != nullptr && m_Database->Contains(m_RenderData))
    {
        m_Database->Move(m_RenderData);
    }
}

void CSceneRenderCommandMoveEntity::Execute()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    m_RenderData->m_ObjectMatrix = m_Move.m_Object;
    m_RenderData->m_InverseObjectMatrix = m_Move.m_Inverse;
    m_RenderData->m_WorldBox = m_Move.m_Box;
    m_RenderData->m_LightChannels = m_Move.m_LightChannels;
    m_RenderData->m_UserValue = m_Move.m_UserValue;
    // Filing happens only on a change, after the new box and matrices are in place. Stored 0 and
    // incoming 1 files the entity in, then Move runs if the carried database holds it; stored 1
    // and incoming 0 takes it out, and the Move below is skipped.
    if (m_Move.m_Shown != m_RenderData->m_Shown)
    {
        m_RenderData->m_Shown = m_Move.m_Shown;
        FileIntoScene(m_RenderData, m_Move.m_Shown != 0);
    }
    if (m_Move.m_Shown != 0 && m_Database != nullptr && m_Database->Contains(m_RenderData))
    {
        m_Database->Move(m_RenderData);
    }
}

void CSceneRenderCommandRedispatchEntity::Execute()
{
    if (m_RenderData == nullptr)
    {
        return;
    }
    // A filed entity is removed under its old flags and added again under the new ones. If either
    // shown value is 0, only the flags are stored, ready for the next filing.
    if (m_Renderer != nullptr && m_Shown != 0 && m_RenderData->m_Shown != 0)
    {
        m_Renderer->RemoveEntity(m_RenderData);
        m_RenderData->m_RenderFlags = m_Flags;
        m_Renderer->AddEntity(m_RenderData);
        return;
    }
    m_RenderData->m_RenderFlags = m_Flags;
}

} // namespace Kavu
