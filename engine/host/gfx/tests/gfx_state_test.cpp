// Conventions of the emulation, render states, registers and shaders.
#include <cmath>

#include "host/gfx/tests/support/gfx_test.h"

namespace
{

using namespace JxHost::Gfx;
using namespace JxHost::Gfx::TestSupport;

// Messages collected by Capture. It is global because the handler is a plain function with no room
// for state, so tests clear it before they install the handler.
std::vector<std::string> g_log;
void Capture(const char* m)
{
    g_log.push_back(m);
}

// Compares all 32 bits, so a pixel that differs only in alpha counts too.
int CountNot(const std::vector<u32>& px, u32 c)
{
    int n = 0;
    for (u32 p : px)
        n += p != c;
    return n;
}

// Draws 16 texels onto 16 pixels. With the half-pixel offset the samples fall on texel centres,
// where linear filtering gives the same colour as point filtering apart from one step of rounding.
TEST_F(GfxTest, FourByFourTextureReproducesItselfPointAndLinear)
{
    Ref<Texture> t;
    ASSERT_EQ(Ok, m_Dev->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, &t));
    LockedRect lr;
    ASSERT_EQ(Ok, t->LockRect(0, &lr, LockWriteOnly));
    u32 want[16];
    // Red rises with i, blue falls and green is on for odd i, so all texels differ and a flip or
    // shift is seen. For i = 1 this gives 0xFF11FFEE.
    for (u32 i = 0; i < 16; ++i)
        want[i] = 0xFF000000u | (i * 0x110000u) | ((15 - i) * 0x11u) | (i & 1) * 0xFF00;
    std::memcpy(lr.m_Bits, want, sizeof want);
    t->UnlockRect(0);
    for (Filter f : {Filter::Point, Filter::Linear})
    {
        UseSprite(true);
        m_Dev->SetTexture(0, t.Get());
        m_Dev->SetSamplerFilter(0, f, f, Filter::None);
        m_Dev->SetSamplerAddress(0, Address::Clamp, Address::Clamp);
        m_Dev->Clear(0, nullptr, ClearTarget, 0, 1, 0);
        Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
        auto px = Read();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_LE(Diff(want[y * 4 + x], px[y * 16 + x]), f == Filter::Point ? 0 : 1) << x << "," << y;
    }
}

// Draws into a texture and then samples it, to check that the row drawn at the top is the one
// found at v = 0. With the vertical direction reversed, the red rows would appear at 6 and 7
// instead of 0 and 1.
TEST_F(GfxTest, RenderToTextureIsSampledTopAtVZero)
{
    Ref<Texture> t;
    ASSERT_EQ(Ok, m_Dev->CreateTexture(8, 8, 1, UsageRenderTarget, Format::A8R8G8B8, &t));
    Ref<Surface> s;
    ASSERT_EQ(Ok, t->GetSurfaceLevel(0, &s));
    EXPECT_EQ(2u, t->RefCount()); // the surface holds the texture
    ASSERT_EQ(Ok, m_Dev->SetRenderTarget(0, s.Get()));
    m_Dev->SetDepthStencilSurface(nullptr);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1, 0);
    UseSprite(false);
    Quad(-0.5f, -0.5f, 7.5f, 1.5f, 0xFFFF0000); // top two rows red
    // The texture must stop being the target before it is sampled, since reading and writing it in
    // one draw is undefined.
    m_Dev->SetRenderTarget(0, m_RtSurf.Get());
    UseSprite(true);
    m_Dev->SetTexture(0, t.Get());
    m_Dev->Clear(0, nullptr, ClearTarget, 0, 1, 0);
    Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    auto px = Read();
    EXPECT_EQ(0xFFFF0000u, px[0 * 16 + 3]);
    EXPECT_EQ(0xFFFF0000u, px[1 * 16 + 3]);
    EXPECT_EQ(0xFF0000FFu, px[2 * 16 + 3]);
    EXPECT_EQ(0xFF0000FFu, px[7 * 16 + 3]);
}

