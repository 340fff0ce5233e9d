// Records that jxscene writes, read by the engine's own readers in both
// byte orders: materials of a "geo" bank, ".ani" animation data and key
// buffers, lights and ambient boxes of a ".kwo" node tree; each saves back
// into what the tool wrote.
#include "jx_core/names/jx_crc32.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/animation/kavu_channel_animation.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/light/kavu_light_services.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_transformer.h"
#include "kavu/scene/kavu_transformer_keys.h"
#include "scene/scene.h"
#include "tests/support/stream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Parses a scene description and fixes the byte order for everything the tool later writes from
// it. MaterialSection, WriteAni and WriteKwo are given only the scene, so the flag has to be set
// here, before any of them runs. A parse failure is reported with the parser's message but doesn't
// stop the test: the scene is returned as it stands.
JxScene::SScene Parse(const std::string& xml, bool big)
{
    JxScene::SScene scene;
    std::string error;
    EXPECT_TRUE(JxScene::ParseScene(xml, &scene, &error)) << error;
    scene.m_BigEndian = big;
    return scene;
}

// Lets the manager build materials without picking a class by name: whatever the arguments, it
// gets a base CMaterial. The tests can then look at loaded settings alone.
class CPlainMaterials final : public CMaterialManager
{
public:
    CPlainMaterials() : CMaterialManager(64, 64) {}
    CMaterial* CreateMaterial(const char*, u32) override { return new CMaterial(); }
};

// Points at the stored value of a named parameter, or gives null when the material has none; a
// found parameter is recognised by its m_Owner. Nothing is copied or converted. Integer and
// texture parameters go through here too, and their callers must copy the four bytes out instead
// of reading a float.
const f32* Floats(CMaterial& material, const char* name)
{
    const CParameter& p = material.GetSettings().FindParameter(name);
    return p.m_Owner != nullptr ? reinterpret_cast<const f32*>(material.GetSettings().GetValue(p)) : nullptr;
}

// Saves one object to memory in the given byte order, so that two records can be compared byte for
// byte. A failed save is reported, and whatever was written up to then is still returned.
Bytes SaveOf(CBase& object, bool big)
{
    SMemoryStream out(big);
    EXPECT_TRUE(object.Save(out.Get()));
    return out.GetBytes();
}

