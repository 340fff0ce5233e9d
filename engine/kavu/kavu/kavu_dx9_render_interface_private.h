// The device objects of KavuDx9::CRenderInterface, shared by its two
// source files.
#pragma once

#include "host/gfx/device.h"
#include "kavu/kavu_dx9_render_interface.h"

#include <vector>

namespace KavuDx9
{

namespace Gfx = JxHost::Gfx;

// Defined ahead of SDeviceObjects because that struct owns one through a unique_ptr, whose
// implicit destruction needs the complete type. It holds its owner by reference, so it must not
// outlive the render interface. The register arrays start at zero, ten rows of four floats for the
// vertex side and two for the pixel side.
class CRenderInterface::CFlashProgram final : public KavuHD::IFlashEffect
{
public:
    explicit CFlashProgram(CRenderInterface& owner) : m_Owner(owner) {}
    bool Create();
    bool SetFloats(u32 nameHash, const f32* values, u32 count) override;
    bool SetBool(u32 nameHash, bool value) override;
    bool SetTexture(u32 nameHash, Kavu::CTexture* texture) override;
    void BeginPass() override;

private:
    CRenderInterface& m_Owner;
    Gfx::Ref<Gfx::Shader> m_Vertex;
    Gfx::Ref<Gfx::Shader> m_Pixel;
    f32 m_VertexRegisters[10][4] = {};
    f32 m_PixelRegisters[2][4] = {};
    bool m_UseTexGen = false;
    bool m_UseDiffuseTexture = false;
    // A plain pointer that holds no reference, unlike the two shaders.
    Kavu::CTexture* m_Texture = nullptr;
};

struct CRenderInterface::SDeviceObjects
{
    // Declared first so that it is destroyed last: members go in reverse order, and the buffers,
    // shaders and surfaces below drop their references before the device drops this one.
    Gfx::Ref<Gfx::Device> m_Device;
    Gfx::PresentParams m_PresentParams;
    u32 m_TargetWidth = 1;
    u32 m_TargetHeight = 1;
    Gfx::Ref<Gfx::Texture> m_ResolveTexture;
    Gfx::Ref<Gfx::Surface> m_RenderSurface;
    Gfx::Ref<Gfx::Surface> m_ResolveSurface;
    Gfx::Ref<Gfx::Surface> m_StencilSurface;
    Gfx::Ref<Gfx::Surface> m_StencilSurfaceAA;
    Gfx::Ref<Gfx::Surface> m_DownscaledZBuffer;
    Gfx::Ref<Gfx::Surface> m_BackBuffer;
    Gfx::Ref<Gfx::Surface> m_OldRenderTarget;
    Gfx::Ref<Gfx::Surface> m_OldDepthSurface;
    Gfx::Ref<Gfx::Texture> m_GrabZRenderingTexture;
    Gfx::Ref<Gfx::Surface> m_GrabZSurface;
    Gfx::Ref<Gfx::VertexBuffer> m_GrabVertexBuffer;
    Gfx::Ref<Gfx::VertexBuffer> m_VertexBufferBillboard3D;
    Gfx::Ref<Gfx::IndexBuffer> m_IndexBufferBillboard;
    Gfx::Ref<Gfx::Shader> m_SpriteVS;
    Gfx::Ref<Gfx::Shader> m_SpritePS;
    Gfx::Ref<Gfx::Shader> m_SpriteNoTexPS;
    Gfx::Ref<Gfx::Shader> m_SpriteDepthPS;
    Gfx::Ref<Gfx::Shader> m_LineVS;
    Gfx::Ref<Gfx::Shader> m_LinePS;
    Gfx::Ref<Gfx::VertexLayout> m_SpriteLayout;
    Gfx::Ref<Gfx::Fence> m_Query;
    // This pointer and m_Depth hold no reference, so the surface has to be kept alive elsewhere
    // for as long as it is recorded here.
    Gfx::Surface* m_Target = nullptr; // what is bound as render target 0
    Gfx::Surface* m_Depth = nullptr;
    // Sixteen-bit indices reach 65536 vertices, which at four vertices per quad is 16384 quads.
    std::vector<u16> m_QuadIndices;
    std::vector<Kavu::SSpriteVertex> m_Scratch;
    std::unique_ptr<CFlashProgram> m_Flash;
};

} // namespace KavuDx9
