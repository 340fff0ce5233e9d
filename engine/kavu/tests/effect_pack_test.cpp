// The effect packer against the engine's effect reader: packed sources load
// to the last byte, the generated trees cover every declared combination,
// registers follow the engine's rules, bad sources fail with a message, and
// the built-in table carries the packed effects with their interfaces.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fxpack/fxpack.h"
#include "jx_core/jx_crc32.h"
#include "jx_core/jx_file.h"
#include "jx_core/jx_file_memory.h"
#include "kavu/kavu_effect.h"
#include "kavu/kavu_effect_manager.h"

using namespace Kavu;

namespace
{

// Holds its own copy of a record and a reading file opened on that copy. Members are destroyed in
// reverse order, so the vector, declared first, is still there when the file goes.
struct Memory
{
    Memory(const u8* bytes, u32 size) : data(bytes, bytes + size)
    {
        file.OpenMemory(data.data(), u32(data.size()), u32(data.size()), eRead, KFILE_FLAG_NATIVE, "rec");
    }
    std::vector<u8> data;
    CKMemoryFile file;
};

std::vector<u8> SaveOf(CEffect& effect)
{
    CKMemoryFile out;
    // The file is made with 1 << 20 bytes, 1048576, of room, and GetFileSize tells how many Save
    // used; the copy stops there, so unused room doesn't enter the byte comparisons.
    out.Create(1 << 20, eReadWrite, KFILE_FLAG_NATIVE, "out");
    EXPECT_TRUE(effect.Save(&out));
    return std::vector<u8>(out.GetData(), out.GetData() + out.GetFileSize());
}

using Sources = std::map<std::string, std::string>;

bool Pack(const std::string& xml, const Sources& files, FxPack::SPackedEffect* out, std::string* error)
{
    // The packer asks for sources by path through this callback, so the tests need no shader files
    // on disk. False for a path that isn't in the map leads to the "cannot read" error that
    // BadSourcesFailWithAMessage looks for.
    auto read = [&](const std::string& path, std::string* text)
    {
        auto at = files.find(path);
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
    ASSERT_TRUE(effect->Load(&m.file));
    EXPECT_EQ(m.file.GetPosition(), m.file.GetFileSize());
}

// Each stage reads one parameter that Effect() declares in any case, Offset in the vertex source
// and Tint in the pixel source, so a test can add switches and variants without touching the
// shaders.
const Sources kSources = {{"a.vert", "void vs_main() { dx_OutPosition = C(R_Offset); }\n"},
                          {"a.frag", "void ps_main() { dx_FragColor = C(R_Tint); }\n"}};

// A small effect around a body of switches and variants.
std::string Effect(const std::string& switches, const std::string& vertex, const std::string& pixel,
                   const std::string& parameters = "")
{
    // Offset and Tint are fixed; further parameters follow them in the same list, so another one
    // named Tint counts as declared twice. The pass has no name attribute, and the loaded effect
    // then calls it passNormal.
    return "<effect name=\"t.fx\"><parameters><parameter name=\"Offset\" type=\"vec4\"/>"
           "<parameter name=\"Tint\" type=\"vec4\" default=\"1 0 0 1\"/>" +
           parameters + "</parameters><switches>" + switches + "</switches><vertex>" + vertex + "</vertex><pixel>" +
           pixel + "</pixel><pass blend=\"4\" cull=\"1\"/></effect>";
}

const SEffectConstant* ConstantOf(const CEffect& effect, EShaderStage stage, u32 shader, const char* name)
{
    // Constants are found by the CRC of their name without the R_ or S_ prefix that the shader
    // text uses. The result is null when the shader doesn't list the name.
    return effect.GetShader(stage, shader)->FindConstant(KCRC32String(name));
}

void SetSwitch(CEffect& effect, const char* name, u32 value, u32 size)
{
    // size is the number of bytes taken from value: 1 for a bool, 4 for an int. With 1 the first
    // byte is passed, which holds the value on a little-endian machine.
    ASSERT_TRUE(effect.SetValue(KCRC32String(name), &value, size)) << name;
}

} // namespace

TEST(EffectPack, TreesReachTheFirstMatchingVariantForEveryCombination)
{
    // Variants are tried in the order they are written, and the first whose conditions hold wins.
    // The pixel variant for numTaps=2 with UseAlpha=false stands before the plain numTaps=2, which
    // is left with UseAlpha=true; in the other order the narrower one could not be reached.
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
    // Shaders are counted by variant, not by source: three pixel variants use a.frag with no
    // defines and still give three shaders, and the one with TAPS=3 makes four. Each stage has one
    // tree.
    ASSERT_EQ(effect.GetVertexShaderCount(), 2u);
    ASSERT_EQ(effect.GetPixelShaderCount(), 4u);
    ASSERT_EQ(effect.GetTreeCount(), 2u);
    CMaterialSettingsBinding& binding = *effect.GetBinding();
    const CEffectPass& pass = effect.GetPass(0);
    EXPECT_EQ(pass.m_Blend, 4u);
    EXPECT_STREQ(pass.GetName(), "passNormal");

    // The stored defaults (UseAlpha false, numTaps 2) select both stages.
    EXPECT_EQ(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[0])), effect.GetShader(STAGE_VERTEX, 0));
    // UseAlpha declares no default and starts as false, so numTaps=2 meets pixel variant 1, past
    // variant 0, which wants numTaps=1. m_Tree[0] is the vertex tree, m_Tree[1] the pixel tree.
    EXPECT_EQ(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[1])), effect.GetShader(STAGE_PIXEL, 1));
    // vs and ps are shader indices, -1 for none. UseAlpha 1 with taps 2 fails pixel variant 1 and
    // falls to 2. Taps 0 and 4 are not among the declared values 1 2 3, so the pixel tree gives
    // null, while the vertex tree, which depends on UseAlpha alone, still selects.
    struct Case
    {
        u8 useAlpha;
        u32 taps;
        s32 vs, ps;
    } cases[] = {{0, 1, 0, 0}, {1, 1, 1, 0}, {0, 2, 0, 1},  {1, 2, 1, 2},
                 {0, 3, 0, 3}, {1, 3, 1, 3}, {0, 4, 0, -1}, {1, 0, 1, -1}};
    for (const Case& c : cases)
    {
        // The switches are set through the effect, while SelectShader reads them through the
        // binding fetched before the loop, so the two must share their values.
        SetSwitch(effect, "UseAlpha", c.useAlpha, 1);
        SetSwitch(effect, "numTaps", c.taps, 4);
        CEffectShader* vs = effect.SelectShader(binding, effect.GetTree(pass.m_Tree[0]));
        CEffectShader* ps = effect.SelectShader(binding, effect.GetTree(pass.m_Tree[1]));
        EXPECT_EQ(vs, c.vs < 0 ? nullptr : effect.GetShader(STAGE_VERTEX, u32(c.vs))) << int(c.useAlpha) << c.taps;
        EXPECT_EQ(ps, c.ps < 0 ? nullptr : effect.GetShader(STAGE_PIXEL, u32(c.ps))) << int(c.useAlpha) << c.taps;
    }
    // What the engine saves of it is the packed record, byte for byte.
    EXPECT_EQ(SaveOf(effect), packed.m_Record);
}

