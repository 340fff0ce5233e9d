// Apply with a lighting context, on a device that records what it is sent:
// light passes and their cursor, light records, shadows, ambient spherical
// harmonics, projected textures, lighting switched off for unlit draws and
// depth-only draws.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fxpack/fxpack.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_effect.h"

using namespace Kavu;

namespace
{

// Stands in for the real device by storing what Apply sends. Constants, shaders and samplers keep
// just the last value per register or slot, so a test has to read them right after the draw it
// checks. Blend modes are appended, so their order and repeats stay visible.
class RecordingDevice : public IEffectDevice
{
public:
    EShaderCreateResult CreateShader(EShaderStage, const u8*, u32, void** shader) override
    {
        *shader = reinterpret_cast<void*>(uintptr_t(++m_Created));
        // The counter is raised before it is used, so the first handle is 1 and no shader is ever
        // handed out as null. That lets a test tell a bound shader from an unbound stage.
        return SHADER_CREATED;
    }
    void ReleaseShader(void*) override {}
    void SetShader(EShaderStage stage, void* shader) override { m_Current[stage] = shader; }
    void SetConstantF(EShaderStage stage, u32 first, const f32* v, u32 n) override
    {
        for (u32 r = 0; r < n; ++r)
        {
            // A run of n registers becomes n separate entries, so a later read may start in the
            // middle of a run. Sending 2 registers from 10 fills keys 10 and 11 from v[0..3] and
            // v[4..7].
            m_Floats[{stage, first + r}] = {v[r * 4], v[r * 4 + 1], v[r * 4 + 2], v[r * 4 + 3]};
        }
    }
    // Only the first of the components is kept, which is enough for the counts the tests read.
    void SetConstantI(EShaderStage stage, u32 reg, const s32* v) override { m_Ints[{stage, reg}] = v[0]; }
    void SetConstantB(EShaderStage, u32, bool) override {}
    void SetTexture(u32, void*) override {}
    void SetSampler(u32 unit, u32 filter, u32 address) override { m_Samplers[unit] = {filter, address}; }
    void SetBlendMode(u32 mode) override { m_Blends.push_back(mode); }
    void SetCullMode(u32) override {}
    void SetDepthWrite(bool) override {}
    void SetDepthTest(bool) override {}

    // n floats from register first of a stage.
    std::vector<f32> Floats(EShaderStage stage, u32 first, u32 n)
    {
        std::vector<f32> out;
        for (u32 i = 0; i < n; ++i)
        {
            // Float i lies in register first + i / 4, component i % 4, so i = 6 is the third
            // component of the second register. Indexing the map inserts a zeroed entry for a
            // register that was not sent. Such floats read as 0, and a later count() on that
            // register finds it, so tests for "was not sent" must use count() first.
            out.push_back(m_Floats[{stage, first + i / 4}][i % 4]);
        }
        return out;
    }

