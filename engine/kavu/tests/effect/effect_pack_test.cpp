// The effect packer against the engine's effect reader: packed sources load
// to the last byte, the generated trees cover every declared combination,
// registers follow the engine's rules, bad sources fail with a message, and
// the built-in table carries the packed effects with their interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fxpack/fxpack.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"

using namespace Kavu;

namespace
{

// Holds a byte buffer and a memory file opened on it. The order of the members matters: the file
// reads from the vector's storage, so data has to be built before file and destroyed after it.
struct Memory
{
    Memory(const u8* bytes, u32 size) : data(bytes, bytes + size)
    {
        file.OpenMemory(data.data(), u32(data.size()), u32(data.size()), eRead, KFILE_FLAG_NATIVE, "rec");
    }
    std::vector<u8> data;
    CKMemoryFile file;
};

// Runs the engine's writer into a fixed buffer of 1 << 20 bytes and returns the written part, as
// measured by the file size. A failed save is recorded by the EXPECT without stopping the caller,
// whose byte comparison still runs.
std::vector<u8> SaveOf(CEffect& effect)
{
    CKMemoryFile out;
    out.Create(1 << 20, eReadWrite, KFILE_FLAG_NATIVE, "out");
    EXPECT_TRUE(effect.Save(&out));
    return std::vector<u8>(out.GetData(), out.GetData() + out.GetFileSize());
}

using Sources = std::map<std::string, std::string>;

// Runs the packer without touching the disk. The packer asks for shader sources through a
// callback, which is answered here from the map, so a test can add, replace or leave out a source
// by editing its own copy of kSources.
bool Pack(const std::string& xml, const Sources& files, FxPack::SPackedEffect* out, std::string* error)
{
    auto read = [&](const std::string& path, std::string* text)
    {
        auto at = files.find(path);
        // A name that is not in the map is reported as a read failure and leaves the text alone.
        // The missing.vert case of the bad-source test depends on this path.
        if (at == files.end())
        {
            return false;
        }
        *text = at->second;
        return true;
    };
    return FxPack::PackEffect(xml, read, out, error);
}

// Loads a packed record; the whole record must be consumed.
void LoadPacked(const FxPack::SPackedEffect& packed, CEffect* effect)
{
    Memory m(packed.m_Record.data(), u32(packed.m_Record.size()));
    // A fatal assertion returns from the function it stands in, which is why this helper returns
    // void. It ends the helper, not the test that called it.
    ASSERT_TRUE(effect->Load(&m.file));
    EXPECT_EQ(m.file.GetPosition(), m.file.GetFileSize());
}

// Each shader reads one parameter, written as R_ plus its name. Offset and Tint are the two that
// Effect() declares in each document it builds, so these sources pack with any body that adds no
// error of its own.
const Sources kSources = {{"a.vert", "void vs_main() { dx_OutPosition = C(R_Offset); }\n"},
                          {"a.frag", "void ps_main() { dx_FragColor = C(R_Tint); }\n"}};

// A small effect around a body of switches and variants.
std::string Effect(const std::string& switches, const std::string& vertex, const std::string& pixel,
                   const std::string& parameters = "")
{
    // Extra parameters go after Offset and Tint, so those two keep the first places in the
    // declaration order. Other tests search this text for the literal tags <vertex>, <pixel> and
    // <pass, so a change to how these are written must be matched there.
    return "<effect name=\"t.fx\"><parameters><parameter name=\"Offset\" type=\"vec4\"/>"
           "<parameter name=\"Tint\" type=\"vec4\" default=\"1 0 0 1\"/>" +
           parameters + "</parameters><switches>" + switches + "</switches><vertex>" + vertex + "</vertex><pixel>" +
           pixel + "</pixel><pass blend=\"4\" cull=\"1\"/></effect>";
}

// Finds a constant by the CRC of its name in one shader of a stage. The result is null when the
// shader does not list the name, and callers use that to prove absence. The shader index must
// exist, because the shader itself is dereferenced unchecked.
const SEffectConstant* ConstantOf(const CEffect& effect, EShaderStage stage, u32 shader, const char* name)
{
    return effect.GetShader(stage, shader)->FindConstant(KCRC32String(name));
}

// The size is the byte width of the switch: callers pass 1 for a bool and 4 for an int. The same
// u32 serves both, because on a little-endian machine its first byte holds a value of 0 or 1. An
// unknown name or a refused size shows up as a failure carrying the switch name.
void SetSwitch(CEffect& effect, const char* name, u32 value, u32 size)
{
    ASSERT_TRUE(effect.SetValue(KCRC32String(name), &value, size)) << name;
}

// The effect with its pixel stage testing the given switches.
std::string PixelTests(std::string xml, const std::string& tests)
{
    // Swaps the seven characters of the bare <pixel> tag for one with a tests attribute, whose
    // value is a list of switch names separated by blanks. The tag must be present exactly as
    // Effect() writes it; otherwise find gives npos and replace throws.
    return xml.replace(xml.find("<pixel>"), 7, "<pixel tests=\"" + tests + "\">");
}

// Variants are tried in the order they are written, and the first whose conditions all hold is
// taken. The overlap is deliberate: for numTaps=2 the second pixel variant wants UseAlpha=false,
// and the third catches what is left, so swapping them would leave one that is never selected.
TEST(EffectPack, TreesReachTheFirstMatchingVariantForEveryCombination)
{
    const std::string xml = Effect("<switch name=\"UseAlpha\" type=\"bool\"/>"
                                   "<switch name=\"numTaps\" type=\"int\" default=\"2\" values=\"1 2 3\"/>",
                                   "<variant file=\"a.vert\" when=\"UseAlpha=false\"/>"
                                   "<variant file=\"a.vert\" defines=\"ALPHA\" when=\"UseAlpha=true\"/>",
                                   "<variant file=\"a.frag\" when=\"numTaps=1\"/>"
                                   "<variant file=\"a.frag\" when=\"numTaps=2 UseAlpha=false\"/>"
                                   "<variant file=\"a.frag\" when=\"numTaps=2\"/>"
                                   "<variant file=\"a.frag\" defines=\"TAPS=3\" when=\"numTaps=3\"/>");
    FxPack::SPackedEffect packed;
    std::string error;
    ASSERT_TRUE(Pack(xml, kSources, &packed, &error)) << error;
    CEffect effect;
    LoadPacked(packed, &effect);
    // Each variant becomes a shader of its own, numbered from zero in document order, even where
    // two name the same source file. The indices in the cases below rely on that numbering.
    ASSERT_EQ(effect.GetVertexShaderCount(), 2u);
    ASSERT_EQ(effect.GetPixelShaderCount(), 4u);
    // There is one tree per stage. The pass refers to them by index, with the vertex tree in
    // m_Tree[0] and the pixel tree in m_Tree[1].
    ASSERT_EQ(effect.GetTreeCount(), 2u);
    // The binding is fetched once and kept by reference. The cases below can pass only if values
    // set on the effect afterwards are seen through it.
    CMaterialSettingsBinding& binding = *effect.GetBinding();
    const CEffectPass& pass = effect.GetPass(0);
    // The blend value comes from the pass element that Effect() writes. That element has no name,
    // so the next check pins down the name a pass gets when none is given.
    EXPECT_EQ(pass.m_Blend, 4u);
    EXPECT_STREQ(pass.GetName(), "passNormal");

    // The stored defaults (UseAlpha false, numTaps 2) select both stages.
    EXPECT_EQ(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[0])), effect.GetShader(STAGE_VERTEX, 0));
    // With numTaps at 2 and UseAlpha at false, pixel variant 0 fails on numTaps and variant 1
    // matches, hence index 1.
    EXPECT_EQ(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[1])), effect.GetShader(STAGE_PIXEL, 1));
    // One combination of switch values and the shader index expected for each stage, where -1
    // means no shader at all. For {1, 2, 1, 2}, UseAlpha rules out pixel variant 1, so variant 2
    // is reached. For {0, 4, 0, -1}, 4 is not a listed value, so the pixel tree finds nothing,
    // while the vertex tree never looks at numTaps and still gives shader 0.
    struct Case
    {
        u8 useAlpha;
        u32 taps;
        s32 vs, ps;
    } cases[] = {{0, 1, 0, 0}, {1, 1, 1, 0}, {0, 2, 0, 1},  {1, 2, 1, 2},
                 {0, 3, 0, 3}, {1, 3, 1, 3}, {0, 4, 0, -1}, {1, 0, 1, -1}};
    // Switch values stay in the effect from one case to the next, so both are set each time and no
    // case depends on the one before it.
    for (const Case& c : cases)
    {
        SetSwitch(effect, "UseAlpha", c.useAlpha, 1);
        SetSwitch(effect, "numTaps", c.taps, 4);
        CEffectShader* vs = effect.SelectShader(binding, effect.GetTree(pass.m_Tree[0]));
        CEffectShader* ps = effect.SelectShader(binding, effect.GetTree(pass.m_Tree[1]));
        // Shaders are compared by address, so picking another variant built from the same source
        // file still counts as a mismatch.
        EXPECT_EQ(vs, c.vs < 0 ? nullptr : effect.GetShader(STAGE_VERTEX, u32(c.vs))) << int(c.useAlpha) << c.taps;
        EXPECT_EQ(ps, c.ps < 0 ? nullptr : effect.GetShader(STAGE_PIXEL, u32(c.ps))) << int(c.useAlpha) << c.taps;
    }
    // What the engine saves of it is the packed record, byte for byte.
    EXPECT_EQ(SaveOf(effect), packed.m_Record);
}