TEST_F(GfxTest, CullModesAndWindings)
{
    // clockwise on screen (y down): top-left, top-right, bottom-left
    const Vtx cw[3] = {
        {-0.5f, -0.5f, 0, 0xFFFFFFFF, 0, 0}, {15.5f, -0.5f, 0, 0xFFFFFFFF, 0, 0}, {-0.5f, 15.5f, 0, 0xFFFFFFFF, 0, 0}};
    // Exchanging the last two corners reverses the winding and leaves the covered area the same.
    const Vtx ccw[3] = {cw[0], cw[2], cw[1]};
    // The mode names the winding that is removed, so CW drops the clockwise triangle. Pairing
    // every mode with both windings also catches a mirrored target, which would swap the two
    // results.
    const struct
    {
        Cull m_Cull;
        bool m_Clockwise;
        bool m_Drawn;
    } cases[] = {{Cull::None, true, true}, {Cull::None, false, true}, {Cull::CW, true, false},
                 {Cull::CW, false, true},  {Cull::CCW, true, true},   {Cull::CCW, false, false}};
    for (const auto& c : cases)
    {
        UseSprite(false);
        m_Dev->SetCull(c.m_Cull);
        m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        m_Dev->DrawPrimitiveUP(Primitive::TriangleList, 1, c.m_Clockwise ? cw : ccw, sizeof(Vtx));
        EXPECT_EQ(c.m_Drawn ? 0xFFFFFFFFu : 0xFF000000u, Read()[2 * 16 + 2])
            << int(c.m_Cull) << " clockwise " << c.m_Clockwise;
    }
}

// Checks three depth rules in turn: how the viewport range maps z, that depth is written with the
// test off, and that a negative bias lifts lines off a surface in the same plane.
TEST_F(GfxTest, DepthRangesAlwaysWritesAndBias)
{
    UseSprite(false);
    // depth 0..1 in clip space: z 0 with the range 0.5..1 stores 0.5
    m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    m_Dev->SetDepth(true, true, Cmp::Less);
    // Stored depth is 0.5 + z * 0.5, so z 0 gives 0.5 and the green quad at 0.55 fails. If clip
    // depth ran from -1 to 1, the stored value would be 0.75 and green would pass.
    ASSERT_EQ(Ok, m_Dev->SetViewport({0, 0, 16, 16, 0.5f, 1.0f}));
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFF0000, 0, 0, 1, 1, 0.0f);
    m_Dev->SetViewport({0, 0, 16, 16, 0, 1});
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00, 0, 0, 1, 1, 0.55f);
    EXPECT_EQ(0xFFFF0000u, Read()[5 * 16 + 5]);
    // Passing at 0.45 bounds the stored value from the other side.
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF0000FF, 0, 0, 1, 1, 0.45f);
    EXPECT_EQ(0xFF0000FFu, Read()[5 * 16 + 5]);

    // the test "off" (always) still writes depth
    m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    m_Dev->SetDepth(false, true, Cmp::Less);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFF0000, 0, 0, 1, 1, 0.3f);
    // Now tests without writing. Had the red quad left no depth, the cleared value 1 would let
    // green through at 0.5.
    m_Dev->SetDepth(true, false, Cmp::Less);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00, 0, 0, 1, 1, 0.5f);
    EXPECT_EQ(0xFFFF0000u, Read()[5 * 16 + 5]);

    // a coplanar wireframe passes a "less" test with the bias; without it,
    // line and triangle depths differ in the last bits and only some pass
    int litWith = 0, litWithout = 0;
    // Both rounds lay down a solid quad, draw the same quad as lines over it and count the lit
    // pixels.
    for (float bias : {0.0f, -0.0001f})
    {
        m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
        m_Dev->SetDepth(true, true, Cmp::Less);
        // The first round ends in wireframe mode, so solid must be set again for the base quad.
        m_Dev->SetFill(Fill::Solid);
        m_Dev->SetDepthBias(0);
        // Black on a black clear, so this quad fills only the depth buffer and the count sees
        // nothing but the white lines.
        Quad(1.5f, 1.5f, 12.5f, 12.5f, 0xFF000000, 0, 0, 1, 1, 0.5f);
        m_Dev->SetFill(Fill::Wireframe);
        // A negative bias moves the lines towards the viewer, enough to pass a strict "less".
        m_Dev->SetDepthBias(bias);
        Quad(1.5f, 1.5f, 12.5f, 12.5f, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f);
        (bias == 0.0f ? litWithout : litWith) = CountNot(Read(), 0xFF000000u);
    }
    // every pixel of the wireframe, drawn without a depth test
    m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    m_Dev->SetDepth(false, false, Cmp::Always);
    Quad(1.5f, 1.5f, 12.5f, 12.5f, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f);
    const int all = CountNot(Read(), 0xFF000000u);
    // The outline runs 11 pixels along each of four sides. The diagonal between the two triangles
    // adds more, so 44 is only a lower bound.
    EXPECT_GE(all, 44); // the square's outline at least
    EXPECT_EQ(all, litWith);
    EXPECT_LT(litWithout, all);
    m_Dev->SetFill(Fill::Solid);
    m_Dev->SetDepthBias(0);
}

