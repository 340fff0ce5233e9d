// Animation sequences over a model double: tracks read from text XML, the
// node's pose between two positions, Lua conditions, pause and resume, and
// the tracks that would divide by zero, lack their animation, or never start.
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/animation/kavu_animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace
{

// Animations by name, made on first use; textures by key.
class CSequenceModelDouble : public game::ISequenceModel
{
public:
    // Names that begin with "missing" give null, which is how a test asks for an animation the
    // model lacks. Any other name gives the same pointer each time, so a test can fetch by name
    // the very animation a track is using.
    Kavu::CAnimation* FindAnimation(const char* name) override
    {
        if (std::string(name).rfind("missing", 0) == 0)
            return nullptr;
        // Indexing the map creates an empty slot for a new name, which is then filled. The double
        // owns the animation through the unique_ptr and callers get a plain pointer.
        auto& slot = m_Animations[name];
        if (!slot)
            slot = std::make_unique<Kavu::CAnimation>();
        return slot.get();
    }
    // There is one diffuse texture whatever name is asked for, so a test can read m_Diffuse
    // directly to see what was last set.
    u32 GetDiffuseTexture(const char*) override { return m_Diffuse; }
    void SetDiffuseTexture(const char*, u32 key) override { m_Diffuse = key; }
    // The hash itself serves as the key, so a named texture is found without registering any.
    u32 FindTexture(u32 hash) override { return hash; }

    std::map<std::string, std::unique_ptr<Kavu::CAnimation>> m_Animations;
    u32 m_Diffuse = 77;
};

// The model and the manager are fixture members while the sequences are locals of the test bodies,
// so both outlive every sequence that points to them.
class AnimationSequence : public ::testing::Test
{
protected:
    // Wraps the tracks in a root element, parses the text and hands the tree to the sequence.
    // Every single quote is turned into a double one, so a script inside an attribute cannot use
    // either. A failed parse only returns from this helper; the test body goes on with no tracks
    // read.
    void Read(game::CAnimationSequence& sequence, const std::string& tracks)
    {
        // The tracks are written with single quotes for the test's sake.
        std::string text = "<sequences>" + tracks + "</sequences>";
        std::replace(text.begin(), text.end(), '\'', '"');
        // The tree is gone when the helper returns, while the tests go on using the tracks, so a
        // track cannot keep pointers into it.
        CKXmlNodeRaw root;
        ASSERT_TRUE(root.Parse(CKStrUTF8(text.c_str())));
        sequence.ReadTracks(&root);
    }

    CSequenceModelDouble m_Model;
    game::CAnimationSequenceManager m_Manager;
};

// The first track gives only a name and shows the defaults; the second overrides them. Using the
// animation's own duration is on by default, which is why the timed tests switch it off.
TEST_F(AnimationSequence, TracksTakeTheirDefaults)
{
    game::CAnimationSequence sequence(&m_Manager, &m_Model);
    Read(sequence, "<sequence name='walk'/><sequence name='missing' duration='300' speed='1.5' weight='0.5'"
                   " lua_condition_script='x == 1' use_animation_duration='false' stop_animation_at_end='false'/>");
    ASSERT_EQ(2u, sequence.GetTrackCount());
    const game::SSequenceTrack& a = sequence.GetTrack(0);
    EXPECT_EQ(m_Model.m_Animations["walk"].get(), a.m_Animation);
    EXPECT_FLOAT_EQ(0.0f, a.m_Speed);
    EXPECT_FLOAT_EQ(1.0f, a.m_Weight);
    EXPECT_TRUE(a.m_StopAnimationAtEnd);
    EXPECT_TRUE(a.m_UseAnimationDuration);
    EXPECT_FALSE(a.m_Loop);
    const game::SSequenceTrack& b = sequence.GetTrack(1);
    // A missing animation does not drop the track: it stays in the list with a null pointer and
    // its other attributes read.
    EXPECT_EQ(nullptr, b.m_Animation);
    EXPECT_EQ(300, b.m_Duration);
    EXPECT_FLOAT_EQ(1.5f, b.m_Speed);
    // The condition is placed after "return" in a Lua function, so it has to be an expression and
    // not a statement.
    EXPECT_EQ("function sequenceCheck () return x == 1 end", b.m_ConditionScript);
    // A sequence is listed as stopped with the manager before it is ever played.
    EXPECT_TRUE(m_Manager.IsStopped(&sequence));
}

TEST_F(AnimationSequence, PositionFollowsTheTrackAndTheNextTrackStarts)
{
    game::CAnimationSequence sequence(&m_Manager, &m_Model);
    Read(sequence, "<sequence name='a' duration='2000' use_animation_duration='false' use_position_interpolation='true'"
                   " start_pos_x='0' start_pos_y='0' end_pos_x='10' end_pos_y='4'/>"
                   "<sequence name='b' duration='100' use_animation_duration='false'/>");
    sequence.Play(false);
    EXPECT_EQ(game::CAnimationSequence::ePlaying, sequence.GetState());
    EXPECT_TRUE(m_Manager.IsPlaying(&sequence));
    Kavu::CAnimation* a = m_Model.m_Animations["a"].get();
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_FLOAT_EQ(0.0f, a->GetSpeed()); // no speed given: the animation stands
    m_Manager.Update(500);
    // 500 of 2000 is a quarter of the way, and a quarter of 10 is 2.5.
    EXPECT_FLOAT_EQ(2.5f, sequence.GetPosition().x);
    EXPECT_FLOAT_EQ(0.0f, sequence.GetPosition().y);
    // The track's y goes to the node's z axis, a quarter of 4 being 1, while the node's own y
    // stays 0.
    EXPECT_FLOAT_EQ(1.0f, sequence.GetPosition().z);
    // The total is now 2100, past the track's 2000. The position stops at the end point instead of
    // overshooting, and the second track becomes current.
    m_Manager.Update(1600);
    EXPECT_FLOAT_EQ(10.0f, sequence.GetPosition().x);
    EXPECT_FLOAT_EQ(4.0f, sequence.GetPosition().z);
    EXPECT_EQ(1u, sequence.GetCurrentTrack());
    EXPECT_FALSE(a->IsPlaying()); // stopped at the end of its track
    // The second track lasts 100 and nothing follows it, so without looping the sequence stops.
    m_Manager.Update(100);
    EXPECT_EQ(game::CAnimationSequence::eStopped, sequence.GetState());
    EXPECT_TRUE(m_Manager.IsStopped(&sequence));
}

TEST_F(AnimationSequence, PauseAndResumeHoldTheRunningAnimations)
{
    game::CAnimationSequence sequence(&m_Manager, &m_Model);
    Read(sequence, "<sequence name='a' duration='1000' use_animation_duration='false'/>");
    sequence.Play(false);
    m_Manager.Update(200);
    m_Manager.PauseAll();
    Kavu::CAnimation* a = m_Model.m_Animations["a"].get();
    // The pause reaches the animation itself and not just the sequence's clock.
    EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, a->GetState());
    m_Manager.Update(5000); // nothing moves while paused
    // Had the 5000 counted, the track of 1000 would have ended; the clock goes on from 200 to 500
    // after the resume.
    EXPECT_EQ(200u, sequence.GetElapsed());
    m_Manager.ResumeAll();
    EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, a->GetState());
    m_Manager.Update(300);
    EXPECT_EQ(500u, sequence.GetElapsed());
}