// With a single variant per stage nothing depends on the switches, so a tree would need no tests.
// The tests attribute forces the named switches into the pixel tree anyway, and this test checks
// its shape as well as what it selects.
TEST(EffectPack, TestedSwitchesStayOnEveryPathToAVariant)
{
    const std::string xml = PixelTests(Effect("<switch name=\"UseAlpha\" type=\"bool\"/>"
                                              "<switch name=\"numTaps\" type=\"int\" default=\"2\" values=\"1 2 3\"/>",
                                              "<variant file=\"a.vert\"/>", "<variant file=\"a.frag\"/>"),
                                       "UseAlpha numTaps");
    FxPack::SPackedEffect packed;
    std::string error;
    ASSERT_TRUE(Pack(xml, kSources, &packed, &error)) << error;
    CEffect effect;
    LoadPacked(packed, &effect);
    ASSERT_EQ(effect.GetPixelShaderCount(), 1u);
    const SSelectionTree& pixel = effect.GetTree(effect.GetPass(0).m_Tree[1]);
    // One bool test, an int test under each branch, a leaf per combination.
    EXPECT_EQ(pixel.m_Nodes.size(), 3u + 2 * 4 + 6);
    EXPECT_EQ(effect.GetTree(effect.GetPass(0).m_Tree[0]).m_Nodes.size(), 1u) << "the vertex stage tests nothing";
    for (u32 alpha : {0u, 1u})
    {
        // 0 and 4 lie just outside the declared values 1, 2 and 3. They must select nothing
        // although the stage has one shader that would fit any combination, because the forced
        // test has no branch for them.
        for (u32 taps : {0u, 1u, 2u, 3u, 4u})
        {
            SetSwitch(effect, "UseAlpha", alpha, 1);
            SetSwitch(effect, "numTaps", taps, 4);
            const bool listed = taps >= 1 && taps <= 3;
            EXPECT_EQ(effect.SelectShader(*effect.GetBinding(), pixel),
                      listed ? effect.GetShader(STAGE_PIXEL, 0) : nullptr)
                << alpha << " " << taps;
        }
    }
}