// One blend setup to compare with the arithmetic in Factor. m_Engine only labels failure messages,
// and the two alpha factors count only when m_Sep is set.
struct BlendMode
{
    u32 m_Engine;
    Blend m_Src, m_Dst;
    bool m_Sep;
    Blend m_SrcA, m_DstA;
};

// Works out a blend factor for channel ch, with s and d ordered red, green, blue, alpha. SrcColor
// differs per channel and for alpha yields the source alpha. A mode added to the test with another
// factor fails here until it gets a case.
float Factor(Blend b, const float* s, const float* d, int ch)
{
    switch (b)
    {
    case Blend::Zero:
        return 0;
    case Blend::One:
        return 1;
    case Blend::SrcColor:
        return s[ch];
    case Blend::SrcAlpha:
        return s[3];
    case Blend::InvSrcAlpha:
        return 1 - s[3];
    default:
        ADD_FAILURE();
        return 0;
    }
    (void)d;
}

// Draws every mode with two sources over two destinations and compares the result with the same
// formula computed on the CPU: source times its factor plus destination times its factor.
TEST_F(GfxTest, BlendModesOfTheRenderer)
{
    const BlendMode modes[] = {
        {4, Blend::SrcAlpha, Blend::InvSrcAlpha, false, Blend::One, Blend::Zero},
        {8, Blend::SrcAlpha, Blend::One, false, Blend::One, Blend::Zero},
        {16, Blend::Zero, Blend::SrcColor, false, Blend::One, Blend::Zero},
        {64, Blend::One, Blend::InvSrcAlpha, false, Blend::One, Blend::Zero},
        {128, Blend::SrcAlpha, Blend::InvSrcAlpha, true, Blend::Zero, Blend::InvSrcAlpha},
        {256, Blend::One, Blend::SrcAlpha, false, Blend::One, Blend::Zero},
    };
    // The sources have alpha 0x80 and 0x40, and one destination is itself half transparent, so a
    // mix-up of source and destination alpha changes the result.
    const u32 srcs[] = {0x80FF8000u, 0x40204080u}, dsts[] = {0xFF0080FFu, 0x80808080u};
    for (const auto& m : modes)
        for (u32 sc : srcs)
            for (u32 dc : dsts)
            {
                m_Dev->Clear(0, nullptr, ClearTarget, dc, 1, 0);
                UseSprite(false);
                m_Dev->SetBlend(true, m.m_Src, m.m_Dst, m.m_Sep, m.m_SrcA, m.m_DstA);
                Quad(-0.5f, -0.5f, 15.5f, 15.5f, sc);
                m_Dev->SetBlend(false, Blend::One, Blend::Zero);
                float s[4], d[4];
                for (int ch = 0; ch < 4; ++ch)
                {
                    // Channels 0, 1 and 2 shift by 16, 8 and 0; alpha shifts by 24.
                    const int shift = ch == 3 ? 24 : 16 - 8 * ch; // r, g, b, a
                    s[ch] = float((sc >> shift) & 0xFF) / 255.0f;
                    d[ch] = float((dc >> shift) & 0xFF) / 255.0f;
                }
                u32 want = 0;
                for (int ch = 0; ch < 4; ++ch)
                {
                    // Without separate alpha the colour factors also apply to the alpha channel,
                    // and the One and Zero listed for it are ignored.
                    Blend fs = ch == 3 && m.m_Sep ? m.m_SrcA : m.m_Src, fd = ch == 3 && m.m_Sep ? m.m_DstA : m.m_Dst;
                    float v = s[ch] * Factor(fs, s, d, ch) + d[ch] * Factor(fd, s, d, ch);
                    // The target stores 0 to 1 only, and sums can exceed that: 0xFF plus about
                    // half of 0x80 in mode 64.
                    v = std::min(1.0f, std::max(0.0f, v));
                    const int shift = ch == 3 ? 24 : 16 - 8 * ch;
                    // Mode 4 with 0x80FF8000 over 0xFF0080FF gives red 0x80, green 0x80, blue 0x7F
                    // and alpha 0xBF, so want is 0xBF80807F.
                    want |= u32(std::lround(v * 255.0f)) << shift;
                }
                // One step of difference is allowed for rounding on the GPU.
                EXPECT_LE(Diff(want, Read()[8 * 16 + 8]), 1)
                    << "mode " << m.m_Engine << std::hex << " src " << sc << " dst " << dc << " want " << want;
            }
}