// Loads three materials from the section the tool wrote, checks the values one by one, then saves
// each and compares it with the tool's own record. Running it in both byte orders catches a field
// that one side swaps and the other doesn't.
TEST(ToolRecords, MaterialsLoadWithTheirValuesAndSaveBackAsWritten)
{
    // The two wall materials differ in folder and letter case only, to separate the key of the
    // full name from the key of the bare name. Frame is a matrix43 without a value, and
    // Transparency and Opacity have no type attribute, so both omissions are covered.
    const std::string xml = R"(<scene>
      <material name="props/wall.mat" effect="standard.fx">
        <param name="DiffuseColor" type="float4" value="1 0.5 0.25 1"/>
        <param name="Transparency" value="0.2"/>
        <param name="UseAlpha" type="bool" value="1"/>
        <param name="Layers" type="int" value="-3"/>
        <param name="World" type="matrix4" value="1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"/>
        <param name="Offset" type="float2" value="0.5 0.75"/>
        <param name="Frame" type="matrix43"/>
        <param name="DiffuseTexture" type="texture" value="Textures/Brick.dds"/>
      </material>
      <material name="other/Wall.mat" effect="standard.fx"/>
      <material name="glass" effect="diffuse.fx"><param name="Opacity" value="0.99999"/><param name="UseAlpha" type="bool" value="1"/></material>
    </scene>)";
    for (bool big : {false, true})
    {
        const JxScene::SScene scene = Parse(xml, big);
        CPlainMaterials manager;
        CResourceBank bank(16);
        SReadStream in(JxScene::MaterialSection(scene), big);
        // Room for four keys while three are written, so a record too many would show up in count
        // instead of being cut off by the array.
        u32 keys[4], count = 0;
        ASSERT_TRUE(manager.LoadAll(in.Get(), &bank, keys, 4, &count));
        ASSERT_EQ(count, 3u);

        // Lookups use the key of the whole resource name, so the two walls are found as separate
        // materials even though their material keys are equal.
        CMaterial* wall = manager.Find(JxScene::ResourceKey("props/wall.mat"));
        CMaterial* other = manager.Find(JxScene::ResourceKey("other/Wall.mat"));
        CMaterial* glass = manager.Find(JxScene::ResourceKey("glass"));
        ASSERT_TRUE(wall != nullptr && other != nullptr && glass != nullptr);
        EXPECT_STREQ(wall->GetEffectName(), "standard.fx");
        // The material key is a hash of the bare name: "props/wall.mat" loses its folder and
        // extension, and case is ignored. That is why "other/Wall.mat" ends up with the same key
        // on the next line.
        EXPECT_EQ(wall->GetMaterialKey(), KCRC32StringNoCase("wall"));
        EXPECT_EQ(other->GetMaterialKey(), wall->GetMaterialKey());
        const f32* colour = Floats(*wall, "DiffuseColor");
        ASSERT_NE(colour, nullptr);
        // Exact comparison works because 1, 0.5 and 0.25 have exact binary forms.
        EXPECT_EQ(std::vector<f32>(colour, colour + 4), (std::vector<f32>{1, 0.5f, 0.25f, 1}));
        // Matrices are given row by row and held row by row.
        const f32* world = Floats(*wall, "World");
        ASSERT_NE(world, nullptr);
        // Index 1 is the second column of the first row and index 4 the start of the second row. A
        // transposed matrix would give 5 and 2 here.
        EXPECT_EQ(world[1], 2.0f);
        EXPECT_EQ(world[4], 5.0f);
        s32 layers;
        // The slot holds an integer, so its bits are copied. Read as a float, the bits of -3
        // (0xFFFFFFFD) would be a NaN.
        std::memcpy(&layers, Floats(*wall, "Layers"), 4);
        EXPECT_EQ(layers, -3);
        u32 texture;
        std::memcpy(&texture, Floats(*wall, "DiffuseTexture"), 4);
        // A texture parameter is stored as a hash of its bare name in lower case:
        // "Textures/Brick.dds" becomes "brick". The hash used here is the case-sensitive one, so
        // the lower-casing has to happen before hashing.
        EXPECT_EQ(texture, KCRC32String("brick"));
        // Transparency 0.2 counts as opacity 1 - 0.2 = 0.8. Both materials set UseAlpha, so
        // opacity alone decides between them: 0.8 blends, while 0.99999 is near enough to 1 to be
        // opaque and makes the material punch-through.
        EXPECT_TRUE(wall->IsAlpha()); // opacity 0.8
        EXPECT_FALSE(wall->IsPunchThrough());
        EXPECT_FALSE(glass->IsAlpha()); // opacity 0.99999
        EXPECT_TRUE(glass->IsPunchThrough());

        // The byte comparison also covers what no check above reads, such as Offset and the
        // valueless Frame.
        for (const JxScene::SMaterial& m : scene.m_MaterialRecords)
        {
            CMaterial* loaded = manager.Find(JxScene::ResourceKey(m.m_Name));
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(SaveOf(*loaded, big), JxScene::MaterialRecord(m, big)) << m.m_Name;
        }
        // The resources are released at the end of each pass, while the manager they were loaded
        // through still exists; the next pass builds a new manager and bank.
        bank.ReleaseAll();
    }
}