    u32 m_Created = 0;
    void* m_Current[2] = {};
    std::map<std::pair<u32, u32>, std::array<f32, 4>> m_Floats;
    std::map<std::pair<u32, u32>, s32> m_Ints;
    std::map<u32, std::pair<u32, u32>> m_Samplers;
    std::vector<u32> m_Blends;
};

// The pixel variants are listed unlit first and lit second, and the tests rely on that order when
// they ask for pixel shader 0 or 1. The single pass is lit, takes two lights per draw and sets
// blend mode 4, which the light pass test expects back.
const char kLitEffect[] =
    "<effect name=\"lit.fx\"><parameters>"
    "<parameter name=\"Lights\" type=\"float\" count=\"64\"/>"
    "<parameter name=\"SHCoeffs\" type=\"float\" count=\"32\"/>"
    "<parameter name=\"DominantInfo\" type=\"float\" count=\"8\"/>"
    "<parameter name=\"ShadowInfo\" type=\"vec4\"/>"
    "<parameter name=\"ProjectedTextures\" type=\"float\" count=\"96\"/>"
    "<parameter name=\"SpotProjectors\" type=\"float\" count=\"64\"/>"
    "<parameter name=\"CascadeShadowMap\" type=\"texture\"/>"
    "<parameter name=\"ProjectedTexture1\" type=\"texture\"/>"
    "<parameter name=\"ProjectedTexture2\" type=\"texture\"/>"
    "<parameter name=\"SpotProjectedTexture1\" type=\"texture\"/>"
    "<parameter name=\"SpotProjectedTexture2\" type=\"texture\"/>"
    "<parameter name=\"DiffuseTexture\" type=\"texture\"/>"
    "<parameter name=\"UseDecal\" type=\"bool\"/>"
    "<parameter name=\"numberOfProjectiveTextures\" type=\"int\"/>"
    "</parameters><switches>"
    "<switch name=\"UseLighting\" type=\"bool\" default=\"true\"/>"
    "<switch name=\"numberOfActiveLights\" type=\"int\" values=\"0 1 2\"/>"
    "</switches><samplers><sampler parameter=\"DiffuseTexture\" filter=\"trilinear\" address=\"wrap\"/></samplers>"
    "<vertex><variant file=\"v\"/></vertex>"
    "<pixel><variant file=\"p\" when=\"UseLighting=false\"/>"
    "<variant file=\"p\" defines=\"LIT\" when=\"UseLighting=true\"/></pixel>"
    "<pass blend=\"4\" cull=\"1\" lit=\"1\" lights=\"2\"/></effect>";

const char kVertex[] = "void vs_main() { dx_OutPosition = C(R_Lights) + C(R_SHCoeffs); }\n";
// The shader body uses the constants that the tests look up by name in the packed pixel shader.
// Register reports a failure for a name the shader does not have, so a new constant needs a use
// here as well as a parameter above.
const char kPixel[] = "uniform sampler2D S_CascadeShadowMap, S_ProjectedTexture1, S_ProjectedTexture2,\n"
                      "  S_SpotProjectedTexture1, S_SpotProjectedTexture2, S_DiffuseTexture;\n"
                      "void ps_main() { dx_FragColor = C(R_Lights) + C(R_SHCoeffs) + C(R_DominantInfo) +\n"
                      "  C(R_ShadowInfo) + C(R_ProjectedTextures) + C(R_SpotProjectors) +\n"
                      "  vec4(I(R_numberOfActiveLights).x + I(R_numberOfProjectiveTextures).x); }\n";

// Packs the effect text, loads the packed record from memory and prepares a context with five
// point lights. Each test then changes the lights or the context and calls Apply on pass 0.
struct LightingFixture : ::testing::Test
{
    void SetUp() override
    {
        // The state cache is reached through a global accessor and outlives the fixture. Starting
        // from a fresh one keeps the states of the previous test out of what this device records.
        GetEffectStateCache() = SEffectStateCache();
        SetEffectDevice(&device);
        FxPack::SPackedEffect packed;
        std::string error;
        // Any name other than "v" gives the pixel source. Both pixel variants name the same file
        // and differ only by the LIT define.
        auto read = [](const std::string& file, std::string* text)
        {
            *text = file == "v" ? kVertex : kPixel;
            return true;
        };
        ASSERT_TRUE(FxPack::PackEffect(kLitEffect, read, &packed, &error)) << error;
        record = packed.m_Record;
        CKMemoryFile file;
        file.OpenMemory(record.data(), u32(record.size()), u32(record.size()), eRead, KFILE_FLAG_NATIVE, "lit");
        ASSERT_TRUE(effect.Load(&file));
        for (u32 i = 0; i < 5; ++i)
        {
            lights[i].m_Kind = SEffectLight::KIND_POINT;
            // The x positions 1 to 5 identify the lights, so the first float of a light table
            // tells which light opened the draw.
            lights[i].m_Position[0] = f32(i + 1);
        }
        context.m_VisibleLights = 5;
        // The context points at the fixture's array, so a test can edit lights[i] between two
        // Apply calls and the next draw uses the new values.
        context.m_Lights = lights;
    }
    // The device is a member and goes away with the fixture, so the global pointer to it must be
    // dropped here.
    void TearDown() override { SetEffectDevice(nullptr); }

