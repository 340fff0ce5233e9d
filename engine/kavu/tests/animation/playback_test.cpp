/*
 * Follows animations over time, alone and under a manager: where a pass ends, how fades and
 * weights combine, when events notify, and how channels reach their nodes. Helpers register key
 * buffers, wrap them in animation data and add animations for that data to the manager. A manager
 * Update then advances the playing animations, shares out the weights within each group, samples
 * the channels and moves the bound nodes. Tests of timing alone use a local CAnimation and step it
 * directly. Data and buffers are referred to by key, so they have to exist for as long as an
 * animation uses them.
 */
#include "jx_core/names/jx_crc32.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/animation/kavu_animation_manager.h"
#include "kavu/scene/kavu_node.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{

using namespace Kavu;

// Stores the state as it stands at each notification, so the list shows the number, the order and
// the direction of the crossings.
struct SEventCounter final : CAnimationEventListener
{
    void OnAnimationEvent() override { m_Notified.push_back(m_State); }
    std::vector<u8> m_Notified;
};

// Two nodes under a root, found by name hash.
struct STargets final : IAnimationTargets
{
    STargets()
    {
        m_Root.SetName("root");
        m_Arm.SetName("arm");
        m_Leg.SetName("leg");
        m_Arm.SetParent(&m_Root, false);
        m_Leg.SetParent(&m_Root, false);
    }
    // Unlinks the children while all three nodes still exist, so that no member is destroyed while
    // it is part of the tree.
    ~STargets() override
    {
        m_Arm.SetParent(nullptr, false);
        m_Leg.SetParent(nullptr, false);
    }
    CNode* GetRootNode() override { return &m_Root; }
    CNode* FindNode(u32 hash) override { return m_Root.FindByNameCrc(hash); }
    CResourceBank* GetResourceBank() override { return nullptr; }
    CNode m_Root, m_Arm, m_Leg;
};

class Playback : public ::testing::Test
{
protected:
    // A 'KFL1' buffer of (time, value) keys.
    u32 FloatBuffer(const char* name, std::initializer_list<std::pair<u32, f32>> keys)
    {
        CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FLOAT);
        buffer->SetName(name);
        for (const auto& k : keys)
        {
            SAnimationKeyValue v;
            v.m_Values[0] = k.second;
            buffer->AppendKey(k.first, v);
        }
        return m_Buffers.RegisterBuffer(buffer);
    }
    // A 'KFTR' buffer moving along x from 0 to x over length ms.
    u32 MoveBuffer(const char* name, f32 x, u32 length)
    {
        CAnimationKeyBufferBase* buffer = CreateAnimationKeyBuffer(CLASS_TAG_KEY_FULL);
        buffer->SetName(name);
        // The untouched value is translation zero, so x at time t is x * t / length.
        SAnimationKeyValue v;
        buffer->AppendKey(0, v);
        v.m_Translation = CKVector3(x, 0.0f, 0.0f);
        buffer->AppendKey(length, v);
        return m_Buffers.RegisterBuffer(buffer);
    }
    // A length of 0 makes data without a duration. Channels are created empty, and callers set
    // their targets and key buffers.
    CAnimationData* Data(const char* name, s32 length, u32 nodes = 0, u32 events = 0)
    {
        CAnimationData* data = m_Data.CreateData(name);
        EXPECT_NE(data, nullptr);
        EXPECT_TRUE(data->CreateChannelSet(nodes, 0, 0, events));
        data->SetTimes(0, length);
        return data;
    }
    u32 KeyOf(const CAnimationData* data) { return m_Data.GetKey(data->GetName(), CLASS_TAG_ANIMATION_DATA); }
    // An animation of the manager playing data.
    CAnimation* Animation(const CAnimationData* data)
    {
        auto* a = new CAnimation();
        a->SetAnimationData(KeyOf(data));
        // This Add reports success, not a count: it gives 1 for a second and third animation too.
        EXPECT_EQ(m_Manager.Add(a), 1u);
        return a;
    }
    // Event data: on during [100, 199] and [300, 399] of a 1000 ms pass.
    CAnimation* EventAnimation(SEventCounter& counter)
    {
        CAnimationData* data = Data("events", 1000, 0, 1);
        CAnimationEvent* e = data->GetChannelSet().GetEvent(0);
        e->SetEventName("Step");
        // Each change has a pair of keys 1 ms apart, such as 0 at 99 and 1 at 100. The value is
        // flat elsewhere, so a crossing has a definite time in either direction.
        e->SetKeyBuffer(FloatBuffer(
            "event_keys",
            {{0, 0}, {99, 0}, {100, 1}, {199, 1}, {200, 0}, {299, 0}, {300, 1}, {399, 1}, {400, 0}, {1000, 0}}));
        CAnimation* a = Animation(data);
        // The listener goes onto the animation's event channel, so the data must be set first.
        // "step" finds "Step", as case does not count.
        EXPECT_TRUE(a->SetEventListener("step", &counter));
        return a;
    }

    CAnimationKeyBufferManager m_Buffers{256, 64};
    CAnimationDataManager m_Data{64, 16};
    CNodeAnimationManager m_Nodes;
    // Declared last and so destroyed first: it uses m_Nodes, and its animations refer to the data
    // and buffers above.
    CAnimationManager m_Manager{&m_Nodes};
};

