// The built-in screen-space, 2-D and debug effects drawn on the headless
// device: each picture is checked against what the effect computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "tests/support/effect_device_fixture.h"

using namespace Kavu;
namespace Gfx = JxHost::Gfx;

namespace
{

using Texels = std::function<u32(u32 x, u32 y)>;

// Opaque ARGB colour with v in red, green and blue. v must stay within 0 to 255, since a larger
// value would spill into the next channel; Grey(128) is 0xFF808080.
u32 Grey(u32 v)
{
    return 0xFF000000u | v << 16 | v << 8 | v;
}

// The shifts in use are 0 for blue, 8 for green, 16 for red and 24 for alpha.
u32 Channel(u32 c, int shift)
{
    return (c >> shift) & 0xFF;
}

// The largest difference found in one channel, not a sum over them: 0xFF102030 against 0xFF122130
// gives 2. Both sides become int before the subtraction, as an unsigned difference would wrap.
// Alpha takes part too, so a picture with the right colours and the wrong alpha still fails.
int Distance(u32 a, u32 b)
{
    int m = 0;
    for (int s = 0; s < 32; s += 8)
    {
        m = std::max(m, std::abs(int(Channel(a, s)) - int(Channel(b, s))));
    }
    return m;
}

// Fixture with a 16 x 16 target and a full-target quad. A test calls Use first, then the setters
// and Texture, then Draw; the setters and Draw work on the last effect and material, so a second
// Use moves them all to the new pair.
class BuiltInDraw : public EffectDeviceTest
{
protected:
    // Also bounds the test pictures: with coordinates up to 15, a channel of x * 16 ends at 240
    // and still fits a byte.
    static constexpr u32 kSize = 16;

    void SetUp() override
    {
        // A message that reaches the callback fails the running test, so tests here need no check
        // for warnings of their own. If the device does not start, SetUp returns before it touches
        // m_Device.
        ASSERT_NO_FATAL_FAILURE(
            StartEffectDevice(kSize, kEffectTestVertexLayout, 3, [](const char* t) { ADD_FAILURE() << t; }));
        const f32 size[4] = {kSize, kSize, 0, 0};
        m_Device->SetVertexShaderConstantF(214, size, 1);
        // Object effects: World maps the quad's pixel positions onto the
        // target; View and Projection are the identity (rows as registers).
        const f32 world[16] = {
            2.0f / kSize, 0, 0, -1 + 1.0f / kSize, 0, -2.0f / kSize, 0, 1 - 1.0f / kSize, 0, 0, 1, 0, 0, 0, 0, 1};
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // With kSize 16 the first row sends pixel x to x * 0.125 - 0.9375, so 0 and 15 land on the
        // centres of the first and last pixel. The second row does the same for y with the sign
        // turned, because clip space points up.
        m_Device->SetVertexShaderConstantF(210, world, 4);
        m_Device->SetVertexShaderConstantF(216, identity, 4);
        m_Device->SetVertexShaderConstantF(220, identity, 4);
        Clear(0xFF000000);
    }
    void TearDown() override
    {
        // The materials were built from effects of the running device, so they are destroyed
        // before the device is stopped.
        m_Materials.clear();
        StopEffectDevice();
    }

    // Loads a built-in (or named-table) effect and a material with its
    // defaults.
    void Use(const char* name)
    {
        // Draw pairs m_Effects.back() with m_Materials.back(), so the effect loaded here and the
        // material pushed below have to stay in step.
        CEffect* effect = LoadEffect(name);
        ASSERT_NE(effect, nullptr);
        // Materials of earlier Use calls stay alive until TearDown, which lets a test go through
        // several effects in a loop.
        m_Materials.push_back(std::make_unique<EffectTestMaterial>(*effect));
    }
    // The size is in bytes and goes with the value, so it has to suit the type of the named
    // parameter.
    void Set(const char* name, const void* value, u32 size) { m_Materials.back()->Set(name, value, size); }
    // Sends four bytes per element, so the length of the list decides how much is written: {x, y}
    // sends 8 bytes.
    void SetFloats(const char* name, std::vector<f32> v) { Set(name, v.data(), u32(v.size() * 4)); }
    // The game sets some parameters by their key alone.
    void SetFloatsByKey(u32 key, std::vector<f32> v) { m_Materials.back()->SetByKey(key, v.data(), u32(v.size() * 4)); }
    void SetBool(const char* name, bool on)
    {
        // Boolean parameters are written as a single byte, 0 or 1, not as a four-byte integer.
        const u8 v = on ? 1 : 0;
        Set(name, &v, 1);
    }
    void SetInt(const char* name, s32 v) { Set(name, &v, 4); }
    // A texture of w x h texels bound to the named parameter.
    void Texture(const char* parameter, u32 w, u32 h, const Texels& texels)
    {
        // Numbering from the count of textures made so far gives each one a new key, starting at
        // 1. A test can thus bind a second texture to the same parameter without replacing the
        // first one's texels.
        const u32 key = u32(m_Keys.m_Textures.size()) + 1;
        ASSERT_NO_FATAL_FAILURE(MakeTexture(key, w, h, texels));
        // The material holds the four-byte key, not a pointer to the texture.
        Set(parameter, &key, 4);
    }

