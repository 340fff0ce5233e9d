// The scene's render commands: every change the render thread must see of
// the scene (an entity shown, hidden, moved or filed again, a light or an
// ambient box added or removed, the database or renderer set, reset or
// destroyed, a frame to render) is one of these, built in the calling
// thread's ring and run by the render thread in the order that thread
// queued them; a thread without a ring runs it at once (QueueSceneCommand).
// Each carries a copy of what it needs. A null render data, renderer or
// database carried by a command, or missing from the scene when the command
// reads the scene's current ones, is skipped.
#pragma once

#include "jx_core/math/jx_math_vector.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/world/kavu_scene_seams.h"

namespace Kavu
{

class CDatabase;
class CEntityRenderData;
class CLightRenderData;
class CNode;
class CScene;
class ISceneRenderer;

template <class T, class... Args> void QueueSceneCommand(Args&&... args)
{
    SubmitRenderCommand<T>(std::forward<Args>(args)...);
}

// Stores shown and files the render data into, or out of, the scene's
// current database and renderer, whatever the flag was before.
class CEntityRenderCommandSetVisible final : public CRenderCommand
{
public:
    CEntityRenderCommandSetVisible(CEntityRenderData* renderData, bool shown)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_RenderData(renderData), m_Shown(shown ? 1 : 0)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CEntityRenderCommandSetVisible"; }

private:
    CEntityRenderData* m_RenderData;
    u8 m_Shown;
};

// The renderer's frame, then the highlighted actor's box in red and the
// highlighted entity's in green.
class CSceneRenderCommandRender final : public CRenderCommand
{
public:
    CSceneRenderCommandRender(ISceneRenderer* renderer, const SSceneHighlight& highlight)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Renderer(renderer), m_Highlight(highlight)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandRender"; }

private:
    ISceneRenderer* m_Renderer;
    SSceneHighlight m_Highlight;
};

class CSceneRenderCommandResetDatabase final : public CRenderCommand
{
public:
    explicit CSceneRenderCommandResetDatabase(CDatabase* database)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Database(database)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneResetDatabase"; }

private:
    CDatabase* m_Database;
};

class CSceneRenderCommandSetDatabase final : public CRenderCommand
{
public:
    CSceneRenderCommandSetDatabase(CDatabase* database, CScene* scene)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Database(database), m_Scene(scene)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandSetDatabase"; }

private:
    CDatabase* m_Database;
    CScene* m_Scene;
};

class CSceneRenderCommandSetRenderer final : public CRenderCommand
{
public:
    CSceneRenderCommandSetRenderer(ISceneRenderer* renderer, CScene* scene)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Renderer(renderer), m_Scene(scene)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandSetRenderer"; }

private:
    ISceneRenderer* m_Renderer;
    CScene* m_Scene;
};

class CSceneRenderCommandDestroyDatabase final : public CRenderCommand
{
public:
    explicit CSceneRenderCommandDestroyDatabase(CDatabase* database)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Database(database)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneDestroyDatabase"; }

private:
    CDatabase* m_Database;
};

class CSceneRenderCommandDestroyRenderer final : public CRenderCommand
{
public:
    explicit CSceneRenderCommandDestroyRenderer(ISceneRenderer* renderer)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Renderer(renderer)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandDestroyRenderer"; }

private:
    ISceneRenderer* m_Renderer;
};

class CSceneRenderCommandAddLight final : public CRenderCommand
{
public:
    explicit CSceneRenderCommandAddLight(CLightRenderData* light)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Light(light)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandAddLight"; }

private:
    CLightRenderData* m_Light;
};

class CSceneRenderCommandRemoveLight final : public CRenderCommand
{
public:
    explicit CSceneRenderCommandRemoveLight(CLightRenderData* light)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Light(light)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandRemoveLight"; }

private:
    CLightRenderData* m_Light;
};

class CSceneRenderCommandAddAmbientBox final : public CRenderCommand
{
public:
    // Built on the game thread: the world matrix is copied there.
    CSceneRenderCommandAddAmbientBox(CNode* box, const CKMatrix4x3& world)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Box(box), m_World(world)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandAddAmbientBox"; }

private:
    CNode* m_Box;
    CKMatrix4x3 m_World;
};

class CSceneRenderCommandMoveAmbientBox final : public CRenderCommand
{
public:
    CSceneRenderCommandMoveAmbientBox(CNode* box, const CKMatrix4x3& world)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Box(box), m_World(world)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandMoveAmbientBox"; }

private:
    CNode* m_Box;
    CKMatrix4x3 m_World;
};

class CSceneRenderCommandRemoveAmbientBox final : public CRenderCommand
{
public:
    explicit CSceneRenderCommandRemoveAmbientBox(CNode* box) : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Box(box) {}
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandRemoveAmbientBox"; }

private:
    CNode* m_Box;
};

class CSceneRenderCommandAddEntity final : public CRenderCommand
{
public:
    CSceneRenderCommandAddEntity(CEntityRenderData* renderData, ISceneRenderer* renderer, CDatabase* database)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_RenderData(renderData), m_Renderer(renderer), m_Database(database)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandAddEntity"; }

private:
    CEntityRenderData* m_RenderData;
    ISceneRenderer* m_Renderer;
    CDatabase* m_Database;
};

class CSceneRenderCommandRemoveEntity final : public CRenderCommand
{
public:
    CSceneRenderCommandRemoveEntity(CEntityRenderData* renderData, ISceneRenderer* renderer, CDatabase* database)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_RenderData(renderData), m_Renderer(renderer), m_Database(database)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandRemoveEntity"; }

private:
    CEntityRenderData* m_RenderData;
    ISceneRenderer* m_Renderer;
    CDatabase* m_Database;
};

class CSceneRenderCommandUpdateAabb final : public CRenderCommand
{
public:
    CSceneRenderCommandUpdateAabb(CEntityRenderData* renderData, CDatabase* database, const CAabb& box)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_RenderData(renderData), m_Database(database), m_Box(box)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandUpdateAabb"; }

private:
    CEntityRenderData* m_RenderData;
    CDatabase* m_Database;
    CAabb m_Box;
};

struct SEntityMove
{
    CKMatrix4x3 m_Object;
    CKMatrix4x3 m_Inverse;
    CAabb m_Box;
    u8 m_Shown = 1;
    u32 m_LightChannels = 0xFFFFFFFFu;
    f32 m_UserValue = 0.0f;
};

// Copies the matrices, box, light channels and user value; a change of the
// shown flag files the render data into or out of the scene's current
// database and renderer; a shown entity is moved in the database carried.
class CSceneRenderCommandMoveEntity final : public CRenderCommand
{
public:
    CSceneRenderCommandMoveEntity(CEntityRenderData* renderData, CDatabase* database, const SEntityMove& move)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_RenderData(renderData), m_Database(database), m_Move(move)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandMoveEntity"; }

private:
    CEntityRenderData* m_RenderData;
    CDatabase* m_Database;
    SEntityMove m_Move;
};

// Files a shown entity again under its new flags; a hidden one only stores
// them (its buckets are made when it is shown again).
class CSceneRenderCommandRedispatchEntity final : public CRenderCommand
{
public:
    CSceneRenderCommandRedispatchEntity(CEntityRenderData* renderData, ISceneRenderer* renderer, u32 flags, bool shown)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_RenderData(renderData), m_Renderer(renderer), m_Flags(flags),
          m_Shown(shown ? 1 : 0)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CSceneRenderCommandRedispatchEntity"; }

private:
    CEntityRenderData* m_RenderData;
    ISceneRenderer* m_Renderer;
    u32 m_Flags;
    u8 m_Shown;
};

} // namespace Kavu