// Greater is strict, so an alpha equal to the reference is rejected. The values next to 128 and 1
// would expose a reference that is off by one when converted to a fraction.
TEST_F(GfxTest, AlphaTestOnEightBitAlpha)
{
    const struct
    {
        u32 m_Ref, m_Alpha;
        bool m_Pass;
    } cases[] = {{128, 127, false}, {128, 128, false}, {128, 129, true}, {1, 0, false}, {1, 1, false}, {1, 2, true}};
    for (const auto& c : cases)
    {
        m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        UseSprite(false);
        m_Dev->SetAlphaTest(true, Cmp::Greater, c.m_Ref);
        Quad(-0.5f, -0.5f, 15.5f, 15.5f, (c.m_Alpha << 24) | 0xFFFFFF);
        u32 px = Read()[8 * 16 + 8];
        EXPECT_EQ(c.m_Pass, px != 0xFF000000u) << c.m_Ref << " " << c.m_Alpha;
    }
    m_Dev->SetAlphaTest(false, Cmp::Always, 0);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    // With the test off even alpha 0 must be written, and blending is off too, so the white
    // arrives unchanged.
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0x00FFFFFF);
    EXPECT_EQ(0x00FFFFFFu, Read()[0]);
}

// Constants belong to the device, not to a shader: they outlive a shader change and are kept apart
// for the vertex and pixel stages.
TEST_F(GfxTest, RegistersAreDeviceState)
{
    // c214 set once, read by the next sprite shader too
    auto vs2 = VS(std::string(kSpriteVS));
    UseSprite(false);
    m_Dev->SetVertexShader(vs2.Get());
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    Quad(-0.5f, -0.5f, 7.5f, 15.5f, 0xFFFFFFFF);
    auto px = Read();
    // The right edge at 7.5 covers column 7 but not column 8. This holds only if the new shader
    // finds the same target size in c214.
    EXPECT_EQ(0xFFFFFFFFu, px[8 * 16 + 7]);
    EXPECT_EQ(0xFF000000u, px[8 * 16 + 8]);

    // vertex and pixel files are separate; ints (v, 0, 1, 0) and bools arrive
    auto vs = VS(std::string("void vs_main() {\n  vec2 s = C(214).xy;\n") +
                 "  dx_OutPosition = vec4(dx_Position.x / s.x * 2.0 - 1.0, 1.0 - dx_Position.y / s.y * 2.0, 0, 1);\n"
                 "  dx_VColor0 = C(5);\n"
                 "  dx_VColor1 = vec4(float(I(3).x) / 4.0, float(I(3).z), B(7) ? 1.0 : 0.0, B(8) ? 1.0 : 0.0);\n}\n");
    // c0.x selects what is shown: 0 the vertex stage's c5, 1 the pixel stage's c5, 2 the vertex
    // ints and bools, 3 the pixel ints and bools.
    auto ps = PS("void ps_main() {\n"
                 "  int m = int(C(0).x);\n"
                 "  dx_FragColor = m == 0 ? dx_VColor0 : m == 1 ? C(5) : m == 2 ? dx_VColor1\n"
                 "    : vec4(float(I(2).x) / 4.0, float(I(2).y), B(1) ? 1.0 : 0.0, 1.0);\n"
                 "}\n");
    // Both stages use register 5 with different colours, so shared storage would show one colour
    // in modes 0 and 1.
    const float vred[4] = {1, 0, 0, 1}, pgreen[4] = {0, 1, 0, 1};
    m_Dev->SetVertexShaderConstantF(5, vred, 1);
    m_Dev->SetPixelShaderConstantF(5, pgreen, 1);
    // In mode 2 the vertex values give 2/4, 1, true and false, which is 0x0080FFFF with alpha 0.
    // In mode 3 the pixel values give 3/4, 0 and true, which is 0xFFBF00FF.
    const s32 vi[4] = {2, 0, 1, 0}, pi[4] = {3, 0, 1, 0}, vb[2] = {1, 0}, pb[1] = {1};
    m_Dev->SetVertexShaderConstantI(3, vi, 1);
    m_Dev->SetPixelShaderConstantI(2, pi, 1);
    m_Dev->SetVertexShaderConstantB(7, vb, 2);
    m_Dev->SetPixelShaderConstantB(1, pb, 1);
    const struct
    {
        float m_Mode;
        u32 m_Want;
    } cases[] = {{0, 0xFFFF0000u}, {1, 0xFF00FF00u}, {2, 0x0080FFFFu}, {3, 0xFFBF00FFu}};
    for (const auto& c : cases)
    {
        const float m[4] = {c.m_Mode, 0, 0, 0};
        m_Dev->SetPixelShaderConstantF(0, m, 1);
        m_Dev->SetVertexShader(vs.Get());
        m_Dev->SetPixelShader(ps.Get());
        m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        ASSERT_EQ(Ok, Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0));
        EXPECT_LE(Diff(c.m_Want, Read()[4 * 16 + 4]), 1) << c.m_Mode << std::hex << " " << Read()[4 * 16 + 4];
    }
    float back[4];
    ASSERT_EQ(Ok, m_Dev->GetVertexShaderConstantF(5, back, 1));
    EXPECT_EQ(1.0f, back[0]);
    // Two registers from 255 would reach 256, one past the end; the whole range is checked, not
    // just its start.
    EXPECT_EQ(InvalidCall, m_Dev->SetVertexShaderConstantF(255, vred, 2));
    // Pixel float registers end at 223, earlier than the vertex ones.
    EXPECT_EQ(InvalidCall, m_Dev->SetPixelShaderConstantF(224, vred, 1));
    EXPECT_EQ(InvalidCall, m_Dev->SetVertexShaderConstantB(16, vb, 1));
}