TEST_F(AnimationSequence, TracksThatCannotRunStillEnd)
{
    // Duration 0: the track stands at its end at once.
    {
        game::CAnimationSequence sequence(&m_Manager, &m_Model);
        // With no duration given, the share of the path covered cannot be worked out as elapsed
        // over duration. The first update puts the node at the end point, 3, and finishes the
        // track.
        Read(sequence, "<sequence name='a' use_animation_duration='false' use_position_interpolation='true'"
                       " end_pos_x='3'/>");
        sequence.Play(false);
        m_Manager.Update(16);
        EXPECT_FLOAT_EQ(3.0f, sequence.GetPosition().x);
        EXPECT_EQ(game::CAnimationSequence::eStopped, sequence.GetState());
    }
    // An animation the model lacks: nothing plays, the track ends by its
    // duration, even where the animation's length was to be used.
    {
        game::CAnimationSequence sequence(&m_Manager, &m_Model);
        Read(sequence, "<sequence name='missing1' duration='100'/>");
        sequence.Play(false);
        // The running count is about animations, so it is 0 here even though the sequence is
        // playing.
        EXPECT_EQ(0u, sequence.GetRunningCount());
        // The end is inclusive: at 99 the track still runs, and at exactly 100 it is over.
        m_Manager.Update(99);
        EXPECT_EQ(game::CAnimationSequence::ePlaying, sequence.GetState());
        m_Manager.Update(1);
        EXPECT_EQ(game::CAnimationSequence::eStopped, sequence.GetState());
    }
    // No tracks at all (a file that did not open), looping or not.
    for (bool loop : {false, true})
    {
        game::CAnimationSequence sequence(&m_Manager, &m_Model);
        EXPECT_FALSE(sequence.Load("no/such/sequence.xmc"));
        // With looping on there is no track to return to, so Play has to give up at once instead
        // of searching for one without end.
        sequence.Play(loop);
        EXPECT_EQ(game::CAnimationSequence::eStopped, sequence.GetState());
        EXPECT_TRUE(m_Manager.IsStopped(&sequence));
    }
}