    CMaterialSettingsBinding& Binding() { return *effect.GetBinding(); }
    // The register a pixel (or vertex) constant starts at.
    u32 Register(EShaderStage stage, const char* name, u32 set = REGSET_FLOAT)
    {
        // Pixel constants are looked up in shader 1, the lit variant, even by tests that draw
        // unlit; both variants come from the same source text. The one vertex shader has index 0.
        const SEffectConstant* c =
            effect.GetShader(stage, stage == STAGE_PIXEL ? 1 : 0)->FindConstant(KCRC32String(name));
        EXPECT_NE(c, nullptr) << name;
        // Each constant has a register per register set, so integer counts must be asked for with
        // REGSET_INT. A missing constant has already failed the test and gives register 0.
        return c != nullptr ? u32(c->m_Register[set]) : 0;
    }
    u32 BlockU32(const char* name)
    {
        const CParameter* p = effect.GetMergedSettings().FindByHash(KCRC32String(name));
        EXPECT_NE(p, nullptr) << name;
        u32 v = 0;
        // The settings block is addressed as bytes, so the value is copied out instead of being
        // read through a cast pointer. This shows what Apply stored in the binding, where the
        // device's maps show what was sent.
        std::memcpy(&v, Binding().GetValue(*p), 4);
        return v;
    }

    RecordingDevice device;
    std::vector<u8> record;
    CEffect effect;
    SEffectLight lights[5];
    SEffectDrawContext context;
};

} // namespace

TEST_F(LightingFixture, FiveLightsTwoPerDrawTakeThreeLightPasses)
{
    // The caller owns the cursor and hands it back unchanged for each pass. Here it counts lights
    // in steps of two, 0, 2, 4, 6, so it ends past the five lights and not on them.
    u32 cursor = 0;
    std::vector<bool> done;
    std::vector<s32> counts;
    std::vector<f32> firstX;
    for (u32 i = 0; i < 3; ++i)
    {
        done.push_back(effect.Apply(Binding(), 0, APPLY_LIGHTING, &cursor, context));
        // Read inside the loop because the next pass overwrites the same register. The last pass
        // has just light 4 left, which gives the count of 1.
        counts.push_back(device.m_Ints[{STAGE_PIXEL, Register(STAGE_PIXEL, "numberOfActiveLights", REGSET_INT)}]);
        firstX.push_back(device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "Lights"), 1)[0]);
    }
    EXPECT_EQ(done, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(cursor, 6u);
    EXPECT_EQ(counts, (std::vector<s32>{2, 2, 1}));
    // Each pass sends its own lights: the first one's x is its position.
    EXPECT_EQ(firstX, (std::vector<f32>{1, 3, 5}));
    // The pass sets its own mode, and further light passes accumulate
    // additively.
    EXPECT_EQ(device.m_Blends, (std::vector<u32>{4, 8, 4, 8}));
}