// Separates two kinds of failure. Data that is not in the form Payload builds is NotAvailable,
// while a payload of that form with broken source or the wrong stage is InvalidCall.
TEST_F(GfxTest, ShaderPayloadsAndErrors)
{
    Ref<Shader> s;
    const u8 d3d[] = {0x00, 0x03, 0xFE, 0xFF, 0x51, 0x00, 0x00, 0xA0, 0, 0, 0, 0};
    EXPECT_EQ(NotAvailable, m_Dev->CreateVertexShader(d3d, sizeof d3d, &s));
    EXPECT_EQ(NotAvailable, m_Dev->CreatePixelShader("KGL", 3, &s));
    g_log.clear();
    SetLogHandler(Capture);
    // The missing semicolon makes the compiler fail. The first argument is the stage, 1 for pixel
    // and 0 for vertex.
    auto bad = Payload(1, "void ps_main() { dx_FragColor = vec4(1.0) }\n");
    EXPECT_EQ(InvalidCall, m_Dev->CreatePixelShader(bad.data(), bad.size(), &s));
    // Removed before the checks, so later messages no longer reach g_log.
    SetLogHandler(nullptr);
    ASSERT_FALSE(g_log.empty());
    EXPECT_NE(std::string::npos, g_log[0].find("pixel shader compile failed"));
    // The source is valid here; only the stage number is wrong.
    auto wrongStage = Payload(0, "void ps_main() { dx_FragColor = vec4(1.0); }\n");
    EXPECT_EQ(InvalidCall, m_Dev->CreatePixelShader(wrongStage.data(), wrongStage.size(), &s));
    EXPECT_EQ(InvalidCall, m_Dev->SetPixelShader(m_SpriteVs.Get()));
}

// A pair that cannot link does not make the draw call fail: it returns Ok and leaves the target
// untouched. The log shows one message for two draws, so the failure must be remembered for the
// pair.
TEST_F(GfxTest, FailedLinkSkipsItsDrawsAndLogsOnce)
{
    // the same sampler name with two types in the two stages cannot link
    auto vs = VS(std::string("uniform samplerCube s0;\n") + kSpriteVS);
    UseSprite(true);
    m_Dev->SetVertexShader(vs.Get());
    g_log.clear();
    SetLogHandler(Capture);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    // The first of two identical draws, needed to see that the second adds no message.
    EXPECT_EQ(Ok, Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF));
    EXPECT_EQ(Ok, Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF));
    SetLogHandler(nullptr);
    int links = 0;
    for (const auto& m : g_log)
        links += m.find("link failed") != std::string::npos;
    EXPECT_EQ(1, links);
    // Still the clear colour, so neither draw reached the target.
    EXPECT_EQ(0xFF000000u, Read()[8 * 16 + 8]);
    // the next good pair draws again
    m_Dev->SetVertexShader(m_SpriteVs.Get());
    m_Dev->SetPixelShader(m_ColorPs.Get());
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    EXPECT_EQ(0xFFFFFFFFu, Read()[8 * 16 + 8]);
}

