// jxscene: keys, vertex layouts, bank layout in both byte orders, the dump
// and the messages for descriptions it cannot use.
#include "jx_core/names/jx_crc32.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(SceneWriter, KeysAndVertexLayoutsFollowTheTables)
{
    EXPECT_EQ(KCRC32String("props/wall"), JxScene::ResourceKey("Props\\Wall.MAT"));
    EXPECT_EQ(KCRC32String("quad_mat"), JxScene::ResourceKey("quad_mat"));
    EXPECT_EQ(0u, JxScene::ResourceKey(""));
    EXPECT_EQ(44u, JxScene::VertexStride(0x37));
    EXPECT_EQ(68u, JxScene::VertexStride(0x6037));
    EXPECT_EQ(52u, JxScene::VertexStride(0x1817));
    EXPECT_EQ(48, JxScene::ElementOffset(0x6037, 0x4));
    EXPECT_EQ(24, JxScene::ElementOffset(0x6037, 0x2000));
    EXPECT_EQ(-1, JxScene::ElementOffset(0x37, 0x2000));
    JxScene::SVertex v;
    v.m_Position[0] = 2.0f;
    v.m_Normal[0] = 1.0f;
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
    ASSERT_EQ(little.size(), big.size());
    // Section head: table size 8192, one record.
    EXPECT_EQ(0x00, big[0]);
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
    EXPECT_FALSE(JxScene::DumpGeo(little.data(), 12, false, &nonsense));
}

TEST(SceneWriter, DescriptionsItCannotUseAreRefusedWithAMessage)
{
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
    };
    for (const auto& c : cases)
    {
        JxScene::SScene scene;
        std::string error;
        EXPECT_FALSE(JxScene::ParseScene(c.m_Xml, &scene, &error)) << c.m_Xml;
        EXPECT_NE(std::string::npos, error.find(c.m_Message)) << c.m_Xml << ": " << error;
    }
}

} // namespace
