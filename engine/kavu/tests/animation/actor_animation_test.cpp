/*
 * Runs animations through whole actors: played by name, cloned and merged. The fixture registers
 * one key buffer that moves a node from x 0 to x 4 over 1000 ms, wraps it in animation data aimed
 * at "arm" and keeps that data's key, so a playing arm reads x = time / 250. Tests build actors
 * with an arm of their own, add the data by key, start it, step the actor with Update and compare
 * the arm's x. The actors are deleted inside the tests, before the fixture's managers go.
 */
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_actor_animations.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"

#include <gtest/gtest.h>

namespace
{

using namespace Kavu;

class ActorAnimations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FULL);
        buffer->SetName("arm_swing");
        SAnimationKeyValue v;
        // The untouched value has translation zero, which makes the first key x 0.
        buffer->AppendKey(0, v);
        v.m_Translation = CKVector3(4.0f, 0.0f, 0.0f);
        buffer->AppendKey(1000, v);
        const u32 keys = m_Buffers.RegisterBuffer(buffer);
        CAnimationData* data = m_Data.CreateData("swing");
        ASSERT_NE(data, nullptr);
        // The four counts are nodes, materials, parameters and events, in that order.
        ASSERT_TRUE(data->CreateChannelSet(1, 0, 0, 0));
        data->GetChannelSet().GetNode(0)->SetTargetName("arm");
        data->GetChannelSet().GetNode(0)->SetKeyBuffer(keys);
        data->SetTimes(0, 1000);
        m_DataKey = m_Data.GetKey("swing", CLASS_TAG_ANIMATION_DATA);
    }
    // An actor with an "arm" under its root and room for its animations.
    CActor* MakeActor()
    {
        CActor* actor = CreateEmptyActor("puppet");
        CNode* arm = new CNode();
        arm->SetName("arm");
        arm->SetParent(actor->GetRoot(), false);
        actor->AddNode(arm);
        SActorAnimationCounts counts;
        counts.m_Animations = 4;
        counts.m_NodeAnimations = 8;
        actor->SetAnimations(GetSceneAnimation().CreateActorAnimations(actor, counts));
        return actor;
    }
    // The cast is unchecked. It relies on the actor's animations having come from
    // CreateActorAnimations, directly or through Clone.
    static CActorAnimations* Of(CActor* actor) { return static_cast<CActorAnimations*>(actor->GetAnimations()); }
    static f32 ArmX(CActor* actor)
    {
        CNode* arm = actor->FindNodeByCrc(KCRC32StringNoCase("arm"));
        EXPECT_NE(arm, nullptr);
        // -1 lies outside the arm's range of 0 to 4, so a missing node cannot pass for a real
        // position.
        return arm != nullptr ? arm->GetBaseTransformer().Position().x : -1.0f;
    }

    // Clones make their nodes through the factory.
    CFactory m_Factory;
    CAnimationKeyBufferManager m_Buffers{256, 64};
    CAnimationDataManager m_Data{64, 16};
    u32 m_DataKey = 0;
};

TEST_F(ActorAnimations, TheDataManagerIsTheSeamThatGivesActorsTheirManagers)
{
    CActor* actor = MakeActor();
    ASSERT_NE(Of(actor), nullptr);
    EXPECT_EQ(Of(actor)->GetCounts().m_NodeAnimations, 8u);
    actor->AddAnimation(m_DataKey, "swing");
    actor->AddAnimation(m_DataKey, "SWING");
    EXPECT_EQ(actor->GetAnimations()->GetAnimationCount(), 1u) << "a name that exists adds nothing";

    CAnimation* swing = Of(actor)->Find("swing");
    ASSERT_NE(swing, nullptr);
    swing->Play(0, false);
    // A quarter of the 1000 ms pass: 4 * 0.25 = 1.
    actor->Update(250.0f);
    EXPECT_NEAR(ArmX(actor), 1.0f, 1e-5f);

    actor->GetAnimations()->Reset();
    EXPECT_EQ(swing->GetState(), CAnimation::STATE_STOPPED);
    delete actor;
}

TEST_F(ActorAnimations, AClonedActorPlaysOnItsOwnNodes)
{
    CActor* actor = MakeActor();
    actor->AddAnimation(m_DataKey, "swing");
    Of(actor)->Find("swing")->Play(0, false);
    actor->Update(500.0f);

    CActor* clone = actor->Clone(nullptr, 0);
    ASSERT_NE(Of(clone), nullptr);
    ASSERT_EQ(clone->GetAnimations()->GetAnimationCount(), 1u);
    CAnimation* copy = Of(clone)->Find("swing");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLocalTime(), 500) << "playback state travels with the clone";
    // The copy goes on from 500 to 750, so its arm reads 4 * 0.75 = 3. The source is not updated
    // again and stays at 4 * 0.5 = 2.
    clone->Update(250.0f);
    EXPECT_NEAR(ArmX(clone), 3.0f, 1e-5f);
    EXPECT_NEAR(ArmX(actor), 2.0f, 1e-5f) << "the source's node is not driven by the clone";
    delete clone;
    delete actor;
}

TEST_F(ActorAnimations, AMergedActorKeepsPlayingTheAnimationsItTook)
{
    CActor* target = MakeActor();
    CActor* source = MakeActor();
    source->AddAnimation(m_DataKey, "swing");
    Of(source)->Find("swing")->Play(0, false);
    // Looked up before the merge, so that the final check reads the source's arm and not the
    // target's node of the same name.
    CNode* sourceArm = source->FindNodeByCrc(KCRC32StringNoCase("arm"));
    target->Merge(source);
    ASSERT_EQ(target->GetAnimations()->GetAnimationCount(), 1u);
    // Only the target is stepped. The animation it took over still drives the node it was bound
    // to, which reaches 4 * 0.75 = 3.
    target->Update(750.0f);
    EXPECT_NEAR(sourceArm->GetBaseTransformer().Position().x, 3.0f, 1e-5f);
    delete source;
    delete target;
}

} // namespace
