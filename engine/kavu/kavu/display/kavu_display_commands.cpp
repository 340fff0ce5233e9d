/*
 * Carries out display commands on the render interface singleton, using the values stored in the
 * command when it was built. State commands write a value into the interface and, where needed,
 * call its apply step afterwards; drawing, clearing and target commands mostly forward their
 * arguments. Texture commands carry a descriptor that is turned into a texture at execution, and
 * the polyline and Flash commands own a heap array that they free once drawn or when destroyed.
 */
#include "kavu/display/kavu_display_commands.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/memory/jx_memory.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <algorithm>
#include <cstring>

namespace Kavu
{

namespace
{
CRenderInterface& CommandRi()
{
    // Dereferenced unchecked, so the render interface must exist before a command executes.
    return *CRenderInterface::GetInstance();
}

// Looks the texture up when the command runs, not when it is built; a null descriptor gives a null
// texture.
CTexture* ShownTexture(CTextureDescriptor* descriptor)
{
    return descriptor != nullptr ? descriptor->GetShownTexture() : nullptr;
}
} // namespace

void CDisplayRenderCommandBegin2D::Execute()
{
    CommandRi().Enter2D();
}

void CDisplayRenderCommandEnd2D::Execute()
{
    CommandRi().Leave2D();
}

void CDisplayRenderCommandSetVSync::Execute()
{
    // ApplyVSync takes no arguments, so both fields have to be stored before the call.
    CommandRi().m_VSync = m_VSync;
    CommandRi().m_SwapInterval = m_Interval;
    CommandRi().ApplyVSync();
}

CDisplayRenderCommandSetCamera::CDisplayRenderCommandSetCamera(CCamera* source) : CRenderCommand(RENDER_COMMAND_DISPLAY)
{
    // Copies the camera while the command is being built, so Execute reads this copy and not the
    // source.
    m_Camera.CopyFrom(source);
}

void CDisplayRenderCommandSetCamera::Execute()
{
    CommandRi().m_Camera.CopyFrom(&m_Camera);
    CommandRi().ApplyCamera();
}

void CDisplayRenderCommandSetViewport::Execute()
{
    CommandRi().m_CurrentViewport = m_Viewport;
    CommandRi().ApplyViewport();
}

void CDisplayRenderCommandSetDefaultViewport::Execute()
{
    // Reads the interface's own default at execution time, so the command needs no viewport of its
    // own.
    CommandRi().m_CurrentViewport = CommandRi().m_DefaultViewport;
    CommandRi().ApplyViewport();
}

void CDisplayRenderCommandSetClearColor::Execute()
{
    CommandRi().m_ClearColour = m_Colour;
}

void CDisplayRenderCommandEnableFog::Execute()
{
    CommandRi().m_FogEnabled = m_On;
}

void CDisplayRenderCommandSetFogParam::Execute()
{
    CRenderInterface& ri = CommandRi();
    ri.m_FogColour = m_Colour;
    // The divisor is held to at least 1, which avoids dividing by zero: m_B 0.5 with m_A 200 gives
    // 0.0025, and with m_A 0 gives 0.5.
    ri.m_FogParameters[0] = m_B / std::max(m_A, 1.0f);
    ri.m_FogParameters[1] = m_C;
    ri.m_FogParameters[2] = 0.0f;
    ri.m_FogParameters[3] = 0.0f;
}

void CDisplayRenderCommandSetDisableFilteringOn2D::Execute()
{
    CommandRi().m_NoFilteringIn2D = m_On;
}

void CDisplayRenderCommandSetInverseCullMode::Execute()
{
    CommandRi().m_InverseCulling = m_On;
    // Sends the unchanged mode again so that the new inversion reaches it; going through the
    // culling command could skip it as already set.
    CommandRi().SetCullingMode(CommandRi().m_CullingMode);
}

void CDisplayRenderCommandSetCullingMode::Execute()
{
    CRenderInterface& ri = CommandRi();
    // A bit test, not a comparison: with mode 2 current, another 2 is skipped, 1 shares no bit and
    // is applied, and 0 always passes.
    if ((ri.m_CullingMode & m_Mode) == 0)
    {
        ri.m_CullingMode = m_Mode;
        ri.SetCullingMode(m_Mode);
    }
}

void CDisplayRenderCommandSetBlendingMode::Execute()
{
    CRenderInterface& ri = CommandRi();
    // Same bit-overlap test as for culling, here against the stored blending mode.
    if ((ri.m_BlendingMode & m_Mode) == 0)
    {
        ri.m_BlendingMode = m_Mode;
        ri.SetBlendingMode(m_Mode);
    }
}

void CDisplayRenderCommandSetClampingMode::Execute()
{
    CRenderInterface& ri = CommandRi();
    // The range check must come first, as it guards the array index; an out-of-range sampler is
    // ignored, and so is a mode the sampler already has.
    if (m_Sampler < CRenderInterface::STAGE_COUNT && ri.m_ClampingMode[m_Sampler] != m_Mode)
    {
        ri.m_ClampingMode[m_Sampler] = m_Mode;
        ri.SetClampingMode(m_Mode, m_Sampler);
    }
}

void CDisplayRenderCommandSetFilteringMode::Execute()
{
    CRenderInterface& ri = CommandRi();
    if (m_Sampler < CRenderInterface::STAGE_COUNT && ri.m_FilteringMode[m_Sampler] != m_Mode)
    {
        ri.m_FilteringMode[m_Sampler] = m_Mode;
        ri.SetFilteringMode(m_Mode, m_Sampler);
    }
}

void CDisplayRenderCommandSetDepthBias::Execute()
{
    CommandRi().SetDepthBias(m_Bias);
}

void CDisplayRenderCommandGrab::Execute()
{
    CTextureHandle texture(ShownTexture(m_Texture));
    CommandRi().Grab(&texture, false, false);
}

void CDisplayRenderCommandBeginRenderToTexture::Execute()
{
    CTextureHandle texture(ShownTexture(m_Texture));
    CommandRi().BeginRenderToTexture(&texture, m_Clear);
}

void CDisplayRenderCommandEndRenderToTexture::Execute()
{
    CommandRi().EndRenderToTexture(m_ClearDepth);
}

void CDisplayRenderCommandClearZBuffer::Execute()
{
    CommandRi().ClearZBuffer();
}

void CDisplayRenderCommandClearZBufferRect::Execute()
{
    CommandRi().ClearZBufferRect(m_Position, m_Size);
}

void CDisplayRenderCommandClearBackBuffer::Execute()
{
    CommandRi().ClearBackBuffer(m_Colour, m_ClearDepth);
}

void CDisplayRenderCommandSwitchToNormalRenderSize::Execute()
{
    CommandRi().SwitchToNormalRenderSize();
}

CDisplayRenderCommandScreenshot::CDisplayRenderCommandScreenshot(const char* name)
    : CRenderCommand(RENDER_COMMAND_DISPLAY), m_FileName{}
{
    // Longer names are cut to NAME_SIZE - 1 characters; the zeroed buffer then supplies the
    // terminator. The name must not be null.
    const size_t length = std::min<size_t>(std::strlen(name), NAME_SIZE - 1);
    std::memcpy(m_FileName, name, length);
}

void CDisplayRenderCommandScreenshot::Execute()
{
    char path[NAME_SIZE];
    if (!KFileResolvePath(m_FileName, 0, path, sizeof(path)))
    {
        // An unresolved path drops the screenshot without any report.
        return;
    }
    CommandRi().Screenshot(path);
}

CDisplayRenderCommandRenderPolyLine2D::~CDisplayRenderCommandRenderPolyLine2D()
{
    // Covers a command destroyed without having run; after Execute the pointer is already null.
    KMemory::Free(m_Points);
}

void CDisplayRenderCommandRenderPolyLine2D::Execute()
{
    CommandRi().DrawPolyLine2D(m_Points, m_Count, m_Colour, m_Closed);
    KMemory::Free(m_Points);
    // Keeps the destructor from freeing the same block again.
    m_Points = nullptr;
}

void CDisplayRenderCommandFlashInit::Execute()
{
    CTextureHandle gradient(ShownTexture(m_Gradient));
    CommandRi().FlashInit(&gradient);
}

CDisplayRenderCommandRenderFlashDrawPrimitive::~CDisplayRenderCommandRenderFlashDrawPrimitive()
{
    KMemory::Free(m_Vertices);
}

void CDisplayRenderCommandRenderFlashDrawPrimitive::Execute()
{
    CommandRi().FlashDrawPrimitive(&m_State, m_Type, m_Vertices, m_Count);
    KMemory::Free(m_Vertices);
    m_Vertices = nullptr;
    // Drops the texture pointer with the vertices, so nothing can reach the texture through a
    // command that has already run.
    m_State.m_Texture = nullptr;
}

void CDisplayRenderCommandFlashBeginMask::Execute()
{
    CommandRi().FlashBeginMask();
}

void CDisplayRenderCommandFlashEndMask::Execute()
{
    CommandRi().FlashEndMask();
}

void CDisplayRenderCommandFlashDisableMask::Execute()
{
    CommandRi().FlashDisableMask();
}

} // namespace Kavu
