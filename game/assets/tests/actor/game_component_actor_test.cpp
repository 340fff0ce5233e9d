// The actor component over the 3-D resource manager (a files double that
// serves an animation description and empty models with 1000 ms
// animations): fade resolution on layers, stop fades, when a layer counts
// as finished at either speed, additive animations, hidden nodes, events,
// the layer maximum, the model-name counter and the defaults without a
// model.
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/world/kavu_scene_seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CComponentActor;
using Kavu::CAnimation;

// SetUp registers one animation under these names, with the same length for all, so a description
// written in a test must take its animations from this list if FindAnimationData is to find data
// for them.
const char* const kNames[] = {"idle", "run", "jump", "wave", "blink", "extra"};

// A node that remembers what it was last shown as.
class CShownNode : public Kavu::CNode
{
public:
    // Keeps the last value passed to this node and then lets the engine node act on it. The tests
    // read the flag to see which nodes a call on the component reached.
    void SetVisible(bool visible, bool recursive) override
    {
        m_Shown = visible;
        Kavu::CNode::SetVisible(visible, recursive);
    }
    bool m_Shown = true;
};

// Stands in for the disk. Documents come from m_Documents, models are built in code, and animation
// data is looked up among what the fixture has already registered.
class CActorFiles : public game::C3DResourceFiles
{
public:
    // A path counts as present unless it contains "missing", so a test can ask for an absent file
    // by its name alone.
    bool Exists(const char* path) override { return std::string(path).find("missing") == std::string::npos; }
    // Gives null both for a path without a document and for text that does not parse, so a typing
    // error in a test's description looks the same to the caller as a description that was not
    // there.
    std::unique_ptr<CKXmlNode> LoadDocument(const char* path) override
    {
        auto found = m_Documents.find(path);
        if (found == m_Documents.end())
            return nullptr;
        std::string text = found->second;
        // Descriptions are written with single quotes to keep the C++ literals readable, and are
        // turned into double quotes on a copy. A description therefore cannot carry an apostrophe
        // as data.
        std::replace(text.begin(), text.end(), '\'', '"');
        auto root = std::make_unique<CKXmlNodeRaw>();
        return root->Parse(CKStrUTF8(text.c_str())) ? std::move(root) : nullptr;
    }
    // Nothing to load: the animation data is already in the manager before a model is requested.
    void LoadAnimationFile(const char*, Kavu::CResourceBank*) override {}
    // Cuts the path at its last dot and looks the rest up as a name, so "run.abc" finds "run". A
    // path without a dot is used whole. A folder in front would stay in the name and miss the
    // registered data.
    u32 FindAnimationData(const char* path) override
    {
        std::string name(path);
        name = name.substr(0, name.rfind('.'));
        return Kavu::CAnimationDataManager::Instance()->GetKey(name.c_str(), Kavu::CLASS_TAG_ANIMATION_DATA);
    }
    Kavu::CActor* LoadModel(const char*) override { return MakeModel(); }
    // Source and flags are ignored. A clone is a freshly built model, so hiding a node in one
    // model cannot show up in another.
    Kavu::CActor* CloneModel(Kavu::CActor*, u32) override { return MakeModel(); }

    // An empty model with a root, an "arm" under it with a "hand", and room
    // for animations.
    static Kavu::CActor* MakeModel()
    {
        Kavu::CActor* actor = Kavu::CreateEmptyActor("puppet");
        Kavu::CNode* parent = actor->GetRoot();
        for (const char* name : {"arm", "hand"})
        {
            // The nodes are made as CShownNode so that tests may cast what FindNodeByCrc returns
            // for "arm" and "hand" back to this type.
            CShownNode* node = new CShownNode();
            node->SetName(name);
            node->SetParent(parent, false);
            actor->AddNode(node);
            // Moving the parent down makes a chain, root to arm to hand, rather than two siblings.
            // The recursive hiding test depends on hand being a descendant of arm.
            parent = node;
        }
        Kavu::SActorAnimationCounts counts;
        // Room for sixteen animations. The puppet description names five, so a test can add more
        // entries before this number has to grow.
        counts.m_Animations = 16;
        actor->SetAnimations(Kavu::GetSceneAnimation().CreateActorAnimations(actor, counts));
        return actor;
    }