// Checks the 16 floats of a light record: position or direction with w, four falloff terms, colour
// times intensity with the cone width, then the spot direction with the cosine of the outer angle.
TEST(EffectLight, RecordsByKind)
{
    SEffectLight point;
    point.m_Kind = SEffectLight::KIND_POINT;
    point.m_Position[0] = 1;
    point.m_Position[1] = 2;
    point.m_Position[2] = 3;
    point.m_Color[0] = 0.5f;
    point.m_Color[1] = 0.25f;
    point.m_Color[2] = 1;
    point.m_Intensity = 2;
    // Start 2 and range 6 give the falloff terms 1, -2, 0 and 1 / (6 - 2) = 0.25. With range 0
    // they become 0, 1, 0, 0, the same terms a directional light gets.
    point.m_FalloffStart = 2;
    point.m_Range = 6;
    SEffectLight noRange = point;
    noRange.m_Range = 0;
    SEffectLight spot = point;
    spot.m_Kind = SEffectLight::KIND_SPOT;
    spot.m_Direction[0] = 0;
    spot.m_Direction[1] = 0;
    // Deliberately not of unit length: the record must hold (0, 0, -1), which shows that the
    // packing normalises the direction.
    spot.m_Direction[2] = -4;
    spot.m_InnerAngle = 0;
    // Sixty degrees, whose cosine is 0.5. With an inner angle of 0 the cone width is 1 - 0.5 =
    // 0.5, and the last float of the record is 0.5.
    spot.m_OuterAngle = 1.0471976f;
    SEffectLight sameCone = spot;
    // Equal angles would make the cone width 0. The expected record has 0.00001 there instead, so
    // the width is kept above zero.
    sameCone.m_InnerAngle = sameCone.m_OuterAngle;
    SEffectLight sun = point;
    sun.m_Kind = SEffectLight::KIND_DIRECTIONAL;
    // A directional light puts this direction, not negated, where the others have their position,
    // and w is 0 instead of 1. The position and range copied from the point light must not show
    // up.
    sun.m_Direction[0] = 0;
    sun.m_Direction[1] = -1;
    sun.m_Direction[2] = 0;
    struct Case
    {
        const char* what;
        SEffectLight light;
        std::array<f32, 16> record;
    } cases[] = {
        {"point", point, {1, 2, 3, 1, 1, -2, 0, 0.25f, 1, 0.5f, 2, 1, 1, 0, 0, -1}},
        {"point without range", noRange, {1, 2, 3, 1, 0, 1, 0, 0, 1, 0.5f, 2, 1, 1, 0, 0, -1}},
        {"spot", spot, {1, 2, 3, 1, 1, -2, 0, 0.25f, 1, 0.5f, 2, 0.5f, 0, 0, -1, 0.5f}},
        {"spot with one cone", sameCone, {1, 2, 3, 1, 1, -2, 0, 0.25f, 1, 0.5f, 2, 0.00001f, 0, 0, -1, 0.5f}},
        {"directional", sun, {0, -1, 0, 0, 0, 1, 0, 0, 1, 0.5f, 2, 1, 1, 0, 0, -1}},
    };
    for (const Case& c : cases)
    {
        f32 out[16];
        PackEffectLight(c.light, out);
        for (u32 i = 0; i < 16; ++i)
        {
            // The tolerance allows for the rounding in the cosines but is still ten times smaller
            // than the 0.00001 minimum cone width, so a width of 0 would fail.
            EXPECT_NEAR(out[i], c.record[i], 1e-6f) << c.what << " [" << i << "]";
        }
    }
}

