// Object, particle and depth effects drawn on the headless device: the
// standard material unlit, lit by a point light and by ambient spherical
// harmonics, the depth passes read back through a depth texture, soft
// particles against the depth buffer and the plain object effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "tests/support/effect_device_fixture.h"

using namespace Kavu;
namespace Gfx = JxHost::Gfx;

namespace
{

// The member order is the vertex format: SetUp names the byte offsets 0, 12, 24, 28, 36 and 44,
// and the draws use sizeof as the stride. Moving or adding a member means changing that table as
// well.
struct ObjectsVertex
{
    f32 x, y, z;
    f32 nx, ny, nz;
    u32 color;
    f32 u, v;
    f32 cornerX, cornerY;
    f32 motionX, motionY, motionZ;
};

// A vertex facing -z with no corner offset or motion.
ObjectsVertex Flat(f32 x, f32 y, f32 z, u32 color, f32 u, f32 v)
{
    return {x, y, z, 0, 0, -1, color, u, v, 0, 0, 0, 0, 0};
}

int ObjectsChannel(u32 pixel, int shift)
{
    // Pixels are 0xAARRGGBB, so a shift of 16 gives red, 8 green and 0 blue.
    return int((pixel >> shift) & 0xFF);
}

// Textures are entered in m_Keys under these numbers, and a material names a texture by storing
// the number in its parameter.
const u32 kTextureKey = 7;
const u32 kDepthKey = 8;
const u32 kShadowKey = 9;

// Gives each test a 16x16 target whose depth buffer is a texture, with transforms that let
// positions be written in pixels. A test loads an effect, fills a material, calls Clear and Draw,
// sends geometry and reads the target back.
class EffectObjects : public EffectDeviceTest
{
protected:
    void SetUp() override
    {
        const Gfx::VertexElement e[] = {{0, 0, Gfx::DeclType::Float3, Gfx::DeclUsage::Position, 0},
                                        {0, 12, Gfx::DeclType::Float3, Gfx::DeclUsage::Normal, 0},
                                        {0, 24, Gfx::DeclType::Color, Gfx::DeclUsage::Color, 0},
                                        {0, 28, Gfx::DeclType::Float2, Gfx::DeclUsage::TexCoord, 0},
                                        {0, 36, Gfx::DeclType::Float2, Gfx::DeclUsage::TexCoord, 1},
                                        {0, 44, Gfx::DeclType::Float3, Gfx::DeclUsage::TexCoord, 2}};
        // Any warning from the effect code fails the running test.
        ASSERT_NO_FATAL_FAILURE(StartEffectDevice(16, e, 6, [](const char* t) { ADD_FAILURE() << t; }));
        // Matches the colour target in size and is a texture rather than a plain surface, so
        // ReadDepth and the soft particles can sample it.
        ASSERT_EQ(Gfx::Ok,
                  m_Device->CreateTexture(16, 16, 1, Gfx::UsageDepthStencil, Gfx::Format::DepthTexture, &m_Depth));
        ASSERT_EQ(Gfx::Ok, m_Depth->GetSurfaceLevel(0, &m_DepthSurface));
        ASSERT_EQ(Gfx::Ok, m_Device->SetDepthStencilSurface(m_DepthSurface.Get()));
        m_Keys.m_Textures[kDepthKey] = m_Depth;
        // World and View identity; Projection maps pixels to the 16x16
        // target, rows from the top, keeping z. All arrive transposed.
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // x = 0, 8 and 16 become -1, 0 and 1, while y = 0 becomes 1, the top. The offsets stand at
        // the end of the rows because the matrix is passed transposed.
        const f32 projection[16] = {1.0f / 8, 0, 0, -1, 0, -1.0f / 8, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        const f32 size[4] = {16, 16, 0, 0};
        // These go straight to the device, outside of any material or context. A test may
        // overwrite them, as the flare test does with World at 210, because each SetUp puts them
        // back.
        m_Device->SetVertexShaderConstantF(210, identity, 4);
        m_Device->SetVertexShaderConstantF(214, size, 1);
        m_Device->SetVertexShaderConstantF(216, projection, 4);
        m_Device->SetVertexShaderConstantF(220, identity, 4);
    }
    void TearDown() override
    {
        // The surface and its texture are released before the device that made them is shut down.
        m_DepthSurface.Reset();
        m_Depth.Reset();
        StopEffectDevice();
    }

    // A quad over columns [x0, x1) of the target at depth z, facing -z.
    void Quad(f32 z, f32 x0 = 0, f32 x1 = 16, u32 color = 0xFFFFFFFF)
    {
        // Pixel centres lie on whole numbers, so the edges sit half a pixel before them: columns 0
        // to 7 run from -0.5 to 7.5. The texture coordinate at the centre of column x is then (x +
        // 0.5) / 16, the middle of texel x.
        const f32 l = x0 - 0.5f, r = x1 - 0.5f, t = -0.5f, b = 15.5f;
        const f32 u0 = x0 / 16, u1 = x1 / 16;
        const ObjectsVertex v[6] = {Flat(l, t, z, color, u0, 0), Flat(r, t, z, color, u1, 0),
                                    Flat(l, b, z, color, u0, 1), Flat(r, t, z, color, u1, 0),
                                    Flat(r, b, z, color, u1, 1), Flat(l, b, z, color, u0, 1)};
        ASSERT_EQ(Gfx::Ok, m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, v, sizeof(ObjectsVertex)));
    }