// The records of a dump, one block per record (its line and the indented
// lines after it), in name order: files that hold the same records in
// another order compare equal.
std::vector<std::string> DumpBlocks(const Bytes& file, bool big)
{
    // The dump's text is cut up by indentation alone: two spaces start a record, four or more
    // continue it, and lines with less are dropped.
    std::string text;
    EXPECT_TRUE(JxScene::DumpAni(file.data(), file.size(), big, &text));
    std::vector<std::string> blocks;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        // The four-space test has to come first, since such a line also starts with two spaces and
        // would otherwise open a block of its own.
        if (line.compare(0, 4, "    ") == 0 && !blocks.empty())
            blocks.back() += line + "\n";
        else if (line.compare(0, 2, "  ") == 0)
            blocks.push_back(line + "\n");
    }
    // Each block begins with its record's own line, so sorting whole blocks orders them by that
    // line first.
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

// One key buffer of each of seven kinds, and one channel of each of the four sorts. Lamp/Glow is
// shared by the event and the parameter channel. In arm_move, y stays at 2, which gives its box no
// extent on that axis, and the last w of 1.5 lies outside what a unit quaternion can hold.
const char* const kAnimationXml = R"(<scene>
  <keys name="arm_move" kind="KTCT">
    <key t="100" p="1 2 3" r="0 0 0 1"/><key t="300" p="3 2 7" r="0 0.99999 0 1.5"/>
  </keys>
  <keys name="arm_turn" kind="KTCN"><key t="0" p="4 5 6" r="0 0 0 -1"/></keys>
  <keys name="arm_full" kind="KFTR"><key t="0" p="1 0 0" s="2 3 4"/><key t="50" p="2 0 0" s="2 3 4"/></keys>
  <keys name="arm_tiny" kind="KTIN"><key t="0" p="0 1 0"/></keys>
  <keys name="arm_comp" kind="KTCO"><key t="0" p="0 0 9" r="0.5 0 0 0.8660254"/></keys>
  <keys name="Lamp/Glow" kind="KFL1"><key t="0" v="0"/><key t="1000" v="2"/></keys>
  <keys name="wall_colour" kind="KFL4"><key t="0" v="1 0 0 1"/><key t="1000" v="0 0 1 1"/></keys>
  <animation name="walk" framerate="25" root="arm_tiny" reserved="7 8 9">
    <event name="Step" keys="Lamp/Glow" step="1"/>
    <param target="Lamp" param="intensity" keys="Lamp/Glow"/>
    <material material="props/wall.mat" param="DiffuseColor" keys="wall_colour"/>
    <node target="Arm" keys="arm_move" additive="1"/>
  </animation>
</scene>)";