TEST(EffectPack, RegistersFollowTheEngineRules)
{
    // The pixel source reads Big before Offset, yet Offset gets c0: registers go by the order of
    // declaration, not of use. C(185) is a plain number with no R_ name, so it adds no constant to
    // the shader's list.
    Sources files = {{"v.vert", "void vs_main() { dx_OutPosition = vec4(dx_Position.xyz, 1.0) * M4(R_World) * "
                                "M4(R_View) * M4(R_Projection) + C(R_ScreenSize) + C(R_CameraWorldPosition) + "
                                "C(R_Offset) + M4(R_Local) * dx_Position; if (B(R_Flag)) dx_OutPosition *= "
                                "float(I(R_Count).x); }\n"},
                     {"p.frag", "uniform sampler2D S_Base; uniform sampler2D S_Detail;\n"
                                "void ps_main() { dx_FragColor = C(R_Big)[0] + C(R_Big2)[0] + C(R_Fill)[0] + "
                                "C(R_After) + C(R_Offset) + texture(S_Base, vec2(0.0)) + texture(S_Detail, "
                                "vec2(0.0)) + C(185); }\n"}};
    // The counts fill the float registers right up to the gap. Four floats share a register,
    // rounded up: 255 floats take 64 and 224 take 56. With Offset in c0, Big covers c1 to c64,
    // Big2 c65 to c128 and Fill c129 to c184, so After meets c185 and must step over it to c186.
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
    // -1 means no register in that set. Five vertex parameters have fixed places from c210 to
    // c223, whatever their order of declaration: World 4 registers, ScreenSize 1,
    // CameraWorldPosition 1, Projection 4, View 4. The others count up from 0, so Offset takes c0
    // and Local c1 to c4. Bools, ints and textures are numbered apart from the floats, so several
    // rows hold 0. A texture's index stands in the float column.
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
    for (const Case& c : cases)
    {
        const SEffectConstant* k = ConstantOf(effect, c.stage, 0, c.name);
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_EQ(k->m_Register[REGSET_FLOAT], c.floatRegister) << c.name;
        EXPECT_EQ(k->m_Register[REGSET_BOOL], c.boolRegister) << c.name;
        EXPECT_EQ(k->m_Register[REGSET_INT], c.intRegister) << c.name;
        EXPECT_EQ(k->m_RegisterCount, c.registers) << c.name;
    }
    // A stage lists only what its source reads.
    EXPECT_EQ(ConstantOf(effect, STAGE_PIXEL, 0, "World"), nullptr);
    EXPECT_EQ(ConstantOf(effect, STAGE_VERTEX, 0, "Base"), nullptr);
    // Offset is read by both sources, so it counts in both stages and has a register of its own in
    // each.
    EXPECT_EQ(effect.GetShader(STAGE_VERTEX, 0)->GetConstantCount(), 9u);
    EXPECT_EQ(effect.GetShader(STAGE_PIXEL, 0)->GetConstantCount(), 7u);
}