// Two kinds of registers are checked. World, ScreenSize, CameraWorldPosition, Projection and View
// have fixed places in the vertex stage from 210 to 223, whatever their declaration order: View is
// declared before Projection but lands after it. The rest are handed out from 0 in declaration
// order, counting just the parameters that the stage reads.
TEST(EffectPack, RegistersFollowTheEngineRules)
{
    // The vertex source reads nine parameters through the float, matrix, bool and int forms. The
    // pixel source reads seven, two of them as samplers, and also uses register 185 by its bare
    // number, which must not turn into a constant.
    Sources files = {{"v.vert", "void vs_main() { dx_OutPosition = vec4(dx_Position.xyz, 1.0) * M4(R_World) * "
                                "M4(R_View) * M4(R_Projection) + C(R_ScreenSize) + C(R_CameraWorldPosition) + "
                                "C(R_Offset) + M4(R_Local) * dx_Position; if (B(R_Flag)) dx_OutPosition *= "
                                "float(I(R_Count).x); }\n"},
                     {"p.frag", "uniform sampler2D S_Base; uniform sampler2D S_Detail;\n"
                                "void ps_main() { dx_FragColor = C(R_Big)[0] + C(R_Big2)[0] + C(R_Fill)[0] + "
                                "C(R_After) + C(R_Offset) + texture(S_Base, vec2(0.0)) + texture(S_Detail, "
                                "vec2(0.0)) + C(185); }\n"}};
    // The counts are chosen to run the pixel stage into register 185. Four floats share a
    // register, so 255 floats take 64 and 224 take 56. Offset sits at 0, Big at 1 to 64, Big2 at
    // 65 to 128 and Fill at 129 to 184. The next free register would be 185, which is skipped, so
    // After gets 186.
    const std::string xml = "<effect name=\"r.fx\"><parameters>"
                            "<parameter name=\"World\" type=\"mat4\"/><parameter name=\"View\" type=\"mat4\"/>"
                            "<parameter name=\"Projection\" type=\"mat4\"/>"
                            "<parameter name=\"ScreenSize\" type=\"vec2\"/>"
                            "<parameter name=\"CameraWorldPosition\" type=\"vec3\"/>"
                            "<parameter name=\"Offset\" type=\"vec4\"/><parameter name=\"Local\" type=\"mat4\"/>"
                            "<parameter name=\"Flag\" type=\"bool\"/><parameter name=\"Count\" type=\"int\"/>"
                            "<parameter name=\"Base\" type=\"texture\"/><parameter name=\"Detail\" type=\"texture\"/>"
                            "<parameter name=\"Big\" type=\"float\" count=\"255\"/>"
                            "<parameter name=\"Big2\" type=\"float\" count=\"255\"/>"
                            "<parameter name=\"Fill\" type=\"float\" count=\"224\"/>"
                            "<parameter name=\"After\" type=\"vec4\"/>"
                            "</parameters><vertex><variant file=\"v.vert\"/></vertex>"
                            "<pixel><variant file=\"p.frag\"/></pixel><pass/></effect>";
    FxPack::SPackedEffect packed;
    std::string error;
    ASSERT_TRUE(Pack(xml, files, &packed, &error)) << error;
    CEffect effect;
    LoadPacked(packed, &effect);
    // The expected place of one constant in one stage, where -1 means it has no register in that
    // set. Samplers are also recorded in the float column but are numbered on their own, so Base
    // and Offset can both be 0 in the pixel stage.
    struct Case
    {
        EShaderStage stage;
        const char* name;
        s16 floatRegister, boolRegister, intRegister;
        u8 registers;
    } cases[] = {
        {STAGE_VERTEX, "World", 210, -1, -1, 4},
        {STAGE_VERTEX, "ScreenSize", 214, -1, -1, 1},
        {STAGE_VERTEX, "CameraWorldPosition", 215, -1, -1, 1},
        {STAGE_VERTEX, "Projection", 216, -1, -1, 4},
        {STAGE_VERTEX, "View", 220, -1, -1, 4},
        {STAGE_VERTEX, "Offset", 0, -1, -1, 1},
        {STAGE_VERTEX, "Local", 1, -1, -1, 4},
        {STAGE_VERTEX, "Flag", -1, 0, -1, 1},
        {STAGE_VERTEX, "Count", -1, -1, 0, 1},
        {STAGE_PIXEL, "Offset", 0, -1, -1, 1},
        {STAGE_PIXEL, "Base", 0, -1, -1, 1},
        {STAGE_PIXEL, "Detail", 1, -1, -1, 1},
        {STAGE_PIXEL, "Big", 1, -1, -1, 64},
        {STAGE_PIXEL, "Big2", 65, -1, -1, 64},
        {STAGE_PIXEL, "Fill", 129, -1, -1, 56},
        // c185 stays free for the debug views.
        {STAGE_PIXEL, "After", 186, -1, -1, 1},
    };
    // Offset appears under both stages because each stage hands out its registers separately.
    for (const Case& c : cases)
    {
        const SEffectConstant* k = ConstantOf(effect, c.stage, 0, c.name);
        // This has to be a fatal assertion, since the lines after it read through the pointer.
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_EQ(k->m_Register[REGSET_FLOAT], c.floatRegister) << c.name;
        EXPECT_EQ(k->m_Register[REGSET_BOOL], c.boolRegister) << c.name;
        EXPECT_EQ(k->m_Register[REGSET_INT], c.intRegister) << c.name;
        EXPECT_EQ(k->m_RegisterCount, c.registers) << c.name;
    }
    // A stage lists only what its source reads.
    EXPECT_EQ(ConstantOf(effect, STAGE_PIXEL, 0, "World"), nullptr);
    // Base is a declared texture that just the pixel source samples, so it must be missing from
    // the vertex shader's list.
    EXPECT_EQ(ConstantOf(effect, STAGE_VERTEX, 0, "Base"), nullptr);
    // The counts catch extra constants that the lookups by name would miss: nine for the vertex
    // stage and seven for the pixel stage, matching the rows above.
    EXPECT_EQ(effect.GetShader(STAGE_VERTEX, 0)->GetConstantCount(), 9u);
    EXPECT_EQ(effect.GetShader(STAGE_PIXEL, 0)->GetConstantCount(), 7u);
}

