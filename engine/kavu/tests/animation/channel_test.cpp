/*
 * Checks how animation channels find what they drive, how much they write there, and how their
 * records load. The write tests share one four-float key buffer: animation data gets channels that
 * name the buffer and a parameter, an animation is made from the data, its channels are bound to a
 * material or node, and Update followed by ApplyChannels puts the sampled value into the target.
 * The record tests save data to a memory stream in both byte orders, load it back, then feed Load
 * shortened and altered bytes. The last test follows a channel's remembered buffer while the
 * manager destroys, recreates and compresses it.
 */
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/resource/kavu_settings.h"
#include "kavu/scene/kavu_node.h"
#include "tests/support/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using namespace Kavu;

// Hands out plain CMaterial objects whatever name and tag are asked for, so the tests need no
// other kind of material.
class CPortableMaterials final : public CMaterialManager
{
public:
    CPortableMaterials() : CMaterialManager(64, 16) {}
    CMaterial* CreateMaterial(const char*, u32) override { return new CMaterial(); }
};

class Channels : public ::testing::Test
{
protected:
    // Two keys, red at 0 and blue at 1000. A quarter of the way, at 250, the sample is (0.75, 0,
    // 0.25, 1), the numbers the write tests expect. The name is fixed, so a second call within one
    // test refiles under the same key.
    u32 ColourBuffer()
    {
        CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FLOAT4);
        buffer->SetName("red_to_blue");
        SAnimationKeyValue red, blue;
        const f32 r[4] = {1, 0, 0, 1}, b[4] = {0, 0, 1, 1};
        std::memcpy(red.m_Values, r, 16);
        std::memcpy(blue.m_Values, b, 16);
        buffer->AppendKey(0, red);
        buffer->AppendKey(1000, blue);
        return m_Buffers.RegisterBuffer(buffer);
    }
    CAnimationKeyBufferManager m_Buffers{64, 16};
    CAnimationDataManager m_Data{64, 16};
    CPortableMaterials m_Materials;
};

TEST_F(Channels, MaterialChannelsWriteFourFloatsOnlyIntoFourFloatParameters)
{
    const u32 materialKey = m_Materials.CreateByName("props/lamp.mat", CLASS_TAG_MATERIAL);
    CMaterial* lamp = m_Materials.Find(materialKey);
    ASSERT_NE(lamp, nullptr);
    CMaterialSettings& settings = lamp->GetSettings();
    CParameter* glow = settings.AddParameter(1, "Glow", PARAM_FLOAT);
    // Added straight after Glow to catch an overrun: if the channel wrote all four floats into the
    // one-float Glow, the 7 stored here would be at risk.
    CParameter* after = settings.AddParameter(1, "After", PARAM_FLOAT);
    CParameter* colour = settings.AddParameter(1, "DiffuseColor", PARAM_VECTOR4);
    ASSERT_TRUE(glow && after && colour);
    const f32 untouched = 7.0f;
    settings.SetValue(*after, &untouched, 4);
    // Uploading before the animation runs lets the dirty check at the end speak for the channel's
    // writes and not for the SetValue above.
    m_Materials.UploadDirty();

    CAnimationData* data = m_Data.CreateData("lamp_colour");
    ASSERT_TRUE(data->CreateChannelSet(0, 2, 0, 0));
    const u32 keys = ColourBuffer();
    // Both channels read the same four-float buffer, so only the size of the target parameter can
    // make their writes differ.
    const char* names[] = {"DiffuseColor", "Glow"};
    for (u32 i = 0; i < 2; ++i)
    {
        CMaterialAnimation* channel = data->GetChannelSet().GetMaterial(i);
        channel->SetKeyBuffer(keys);
        channel->SetParameterName(names[i]);
        // The key of plain "lamp" has to match the material created as "props/lamp.mat": folder
        // and extension do not count in it.
        channel->SetMaterialNameCrc(CMaterial::ComputeMaterialKey("lamp"));
    }
    data->SetTimes(0, 1000);
    CAnimation animation;
    animation.SetAnimationData(m_Data.GetKey("lamp_colour", CLASS_TAG_ANIMATION_DATA));
    CResourceBank bank;
    bank.Add(lamp);
    // Resolves each channel's material name against the bank. It comes after SetAnimationData,
    // which gives the animation the channels to bind.
    animation.BindMaterials(&bank);
    animation.Play(0, false);
    animation.Update(250);
    // Update moves the time and samples; the values reach the material here. This animation
    // belongs to no manager, so the test makes the call itself.
    animation.ApplyChannels();

    f32 value[4];
    std::memcpy(value, settings.GetValue(*colour), 16);
    // Red falls from 1 to 0 over 1000 ms, which leaves 1 - 250 / 1000 = 0.75, and blue has risen
    // to 0.25.
    EXPECT_NEAR(value[0], 0.75f, 1e-5f);
    EXPECT_NEAR(value[1], 0.0f, 1e-5f);
    EXPECT_NEAR(value[2], 0.25f, 1e-5f);
    EXPECT_NEAR(value[3], 1.0f, 1e-5f);
    f32 one, next;
    std::memcpy(&one, settings.GetValue(*glow), 4);
    std::memcpy(&next, settings.GetValue(*after), 4);
    EXPECT_NEAR(one, 0.75f, 1e-5f) << "a one-float parameter takes the first float";
    EXPECT_EQ(next, untouched) << "nothing is written past it";
    EXPECT_TRUE(m_Materials.IsListedDirty(lamp));
    bank.Remove(lamp);
}