// Adds a Lua state shared by the manager and the test, so that a test can look at globals set by a
// track's script.
class AnimationSequenceScripts : public AnimationSequence
{
protected:
    void SetUp() override
    {
        m_State = std::make_unique<KScript::CScriptState>(KMemory::GetCurrentAllocator());
        m_Manager.SetScriptState(m_State.get());
    }
    // The state is a member of this derived fixture and is destroyed before the manager in the
    // base, so the manager has to let go of it first.
    void TearDown() override { m_Manager.SetScriptState(nullptr); }
    // Evaluates a Lua expression by putting "return" before it and gives the result as a boolean.
    bool Global(const char* expression)
    {
        KScript::CScriptValue v;
        KScript::RunScriptString((std::string("return ") + expression).c_str(), m_State.get(), v);
        return v.GetBoolean();
    }
    std::unique_ptr<KScript::CScriptState> m_State;
};

// Three ways for a condition not to hold: false, the number 1, which Lua itself would treat as
// true, and an expression that raises an error. With no track able to start, a looping sequence
// must stop after trying them and not go round for ever.
TEST_F(AnimationSequenceScripts, FalseConditionsEndPlayStoppedLoopingOrNot)
{
    for (bool loop : {false, true})
    {
        game::CAnimationSequence sequence(&m_Manager, &m_Model);
        Read(sequence, "<sequence name='a' check_condition='true' lua_condition_script='false'/>"
                       "<sequence name='b' check_condition='true' lua_condition_script='1'/>"
                       "<sequence name='c' check_condition='true' lua_condition_script='nil + 1'/>");
        sequence.Play(loop);
        EXPECT_EQ(game::CAnimationSequence::eStopped, sequence.GetState()) << loop;
        EXPECT_TRUE(m_Manager.IsStopped(&sequence));
        EXPECT_EQ(0u, sequence.GetRunningCount());
    }
}

TEST_F(AnimationSequenceScripts, TrueConditionStartsTheTrackAndItsScriptRuns)
{
    game::CAnimationSequence sequence(&m_Manager, &m_Model);
    Read(sequence, "<sequence name='a' check_condition='true' lua_condition_script='false'/>"
                   "<sequence name='b' duration='50' use_animation_duration='false' check_condition='true'"
                   " lua_condition_script='1 == 1' use_lua_script='true' lua_script='started = true'/>");
    sequence.Play(false);
    EXPECT_EQ(game::CAnimationSequence::ePlaying, sequence.GetState());
    // Play passes over the first track by itself; no update is needed to reach the second.
    EXPECT_EQ(1u, sequence.GetCurrentTrack());
    EXPECT_TRUE(Global("started == true"));
    EXPECT_TRUE(m_Model.m_Animations["b"]->IsPlaying());
}

TEST_F(AnimationSequence, CustomTextureIsPutBackAtTheTrackEnd)
{
    game::CAnimationSequence sequence(&m_Manager, &m_Model);
    Read(sequence, "<sequence name='a' duration='10' use_animation_duration='false' use_custom_texture='true'"
                   " texture_name='screen'/>");
    const u32 custom = sequence.GetTrack(0).m_Texture;
    EXPECT_NE(0u, custom);
    // The texture to put back is already recorded when the track is read, before anything plays.
    EXPECT_EQ(77u, sequence.GetTrack(0).m_SavedTexture);
    sequence.Play(false);
    EXPECT_EQ(custom, m_Model.m_Diffuse);
    m_Manager.Update(10);
    EXPECT_EQ(77u, m_Model.m_Diffuse);
}

// Leaving the scope destroys a sequence that is still looping. It has to leave both of the
// manager's lists, or the manager would keep a dangling pointer, and stop its animation, which
// belongs to the model and lives on.
TEST_F(AnimationSequence, DestroyingASequenceLeavesTheManager)
{
    {
        game::CAnimationSequence sequence(&m_Manager, &m_Model);
        Read(sequence, "<sequence name='a' duration='1000' use_animation_duration='false'/>");
        sequence.Play(true);
        EXPECT_EQ(1u, m_Manager.GetPlayingCount());
    }
    EXPECT_EQ(0u, m_Manager.GetPlayingCount());
    EXPECT_EQ(0u, m_Manager.GetStoppedCount());
    EXPECT_FALSE(m_Model.m_Animations["a"]->IsPlaying());
}

} // namespace