TEST_F(Playback, LoopsHoldAndSpeedDecideWhereAPassEnds)
{
    CAnimationData* data = Data("walk", 1000);
    struct SCase
    {
        const char* what;
        f32 speed;
        // Number of passes to play; 0 repeats without end.
        u32 loops;
        // At the end of the last pass, pause there instead of stopping.
        bool hold;
        std::vector<s32> steps;
        CAnimation::EState state;
        s32 local;
        // Passes completed so far: 1000 + 1000 + 500 ms of a 1000 ms animation gives index 2 and
        // local time 500.
        u32 loopIndex;
    } const cases[] = {
        {"one pass ends after exactly its duration", 1.0f, 1, false, {400, 600}, CAnimation::STATE_STOPPED, 1000, 0},
        {"one pass, still running 1 ms before", 1.0f, 1, false, {999}, CAnimation::STATE_PLAYING, 999, 0},
        {"hold pauses showing the end", 1.0f, 1, true, {1000}, CAnimation::STATE_PAUSED, 1000, 0},
        {"loop count 0 wraps forever", 1.0f, 0, false, {1000, 1000, 500}, CAnimation::STATE_PLAYING, 500, 2},
        {"two passes", 1.0f, 2, false, {1500}, CAnimation::STATE_PLAYING, 500, 1},
        {"negative speed wraps the local time upward", -1.0f, 1, false, {250}, CAnimation::STATE_PLAYING, 750, 0},
        {"negative speed ends showing time 0", -1.0f, 1, true, {250, 750}, CAnimation::STATE_PAUSED, 0, 0},
        {"double speed", 2.0f, 0, false, {300}, CAnimation::STATE_PLAYING, 600, 0},
    };
    for (const SCase& c : cases)
    {
        CAnimation a;
        a.SetAnimationData(KeyOf(data));
        a.SetSpeed(c.speed);
        a.Play(c.loops, c.hold);
        for (s32 dt : c.steps)
        {
            a.Update(dt);
        }
        EXPECT_EQ(a.GetState(), c.state) << c.what;
        // The local time is compared only for playing and paused animations; the stopped row
        // checks state and loop index.
        if (c.state != CAnimation::STATE_STOPPED)
        {
            EXPECT_EQ(a.GetLocalTime(), c.local) << c.what;
        }
        EXPECT_EQ(a.GetLoopIndex(), c.loopIndex) << c.what;
    }
}