    std::map<std::string, std::string> m_Documents;
};

// An asset that records its animation events.
class CEventAsset : public game::CAsset
{
public:
    // The four values are kept in the order they arrive. The event test shows them to be the
    // animation's name hash, the event time, value1 and value2.
    void OnAnimationEvent(u32 a, u32 b, u32 c, u32 d) override { m_Events.push_back({a, b, c, d}); }
    std::vector<std::vector<u32>> m_Events;
};

// The entries differ on purpose. idle has no fades of its own, only a transition to run, so it
// shows the defaults. run has both fades, and jump shortens the fade-out of whatever played before
// it. Changing a number here changes the expected times in the tests below.
const char* const kDescription = "<anims>"
                                 "<anim_additive fade_in='40' fade_out='60'><anim name='blink'/></anim_additive>"
                                 "<anim_layer>"
                                 "<anim name='idle'><transition name='run' fade_in='30' fade_out='70'/></anim>"
                                 "<anim name='run' fade_in='80' fade_out='150'/>"
                                 "<anim name='jump' fade_in='20' previous_fade_out='5'>"
                                 "<event time='100' value1='7' value2='8'/><event time='300' value1='9'/></anim>"
                                 "</anim_layer>"
                                 "<anim_layer><anim name='wave'/></anim_layer>"
                                 "</anims>";

class ActorComponent : public ::testing::Test
{
protected:
    // The order matters: the animation data and the description must exist before Load, because
    // creating the model and loading the component look them up. A fatal failure in here keeps the
    // test body from running.
    void SetUp() override
    {
        for (const char* name : kNames)
        {
            Kavu::CAnimationData* data = m_Data.CreateData(name);
            ASSERT_NE(nullptr, data);
            // The data has no channels at all. The tests look at times and states, not at poses,
            // so the length set on the next line is all they need.
            ASSERT_TRUE(data->CreateChannelSet(0, 0, 0, 0));
            data->SetTimes(0, 1000);
        }
        // The key is the model's path with .xmc in place of .kwo. The layer limit test follows the
        // same pattern for its own model.
        m_Files.m_Documents["puppet/puppet.xmc"] = kDescription;
        m_Actor = m_Asset.AddComponent<CComponentActor>();
        m_Asset.SetActor(m_Actor);
        Load("<component filename='puppet/puppet.kwo'/>");
    }
    // Parses the component's element and loads the component from it. The ASSERT leaves this
    // helper only, so a caller other than SetUp would carry on after a failed parse.
    void Load(const char* xml)
    {
        std::string text(xml);
        std::replace(text.begin(), text.end(), '\'', '"');
        CKXmlNodeRaw element;
        ASSERT_TRUE(element.Parse(CKStrUTF8(text.c_str())));
        // The model is created in the manager before the component asks for it. The path is fixed
        // here, so an element that names another file also needs its own CreateModel call.
        m_Resources.CreateModel("puppet/puppet.kwo");
        m_Actor->Load(&element);
    }
    // Null means either that the layer does not exist or that it has no such animation. Tests that
    // use the result at once rely on the description for both.
    CAnimation* Layer(u32 layer, const char* name) const
    {
        const game::CAnimationLayer* l = m_Actor->GetLayer(layer);
        return l != nullptr ? l->FindInstance(KCRC32String(name)) : nullptr;
    }
    void Play(u32 layer, const char* name, bool loop = true, f32 speed = 1.0f)
    {
        m_Actor->PlayAnimation(layer, KCRC32String(name), loop, speed, 0);
    }
    // The fade is held in seconds. Adding 0.5 before the cast rounds to the nearest millisecond,
    // so 0.03 s that computes as 29.9999 still reads 30 instead of being cut to 29.
    static s32 FadeInMs(const CAnimation& a)
    {
        return s32(1000.0f * (a.GetFade().m_InEnd - a.GetFade().m_InStart) + 0.5f);
    }
    // The part of the fade still ahead: with a running time of 200 and a stop time of 270 it gives
    // 70. Read it directly after the stop, since an Update in between moves the running time on.
    static s32 StopFadeMs(const CAnimation& a) { return a.GetStopTime() - a.GetRunningTime(); }