TEST(EffectPack, BadSourcesFailWithAMessage)
{
    const std::string okSwitch = "<switch name=\"UseAlpha\" type=\"bool\"/>";
    const std::string oneVs = "<variant file=\"a.vert\"/>";
    const std::string onePs = "<variant file=\"a.frag\"/>";
    // Each bad shader is added to a copy of kSources, so the other stage still finds its good
    // source and the error comes from the file in question.
    Sources projectionInPixel = kSources;
    projectionInPixel["p.frag"] = "void ps_main() { dx_FragColor = C(R_Projection); }\n";
    Sources textureInVertex = kSources;
    // The case declares Map as a texture, so the name resolves and the refusal comes from the
    // stage that reads it.
    textureInVertex["t.vert"] = "uniform sampler2D S_Map; void vs_main() {}\n";
    Sources vertexOverflow = kSources;
    // Three arrays of 255 floats take 64 registers each: c0 to c63, c64 to c127 and c128 to c191,
    // which runs past c184. Offset and Tint are declared too but not read here, so they take no
    // room.
    vertexOverflow["o.vert"] = "void vs_main() { dx_OutPosition = C(R_Big) + C(R_Big2) + C(R_Big3); }\n";
    Sources undeclared = kSources;
    undeclared["u.vert"] = "void vs_main() { dx_OutPosition = C(R_Nothing); }\n";
    auto NoPass = [](std::string xml)
    {
        // Cuts from the pass to the end, closing effect tag included, so a caller adds an ending
        // of its own. The text must hold a pass, because erase throws when find returns npos.
        xml.erase(xml.find("<pass"));
        return xml;
    };
    // message is a part of the expected error, not its full text, so it must be specific enough to
    // tell one rule from another. The sources come with the case, since some rules need a shader
    // that breaks them. The two sampler cases have no variants and no pass; they rely on samplers
    // being checked before those.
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
    };
    for (const Case& c : cases)
    {
        FxPack::SPackedEffect packed;
        std::string error;
        EXPECT_FALSE(Pack(c.xml, c.files, &packed, &error)) << c.xml;
        // A case refused for some other reason would pass the line above and fail here.
        EXPECT_NE(error.find(c.message), std::string::npos) << "got \"" << error << "\" for " << c.xml;
    }
}

