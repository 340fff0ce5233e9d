// The display's render commands. Each carries what its display operation
// needs and, on the render thread, applies it to the render interface.
// Texture pointers are borrowed: the producer holds the reference until the
// command is queued and deletion is deferred on the render thread, so ring
// order keeps them valid.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/display/kavu_flash_draw_state.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/scene/kavu_camera.h"

namespace Kavu
{

// A forward declaration is enough here because the commands store and pass descriptor pointers
// without looking inside them; code that dereferences one needs the full type.
class CTextureDescriptor;

// Carries no data, so its meaning comes from its place in the ring: commands queued before it run
// before it, later ones after.
class CDisplayRenderCommandBegin2D final : public CRenderCommand
{
public:
    CDisplayRenderCommandBegin2D() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    // Runs on the render thread some time after queueing, so it should work from what the command
    // carries and not from game-thread state, which may have moved on.
    void Execute() override;
    // Returns a string literal, so the pointer stays valid even after the command itself is
    // destroyed.
    const char* GetName() const override { return "CDisplayRenderCommandBegin2D"; }
};

class CDisplayRenderCommandEnd2D final : public CRenderCommand
{
public:
    CDisplayRenderCommandEnd2D() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandEnd2D"; }
};

// Both values travel in one command, so the render thread receives the switch and its interval
// together and cannot see a new one paired with an old one.
class CDisplayRenderCommandSetVSync final : public CRenderCommand
{
public:
    CDisplayRenderCommandSetVSync(bool vSync, u32 interval)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_VSync(vSync), m_Interval(interval)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetVSync"; }

private:
    bool m_VSync;
    // Stored as given, also when m_VSync is false; the constructor neither checks nor adjusts it.
    u32 m_Interval;
};

class CDisplayRenderCommandSetViewport final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetViewport(const SViewport& viewport)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Viewport(viewport)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetViewport"; }

private:
    // Held by value, so the caller may change or destroy its own viewport as soon as the command
    // is built.
    SViewport m_Viewport;
};

// Unlike CDisplayRenderCommandSetViewport it carries no rectangle, so the default is settled when
// Execute runs and not when the command is queued.
class CDisplayRenderCommandSetDefaultViewport final : public CRenderCommand
{
public:
    CDisplayRenderCommandSetDefaultViewport() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetDefaultViewport"; }
};

class CDisplayRenderCommandSetClearColor final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetClearColor(u32 colour) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Colour(colour)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetClearColor"; }

private:
    // Kept as the packed value the caller passed; no channel is reordered or converted on the way
    // in.
    u32 m_Colour;
};

class CDisplayRenderCommandEnableFog final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandEnableFog(bool on) : CRenderCommand(RENDER_COMMAND_DELETE), m_On(on) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandEnableFog"; }

private:
    bool m_On;
};

class CDisplayRenderCommandSetFogParam final : public CRenderCommand
{
public:
    CDisplayRenderCommandSetFogParam(u32 colour, f32 a, f32 b, f32 c)
        : CRenderCommand(RENDER_COMMAND_DELETE), m_Colour(colour), m_A(a), m_B(b), m_C(c)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetFogParam"; }

private:
    u32 m_Colour;
    f32 m_A;
    f32 m_B;
    f32 m_C;
};

// Carries the wanted state and not a toggle, so queueing the same value twice still asks for the
// same state.
class CDisplayRenderCommandSetDisableFilteringOn2D final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetDisableFilteringOn2D(bool on) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_On(on) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetDisableFilteringOn2D"; }

private:
    bool m_On;
};

class CDisplayRenderCommandSetInverseCullMode final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetInverseCullMode(bool on) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_On(on) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetInverseCullMode"; }

private:
    // The state to apply, fixed at construction; a later change needs a new command behind this
    // one in the ring.
    bool m_On;
};

class CDisplayRenderCommandSetCullingMode final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetCullingMode(s32 mode) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Mode(mode) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetCullingMode"; }

private:
    // The mode number is stored unchecked, so a value out of range passes through construction
    // unnoticed and reaches Execute.
    s32 m_Mode;
};