    // Members are built in this order and destroyed in reverse. The asset and its model therefore
    // go first, while the resource manager, the files double and both animation managers still
    // exist. The files double must also stand before the resource manager that takes its address.
    Kavu::CAnimationKeyBufferManager m_Buffers{256, 64};
    Kavu::CAnimationDataManager m_Data{64, 16};
    CActorFiles m_Files;
    game::C3DResourceManager m_Resources{&m_Files};
    CEventAsset m_Asset;
    // Points to the component added to m_Asset in SetUp. The fixture does not delete it.
    CComponentActor* m_Actor = nullptr;
};

TEST_F(ActorComponent, TheModelComesWithItsLayersAndAdditiveAnimations)
{
    ASSERT_NE(nullptr, m_Actor->GetModel());
    EXPECT_EQ(m_Actor->GetModel()->GetRoot(), m_Actor->GetModelRoot());
    EXPECT_EQ(&m_Asset.GetNode(), m_Actor->GetModelRoot()->GetParent());
    // Two layers for the two anim_layer elements; the anim_additive element does not count as one.
    ASSERT_EQ(2u, m_Actor->GetLayerCount());
    EXPECT_EQ(3u, m_Actor->GetLayer(0)->GetInstanceCount());
    EXPECT_NE(nullptr, Layer(1, "wave"));
    EXPECT_NE(nullptr, m_Actor->FindAdditive(KCRC32String("blink")));
    EXPECT_EQ(1000, m_Actor->GetAnimationLength(KCRC32String("run")));
    // The length of an unknown name is 1, not 0, so callers cannot use zero to detect a missing
    // animation.
    EXPECT_EQ(1, m_Actor->GetAnimationLength(KCRC32String("nothing")));
    // Just the start of the name is checked. The number after it comes from a counter shared by
    // all components, so it depends on what ran earlier in the process.
    EXPECT_EQ(0, std::string(m_Actor->GetModel()->GetName()).find("puppet_"));
}

TEST_F(ActorComponent, FadesComeFromTheEntryTheTransitionAndThePreviousFadeOut)
{
    Play(0, "idle");
    CAnimation* idle = Layer(0, "idle");
    ASSERT_NE(nullptr, idle);
    EXPECT_EQ(CAnimation::STATE_STARTING, idle->GetState());
    // idle has no fade_in in the description, so this is the default of 100 ms.
    EXPECT_EQ(100, FadeInMs(*idle));
    // Past the fade-in, so that each stop fades over its whole time.
    m_Actor->Update(200);

    // idle -> run: the transition's times.
    Play(0, "run");
    CAnimation* run = Layer(0, "run");
    EXPECT_EQ(CAnimation::STATE_STOPPING, idle->GetState());
    EXPECT_EQ(70, StopFadeMs(*idle));
    EXPECT_EQ(30, FadeInMs(*run));
    // The transition's fade_out also replaces run's own 150 as the automatic fade-out. The way an
    // animation was entered therefore decides how it leaves.
    EXPECT_EQ(70, run->GetAutomaticFadeOut());
    m_Actor->Update(200);

    // run -> jump: run's fade-out, overridden by jump's previous_fade_out
    // (5 ms, at least 10).
    Play(0, "jump", false);
    CAnimation* jump = Layer(0, "jump");
    EXPECT_EQ(10, StopFadeMs(*run));
    EXPECT_EQ(20, FadeInMs(*jump));
    // Playing without looping means a single pass that then holds its last pose, rather than
    // dropping out of the blend at the end.
    EXPECT_EQ(1u, jump->GetLoopCount());
    EXPECT_TRUE(jump->IsHoldAtEnd());
    EXPECT_EQ(KCRC32String("jump"), m_Actor->GetLayerAnimation(0));

    // The same animation at the same speed goes on, whatever the loop flag.
    m_Actor->Update(200);
    const s32 time = jump->GetRunningTime();
    Play(0, "jump", true);
    EXPECT_EQ(time, jump->GetRunningTime());
    // The repeated call asked for looping and was ignored as a whole, so the layer still reports
    // the first call's setting.
    EXPECT_FALSE(m_Actor->IsAnimationLooping(0));
    // At another speed it starts again, fading into itself.
    Play(0, "jump", false, 2.0f);
    // A changed speed is enough to count as a new request, and the position goes back to 0.
    EXPECT_EQ(0, jump->GetRunningTime());
    EXPECT_FLOAT_EQ(2.0f, m_Actor->GetAnimationSpeed(0));

    // A name the layer lacks: the current one still stops.
    Play(0, "nothing");
    EXPECT_EQ(CAnimation::STATE_STOPPING, jump->GetState());
    // The layer remembers the requested hash although it has no instance for it. With a hash set
    // the layer reports itself unfinished, whereas a stopped layer has hash 0 and reports
    // finished. Code that waits for the end of a missing animation would see the difference.
    EXPECT_EQ(KCRC32String("nothing"), m_Actor->GetLayerAnimation(0));
    EXPECT_FALSE(m_Actor->IsAnimationFinished(0));
}

