// game.CAssetVideoSpriteActor over a stand-in actor handed out by the
// registry: the class table and its parent, "StartAnimation" with every kind
// of argument, "StopAnimation" with and without arguments, the placeholder,
// and the refusals of other classes and of an actor gone with its level.
#include "jx_script_classes/asset/script_registries.h"
#include "jx_script_classes/asset/script_video_sprite_actor.h"
#include "tests/support/script_asset_fixture.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/registry/game_class_registry.h"

namespace
{

using namespace game;
using ScriptClassesTest::ScriptAssets;

// An actor under the class's name that records its calls: the class
// binding knows actors by their class id and level role only.
class CStandInVideoSpriteActor : public CAsset, public ILevelVideoSpriteActor
{
public:
    static CAsset* Create() { return new CStandInVideoSpriteActor(); }
    u32 GetClassId() const override { return AssetClass::kVideoSpriteActor; }
    const char* GetClassName() const override { return "CAssetVideoSpriteActor"; }
    // Its own id, or whatever CAsset accepts; the GetAssetID calls below rely on the object still
    // counting as a plain asset.
    bool IsA(u32 id) const override { return id == AssetClass::kVideoSpriteActor || CAsset::IsA(id); }
    void StartAnimation(const char* name, bool loop) override
    {
        // Writes name and loop flag as one text, so ('run', true) is recorded as "run loop" and a
        // test can compare both at once.
        m_Calls.push_back(std::string(name) + (loop ? " loop" : " once"));
    }
    void StopAnimation() override { m_Calls.push_back("stop"); }

    std::vector<std::string> m_Calls;
};

class VideoSpriteActorClass : public ScriptAssets
{
protected:
    // Sets up two assets: the actor, in the registry and named "13:1", and an activable named
    // "13:2" that is left out of it. The Lua global a is the actor, fetched by position 0.
    void SetUp() override
    {
        ScriptAssets::SetUp();
        // Registered once per process through the static local, and before Create, which needs the
        // name.
        static const u32 registered =
            CClassRegistry::Register("CAssetVideoSpriteActor", &CStandInVideoSpriteActor::Create);
        (void)registered;
        m_Actor = Create<CStandInVideoSpriteActor>("CAssetVideoSpriteActor", 51);
        m_Actor->SetNetworkId(ParseAssetId("13:1"), 0);
        m_Registry.Add(m_Actor);
        // Serves the refusal test: reachable by reference, but no video sprite actor.
        Create<CAsset>("CAssetActivable", 52)->SetNetworkId(ParseAssetId("13:2"), 0);
        Run("a = game.CVideoSpriteActorManager.GetInstance():GetVideoSpriteActor(0)");
    }
    void TearDown() override
    {
        // The registry is a member and outlives TearDown, so the actor is taken out of its list
        // before the base fixture ends.
        m_Registry.Remove(m_Actor);
        ScriptAssets::TearDown();
    }