TEST_F(Channels, AMaterialTheActorLacksLeavesOnlyItsChannelUnbound)
{
    const u32 key = m_Materials.CreateByName("wall", CLASS_TAG_MATERIAL);
    CAnimationData* data = m_Data.CreateData("two_materials");
    ASSERT_TRUE(data->CreateChannelSet(0, 2, 0, 0));
    // No material of this name is in the bank. Its channel keeps material key 0, meaning unbound,
    // and the channel after it must still be bound.
    data->GetChannelSet().GetMaterial(0)->SetMaterialNameCrc(CMaterial::ComputeMaterialKey("missing"));
    data->GetChannelSet().GetMaterial(1)->SetMaterialNameCrc(CMaterial::ComputeMaterialKey("wall"));
    CAnimation animation;
    animation.SetAnimationData(m_Data.GetKey("two_materials", CLASS_TAG_ANIMATION_DATA));
    CResourceBank bank;
    bank.Add(m_Materials.Find(key));
    animation.BindMaterials(&bank);
    EXPECT_EQ(animation.GetChannelSet().GetMaterial(0)->GetMaterialKey(), 0u);
    EXPECT_EQ(animation.GetChannelSet().GetMaterial(1)->GetMaterialKey(), key);
    bank.Remove(m_Materials.Find(key));
}