    // Applies the effect and draws the full-target quad.
    std::vector<u32> Draw(u32 color = 0xFFFFFFFF)
    {
        u32 cursor = 0;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return the pixels.
        EXPECT_TRUE(m_Effects.back()->Apply(m_Materials.back()->m_Binding, 0, 0, &cursor, SEffectDrawContext()));
        EXPECT_TRUE(m_Effects.back()->IsDrawable());
        // Nothing is cleared before the quad, so each draw lands on what the target already holds.
        // The fog and overdraw pictures depend on that; a test that needs a fresh background calls
        // Clear itself.
        EXPECT_EQ(Gfx::Ok, DrawTargetQuad(color));
        return Read();
    }
    void Clear(u32 color) { m_Device->Clear(0, nullptr, 1 | 2, color, 1.0f, 0); }

    // Every pixel within one step of what `expected` gives for it.
    static void ExpectPicture(const std::vector<u32>& px, const Texels& expected, int tolerance = 1)
    {
        for (u32 y = 0; y < kSize; ++y)
        {
            for (u32 x = 0; x < kSize; ++x)
            {
                // Stops at the first pixel that is off, so a wrong picture gives one message with
                // its position and both colours instead of 256 of them.
                ASSERT_LE(Distance(px[y * kSize + x], expected(x, y)), tolerance)
                    << x << "," << y << std::hex << " got " << px[y * kSize + x] << " want " << expected(x, y);
            }
        }
    }

    // The last entry is the one the setters write to. Each material is held by pointer, so it
    // keeps its address when the vector grows.
    std::vector<std::unique_ptr<EffectTestMaterial>> m_Materials;
};

// Red grows with x and green with y, so texel (3, 5) is 0xFF305040. No two texels are alike, which
// makes a shifted, mirrored or transposed image show up.
const Texels kRamp = [](u32 x, u32 y) { return 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | 0x40; };
// Red, green and blue differ, so swapped channels would be noticed even on a flat image.
const Texels kFlat = [](u32, u32) { return 0xFF608040u; };

} // namespace

TEST_F(BuiltInDraw, FxaaKeepsAFlatImageAndSoftensAHardDiagonal)
{
    Use("fxaa.fx");
    // The size of one texel in texture coordinates, here 0.0625 each way.
    SetFloats("InvScreenSize", {1.0f / kSize, 1.0f / kSize});
    Texture("DiffuseTexture", kSize, kSize, kFlat);
    ExpectPicture(Draw(), kFlat);

    const Texels diagonal = [](u32 x, u32 y) { return x > y ? Grey(255) : Grey(0); };
    Texture("DiffuseTexture", kSize, kSize, diagonal);
    std::vector<u32> px = Draw();
    u32 softened = 0;
    // The sample (i + 1, i) is the first white pixel of its row, right beside the edge, and i runs
    // from 1 to 14. For the far pixel, rows up to 4 look at the last column, which is white, and
    // the lower rows at column 0, which is black: whichever side is well away from the diagonal.
    for (u32 i = 1; i + 1 < kSize; ++i)
    {
        const u32 g = Channel(px[i * kSize + i + 1], 0);
        softened += g > 10 && g < 245 ? 1 : 0;
        // Far from the edge the image is kept.
        EXPECT_EQ(px[i * kSize + (i > 4 ? 0 : kSize - 1)], diagonal(i > 4 ? 0 : kSize - 1, i));
    }
    // At least 9 of the 14 samples must have moved off pure white by more than ten steps without
    // turning black.
    EXPECT_GT(softened, kSize / 2) << "the edge's pixels should take in-between values";
}

TEST_F(BuiltInDraw, BloomExtractOfAnImageBelowTheThresholdIsBlack)
{
    Use("hdr_bloom_extract.fx");
    SetFloats("Threshold", {0.6f});
    // The brightest column is 15 * 9 = 135, or about 0.53, so the whole ramp stays under the
    // threshold of 0.6, which is 153 as a texel.
    Texture("DiffuseTexture", kSize, kSize, [](u32 x, u32) { return Grey(x * 9); });
    ExpectPicture(Draw(), [](u32, u32) { return Grey(0); });
    // Above it, (c - t) / (1 - t).
    Texture("DiffuseTexture", kSize, kSize, [](u32, u32) { return Grey(204); });
    // 204 is 0.8, and (0.8 - 0.6) / (1 - 0.6) = 0.5, which is 127.5 as a texel; the tolerance of
    // one takes either rounding.
    ExpectPicture(Draw(), [](u32, u32) { return Grey(128); });
}