    // Constructed with the fixture, so it is already the live registry when SetUp asks Lua for it.
    CVideoSpriteActorManager m_Registry;
    CStandInVideoSpriteActor* m_Actor = nullptr;
};

TEST_F(VideoSpriteActorClass, TheClassTableHasItsTwoMethodsItsPlaceholderAndTheAssetAsParent)
{
    EXPECT_EQ((std::vector<std::string>{"StartAnimation", "StopAnimation"}),
              MethodNames<KScript::SVideoSpriteActorBinding>());
    EXPECT_TRUE(EachMethodHasOneOverload<KScript::SVideoSpriteActorBinding>());
    EXPECT_EQ("game__CAsset", Text("game__CAssetVideoSpriteActor.__ParentName"));
    EXPECT_TRUE(Bool("game.CAssetVideoSpriteActor == game__CAssetVideoSpriteActor and "
                     "type(rawget(game__CAssetVideoSpriteActor, 'StartAnimation')) == 'function' and "
                     "type(rawget(game__CAssetVideoSpriteActor, 'StopAnimation')) == 'function'"));
    // The registry hands out its element under the actor's class, so no Cast is needed, unlike for
    // a plain CAsset.
    EXPECT_TRUE(Bool("getmetatable(a) == game__CAssetVideoSpriteActor.__instmetatable")) << "the registry's element";
    EXPECT_EQ(51.0, Number("a:GetAssetID()")) << "through the parent chain";
    // Writes and reads in one chunk: the assignment is accepted but the name still comes back.
    EXPECT_EQ("__dummy", Text("(function() a.__dummy = 5 return a.__dummy end)()"));
    EXPECT_TRUE(IsNil("game__CAssetVideoSpriteActor.__dummy"));
}

TEST_F(VideoSpriteActorClass, StartAnimationTakesTheNameAsTextAndTheLoopAsLuaTruth)
{
    // Numbers are taken as text, so 1 plays "1" and 2.5 plays "2.5". The loop follows Lua truth,
    // where 0 is true and nil or a missing argument is false. A table, nil or no name at all gives
    // no text, and the call stops before the actor.
    const struct
    {
        const char* m_Call;
        const char* m_Played; // null: nothing reaches the actor
    } calls[] = {
        {"a:StartAnimation('run', true)", "run loop"},
        {"a:StartAnimation('run', false)", "run once"},
        {"a:StartAnimation(1, false)", "1 once"},
        {"a:StartAnimation(2.5, true)", "2.5 loop"},
        {"a:StartAnimation('run', 1)", "run loop"},
        {"a:StartAnimation('run', 0)", "run loop"},
        {"a:StartAnimation('run', nil)", "run once"},
        {"a:StartAnimation('run')", "run once"},
        {"a:StartAnimation('run', true, 'extra')", "run loop"},
        {"a:StartAnimation({}, true)", nullptr},
        {"a:StartAnimation(nil, true)", nullptr},
        {"a:StartAnimation()", nullptr},
        {"game.CVideoSpriteActorManager.GetInstance():GetVideoSpriteActor('13:1'):StartAnimation('jump', true)",
         "jump loop"},
    };
    for (const auto& c : calls)
    {
        SCOPED_TRACE(c.m_Call);
        // Cleared before each call so that a row sees its own calls alone.
        m_Actor->m_Calls.clear();
        Run(c.m_Call);
        // Comparing the whole list also catches a call that reaches the actor twice.
        EXPECT_EQ(c.m_Played != nullptr ? std::vector<std::string>{c.m_Played} : std::vector<std::string>{},
                  m_Actor->m_Calls);
    }
    // With no result of its own, the call gives back its last argument, here the loop flag true.
    EXPECT_TRUE(Bool("(function() local r = a:StartAnimation('run', true) return r == true end)()"))
        << "nothing pushed: the call hands back the top of the stack";
}

TEST_F(VideoSpriteActorClass, StopAnimationIgnoresItsArguments)
{
    // The last form is a dot call with the instance passed by hand, equal to a colon call without
    // arguments.
    for (const char* call :
         {"a:StopAnimation()", "a:StopAnimation(1, 'x')", "game.CAssetVideoSpriteActor.StopAnimation(a)"})
    {
        m_Actor->m_Calls.clear();
        Run(call);
        EXPECT_EQ(std::vector<std::string>{"stop"}, m_Actor->m_Calls) << call;
    }
}

TEST_F(VideoSpriteActorClass, AnotherClassOrAnActorGoneIsLeftAlone)
{
    // The registry's reference getter hands out any asset as an actor.
    Run("o = game.CVideoSpriteActorManager.GetInstance():GetVideoSpriteActor('13:2') "
        "o:StartAnimation('run', true) o:StopAnimation()");
    // Shows that o is a real instance of the other asset, so the silence of the two calls above
    // comes from the guard and not from a nil value.
    EXPECT_EQ(52.0, Number("o:GetAssetID()"));
    int stranger = 0;
    Push<KScript::SVideoSpriteActorBinding>("stranger", &stranger);
    Run("stranger:StartAnimation('run', true) stranger:StopAnimation()");
    // Neither the wrong class nor the address of a plain int led to a call on the real actor.
    EXPECT_TRUE(m_Actor->m_Calls.empty());
    // A kept instance outlives its level; the sanitizer builds would see a
    // use of the actor gone.
    m_Registry.Remove(m_Actor);
    // From here a holds the address of a destroyed actor, and m_Actor must not be read again.
    m_Manager.reset();
    Run("a:StartAnimation('run', true) a:StopAnimation()");
    // A refused call still leaves the arguments on the stack, so it returns true just like a
    // successful one. Scripts can't use the result to learn whether the animation started.
    EXPECT_TRUE(Bool("a:StartAnimation('run', true) == true"));
}

} // namespace