// Loads an animation file written by the tool, samples the key buffers, then saves everything
// again and compares the records with those of the first file.
TEST(ToolRecords, AnimationFilesLoadEveryChannelAndKeyKindAndSaveBackAsWritten)
{
    for (bool big : {false, true})
    {
        const JxScene::SScene scene = Parse(kAnimationXml, big);
        const Bytes file = JxScene::WriteAni(scene);
        // Neither manager is handed to the load or save calls, yet the loaded resources are looked
        // up in them. They must therefore exist before the stream is read.
        CAnimationKeyBufferManager buffers(64, 64);
        CAnimationDataManager animations(16, 16);
        CResourceBank bank(64);
        SReadStream in(file, big);
        ASSERT_TRUE(LoadAnimationResourcesFromStream(in.Get(), &bank));

        CAnimationData* data = animations.Get(JxScene::ResourceKey("walk"));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetFrameRate(), 25u);
        // The description states no length. 0 and 1000 are the first and last key times of
        // Lamp/Glow and wall_colour; arm_move alone would give 100 and 300.
        EXPECT_EQ(data->GetStart(), 0);
        EXPECT_EQ(data->GetEnd(), 1000);
        EXPECT_EQ(data->GetLength(), 1000);
        // Only the node channel is marked additive in the description, and both the animation and
        // that channel report it.
        EXPECT_TRUE(data->IsAdditive());
        EXPECT_EQ(data->GetRootMotionKeyBuffer(), JxScene::ResourceKey("arm_tiny"));
        const CChannelSet& set = data->GetChannelSet();
        // Four in total and one of each sort, so no channel was dropped, doubled or filed under
        // another sort. These are asserts because index 0 of each list is used below.
        ASSERT_EQ(set.GetNodeCount() + set.GetMaterialCount() + set.GetParameterCount() + set.GetEventCount(), 4u);
        ASSERT_EQ(set.GetNodeCount(), 1u);
        EXPECT_EQ(set.GetNode(0)->GetTarget(), KCRC32StringNoCase("arm"));
        EXPECT_EQ(set.GetNode(0)->GetKeyBuffer(), JxScene::ResourceKey("arm_move"));
        EXPECT_TRUE(set.GetNode(0)->IsAdditive());
        ASSERT_EQ(set.GetMaterialCount(), 1u);
        // A material channel carries two identifiers: the key of the full resource name, and a
        // case-blind hash of the bare name, the same value a material reports as its material key.
        EXPECT_EQ(set.GetMaterial(0)->GetMaterialKey(), JxScene::ResourceKey("props/wall.mat"));
        EXPECT_EQ(set.GetMaterial(0)->GetMaterialNameCrc(), KCRC32StringNoCase("wall"));
        EXPECT_STREQ(set.GetMaterial(0)->GetParameterName(), "DiffuseColor");
        ASSERT_EQ(set.GetParameterCount(), 1u);
        EXPECT_EQ(set.GetParameter(0)->GetTargetKey(), KCRC32StringNoCase("lamp"));
        ASSERT_EQ(set.GetEventCount(), 1u);
        EXPECT_STREQ(set.GetEvent(0)->GetEventName(), "Step");

        // The packed buffer keeps the keys' box (the flat y axis extent 1)
        // and decodes both ends exactly; the rotation was clamped to 1.
        CAnimationKeyBufferBase* move = buffers.Get(JxScene::ResourceKey("arm_move"));
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->GetClassTag(), u32('KTCT'));
        // One variable serves all the Sample calls below, across different buffers and backwards
        // in time from 300 to 200. The expected values have to hold whatever it contains.
        u32 cached = 0;
        CKVector3 p;
        CKQuaternion q;
        move->Sample(100, cached, true)->GetPosition(p);
        EXPECT_EQ(p, CKVector3(1, 2, 3));
        CTransformerBase* last = move->Sample(300, cached, true);
        last->GetPosition(p);
        last->GetRotation(q);
        EXPECT_EQ(p, CKVector3(3, 2, 7));
        // Components are packed in steps of 1/32767 and cut off, not rounded: 0.99999 * 32767 =
        // 32766.67 is kept as 32766. Rounding would have given exactly 1.
        EXPECT_EQ(q.y, 32766.0f / 32767.0f);
        EXPECT_EQ(q.w, 1.0f);
        // Time 200 is halfway between the keys: x = (1 + 3) / 2 = 2 and z = (3 + 7) / 2 = 5.
        // Values inside the box are only as fine as the packing, and z covers 4 units against 2
        // for x, so its tolerance is wider.
        move->Sample(200, cached, true)->GetPosition(p);
        EXPECT_NEAR(p.x, 2.0f, 0.001f);
        EXPECT_NEAR(p.z, 5.0f, 0.005f);

        CAnimationKeyBufferBase* turn = buffers.Get(JxScene::ResourceKey("arm_turn"));
        ASSERT_NE(turn, nullptr);
        CTransformerBase* t = turn->Sample(0, cached, true);
        t->GetPosition(p);
        t->GetRotation(q);
        // A buffer with a single key gives that key back, here with the negative end of the
        // rotation range, -1, kept exactly.
        EXPECT_EQ(p, CKVector3(4, 5, 6));
        EXPECT_EQ(q.w, -1.0f);
        CAnimationKeyBufferBase* full = buffers.Get(JxScene::ResourceKey("arm_full"));
        ASSERT_NE(full, nullptr);
        CKVector3 scale;
        // Time 25 is halfway between the keys at 0 and 50, so x is 1.5. The scale is equal in both
        // keys, and blending has to leave it exactly as it was.
        full->Sample(25, cached, true)->GetScale(scale);
        full->Sample(25, cached, true)->GetPosition(p);
        EXPECT_EQ(scale, CKVector3(2, 3, 4));
        EXPECT_FLOAT_EQ(p.x, 1.5f);
        // Stored as "Lamp/Glow" and looked up in lower case: resource keys ignore case but keep
        // the folder part.
        CAnimationKeyBufferBase* glow = buffers.Get(JxScene::ResourceKey("lamp/glow"));
        ASSERT_NE(glow, nullptr);
        // A single-float key returns its value through GetTime. A quarter of the way from 0 to 2
        // is 0.5.
        EXPECT_FLOAT_EQ(glow->Sample(250, cached, true)->GetTime(), 0.5f); // the float slot
        CAnimationKeyBufferBase* colour = buffers.Get(JxScene::ResourceKey("wall_colour"));
        ASSERT_NE(colour, nullptr);
        // The cast relies on this buffer being of the four-float kind. At a quarter of the way red
        // has fallen from 1 to 0.75 and blue has risen from 0 to 0.25.
        const f32* rgba = static_cast<CTransformerFloat4*>(colour->Sample(250, cached, true))->GetFloat4();
        EXPECT_FLOAT_EQ(rgba[0], 0.75f);
        EXPECT_FLOAT_EQ(rgba[2], 0.25f);
        // As many buffers as the description has keys elements: the channels that share Lamp/Glow
        // don't create a second one.
        EXPECT_EQ(buffers.GetResourceCount(), 7u);

        SMemoryStream out(big);
        ASSERT_TRUE(SaveAnimationResources(out.Get()));
        // The engine may write its records in a different order from the tool, so the two files
        // are compared as sorted dumps and not as bytes.
        EXPECT_EQ(DumpBlocks(out.GetBytes(), big), DumpBlocks(file, big));
        bank.ReleaseAll();
    }
}