TEST_F(BuiltInDraw, DownScalesGiveTheMeanOfTheirBlock)
{
    for (u32 k : {2u, 4u})
    {
        Use(k == 2 ? "hdr_down_scale_2x2.fx" : "hdr_down_scale_4x4.fx");
        // The size of the source, not of the target: 32 or 64 texels a side, so that each target
        // pixel covers a block of k x k.
        SetFloats("TextureSize", {f32(kSize * k), f32(kSize * k)});
        SCOPED_TRACE(k);
        // A one-texel checker for 2x2 (mean half), one bright texel per block
        // for 4x4 (mean a sixteenth): right only when each texel of the block
        // is read once.
        Texture("DiffuseTexture", kSize * k, kSize * k,
                [&](u32 x, u32 y)
                { return (x % k == 0 && y % k == 0) || (k == 2 && (x + y) % 2 == 0) ? Grey(255) : Grey(0); });
        // Two bright texels of four give 127.5, and one of sixteen gives 15.9. A texel that is
        // skipped or read twice would move the result well past the tolerance.
        const u32 mean = k == 2 ? 128 : 16;
        ExpectPicture(Draw(), [&](u32, u32) { return Grey(mean); });
    }
}

TEST_F(BuiltInDraw, SeparableBlursKeepTheTotalBrightness)
{
    // A bright column in the middle: blurring across it spreads it out but the
    // row's sum stays, and rows stay equal to each other.
    const Texels column = [](u32 x, u32) { return x == kSize / 2 ? Grey(255) : Grey(0); };
    // A taps value of 0 marks the effects that get no tap count or weights from the test; their
    // width is expected to be fixed.
    struct Case
    {
        const char* effect;
        s32 taps;
    } cases[] = {{"hdr_separatable_blur.fx", 0},   {"hdr_separatable_blur_psp2.fx", 0},
                 {"hdr_separatable_blur_2.fx", 1}, {"hdr_separatable_blur_2.fx", 3},
                 {"hdr_separatable_blur_2.fx", 7}, {"hdr_separatable_blur_2_psp2.fx", 4}};
    for (const Case& c : cases)
    {
        Use(c.effect);
        Texture("DiffuseTexture", kSize, kSize, column);
        // Blurs along x only. The source is the same in every row, so the rows must stay equal.
        SetFloats("Direction", {1, 0});
        u32 spread = 1;
        if (c.taps > 0)
        {
            SetInt("numTaps", c.taps);
            // Equal weights over the 2n - 1 taps.
            std::vector<f32> weights(16, 0.0f);
            // Entry i is the weight at distance i from the centre. The centre counts once and the
            // others once on each side, so the total is 1: with 3 taps, three entries of 0.2 serve
            // five samples. Entries past the tap count stay zero.
            for (s32 i = 0; i < c.taps; ++i)
            {
                weights[i] = 1.0f / f32(2 * c.taps - 1);
            }
            SetFloats("coeffMatrix", weights);
            spread = u32(2 * c.taps - 1);
        }
        else
        {
            // The effects with built-in weights must light seven pixels, three on each side of the
            // column.
            spread = 7;
        }
        std::vector<u32> px = Draw();
        // For 7 taps each of the 13 lit pixels is 255 / 13 = 19.6, stored as 20, so the row sums
        // to 260; that is off by 5 and within the limit of 7. The bright column is at x = 8, so
        // even this widest spread, columns 2 to 14, stays inside the target and loses nothing at
        // its sides.
        u32 sum = 0, lit = 0;
        for (u32 x = 0; x < kSize; ++x)
        {
            sum += Channel(px[5 * kSize + x], 0);
            lit += Channel(px[5 * kSize + x], 0) > 0 ? 1 : 0;
            EXPECT_EQ(px[5 * kSize + x], px[11 * kSize + x]) << c.effect;
        }
        // Each pixel rounds by at most half a step.
        EXPECT_NEAR(int(sum), 255, int(spread + 1) / 2) << c.effect << " " << c.taps;
        // Catches a blur of the wrong width, which could still keep the right sum.
        EXPECT_EQ(lit, spread) << c.effect << " " << c.taps;
    }
}

TEST_F(BuiltInDraw, GaussianBlurSpreadsAnImpulseByItsWeights)
{
    Use("hdr_gaussian_blur.fx");
    SetFloats("mag", {1});
    Texture("DiffuseTexture", kSize, kSize, [](u32 x, u32 y) { return x == 8 && y == 8 ? Grey(255) : Grey(0); });
    ExpectPicture(Draw(),
                  [](u32 x, u32 y)
                  {
                      // The larger value comes first in each subtraction, as these are unsigned
                      // and would wrap otherwise.
                      const u32 dx = x > 8 ? x - 8 : 8 - x, dy = y > 8 ? y - 8 : 8 - y;
                      const u32 w[2] = {2, 1};
                      // The distance test comes first and keeps dx and dy within the two entries
                      // of w. The weights are 4, 2 and 1 sixteenths for centre, side and corner.
                      // Integer division gives 63, 31 and 15 where the exact values are 63.75,
                      // 31.9 and 15.9; the centre gets one added, and the tolerance covers the
                      // rest.
                      return dx > 1 || dy > 1 ? Grey(0) : Grey(255 * w[dx] * w[dy] / 16 + (dx + dy == 0 ? 1 : 0));
                  });
}

