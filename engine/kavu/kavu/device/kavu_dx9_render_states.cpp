// Render-state mapping, the built-in sprite programs and the 2-D drawing
// of KavuDx9::CRenderInterface.
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/device/kavu_dx9_render_interface_private.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace KavuDx9
{

namespace
{
// Maps the interface's numeric states onto the graphics device and draws 2-D sprites, polylines
// and 3-D debug lines from caller-owned vertex arrays. The mapping methods translate a mode number
// into device calls, while the drawing methods compare that number with a cached member first and
// update the member themselves. Depth and stencil setters work differently: they store one field
// and resend the whole group through ApplyDepth or ApplyStencil. Shader constants pass through
// SetVertexShaderConstants, which keeps the effect device's register copy in step.
// CreateSpriteShaders has to succeed before the sprite paths have programs to bind.
constexpr u32 STATES_SPRITE_STRIDE = sizeof(Kavu::SSpriteVertex);

// Constant names of the programs, given their registers and sampler.
const char SPRITE_NAMES[] = "#define ScreenSize C(214)\n#define Diffuse s0\n";

// Positions arrive in pixels with y pointing down and leave in clip space. With a ScreenSize of
// 1280 by 720, pixel (0, 0) becomes (-1, 1) and pixel (640, 360) becomes (0, 0). ScreenSize
// therefore has to match the current viewport before a draw, or sprites are scaled wrongly.
const char SPRITE_VS[] = "void vs_main() {\n"
                         "  dx_OutPosition = vec4(2.0 * dx_Position.x / ScreenSize.x - 1.0,\n"
                         "                        1.0 - 2.0 * dx_Position.y / ScreenSize.y, 0.0, 1.0);\n"
                         "  dx_VColor0 = dx_Color0;\n"
                         "  dx_VTex[0] = dx_TexCoord0;\n"
                         "}\n";
const char SPRITE_PS[] = "uniform sampler2D s0;\n"
                         "void ps_main() { dx_FragColor = texture(Diffuse, dx_VTex[0].xy) * dx_VColor0; }\n";
// Nearly transparent pixels are discarded, so they leave depth and stencil untouched as well as
// colour.
const char SPRITE_NOTEX_PS[] = "void ps_main() {\n"
                               "  if (dx_VColor0.a < 0.001) discard;\n"
                               "  dx_FragColor = dx_VColor0;\n"
                               "}\n";
// Copies the red channel of the bound texture into the depth buffer. The colour output is a
// constant zero, so only the depth result carries information.
const char SPRITE_DEPTH_PS[] = "uniform sampler2D s0;\n"
                               "void ps_main() {\n"
                               "  dx_FragColor = vec4(0.0);\n"
                               "  gl_FragDepth = texture(Diffuse, dx_VTex[0].xy).r;\n"
                               "}\n";

// Packs shader source behind a 12-byte header: a four-byte tag, the stage number in native byte
// order, and four bytes left zero by the vector's initialisation. The text follows without a
// terminating null, so its length has to come from the buffer size.
std::vector<u8> Payload(u32 stage, const char* names, const char* body)
{
    const std::string text = std::string(names) + body;
    std::vector<u8> bytes(12 + text.size());
    std::memcpy(bytes.data(), "KGLS", 4);
    std::memcpy(bytes.data() + 4, &stage, 4);
    std::memcpy(bytes.data() + 12, text.data(), text.size());
    return bytes;
}

// Stage 0 builds a vertex shader and every other value a pixel shader. The code buffer is local
// and is freed on return, so it is valid only during the create call.
Gfx::Result MakeShader(Gfx::Device& device, u32 stage, const char* names, const char* body, Gfx::Ref<Gfx::Shader>* out)
{
    const std::vector<u8> code = Payload(stage, names, body);
    return stage == 0 ? device.CreateVertexShader(code.data(), code.size(), out)
                      : device.CreatePixelShader(code.data(), code.size(), out);
}

// The numbers start at 0 for Never, one below the Direct3D 9 enumeration, so D3DCMP values can't
// be passed in directly. For example 2 gives Equal; 7 and everything above it gives Always.
Gfx::Cmp ToComparison(u32 value)
{
    static const Gfx::Cmp table[7] = {Gfx::Cmp::Never,   Gfx::Cmp::Less,     Gfx::Cmp::Equal,       Gfx::Cmp::LessEqual,
                                      Gfx::Cmp::Greater, Gfx::Cmp::NotEqual, Gfx::Cmp::GreaterEqual};
    return value < 7 ? table[value] : Gfx::Cmp::Always;
}

// Also counted from 0, with Keep first: 3 gives the saturating increment and 6 the wrapping one.
// Values outside the table fall back to Keep, which leaves the stencil unchanged.
Gfx::StencilOp ToStencilOp(u32 value)
{
    static const Gfx::StencilOp table[8] = {Gfx::StencilOp::Keep,    Gfx::StencilOp::Zero,    Gfx::StencilOp::Replace,
                                            Gfx::StencilOp::IncrSat, Gfx::StencilOp::DecrSat, Gfx::StencilOp::Invert,
                                            Gfx::StencilOp::Incr,    Gfx::StencilOp::Decr};
    return value < 8 ? table[value] : Gfx::StencilOp::Keep;
}

constexpr u32 STATES_HASH_DIFFUSE_COLOR = KCRC32::Hash("DiffuseColor");

} // namespace

bool CRenderInterface::CreateSpriteShaders()
{
    SDeviceObjects& o = *m_Objects;
    Gfx::Device& d = *o.m_Device;
    CheckError(__FILE__, __LINE__, s32(MakeShader(d, 0, SPRITE_NAMES, SPRITE_VS, &o.m_SpriteVS)),
               "CreateVertexShader(s_sprite2d_xvu)");
    CheckError(__FILE__, __LINE__, s32(MakeShader(d, 1, SPRITE_NAMES, SPRITE_PS, &o.m_SpritePS)),
               "CreatePixelShader(s_sprite2d_xpu)");
    CheckError(__FILE__, __LINE__, s32(MakeShader(d, 1, SPRITE_NAMES, SPRITE_NOTEX_PS, &o.m_SpriteNoTexPS)),
               "CreatePixelShader(s_sprite2dnotex_xpu)");
    CheckError(__FILE__, __LINE__, s32(MakeShader(d, 1, SPRITE_NAMES, SPRITE_DEPTH_PS, &o.m_SpriteDepthPS)),
               "CreatePixelShader(s_sprite2ddepth_xpu)");
    // Success is judged by the four references, so one program that could not be made is enough to
    // return false.
    return o.m_SpriteVS && o.m_SpritePS && o.m_SpriteNoTexPS && o.m_SpriteDepthPS;
}

// ---- state mapping ----------------------------------------------------------

void CRenderInterface::SetCullingMode(s32 mode)
{
    // Only the device is changed here; m_CullingMode is left to the caller, and a caller that
    // forgets it makes later cache comparisons wrong. m_InverseCulling swaps the two windings but
    // has no effect on mode 1. Unlisted modes keep the previous device state.
    Gfx::Device& d = *m_Objects->m_Device;
    switch (mode)
    {
    case 1:
        d.SetCull(Gfx::Cull::None);
        break;
    case 2:
        d.SetCull(m_InverseCulling ? Gfx::Cull::CCW : Gfx::Cull::CW);
        break;
    case 4:
        d.SetCull(m_InverseCulling ? Gfx::Cull::CW : Gfx::Cull::CCW);
        break;
    default:
        break;
    }
}

// Each listed mode sets both blending and alpha test, so nothing of the previous mode remains. The
// modes are single bits, which SetSpriteStates relies on when it compares them with a bitwise and.
// An unlisted value, including a combination of bits, changes nothing on the device.
void CRenderInterface::SetBlendingMode(s32 mode)
{
    using B = Gfx::Blend;
    Gfx::Device& d = *m_Objects->m_Device;
    auto blend = [&d](B src, B dst) { d.SetBlend(true, src, dst); };
    // The comparison is strictly greater: with a reference of 128, an alpha of 128 is rejected and
    // 129 passes.
    auto test = [&d](bool on, u32 reference) { d.SetAlphaTest(on, Gfx::Cmp::Greater, reference); };
    switch (mode)
    {
    case 1:
        d.SetBlend(false, B::One, B::Zero);
        test(false, 0);
        break;
    case 2:
        d.SetBlend(false, B::One, B::Zero);
        test(true, 128);
        break;
    case 4:
        blend(B::SrcAlpha, B::InvSrcAlpha);
        test(false, 0);
        break;
    case 8:
    case 2048:
        blend(B::SrcAlpha, B::One);
        test(false, 0);
        break;
    case 16:
        blend(B::Zero, B::SrcColor);
        test(false, 0);
        break;
    case 32:
        blend(B::SrcAlpha, B::InvSrcAlpha);
        test(true, 1);
        break;
    case 64:
        blend(B::One, B::InvSrcAlpha);
        test(true, 128);
        break;
    case 128:
        // Alpha gets its own factors here: the source adds nothing and the target keeps its alpha
        // times one minus source alpha. A target alpha of 1.0 under a source alpha of 0.25 ends as
        // 0.75, while colour blends as in mode 4.
        d.SetBlend(true, B::SrcAlpha, B::InvSrcAlpha, true, B::Zero, B::InvSrcAlpha);
        test(false, 0);
        break;
    case 256:
        blend(B::One, B::SrcAlpha);
        test(false, 0);
        break;
    case 512:
        blend(B::SrcAlpha, B::One);
        test(true, 128);
        break;
    case 1024:
        blend(B::One, B::InvSrcAlpha);
        test(false, 0);
        break;
    default:
        break;
    }
}

// Modes 2 and 3 differ only in the third filter, which mode 2 turns off. Unlike the culling and
// blending mappings, an unknown mode is not ignored but sets all three filters to None.
void CRenderInterface::SetFilteringMode(s32 mode, u32 stage)
{
    using F = Gfx::Filter;
    Gfx::Device& d = *m_Objects->m_Device;
    switch (mode)
    {
    case 1:
        d.SetSamplerFilter(stage, F::Point, F::Point, F::None);
        break;
    case 2:
        d.SetSamplerFilter(stage, F::Linear, F::Linear, F::None);
        break;
    case 3:
        d.SetSamplerFilter(stage, F::Linear, F::Linear, F::Linear);
        break;
    case 4:
        d.SetSamplerFilter(stage, F::Anisotropic, F::Linear, F::Linear, 16);
        break;
    default:
        d.SetSamplerFilter(stage, F::None, F::None, F::None);
        break;
    }
}

// One address mode is used for all three texture coordinates. Anything other than 0 or 1, negative
// values included, clamps.
void CRenderInterface::SetClampingMode(s32 mode, u32 stage)
{
    const Gfx::Address a = mode == 0 ? Gfx::Address::Wrap : mode == 1 ? Gfx::Address::Mirror : Gfx::Address::Clamp;
    m_Objects->m_Device->SetSamplerAddress(stage, a, a, a);
}

void CRenderInterface::SetFillMode(s32 mode)
{
    m_Objects->m_Device->SetFill(mode == 0 ? Gfx::Fill::Point : mode == 1 ? Gfx::Fill::Wireframe : Gfx::Fill::Solid);
}

// The depth stage stays enabled even when testing is off, and Always stands in for the test.
// Switching the stage off would also stop depth writes, so write and test could no longer be
// chosen independently.
void CRenderInterface::ApplyDepth()
{
    m_Objects->m_Device->SetDepth(true, m_DepthWriteOn, m_DepthTestOn ? Gfx::Cmp::LessEqual : Gfx::Cmp::Always);
}

void CRenderInterface::SetDepthWrite(bool on)
{
    m_DepthWriteOn = on;
    ApplyDepth();
}

void CRenderInterface::SetDepthTest(bool on)
{
    m_DepthTestOn = on;
    ApplyDepth();
}

void CRenderInterface::SetDepthBias(f32 bias)
{
    m_Objects->m_Device->SetDepthBias(bias);
}

// Sends the complete stencil group from m_Stencil, so a setter that changes one field can't lose
// the others. The device call takes the operations in the order fail, depth fail, pass, which
// differs from SetStencil's pass, fail, depth fail.
void CRenderInterface::ApplyStencil()
{
    const SStencilState& s = m_Stencil;
    m_Objects->m_Device->SetStencil(s.m_On, ToComparison(s.m_Comparison), s.m_Reference, s.m_ReadMask, s.m_WriteMask,
                                    ToStencilOp(s.m_Fail), ToStencilOp(s.m_DepthFail), ToStencilOp(s.m_Pass));
}

void CRenderInterface::SetStencilEnable(bool on)
{
    m_Stencil.m_On = on;
    ApplyStencil();
}

void CRenderInterface::SetStencilFunc(u32 comparison)
{
    m_Stencil.m_Comparison = comparison;
    ApplyStencil();
}

void CRenderInterface::SetStencilPass(u32 operation)
{
    m_Stencil.m_Pass = operation;
    ApplyStencil();
}

void CRenderInterface::SetStencilFail(u32 operation)
{
    m_Stencil.m_Fail = operation;
    ApplyStencil();
}

void CRenderInterface::SetStencilZFail(u32 operation)
{
    m_Stencil.m_DepthFail = operation;
    ApplyStencil();
}

void CRenderInterface::SetStencilRef(u8 reference)
{
    m_Stencil.m_Reference = reference;
    ApplyStencil();
}

void CRenderInterface::SetStencilWriteMask(u8 mask)
{
    m_Stencil.m_WriteMask = mask;
    ApplyStencil();
}

void CRenderInterface::SetStencilMask(u8 mask)
{
    m_Stencil.m_ReadMask = mask;
    ApplyStencil();
}

void CRenderInterface::SetStencil(bool enable, u32 comparison, u32 pass, u32 fail, u32 depthFail, u8 reference, u8 mask,
                                  u8 writeMask)
{
    // The state is filled by position, so reordering the fields of SStencilState would silently
    // mix up these values, several of which share a type.
    m_Stencil = SStencilState{enable, comparison, pass, fail, depthFail, reference, mask, writeMask};
    m_StencilEnabled = enable;
    ApplyStencil();
}

// Nested masks clip to their intersection: a mask level is drawn only where
// every outer level passed, and raises the stencil there by one.
void CRenderInterface::FlashBeginMask()
{
    // The reference is the number of masks already open, capped at 255 because it has eight bits;
    // without the cap, depth 256 would wrap to 0 and match unmasked pixels.
    const u8 outer = u8(std::min<u32>(m_FlashMaskDepth, 255));
    ++m_FlashMaskDepth;
    // Equal with a saturating increment on pass. The first mask tests against 0 and leaves 1; a
    // second one tests against 1 and leaves 2, but only inside the first.
    SetStencil(true, 2, 3, 0, 0, outer, 255, 255);
    // Mask shapes mark the stencil without showing on screen; FlashEndMask turns colour writes
    // back on.
    m_Objects->m_Device->SetColorWriteMask(0);
}

// Switches from drawing the mask to drawing what it clips. Content passes only where the stencil
// equals the full nesting depth, such as 2 after two masks, and Keep leaves the levels intact. The
// depth is not lowered here; only FlashDisableMask resets it.
void CRenderInterface::FlashEndMask()
{
    SetStencil(true, 2, 0, 0, 0, u8(std::min<u32>(m_FlashMaskDepth, 255)), 255, 255);
    m_Objects->m_Device->SetColorWriteMask(0xF);
}

// The stencil is cleared with the mask gone, so the next mask starts from an
// empty one instead of testing against the old mask's pixels.
void CRenderInterface::FlashDisableMask()
{
    // Comparison 8 lies beyond the table in ToComparison and so means Always.
    SetStencil(false, 8, 0, 0, 0, 0, 255, 255);
    // The clear is skipped when no mask was begun or the target has no stencil bits. The depth is
    // read here, so it may be zeroed only afterwards.
    if (m_FlashMaskDepth != 0 && m_StencilBits > 0)
    {
        m_Objects->m_Device->Clear(0, nullptr, Gfx::ClearStencil, 0, 1.0f, 0);
    }
    m_FlashMaskDepth = 0;
}

// Unpacks the colour from alpha in the top byte into red, green, blue, alpha floats; 0xFF800000
// becomes about (0.5, 0, 0, 1).
void CRenderInterface::UploadFog()
{
    const u32 c = m_FogColour;
    const f32 colour[4] = {f32((c >> 16) & 0xFF) / 255.0f, f32((c >> 8) & 0xFF) / 255.0f, f32(c & 0xFF) / 255.0f,
                           f32(c >> 24) / 255.0f};
    f32 parameters[4] = {m_FogParameters[0], m_FogParameters[1], m_FogParameters[2], m_FogParameters[3]};
    if (!m_FogEnabled)
    {
        // Fog is switched off by zeroing the second parameter in a local copy, so m_FogParameters
        // survives for when fog is enabled again.
        parameters[1] = 0.0f;
    }
    SetVertexShaderConstants(VS_FOG_COLOUR, colour, 1);
    SetVertexShaderConstants(VS_FOG_PARAMETERS, parameters, 1);
}

void CRenderInterface::ApplyViewport()
{
    const Kavu::SViewport& v = m_CurrentViewport;
    Gfx::Device& d = *m_Objects->m_Device;
    d.SetViewport(Gfx::Viewport{v.m_X, v.m_Y, v.m_Width, v.m_Height, v.m_MinZ, v.m_MaxZ});
    // A zero width or height is raised to 1 to keep the divisions below finite.
    const f32 w = f32(std::max(1u, v.m_Width)), h = f32(std::max(1u, v.m_Height));
    if (IsIn2D())
    {
        // The 2-D view matrix depends on the viewport size, so a change of viewport while in 2-D
        // has to rebuild what Begin2D set. At width 800, x = 400 maps to 400 * 2 / 800 - 1 = 0.
        const f32 view[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        d.SetTransform(Gfx::Transform::View, view);
    }
    SetScreenSize(f32(v.m_Width), f32(v.m_Height));
}

void CRenderInterface::ApplyVSync()
{
    if (!m_Objects->m_Device)
    {
        return; // set again when the device arrives
    }
    static const Gfx::PresentInterval intervals[5] = {Gfx::PresentInterval::Default, Gfx::PresentInterval::One,
                                                      Gfx::PresentInterval::Two, Gfx::PresentInterval::Three,
                                                      Gfx::PresentInterval::Four};
    // The device falls back to 1 when the driver refuses a longer interval.
    const Gfx::PresentInterval interval =
        m_VSync ? intervals[std::min<u32>(std::max<u32>(m_SwapInterval, 1), 4)] : Gfx::PresentInterval::Immediate;
    m_Objects->m_Device->SetSwapInterval(interval);
}

// Sends the camera twice: to the device transforms in the matrices' own layout, and to the shader
// registers transposed. Changing one path without the other would make the two kinds of drawing
// disagree. Scene time goes along in seconds, so 1500 ms arrives as 1.5.
void CRenderInterface::ApplyCamera()
{
    Gfx::Device& d = *m_Objects->m_Device;
    const Kavu::CFrustum& frustum = m_Camera.GetFrustum();
    const CKMatrix4& view = frustum.GetViewMatrix();
    const CKMatrix4& projection = frustum.GetProjectionMatrix();
    d.SetTransform(Gfx::Transform::View, view.m);
    d.SetTransform(Gfx::Transform::Projection, projection.m);
    const CKVector3 position = m_Camera.GetWorldPosition();
    const f32 camera[4] = {position.x, position.y, position.z, 0.0f};
    SetVertexShaderConstants(VS_CAMERA_POSITION, camera, 1);
    f32 transposed[16];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            transposed[c * 4 + r] = projection.m[r * 4 + c];
        }
    }
    SetVertexShaderConstants(VS_PROJECTION, transposed, 4);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            transposed[c * 4 + r] = view.m[r * 4 + c];
        }
    }
    SetVertexShaderConstants(VS_VIEW, transposed, 4);
    const f32 time[4] = {f32(m_SceneTimeMs) / 1000.0f, 0.0f, 0.0f, 0.0f};
    SetVertexShaderConstants(VS_TIME, time, 1);
}