TEST_F(Playback, AnEmptyAnimationKeepsTimeZeroAndNeverEnds)
{
    CAnimation a;
    a.SetAnimationData(KeyOf(Data("empty", 0)));
    a.Play(1, false);
    // With no duration there is no end to reach and nothing to wrap by, so even a single pass goes
    // on playing at time 0.
    a.Update(5000);
    EXPECT_EQ(a.GetState(), CAnimation::STATE_PLAYING);
    EXPECT_EQ(a.GetLocalTime(), 0);
}

TEST_F(Playback, WrapTimeIsOneModuloAndZeroWithoutDuration)
{
    CAnimation none;
    EXPECT_EQ(none.WrapTime(-5), 0);
    EXPECT_EQ(none.WrapTime(INT_MIN), 0);

    CAnimation a;
    a.SetAnimationData(KeyOf(Data("wrap", 1000)));
    // Only negative times are wrapped, and 1234 passes through unchanged. -2500 % 1000 is -500,
    // plus 1000 gives 500. INT_MIN is -2147483648, whose remainder -648 gives 352; it cannot be
    // negated in 32 bits, so the wrap must not try.
    const std::pair<s32, s32> cases[] = {{0, 0}, {1234, 1234}, {-1, 999}, {-1000, 0}, {-2500, 500}, {INT_MIN, 352}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(a.WrapTime(c.first), c.second) << c.first;
    }
}

TEST_F(Playback, StopDuringAFadeInContinuesFromTheSameFactor)
{
    CAnimation a;
    a.SetAnimationData(KeyOf(Data("fade", 10000)));
    a.PlayWithFade(0, 0, 1.0f, false, 1000, 0);
    EXPECT_EQ(a.GetState(), CAnimation::STATE_STARTING);
    a.Update(250);
    EXPECT_FLOAT_EQ(a.GetFadeFactor(a.GetRunningTime()), 0.25f);
    // The fade-in has reached 0.25. A full fade-out would take 500 ms, so from 0.25 only 0.25 *
    // 500 = 125 ms are left. Starting from 1 instead would make the pose jump.
    a.Stop(500);
    EXPECT_EQ(a.GetState(), CAnimation::STATE_STOPPING);
    EXPECT_FLOAT_EQ(a.GetFadeFactor(a.GetRunningTime()), 0.25f);
    EXPECT_EQ(a.GetStopTime(), 250 + 125);
    // Running time 250 + 124 = 374, one millisecond short of the stop time 375.
    a.Update(124);
    EXPECT_EQ(a.GetState(), CAnimation::STATE_STOPPING);
    a.Update(1);
    EXPECT_EQ(a.GetState(), CAnimation::STATE_STOPPED);
    EXPECT_FLOAT_EQ(a.GetWeight(), 0.0f);
}

TEST_F(Playback, ChannelsAreSampledOnlyAboveTheWeightThreshold)
{
    CAnimationData* data = Data("threshold", 1000, 0, 1);
    data->GetChannelSet().GetEvent(0)->SetKeyBuffer(FloatBuffer("threshold_keys", {{0, 0}, {1000, 1}}));
    CAnimation a;
    a.SetAnimationData(KeyOf(data));
    a.Play(0, false);
    a.Update(100);
    ASSERT_EQ(a.GetChannelCount(), 1u);
    // The channel keeps the time it was last sampled at, which makes it a probe: it stays at 100
    // while the animation itself runs on.
    EXPECT_EQ(a.GetChannel(0)->GetTime(), 100);

    a.SetEffectiveWeight(ANIMATION_EPSILON);
    // With this set the new weight is still handed to the channel, although nothing is sampled.
    a.SetApplyOnce(true);
    a.Update(100);
    EXPECT_FLOAT_EQ(a.GetChannel(0)->GetWeight(), ANIMATION_EPSILON);
    EXPECT_EQ(a.GetChannel(0)->GetTime(), 100) << "a weight of exactly the threshold samples nothing";

    // A value different from the one the channel has, so the check below can tell that it was not
    // passed on.
    a.SetEffectiveWeight(0.000005f);
    a.SetApplyOnce(false);
    a.Update(100);
    EXPECT_FLOAT_EQ(a.GetChannel(0)->GetWeight(), ANIMATION_EPSILON) << "without apply once the channels are left";
}