// Each case breaks a document or its sources in one way and names a piece of the message it must
// give. Matching a fragment leaves the wording free to change around it, yet still shows that the
// failure came from the intended rule and not from some other error in the text.
TEST(EffectPack, BadSourcesFailWithAMessage)
{
    const std::string okSwitch = "<switch name=\"UseAlpha\" type=\"bool\"/>";
    const std::string oneVs = "<variant file=\"a.vert\"/>";
    const std::string onePs = "<variant file=\"a.frag\"/>";
    // Each changed source set is a copy of kSources with one more file, so the stage that is not
    // under test still finds its ordinary shader.
    Sources projectionInPixel = kSources;
    projectionInPixel["p.frag"] = "void ps_main() { dx_FragColor = C(R_Projection); }\n";
    Sources textureInVertex = kSources;
    textureInVertex["t.vert"] = "uniform sampler2D S_Map; void vs_main() {}\n";
    // Three arrays of 255 floats take 64 registers each. That makes 192, while registers 0 to 184
    // give room for 185, so the third array does not fit.
    Sources vertexOverflow = kSources;
    vertexOverflow["o.vert"] = "void vs_main() { dx_OutPosition = C(R_Big) + C(R_Big2) + C(R_Big3); }\n";
    // No parameter called Nothing is declared, so the R_ name in this source has nothing to refer
    // to.
    Sources undeclared = kSources;
    undeclared["u.vert"] = "void vs_main() { dx_OutPosition = C(R_Nothing); }\n";
    // 2^17 combinations: more leaves than a tree may hold.
    std::string manyBools, manyNames;
    // The switches have to be named in the tests attribute as well as declared. One plain variant
    // per stage would otherwise need no tests, and the tree would stay small.
    for (u32 i = 0; i < 17; ++i)
    {
        manyBools += "<switch name=\"B" + std::to_string(i) + "\" type=\"bool\"/>";
        manyNames += " B" + std::to_string(i);
    }
    // Cuts from the pass element to the end of the text, which takes the closing effect tag with
    // it. Callers must append that tag again, with or without a pass of their own before it.
    auto NoPass = [](std::string xml)
    {
        xml.erase(xml.find("<pass"));
        return xml;
    };
    // Variants are counted from zero in messages, so the second of two identical ones is variant
    // 1. The two sampler cases have neither stages nor a pass, so they also require that sampler
    // errors are reported ahead of those gaps. The tests="Tint" case names a real parameter, to
    // show that being declared is not enough: it must be a switch.
    struct Case
    {
        std::string xml;
        Sources files;
        const char* message;
    } cases[] = {
        {"<effect", kSources, "effect.xml"},
        {"<other/>", kSources, "no <effect>"},
        {Effect("", oneVs, onePs, "<parameter name=\"X\" type=\"vec5\"/>"), kSources, "unknown type"},
        {Effect("", oneVs, onePs, "<parameter name=\"Tint\" type=\"vec4\"/>"), kSources, "declared twice"},
        {Effect("", oneVs, onePs, "<parameter name=\"X\" type=\"vec2\" default=\"1\"/>"), kSources, "needs 2"},
        {Effect("", oneVs, onePs, "<parameter name=\"X\" type=\"float\" default=\"one\"/>"), kSources, "not a number"},
        {Effect("", oneVs, onePs, "<parameter name=\"X\" type=\"vec4\" count=\"2\"/>"), kSources, "only float"},
        {Effect("<switch name=\"N\" type=\"int\"/>", oneVs, onePs), kSources, "needs values"},
        {Effect("<switch name=\"N\" type=\"int\" default=\"5\" values=\"1 2\"/>", oneVs, onePs), kSources,
         "default is not among"},
        {Effect("<switch name=\"F\" type=\"float\"/>", oneVs, onePs), kSources, "single bool or int"},
        {Effect(okSwitch, "<variant file=\"a.vert\" when=\"UseAlpha=true\"/>", onePs), kSources,
         "no variant for UseAlpha=false"},
        {Effect(okSwitch, oneVs + oneVs, onePs), kSources, "variant 1 (a.vert) is never selected"},
        {Effect(okSwitch, "<variant file=\"a.vert\" when=\"Other=true\"/>", onePs), kSources, "declared switch"},
        {Effect(okSwitch, "<variant file=\"a.vert\" when=\"UseAlpha=2\"/>", onePs), kSources, "not among"},
        {Effect("", "<variant file=\"missing.vert\"/>", onePs), kSources, "cannot read"},
        {Effect("", "<variant file=\"../a.vert\"/>", onePs), kSources, "effect's folder"},
        {Effect("", "", onePs), kSources, "1 to 64"},
        {Effect("", oneVs, "<variant file=\"p.frag\"/>", "<parameter name=\"Projection\" type=\"mat4\"/>"),
         projectionInPixel, "only vertex shaders"},
        {Effect("", "<variant file=\"t.vert\"/>", onePs, "<parameter name=\"Map\" type=\"texture\"/>"), textureInVertex,
         "pixel shaders only"},
        {Effect("", "<variant file=\"o.vert\"/>", onePs,
                "<parameter name=\"Big\" type=\"float\" count=\"255\"/>"
                "<parameter name=\"Big2\" type=\"float\" count=\"255\"/>"
                "<parameter name=\"Big3\" type=\"float\" count=\"255\"/>"),
         vertexOverflow, "past c184"},
        {"<effect name=\"t.fx\"><samplers><sampler parameter=\"Nope\"/></samplers></effect>", kSources,
         "texture parameter"},
        {"<effect name=\"t.fx\"><parameters><parameter name=\"T\" type=\"texture\"/></parameters><samplers>"
         "<sampler parameter=\"T\" filter=\"cubic\"/></samplers></effect>",
         kSources, "filter is"},
        {NoPass(Effect("", oneVs, onePs)) + "</effect>", kSources, "exactly one <pass>"},
        {NoPass(Effect("", oneVs, onePs)) + "<pass depthwrite=\"2\"/></effect>", kSources, "depthwrite"},
        {Effect("", "<variant file=\"u.vert\"/>", onePs), undeclared, "reads R_Nothing"},
        {PixelTests(Effect(okSwitch, oneVs, onePs), "Tint"), kSources, "\"Tint\", which is not a declared switch"},
        {PixelTests(Effect(okSwitch, oneVs, onePs), "UseAlpha UseAlpha"), kSources, "\"UseAlpha\" twice"},
        {PixelTests(Effect(manyBools, oneVs, onePs), manyNames), kSources, "over 65536 nodes"},
    };
    // The result and the error text are created anew inside the loop, so a message left by one
    // case cannot satisfy the next. The checks are not fatal, which lets a single run list all the
    // cases that differ.
    for (const Case& c : cases)
    {
        FxPack::SPackedEffect packed;
        std::string error;
        EXPECT_FALSE(Pack(c.xml, c.files, &packed, &error)) << c.xml;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got \"" << error << "\" for " << c.xml;
    }
}