TEST_F(BuiltInDraw, FogGivesTheSceneAtDepthZeroAndTheFogColourAtFarDepth)
{
    // The scene is what the target already holds, not a texture. A colour other than black shows
    // that depth zero really leaves it alone.
    Clear(0xFF204060);
    Use("fog.fx");
    SetFloats("Color", {1, 0.5f, 0, 1});
    SetFloats("FogParamPostProcess", {0, 1, 1, 0});
    // Left half at depth 0, right half at the far plane.
    Texture("ZTexture", kSize, kSize, [](u32 x, u32) { return x < kSize / 2 ? Grey(0) : Grey(255); });
    ExpectPicture(Draw(), [](u32 x, u32) { return x < kSize / 2 ? 0xFF204060u : 0xFFFF8000u; });
}

TEST_F(BuiltInDraw, ToneMappingKeepsMiddleGreyAtTheNeutralExposure)
{
    Use("hdr_color_grading.fx");
    SetBool("UseToneMapping", true);
    const u32 grey = 46; // 0.18 as a texel
    // Equal to the adapted luminance set below, which is what makes the exposure neutral.
    SetFloats("MiddleGrey", {grey / 255.0f});
    SetFloats("ExposureMax", {100});
    Texture("AdaptedLuminanceTexture", 1, 1, [&](u32, u32) { return Grey(grey); });
    Texture("DiffuseTexture", kSize, kSize, [&](u32 x, u32) { return Grey(x < 8 ? grey : 255); });
    // Grey stays; white is compressed below (1 + g) / (1 + 1 / g) * ... of its value.
    std::vector<u32> px = Draw();
    ExpectPicture(px,
                  [&](u32 x, u32)
                  {
                      // For c = g the two brackets cancel and 46 comes out unchanged. For white
                      // the result is 255 * (1 + g) / 2, about 150.5, so a plain copy of the
                      // texture would fail on the right half.
                      const f32 g = grey / 255.0f, c = x < 8 ? g : 1.0f;
                      return Grey(u32(std::lround(255 * c * (1 + g) / (1 + c))));
                  });
}

TEST_F(BuiltInDraw, TextDrawsCoverageInTheVertexColourAndBordersInTheOutlineColour)
{
    // A plain page: coverage in red (an L8 page reads so), drawn as alpha.
    Use("text.fx");
    Texture("DiffuseTexture", kSize, kSize,
            [](u32 x, u32 y) { return Grey(x >= 7 && x <= 8 && y >= 7 && y <= 8 ? 255 : 0); });
    // Every texel of the page has full alpha, so coverage must come from red; taken from alpha,
    // the whole target would turn green.
    ExpectPicture(Draw(0xFF00FF00),
                  [](u32 x, u32 y) { return x >= 7 && x <= 8 && y >= 7 && y <= 8 ? 0xFF00FF00u : 0xFF000000u; });
    // An outlined page: a white body inside a black border, clear around.
    SetBool("UseOutline", true);
    SetFloats("OutlineColor", {1, 0, 0, 1});
    Texture("DiffuseTexture", kSize, kSize,
            [](u32 x, u32 y)
            {
                const bool body = x >= 7 && x <= 8 && y >= 7 && y <= 8;
                const bool border = x >= 6 && x <= 9 && y >= 6 && y <= 9;
                // The border range also contains the body, so the body has to be tested first.
                return body ? 0xFFFFFFFFu : border ? 0xFF000000u : 0x00000000u;
            });
    // The target still holds the first picture. That does not disturb this one: its green square
    // covers the same four pixels as the body, and the rest is already black.
    ExpectPicture(Draw(0xFF00FF00),
                  [](u32 x, u32 y)
                  {
                      const bool body = x >= 7 && x <= 8 && y >= 7 && y <= 8;
                      const bool border = x >= 6 && x <= 9 && y >= 6 && y <= 9;
                      return body ? 0xFF00FF00u : border ? 0xFFFF0000u : 0xFF000000u;
                  });
}