    // Two triangles from four corners given as (x, y) of the position and
    // of the corner offset, around one centre and motion.
    void Sprite(const f32 centre[3], f32 halfX, f32 halfY, const f32 motion[3] = nullptr)
    {
        static const f32 zero[3] = {};
        const f32* m = motion != nullptr ? motion : zero;
        const f32 corners[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, 1}};
        ObjectsVertex v[6];
        for (u32 i = 0; i < 6; ++i)
        {
            // All six vertices share the centre, and the corner offset travels separately for the
            // vertex shader to add. Texture coordinates follow from the corner signs: -1 gives 0
            // and 1 gives 1.
            v[i] = {centre[0],
                    centre[1],
                    centre[2],
                    0,
                    0,
                    -1,
                    0xFFFFFFFF,
                    corners[i][0] * 0.5f + 0.5f,
                    corners[i][1] * 0.5f + 0.5f,
                    corners[i][0] * halfX,
                    corners[i][1] * halfY,
                    m[0],
                    m[1],
                    m[2]};
        }
        ASSERT_EQ(Gfx::Ok, m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, v, sizeof(ObjectsVertex)));
    }

    // A strip whose vertices carry (along, side) in x and y, as the shafts
    // and flares read them.
    void Strip(f32 x0, f32 x1, f32 y0, f32 y1)
    {
        const f32 p[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
        ObjectsVertex v[6];
        for (u32 i = 0; i < 6; ++i)
        {
            // These are not positions on the target. The effect works out where each vertex goes
            // from its own constants, such as StartPos and EndPos, so z and the texture
            // coordinates are fixed.
            v[i] = Flat(p[i][0], p[i][1], 0, 0xFFFFFFFF, 0.5f, 0.5f);
        }
        ASSERT_EQ(Gfx::Ok, m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, v, sizeof(ObjectsVertex)));
    }

    bool Draw(CEffect& effect, EffectTestMaterial& material, u32 flags = 0, const SEffectDrawContext& context = {})
    {
        // Applies pass 0 and sends no geometry; the caller has to follow with Quad, Sprite or
        // Strip. The cursor starts at 0 each time, so only the first light pass is ever set up.
        u32 cursor = 0;
        effect.Apply(material.m_Binding, 0, flags, &cursor, context);
        return effect.IsDrawable();
    }

    // Bit 1 clears the colour to opaque black and bit 2 the depth to 1, the far end. Code that
    // wants to keep the depth passes 1 alone.
    void Clear() { m_Device->Clear(0, nullptr, 1 | 2, 0xFF000000, 1.0f, 0); }

    // The depth texture's values in red, drawn through hdr_copy with the
    // depth buffer detached.
    std::vector<u32> ReadDepth()
    {
        // The texture cannot serve as depth buffer while the copy samples it. The copy also
        // overwrites the colour target, so a test that needs its colours must call Read before
        // this.
        m_Device->SetDepthStencilSurface(nullptr);
        m_Device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0);
        CEffect* copy = LoadEffect("hdr_copy.fx");
        EffectTestMaterial material(*copy);
        material.SetU32("DiffuseTexture", kDepthKey);
        EXPECT_TRUE(Draw(*copy, material));
        Quad(0);
        std::vector<u32> px = Read();
        // Attached again so that the next draw in the same test has its depth buffer.
        m_Device->SetDepthStencilSurface(m_DepthSurface.Get());
        return px;
    }

    Gfx::Ref<Gfx::Texture> m_Depth;
    Gfx::Ref<Gfx::Surface> m_DepthSurface;
};

u32 Gradient(u32 x, u32 y)
{
    // Red grows with x and green with y, so each texel is unique and a shifted, flipped or swapped
    // picture shows up. Texel (3, 5) is 0xFF305040.
    return 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | 0x40;
}

} // namespace