TEST_F(LightingFixture, ShadowsFillDominantAndShadowInfoAndClampTheShadowMap)
{
    SEffectShadow shadow;
    shadow.m_ShadowMap = 77;
    shadow.m_Dominant.m_Color[0] = 1;
    shadow.m_Dominant.m_Color[1] = 0.5f;
    shadow.m_Dominant.m_Color[3] = 0.75f;
    // The intensity scales the colour but not the fourth component: (1, 0.5, 0, 0.75) becomes (2,
    // 1, 0, 0.75).
    shadow.m_Dominant.m_Intensity = 2;
    shadow.m_Dominant.m_Direction[0] = 0;
    shadow.m_Dominant.m_Direction[1] = -1;
    // The shader gets the direction reversed and at its given length, so (0, -1, 0.5) arrives as
    // (0, 1, -0.5). Negative zero compares equal to zero, so the exact comparison holds for x.
    shadow.m_Dominant.m_Direction[2] = 0.5f;
    const f32 info[4] = {0.005f, 1024, 1, 0};
    shadow.m_Info = info;
    shadow.m_InfoFloats = 4;
    context.m_Shadow = &shadow;
    u32 cursor = 0;
    effect.Apply(Binding(), 0, APPLY_LIGHTING, &cursor, context);
    EXPECT_EQ(device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "DominantInfo"), 8),
              (std::vector<f32>{2, 1, 0, 0.75f, 0, 1, -0.5f, 0}));
    EXPECT_EQ(device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "ShadowInfo"), 4),
              (std::vector<f32>{0.005f, 1024, 1, 0}));
    EXPECT_EQ(BlockU32("CascadeShadowMap"), 77u);
    // The pair is filter, then address mode; 2 is the clamping mode that the decal test expects
    // too.
    EXPECT_EQ(device.m_Samplers[Register(STAGE_PIXEL, "CascadeShadowMap")], (std::pair<u32, u32>{1, 2}));

    // Without lighting the shadow context is not used, and the dominant
    // light of the shadowed draw does not stay in the registers.
    device.m_Samplers.clear();
    cursor = 0;
    effect.Apply(Binding(), 0, 0, &cursor, context);
    // The recorder still held 2, 1, 0, 0.75 and the direction from the first draw, so eight zeros
    // here mean the second draw really sent them.
    EXPECT_EQ(device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "DominantInfo"), 8), std::vector<f32>(8, 0.0f));
    // Uses count(), because indexing the map would create the entry it is meant to find missing.
    EXPECT_EQ(device.m_Samplers.count(Register(STAGE_PIXEL, "CascadeShadowMap")), 0u);
}

TEST_F(LightingFixture, TablesADrawDoesNotFillAreClearedForIt)
{
    SEffectProjector projector;
    projector.m_Texture = 40;
    context.m_Projectors = &projector;
    context.m_ProjectorCount = 1;
    lights[0].m_Kind = SEffectLight::KIND_SPOT;
    lights[0].m_ProjectorTexture = 55;
    lights[0].m_ProjectorMatrix[0] = 1;
    u32 cursor = 0;
    effect.Apply(Binding(), 0, APPLY_PROJECTORS | APPLY_LIGHTING, &cursor, context);
    // Register 4 of the table is float 16, the first one behind the projector's matrix. These two
    // asserts make sure both tables were filled, since unsent registers also read as zero and the
    // checks below could pass for nothing.
    ASSERT_EQ(device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "ProjectedTextures") + 4, 1)[0], 1.0f);
    ASSERT_EQ(device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "SpotProjectors"), 1)[0], 1.0f);
    // The next object has neither projectors nor projecting spot lights.
    context.m_ProjectorCount = 0;
    // Only the kind changes; the projector texture and matrix stay set on the light. The kind
    // alone must keep them out of the table.
    lights[0].m_Kind = SEffectLight::KIND_POINT;
    cursor = 0;
    effect.Apply(Binding(), 0, APPLY_PROJECTORS | APPLY_LIGHTING, &cursor, context);
    // The whole table has to be cleared, not just the first record: 96 floats are four projector
    // records of 24, and the 64 of the spot table are four matrices of 16.
    EXPECT_EQ(device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "ProjectedTextures"), 96), std::vector<f32>(96, 0.0f));
    EXPECT_EQ(device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "SpotProjectors"), 64), std::vector<f32>(64, 0.0f));
}