// One picture per effect: what the effect draws over a black target from
// small textures whose result follows from its formula.
TEST_F(BuiltInDraw, EffectsDrawWhatTheyCompute)
{
    // The inner lambda copies both colours, because it is called long after halves has returned.
    const auto halves = [](u32 left, u32 right) { return [=](u32 x, u32) { return x < kSize / 2 ? left : right; }; };
    const auto flat = [](u32 c) { return [=](u32, u32) { return c; }; };
    // The setup lambdas below refer to these arrays by reference and run in the loop at the end,
    // so the arrays have to live as long as the table.
    const f32 mipSize[4] = {64, 64, 0, 0};
    const f32 studiedSize[4] = {16, 16, 0, 0};
    // The setup runs after Use, so it can set parameters and look into m_Effects.back(). The draws
    // field counts all draws onto the same target, and the picture is checked after the last one.
    struct Case
    {
        const char* effect;
        std::function<void()> setup;
        Texels expected;
        u32 draws;
    } cases[] = {
        {"debug_ambient_sh.fx",
         [&]
         {
             // The renderer fills the coefficients at draw time, straight
             // into the registers the pixel shader lists for them.
             std::vector<f32> sh(32, 0.0f);
             sh[3] = 1; // the red channel's constant term
             // The register is looked up by the CRC of the constant's name in pixel variant 1
             // instead of being fixed here. The 32 floats fill the eight registers written below.
             const SEffectConstant* k =
                 m_Effects.back()->GetShader(STAGE_PIXEL, 1)->FindConstant(KCRC32String("SHCoeffs"));
             ASSERT_NE(k, nullptr);
             m_Device->SetPixelShaderConstantF(u32(k->m_Register[REGSET_FLOAT]), sh.data(), 8);
         },
         flat(0xFFFF0000), 1},
        // Drawn over itself, the object keeps its one colour.
        {"debug_light_pass_count.fx",
         [&] {
             // 0.25 is 63.75 as a texel and rounds to 0x40. If the two draws were added up, red
             // would come out near 0x80.
             SetFloats("DebugColor", {0.25f, 0, 0, 1});
         },
         flat(0xFF400000), 2},
        {"debug_mipmap.fx", [&] { m_Device->SetPixelShaderConstantF(185, mipSize, 1); }, flat(0xFF00FF00), 1},
        {"debug_overdraw.fx", [] {}, flat(Grey(32)), 2},
        {"debug_overdraw_post.fx",
         [&]
         {
             // Three bands: columns 0 to 4 hold nothing, 5 to 9 hold 51, a fifth of full scale,
             // and the rest are full. They must come out black, blue and white.
             Texture("DiffuseTexture", kSize, kSize,
                     [](u32 x, u32) { return x < 5    ? Grey(0)
                                             : x < 10 ? Grey(51)
                                                      : Grey(255); });
         },
         [](u32 x, u32) { return x < 5    ? 0xFF000000u
                                 : x < 10 ? 0xFF0000FFu
                                          : 0xFFFFFFFFu; }, 1},
        {"debug_texture_density.fx", [&] { m_Device->SetPixelShaderConstantF(185, studiedSize, 1); }, flat(0xFF00FF00),
         1},
        {"debug_wireframe.fx", [] {}, flat(0xFFFFFFFF), 1},
        {"hdr_bloom_combine.fx",
         [&]
         {
             // The expected 160 is 64 + 128 - 64 * 128 / 255, so bloom fills up what is left
             // towards white; a plain sum would give 192.
             Texture("DiffuseTexture", kSize, kSize, flat(Grey(64)));
             Texture("BloomTexture", kSize, kSize, flat(Grey(128)));
         },
         flat(Grey(160)), 1},
        {"hdr_dof.fx",
         [&]
         {
             // The sharp image is black and the blurred one 200, so the result tells directly
             // which was taken: the sharp one at depth zero, the blurred one at full depth.
             Texture("DiffuseTexture", kSize, kSize, flat(Grey(0)));
             Texture("BlurTexture", kSize, kSize, flat(Grey(200)));
             Texture("ZTexture", kSize, kSize, halves(Grey(0), Grey(255)));
         },
         halves(Grey(0), Grey(200)), 1},
        {"hdr_edge_combine.fx",
         [&]
         {
             // An edge value of 0 keeps the image at 200 and a full one turns it black.
             Texture("DiffuseTexture", kSize, kSize, flat(Grey(200)));
             Texture("BloomTexture", kSize, kSize, halves(Grey(0), Grey(255)));
         },
         halves(Grey(200), Grey(0)), 1},
        {"hdr_edge_extract.fx", [&] { Texture("ZTexture", kSize, kSize, halves(Grey(64), Grey(192))); },
         [](u32 x, u32) { return x == 7 || x == 8 ? Grey(255) : Grey(0); }, 1},
        {"hdr_extract_luminance.fx", [&] { Texture("DiffuseTexture", kSize, kSize, flat(0xFF00FF00)); },
         flat(Grey(182)), 1},
        {"hdr_tone_mapping_adapt_luminance.fx",
         [&]
         {
             Texture("DiffuseTexture", 1, 1, flat(Grey(0)));
             Texture("CurrentLumTexture", 1, 1, flat(Grey(255)));
             // With ln 2 as the elapsed time, 1 - exp(-ln 2) = 0.5, so the luminance goes half the
             // way from 0 to 255.
             SetFloats("ElapsedTime", {std::log(2.0f)});
         },
         flat(Grey(128)), 1},
        {"lens_flare.fx",
         [&]
         {
             SetBool("UseFilterTexture", true);
             // 100 times the first coefficient gives 200 where the filter texture is white; where
             // it is black nothing remains.
             SetFloats("Coeffs", {2, 0});
             Texture("DiffuseTexture", kSize, kSize, flat(Grey(100)));
             Texture("FilterTexture", kSize, kSize, halves(Grey(0), Grey(255)));
         },
         halves(Grey(0), Grey(200)), 1},
        {"light_shaft_combine.fx",
         [&]
         {
             // The two images are added: 100 + 50 = 150.
             Texture("DiffuseTexture", kSize, kSize, flat(Grey(100)));
             Texture("PostTexture", kSize, kSize, flat(Grey(50)));
         },
         flat(Grey(150)), 1},
        {"light_shaft_overdraw_combine.fx",
         [&]
         {
             // Where the second texture is black the image stays at 100, and where it is full the
             // result is pure red.
             Texture("DiffuseTexture", kSize, kSize, flat(Grey(100)));
             Texture("PostTexture", kSize, kSize, halves(Grey(0), Grey(255)));
         },
         halves(Grey(100), 0xFFFF0000), 1},
        {"ssaomix.fx",
         [&]
         {
             // The image is multiplied by the occlusion: 200 * 128 / 255 = 100.4.
             Texture("DiffuseTexture", kSize, kSize, flat(Grey(200)));
             Texture("SSAOTexture", kSize, kSize, flat(Grey(128)));
         },
         flat(Grey(100)), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.effect);
        // The target still holds the previous case's picture, and blending effects would add to
        // it.
        Clear(0xFF000000);
        Use(c.effect);
        c.setup();
        // Starts at 1 because the last draw is the one passed to ExpectPicture below; a case with
        // one draw skips this loop.
        for (u32 i = 1; i < c.draws; ++i)
        {
            Draw();
        }
        ExpectPicture(Draw(), c.expected);
    }
}