// An entry of the constants section behaves like a parameter when registers are given out, but it
// has no stored value and cannot steer the choice of a variant.
TEST(EffectPack, ConstantsTakeRegistersButStayOutOfBothBlocks)
{
    Sources files = {{"v.vert", "void vs_main() { dx_OutPosition = C(R_Offset); }\n"},
                     {"p.frag", "uniform sampler2D S_Map;\nvoid ps_main() { dx_FragColor = C(R_Tint) + C(R_Lights) + "
                                "texture(S_Map, vec2(0.0)); }\n"}};
    const std::string constants = "<constants><constant name=\"Lights\" type=\"float\" count=\"64\"/>"
                                  "<constant name=\"Map\" type=\"texture\"/></constants>";
    std::string xml = Effect("", "<variant file=\"v.vert\"/>", "<variant file=\"p.frag\"/>");
    // Places the section between the switches and the vertex stage, by searching for the tag that
    // Effect() writes.
    xml.insert(xml.find("<vertex>"), constants);
    FxPack::SPackedEffect packed;
    std::string error;
    ASSERT_TRUE(Pack(xml, files, &packed, &error)) << error;
    CEffect effect;
    LoadPacked(packed, &effect);
    // The two are Offset and Tint from Effect(). Lights and Map would make it four if constants
    // were counted as parameters.
    EXPECT_EQ(effect.GetParameters().GetCount(), 2u);
    EXPECT_EQ(effect.GetSwitches().GetCount(), 0u);
    const SEffectConstant* lights = ConstantOf(effect, STAGE_PIXEL, 0, "Lights");
    ASSERT_NE(lights, nullptr);
    // The pixel source does not read Offset, so Tint takes register 0 and Lights starts at 1. Its
    // 64 floats fill 64 / 4 = 16 registers.
    EXPECT_EQ(lights->m_Register[REGSET_FLOAT], 1);
    EXPECT_EQ(lights->m_RegisterCount, 16u);
    const SEffectConstant* map = ConstantOf(effect, STAGE_PIXEL, 0, "Map");
    ASSERT_NE(map, nullptr);
    // Map is the first sampler of the stage. Samplers have their own numbering, so it gets 0
    // although Tint holds float register 0.
    EXPECT_EQ(map->m_Register[REGSET_FLOAT], 0);

    // A constant selects no variant.
    std::string selecting = Effect("", "<variant file=\"v.vert\" when=\"Lights=1\"/>", "<variant file=\"p.frag\"/>");
    selecting.insert(selecting.find("<vertex>"), constants);
    // Lights is declared, but not as a switch, so the condition is refused with the same message
    // as a name that is not declared anywhere.
    EXPECT_FALSE(Pack(selecting, files, &packed, &error));
    EXPECT_NE(error.find("declared switch"), std::string::npos) << error;
}

// The limit is on the stored values, not on registers: neither shader reads any of the added
// arrays, so no register rule can fail first.
TEST(EffectPack, ValueBlocksOver64KBAreRefused)
{
    std::string parameters;
    // 65 arrays of 255 floats at 4 bytes make 66300 bytes, just over the 65536 of 64 KB. With 64
    // arrays it would be 65280, and Offset and Tint add 32 more, which would still fit.
    for (u32 i = 0; i < 65; ++i)
    {
        parameters += "<parameter name=\"P" + std::to_string(i) + "\" type=\"float\" count=\"255\"/>";
    }
    FxPack::SPackedEffect packed;
    std::string error;
    EXPECT_FALSE(Pack(Effect("", "<variant file=\"a.vert\"/>", "<variant file=\"a.frag\"/>", parameters), kSources,
                      &packed, &error));
    EXPECT_NE(error.find("64 KB"), std::string::npos) << error;
}

// The interface of each packed built-in effect, written as the rows of the
// effect catalogue: parameters ("Name type" or "Name float[n]"), switches
// with their stored default, samplers ("Name filter address"), and how many
// vertex and pixel variants the effect holds.
struct CatalogueRow
{
    // The name includes its .fx ending and is the key that links a record to its row.
    const char* name;
    // The order inside these lists matters, because entries are compared with the effect by
    // position. An empty string stands for no entries.
    const char* parameters;
    const char* switches;
    const char* samplers;
    u32 vertexShaders, pixelShaders;
};

