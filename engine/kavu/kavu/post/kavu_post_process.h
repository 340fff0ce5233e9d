// Post-processes and their manager.
//
// Kavu::CPostProcess is one full-screen pass over the finished scene; its
// settings are shader parameters whose values reach the render side through
// upload commands. Kavu::CPostProcessManager is the process-wide singleton
// that registers post-processes, keeps the active chain, pools screen-effect
// render targets by size and format and hands the frame's chain to the
// render thread. Registration, enabling, chain selection, uploads and
// Render are game-thread calls; the chain run belongs to the render thread
// (or to whichever thread runs while none exists). The pool is locked: its
// targets are asked for from the render thread (post-processes making their
// resources) and from other threads (the renderer, the light buffers) at
// once.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/resource/kavu_named.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Kavu
{

class CTextureHandle;

enum : u32
{
    CLASS_TAG_POST_PROCESS = 'POST',
    CLASS_TAG_POST_PROCESS_BLOOM = 'PPBL',
    CLASS_TAG_POST_PROCESS_FXAA = 'PPFX',
};

class CPostProcess : public CNamed
{
public:
    static constexpr u32 ClassType = CLASS_TAG_POST_PROCESS;

    explicit CPostProcess(const char* name);
    ~CPostProcess() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CBase::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CPostProcess"; }

    virtual void CreateResources() {}
    virtual void OnUnregister() {}
    virtual void PreRender() {}
    virtual void PostRender() {}
    // Reads source and draws into destination (null: the current target).
    virtual void Render(CTextureHandle* source, CTextureHandle* destination)
    {
        (void)source;
        (void)destination;
    }
    virtual void Upload();
    virtual void ReleaseResources() {}
    // Releases the resources, then deletes the post-process on the render
    // thread.
    virtual void Destroy();
    virtual void OnResize() {}
    virtual bool AreSettingsChanged() const { return m_Settings.IsChanged(); }
    virtual bool IsEnabled() const { return m_Enabled; }

    void SetEnabled(bool enabled);
    CMaterialSettings& GetSettings() { return m_Settings; }
    const CMaterialSettings& GetSettings() const { return m_Settings; }
    // The render side's copy of the settings; null before the first upload.
    CMaterialSettingsBinding* GetBinding() const { return m_Binding.get(); }
    // Render-side value of a parameter (its binding's block), else the
    // settings' value; null when the settings lack it.
    const u8* GetRenderValue(u32 nameHash) const;

    // Render-thread ends of the commands.
    void SetRenderEnabled(bool enabled) { m_Enabled = enabled; }
    void ReceiveBlock(const u8* block, u32 size);

protected:
    CMaterialSettings m_Settings;
    std::unique_ptr<CMaterialSettingsBinding> m_Binding;
    bool m_Enabled;
    bool m_GameEnabled;
};

// A chain is the caller's: count entries, in running order.
struct SPostProcessChain
{
    static constexpr u32 MAX_ENTRIES = 16;
    u32 m_Count = 0;
    CPostProcess* m_Entries[MAX_ENTRIES] = {};
};

struct SPostProcessTarget
{
    static constexpr u32 MAX_USERS = 16;
    u32 m_Width = 0;
    u32 m_Height = 0;
    u32 m_Kind = 1;
    u8 m_Format = 0;
    u8 m_SingleLevel = 1;
    TTextureHandle m_Texture;
    char m_Name[64] = {};
    u32 m_UserCount = 0;
    const void* m_Users[MAX_USERS] = {};
};

class CPostProcessManager : public CKSingleton<CPostProcessManager>
{
public:
    static constexpr u32 MAX_REGISTERED = 16;
    static constexpr u32 MAX_POOL = 128;

    CPostProcessManager();
    ~CPostProcessManager() override;
    CPostProcessManager(const CPostProcessManager&) = delete;
    CPostProcessManager& operator=(const CPostProcessManager&) = delete;

    virtual void PreRenderAll();
    virtual void RenderChain() {}
    virtual void PostRenderAll();
    // Game thread, once a frame after the scene: uploads, then the chain on
    // the render thread.
    virtual void Render();
    virtual void UploadAll();
    virtual void CreateResources() {}
    virtual void ReleaseResources() {}
    virtual void ResizeAll();
    virtual void ExecuteRender();

    // CreateResources, then appended; false when 16 are registered.
    bool Register(CPostProcess* postProcess);
    void DeleteAll();
    // Forgets the registered post-processes and empties the pool.
    void Reset();
    CPostProcess* FindByTag(u32 tag) const;
    CPostProcess* FindByName(const char* name) const;
    // Null: every registered post-process in registration order.
    void SetActiveChain(const SPostProcessChain* chain);
    void StoreActiveChain(const SPostProcessChain* chain) { m_ActiveChain = chain; }
    const SPostProcessChain* GetActiveChain() const { return m_ActiveChain; }
    bool IsInActiveChain(const CPostProcess* postProcess) const;

    // A pooled render target of that size and format that owner has not
    // received before (a null owner takes any). False when the pool is full
    // or the target cannot be made.
    bool GetRenderTarget(TTextureHandle* out, const void* owner, u32 width, u32 height, u32 format);
    // Gives a target back: owner leaves its entry (which, without users, is
    // handed out again) and target is released. A handle the pool did not
    // give out is only released.
    void ReleaseRenderTarget(TTextureHandle* target, const void* owner);

    u32 GetRegisteredCount() const { return m_Count; }
    CPostProcess* GetRegistered(u32 i) const { return i < m_Count ? m_Registered[i] : nullptr; }
    u32 GetPoolCount() const;
    // Valid while no other thread changes the pool.
    const SPostProcessTarget& GetPoolEntry(u32 i) const;

    // The scene clock that "time" and "TimeIncrement" parameters follow.
    void SetSceneTime(u32 timeMs, u32 stepMs)
    {
        m_SceneTimeMs = timeMs;
        m_SceneStepMs = stepMs;
    }
    u32 GetSceneTime() const { return m_SceneTimeMs; }
    u32 GetSceneStep() const { return m_SceneStepMs; }

protected:
    u32 m_Count;
    CPostProcess* m_Registered[MAX_REGISTERED];
    const SPostProcessChain* m_ActiveChain;
    // Guards m_Pool. Never held while a texture is made or released: those
    // may wait for the render thread, which may be waiting here.
    mutable std::mutex m_PoolLock;
    std::vector<std::unique_ptr<SPostProcessTarget>> m_Pool;
    u32 m_SceneTimeMs;
    u32 m_SceneStepMs;

private:
    // A pooled entry matching the request, owner added to its users.
    bool TakePooled(TTextureHandle* out, const void* owner, u32 width, u32 height, u32 format);
    // False (entry kept by the caller) when the pool is full.
    bool AddToPool(std::unique_ptr<SPostProcessTarget>& entry);
};

// The bloom's parameter block; the drawing variant is the shader layer's.
class CPostProcessBloom : public CPostProcess
{
public:
    static constexpr u32 ClassType = CLASS_TAG_POST_PROCESS_BLOOM;

    CPostProcessBloom();
    bool IsKindOf(u32 classType) const override { return classType == ClassType || CPostProcess::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CPostProcessBloom"; }
    // Render-side value of a float parameter.
    f32 GetRenderFloat(const char* name) const;
};

class CPostProcessRenderCommandSetEnabled final : public CRenderCommand
{
public:
    CPostProcessRenderCommandSetEnabled(CPostProcess* postProcess, bool enabled)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_PostProcess(postProcess), m_Enabled(enabled)
    {
    }
    void Execute() override { m_PostProcess->SetRenderEnabled(m_Enabled); }
    const char* GetName() const override { return "CPostProcessRenderCommandSetEnabled"; }

private:
    CPostProcess* m_PostProcess;
    bool m_Enabled;
};

// Carries a copy of the settings' value block; executing it frees the copy.
class CPostProcessRenderCommandUpload final : public CRenderCommand
{
public:
    CPostProcessRenderCommandUpload(CPostProcess* postProcess, u8* block, u32 size)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_PostProcess(postProcess), m_Block(block), m_ByteSize(size)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CPostProcessRenderCommandUpload"; }

private:
    CPostProcess* m_PostProcess;
    u8* m_Block;
    u32 m_ByteSize;
};

// Device work of a post-process (its targets made or freed) runs where the
// device lives: in order with the frames queued before and after it.
class CPostProcessRenderCommandCreate final : public CRenderCommand
{
public:
    explicit CPostProcessRenderCommandCreate(CPostProcess* postProcess)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_PostProcess(postProcess)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CPostProcessRenderCommandCreate"; }

private:
    CPostProcess* m_PostProcess;
};

class CPostProcessRenderCommandDelete final : public CRenderCommand
{
public:
    explicit CPostProcessRenderCommandDelete(CPostProcess* postProcess)
        : CRenderCommand(RENDER_COMMAND_DELETE), m_PostProcess(postProcess)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CPostProcessRenderCommandDelete"; }

private:
    CPostProcess* m_PostProcess;
};

class CPostProcessRenderCommandRender final : public CRenderCommand
{
public:
    explicit CPostProcessRenderCommandRender(CPostProcessManager* manager)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Manager(manager)
    {
    }
    void Execute() override { m_Manager->ExecuteRender(); }
    const char* GetName() const override { return "CPostProcessRenderCommandRender"; }

private:
    CPostProcessManager* m_Manager;
};

class CPostProcessSetActiveChain final : public CRenderCommand
{
public:
    CPostProcessSetActiveChain(CPostProcessManager* manager, const SPostProcessChain* chain)
        : CRenderCommand(RENDER_COMMAND_DELETE), m_Manager(manager), m_Chain(chain)
    {
    }
    void Execute() override { m_Manager->StoreActiveChain(m_Chain); }
    const char* GetName() const override { return "CPostProcessSetActiveChain"; }

private:
    CPostProcessManager* m_Manager;
    const SPostProcessChain* m_Chain;
};

} // namespace Kavu