TEST_F(BuiltInDraw, RadialBlurSmearsTowardsTheCentreAndKeepsIt)
{
    Use("hdr_radial_blur.fx");
    // The middle of texel 8 in texture coordinates, 0.53125. The blur is centred exactly on pixel
    // (8, 8), which therefore must keep its own colour.
    const f32 centre = 8.5f / kSize;
    SetFloats("Center", {centre, centre});
    SetFloats("Length", {0.5f});
    Texture("DiffuseTexture", kSize, kSize, kRamp);
    std::vector<u32> px = Draw();
    EXPECT_LE(Distance(px[8 * kSize + 8], kRamp(8, 8)), 1);
    // The left edge takes in the brighter red towards the centre, the right
    // edge the darker one; neither passes the centre's.
    const u32 left = Channel(px[8 * kSize + 0], 16), right = Channel(px[8 * kSize + 15], 16);
    // In numbers, the left pixel starts with red 0 and must end between 9 and 127; the right one
    // starts at 240 and must end between 129 and 231. The centre's red is 128.
    EXPECT_GT(left, Channel(kRamp(0, 8), 16) + 8);
    EXPECT_LT(left, Channel(kRamp(8, 8), 16));
    EXPECT_LT(right, Channel(kRamp(15, 8), 16) - 8);
    EXPECT_GT(right, Channel(kRamp(8, 8), 16));
}

TEST_F(BuiltInDraw, SsaoDarkensOnlyAPitAmongNearerDepths)
{
    Use("ssao.fx");
    SetFloats("fOccluderRadius", {0.2f});
    SetFloats("fFalloffRadius", {2});
    // A single texel gives every pixel the same noise value, so differences in the result come
    // from the depths alone.
    Texture("NoiseTexture", 1, 1, [](u32, u32) { return Grey(0); });
    // One texel at the greatest depth, surrounded by nearer ones on all sides.
    Texture("ZTexture", kSize, kSize, [](u32 x, u32 y) { return x == 8 && y == 8 ? Grey(255) : Grey(128); });
    std::vector<u32> px = Draw();
    EXPECT_LT(Channel(px[8 * kSize + 8], 0), 128u);
    // The pit has been checked above, so it is overwritten with white and one comparison can
    // demand white of all the other pixels.
    px[8 * kSize + 8] = Grey(255);
    ExpectPicture(px, [](u32, u32) { return Grey(255); });
}

TEST_F(BuiltInDraw, ZBufferDownscaleKeepsTheFarthestOfEachBlock)
{
    Use("zbuffer_downscale.fx");
    // Draw reads back the colour target, so the depth has to be written there to be compared.
    SetBool("WriteZValueAsColor", true);
    // Half a texel of the source, which is twice the target's size: 0.5 / 32.
    SetFloats("HalfTexelSize", {0.5f / (2 * kSize), 0.5f / (2 * kSize)});
    // The farthest texel is not in the same corner of each block. Block (0, 0) holds 0, 148, 44
    // and 192, with the largest at the lower right; block (2, 0) holds 80, 228, 124 and 16, with
    // the largest at the upper right. Reading one fixed corner would fail.
    const auto depth = [](u32 x, u32 y) { return ((x * 37 + y * 11) % 64) * 4; };
    Texture("ZTexture", 2 * kSize, 2 * kSize, [&](u32 x, u32 y) { return Grey(depth(x, y)); });
    ExpectPicture(Draw(),
                  [&](u32 x, u32 y)
                  {
                      return Grey(std::max(std::max(depth(2 * x, 2 * y), depth(2 * x + 1, 2 * y)),
                                           std::max(depth(2 * x, 2 * y + 1), depth(2 * x + 1, 2 * y + 1))));
                  });
}