TEST_F(ActorComponent, StoppingFadesAtLeastTenMillisecondsOrStopsAtOnce)
{
    Play(0, "idle");
    CAnimation* idle = Layer(0, "idle");
    // Gets past the 100 ms fade-in first; a stop during the fade-in need not last its whole time.
    m_Actor->Update(200);
    m_Actor->StopAnimation(0, 5);
    EXPECT_EQ(10, StopFadeMs(*idle));
    EXPECT_EQ(0u, m_Actor->GetLayerAnimation(0));
    Play(1, "wave");
    // Zero is not raised to the 10 ms minimum as 5 was. It stops the animation within the call,
    // without waiting for an Update.
    m_Actor->StopAnimation(1, 0);
    EXPECT_EQ(CAnimation::STATE_STOPPED, Layer(1, "wave")->GetState());
    EXPECT_FLOAT_EQ(1.0f, m_Actor->GetLayer(1)->GetSpeed());
}

TEST_F(ActorComponent, ALayerIsFinishedOneFadeOutBeforeItsEndAtEitherSpeed)
{
    Play(0, "run", false);
    // Setting the time directly puts the position exactly on either side of the limit, which
    // stepping with Update would make harder.
    m_Actor->SetAnimationTime(0, 849);
    EXPECT_FALSE(m_Actor->IsAnimationFinished(0));
    // run's fade-out is 150: finished from 850 on.
    m_Actor->SetAnimationTime(0, 850);
    EXPECT_TRUE(m_Actor->IsAnimationFinished(0));

    // Backwards the end is at 0, so the test is mirrored: idle has the default fade-out of 100 ms
    // and is finished from 100 downwards, while 101 is still too early.
    Play(0, "idle", false, -1.0f);
    m_Actor->SetAnimationTime(0, 101);
    EXPECT_FALSE(m_Actor->IsAnimationFinished(0));
    m_Actor->SetAnimationTime(0, 100);
    EXPECT_TRUE(m_Actor->IsAnimationFinished(0));

    Play(1, "wave", true);
    // 999 lies well past the 900 at which a single pass would be finished, but a looping animation
    // has no end to reach.
    m_Actor->SetAnimationTime(1, 999);
    EXPECT_FALSE(m_Actor->IsAnimationFinished(1));
    // Past the layers, and a layer that plays nothing.
    EXPECT_TRUE(m_Actor->IsAnimationFinished(7));
    m_Actor->StopAnimation(1, 0);
    EXPECT_TRUE(m_Actor->IsAnimationFinished(1));
}