TEST(EffectPack, ConstantsTakeRegistersButStayOutOfBothBlocks)
{
    Sources files = {{"v.vert", "void vs_main() { dx_OutPosition = C(R_Offset); }\n"},
                     {"p.frag", "uniform sampler2D S_Map;\nvoid ps_main() { dx_FragColor = C(R_Tint) + C(R_Lights) + "
                                "texture(S_Map, vec2(0.0)); }\n"}};
    const std::string constants = "<constants><constant name=\"Lights\" type=\"float\" count=\"64\"/>"
                                  "<constant name=\"Map\" type=\"texture\"/></constants>";
    std::string xml = Effect("", "<variant file=\"v.vert\"/>", "<variant file=\"p.frag\"/>");
    // The block goes in between the switches and the vertex list, as Effect() has no argument for
    // it. The tag must be found, since insert at npos throws.
    xml.insert(xml.find("<vertex>"), constants);
    FxPack::SPackedEffect packed;
    std::string error;
    ASSERT_TRUE(Pack(xml, files, &packed, &error)) << error;
    CEffect effect;
    LoadPacked(packed, &effect);
    EXPECT_EQ(effect.GetParameters().GetCount(), 2u);
    EXPECT_EQ(effect.GetSwitches().GetCount(), 0u);
    const SEffectConstant* lights = ConstantOf(effect, STAGE_PIXEL, 0, "Lights");
    ASSERT_NE(lights, nullptr);
    // Tint, declared as a parameter, takes c0, so Lights starts at c1; 64 floats at four to a
    // register make 16, c1 to c16.
    EXPECT_EQ(lights->m_Register[REGSET_FLOAT], 1);
    EXPECT_EQ(lights->m_RegisterCount, 16u);
    const SEffectConstant* map = ConstantOf(effect, STAGE_PIXEL, 0, "Map");
    ASSERT_NE(map, nullptr);
    // Samplers are numbered apart from the float registers, so Map is 0 although Tint holds c0.
    EXPECT_EQ(map->m_Register[REGSET_FLOAT], 0);

    // A constant selects no variant.
    std::string selecting = Effect("", "<variant file=\"v.vert\" when=\"Lights=1\"/>", "<variant file=\"p.frag\"/>");
    // The sources are the same as before, but the vertex variant now asks for Lights=1. The effect
    // knows Lights as a constant, and the condition is still refused because it doesn't name a
    // switch.
    selecting.insert(selecting.find("<vertex>"), constants);
    EXPECT_FALSE(Pack(selecting, files, &packed, &error));
    EXPECT_NE(error.find("declared switch"), std::string::npos) << error;
}

