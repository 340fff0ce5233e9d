// The player and root API: the per-player definition cache, fonts kept
// across reloads, keys and mouse, viewport, and the teardown of a movie
// (reference cycles broken, outliving objects left empty).
#include "host/swf/tests/support/swf_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace JxHost::Swf;
using namespace JxHost::Swf::TestSupport;

namespace
{

// Every test gets a newly installed host and the same good movie under "menu.swf", so loading that
// name twice in one test shows what a player keeps between loads.
class SwfPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallHost();
        Files()["menu.swf"] = Movie("timeline.swf");
    }
};

// Counts live instances so a test can see cycles were broken.
class Tracked : public Object
{
public:
    Tracked() { ++s_Alive; }
    ~Tracked() override { --s_Alive; }
    // Goes up in the constructor and down in the destructor, so 0 means every instance was
    // destroyed and not just let go by the test.
    static int s_Alive;
};
int Tracked::s_Alive = 0;

} // namespace

TEST_F(SwfPlayer, ReloadReusesTheDefinitionWithAFreshRoot)
{
    Ref<Player> player = Player::Create();
    Ref<Root> first = player->LoadMovie("menu.swf");
    ASSERT_TRUE(first);
    first->Advance(0);
    // Moves the first root off frame 0, so that the second root starting at 0 shows the playing
    // state is not shared along with the definition.
    first->GotoFrame(3);
    Ref<Font> font = Font::CreateEmpty("buttons");
    // Serves as a mark on the definition: the movie has no font under this id, as the second
    // player's definition shows, so finding it after a reload means the same definition came back.
    first->Def()->AddFont(0xFFFE, font.Get());

    Ref<Root> second = player->LoadMovie("menu.swf");
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Def(), second->Def());
    EXPECT_EQ(second->Def()->GetFont(0xFFFE), font.Get());
    EXPECT_EQ(second->Def()->GetFont(0xFFFE)->Name(), "buttons");
    EXPECT_EQ(second->Def()->GetFont(0xFFFD), nullptr);
    EXPECT_EQ(second->CurrentFrame(), 0);
    // The second root has not been advanced, so nothing is placed yet.
    EXPECT_TRUE(second->RootClip()->DisplayList().empty());
    EXPECT_EQ(second->GetPlayer(), player.Get());

    // Another player has its own cache.
    Ref<Player> other = Player::Create();
    Ref<Root> third = other->LoadMovie("menu.swf");
    ASSERT_TRUE(third);
    EXPECT_NE(third->Def(), first->Def());
    EXPECT_EQ(third->Def()->GetFont(0xFFFE), nullptr);
}

// Bad bytes, an unknown name and null each give an empty reference. The same player must then load
// "late.swf" once its bytes are good, which would not work if the failure were kept under that
// name.
TEST_F(SwfPlayer, AFailedLoadIsNotCached)
{
    Ref<Player> player = Player::Create();
    Files()["late.swf"] = "not a movie";
    EXPECT_FALSE(player->LoadMovie("late.swf"));
    EXPECT_FALSE(player->LoadMovie("missing.swf"));
    EXPECT_FALSE(player->LoadMovie(nullptr));
    Files()["late.swf"] = Movie("timeline.swf");
    EXPECT_TRUE(player->LoadMovie("late.swf"));
}

TEST_F(SwfPlayer, ReleasingTheRootBreaksReferenceCycles)
{
    Ref<Player> player = Player::Create();
    Ref<Root> root = player->LoadMovie("menu.swf");
    ASSERT_TRUE(root);
    root->Advance(0);
    Clip* rootClip = root->RootClip();
    Ref<Clip> a = rootClip->ChildByName("a")->AsClip();
    {
        // The local references end with this block, so from then on the two objects are kept alive
        // by their own cycles and by the clip.
        Ref<Object> self(new Tracked());
        self->SetOwner(root.Get());
        self->SetMember("me", self);             // an object holding itself
        self->SetMember("clip", Value(a.Get())); // and a clip that holds it back
        a->SetMember("back", self);
        a->SetMember("up", rootClip); // a child holding the root clip
        rootClip->SetMember("self", rootClip);
        Ref<Object> proto(new Tracked());
        proto->SetOwner(root.Get());
        // A lookup that follows prototypes would go round this loop for ever unless it is bounded.
        // Asking for a name that nobody has must come back with false.
        proto->SetPrototype(proto.Get()); // a prototype loop
        Value v;
        EXPECT_FALSE(proto->GetMember("nothing", v));
        self->SetPrototype(proto.Get());
    }
    // One self and one proto: both survive the block, so the drop to 0 below is the work of
    // releasing the root.
    EXPECT_EQ(Tracked::s_Alive, 2);
    root.Reset();
    EXPECT_EQ(Tracked::s_Alive, 0);
    // The engine's own reference outlives the movie: a valid, empty clip.
    EXPECT_TRUE(a->IsRemoved());
    EXPECT_EQ(a->GetRoot(), nullptr);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_TRUE(a->DisplayList().empty());
    Value v;
    // The clip has lost its script members and also built-in ones such as _x.
    EXPECT_FALSE(a->GetMember("back", v));
    EXPECT_FALSE(a->GetMember("_x", v));
    // These two calls have no result to check; they only have to return on a clip that has no
    // root.
    a->GotoFrame(1);
    a->SetMember("x", 1.0);
}