TEST_F(LightingFixture, AmbientHarmonicsReachBothShadersOnlyWhenAsked)
{
    SEffectAmbientSH sh;
    sh.m_Red[0] = 2;
    sh.m_Green[3] = 1;
    sh.m_Blue[8] = 1;
    sh.m_Extra[0] = 9;
    context.m_AmbientSH = &sh;
    u32 cursor = 0;
    effect.Apply(Binding(), 0, 0, &cursor, context);
    // This must come before any Floats() call on these registers, which would insert them. It is
    // the draw without APPLY_SH although the context has the harmonics.
    EXPECT_EQ(device.m_Floats.count({STAGE_VERTEX, Register(STAGE_VERTEX, "SHCoeffs")}), 0u);
    effect.Apply(Binding(), 0, APPLY_SH, &cursor, context);
    for (EShaderStage stage : {STAGE_VERTEX, STAGE_PIXEL})
    {
        // The first three registers hold red, green and blue, each with three linear terms and
        // then the constant term. Red's constant is therefore float 3 and green's first linear
        // term is float 4.
        std::vector<f32> got = device.Floats(stage, Register(stage, "SHCoeffs"), 32);
        // Red L00 = 2: 2 / (2 sqrt(pi)); green L11 = 1: -sqrt(3) / (3 sqrt(pi));
        // blue L22 = 1: sqrt(15) / (16 sqrt(pi)); then 1 and the extra values.
        EXPECT_NEAR(got[3], 0.5641896f, 1e-6f);
        EXPECT_NEAR(got[4], -0.3257350f, 1e-6f);
        EXPECT_NEAR(got[26], 0.1365686f, 1e-6f);
        EXPECT_EQ(got[27], 1.0f);
        EXPECT_EQ(got[28], 9.0f);
        f32 others = 0;
        // The list leaves out 3, 4 and 26, which hold the expected values. Absolute values are
        // summed so that two wrong terms of opposite sign cannot cancel out.
        for (u32 i : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 24u, 25u})
        {
            others += std::fabs(got[i]);
        }
        EXPECT_EQ(others, 0.0f);
    }
}

TEST_F(LightingFixture, ProjectorsFromTheFirstLightFillTheirRecordsAndTextures)
{
    SEffectProjector projectors[3];
    for (u32 i = 0; i < 3; ++i)
    {
        // Element 1 is off the diagonal and moves to element 4 when the matrix is transposed.
        // Giving it the projector's number shows both the transposing and which projector was
        // used.
        projectors[i].m_Projection[1] = f32(i + 1);
        projectors[i].m_TextureSize = 256;
        projectors[i].m_Intensity = 0.5f;
        projectors[i].m_Texture = 40 + i;
    }
    // A disabled projector must not leave a gap or be counted, though it still belongs to light 1.
    projectors[1].m_Enabled = false;
    context.m_Projectors = projectors;
    context.m_ProjectorCount = 3;
    const u32 unitCount = Register(STAGE_PIXEL, "numberOfProjectiveTextures", REGSET_INT);
    u32 cursor = 0;
    effect.Apply(Binding(), 0, APPLY_PROJECTORS | APPLY_LIGHTING, &cursor, context);
    // Lights 0-1: projector 0 gives a record, projector 1 is disabled.
    EXPECT_EQ(device.m_Ints[std::make_pair(u32(STAGE_PIXEL), unitCount)], 1);
    std::vector<f32> got = device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "ProjectedTextures"), 24);
    EXPECT_EQ(got[4], 1.0f) << "the matrix goes transposed";
    EXPECT_EQ(got[1], 0.0f);
    // After the matrix come 1, 0, 1, 0, then half a texel (0.5 / 256), one texel (1 / 256), the
    // intensity and 0.
    EXPECT_EQ(std::vector<f32>(got.begin() + 16, got.end()),
              (std::vector<f32>{1, 0, 1, 0, 0.5f / 256, 1.0f / 256, 0.5f, 0}));
    EXPECT_EQ(BlockU32("ProjectedTexture1"), 40u);
    EXPECT_EQ(device.m_Samplers[Register(STAGE_PIXEL, "ProjectedTexture1")], (std::pair<u32, u32>{1, 2}));
    // Lights 2-3: projector 2 becomes the draw's first projected texture.
    effect.Apply(Binding(), 0, APPLY_PROJECTORS | APPLY_LIGHTING, &cursor, context);
    EXPECT_EQ(device.m_Ints[std::make_pair(u32(STAGE_PIXEL), unitCount)], 1);
    EXPECT_EQ(BlockU32("ProjectedTexture1"), 42u);
    // 0x100 turns them off.
    cursor = 0;
    // Both projector flags are set, and the one that switches off wins. The register held 1 from
    // the previous draw, so the 0 has to be sent.
    effect.Apply(Binding(), 0, APPLY_PROJECTORS | APPLY_PROJECTORS_OFF | APPLY_LIGHTING, &cursor, context);
    EXPECT_EQ(device.m_Ints[std::make_pair(u32(STAGE_PIXEL), unitCount)], 0);
}