TEST(EffectPack, ValueBlocksOver64KBAreRefused)
{
    std::string parameters;
    // Each parameter holds 255 floats of 4 bytes, 1020 bytes. 65 of them make 66300, over the
    // limit of 65536, while 64 would make 65280. The shaders read none of them, so the register
    // limit plays no part and the declared size alone causes the refusal.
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

// The interface of each packed built-in effect: its parameters and switches
// in order with type and element count, its samplers and its variants.
TEST(BuiltInEffects, EveryRecordLoadsToTheLastByteWithItsInterface)
{
    struct Parameter
    {
        const char* name;
        u16 type;
        u16 count;
    };
    struct Sampler
    {
        const char* name;
        u32 filter, address;
    };
    // The shader counts default to 1, so rows that leave them out expect a single variant per
    // stage; standard.fx gives 2 vertex shaders and keeps the 1 pixel shader.
    struct Interface
    {
        const char* name;
        std::vector<Parameter> parameters;
        std::vector<Parameter> switches;
        std::vector<Sampler> samplers;
        u32 vertexShaders = 1;
        u32 pixelShaders = 1;
    };
    const u16 F = PARAM_FLOAT, V2 = PARAM_VECTOR2, V3 = PARAM_VECTOR3, V4 = PARAM_VECTOR4, M = PARAM_MATRIX4,
              B = PARAM_BOOL, I = PARAM_INT, T = PARAM_TEXTURE;
    // Rows are compared with the built-in table by index, so they must stand in its order, here
    // alphabetical by file name, and the parameters in the order of the effect's own block. An
    // effect added to the table needs a row at the same position.
    const std::vector<Interface> interfaces = {
        {"debug_line.fx",
         {{"Projection", PARAM_MATRIX4, 1},
          {"View", PARAM_MATRIX4, 1},
          {"World", PARAM_MATRIX4, 1},
          {"DiffuseColor", PARAM_VECTOR4, 1}},
         {},
         {}},
        {"flash.fx",
         {{"FlashWorld", PARAM_MATRIX4, 1},
          {"ScreenPos", PARAM_VECTOR2, 1},
          {"ScreenSize", PARAM_VECTOR2, 1},
          {"VPScale", PARAM_VECTOR2, 1},
          {"TexMatrix", PARAM_MATRIX4, 1},
          {"AdditiveColor", PARAM_VECTOR4, 1},
          {"DiffuseColor", PARAM_VECTOR4, 1},
          {"DiffuseTexture", PARAM_TEXTURE, 1}},
         {{"UseDiffuseTexture", PARAM_BOOL, 1}, {"UseTexGen", PARAM_BOOL, 1}},
         {{"DiffuseTexture", 2, 0}},
         2,
         2},
        {"hdr_copy.fx",
         {{"ScreenPos", PARAM_VECTOR2, 1}, {"ScreenSize", PARAM_VECTOR2, 1}, {"DiffuseTexture", PARAM_TEXTURE, 1}},
         {},
         {{"DiffuseTexture", 2, 2}}},
        {"light_shaft.fx",
         {{"CamX", V3, 1},
          {"CamY", V3, 1},
          {"EndPos", V3, 1},
          {"Projection", M, 1},
          {"ShaftGrandientPowerClampIntensity", V4, 1},
          {"SizeStartEnd", V2, 1},
          {"StartPos", V3, 1},
          {"View", M, 1},
          {"World", M, 1},
          {"Color", V4, 1},
          {"DiffuseTexture", T, 1},
          {"Additive", B, 1},
          {"ForceAlpha", B, 1}},
         {{"DrawOverdraw", B, 1}},
         {},
         1,
         2},
        {"light_shaft_flare.fx",
         {{"CamX", V3, 1},
          {"CamY", V3, 1},
          {"CameraWorldPosition", V3, 1},
          {"Color", V4, 1},
          {"MinIntensity", F, 1},
          {"OffsetZ", F, 1},
          {"Projection", M, 1},
          {"Size", V2, 1},
          {"View", M, 1},
          {"World", M, 1},
          {"DiffuseTexture", T, 1}},
         {},
         {}},
        {"light_shaft_overdraw.fx",
         {{"CamX", V3, 1},
          {"CamY", V3, 1},
          {"EndPos", V3, 1},
          {"Projection", M, 1},
          {"SizeStartEnd", V2, 1},
          {"StartPos", V3, 1},
          {"View", M, 1},
          {"World", M, 1}},
         {},
         {}},
        {"occquery.fx", {{"Projection", M, 1}, {"View", M, 1}, {"World", M, 1}}, {}, {}},
        {"particles.fx",
         {{"OffsetU", F, 1},
          {"OffsetV", F, 1},
          {"Projection", M, 1},
          {"View", M, 1},
          {"DiffuseColor", V4, 1},
          {"ForceAlpha", B, 1},
          {"HighLightColor", V4, 1},
          {"Opacity", F, 1},
          {"InvProjection", M, 1},
          {"ParticleSoftness", F, 1},
          {"ZTexture", T, 1},
          {"DiffuseTexture", T, 1},
          {"UseAlpha", B, 1}},
         {{"UseTexture", B, 1}, {"UseSoftZ", B, 1}, {"OrientationMode", I, 1}},
         {},
         3,
         4},
        {"purple.fx", {{"Projection", M, 1}, {"View", M, 1}, {"World", M, 1}}, {}, {}},
        {"pyro.fx",
         {{"EmitterOffset", V3, 1},
          {"EmitterPivot", V2, 1},
          {"EmitterScale", V3, 1},
          {"InvProjection", M, 1},
          {"ParticleSoftness", F, 1},
          {"Projection", M, 1},
          {"View", M, 1},
          {"World", M, 1},
          {"Ambient", V4, 1},
          {"Lights", F, 64},
          {"EmitterParticlePlaneU", V3, 1},
          {"EmitterParticlePlaneV", V3, 1},
          {"DiffuseTexture", T, 1},
          {"GrabTexture", T, 1},
          {"SoftZBlend", F, 1},
          {"ZTexture", T, 1}},
         {{"UseSoftZ", B, 1},
          {"UseDistortion", B, 1},
          {"EmitterUseAlignToMotion", B, 1},
          {"EmitterUseLocalParticle", B, 1},
          {"UseLighting", B, 1},
          {"numberOfActiveLights", I, 1}},
         {{"ZTexture", 1, 2}, {"GrabTexture", 1, 2}},
         12,
         3},
        {"render_z.fx",
         {{"Projection", M, 1}, {"View", M, 1}, {"World", M, 1}},
         {{"UseHardwareSkinning", B, 1}},
         {},
         2},
        {"render_z_f32.fx",
         {{"Projection", M, 1}, {"View", M, 1}, {"World", M, 1}},
         {{"UseHardwareSkinning", B, 1}},
         {},
         2},
        {"render_z_punchthrough.fx",
         {{"Projection", M, 1}, {"View", M, 1}, {"World", M, 1}, {"DiffuseTexture", T, 1}},
         {{"UseHardwareSkinning", B, 1}},
         {},
         2},
        {"render_z_punchthrough_f32.fx",
         {{"Projection", M, 1}, {"View", M, 1}, {"World", M, 1}, {"DiffuseTexture", T, 1}},
         {{"UseHardwareSkinning", B, 1}},
         {},
         2},
        {"standard.fx",
         {{"OffsetU", F, 1}, {"OffsetV", F, 1}, {"Projection", M, 1}, {"View", M, 1}, {"World", M, 1}},
         {{"UseDiffuseTexture", B, 1},
          {"UseLightMap", B, 1},
          {"UseSoftZ", B, 1},
          {"UseTeamColor", B, 1},
          {"UseSpecularTexture", B, 1},
          {"UseLighting", B, 1},
          {"UseSpecular", B, 1},
          {"numberOfActiveLights", I, 1},
          {"UseAlpha", B, 1}},
         {},
         2},
    };
    SBuiltInEffects table = GetBuiltInEffects();
    // The loop uses the table's index on interfaces too, so unequal sizes must stop the test here.
    ASSERT_EQ(table.m_Count, interfaces.size());
    for (u32 i = 0; i < table.m_Count; ++i)
    {
        const Interface& want = interfaces[i];
        Memory m(table.m_Records[i], table.m_Sizes[i]);
        CEffect effect;
        ASSERT_TRUE(effect.Load(&m.file)) << want.name;
        EXPECT_EQ(m.file.GetPosition(), m.file.GetFileSize()) << want.name;
        EXPECT_STREQ(effect.GetName(), want.name);
        EXPECT_STREQ(effect.GetFileName(), "");
        EXPECT_EQ(effect.GetEffectFlag(), 1u);
        // Serves parameters and switches, which are two blocks of the same type. The ASSERT
        // returns from the lambda alone; it keeps the loop from indexing past a shorter block, and
        // the checks after the call still run.
        auto check = [&](const CMaterialSettings& block, const std::vector<Parameter>& list)
        {
            ASSERT_EQ(block.GetCount(), list.size()) << want.name;
            for (u32 p = 0; p < list.size(); ++p)
            {
                EXPECT_STREQ(block.GetParameter(p).m_Name.GetText(), list[p].name) << want.name;
                EXPECT_EQ(block.GetParameter(p).m_Type, list[p].type) << list[p].name;
                EXPECT_EQ(block.GetParameter(p).m_Count, list[p].count) << list[p].name;
            }
        };
        check(effect.GetParameters(), want.parameters);
        check(effect.GetSwitches(), want.switches);
        // Not every texture has a sampler entry: particles.fx has two textures and no entry, while
        // pyro.fx has entries for two of its three.
        ASSERT_EQ(effect.GetSamplerCount(), want.samplers.size()) << want.name;
        for (u32 s = 0; s < want.samplers.size(); ++s)
        {
            EXPECT_STREQ(effect.GetSampler(s).GetName(), want.samplers[s].name);
            EXPECT_EQ(effect.GetSampler(s).GetFilterMode(), want.samplers[s].filter) << want.name;
            EXPECT_EQ(effect.GetSampler(s).GetAddressMode(), want.samplers[s].address) << want.name;
        }
        EXPECT_EQ(effect.GetVertexShaderCount(), want.vertexShaders) << want.name;
        EXPECT_EQ(effect.GetPixelShaderCount(), want.pixelShaders) << want.name;
        ASSERT_EQ(effect.GetPassCount(), 1u);
        ASSERT_EQ(effect.GetTreeCount(), 2u);
        const CEffectPass& pass = effect.GetPass(0);
        EXPECT_STREQ(pass.GetName(), "passNormal");
        CMaterialSettingsBinding& binding = *effect.GetBinding();
        // No switch has been set here, so this shows that the stored defaults lead to a shader in
        // both stages.
        EXPECT_NE(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[0])), nullptr) << want.name;
        EXPECT_NE(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[1])), nullptr) << want.name;
        // Loading and saving must give the record back byte for byte, so a field that the reader
        // drops or the writer changes shows here even if the checks above miss it.
        EXPECT_EQ(SaveOf(effect), std::vector<u8>(table.m_Records[i], table.m_Records[i] + table.m_Sizes[i]));
    }
}

