// Kavu::CLensFlareManagerRenderer: the render thread's list of placed
// flares. It owns their render data (at most MAX_RENDER_DATA; more are
// refused and deleted), fades each one towards its target and draws it as a
// chain of 2-D sprites from the light's screen position through the screen
// centre. Every change reaches it as one of the commands below, built in the
// calling thread's ring (at once on a thread without one).
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/resource/kavu_base.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{

class CSprite2D;

// Where DrawFlare puts one element of a flare, from the flare's projected
// position and the render size (pixels, y down).
struct SLensFlareView
{
    CKVector3 m_Screen; // projected position and depth
    f32 m_Width = 1.0f; // render size
    f32 m_Height = 1.0f;
    f32 m_Distance = 0.0f; // from the camera to the flare's box centre
};

// The sprite of element for a flare seen at view with the given fade and
// render-data colour: size, position, rotation, colour and blend mode 8.
void BuildLensFlareSprite(const SLensFlareElement& element, const SLensFlareView& view, f32 fade, u32 colour,
                          CSprite2D* sprite);
// The fade after one step of incrementMs towards target at speed.
f32 StepLensFlareFade(f32 current, f32 target, u32 incrementMs, f32 speed);

class CLensFlareManagerRenderer : public CBase
{
public:
    static constexpr u32 MAX_RENDER_DATA = 256;

    CLensFlareManagerRenderer() = default;
    // Deletes every render data it holds.
    ~CLensFlareManagerRenderer() override;

    // Takes the render data; false (and the render data deleted) when the
    // table is full or it is null.
    bool Add(CLensFlareRenderData* renderData);
    // The last entry moves into the removed one's place. Unknown ids change
    // nothing.
    void Remove(u32 id);
    void Change(u32 id, u32 colour);
    void DeleteAll();
    void SetFilterTexture(bool use, const TTextureHandle& texture, f32 coefficient1, f32 coefficient2);
    // Stores the increment; flares on a renderable follow its render data's
    // box.
    void SetTimeIncrement(u32 ms);
    // DrawFlare of every render data in table order.
    void Render();
    // Every render data's visibility back to 0.
    void ResetVisibility();
    // The occlusion factor of one flare (nothing for an unknown id).
    void SetVisibility(u32 id, f32 visibility);
    void DrawFlare(CLensFlareRenderData* renderData, u32 incrementMs);

    u32 GetCount() const { return m_Count; }
    CLensFlareRenderData* GetRenderData(u32 index) const { return index < m_Count ? m_RenderData[index] : nullptr; }
    CLensFlareRenderData* Find(u32 id) const;
    u32 GetTimeIncrement() const { return m_TimeIncrement; }
    bool UsesFilterTexture() const { return m_UseFilterTexture != 0; }
    const TTextureHandle& GetFilterTexture() const { return m_FilterTexture; }
    f32 GetCoefficient1() const { return m_Coefficient1; }
    f32 GetCoefficient2() const { return m_Coefficient2; }

private:
    s32 IndexOf(u32 id) const;

    u32 m_UseFilterTexture = 0;
    TTextureHandle m_FilterTexture;
    f32 m_Coefficient1 = 0.3f;
    f32 m_Coefficient2 = 2.0f;
    u32 m_Count = 0;
    CLensFlareRenderData* m_RenderData[MAX_RENDER_DATA] = {};
    u32 m_TimeIncrement = 0;
};

// ---- commands --------------------------------------------------------------------------

class ClensFlareManagerRenderCommandRender final : public CRenderCommand
{
public:
    explicit ClensFlareManagerRenderCommandRender(CLensFlareManagerRenderer* renderer)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Renderer(renderer)
    {
    }
    void Execute() override { m_Renderer->Render(); }
    const char* GetName() const override { return "ClensFlareManagerRenderCommandRender"; }

private:
    CLensFlareManagerRenderer* m_Renderer;
};

class ClensFlareManagerRenderCommandUpdate final : public CRenderCommand
{
public:
    ClensFlareManagerRenderCommandUpdate(CLensFlareManagerRenderer* renderer, u32 ms)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Renderer(renderer), m_Ms(ms)
    {
    }
    void Execute() override { m_Renderer->SetTimeIncrement(m_Ms); }
    const char* GetName() const override { return "ClensFlareManagerRenderCommandSetTimeIncrement"; }

private:
    CLensFlareManagerRenderer* m_Renderer;
    u32 m_Ms;
};

class ClensFlareManagerRenderCommandAdd final : public CRenderCommand
{
public:
    ClensFlareManagerRenderCommandAdd(CLensFlareManagerRenderer* renderer, CLensFlareRenderData* renderData)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Renderer(renderer), m_RenderData(renderData)
    {
    }
    void Execute() override { m_Renderer->Add(m_RenderData); }
    const char* GetName() const override { return "ClensFlareManagerRenderCommandAdd"; }

private:
    CLensFlareManagerRenderer* m_Renderer;
    CLensFlareRenderData* m_RenderData;
};

class ClensFlareManagerRenderCommandRemove final : public CRenderCommand
{
public:
    ClensFlareManagerRenderCommandRemove(CLensFlareManagerRenderer* renderer, u32 id)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Renderer(renderer), m_Id(id)
    {
    }
    void Execute() override { m_Renderer->Remove(m_Id); }
    const char* GetName() const override { return "ClensFlareManagerRenderCommandRemove"; }

private:
    CLensFlareManagerRenderer* m_Renderer;
    u32 m_Id;
};

class ClensFlareManagerRenderCommandChange final : public CRenderCommand
{
public:
    ClensFlareManagerRenderCommandChange(CLensFlareManagerRenderer* renderer, u32 id, u32 colour)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Renderer(renderer), m_Id(id), m_Colour(colour)
    {
    }
    void Execute() override { m_Renderer->Change(m_Id, m_Colour); }
    const char* GetName() const override { return "ClensFlareManagerRenderCommandChange"; }

private:
    CLensFlareManagerRenderer* m_Renderer;
    u32 m_Id;
    u32 m_Colour;
};

// Holds a reference on the texture until the command is destroyed.
class CLensFlareManagerRenderCommandSetFilterTexture final : public CRenderCommand
{
public:
    CLensFlareManagerRenderCommandSetFilterTexture(CLensFlareManagerRenderer* renderer, bool use,
                                                   const TTextureHandle& texture, f32 coefficient1, f32 coefficient2)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Renderer(renderer), m_Use(use ? 1 : 0), m_Texture(texture),
          m_Coefficient1(coefficient1), m_Coefficient2(coefficient2)
    {
    }
    void Execute() override { m_Renderer->SetFilterTexture(m_Use != 0, m_Texture, m_Coefficient1, m_Coefficient2); }
    const char* GetName() const override { return "CLensFlareManagerRenderCommandSetFilterTexture"; }

private:
    CLensFlareManagerRenderer* m_Renderer;
    u8 m_Use;
    TTextureHandle m_Texture;
    f32 m_Coefficient1;
    f32 m_Coefficient2;
};

class ClensFlareManagerRenderCommandDeleteAll final : public CRenderCommand
{
public:
    explicit ClensFlareManagerRenderCommandDeleteAll(CLensFlareManagerRenderer* renderer)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Renderer(renderer)
    {
    }
    void Execute() override { m_Renderer->DeleteAll(); }
    const char* GetName() const override { return "ClensFlareManagerRenderCommandDeleteAll"; }

private:
    CLensFlareManagerRenderer* m_Renderer;
};

} // namespace Kavu