TEST_F(EffectObjects, StandardUnlitTexturedQuadEqualsTheTexture)
{
    ASSERT_NO_FATAL_FAILURE(MakeTexture(kTextureKey, 16, 16, Gradient));
    CEffect* effect = LoadEffect("standard.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect, {{"DiffuseTexture", PARAM_TEXTURE}});
    material.SetU32("DiffuseTexture", kTextureKey);
    material.SetBool("UseDiffuseTexture", true);
    Clear();
    ASSERT_TRUE(Draw(*effect, material));
    Quad(0.5f);
    std::vector<u32> px = Read();
    for (u32 i = 0; i < 256; ++i)
    {
        for (int s : {0, 8, 16})
        {
            // One texel falls on one pixel, so filtering has nothing to blend and a difference of
            // 1 allows for rounding only. Alpha is not compared.
            EXPECT_NEAR(ObjectsChannel(px[i], s), ObjectsChannel(Gradient(i % 16, i / 16), s), 1) << i;
        }
    }
}

TEST_F(EffectObjects, StandardPointLightFallsOffOverItsRange)
{
    CEffect* effect = LoadEffect("standard.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    material.SetBool("UseLighting", true);
    // Straight above pixel (8, 8) at distance 2: the light falls off
    // linearly from FalloffStart to Range.
    struct Case
    {
        f32 start, range;
        // The light keeps (range - 2) / (range - start) of its strength, limited to 0..1. Range 8
        // from 0 gives 6 / 8, or 191; range 4 gives 2 / 4, or 128; with start 3 the point is still
        // before the falloff, so 255. A range of 0 means no falloff at all and also gives 255.
        int expected;
    } cases[] = {{0, 8, 191}, {0, 4, 128}, {1, 5, 191}, {3, 8, 255}, {0, 2, 0}, {0, 0, 255}};
    for (const Case& c : cases)
    {
        SEffectLight light;
        light.m_Kind = SEffectLight::KIND_POINT;
        light.m_Position[0] = 8;
        light.m_Position[1] = 8;
        // The quad is at z = 0.5, which makes the distance 2. It faces -z, straight at the light,
        // so the angle takes nothing away.
        light.m_Position[2] = -1.5f;
        light.m_Color[0] = light.m_Color[1] = light.m_Color[2] = 1;
        light.m_FalloffStart = c.start;
        light.m_Range = c.range;
        SEffectDrawContext context;
        context.m_VisibleLights = 1;
        context.m_Lights = &light;
        Clear();
        ASSERT_TRUE(Draw(*effect, material, APPLY_LIGHTING, context));
        Quad(0.5f);
        u32 pixel = Read()[8 * 16 + 8];
        EXPECT_NEAR(ObjectsChannel(pixel, 8), c.expected, 2) << c.start << " " << c.range << std::hex << " " << pixel;
    }
}

TEST_F(EffectObjects, StandardConstantAmbientHarmonicsGiveThatColour)
{
    CEffect* effect = LoadEffect("standard.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    material.SetBool("UseLighting", true);
    // Only the constant band: irradiance L00 / (2 sqrt(pi)) in every direction.
    const f32 band0 = 1.0f / (2.0f * std::sqrt(3.14159265f));
    SEffectAmbientSH sh;
    // Dividing by the band's factor cancels what the shader multiplies in, leaving 0.25, 0.5 and
    // 0.75, or 64, 128 and 191 in 8 bits. Three different values also show that the channels are
    // not swapped.
    sh.m_Red[0] = 0.25f / band0;
    sh.m_Green[0] = 0.5f / band0;
    sh.m_Blue[0] = 0.75f / band0;
    SEffectDrawContext context;
    context.m_AmbientSH = &sh;
    Clear();
    ASSERT_TRUE(Draw(*effect, material, APPLY_LIGHTING | APPLY_SH, context));
    Quad(0.5f);
    for (u32 pixel : Read())
    {
        EXPECT_NEAR(ObjectsChannel(pixel, 16), 64, 1);
        EXPECT_NEAR(ObjectsChannel(pixel, 8), 128, 1);
        EXPECT_NEAR(ObjectsChannel(pixel, 0), 191, 1);
    }
}

TEST_F(EffectObjects, StandardShadowedPointLosesTheDominantLightsContribution)
{
    // A 32x32 atlas whose first cascade, its top-left quarter, maps texel for
    // texel onto the target: casters at depth 0 over the left half of it,
    // nothing (depth 1) elsewhere.
    Gfx::Ref<Gfx::Texture> atlas;
    Gfx::Ref<Gfx::Surface> atlasSurface;
    ASSERT_EQ(Gfx::Ok, m_Device->CreateTexture(32, 32, 1, Gfx::UsageDepthStencil, Gfx::Format::DepthTexture, &atlas));
    ASSERT_EQ(Gfx::Ok, atlas->GetSurfaceLevel(0, &atlasSurface));
    // The atlas is bound as depth buffer just to be filled by two clears; no geometry is drawn
    // into it. The fixture's own depth surface must be back before the lit draw.
    ASSERT_EQ(Gfx::Ok, m_Device->SetDepthStencilSurface(atlasSurface.Get()));
    m_Device->Clear(0, nullptr, 2, 0, 1.0f, 0);
    const Gfx::Rect casters = {0, 0, 8, 16};
    m_Device->Clear(1, &casters, 2, 0, 0.0f, 0);
    ASSERT_EQ(Gfx::Ok, m_Device->SetDepthStencilSurface(m_DepthSurface.Get()));
    m_Keys.m_Textures[kShadowKey] = atlas;

    CEffect* effect = LoadEffect("standard.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect, {{"CascadeShadowMap", PARAM_TEXTURE}});
    material.SetBool("UseLighting", true);
    // Camera and light space are the target's pixels; cascade 0 spans the
    // 16 pixels, the others are empty.
    f32 info[56] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const f32 scale[4] = {1.0f / 16, 1.0f / 16, 1, 1};
    // The first cascade covers half of the atlas in each direction. Pixel column 8 becomes 8 / 16
    // of the cascade and 0.25 of the atlas, which is texel 8 of 32, where the casters end.
    const f32 share[4] = {0.5f, 0.5f, 1, 0};
    const f32 texel[4] = {1.0f / 32, 1.0f / 32, 0.5f / 32, 0};
    std::memcpy(info + 8 * 4, scale, 16);
    std::memcpy(info + 12 * 4, share, 16);
    std::memcpy(info + 13 * 4, texel, 16);
    SEffectShadow shadow;
    shadow.m_ShadowMap = kShadowKey;
    // The light shines along +z, straight onto the quad, so a lit pixel gets the full 0.5.
    shadow.m_Dominant.m_Direction[2] = 1;
    shadow.m_Dominant.m_Color[0] = shadow.m_Dominant.m_Color[1] = shadow.m_Dominant.m_Color[2] = 0.5f;
    shadow.m_Info = info;
    shadow.m_InfoFloats = 56;
    // A constant ambient of 0.25 under the dominant light's 0.5.
    SEffectAmbientSH sh;
    // The inverse of the constant band's factor, 1 / (2 sqrt(pi)), so that the shader ends up with
    // 0.25.
    sh.m_Red[0] = sh.m_Green[0] = sh.m_Blue[0] = 0.25f * 2.0f * std::sqrt(3.14159265f);
    SEffectDrawContext context;
    context.m_Shadow = &shadow;
    context.m_AmbientSH = &sh;
    Clear();
    ASSERT_TRUE(Draw(*effect, material, APPLY_LIGHTING | APPLY_SH, context));
    Quad(0.5f);
    std::vector<u32> px = Read();
    for (u32 y : {0u, 7u, 15u})
    {
        for (u32 x = 0; x < 16; ++x)
        {
            // Shadowed pixels keep the ambient 0.25, or 64. Lit ones get 0.25 + 0.5 = 0.75, or
            // 191. The change must come exactly between columns 7 and 8, in the first, a middle
            // and the last row.
            EXPECT_NEAR(ObjectsChannel(px[y * 16 + x], 8), x < 8 ? 64 : 191, 2) << x << ", " << y;
        }
    }

    // Without the shadow context the dominant light is gone as well.
    context.m_Shadow = nullptr;
    Clear();
    ASSERT_TRUE(Draw(*effect, material, APPLY_LIGHTING | APPLY_SH, context));
    Quad(0.5f);
    // Column 12 was lit a moment ago, so 64 here shows that nothing of the dominant light was left
    // behind from that draw.
    EXPECT_NEAR(ObjectsChannel(Read()[8 * 16 + 12], 8), 64, 2);
}

TEST_F(EffectObjects, StandardProjectedTexturesAppearOnTheLitSurface)
{
    ASSERT_NO_FATAL_FAILURE(MakeTexture(kTextureKey, 16, 16, Gradient));
    CEffect* effect = LoadEffect("standard.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect,
                                {{"ProjectedTexture1", PARAM_TEXTURE}, {"SpotProjectedTexture1", PARAM_TEXTURE}});
    material.SetBool("UseLighting", true);
    // Both projectors map target pixels onto the 16x16 texture; the
    // lighting context's projectors add the half texel themselves.
    const f32 onTarget[16] = {1.0f / 16, 0, 0, 0, 0, 1.0f / 16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SEffectProjector projector;
    std::memcpy(projector.m_Projection, onTarget, sizeof onTarget);
    // The half texel added for the projector is worked out from this size, so it has to match the
    // texture.
    projector.m_TextureSize = 16;
    projector.m_Texture = kTextureKey;
    SEffectLight white;
    white.m_Color[0] = white.m_Color[1] = white.m_Color[2] = 1;
    SEffectLight spot = white;
    spot.m_Kind = SEffectLight::KIND_SPOT;
    spot.m_Position[0] = spot.m_Position[1] = 8;
    // So far away that the rays are nearly parallel: even a corner pixel is only about 11 units
    // off the axis, a cosine of 0.9999. Angle and cone therefore do not dim the picture.
    spot.m_Position[2] = -1000;
    spot.m_ProjectorTexture = kTextureKey;
    std::memcpy(spot.m_ProjectorMatrix, onTarget, sizeof onTarget);
    // A spot light's matrix is used as given, so the half texel is put into its offset row by
    // hand: column 3 reads at 3.5 / 16, the middle of texel 3.
    spot.m_ProjectorMatrix[12] = spot.m_ProjectorMatrix[13] = 0.5f / 16;
    struct Case
    {
        const char* what;
        const SEffectLight* light;
        // With 0 the context's projector is not used, so in the second case the picture can come
        // only from the spot light.
        u32 projectors;
    } cases[] = {{"projector over a directional light", &white, 1}, {"spot light's projector", &spot, 0}};
    for (const Case& c : cases)
    {
        SEffectDrawContext context;
        context.m_VisibleLights = 1;
        context.m_Lights = c.light;
        context.m_Projectors = &projector;
        context.m_ProjectorCount = c.projectors;
        Clear();
        ASSERT_TRUE(Draw(*effect, material, APPLY_LIGHTING | APPLY_PROJECTORS, context)) << c.what;
        Quad(0.5f);
        std::vector<u32> px = Read();
        for (u32 i = 0; i < 256; ++i)
        {
            for (int s : {0, 8, 16})
            {
                EXPECT_NEAR(ObjectsChannel(px[i], s), ObjectsChannel(Gradient(i % 16, i / 16), s), 2)
                    << c.what << " " << i;
            }
        }
    }
}

TEST_F(EffectObjects, SkinnedDepthPassMovesVerticesWithTheirBone)
{
    // Carries bone weights and indices, which ObjectsVertex does not have, and therefore needs the
    // separate layout below.
    struct SkinnedVertex
    {
        f32 x, y, z;
        f32 weights[4];
        f32 indices[4];
    };
    const Gfx::VertexElement e[] = {{0, 0, Gfx::DeclType::Float3, Gfx::DeclUsage::Position, 0},
                                    {0, 12, Gfx::DeclType::Float4, Gfx::DeclUsage::BlendWeight, 0},
                                    {0, 28, Gfx::DeclType::Float4, Gfx::DeclUsage::BlendIndices, 0}};
    Gfx::Ref<Gfx::VertexLayout> layout;
    ASSERT_EQ(Gfx::Ok, m_Device->CreateVertexLayout(e, 3, &layout));
    // Bone 0 stays; bone 1 turns half a turn about the target's centre,
    // which carries the left half onto the right one.
    CKMatrix4x3 palette[2];
    // Three rows of rotation and one of translation give x' = 15 - x and y' = 15 - y. The edges
    // -0.5 and 7.5 go to 15.5 and 7.5, so columns 0 to 7 land on 8 to 15. Being a turn and not a
    // mirror image, it keeps the triangles' winding.
    const f32 halfTurn[12] = {-1, 0, 0, 0, -1, 0, 0, 0, 1, 15, 15, 0};
    std::memcpy(palette[1].m, halfTurn, sizeof halfTurn);
    CEffect* effect = LoadEffect("render_z.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    material.SetBool("UseHardwareSkinning", true);
    SEffectDrawContext context;
    context.m_Bones = palette[0].m;
    context.m_BoneCount = 2;
    for (f32 bone : {0.0f, 1.0f})
    {
        // Columns 0-7, weighted fully to the bone.
        const f32 l = -0.5f, r = 7.5f, t = -0.5f, b = 15.5f;
        const f32 p[6][2] = {{l, t}, {r, t}, {l, b}, {r, t}, {r, b}, {l, b}};
        SkinnedVertex v[6];
        for (u32 i = 0; i < 6; ++i)
        {
            v[i] = {p[i][0], p[i][1], 0.25f, {1, 0, 0, 0}, {bone, 0, 0, 0}};
        }
        Clear();
        ASSERT_TRUE(Draw(*effect, material, 0, context));
        m_Device->SetVertexLayout(layout.Get());
        ASSERT_EQ(Gfx::Ok, m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, v, sizeof(SkinnedVertex)));
        // ReadDepth draws a normal quad, so the usual layout has to be back before it runs.
        m_Device->SetVertexLayout(m_Layout.Get());
        std::vector<u32> depth = ReadDepth();
        // The quad's depth 0.25 reads as 64 and the cleared depth as 255. The two sides must swap
        // when the vertices use bone 1.
        EXPECT_NEAR(ObjectsChannel(depth[3 * 16 + 2], 16), bone == 0 ? 64 : 255, 1) << bone;
        EXPECT_NEAR(ObjectsChannel(depth[3 * 16 + 12], 16), bone == 0 ? 255 : 64, 1) << bone;
    }
}

TEST_F(EffectObjects, DepthPassesWriteTheQuadsDepth)
{
    for (const char* name : {"render_z.fx", "render_z_f32.fx"})
    {
        CEffect* effect = LoadEffect(name);
        ASSERT_NE(effect, nullptr);
        EffectTestMaterial material(*effect);
        Clear();
        ASSERT_TRUE(Draw(*effect, material)) << name;
        Quad(0.25f, 0, 8);
        // Taken before ReadDepth, which clears the colour target and draws over it.
        std::vector<u32> colour = Read();
        std::vector<u32> depth = ReadDepth();
        EXPECT_NEAR(ObjectsChannel(depth[3 * 16 + 2], 16), 64, 1) << name;
        EXPECT_NEAR(ObjectsChannel(depth[3 * 16 + 12], 16), 255, 1) << name;
        // The 8-bit target splits the depth over red and green.
        u32 c = colour[3 * 16 + 2];
        // Red counts steps of 1/255 and green steps of 1/255 of that. Red 63 and green 191 give
        // 0.24706 + 0.00294 = 0.25, hence the tight tolerance. The other effect is read from red
        // alone, which is right to within one step, about 0.004.
        f32 z = std::strcmp(name, "render_z.fx") == 0 ? ObjectsChannel(c, 16) / 255.0f + ObjectsChannel(c, 8) / 65025.0f
                                                      : ObjectsChannel(c, 16) / 255.0f;
        EXPECT_NEAR(z, 0.25f, std::strcmp(name, "render_z.fx") == 0 ? 0.0005f : 0.004f) << name;
    }
}

TEST_F(EffectObjects, PunchThroughLeavesNoDepthBelowTheAlphaReference)
{
    // Alpha rises along x: 127 and below on the left half, 128 and above on the right.
    ASSERT_NO_FATAL_FAILURE(
        MakeTexture(kTextureKey, 16, 16, [](u32 x, u32) { return (x < 8 ? 0x7Fu : 0x80u) << 24 | 0xFFFFFF; }));
    for (const char* name : {"render_z_punchthrough.fx", "render_z_punchthrough_f32.fx"})
    {
        CEffect* effect = LoadEffect(name);
        ASSERT_NE(effect, nullptr);
        EffectTestMaterial material(*effect);
        material.SetU32("DiffuseTexture", kTextureKey);
        Clear();
        ASSERT_TRUE(Draw(*effect, material)) << name;
        Quad(0.25f);
        std::vector<u32> depth = ReadDepth();
        for (u32 x = 0; x < 16; ++x)
        {
            // Dropped pixels keep the cleared depth, 255, while the others hold 0.25, or 64. Alpha
            // 127 and 128 are neighbours, so the limit has to fall exactly between them.
            EXPECT_NEAR(ObjectsChannel(depth[5 * 16 + x], 16), x < 8 ? 255 : 64, 1) << name << " " << x;
        }
    }
}

TEST_F(EffectObjects, SoftParticleFadesToZeroWhereItMeetsTheDepthBuffer)
{
    ASSERT_NO_FATAL_FAILURE(MakeTexture(kTextureKey, 16, 16, [](u32, u32) { return 0xFFFFFFFFu; }));
    // Scene depth 0.5 on the left half, 1 (cleared) on the right.
    CEffect* z = LoadEffect("render_z.fx");
    ASSERT_NE(z, nullptr);
    EffectTestMaterial zMaterial(*z);
    Clear();
    ASSERT_TRUE(Draw(*z, zMaterial));
    Quad(0.5f, 0, 8);
    // The particle shader samples this texture, so it must not be bound as the depth buffer at the
    // same time.
    m_Device->SetDepthStencilSurface(nullptr);

    CEffect* effect = LoadEffect("particles.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    material.SetBool("UseSoftZ", true);
    material.SetU32("ZTexture", kDepthKey);
    // The particle sits at depth 0.5; identity InvProjection, so the gap is
    // the depth difference times the softness.
    const f32 softness = 1.5f;
    material.Set("ParticleSoftness", &softness, 4);
    // Clears the colour only; the scene depth drawn above is what the particle is compared with.
    m_Device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0);
    ASSERT_TRUE(Draw(*effect, material));
    Quad(0.5f);
    std::vector<u32> px = Read();
    EXPECT_LE(ObjectsChannel(px[4 * 16 + 3], 8), 1) << std::hex << px[4 * 16 + 3];
    EXPECT_NEAR(ObjectsChannel(px[4 * 16 + 12], 8), 191, 2) << std::hex << px[4 * 16 + 12];
}

TEST_F(EffectObjects, PlainObjectEffectsDrawTheirColour)
{
    struct Case
    {
        const char* name;
        u32 colour;
    } cases[] = {{"purple.fx", 0xFFFF00FF}, {"occquery.fx", 0xFFFFFFFF}};
    for (const Case& c : cases)
    {
        CEffect* effect = LoadEffect(c.name);
        ASSERT_NE(effect, nullptr);
        EffectTestMaterial material(*effect);
        Clear();
        ASSERT_TRUE(Draw(*effect, material)) << c.name;
        // Covers columns 4 to 11, so pixel 8 must have the effect's colour and pixel 1 must still
        // be the black of the clear.
        Quad(0.5f, 4, 12);
        std::vector<u32> px = Read();
        EXPECT_EQ(px[6 * 16 + 8], c.colour) << c.name;
        EXPECT_EQ(px[6 * 16 + 1], 0xFF000000u) << c.name;
    }
}

namespace
{

// One particle as the particle geometry writes it (vertex format 0x37):
// centre, corner offset and angle in the normal, colour, the atlas
// coordinates twice; corners (+w, -h) (+w, +h) (-w, +h) (-w, -h) drawn as
// the faces (0, 1, 3) and (3, 1, 2).
void ParticleVertices(const f32 centre[3], f32 w, f32 h, f32 angle, ObjectsVertex out[6])
{
    const f32 corner[4][2] = {{w, -h}, {w, h}, {-w, h}, {-w, -h}};
    // u grows with x, but v is 1 at the bottom corner offset -h and 0 at +h, so the texture stands
    // upright when +h points up.
    const f32 uv[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    const u32 order[6] = {0, 1, 3, 3, 1, 2};
    for (u32 i = 0; i < 6; ++i)
    {
        const u32 k = order[i];
        // Reuses ObjectsVertex with other meanings: the normal holds the corner offset and the
        // angle, and the corner members hold the second copy of the texture coordinates.
        out[i] = {centre[0],  centre[1], centre[2], corner[k][0], corner[k][1], angle,
                  0xFFFFFFFF, uv[k][0],  uv[k][1],  uv[k][0],     uv[k][1],     0,
                  0,          0};
    }
}

// Pixels lit inside columns [x0, x1) and rows [y0, y1), black elsewhere.
int ParticleCoverageErrors(const std::vector<u32>& px, int x0, int y0, int x1, int y1)
{
    int errors = 0;
    for (int i = 0; i < 256; ++i)
    {
        const int x = i % 16, y = i / 16;
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        // Counts pixels that are missing inside the rectangle as well as those lit outside it, and
        // accepts pure white and pure black only, so 0 means an exact match.
        errors += px[i] != (inside ? 0xFFFFFFFFu : 0xFF000000u) ? 1 : 0;
    }
    return errors;
}

} // namespace

TEST_F(EffectObjects, ParticlesFaceTheCameraTurnByTheirAngleOrFollowTheirAxis)
{
    CEffect* effect = LoadEffect("particles.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    // A particle 12 wide and 4 high around pixel centres 7.5: columns 2-13,
    // rows 6-9; turned a quarter, or laid along the y axis, columns 6-9 and
    // rows 2-13.
    const f32 centre[3] = {7.5f, 7.5f, 0.5f};
    const f32 quarter = 1.57079633f;
    struct Case
    {
        u32 mode;
        f32 angle;
        f32 axis[3];
        // True expects the 12 by 4 shape lying flat, false the same shape upright. Modes 0 and 1
        // turn with the angle. Mode 2 follows the axis and adds the angle to it, so the y axis
        // with a quarter turn lies flat again. An axis along z has no direction on the screen, and
        // the particle then lies flat.
        bool wide;
    } cases[] = {{0, 0, {1, 0, 0}, true},        {0, quarter, {1, 0, 0}, false}, {1, 0, {1, 0, 0}, true},
                 {1, quarter, {1, 0, 0}, false}, {2, 0, {1, 0, 0}, true},        {2, 0, {0, 1, 0}, false},
                 {2, quarter, {0, 1, 0}, true},  {2, 0, {0, 0, 1}, true}};
    for (const Case& c : cases)
    {
        material.SetU32("OrientationMode", c.mode);
        material.Set("ParticleAxis", c.axis, sizeof c.axis);
        Clear();
        ASSERT_TRUE(Draw(*effect, material)) << c.mode;
        ObjectsVertex v[6];
        // Takes half sizes: 6 and 2 around 7.5 reach from 1.5 to 13.5 and from 5.5 to 9.5, which
        // covers the centres of columns 2 to 13 and rows 6 to 9.
        ParticleVertices(centre, 6, 2, c.angle, v);
        ASSERT_EQ(Gfx::Ok, m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, v, sizeof(ObjectsVertex)));
        const std::vector<u32> px = Read();
        const int errors = c.wide ? ParticleCoverageErrors(px, 2, 6, 14, 10) : ParticleCoverageErrors(px, 6, 2, 10, 14);
        EXPECT_EQ(errors, 0) << "mode " << c.mode << " angle " << c.angle << " axis " << c.axis[0] << c.axis[1]
                             << c.axis[2];
    }
}

TEST_F(EffectObjects, PyroAddsAmbientAndLightsToTheParticleColour)
{
    ASSERT_NO_FATAL_FAILURE(MakeTexture(kTextureKey, 16, 16, [](u32, u32) { return 0xFFFFFFFFu; }));
    CEffect* effect = LoadEffect("pyro.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    material.SetU32("DiffuseTexture", kTextureKey);
    material.SetBool("UseLighting", true);
    SEffectLight light;
    light.m_Color[0] = light.m_Color[1] = light.m_Color[2] = 0.5f;
    SEffectDrawContext context;
    context.m_Ambient = 0xFF404040;
    context.m_VisibleLights = 1;
    context.m_Lights = &light;
    const f32 centre[3] = {8, 8, 0.5f};
    Clear();
    ASSERT_TRUE(Draw(*effect, material, APPLY_LIGHTING, context));
    Sprite(centre, 8, 8);
    // Ambient 0x40 plus half of full white from the directional light.
    EXPECT_NEAR(ObjectsChannel(Read()[5 * 16 + 5], 8), 0x40 + 128, 2);
    // Unlit the vertex colour stays as it is.
    Clear();
    // The material still has UseLighting on and the context still holds the light and the ambient
    // colour. Leaving out APPLY_LIGHTING is enough to keep both away.
    ASSERT_TRUE(Draw(*effect, material, 0, context));
    Sprite(centre, 8, 8);
    EXPECT_EQ(Read()[5 * 16 + 5], 0xFFFFFFFFu);
}

TEST_F(EffectObjects, LightShaftFadesAlongItsLength)
{
    ASSERT_NO_FATAL_FAILURE(MakeTexture(kTextureKey, 16, 16, [](u32, u32) { return 0xFFFFFFFFu; }));
    CEffect* effect = LoadEffect("light_shaft.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    // The shaft runs 12 pixels along row 8. Column 5 is a quarter of the way, which leaves 0.75 or
    // 191, and column 8 is halfway. Row 2 is 6 pixels off the axis, beyond the size of 3.
    const f32 start[3] = {2, 8, 0.5f}, end[3] = {14, 8, 0.5f}, size[2] = {3, 3};
    material.Set("StartPos", start, 12);
    material.Set("EndPos", end, 12);
    material.Set("SizeStartEnd", size, 8);
    material.SetU32("DiffuseTexture", kTextureKey);
    material.SetBool("ForceAlpha", true);
    Clear();
    ASSERT_TRUE(Draw(*effect, material));
    Strip(0, 1, -1, 1);
    std::vector<u32> px = Read();
    // Halfway along, gradient power 1: half the colour; outside its width nothing.
    EXPECT_NEAR(ObjectsChannel(px[8 * 16 + 8], 8), 128, 2);
    EXPECT_NEAR(ObjectsChannel(px[8 * 16 + 5], 8), 191, 2);
    EXPECT_EQ(px[2 * 16 + 8], 0xFF000000u);

    // Overdraw: each layer adds one step of 1/16.
    CEffect* overdraw = LoadEffect("light_shaft_overdraw.fx");
    ASSERT_NE(overdraw, nullptr);
    EffectTestMaterial counting(*overdraw);
    counting.Set("StartPos", start, 12);
    counting.Set("EndPos", end, 12);
    counting.Set("SizeStartEnd", size, 8);
    // Cleared once before the loop and not inside it, so that the layers add up: three steps of 16
    // give 48.
    Clear();
    for (int layer = 0; layer < 3; ++layer)
    {
        ASSERT_TRUE(Draw(*overdraw, counting));
        Strip(0, 1, -1, 1);
    }
    EXPECT_NEAR(ObjectsChannel(Read()[8 * 16 + 8], 8), 48, 1);
}

TEST_F(EffectObjects, LightShaftFlareIsBrightestFacingTheCamera)
{
    ASSERT_NO_FATAL_FAILURE(MakeTexture(kTextureKey, 16, 16, [](u32, u32) { return 0xFFFFFFFFu; }));
    CEffect* effect = LoadEffect("light_shaft_flare.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    const f32 grey[4] = {0.5f, 0.5f, 0.5f, 1}, size[2] = {4, 4}, least = 0.25f;
    material.Set("Color", grey, 16);
    material.Set("Size", size, 8);
    material.Set("MinIntensity", &least, 4);
    material.SetU32("DiffuseTexture", kTextureKey);
    // World places the source at (8, 8, 0.5), shining along +z.
    const f32 world[16] = {1, 0, 0, 8, 0, 1, 0, 8, 0, 0, 1, 0.5f, 0, 0, 0, 1};
    m_Device->SetVertexShaderConstantF(210, world, 4);
    struct Case
    {
        f32 cameraZ;
        // Seen from z = 10 the source shines straight at the camera and gives its full colour, 0.5
        // or 128. From z = -10 it shines away, and MinIntensity leaves 0.25 of that, 0.125 or 32.
        int expected;
    } cases[] = {{10, 128}, {-10, 32}};
    for (const Case& c : cases)
    {
        const f32 camera[4] = {8, 8, c.cameraZ, 1};
        // The camera position has to be sent for each case, since the flare's strength depends on
        // it. It shares x and y with the source, so the view runs exactly along the light's axis.
        m_Device->SetVertexShaderConstantF(215, camera, 1);
        Clear();
        ASSERT_TRUE(Draw(*effect, material));
        Strip(-1, 1, -1, 1);
        std::vector<u32> px = Read();
        EXPECT_NEAR(ObjectsChannel(px[8 * 16 + 8], 8), c.expected, 2) << c.cameraZ;
        // Pixel (1, 1) is 7 away from the centre in both directions, outside the flare's size of
        // 4, so it must stay black from either side.
        EXPECT_EQ(px[1 * 16 + 1], 0xFF000000u) << c.cameraZ;
    }
}
