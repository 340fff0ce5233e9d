// jxscene: keys, vertex layouts, bank layout in both byte orders, the dump
// and the messages for descriptions it cannot use.
#include "jx_core/names/jx_crc32.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Checks the scene tool from single helpers up to whole banks. The first test pins resource keys,
// vertex strides and offsets and one packed vertex; the others parse small XML scenes and either
// expect a refusal with a certain message or write banks and dump them again. The dumps are
// compared by searching for pieces of text, so a change of wording in a dump or an error message
// has to be matched here.
TEST(SceneWriter, KeysAndVertexLayoutsFollowTheTables)
{
    // The key ignores case, the kind of slash and the extension: "Props\Wall.MAT" is hashed as
    // "props/wall". An empty name gives 0.
    EXPECT_EQ(KCRC32String("props/wall"), JxScene::ResourceKey("Props\\Wall.MAT"));
    EXPECT_EQ(KCRC32String("quad_mat"), JxScene::ResourceKey("quad_mat"));
    EXPECT_EQ(0u, JxScene::ResourceKey(""));
    EXPECT_EQ(44u, JxScene::VertexStride(0x37));
    EXPECT_EQ(68u, JxScene::VertexStride(0x6037));
    EXPECT_EQ(52u, JxScene::VertexStride(0x1817));
    // Elements do not lie in the order of their format bits: in 0x6037 the element 0x2000 starts
    // at byte 24 and 0x4 at byte 48. An element that the format lacks gives -1.
    EXPECT_EQ(48, JxScene::ElementOffset(0x6037, 0x4));
    EXPECT_EQ(24, JxScene::ElementOffset(0x6037, 0x2000));
    EXPECT_EQ(-1, JxScene::ElementOffset(0x37, 0x2000));
    JxScene::SVertex v;
    v.m_Position[0] = 2.0f;
    v.m_Normal[0] = 1.0f;
    // The whole packed word is compared below, so y and z must add no bits to it. A signed 11-bit
    // field reaches at most 1023, which is what x = 1 becomes.
    v.m_Normal[2] = 0.0f;
    v.m_Colour = 0x11223344u;
    const std::vector<u8> packed = JxScene::PackVertices({v}, 0x10015);
    ASSERT_EQ(JxScene::VertexStride(0x10015), packed.size());
    f32 x;
    u32 normal, colour;
    std::memcpy(&x, packed.data(), 4);
    std::memcpy(&normal, packed.data() + 12, 4);
    std::memcpy(&colour, packed.data() + 16, 4);
    EXPECT_EQ(2.0f, x);
    EXPECT_EQ(1023u, normal); // x = 1 in the low 11 bits
    EXPECT_EQ(0x11223344u, colour);
}

TEST(SceneWriter, BanksInBothByteOrdersAndTheirDump)
{
    const std::string xml = R"(<scene byteorder="big"><mesh name="q"><quad size="1 1"/><facetree/></mesh></scene>)";
    JxScene::SScene scene;
    std::string error;
    ASSERT_TRUE(JxScene::ParseScene(xml, &scene, &error)) << error;
    ASSERT_TRUE(scene.m_BigEndian);
    const std::vector<u8> big = JxScene::WriteGeo(scene);
    scene.m_BigEndian = false;
    const std::vector<u8> little = JxScene::WriteGeo(scene);
    // Byte order may change only the order within values, never the size of the bank.
    ASSERT_EQ(little.size(), big.size());
    // Section head: table size 8192, one record.
    EXPECT_EQ(0x00, big[0]);
    // 8192 is 0x2000: big-endian bytes 00 00 20 00 put the 0x20 at index 2, little-endian bytes 00
    // 20 00 00 at index 1. The record count 1 fills bytes 4 to 7, so it shows at index 7 or 4.
    EXPECT_EQ(0x20, big[2]);
    EXPECT_EQ(0x00, little[0]);
    EXPECT_EQ(0x20, little[1]);
    EXPECT_EQ(1, big[7]);
    EXPECT_EQ(1, little[4]);
    std::string dump;
    ASSERT_TRUE(JxScene::DumpGeo(little.data(), little.size(), false, &dump));
    EXPECT_NE(std::string::npos, dump.find("q 'GMES'"));
    EXPECT_NE(std::string::npos, dump.find("q_facetree 'GMFT'"));
    EXPECT_EQ(std::string::npos, dump.find("trailing"));
    std::string nonsense;
    // Twelve bytes cut the bank off early, and the dump must report that by returning false.
    EXPECT_FALSE(JxScene::DumpGeo(little.data(), 12, false, &nonsense));
}