TEST_F(Channels, ParameterChannelsWriteFourFloatsOnlyIntoFourFloatMembers)
{
    CNode lamp;
    lamp.SetName("lamp");
    // The layout matters: after lies directly behind glow, so a sixteen-byte write to glow would
    // run over it and into colour.
    struct SMembers
    {
        f32 glow = 0.0f;
        f32 after = 7.0f;
        f32 colour[4] = {};
    } members;
    CBaseSettings& settings = lamp.GetSettings();
    settings.Reset(4);
    // Registered by address, which is why the channel's result can be read straight from members.
    // With no count given this is a single float; Tint passes 4.
    ASSERT_TRUE(settings.AddParameter("Glow", &members.glow, PARAMETER_FLOAT));
    ASSERT_TRUE(settings.AddParameter("Tint", members.colour, PARAMETER_FLOAT, 4));

    CAnimationData* data = m_Data.CreateData("lamp_glow");
    ASSERT_TRUE(data->CreateChannelSet(0, 0, 2, 0));
    const u32 keys = ColourBuffer();
    const char* names[] = {"Glow", "Tint"};
    for (u32 i = 0; i < 2; ++i)
    {
        CAnimationParam* channel = data->GetChannelSet().GetParameter(i);
        channel->SetKeyBuffer(keys);
        channel->SetParameterName(names[i]);
        channel->SetTargetNode(&lamp);
    }
    data->SetTimes(0, 1000);
    CAnimation animation;
    animation.SetAnimationData(m_Data.GetKey("lamp_glow", CLASS_TAG_ANIMATION_DATA));
    // The target is set again on the channels the animation itself holds, as these are the ones
    // Update and ApplyChannels work through. No BindTargets call does it here.
    for (u32 i = 0; i < 2; ++i)
    {
        animation.GetChannelSet().GetParameter(i)->SetTargetNode(&lamp);
    }
    animation.Play(0, false);
    animation.Update(250);
    animation.ApplyChannels();
    EXPECT_NEAR(members.glow, 0.75f, 1e-5f);
    EXPECT_EQ(members.after, 7.0f) << "nothing is written past a one-float member";
    EXPECT_NEAR(members.colour[0], 0.75f, 1e-5f);
    EXPECT_NEAR(members.colour[2], 0.25f, 1e-5f);
    EXPECT_NEAR(members.colour[3], 1.0f, 1e-5f);
}

// The bool picks the byte order of the stream.
class DataRecords : public Channels, public ::testing::WithParamInterface<bool>
{
};

TEST_P(DataRecords, RoundTripAndRefuseWhatTheStreamCannotHold)
{
    CAnimationData* data = m_Data.CreateData("record");
    ASSERT_TRUE(data->CreateChannelSet(2, 1, 1, 1));
    data->SetTimes(10, 990);
    data->SetAdditive(true);
    data->SetRootMotionKeyBuffer(0x1234u);
    data->GetChannelSet().GetNode(1)->SetTargetName("arm");
    // No buffer is registered in this test, so 77 must come back as a plain number; loading may
    // not depend on the buffer being there.
    data->GetChannelSet().GetNode(1)->SetKeyBuffer(77);
    data->GetChannelSet().GetMaterial(0)->SetParameterName("DiffuseColor");
    data->GetChannelSet().GetParameter(0)->SetParameterName("Glow");
    data->GetChannelSet().GetEvent(0)->SetEventName("Step");
    KavuTest::SMemoryStream stream(GetParam());
    ASSERT_TRUE(data->Save(stream.Get()));

    CAnimationData loaded;
    ASSERT_TRUE(loaded.Load(stream.Rewind()));
    EXPECT_EQ(loaded.GetChannelSet().GetNodeCount(), 2u);
    EXPECT_EQ(loaded.GetChannelSet().GetEventCount(), 1u);
    EXPECT_EQ(loaded.GetStart(), 10);
    EXPECT_EQ(loaded.GetEnd(), 990);
    EXPECT_TRUE(loaded.IsAdditive());
    EXPECT_EQ(loaded.GetRootMotionKeyBuffer(), 0x1234u);
    EXPECT_EQ(loaded.GetChannelSet().GetNode(1)->GetTarget(), data->GetChannelSet().GetNode(1)->GetTarget());
    EXPECT_EQ(loaded.GetChannelSet().GetNode(1)->GetKeyBuffer(), 77u);
    EXPECT_STREQ(loaded.GetChannelSet().GetMaterial(0)->GetParameterName(), "DiffuseColor");
    EXPECT_STREQ(loaded.GetChannelSet().GetParameter(0)->GetParameterName(), "Glow");
    EXPECT_STREQ(loaded.GetChannelSet().GetEvent(0)->GetEventName(), "Step");
    loaded.SetRootMotionKeyBuffer(0);

    const KavuTest::Bytes bytes = stream.GetBytes();
    // Cuts the record at each length from nothing to one byte short. Every cut must fail and leave
    // no channels behind, so that a caller does not meet a half-filled set.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        KavuTest::SReadStream cut(KavuTest::Bytes(bytes.begin(), bytes.begin() + long(size)), GetParam());
        CAnimationData partial;
        EXPECT_FALSE(partial.Load(cut.Get())) << size;
        EXPECT_EQ(partial.GetChannelCount(), 0u) << size;
    }

    // A node count near 2^32 in a short record.
    KavuTest::Bytes huge = bytes;
    // Byte offset of the node count: 16 + 1 + 12 + 4 + 4 + 4 = 41. It must be adjusted if the
    // saved fields ahead of the count change.
    const size_t nodeCount = 4 * 4 + 1 + 3 * 4 + 4 + 4 + 4;
    for (size_t i = 0; i < 4; ++i)
    {
        // Four bytes of 0xFF read as 0xFFFFFFFF in either byte order, so one altered record serves
        // both.
        huge[nodeCount + i] = 0xFF;
    }
    KavuTest::SReadStream hugeStream(huge, GetParam());
    CAnimationData refused;
    EXPECT_FALSE(refused.Load(hugeStream.Get()));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DataRecords, ::testing::Values(false, true));