TEST_F(LightingFixture, SpotProjectorsGoToTheirSlotOfTheDraw)
{
    lights[1].m_Kind = SEffectLight::KIND_SPOT;
    lights[1].m_ProjectorTexture = 55;
    lights[1].m_ProjectorMatrix[2] = 7;
    u32 cursor = 0;
    effect.Apply(Binding(), 0, APPLY_LIGHTING, &cursor, context);
    // The second light of the draw uses slot 1, and the texture names count from 1, hence
    // SpotProjectedTexture2. Slot 0 stays empty; the projecting light is not moved up into it.
    EXPECT_EQ(BlockU32("SpotProjectedTexture2"), 55u);
    EXPECT_EQ(BlockU32("SpotProjectedTexture1"), 0u);
    std::vector<f32> table = device.Floats(STAGE_PIXEL, Register(STAGE_PIXEL, "SpotProjectors"), 32);
    // Slot 1 starts at float 16, and element 2 of the matrix lands on element 8 once transposed.
    EXPECT_EQ(table[16 + 8], 7.0f) << "slot 1, transposed";
    EXPECT_EQ(device.m_Samplers[Register(STAGE_PIXEL, "SpotProjectedTexture2")].second, 2u);
}

TEST_F(LightingFixture, UnlitDrawsSelectWithLightingOffAndRestoreIt)
{
    const CParameter* useLighting = effect.GetMergedSettings().FindByHash(KCRC32String("UseLighting"));
    ASSERT_NE(useLighting, nullptr);
    u32 cursor = 0;
    effect.Apply(Binding(), 0, 0, &cursor, context);
    EXPECT_EQ(Binding().GetCurrentSlot().m_Shader[STAGE_PIXEL], effect.GetShader(STAGE_PIXEL, 0));
    // The unlit draw picks shader 0 as if UseLighting were false, yet the material's own value
    // must read 1 afterwards, or later lit draws would go on using the unlit variant.
    EXPECT_EQ(*Binding().GetValue(*useLighting), 1u);
    // The setting has its old value again, so nothing in the material has changed since the last
    // draw; the binding is marked dirty by hand before the lit one.
    Binding().SetDirty(true);
    effect.Apply(Binding(), 0, APPLY_LIGHTING, &cursor, context);
    EXPECT_EQ(Binding().GetCurrentSlot().m_Shader[STAGE_PIXEL], effect.GetShader(STAGE_PIXEL, 1));
}

TEST_F(LightingFixture, DecalsClampTheirTextureSamplers)
{
    const u8 on = 1;
    // The value is set on the effect itself and not on the binding, and the draw below still has
    // to follow it. No shader here reads UseDecal; its effect is on the sampler states.
    ASSERT_TRUE(effect.SetValue(KCRC32String("UseDecal"), &on, 1));
    u32 cursor = 0;
    effect.Apply(Binding(), 0, 0, &cursor, context);
    // The effect's own filter stays; addressing becomes clamp.
    EXPECT_EQ(device.m_Samplers[Register(STAGE_PIXEL, "DiffuseTexture")], (std::pair<u32, u32>{3, 2}));
}

TEST_F(LightingFixture, DepthOnlyDrawsBindTheVertexShaderAlone)
{
    context.m_CameraPosition[0] = 4;
    u32 cursor = 0;
    effect.Apply(Binding(), 0, APPLY_VERTEX_ONLY, &cursor, context);
    // Handles from the recording device are never null, so these two checks tell a bound stage
    // from an empty one.
    EXPECT_NE(device.m_Current[STAGE_VERTEX], nullptr);
    EXPECT_EQ(device.m_Current[STAGE_PIXEL], nullptr);
}