TEST_F(BuiltInDraw, NamedEffectsRegisterByNameAndLinkEveryVariant)
{
    CMaterialEffectManager manager(128, GetBuiltInEffects(), GetNamedEffects());
    manager.InitializeResources();
    SBuiltInEffects named = GetNamedEffects();
    // An empty table would skip the loop and pass without testing anything.
    ASSERT_GT(named.m_Count, 0u);
    for (u32 i = 0; i < named.m_Count; ++i)
    {
        CKMemoryFile file;
        file.OpenMemory(const_cast<u8*>(named.m_Records[i]), named.m_Sizes[i], named.m_Sizes[i], eRead,
                        KFILE_FLAG_NATIVE, "rec");
        CEffect effect;
        ASSERT_TRUE(effect.Load(&file)) << i;
        // The loader must use up the record exactly; bytes left over would mean that it and the
        // packed data disagree on the layout.
        EXPECT_EQ(file.GetPosition(), file.GetFileSize()) << effect.GetName();
        const std::string name = effect.GetName();
        // The manager knows the effects without the three characters of ".fx", so "pp_radial.fx"
        // is looked up as "pp_radial". A miss shows as the default resource, which is why the
        // result is compared with that and not with null.
        CEffect* found = manager.Find(name.substr(0, name.size() - 3).c_str());
        EXPECT_NE(found, manager.GetDefaultResource()) << name;
        // Each vertex variant is paired with each pixel variant, since a pair can fail to link
        // even when both shaders compile.
        for (u32 v = 0; v < effect.GetVertexShaderCount(); ++v)
        {
            for (u32 p = 0; p < effect.GetPixelShaderCount(); ++p)
            {
                ASSERT_TRUE(effect.GetShader(STAGE_VERTEX, v)->IsUsable()) << name;
                ASSERT_TRUE(effect.GetShader(STAGE_PIXEL, p)->IsUsable()) << name;
                effect.GetShader(STAGE_VERTEX, v)->Bind();
                effect.GetShader(STAGE_PIXEL, p)->Bind();
                // A small triangle is enough: the draw's result tells whether the pair links, and
                // the pixels are not looked at.
                const EffectTestVertex quad[3] = {{0, 0, 0, 0, 0, 0}, {8, 0, 0, 0, 1, 0}, {0, 8, 0, 0, 0, 1}};
                EXPECT_EQ(Gfx::Ok,
                          m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 1, quad, sizeof(EffectTestVertex)))
                    << name << " vs " << v << " ps " << p;
            }
        }
    }
}

TEST_F(BuiltInDraw, NamedEffectsAtRestLeaveTheImage)
{
    // No glow, no dub ramp, a flat lens, no electro strength: the image as it is.
    struct Case
    {
        const char* effect;
        const char* parameter;
    } cases[] = {{"pp_radial.fx", "Strength"},         {"pp_dub_checkpoint.fx", "time"},
                 {"pp_parabolic_lens.fx", "fovTheta"}, {"pp_remanence.fx", "Strength"},
                 {"pp_desaturate.fx", "Desaturation"}, {"pp_plasma.fx", "Strength"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.effect);
        Use(c.effect);
        // Zero in this one parameter must switch the effect off; the other parameters keep their
        // defaults.
        SetFloats(c.parameter, {0});
        Texture("DiffuseTexture", kSize, kSize, kRamp);
        ExpectPicture(Draw(), kRamp);
    }
    // With strength the glow adds to the image.
    Use("pp_radial.fx");
    SetFloats("Strength", {1});
    Texture("DiffuseTexture", kSize, kSize, kFlat);
    // The flat image 0x608040 is doubled: 0x60 becomes 0xC0, 0x40 becomes 0x80, and 0x80 would
    // reach 0x100 and is held at 0xFF.
    ExpectPicture(Draw(), [](u32, u32) { return 0xFFC0FF80u; });
}

TEST_F(BuiltInDraw, ChangeWorldPushesTheImageOutwardsOnlyInsideItsRing)
{
    Use("pp_change_world.fx");
    // At rest the ring lies beyond the screen.
    Texture("DiffuseTexture", kSize, kSize, kRamp);
    ExpectPicture(Draw(), kRamp);

    // The ring covers distances 0.2 to 0.4 from the centre. The sharpness is 1 / width, so diff *
    // sharpness runs from -1 to 1 and the shift fades to zero at both rims, as it does at the
    // radius itself. At d = 0.35 the shift is 0.05 * (1 - 0.5^0.8), about 0.021 or a third of a
    // texel.
    const f32 cx = 0.4f, cy = 0.55f, sharpness = 10, falloff = 0.8f, width = 0.1f, radius = 0.3f;
    SetFloats("ShockwaveCenter", {cx, cy});
    SetFloats("ShockwaveParams", {sharpness, falloff, width, radius});
    // The bilinear ramp at the shifted coordinate: each channel is linear in
    // the texel position, held at the edge texels.
    const auto ramp = [](f32 t) { return u32(std::lround(std::min(std::max(t * kSize - 0.5f, 0.0f), 15.0f) * 16)); };
    u32 moved = 0;
    const Texels expected = [&](u32 x, u32 y)
    {
        // Sampling starts from the centre of the pixel, hence the added half.
        f32 u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
        const f32 d = std::hypot(u - cx, v - cy), diff = d - radius;
        // Also keeps the divisions by d below valid: inside the ring d is at least about 0.2, so
        // it cannot be zero.
        if (std::fabs(diff) <= width)
        {
            const f32 shift = diff * (1 - std::pow(std::fabs(diff * sharpness), falloff));
            u += (u - cx) / d * shift;
            v += (v - cy) / d * shift;
        }
        return 0xFF000040u | ramp(u) << 16 | ramp(v) << 8;
    };
    for (u32 y = 0; y < kSize; ++y)
    {
        for (u32 x = 0; x < kSize; ++x)
        {
            // Counts the pixels that the formula moves by a visible amount. Without the check on
            // this count, parameters that move next to nothing would let an effect pass that
            // merely copies the image.
            moved += Distance(expected(x, y), kRamp(x, y)) > 4;
        }
    }
    ASSERT_GT(moved, 20u);
    // The tolerance is wider than elsewhere because filtering between texels and the power
    // function add rounding of their own.
    ExpectPicture(Draw(), expected, 3);
}