// A node tree of the actor, as LoadActor reads it after the file's header.
CNode* LoadActorTree(const Bytes& kwo, bool big)
{
    // The header is a single u32. It has to be read, though its value isn't checked, so that
    // LoadTree starts exactly at the root's record. The caller gets the tree and frees it with
    // DestroyTree.
    SReadStream in(kwo, big);
    u32 header = 0;
    EXPECT_TRUE(KStreamReadU32(in.Get(), &header));
    return CNode::LoadTree(in.Get());
}

// Where the node id lies in a node record: after the named record (tag and
// two strings), the transformer, the offset matrix and the properties.
size_t NodeIdOffset(CNode& node)
{
    // Each string takes a four-byte length and its characters, without a terminator. With a node
    // named "lamp" and the other two strings empty, this gives 4 + 8 + 4 + 40 + 48 + 4 = 108. A
    // change to the node record's layout before the id must be followed here.
    return 4 + 4 + std::strlen(node.GetName()) + 4 + std::strlen(node.GetFileName()) + 40 + 48 + 4 +
           std::strlen(node.GetPropertyString());
}

// Frees a tree from the leaves up. Each child is detached before it is destroyed, so no parent is
// left with a pointer to a deleted node, and the loop ends because detaching lowers the child
// count.
void DestroyTree(CNode* node)
{
    while (node->GetChildCount() != 0)
    {
        CNode* child = node->GetChild(node->GetChildCount() - 1);
        child->Detach(false);
        DestroyTree(child);
    }
    delete node;
}