class CDisplayRenderCommandSetBlendingMode final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetBlendingMode(s32 mode) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Mode(mode) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetBlendingMode"; }

private:
    // Signed, like the sprite's blending mode, whose automatic value is -1; the constructor
    // neither resolves nor rejects a negative mode.
    s32 m_Mode;
};

class CDisplayRenderCommandSetClampingMode final : public CRenderCommand
{
public:
    // Both arguments are integers and convert silently, so swapped arguments still compile: the
    // mode comes first, then the sampler.
    CDisplayRenderCommandSetClampingMode(s32 mode, u32 sampler)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Mode(mode), m_Sampler(sampler)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetClampingMode"; }

private:
    s32 m_Mode;
    // One command names one sampler, so giving two samplers the same mode takes two commands.
    u32 m_Sampler;
};

class CDisplayRenderCommandSetFilteringMode final : public CRenderCommand
{
public:
    // Takes its arguments in the same order as CDisplayRenderCommandSetClampingMode, mode before
    // sampler; keep the two alike, since the compiler does not catch a swap.
    CDisplayRenderCommandSetFilteringMode(s32 mode, u32 sampler)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Mode(mode), m_Sampler(sampler)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetFilteringMode"; }

private:
    s32 m_Mode;
    u32 m_Sampler;
};

class CDisplayRenderCommandSetDepthBias final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetDepthBias(f32 bias) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Bias(bias) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetDepthBias"; }

private:
    // Stored without scaling or clamping, so the caller's value arrives at Execute unchanged.
    f32 m_Bias;
};

class CDisplayRenderCommandGrab final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandGrab(CTextureDescriptor* texture)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Texture(texture)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandGrab"; }

private:
    // Borrowed: the class declares no destructor of its own, so destroying the command releases
    // nothing. A producer that drops its reference before queueing breaks the lifetime rule.
    CTextureDescriptor* m_Texture;
};

// Target and clear choice are fixed together at queueing. Draws meant for the texture must follow
// this command in the ring and precede CDisplayRenderCommandEndRenderToTexture.
class CDisplayRenderCommandBeginRenderToTexture final : public CRenderCommand
{
public:
    CDisplayRenderCommandBeginRenderToTexture(CTextureDescriptor* texture, bool clear)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Texture(texture), m_Clear(clear)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandBeginRenderToTexture"; }

private:
    CTextureDescriptor* m_Texture;
    bool m_Clear;
};

// Names no texture, so it cannot tell which target it ends; it depends on the matching begin
// command having run earlier in the ring.
class CDisplayRenderCommandEndRenderToTexture final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandEndRenderToTexture(bool clearDepth)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_ClearDepth(clearDepth)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandEndRenderToTexture"; }

private:
    bool m_ClearDepth;
};

// Without a position or size there is no area to choose; CDisplayRenderCommandClearZBufferRect is
// the variant that carries one.
class CDisplayRenderCommandClearZBuffer final : public CRenderCommand
{
public:
    CDisplayRenderCommandClearZBuffer() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandClearZBuffer"; }
};

class CDisplayRenderCommandClearZBufferRect final : public CRenderCommand
{
public:
    // Takes a position and an extent, not two corners: the area from (10, 20) to (40, 60) is
    // passed as (10, 20) and (30, 40). Both have the same type, so a swap compiles.
    CDisplayRenderCommandClearZBufferRect(const CKVector2& position, const CKVector2& size)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Position(position), m_Size(size)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandClearZBufferRect"; }

private:
    CKVector2 m_Position;
    CKVector2 m_Size;
};

// Brings its own colour, so a caller can clear to a chosen colour without queueing
// CDisplayRenderCommandSetClearColor first.
class CDisplayRenderCommandClearBackBuffer final : public CRenderCommand
{
public:
    CDisplayRenderCommandClearBackBuffer(u32 colour, bool clearDepth)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Colour(colour), m_ClearDepth(clearDepth)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandClearBackBuffer"; }

private:
    u32 m_Colour;
    bool m_ClearDepth;
};