TEST_F(Playback, EventsNotifyOncePerCrossingInEveryDirection)
{
    // Notifications come in the order the playhead meets the changes. In the loop row, 350 ms
    // gives 1, 0, 1; the next 700 ms give the 0 at 400 and wrap to 50; the last 150 ms give 1 and
    // 0. In the row of 2150 ms, two passes give eight and the third has passed only the change at
    // 100, making nine.
    struct SCase
    {
        const char* what;
        // At negative speed the playhead starts by wrapping to the end of the pass, so it meets
        // the later window first: on at 399, off at 299, then on at 199 and off at 99.
        f32 speed;
        std::vector<s32> steps;
        std::vector<u8> notified;
    } const cases[] = {
        {"forward in frames", 1.0f, {50, 50, 50, 50, 50, 50, 50, 50, 50}, {1, 0, 1, 0}},
        {"forward in one step over every key", 1.0f, {950}, {1, 0, 1, 0}},
        {"a loop wrap goes on from the pass start", 1.0f, {350, 700, 150}, {1, 0, 1, 0, 1, 0}},
        {"two passes in one step", 1.0f, {2150}, {1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"backward from the pass start over its end", -1.0f, {650, 150, 150}, {1, 0, 1, 0}},
        {"backward in one step", -1.0f, {999}, {1, 0, 1, 0}},
    };
    for (const SCase& c : cases)
    {
        SEventCounter counter;
        CAnimation* a = EventAnimation(counter);
        a->SetSpeed(c.speed);
        a->Play(0, false);
        for (s32 dt : c.steps)
        {
            m_Manager.Update(dt);
        }
        EXPECT_EQ(counter.m_Notified, c.notified) << c.what;
        // Removed in order of use: the animation, then its data, then the key buffer. The next
        // case creates both again under the same names. The animation also refers to counter,
        // which ends with this round of the loop.
        m_Manager.RemoveAndDelete(a);
        m_Data.Destroy(m_Data.Find(m_Data.GetKey("events", CLASS_TAG_ANIMATION_DATA)));
        m_Buffers.Destroy(m_Buffers.Find(m_Buffers.GetKey("event_keys", CLASS_TAG_KEY_FLOAT)));
    }
}

TEST_F(Playback, ASeekNotifiesTheCrossingsOnceAndAnUnarmedListenerOnlyTracks)
{
    SEventCounter counter;
    CAnimation* a = EventAnimation(counter);
    a->Play(0, false);
    m_Manager.Update(50);
    a->SetTime(350);
    // A step of 0 ms is enough to notice the seek. Between 50 and 350 lie the changes at 100, 200
    // and 300, hence 1, 0, 1.
    m_Manager.Update(0);
    EXPECT_EQ(counter.m_Notified, (std::vector<u8>{1, 0, 1}));

    // An unarmed listener still has its state brought up to date by the change at 400, but is not
    // called.
    counter.m_Armed = 0;
    m_Manager.Update(100);
    EXPECT_EQ(counter.m_State, 0);
    EXPECT_EQ(counter.m_Notified.size(), 3u);
}

TEST_F(Playback, EffectiveWeightsAreNormalisedPerGroup)
{
    CAnimation* a = Animation(Data("a", 10000));
    CAnimation* b = Animation(Data("b", 10000));
    a->Play(0, false);
    b->Play(0, false);
    m_Manager.Update(0);
    b->Stop(1000);
    // Three quarters through its fade-out, b has factor 0.25 against a's 1. The shares are 1 /
    // 1.25 = 0.8 and 0.25 / 1.25 = 0.2.
    m_Manager.Update(750);
    EXPECT_NEAR(a->GetEffectiveWeight(), 0.8f, 1e-5f);
    EXPECT_NEAR(b->GetEffectiveWeight(), 0.2f, 1e-5f);

    // Nothing to share: each gets half.
    a->SetWeight(0.0f);
    b->Play(0, false);
    b->SetWeight(0.0f);
    // The weights add up to 0, so dividing by the sum is impossible and equal shares take its
    // place.
    m_Manager.Update(10);
    EXPECT_FLOAT_EQ(a->GetEffectiveWeight(), 0.5f);
    EXPECT_FLOAT_EQ(b->GetEffectiveWeight(), 0.5f);

    // An additive animation is a group of its own.
    CAnimationData* additive = Data("additive", 10000);
    additive->SetAdditive(true);
    b->StopNow();
    a->SetWeight(1.0f);
    CAnimation* c = Animation(additive);
    c->Play(0, false);
    m_Manager.Update(10);
    EXPECT_FLOAT_EQ(a->GetEffectiveWeight(), 1.0f);
    EXPECT_FLOAT_EQ(c->GetEffectiveWeight(), 1.0f);
    // The two are a and c; b was stopped and has left the list.
    EXPECT_EQ(m_Manager.GetPlayingList().GetCount(), 2u);

    // So is one marked for the second group, its data plain: a weighs 1
    // against nothing, c and d share.
    CAnimation* d = Animation(Data("marked", 10000));
    d->SetSecondGroup(true);
    EXPECT_TRUE(d->IsInSecondGroup());
    EXPECT_FALSE(a->IsInSecondGroup());
    d->Play(0, false);
    m_Manager.Update(10);
    EXPECT_FLOAT_EQ(a->GetEffectiveWeight(), 1.0f);
    EXPECT_FLOAT_EQ(c->GetEffectiveWeight(), 0.5f);
    EXPECT_FLOAT_EQ(d->GetEffectiveWeight(), 0.5f);
    d->SetSecondGroup(false);
    // d moves over to a's group, so those two now share and c is alone again.
    m_Manager.Update(10);
    EXPECT_FLOAT_EQ(a->GetEffectiveWeight(), 0.5f);
    EXPECT_FLOAT_EQ(c->GetEffectiveWeight(), 1.0f);
    d->StopNow();

    // Found by name whatever the case.
    c->SetName("Swing");
    EXPECT_EQ(m_Manager.Find("swing"), c);
}

TEST_F(Playback, ALoneFadeInWeighsOneAndALayerAloneKeepsItsWeight)
{
    CAnimation* a = Animation(Data("fading", 10000));
    a->PlayWithFade(0, 0, 1.0f, false, 1000, 0);
    // The fade factor is 0.1 here, but alone in its group it is divided by itself: 0.1 / 0.1 = 1.
    // A single animation thus fades in without mixing with anything.
    m_Manager.Update(100);
    EXPECT_FLOAT_EQ(a->GetEffectiveWeight(), 1.0f);
    a->StopNow();

    CAnimation* layer = Animation(Data("layer", 10000));
    layer->SetLayer(true);
    layer->Play(0, false);
    layer->SetEffectiveWeight(0.3f);
    m_Manager.Update(10);
    // Both calls get 10 ms and the layer ends at 10, not 20, so only one of them advances it. Its
    // weight of 0.3 is not normalised to 1 as a lone ordinary animation's would be.
    m_Manager.UpdateLayer(10);
    EXPECT_FLOAT_EQ(layer->GetEffectiveWeight(), 0.3f);
    EXPECT_EQ(m_Manager.GetLayerList().GetCount(), 1u);
    EXPECT_EQ(layer->GetLocalTime(), 10);
}

TEST_F(Playback, NodeChannelsBlendByWeightAndSkipMissingTargets)
{
    STargets targets;
    CAnimationData* first = Data("first", 1000, 2);
    first->GetChannelSet().GetNode(0)->SetTargetName("arm");
    first->GetChannelSet().GetNode(0)->SetKeyBuffer(MoveBuffer("arm_move", 4.0f, 1000));
    // No node has this name. The channel stays unbound and must not disturb the one for the arm.
    first->GetChannelSet().GetNode(1)->SetTargetName("tail");
    first->GetChannelSet().GetNode(1)->SetKeyBuffer(MoveBuffer("tail_move", 9.0f, 1000));
    CAnimationData* second = Data("second", 1000, 1);
    second->GetChannelSet().GetNode(0)->SetTargetName("arm");
    second->GetChannelSet().GetNode(0)->SetKeyBuffer(MoveBuffer("arm_back", -4.0f, 1000));

    CAnimation* a = Animation(first);
    CAnimation* b = Animation(second);
    a->BindTargets(targets);
    b->BindTargets(targets);
    EXPECT_EQ(a->GetChannelSet().GetNode(0)->GetNode(), &targets.m_Arm);
    EXPECT_EQ(a->GetChannelSet().GetNode(1)->GetNode(), nullptr);
    a->Play(0, false);
    b->Play(0, false);
    a->SetWeight(0.75f);
    b->SetWeight(0.25f);
    // Halfway through, the samples are x 2 and x -2, blended to 0.75 * 2 - 0.25 * 2 = 1. The leg
    // has no channel and stays at 0.
    m_Manager.Update(500);
    EXPECT_NEAR(targets.m_Arm.GetBaseTransformer().Position().x, 0.75f * 2.0f + 0.25f * -2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(targets.m_Leg.GetBaseTransformer().Position().x, 0.0f);

    // Stopped: on the next pass its nodes go back to identity.
    a->StopNow();
    b->StopNow();
    // StopNow alone does not move the arm; the reset happens in this following pass.
    m_Manager.Update(10);
    EXPECT_FLOAT_EQ(targets.m_Arm.GetBaseTransformer().Position().x, 0.0f);
}

TEST_F(Playback, ACloneBindsEveryNodeOfTheNewTree)
{
    // More nodes than a listing of 256 would hold, the animated one last.
    std::vector<std::unique_ptr<CNode>> source, copy;
    // Builds two separate chains with equal names, n0 as root and each node the parent of the
    // next, so n299 lies at the very bottom.
    for (auto* list : {&source, &copy})
    {
        for (u32 i = 0; i < 300; ++i)
        {
            list->push_back(std::make_unique<CNode>());
            (*list)[i]->SetName(("n" + std::to_string(i)).c_str());
            if (i != 0)
            {
                (*list)[i]->SetParent((*list)[i - 1].get(), false);
            }
        }
    }
    CAnimationData* data = Data("deep", 1000, 1);
    data->GetChannelSet().GetNode(0)->SetTargetName("n299");
    data->GetChannelSet().GetNode(0)->SetKeyBuffer(MoveBuffer("deep_move", 1.0f, 1000));
    CAnimation* a = Animation(data);
    // Presents a bare chain as animation targets. root must be set before BindTargets, since
    // FindNode searches from it.
    struct SChain final : IAnimationTargets
    {
        CNode* root;
        CNode* GetRootNode() override { return root; }
        CNode* FindNode(u32 hash) override { return root->FindByNameCrc(hash); }
        CResourceBank* GetResourceBank() override { return nullptr; }
    } chain;
    chain.root = source[0].get();
    a->BindTargets(chain);
    ASSERT_EQ(a->GetChannelSet().GetNode(0)->GetNode(), source[299].get());

    // The clone gets the root of the second chain and has to find its own n299 there, not keep the
    // source's pointer.
    CAnimation* clone = m_Manager.CloneAnimation(*a, copy[0].get(), nullptr, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetChannelSet().GetNode(0)->GetNode(), copy[299].get());
    // The test takes the old value and then decrements, so i runs from 299 down to 1. Node 0 has
    // no parent. The links are undone before the vectors destroy the nodes.
    for (u32 i = 300; i-- > 1;)
    {
        copy[i]->SetParent(nullptr, false);
        source[i]->SetParent(nullptr, false);
    }
}

} // namespace