TEST_F(Channels, AChannelNameOver255BytesIsRefused)
{
    for (u32 length : {255u, 256u})
    {
        // Builds the event record by hand: strings are a length word followed by their bytes
        // without a terminator. Apart from the name's length the two records are alike, so only
        // the limit of 255 can separate them.
        KavuTest::SByteWriter w;
        w.Word(CLASS_TAG_ANIMATION_EVENT, 4);
        w.Word(0, 4); // target
        w.Word(length, 4);
        w.Raw(std::string(length, 'n').data(), length);
        w.Word(0, 4); // key buffer
        w.U8(0);
        w.U8(0);
        w.Word(4, 4);
        w.Raw("Step", 4);
        KavuTest::SReadStream in(w.m_Bytes);
        CAnimationEvent event;
        EXPECT_EQ(event.Load(in.Get()), length == 255u) << length;
    }
}

} // namespace

namespace
{

// A channel remembers the buffer it found; a buffer dropped, refiled or
// compressed after that is looked up afresh.
TEST_F(Channels, AFoundKeyBufferIsForgottenWhenTheManagerChanges)
{
    CResourceBank bank(8);
    const u32 key = ColourBuffer();
    CAnimationKeyBufferBase* first = m_Buffers.Find(key);
    bank.Add(first);
    CNodeAnimation channel;
    channel.SetKeyBuffer(key);
    EXPECT_EQ(channel.FindKeyBuffer(), first);
    EXPECT_TRUE(channel.IsValid());
    bank.ReleaseAll(); // destroys the buffer through its manager
    EXPECT_EQ(m_Buffers.Find(key), nullptr);
    // The channel still has the key and had found this buffer before. Returning the remembered
    // pointer now would hand out a destroyed object.
    EXPECT_EQ(channel.FindKeyBuffer(), nullptr);
    EXPECT_FALSE(channel.IsValid());
    const u32 again = ColourBuffer();
    // The same name and kind give the same key, so the channel finds the new buffer without
    // another SetKeyBuffer.
    ASSERT_EQ(again, key);
    EXPECT_EQ(channel.FindKeyBuffer(), m_Buffers.Find(key));
    EXPECT_NE(channel.FindKeyBuffer(), nullptr);

    // A transform buffer compressed under the same key is the new one.
    CAnimationKeyBufferBase* full = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FULL);
    full->SetName("arm");
    full->AppendKey(0, SAnimationKeyValue());
    const u32 armKey = m_Buffers.RegisterBuffer(full);
    channel.SetKeyBuffer(armKey);
    EXPECT_EQ(channel.FindKeyBuffer(), full);
    // Puts a different object under the same key. From here on full serves only as an address to
    // compare with.
    ASSERT_TRUE(m_Buffers.CompressKeyBuffer(armKey));
    ASSERT_NE(m_Buffers.Find(armKey), full);
    EXPECT_EQ(channel.FindKeyBuffer(), m_Buffers.Find(armKey));
}

} // namespace