TEST(SceneWriter, DescriptionsItCannotUseAreRefusedWithAMessage)
{
    // Each row pairs a description that cannot be used with a part of the message it must produce.
    // The message is searched for, not compared whole, so text around it may change.
    const struct
    {
        const char* m_Xml;
        const char* m_Message;
    } cases[] = {
        {"<nope/>", "no <scene>"},
        {"<scene><mesh/></scene>", "needs a name"},
        {"<scene><mesh name=\"m\" class=\"MESH2\"/></scene>", "four letters"},
        {"<scene><mesh name=\"m\" format=\"0x2\"/></scene>", "positions"},
        {"<scene><mesh name=\"m\"><cube/></mesh></scene>", "unknown element <cube>"},
        {"<scene><mesh name=\"m\"><faces>0 1</faces></mesh></scene>", "three indices"},
        {"<scene><light/></scene>", "unknown element <light>"},
        {"<scene><material name=\"m\"><param name=\"p\" type=\"float5\"/></material></scene>", "known type"},
        {"<scene><material name=\"m\"><param name=\"p\" type=\"float4\" value=\"1 2\"/></material></scene>",
         "takes 4 numbers"},
        {"<scene><material name=\"m\"><colour/></material></scene>", "unknown element <colour> in a material"},
        {"<scene><keys name=\"k\" kind=\"KFL2\"/></scene>", "a kind of"},
        {"<scene><keys name=\"k\" kind=\"KFL1\"><key t=\"0\" p=\"1 2 3\"/></keys></scene>", "take v"},
        {"<scene><keys name=\"k\"><key t=\"5\"/><key t=\"4\"/></keys></scene>", "key times ascend"},
        {"<scene><animation name=\"a\"><node target=\"n\"/></animation></scene>", "keys, a target"},
        {"<scene><animation name=\"a\"><material material=\"m\" keys=\"k\"/></animation></scene>", "param are needed"},
        {"<scene><animation name=\"a\"><bone/></animation></scene>", "unknown element <bone>"},
        {"<scene><actor><node class=\"KLIG\" kind=\"area\"/></actor></scene>", "a light's kind"},
        {"<scene><actor><node class=\"KLIT\" colour=\"1 1 1\"/></actor></scene>", "colour takes 4"},
        {"<scene><actor><node class=\"CABO\" grid=\"2 2\"/></actor></scene>", "three counts"},
        {"<scene><actor><node class=\"CABO\" grid=\"2 2 2\"><probes axis=\"w\"/></node></actor></scene>",
         "along x, y or z"},
    };
    for (const auto& c : cases)
    {
        // Declared inside the loop so that no scene content or message from an earlier row can
        // satisfy a later one.
        JxScene::SScene scene;
        std::string error;
        EXPECT_FALSE(JxScene::ParseScene(c.m_Xml, &scene, &error)) << c.m_Xml;
        EXPECT_NE(std::string::npos, error.find(c.m_Message)) << c.m_Xml << ": " << error;
    }
}

TEST(SceneWriter, DumpsPrintMaterialsAnimationsLightsAndAmbientBoxes)
{
    // The values are picked for the expected lines: both "spin" keys share the position 1 2 3, so
    // the extent is 0 0 0, and a 1 1 2 grid gives 2 probes.
    const std::string xml = R"(<scene byteorder="big">
      <material name="wall" effect="standard.fx"><param name="DiffuseColor" type="float4" value="1 0 0 1"/>
        <param name="UseLighting" type="bool" value="1"/></material>
      <keys name="spin" kind="KTCN"><key t="0" p="1 2 3" r="0 0 0 1"/><key t="40" p="1 2 3" r="0 1 0 0"/></keys>
      <keys name="glow" kind="KFL1"><key t="0" v="0.5"/></keys>
      <animation name="turn"><node target="cube" keys="spin"/><event name="Step" keys="glow" step="1"/></animation>
      <actor name="a"><node class="KLIG" name="lamp" kind="spot" colour="1 1 1 1" visible="1" projector="cookie"/>
        <node class="CABO" name="amb" box="0 0 0 1 1 1" grid="1 1 2"><probes colour="1 0 0"/></node></actor>
    </scene>)";
    JxScene::SScene scene;
    std::string error;
    ASSERT_TRUE(JxScene::ParseScene(xml, &scene, &error)) << error;
    const std::vector<u8> geo = JxScene::WriteGeo(scene), ani = JxScene::WriteAni(scene),
                          kwo = JxScene::WriteKwo(scene);
    std::string text;
    // All three dumps go into one string that is searched once, so a dump has to append and not
    // clear what is there.
    ASSERT_TRUE(JxScene::DumpGeo(geo.data(), geo.size(), true, &text));
    ASSERT_TRUE(JxScene::DumpAni(ani.data(), ani.size(), true, &text));
    ASSERT_TRUE(JxScene::DumpKwo(kwo.data(), kwo.size(), true, &text));
    for (const char* expected :
         {"wall 'KMAT'", "effect \"standard.fx\"", "DiffuseColor float4[1] 1 0 0 1", "UseLighting bool[1] true",
          "turn 'KAND'", "1 node 0 material 0 parameter 1 event", "'NOAN' target", "event \"Step\"", "spin 'KTCN'",
          "minimum (1 2 3) extent (0 0 0)", "40 ms: p (1 2 3) r (0 1 0 0)", "0 ms: 0.5", "spot colour (1 1 1 1)",
          "projector cookie", "grid 1 1 2, 2 probe(s)", "at (0 0 1) constant 3.54491 0 0"})
    {
        EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
    }
    // A dump can return true and still carry remarks about data it could not follow, so their
    // absence is checked separately.
    EXPECT_EQ(std::string::npos, text.find("does not read")) << text;
    EXPECT_EQ(std::string::npos, text.find("not a whole")) << text;
    EXPECT_EQ(std::string::npos, text.find("trailing")) << text;
}

} // namespace