// Samples a texture in the vertex shader and passes the value on as a colour, where it can be read
// back.
TEST_F(GfxTest, VertexStageTextures)
{
    const float texel = 0.5f;
    Ref<Texture> t = OneTexel(Format::R32F, &texel);
    ASSERT_TRUE(t);
    // The level is given explicitly because a vertex shader has no derivatives from which to
    // choose one.
    auto vs = VS(std::string("uniform sampler2D vs0;\n") +
                 "void vs_main() {\n  vec2 s = C(214).xy;\n"
                 "  dx_OutPosition = vec4(dx_Position.x / s.x * 2.0 - 1.0, 1.0 - dx_Position.y / s.y * 2.0, 0, 1);\n"
                 "  dx_VColor0 = vec4(textureLod(vs0, vec2(0.5), 0.0).r, 0, 0, 1);\n}\n");
    UseSprite(false);
    m_Dev->SetVertexShader(vs.Get());
    ASSERT_EQ(Ok, m_Dev->SetTexture(kVertexStage0, t.Get()));
    // Stages are numbered from 0, so the count itself is the first invalid one.
    EXPECT_EQ(InvalidCall, m_Dev->SetTexture(kStageCount, t.Get()));
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    // Red is 0.5 * 255, which may round to 0x7F or 0x80.
    EXPECT_LE(Diff(0xFF800000u, Read()[8 * 16 + 8]), 1);
}

// Draws with no shaders bound, so the transforms, the vertex format and the multiplication of
// texture by vertex colour all come from the device's own pipeline.
TEST_F(GfxTest, FixedFunctionTexturedColouredTransformedQuad)
{
    const u32 texel = 0xFFFF8040u;
    Ref<Texture> t = OneTexel(Format::A8R8G8B8, &texel);
    ASSERT_TRUE(t);
    // row vectors: v * World * View * Projection; world moves 8 pixels right
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8, 0, 0, 1};
    const float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Maps x from 0..16 to -1..1 and y from 0..16 to 1..-1, so y points down as on the screen.
    const float proj[16] = {2.0f / 16, 0, 0, 0, 0, -2.0f / 16, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    m_Dev->SetTransform(Transform::World, world);
    m_Dev->SetTransform(Transform::View, ident);
    m_Dev->SetTransform(Transform::Projection, proj);
    m_Dev->SetVertexShader(nullptr);
    m_Dev->SetPixelShader(nullptr);
    // Must describe the vertices that Quad sends: position, colour and one set of texture
    // coordinates.
    ASSERT_EQ(Ok, m_Dev->SetFixedFormat(FvfXYZ | FvfDiffuse | (1 << FvfTexCountShift)));
    const struct
    {
        bool m_Textured;
        u32 m_Want;
    } cases[] = {{true, 0xFF804020u}, {false, 0xFF808080u}};
    for (const auto& c : cases)
    {
        m_Dev->SetTexture(0, c.m_Textured ? t.Get() : nullptr);
        m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        ASSERT_EQ(Ok, Quad(-0.5f, -0.5f, 7.5f, 15.5f, 0xFF808080));
        auto px = Read();
        EXPECT_LE(Diff(c.m_Want, px[8 * 16 + 10]), 1) << std::hex << px[8 * 16 + 10];
        // The quad was given columns 0 to 7 and must have moved to 8 to 15; without the world
        // matrix column 5 would be lit.
        EXPECT_EQ(0xFF000000u, px[8 * 16 + 5]);
    }
    // a missing colour reads white here
    m_Dev->SetTexture(0, t.Get());
    ASSERT_EQ(Ok, m_Dev->SetFixedFormat(FvfXYZ | (1 << FvfTexCountShift)));
    // Has no colour member and follows the order of the new format: three floats of position, then
    // two of texture coordinates.
    struct P
    {
        float m_X, m_Y, m_Z, m_U, m_V;
    } v[4] = {{-0.5f, -0.5f, 0, 0, 0}, {7.5f, -0.5f, 0, 1, 0}, {-0.5f, 15.5f, 0, 0, 1}, {7.5f, 15.5f, 0, 1, 1}};
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    ASSERT_EQ(Ok, m_Dev->DrawPrimitiveUP(Primitive::TriangleStrip, 2, v, sizeof(P)));
    // White times the texel is the texel itself, so the match is exact.
    EXPECT_EQ(0xFFFF8040u, Read()[8 * 16 + 10]);
}

} // namespace