// The base class resets first, then the device is brought to a known state: no shaders, no
// textures, alpha test off. Depth testing ends up off but depth writing on, which ApplyDepth can
// express because it keeps the depth stage enabled.
void CRenderInterface::ResetRenderStates()
{
    Kavu::CRenderInterface::ResetRenderStates();
    Gfx::Device& d = *m_Objects->m_Device;
    d.SetFixedFormat(0);
    d.SetTexture(0, nullptr);
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    d.SetTexture(Gfx::kVertexStage0, nullptr);
    d.SetAlphaTest(false, Gfx::Cmp::Greater, 0);
    m_DepthTestOn = false;
    m_DepthWriteOn = true;
    ApplyDepth();
    m_Stencil = SStencilState{};
    ApplyStencil();
    d.SetColorWriteMask(0xF);
}

// Always sent (others may have written the registers on the device), and
// told to the effect device, whose copy of the registers must stay true or
// an effect would skip a register we changed.
void CRenderInterface::SetVertexShaderConstants(u32 first, const f32* data, u32 count)
{
    // Before the effect device exists there is no register copy to update, and the constants go to
    // the device alone.
    if (m_Objects->m_EffectDevice)
    {
        m_Objects->m_EffectDevice->SetConstantF(Kavu::STAGE_VERTEX, first, data, count);
    }
    m_Objects->m_Device->SetVertexShaderConstantF(first, data, count);
}