TEST_F(BuiltInDraw, DesaturateAndDiscoMapTheImageBetweenTheirTwoColours)
{
    // The greyed field says whether the expected picture starts from the grey value or from the
    // image's own channels; useDesaturate is passed on to pp_plasma.fx alone.
    struct Case
    {
        const char* effect;
        bool useDesaturate;
        bool greyed;
    } cases[] = {{"pp_desaturate.fx", false, true}, {"pp_plasma.fx", true, true}, {"pp_plasma.fx", false, false}};
    const f32 light[3] = {1, 0.5f, 0.25f}, dark[3] = {0.25f, 0, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.effect) + (c.useDesaturate ? " desaturating" : ""));
        Use(c.effect);
        if (std::strcmp(c.effect, "pp_plasma.fx") == 0)
        {
            // Zero strength takes the effect's own pattern out, so that the colour mapping is left
            // to compare.
            SetFloats("Strength", {0});
            SetBool("UseDesaturate", c.useDesaturate);
        }
        SetFloatsByKey(0xA093B564u, {1});
        SetFloatsByKey(0x78E8A5CAu, {1});
        // The colour that full brightness maps to; the next line sets the one for black.
        SetFloatsByKey(0x04BDCCA0u, {light[0], light[1], light[2], 1});
        SetFloatsByKey(0x014748EBu, {dark[0], dark[1], dark[2], 1});
        Texture("DiffuseTexture", kSize, kSize, kRamp);
        ExpectPicture(Draw(),
                      [&](u32 x, u32 y)
                      {
                          const u32 t = kRamp(x, y);
                          f32 rgb[3] = {Channel(t, 16) / 255.0f, Channel(t, 8) / 255.0f, Channel(t, 0) / 255.0f};
                          // The three weights add up to 1, so white keeps the value 1 and maps
                          // exactly to the light colour.
                          const f32 grey = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
                          u32 out = 0xFF000000u;
                          for (int i = 0; i < 3; ++i)
                          {
                              const f32 toned = c.greyed ? grey : rgb[i];
                              // A straight line from dark at 0 to light at 1, per channel. For the
                              // greyed ramp's texel (0, 0) the grey is about 0.029, so red is 0.25
                              // + 0.75 * 0.029 = 0.271, or 69. The shift puts channel 0, red, at
                              // bit 16.
                              out |= u32(std::lround((dark[i] + (light[i] - dark[i]) * toned) * 255)) << (16 - 8 * i);
                          }
                          return out;
                      });
    }
}

TEST_F(BuiltInDraw, LightEffectsDrawTheVertexColourTimesTheirTexture)
{
    // Half alpha, with different values in the colour channels. The result must carry this alpha
    // and the full colour, so blending with the black target would be noticed.
    const u32 colour = 0x80FF8040u;
    const auto scaled = [](u32 texel, u32 by)
    {
        u32 out = 0;
        for (int s = 0; s < 32; s += 8)
        {
            // Multiplies channel by channel, alpha included: 0xFF608040 by 0x80FF8040 gives
            // 0x80604010.
            out |= u32(std::lround(Channel(texel, s) * Channel(by, s) / 255.0)) << s;
        }
        return out;
    };
    struct Case
    {
        const char* effect;
        bool textured;
    } cases[] = {{"light_shader.fx", false}, {"without_shadow_shader.fx", false}, {"textured_light_shader.fx", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.effect);
        Clear(0xFF000000);
        Use(c.effect);
        if (c.textured)
        {
            Texture("DiffuseTexture", kSize, kSize, kFlat);
        }
        ExpectPicture(Draw(colour), [&](u32 x, u32 y) { return c.textured ? scaled(kFlat(x, y), colour) : colour; });
    }
}

TEST_F(BuiltInDraw, VideoSpriteKeepsTheFrameAlphaOnlyWithItsMask)
{
    const Texels frame = [](u32, u32) { return 0x40608040u; };
    for (bool mask : {true, false})
    {
        SCOPED_TRACE(mask ? "masked" : "opaque");
        Use("video_sprite.fx");
        SetBool("UseMask", mask);
        Texture("DiffuseTexture", kSize, kSize, frame);
        // The vertex colour is zero, so the frame can only come out right if the effect does not
        // multiply by it. Without the mask, the frame's alpha of 0x40 is replaced by full alpha.
        ExpectPicture(Draw(0), [&](u32, u32) { return mask ? 0x40608040u : 0xFF608040u; });
    }
}