TEST_F(ActorComponent, AdditiveAnimationsPlayOutsideTheLayers)
{
    const u32 blink = KCRC32String("blink");
    CAnimation* a = m_Actor->FindAdditive(blink);
    // The 500 does not move the start: the running time is still expected to be 0.
    m_Actor->PlayAdditive(blink, true, 1.0f, 500);
    EXPECT_EQ(CAnimation::STATE_STARTING, a->GetState());
    EXPECT_EQ(0, a->GetRunningTime());
    EXPECT_EQ(40, FadeInMs(*a));
    EXPECT_EQ(40, a->GetAutomaticFadeOut());
    EXPECT_FALSE(m_Actor->IsAdditiveFinished(blink));
    // Looping and playing: asked again, nothing changes.
    m_Actor->Update(100);
    const s32 time = a->GetRunningTime();
    m_Actor->PlayAdditive(blink, true, 1.0f, 0);
    EXPECT_EQ(time, a->GetRunningTime());
    m_Actor->SetAdditiveSpeed(blink, 2.0f);
    m_Actor->StopAdditive(blink);
    // The stop time is counted in the animation's own time. The entry's 60 ms fade-out at speed 2
    // covers 60 * 2 = 120 ms of it.
    EXPECT_EQ(120, StopFadeMs(*a));
    // Ends additive animations without a fade, cutting short the one StopAdditive had just begun.
    m_Actor->StopAllAdditive();
    EXPECT_EQ(CAnimation::STATE_STOPPED, a->GetState());
    m_Actor->PlayAdditive(blink, false, 1.0f, 0);
    // The fade-out is 60, so a single pass over 1000 ms is finished from 1000 - 60 = 940 on.
    a->SetTime(939);
    EXPECT_FALSE(m_Actor->IsAdditiveFinished(blink));
    a->SetTime(940);
    EXPECT_TRUE(m_Actor->IsAdditiveFinished(blink));
    // An unknown additive name is reported as unfinished, the opposite of a layer index past the
    // end.
    EXPECT_FALSE(m_Actor->IsAdditiveFinished(KCRC32String("nothing")));
}

TEST_F(ActorComponent, NodesHiddenOneByOneStayHiddenWhenTheModelIsShown)
{
    Kavu::CActor* model = m_Actor->GetModel();
    // The cast holds because MakeModel creates both nodes as CShownNode. The lookup uses the hash
    // that ignores case, unlike the animation names.
    auto* arm = static_cast<CShownNode*>(model->FindNodeByCrc(KCRC32StringNoCase("arm")));
    auto* hand = static_cast<CShownNode*>(model->FindNodeByCrc(KCRC32StringNoCase("hand")));
    m_Actor->SetNodeVisible("arm", false);
    EXPECT_FALSE(arm->m_Shown);
    m_Actor->SetVisible(false);
    EXPECT_FALSE(hand->m_Shown);
    EXPECT_FALSE(m_Actor->IsVisible());
    // Showing a node of a hidden model does nothing.
    m_Actor->SetNodeVisible("arm", true);
    // Arm is still on the hidden list, and that list is what keeps it hidden when the whole model
    // is shown again below.
    EXPECT_TRUE(m_Actor->IsNodeHidden("arm"));
    m_Actor->SetVisible(true);
    EXPECT_TRUE(hand->m_Shown);
    EXPECT_FALSE(arm->m_Shown);
    m_Actor->SetNodeVisible("arm", true);
    EXPECT_TRUE(arm->m_Shown);
    EXPECT_EQ(0u, m_Actor->GetHiddenNodeCount());
    // The recursive form takes every descendant by its own name.
    m_Actor->SetNodeVisibleRecursive("arm", false);
    // Hand gets an entry of its own on the hidden list, instead of just being hidden along with
    // its parent.
    EXPECT_TRUE(m_Actor->IsNodeHidden("hand"));
    EXPECT_FALSE(hand->m_Shown);
}