TEST(BuiltInEffects, KfxFilesHoldTheTableRecords)
{
    // The folder comes from the environment; the test fails without it, before the data root is
    // changed.
    const char* dir = std::getenv("KAVU_KFX_DIR");
    ASSERT_NE(dir, nullptr);
    const std::string root = KGetDataRoot();
    KSetDataRoot((std::string(dir) + "/").c_str());
    SBuiltInEffects table = GetBuiltInEffects();
    for (u32 i = 0; i < table.m_Count; ++i)
    {
        Memory m(table.m_Records[i], table.m_Sizes[i]);
        CEffect fromTable;
        ASSERT_TRUE(fromTable.Load(&m.file));
        std::string name = fromTable.GetName();
        // Drops the last three characters, ".fx", and adds the file extension: flash.fx becomes
        // flash.kfx. The name must have at least three characters, or the unsigned subtraction
        // wraps.
        std::string path = name.substr(0, name.size() - 3) + ".kfx";
        CEffect fromFile;
        ASSERT_TRUE(fromFile.LoadFile(path.c_str())) << path;
        // Both sides are saved again and compared in that form, so the test is about what the
        // effects hold after loading and not about the bytes of the .kfx file.
        EXPECT_EQ(SaveOf(fromFile), SaveOf(fromTable)) << path;
    }
    // The root is shared state, so the one found at the start is put back for the tests that
    // follow.
    KSetDataRoot(root.c_str());
}

TEST(BuiltInEffects, TheManagerRegistersEachUnderItsNameWithoutExtension)
{
    SetEffectWarningHandler([](const char*) {});
    CMaterialEffectManager manager(64, GetBuiltInEffects());
    manager.InitializeResources();
    // The names are written out instead of taken from the table, so an effect that drops out of
    // the table makes its lookup fail here.
    for (const char* name : {"debug_line", "flash", "hdr_copy", "light_shaft", "light_shaft_flare",
                             "light_shaft_overdraw", "occquery", "particles", "purple", "pyro", "render_z",
                             "render_z_f32", "render_z_punchthrough", "render_z_punchthrough_f32", "standard"})
    {
        CEffect* effect = manager.Find((std::string(name) + ".fx").c_str());
        // Getting the default resource would mean that the name has no effect of its own.
        EXPECT_NE(effect, manager.GetDefaultResource()) << name;
        // With and without .fx the lookup must end at the same object, not at two equal ones.
        EXPECT_EQ(manager.Find(name), effect) << name;
        EXPECT_EQ(effect->GetDefaultSampler().GetFilterMode(), 3u) << name;
    }
    SetEffectWarningHandler(nullptr);
}