// The order of the rows is part of the check: the records of the built-in table must come in the
// same relative order. The manager test also looks up each row by name, so a row added here needs
// an effect behind it.
const CatalogueRow kCatalogue[] = {
    {"debug_ambient_sh.fx", "Projection mat4, View mat4, World mat4, SHCoeffs float[32]", "UseAmbientSH bool true", "",
     1, 2},
    {"debug_light_pass_count.fx", "DebugColor vec4, DebugTextureSize vec2, Projection mat4, View mat4, World mat4", "",
     "", 1, 1},
    {"debug_line.fx", "Projection mat4, View mat4, World mat4, DiffuseColor vec4", "", "", 1, 1},
    {"debug_mipmap.fx", "DebugTextureSize vec2, Projection mat4, View mat4, World mat4", "", "", 1, 1},
    {"debug_overdraw.fx", "Projection mat4, View mat4, World mat4", "", "", 1, 1},
    {"debug_overdraw_post.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture", "", "", 1, 1},
    {"debug_texture_density.fx", "DebugTextureSize vec2, DensityLimits vec3, Projection mat4, View mat4, World mat4",
     "", "", 1, 1},
    {"debug_wireframe.fx", "Projection mat4, View mat4, World mat4", "UseHardwareSkinning bool false", "", 2, 1},
    {"flash.fx",
     "FlashWorld mat4, ScreenPos vec2, ScreenSize vec2, VPScale vec2, TexMatrix mat4, AdditiveColor vec4, "
     "DiffuseColor vec4, DiffuseTexture texture",
     "UseDiffuseTexture bool false, UseTexGen bool false", "DiffuseTexture bilinear wrap", 2, 2},
    {"fog.fx",
     "ScreenPos vec2, ScreenSize vec2, Color vec4, FogParamPostProcess vec4, InvProjection mat4, ZTexture texture", "",
     "ZTexture point clamp", 1, 1},
    {"fxaa.fx", "InvScreenSize vec2, ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture", "",
     "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_bloom_combine.fx",
     "ScreenPos vec2, ScreenSize vec2, BaseIntensity float, BaseSaturation float, BloomColor vec4, BloomIntensity "
     "float, BloomSaturation float, BloomTexture texture, DiffuseTexture texture",
     "", "BloomTexture bilinear clamp, DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_bloom_extract.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, Threshold float", "",
     "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_color_grading.fx",
     "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, ExposureScale vec3, ExposureTranslate vec3, "
     "LuminosityGammaLerp vec3, AdaptedLuminanceTexture texture, ExposureMax float, ExposureMin float, MiddleGrey "
     "float, RGBTableTexture texture, RGBTableSecondaryTexture texture",
     "UseColorGrading bool false, UseToneMapping bool false, UseLerpRGBTable bool false",
     "DiffuseTexture bilinear clamp, RGBTableTexture bilinear clamp, RGBTableSecondaryTexture bilinear clamp", 1, 6},
    {"hdr_copy.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture", "", "DiffuseTexture bilinear clamp", 1,
     1},
    {"hdr_dof.fx",
     "ScreenPos vec2, ScreenSize vec2, BlurTexture texture, DiffuseTexture texture, DofStartEndFuzzy vec4, "
     "InvProjection mat4, ZTexture texture",
     "", "ZTexture point clamp, BlurTexture bilinear clamp, DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_down_scale_2x2.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, TextureSize vec2", "",
     "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_down_scale_4x4.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, TextureSize vec2", "",
     "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_edge_combine.fx", "ScreenPos vec2, ScreenSize vec2, BloomTexture texture, DiffuseTexture texture", "",
     "BloomTexture point clamp, DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_edge_extract.fx", "ScreenPos vec2, ScreenSize vec2, InvProjection mat4, NearFar vec2, ZTexture texture", "",
     "ZTexture point clamp", 1, 1},
    {"hdr_extract_luminance.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture", "",
     "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_gaussian_blur.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, mag float", "",
     "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_radial_blur.fx",
     "ScreenSize vec2, AspectRatio float, Center vec2, DiffuseTexture texture, Length float, Opacity float, "
     "StartDistance float",
     "", "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_separatable_blur.fx", "ScreenSize vec2, DiffuseTexture texture, Direction vec2", "",
     "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_separatable_blur_2.fx", "ScreenSize vec2, DiffuseTexture texture, Direction vec2, coeffMatrix mat4",
     "numTaps int 1", "DiffuseTexture bilinear clamp", 1, 7},
    {"hdr_separatable_blur_2_psp2.fx", "Direction vec2, ScreenSize vec2, DiffuseTexture texture, coeffMatrix mat4",
     "numTaps int 1", "DiffuseTexture bilinear clamp", 1, 7},
    {"hdr_separatable_blur_psp2.fx", "Direction vec2, ScreenSize vec2, DiffuseTexture texture", "",
     "DiffuseTexture bilinear clamp", 1, 1},
    {"hdr_tone_mapping_adapt_luminance.fx",
     "ScreenPos vec2, ScreenSize vec2, AdaptSpeed float, CurrentLumTexture texture, DiffuseTexture texture, "
     "ElapsedTime float",
     "", "DiffuseTexture bilinear clamp, CurrentLumTexture bilinear clamp", 1, 1},
    {"lens_flare.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, Coeffs vec2, FilterTexture texture",
     "UseFilterTexture bool false", "", 1, 2},
    {"light_shaft.fx",
     "CamX vec3, CamY vec3, EndPos vec3, Projection mat4, ShaftGrandientPowerClampIntensity vec4, SizeStartEnd vec2, "
     "StartPos vec3, View mat4, World mat4, Color vec4, DiffuseTexture texture, Additive bool, ForceAlpha bool",
     "DrawOverdraw bool false", "", 1, 2},
    {"light_shaft_combine.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, PostTexture texture", "", "",
     1, 1},
    {"light_shaft_flare.fx",
     "CamX vec3, CamY vec3, CameraWorldPosition vec3, Color vec4, MinIntensity float, OffsetZ float, Projection mat4, "
     "Size vec2, View mat4, World mat4, DiffuseTexture texture",
     "", "", 1, 1},
    {"light_shaft_overdraw.fx",
     "CamX vec3, CamY vec3, EndPos vec3, Projection mat4, SizeStartEnd vec2, StartPos vec3, View mat4, World mat4", "",
     "", 1, 1},
    {"light_shaft_overdraw_combine.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, PostTexture texture",
     "", "", 1, 1},
    // The DiffuseTexture sampler of this row names no parameter of the
    // effect, so it cannot be packed; the other two are kept.
    {"occquery.fx", "Projection mat4, View mat4, World mat4", "", "", 1, 1},
    {"particles.fx",
     "OffsetU float, OffsetV float, Projection mat4, View mat4, DiffuseColor vec4, ForceAlpha bool, HighLightColor "
     "vec4, Opacity float, InvProjection mat4, ParticleSoftness float, ZTexture texture, DiffuseTexture texture, "
     "UseAlpha bool, ParticleAxis vec3",
     "UseTexture bool false, UseSoftZ bool false, OrientationMode int 0", "", 3, 4},
    {"purple.fx", "Projection mat4, View mat4, World mat4", "", "", 1, 1},
    {"pyro.fx",
     "EmitterOffset vec3, EmitterPivot vec2, EmitterScale vec3, InvProjection mat4, ParticleSoftness float, "
     "Projection mat4, View mat4, World mat4, Ambient vec4, Lights float[64], EmitterParticlePlaneU vec3, "
     "EmitterParticlePlaneV vec3, DiffuseTexture texture, GrabTexture texture, SoftZBlend float, ZTexture texture",
     "UseSoftZ bool false, UseDistortion bool false, EmitterUseAlignToMotion bool false, EmitterUseLocalParticle bool "
     "false, UseLighting bool false, numberOfActiveLights int 0",
     "ZTexture point clamp, GrabTexture point clamp", 12, 3},
    {"render_z.fx", "Projection mat4, View mat4, World mat4", "UseHardwareSkinning bool false", "", 2, 1},
    {"render_z_f32.fx", "Projection mat4, View mat4, World mat4", "UseHardwareSkinning bool false", "", 2, 1},
    {"render_z_punchthrough.fx", "Projection mat4, View mat4, World mat4, DiffuseTexture texture",
     "UseHardwareSkinning bool false", "", 2, 1},
    {"render_z_punchthrough_f32.fx", "Projection mat4, View mat4, World mat4, DiffuseTexture texture",
     "UseHardwareSkinning bool false", "", 2, 1},
    {"ssao.fx",
     "ScreenSize vec2, InvProjection mat4, NoiseTexture texture, Projection mat4, ZTexture texture, fFalloffRadius "
     "float, fOccluderRadius float",
     "", "ZTexture point clamp, NoiseTexture point wrap", 1, 1},
    {"ssaomix.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, SSAOTexture texture", "",
     "DiffuseTexture point clamp", 1, 1},
    {"standard.fx", "OffsetU float, OffsetV float, Projection mat4, View mat4, World mat4",
     "UseDiffuseTexture bool false, UseLightMap bool false, UseSoftZ bool false, UseTeamColor bool false, "
     "UseSpecularTexture bool false, UseLighting bool false, UseSpecular bool false, numberOfActiveLights int 0, "
     "UseAlpha bool false",
     "", 2, 1},
    {"text.fx", "ScreenPos vec2, ScreenSize vec2, DiffuseTexture texture, OutlineColor vec4", "UseOutline bool false",
     "DiffuseTexture bilinear wrap", 1, 2},
    {"zbuffer_downscale.fx", "ScreenPos vec2, ScreenSize vec2, HalfTexelSize vec2, ZTexture texture",
     "WriteZValueAsColor bool false", "ZTexture point clamp", 1, 2},
};