// Carries no dimensions, so the size to return to must be known on the render side when Execute
// runs.
class CDisplayRenderCommandSwitchToNormalRenderSize final : public CRenderCommand
{
public:
    CDisplayRenderCommandSwitchToNormalRenderSize() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSwitchToNormalRenderSize"; }
};

// Hands the line gradient to the render interface's Flash drawing.
class CDisplayRenderCommandFlashInit final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandFlashInit(CTextureDescriptor* gradient)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Gradient(gradient)
    {
    }
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandFlashInit"; }

private:
    // Borrowed like the other texture pointers here; the command adds no reference and has no
    // destructor to drop one.
    CTextureDescriptor* m_Gradient;
};

// Holds no mask number or depth, so the three mask commands get their meaning from the order in
// which they are queued.
class CDisplayRenderCommandFlashBeginMask final : public CRenderCommand
{
public:
    CDisplayRenderCommandFlashBeginMask() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandFlashBeginMask"; }
};

class CDisplayRenderCommandFlashEndMask final : public CRenderCommand
{
public:
    CDisplayRenderCommandFlashEndMask() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandFlashEndMask"; }
};

class CDisplayRenderCommandFlashDisableMask final : public CRenderCommand
{
public:
    CDisplayRenderCommandFlashDisableMask() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandFlashDisableMask"; }
};

// A whole camera, copied from a camera node already brought up to date.
class CDisplayRenderCommandSetCamera final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSetCamera(CCamera* source);
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSetCamera"; }

private:
    // A full object and not a pointer, so the game thread can go on moving the source node while
    // this command waits in the ring.
    CCamera m_Camera;
};

// The file name in 260 bytes, zero-terminated.
class CDisplayRenderCommandScreenshot final : public CRenderCommand
{
public:
    // Counts the terminator, so at most 259 characters of a name fit.
    static constexpr u32 NAME_SIZE = 260;
    explicit CDisplayRenderCommandScreenshot(const char* name);
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandScreenshot"; }

private:
    // Stored inside the command, so the caller's string need not outlive construction and no
    // separate buffer has to be freed.
    char m_FileName[NAME_SIZE];
};

// A 2-D line strip; the point buffer is freed after drawing.
class CDisplayRenderCommandRenderPolyLine2D final : public CRenderCommand
{
public:
    // Takes over the points buffer: the pointer is stored, not its contents, so the caller must
    // not free, reuse or change the buffer afterwards.
    CDisplayRenderCommandRenderPolyLine2D(CKVector2* points, u32 count, u32 colour, bool closed)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Points(points), m_Count(count), m_Colour(colour), m_Closed(closed)
    {
    }
    // Overridden because this command owns m_Points, unlike the texture commands, whose pointers
    // are borrowed.
    ~CDisplayRenderCommandRenderPolyLine2D() override;
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandRenderPolyLine2D"; }

private:
    CKVector2* m_Points;
    u32 m_Count;
    u32 m_Colour;
    bool m_Closed;
};

// One Flash primitive: a copy of the draw state and its own vertex buffer.
class CDisplayRenderCommandRenderFlashDrawPrimitive final : public CRenderCommand
{
public:
    // Copies the state but keeps the vertex pointer. The display can therefore alter its draw
    // state for the next primitive at once, while each command needs a vertex buffer that nobody
    // else uses or frees.
    CDisplayRenderCommandRenderFlashDrawPrimitive(const SFlashDrawState& state, u32 type, SSpriteVertex* vertices,
                                                  u32 count)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_State(state), m_Type(type), m_Vertices(vertices), m_Count(count)
    {
    }
    // Concerns the owned vertex buffer; the texture pointer inside m_State stays borrowed and is
    // not this command's to release.
    ~CDisplayRenderCommandRenderFlashDrawPrimitive() override;
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandRenderFlashDrawPrimitive"; }

private:
    // The copy freezes matrices, colours and line settings as they were at queueing, but its
    // m_Texture still points to the shared descriptor.
    SFlashDrawState m_State;
    u32 m_Type;
    SSpriteVertex* m_Vertices;
    u32 m_Count;
};

} // namespace Kavu