// Builds two lights and an ambient box from a tool-written node tree, checks their fields and the
// probes' colours, then puts one light and the box through a save, a load and another save.
TEST(ToolRecords, LightsAndAmbientBoxesLoadThroughTheFactoryWithTheirRecords)
{
    // An existing factory is reused and a new one is made only when there is none. Being static,
    // the choice is made once per process, so repeating the test doesn't make another.
    // CreateObject is called on the class, so the pointer itself goes unused.
    static CFactory* factory = CFactory::GetInstance() != nullptr ? CFactory::GetInstance() : new CFactory;
    (void)factory;
    // Must come before any tree is loaded: the nodes are created from their class tags, and the
    // light classes have to be known by then.
    ASSERT_TRUE(RegisterLightClasses());
    // The lamp sets nearly every field and the spot very few, so one checks values and the other
    // defaults. The ambient box reads as centre 0 1 0 and half size 2 1 2, which puts its floor at
    // y = 0 and its top at y = 2.
    const std::string xml = R"(<scene><actor name="lights">
      <node class="KLIG" name="lamp" kind="point" colour="1 0.5 0.25 1" secondary="0.1 0.2 0.3 0.4"
            attenuation="1 0.5 0.25" range="6" falloff="2" intensity="1.5" priority="3" visible="1"
            lightchannels="0x5" shadowmap="512" shadownear="0.25" shadowbias="0.01" lightbox="Box_1"/>
      <node class="KLIT" name="spot" kind="spot" inner="0.3" outer="0.6" castshadows="1"/>
      <node class="CABO" name="ambient" box="0 1 0 2 1 2" grid="1 3 1" ambientscale="0.5">
        <probes axis="y" from="0 0 0" to="1 0.5 0.25"/>
      </node>
    </actor></scene>)";
    for (bool big : {false, true})
    {
        const JxScene::SScene scene = Parse(xml, big);
        CNode* root = LoadActorTree(JxScene::WriteKwo(scene), big);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->GetChildCount(), 3u);
        // Children keep the order of the description. The casts show that the factory made the
        // right classes, as a node of another class would give null; both light tags produce a
        // CLight.
        CLight* lamp = dynamic_cast<CLight*>(root->GetChild(0));
        CLight* spot = dynamic_cast<CLight*>(root->GetChild(1));
        CAmbientBox* box = dynamic_cast<CAmbientBox*>(root->GetChild(2));
        ASSERT_TRUE(lamp != nullptr && spot != nullptr && box != nullptr);
        EXPECT_EQ(lamp->GetClassTag(), u32('KLIG'));
        EXPECT_EQ(spot->GetClassTag(), u32('KLIT'));
        const SLightProperties& p = lamp->GetProperties();
        EXPECT_EQ(p.m_Kind, u32(LIGHT_KIND_POINT));
        EXPECT_EQ(std::vector<f32>(p.m_Colour, p.m_Colour + 4), (std::vector<f32>{1, 0.5f, 0.25f, 1}));
        EXPECT_EQ(p.m_SecondaryColour[3], 0.4f);
        EXPECT_EQ(p.m_Attenuation[2], 0.25f);
        EXPECT_EQ(p.m_Range, 6.0f);
        EXPECT_EQ(p.m_FalloffStart, 2.0f);
        EXPECT_EQ(p.m_Intensity, 1.5f);
        EXPECT_EQ(p.m_Priority, 3u);
        EXPECT_EQ(p.m_Visible, 1);
        // The description may give the channel mask in hexadecimal.
        EXPECT_EQ(p.m_LightingChannels, 0x5u);
        EXPECT_EQ(p.m_ShadowMapSize, 512u);
        EXPECT_EQ(p.m_ShadowNear, 0.25f);
        EXPECT_EQ(p.m_ShadowBias, 0.01f);
        // Only a case-blind hash of the light box's name is kept, so "Box_1" and "box_1" refer to
        // the same box.
        EXPECT_EQ(lamp->GetLightBoxHash(), KCRC32StringNoCase("box_1"));
        // Defaults of the record table where the description says nothing.
        const SLightProperties& s = spot->GetProperties();
        EXPECT_EQ(s.m_Kind, u32(LIGHT_KIND_SPOT));
        EXPECT_EQ(s.m_OuterAngle, 0.6f);
        EXPECT_EQ(s.m_CastShadows, 1);
        EXPECT_EQ(s.m_Visible, 0);
        EXPECT_EQ(s.m_Attenuation[0], 1.0f);
        EXPECT_EQ(s.m_ShadowBias, 0.005f);
        EXPECT_EQ(s.m_LightingChannels, 0xFFFFFFFFu);
        // The light with settings keeps the two parameters animations drive.
        EXPECT_NE(spot->GetSettings().Find(KCRC32String("color")), nullptr);
        EXPECT_NE(spot->GetSettings().Find(KCRC32String("intensity")), nullptr);

        // Probes span the volume on y; the constant coefficient of the top
        // probe makes the shaders' constant term the colour.
        EXPECT_EQ(box->GetGridSize(1), 3u);
        EXPECT_EQ(box->GetProbes().size(), 3u);
        f32 sh[SH_COEFFICIENT_COUNT];
        // The top probe has the colour 1, 0.5, 0.25. The result holds nine coefficients for red,
        // then nine for green and nine for blue, which is how the copies below split it.
        SampleAmbientProbes(*box, CKVector3(0, 2, 0), sh);
        SEffectAmbientSH ambient{};
        std::memcpy(ambient.m_Red, sh, sizeof ambient.m_Red);
        std::memcpy(ambient.m_Green, sh + 9, sizeof ambient.m_Green);
        std::memcpy(ambient.m_Blue, sh + 18, sizeof ambient.m_Blue);
        f32 packed[32];
        PackAmbientSH(ambient, packed);
        // The constant terms sit in the fourth component of the first three packed vectors, one
        // per colour channel. They come out as the plain colour, so the box's ambientscale of 0.5
        // plays no part in sampling or packing.
        EXPECT_NEAR(packed[3], 1.0f, 1e-5f);
        EXPECT_NEAR(packed[7], 0.5f, 1e-5f);
        EXPECT_NEAR(packed[11], 0.25f, 1e-5f);
        SampleAmbientProbes(*box, CKVector3(0, 1, 0), sh);
        // At half height red is 0.5. The constant basis function is 1 / (2 * sqrt(pi)), so the
        // coefficient that yields 0.5 is 0.5 * 2 * sqrt(pi), about 1.772. The next coefficient is
        // 0 because the probes hold a colour without direction.
        EXPECT_NEAR(sh[0], 0.5f * 2.0f * std::sqrt(3.14159265f), 1e-4f);
        EXPECT_EQ(sh[1], 0.0f);

        // Saved again after a load, the records match but for the node id
        // (ids are handed out as nodes are made).
        for (CNode* node : {static_cast<CNode*>(lamp), static_cast<CNode*>(box)})
        {
            Bytes saved = SaveOf(*node, big);
            SReadStream again(saved, big);
            CBase* copy = CFactory::CreateObject(node->GetClassTag());
            ASSERT_TRUE(static_cast<CNode*>(copy)->Load(again.Get()));
            Bytes back = SaveOf(*copy, big);
            const size_t id = NodeIdOffset(*node);
            ASSERT_EQ(back.size(), saved.size());
            // Wipes the four id bytes in both buffers. One offset serves both, since the copy was
            // loaded with the same name, file name and properties and the sizes were just found
            // equal.
            std::fill(saved.begin() + long(id), saved.begin() + long(id) + 4, 0);
            std::fill(back.begin() + long(id), back.begin() + long(id) + 4, 0);
            EXPECT_EQ(back, saved);
            delete copy;
        }
        DestroyTree(root);
    }
}

} // namespace