// Splits a catalogue list into entries at the commas and each entry into words at the blanks.
// "UseSoftZ bool false, numTaps int 1" becomes {UseSoftZ, bool, false} and {numTaps, int, 1}.
std::vector<std::vector<std::string>> Entries(const std::string& list)
{
    std::vector<std::vector<std::string>> entries;
    std::string entry;
    auto words = [](const std::string& text)
    {
        std::vector<std::string> out;
        std::string word;
        // The added blank closes the last word, which would otherwise never be pushed. Runs of
        // blanks give no empty words, so the blank after each comma does no harm.
        for (char c : text + " ")
        {
            if (c != ' ')
            {
                word += c;
            }
            else if (!word.empty())
            {
                out.push_back(word);
                word.clear();
            }
        }
        return out;
    };
    // The added comma ends the last entry in the same way.
    for (char c : list + ",")
    {
        if (c != ',')
        {
            entry += c;
            continue;
        }
        // An entry without words is dropped. An empty list therefore gives zero entries and not
        // one empty entry, which the count checks need for rows that have no switches or samplers.
        if (!words(entry).empty())
        {
            entries.push_back(words(entry));
        }
        entry.clear();
    }
    return entries;
}

// Reads a type word with an optional array size. For "float[32]" the bracket is at 5: stoi reads
// 32 and stops at the closing bracket, and the first five characters give the type. Without a
// bracket the count is 1 and the whole word is looked up. An unknown word gives type 0.
u16 TypeOf(const std::string& word, u16* count)
{
    const std::map<std::string, u16> types = {
        {"float", PARAM_FLOAT},  {"vec2", PARAM_VECTOR2}, {"vec3", PARAM_VECTOR3}, {"vec4", PARAM_VECTOR4},
        {"mat4", PARAM_MATRIX4}, {"bool", PARAM_BOOL},    {"int", PARAM_INT},      {"texture", PARAM_TEXTURE}};
    const size_t bracket = word.find('[');
    *count = bracket == std::string::npos ? 1 : u16(std::stoi(word.substr(bracket + 1)));
    auto at = types.find(word.substr(0, bracket));
    return at == types.end() ? 0 : at->second;
}

// Compares one settings block of an effect with a catalogue list, position by position. Switch
// lists carry a third word with the default and are checked with withDefaults set; parameter lists
// have just a name and a type.
void CheckBlock(const char* effect, const CMaterialSettings& block, const std::string& list, bool withDefaults)
{
    const auto entries = Entries(list);
    // Fatal, because the loop runs over the catalogue entries and uses the same index on the
    // block.
    ASSERT_EQ(block.GetCount(), entries.size()) << effect;
    for (u32 p = 0; p < entries.size(); ++p)
    {
        const CParameter& parameter = block.GetParameter(p);
        u16 count = 0;
        EXPECT_STREQ(parameter.m_Name.GetText(), entries[p][0].c_str()) << effect;
        // TypeOf also fills count here, so this line must stay ahead of the count check.
        EXPECT_EQ(parameter.m_Type, TypeOf(entries[p][1], &count)) << effect << " " << entries[p][0];
        EXPECT_EQ(parameter.m_Count, count) << effect << " " << entries[p][0];
        // Parameter entries end after the type, so reading a third word for them would run past
        // the end of the entry.
        if (!withDefaults)
        {
            continue;
        }
        const u8* value = block.GetValue(parameter);
        if (parameter.m_Type == PARAM_BOOL)
        {
            // A bool is judged by its first byte, with any value other than zero taken as true.
            EXPECT_EQ(value[0] != 0, entries[p][2] == "true") << effect << " " << entries[p][0];
        }
        else
        {
            s32 stored = 0;
            // The value is a plain byte pointer, so the four bytes are copied out instead of being
            // read through a cast, which could break alignment rules. The switches in the
            // catalogue are bools or ints, so this branch deals with ints.
            std::memcpy(&stored, value, 4);
            EXPECT_EQ(stored, std::stoi(entries[p][2])) << effect << " " << entries[p][0];
        }
    }
}

} // namespace

// Walks the built-in table and checks each record in three ways: it loads completely, its
// interface equals its catalogue row, and saving it gives back the same bytes. At the end the
// order of the whole table is compared with the catalogue.
TEST(BuiltInEffects, EveryRecordLoadsToTheLastByteWithItsCatalogueInterface)
{
    // These maps turn the catalogue's words into the numbers the engine stores. They are read with
    // at(), so a misspelt word in a row throws and fails the test instead of passing as 0.
    const std::map<std::string, u32> filters = {{"none", 0}, {"point", 1}, {"bilinear", 2}, {"trilinear", 3}};
    const std::map<std::string, u32> addresses = {{"wrap", 0}, {"mirror", 1}, {"clamp", 2}};
    SBuiltInEffects table = GetBuiltInEffects();
    std::vector<std::string> order;
    for (u32 i = 0; i < table.m_Count; ++i)
    {
        Memory m(table.m_Records[i], table.m_Sizes[i]);
        CEffect effect;
        ASSERT_TRUE(effect.Load(&m.file)) << i;
        EXPECT_EQ(m.file.GetPosition(), m.file.GetFileSize()) << effect.GetName();
        order.push_back(effect.GetName());
        EXPECT_STREQ(effect.GetFileName(), "");
        EXPECT_EQ(effect.GetEffectFlag(), 1u);
        const CatalogueRow* row = nullptr;
        for (const CatalogueRow& r : kCatalogue)
        {
            // The loop keeps the row found so far when a name differs, so row stays null just when
            // no name matches. The assertion below then reports the effect by name.
            row = std::strcmp(r.name, effect.GetName()) == 0 ? &r : row;
        }
        ASSERT_NE(row, nullptr) << effect.GetName() << " has no catalogue row";
        CheckBlock(row->name, effect.GetParameters(), row->parameters, false);
        CheckBlock(row->name, effect.GetSwitches(), row->switches, true);
        const auto samplers = Entries(row->samplers);
        // The count must agree before the loop, which uses the catalogue's index on the effect's
        // samplers.
        ASSERT_EQ(effect.GetSamplerCount(), samplers.size()) << row->name;
        for (u32 s = 0; s < samplers.size(); ++s)
        {
            EXPECT_STREQ(effect.GetSampler(s).GetName(), samplers[s][0].c_str()) << row->name;
            EXPECT_EQ(effect.GetSampler(s).GetFilterMode(), filters.at(samplers[s][1])) << row->name;
            EXPECT_EQ(effect.GetSampler(s).GetAddressMode(), addresses.at(samplers[s][2])) << row->name;
        }
        EXPECT_EQ(effect.GetVertexShaderCount(), row->vertexShaders) << row->name;
        EXPECT_EQ(effect.GetPixelShaderCount(), row->pixelShaders) << row->name;
        ASSERT_EQ(effect.GetPassCount(), 1u);
        ASSERT_EQ(effect.GetTreeCount(), 2u);
        const CEffectPass& pass = effect.GetPass(0);
        EXPECT_STREQ(pass.GetName(), "passNormal");
        CMaterialSettingsBinding& binding = *effect.GetBinding();
        // No switch has been set on this effect, so the stored defaults alone must lead to a
        // shader in both stages.
        EXPECT_NE(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[0])), nullptr) << row->name;
        EXPECT_NE(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[1])), nullptr) << row->name;
        EXPECT_EQ(SaveOf(effect), std::vector<u8>(table.m_Records[i], table.m_Records[i] + table.m_Sizes[i]));
    }
    // The table keeps the catalogue's order.
    std::vector<std::string> catalogueOrder;
    // Rows are filtered down to the names that were loaded, so this comparison is about order and
    // not about rows without a record. A record that is out of place or appears twice makes the
    // two lists differ.
    for (const CatalogueRow& r : kCatalogue)
    {
        if (std::find(order.begin(), order.end(), r.name) != order.end())
        {
            catalogueOrder.push_back(r.name);
        }
    }
    EXPECT_EQ(order, catalogueOrder);
}