TEST_F(ActorComponent, EventsBetweenTheLastLatePassAndThePositionGoToTheOwner)
{
    // jump has events at 100 and 300. The first step covers 0 to 150 and so reaches just the first
    // of them.
    Play(0, "jump", false);
    m_Actor->Update(150);
    m_Actor->PostUpdate(150);
    ASSERT_EQ(1u, m_Asset.m_Events.size());
    EXPECT_EQ((std::vector<u32>{KCRC32String("jump"), 100, 7, 8}), m_Asset.m_Events[0]);
    // After the late pass only the new window.
    m_Asset.m_Events.clear();
    // The late pass moves the start of the window up to 150. The next step then covers 150 to 350,
    // which holds the event at 300 and not the one at 100 again.
    m_Actor->LateUpdate(150);
    m_Actor->Update(200);
    m_Actor->PostUpdate(200);
    ASSERT_EQ(1u, m_Asset.m_Events.size());
    EXPECT_EQ(300u, m_Asset.m_Events[0][1]);
    EXPECT_EQ(9u, m_Asset.m_Events[0][2]);
}

TEST_F(ActorComponent, LayersPastTenAreRefused)
{
    std::string description = "<anims>";
    for (u32 i = 0; i < 11; ++i)
    {
        // The eleventh layer is the single one with an animation. If it were merged into an
        // earlier layer or replaced one, an instance count below would no longer be 0.
        description += i == 10 ? "<anim_layer><anim name='extra'/></anim_layer>" : "<anim_layer/>";
    }
    m_Files.m_Documents["other/other.xmc"] = description + "</anims>";
    // A second model with its own description, created in the manager before the component
    // switches to it.
    m_Resources.CreateModel("other/other.kwo");
    m_Actor->ReloadModel("other/other.kwo", nullptr, 0x20000, false);
    EXPECT_EQ(CComponentActor::MAX_LAYERS, m_Actor->GetLayerCount());
    for (u32 i = 0; i < m_Actor->GetLayerCount(); ++i)
    {
        EXPECT_EQ(0u, m_Actor->GetLayer(i)->GetInstanceCount());
    }
}

TEST_F(ActorComponent, TheModelNumberGoesBackToZeroAfter99999)
{
    // The counter is static, so it is set here rather than reached by loading, and the change
    // outlasts this test.
    CComponentActor::SetModelNumber(99999);
    m_Actor->ReloadModel("puppet/puppet.kwo", nullptr, 0x20000, false);
    // The number is used first and advanced afterwards: 99999 still appears in a name, and the
    // load after it gets 0 instead of 100000.
    EXPECT_STREQ("puppet_99999", m_Actor->GetModel()->GetName());
    m_Actor->ReloadModel("puppet/puppet.kwo", nullptr, 0x20000, false);
    EXPECT_STREQ("puppet_0", m_Actor->GetModel()->GetName());
}

// Runs without the fixture, so there are no animation or resource managers. A null element leaves
// the component without a model, and the calls below must cope with that.
TEST(ActorComponentWithoutModel, AnswersItsDefaults)
{
    game::CAsset asset;
    CComponentActor* actor = asset.AddComponent<CComponentActor>();
    actor->Load(nullptr);
    EXPECT_EQ(nullptr, actor->GetModel());
    EXPECT_TRUE(actor->IsAnimationFinished(0));
    EXPECT_EQ(1, actor->GetAnimationLength(KCRC32String("run")));
    EXPECT_FLOAT_EQ(1.0f, actor->GetAnimationSpeed(0));
    EXPECT_FALSE(actor->IsVisible());
    EXPECT_EQ(0u, actor->GetLayerAnimation(0));
    actor->PlayAnimation(0, KCRC32String("run"), true, 1.0f, 0);
    actor->SetNodeVisible("arm", false);
    // A request to hide a node is dropped when there is no model, not kept for one that is loaded
    // later.
    EXPECT_EQ(0u, actor->GetHiddenNodeCount());
    Kavu::CAabb box;
    // The return value says whether there are bounds; the box is not to be read after false.
    EXPECT_FALSE(actor->GetModelBounds(box));
}

} // namespace