TEST_F(SwfPlayer, RootsOutliveTheirPlayer)
{
    Ref<Player> player = Player::Create();
    // The global object now holds itself, so the player is released with a cycle in its own data.
    player->Global()->SetMember("XML", Value(player->Global()));
    Ref<Root> root = player->LoadMovie("menu.swf");
    ASSERT_TRUE(root);
    root->Advance(0);
    player.Reset();
    // The root's link to its player is cleared, not left dangling, and the calls below run without
    // one.
    EXPECT_EQ(root->GetPlayer(), nullptr);
    root->Advance(1.0);
    root->GotoFrame(0);
    EXPECT_EQ(root->CurrentFrame(), 0);
    root->Display();
}

TEST_F(SwfPlayer, KeysMouseViewportAndSettings)
{
    Ref<Player> player = Player::Create();
    // One key stays down and one is released. The last key is still 37 after its release, so it is
    // kept apart from the set of keys held down.
    player->NotifyKey(13, true);
    player->NotifyKey(37, true);
    player->NotifyKey(37, false);
    EXPECT_TRUE(player->IsKeyDown(13));
    EXPECT_FALSE(player->IsKeyDown(37));
    EXPECT_EQ(player->LastKey(), 37);
    int user = 0;
    player->SetUserPointer(&user);
    EXPECT_EQ(player->UserPointer(), &user);
    player->SetWorkFolder("/menus/flash/");
    EXPECT_EQ(player->WorkFolder(), "/menus/flash/");
    // Null means no translation, both when no translator is set, as here, and when the translator
    // declines a text, as with "plain" below.
    EXPECT_EQ(player->TranslateText("x1A"), nullptr);
    player->SetTextTranslator([](const char* text) -> const char* { return text[0] == 'x' ? "Start" : nullptr; });
    EXPECT_STREQ(player->TranslateText("x1A"), "Start");
    EXPECT_EQ(player->TranslateText("plain"), nullptr);

    Ref<Root> root = player->LoadMovie("menu.swf");
    ASSERT_TRUE(root);
    int x, y, w, h;
    // Until a viewport is set, its size is the movie's own frame, 320 by 240.
    root->DisplayViewport(&x, &y, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    root->SetDisplayViewport(10, 20, 1280, 720);
    root->DisplayViewport(&x, &y, &w, &h);
    EXPECT_EQ(x + y + w + h, 10 + 20 + 1280 + 720);
    root->NotifyMouse(5, 6, 1);
    int mx, my, buttons;
    root->MouseState(&mx, &my, &buttons);
    EXPECT_EQ(mx + my + buttons, 12);
}

TEST(SwfValue, Conversions)
{
    struct Case
    {
        Value value;
        const char* text;
    } cases[] = {
        {Value(3.0), "3"},
        {Value(-0.0), "0"},
        {Value(0.1), "0.1"},
        {Value(1.0 / 3), "0.333333333333333"},
        {Value(1e21), "1e+21"},
        {Value(std::nan("")), "NaN"},
        {Value(1.0 / 0.0), "Infinity"},
        {Value(-1.0 / 0.0), "-Infinity"},
        {Value(true), "true"},
        {Value(), "undefined"},
        {Value::Null(), "null"},
        {Value("txt"), "txt"},
    };
    // Numbers print with up to 15 significant digits, so 1/3 gives fifteen threes and 0.1 stays
    // short. Negative zero loses its sign.
    for (const Case& c : cases)
        EXPECT_EQ(c.value.ToString(), c.text);
    // Spaces around a number are skipped, but a trailing letter makes the whole text NaN instead
    // of 12. As a truth value only the length of a string counts, so "0" is true.
    EXPECT_DOUBLE_EQ(Value(" 12.5 ").ToNumber(), 12.5);
    EXPECT_TRUE(std::isnan(Value("12a").ToNumber()));
    EXPECT_TRUE(std::isnan(Value().ToNumber()));
    EXPECT_FALSE(Value("").ToBoolean());
    EXPECT_TRUE(Value("0").ToBoolean());
    EXPECT_FALSE(Value(std::nan("")).ToBoolean());
}

TEST(SwfValue, NativeCallsOnlyCallFunctions)
{
    // Answers -1 unless exactly two arguments arrive, so the 5 below shows that both were passed
    // on, 2 + 3.
    Ref<Object> fn(new NativeFunction(
        [](NativeCall& call)
        { call.m_Result = call.m_Args.size() == 2 ? call.m_Args[0].ToNumber() + call.m_Args[1].ToNumber() : -1.0; }));
    EXPECT_EQ(Object::Call(Value(fn), Value(), {Value(2.0), Value(3.0)}).ToNumber(), 5);
    Ref<Object> plain(new Object());
    // Calling something that is not a function, be it a plain object or a string, gives undefined
    // and raises no error.
    EXPECT_TRUE(Object::Call(Value(plain), Value(), {}).IsUndefined());
    EXPECT_TRUE(Object::Call(Value("fn"), Value(), {}).IsUndefined());
}