// Loads each effect a second time from a .kfx file and compares it with its table record. The
// directory comes from the KAVU_KFX_DIR environment variable, and the test fails at once when that
// is not set.
TEST(BuiltInEffects, KfxFilesHoldTheTableRecords)
{
    const char* dir = std::getenv("KAVU_KFX_DIR");
    ASSERT_NE(dir, nullptr);
    // The data root is shared state outside this test, so the old value is kept as a string of its
    // own and put back after the loop.
    const std::string root = KGetDataRoot();
    KSetDataRoot((std::string(dir) + "/").c_str());
    SBuiltInEffects table = GetBuiltInEffects();
    for (u32 i = 0; i < table.m_Count; ++i)
    {
        Memory m(table.m_Records[i], table.m_Sizes[i]);
        CEffect fromTable;
        ASSERT_TRUE(fromTable.Load(&m.file));
        std::string name = fromTable.GetName();
        // Drops the three characters of ".fx" and adds the file ending, so "fog.fx" becomes
        // "fog.kfx".
        std::string path = name.substr(0, name.size() - 3) + ".kfx";
        CEffect fromFile;
        ASSERT_TRUE(fromFile.LoadFile(path.c_str())) << path;
        // Both effects go through the same writer, so what is compared is their loaded content and
        // not the raw bytes of the file.
        EXPECT_EQ(SaveOf(fromFile), SaveOf(fromTable)) << path;
    }
    KSetDataRoot(root.c_str());
}

// Checks that an effect can be found with or without its ending, and that the lookup does not end
// at the default resource.
TEST(BuiltInEffects, TheManagerRegistersEachUnderItsNameWithoutExtension)
{
    // An empty handler keeps warnings quiet while the manager is filled. It is replaced by null at
    // the end, so it does not stay in place for later tests.
    SetEffectWarningHandler([](const char*) {});
    CMaterialEffectManager manager(64, GetBuiltInEffects());
    manager.InitializeResources();
    for (const CatalogueRow& row : kCatalogue)
    {
        // Cuts the ".fx" from the row's name, so "fog.fx" is also looked up as "fog".
        const std::string name(row.name, std::strlen(row.name) - 3);
        CEffect* effect = manager.Find(row.name);
        // Being different from the default resource is the sign that the name was really
        // registered.
        EXPECT_NE(effect, manager.GetDefaultResource()) << name;
        EXPECT_EQ(manager.Find(name.c_str()), effect) << name;
        // Filter mode 3 is the one the catalogue check above calls trilinear.
        EXPECT_EQ(effect->GetDefaultSampler().GetFilterMode(), 3u) << name;
    }
    SetEffectWarningHandler(nullptr);
}

// The standard effect has nine switches but a single pixel shader. Selection must still depend on
// the switches: the listed light counts reach that shader under each mix of bools, and an unlisted
// count reaches none.
TEST(BuiltInEffects, StandardPixelTreeTestsEverySwitchOnTheWayToItsOneShader)
{
    SBuiltInEffects table = GetBuiltInEffects();
    CEffect effect;
    // Records are loaded one after another into the same effect. The name is tested before each
    // load, so the loop stops with standard.fx still in place. If the table runs out first, the
    // assertion after the loop fails.
    for (u32 i = 0; i < table.m_Count && std::strcmp(effect.GetName(), "standard.fx") != 0; ++i)
    {
        Memory m(table.m_Records[i], table.m_Sizes[i]);
        ASSERT_TRUE(effect.Load(&m.file));
    }
    ASSERT_STREQ(effect.GetName(), "standard.fx");
    const SSelectionTree& pixel = effect.GetTree(effect.GetPass(0).m_Tree[1]);
    // The position in this array is the bit number in mask. Mask 5, for example, turns on
    // UseDiffuseTexture and UseSoftZ and clears the other six.
    const char* const bools[] = {"UseDiffuseTexture",  "UseLightMap", "UseSoftZ",    "UseTeamColor",
                                 "UseSpecularTexture", "UseLighting", "UseSpecular", "UseAlpha"};
    // The 256 masks times six light counts give 1536 selections.
    for (u32 mask = 0; mask < 256; ++mask)
    {
        for (u32 b = 0; b < 8; ++b)
        {
            SetSwitch(effect, bools[b], (mask >> b) & 1, 1);
        }
        // Counts 0 to 4 are expected to have a branch, and 5 is the first value past them.
        for (u32 lights = 0; lights <= 5; ++lights)
        {
            SetSwitch(effect, "numberOfActiveLights", lights, 4);
            // Fatal, so a broken tree stops at the first wrong combination and does not print up
            // to 1536 failures.
            ASSERT_EQ(effect.SelectShader(*effect.GetBinding(), pixel),
                      lights <= 4 ? effect.GetShader(STAGE_PIXEL, 0) : nullptr)
                << mask << " " << lights;
        }
    }
}