// Both inputs are four rows of three floats with the translation in the last row, widened here to
// 4x4 by a column of 0, 0, 0, 1. The world matrix is sent transposed, so a translation of (5, 6,
// 7) lands in the fourth component of its first three registers. The second matrix keeps its row
// order, with the translation in its fourth register.
void CRenderInterface::SetMatrixConstants(const f32* world, const f32* second)
{
    f32 a[16], b[16];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            a[c * 4 + r] = world[r * 3 + c];
            b[r * 4 + c] = second[r * 3 + c];
        }
        a[3 * 4 + r] = r == 3 ? 1.0f : 0.0f;
        b[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
    SetVertexShaderConstants(VS_WORLD, a, 4);
    SetVertexShaderConstants(VS_SECOND_MATRIX, b, 4);
}

// ---- 2-D drawing --------------------------------------------------------------

void CRenderInterface::SetSpriteShaders()
{
    Gfx::Device& d = *m_Objects->m_Device;
    d.SetVertexShader(m_Objects->m_SpriteVS.Get());
    d.SetPixelShader(m_Objects->m_SpriteNoTexPS.Get());
    d.SetVertexLayout(m_Objects->m_SpriteLayout.Get());
}

void CRenderInterface::Begin2D()
{
    Gfx::Device& d = *m_Objects->m_Device;
    const f32 w = f32(std::max(1u, m_CurrentViewport.m_Width)), h = f32(std::max(1u, m_CurrentViewport.m_Height));
    // Maps pixels to clip space with the origin at the top left; the negative y scale flips the
    // axis. The projection is set to identity so that this matrix alone decides the position.
    const f32 view[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d.SetTransform(Gfx::Transform::View, view);
    d.SetTransform(Gfx::Transform::Projection, identity);
    TurnDepthOff();
}

// Sets only the vertex layout, so shaders, texture, blending and screen size must already be in
// place, for example through SetSpriteShaders.
void CRenderInterface::DrawPrimitive2D(u32 kind, const Kavu::SSpriteVertex* vertices, u32 count)
{
    Gfx::Device& d = *m_Objects->m_Device;
    if (vertices == nullptr)
    {
        return;
    }
    Gfx::Primitive type;
    u32 primitives;
    switch (kind)
    {
    case 0:
        type = Gfx::Primitive::TriangleList;
        primitives = count / 3;
        break;
    case 1:
        type = Gfx::Primitive::TriangleStrip;
        // The count is unsigned, so subtracting 2 from 0 or 1 would wrap to a huge number. Two
        // vertices give zero primitives and are dropped by the check below.
        primitives = count >= 2 ? count - 2 : 0;
        break;
    case 2:
        type = Gfx::Primitive::TriangleFan;
        primitives = count >= 2 ? count - 2 : 0;
        break;
    case 3:
        type = Gfx::Primitive::LineStrip;
        primitives = count >= 1 ? count - 1 : 0;
        break;
    case 4:
        type = Gfx::Primitive::LineList;
        primitives = count / 2;
        break;
    default:
        return;
    }
    if (primitives == 0)
    {
        return;
    }
    d.SetVertexLayout(m_Objects->m_SpriteLayout.Get());
    d.DrawPrimitiveUP(type, primitives, vertices, STATES_SPRITE_STRIDE);
    ++m_DrawCount;
}

// Expects four vertices per sprite. Without a device texture the sprites are still drawn, in plain
// vertex colour through the untextured program.
void CRenderInterface::DrawSprites(const Kavu::SSpriteVertex* vertices, u32 spriteCount, Kavu::CTextureHandle* texture,
                                   bool hasAlpha, s32 blendingMode)
{
    SDeviceObjects& o = *m_Objects;
    if (vertices == nullptr || spriteCount == 0 || !o.m_Device)
    {
        return;
    }
    Gfx::Device& d = *o.m_Device;
    SetScreenSize(f32(m_CurrentViewport.m_Width), f32(m_CurrentViewport.m_Height));
    Kavu::CTexture* kavuTexture = texture != nullptr ? texture->GetTexture() : nullptr;
    Gfx::Texture* deviceTexture = DeviceTextureOf(kavuTexture);
    d.SetVertexShader(o.m_SpriteVS.Get());
    d.SetPixelShader(deviceTexture != nullptr ? o.m_SpritePS.Get() : o.m_SpriteNoTexPS.Get());
    d.SetTexture(0, deviceTexture);
    d.SetVertexLayout(o.m_SpriteLayout.Get());
    SetSpriteStates(kavuTexture, hasAlpha, blendingMode);
    DrawSpriteQuads(vertices, spriteCount);
}

// Updates the cached modes together with the device and skips states that already match. Culling
// is off, so mirrored sprites with reversed winding still appear.
void CRenderInterface::SetSpriteStates(const Kavu::CTexture* kavuTexture, bool hasAlpha, s32 blendingMode)
{
    if (m_CullingMode != 1)
    {
        m_CullingMode = 1;
        SetCullingMode(1);
    }
    if (m_FilteringMode[0] != 2)
    {
        m_FilteringMode[0] = 2;
        SetFilteringMode(2, 0);
    }
    s32 mode = blendingMode;
    // A mode of -1 means choose by content: alpha blending (4) if the caller asks for it or the
    // texture's alpha mode is 1 to 3, otherwise opaque (1). An opaque request with a texture of
    // alpha mode 2 therefore still blends.
    if (mode == -1)
    {
        const u32 alphaMode = kavuTexture != nullptr ? kavuTexture->GetAlphaMode() : 0;
        mode = hasAlpha || (alphaMode >= 1 && alphaMode <= 3) ? 4 : 1;
    }
    // Modes are single bits, so a shared bit means the mode is already active.
    if ((m_BlendingMode & mode) == 0)
    {
        m_BlendingMode = mode;
        SetBlendingMode(mode);
    }
}

void CRenderInterface::DrawSpriteQuads(const Kavu::SSpriteVertex* vertices, u32 spriteCount)
{
    SDeviceObjects& o = *m_Objects;
    Gfx::Device& d = *o.m_Device;
    // Each batch passes a shifted vertex pointer, so the same indices, starting from vertex 0,
    // serve every batch. m_QuadIndices must hold six indices for each of QUAD_BATCH quads. One
    // sprite more than two full batches takes three draws, the last with 4 vertices and 2
    // triangles.
    for (u32 first = 0; first < spriteCount; first += QUAD_BATCH)
    {
        const u32 n = std::min<u32>(QUAD_BATCH, spriteCount - first);
        d.DrawIndexedPrimitiveUP(Gfx::Primitive::TriangleList, 0, n * 4, n * 2, o.m_QuadIndices.data(),
                                 Gfx::Format::Index16, vertices + first * 4, STATES_SPRITE_STRIDE);
        ++m_DrawCount;
    }
}

void CRenderInterface::DrawPolyLine2D(const CKVector2* points, u32 count, u32 colour, bool closed)
{
    SDeviceObjects& o = *m_Objects;
    if (points == nullptr || count < 2 || o.m_Scratch.empty())
    {
        return;
    }
    const u32 capacity = u32(o.m_Scratch.size()); // 146 vertices
    u32 used = count + (closed ? 1 : 0);
    // A closed line needs one extra vertex for the repeated first point. If that doesn't fit, the
    // line is cut to the capacity and left open, so a closed line with exactly as many points as
    // the capacity loses just its closing segment.
    if (used > capacity)
    {
        used = capacity;
        count = capacity;
        closed = false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        o.m_Scratch[i] = Kavu::SSpriteVertex{points[i].x, points[i].y, 0.0f, 0.0f, colour, 0.0f, 0.0f};
    }
    if (closed)
    {
        o.m_Scratch[count] = o.m_Scratch[0];
    }
    // Full alpha draws opaque, anything less uses alpha blending: 0xFF00FF00 selects mode 1 and
    // 0x8000FF00 mode 4.
    const s32 mode = (colour >> 24) == 0xFF ? 1 : 4;
    if (m_BlendingMode != mode)
    {
        m_BlendingMode = mode;
        SetBlendingMode(mode);
    }
    Gfx::Device& d = *o.m_Device;
    SetScreenSize(f32(m_CurrentViewport.m_Width), f32(m_CurrentViewport.m_Height));
    d.SetVertexShader(o.m_SpriteVS.Get());
    d.SetPixelShader(o.m_SpriteNoTexPS.Get());
    d.SetTexture(0, nullptr);
    d.SetVertexLayout(o.m_SpriteLayout.Get());
    // A strip of n vertices has n - 1 segments: three points drawn closed use four vertices and
    // three segments.
    d.DrawPrimitiveUP(Gfx::Primitive::LineStrip, used - 1, o.m_Scratch.data(), STATES_SPRITE_STRIDE);
    ++m_DrawCount;
}

void CRenderInterface::DrawLines3D(const CKVector3* points, u32 count, u32 colour, bool close, bool depthTest, u32 kind)
{
    SDeviceObjects& o = *m_Objects;
    if (points == nullptr || count < 2 || !o.m_Device)
    {
        return;
    }
    Kavu::CEffect* effect = FindEffect("debug_line");
    if (effect == nullptr)
    {
        return;
    }
    const f32 rgba[4] = {f32((colour >> 16) & 0xFF) / 255.0f, f32((colour >> 8) & 0xFF) / 255.0f,
                         f32(colour & 0xFF) / 255.0f, f32(colour >> 24) / 255.0f};
    // The colour is set before the pass begins, so that the pass starts with this call's value.
    effect->SetValue(STATES_HASH_DIFFUSE_COLOR, rgba);
    if (!BeginEffectPass(*effect, nullptr))
    {
        return;
    }
    Gfx::Device& d = *o.m_Device;
    const f32 identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // The points are used as they are, without an object transform, so both matrices are identity.
    // They are set after the pass has begun, so they replace whatever the pass left in those
    // registers.
    SetMatrixConstants(identity, identity);
    d.SetFixedFormat(Gfx::FvfXYZ);
    d.SetTexture(0, nullptr);
    const s32 mode = (colour >> 24) == 0xFF ? 1 : 4;
    if (m_BlendingMode != mode)
    {
        m_BlendingMode = mode;
        SetBlendingMode(mode);
    }
    m_DepthTest = depthTest;
    SetDepthTest(depthTest);
    // Kind 3 joins consecutive points; every other kind reads them as separate pairs, ignoring
    // close and an odd last point. Five points give four segments in the first case and two in the
    // second.
    if (kind == 3)
    {
        d.DrawPrimitiveUP(Gfx::Primitive::LineStrip, count - 1, points, sizeof(CKVector3));
        if (close)
        {
            // The strip is drawn straight from the caller's array, which can't be extended, so the
            // closing segment is a draw of its own. m_DrawCount still rises by only one.
            const CKVector3 closing[2] = {points[count - 1], points[0]};
            d.DrawPrimitiveUP(Gfx::Primitive::LineList, 1, closing, sizeof(CKVector3));
        }
    }
    else
    {
        d.DrawPrimitiveUP(Gfx::Primitive::LineList, count / 2, points, sizeof(CKVector3));
    }
    ++m_DrawCount;
    // Depth testing is left on after the call, whatever it was before; a caller that had it off
    // must turn it off again.
    if (!depthTest)
    {
        m_DepthTest = true;
        SetDepthTest(true);
    }
}

} // namespace KavuDx9
