// The ActionScript interpreter: a movie of small scripts whose results are
// read back from the root's variables, natives, Key listeners, frame order,
// and the limits that keep a hostile movie from hanging or crashing us.
#include "host/swf/swf_action.h"
#include "host/swf/tests/support/swf_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace JxHost::Swf;
using namespace JxHost::Swf::TestSupport;

namespace
{

// What the latest call of the record native saw. It is global because a native is a plain function
// pointer and has no place for state of its own.
struct Recorded
{
    std::vector<Value::Type> m_Types;
    std::vector<std::string> m_Strings;
    Character* m_Target = nullptr;
    bool m_Construct = false;
    Player* m_Player = nullptr;
};
Recorded g_Recorded;

void RecordNative(NativeCall& call)
{
    // Starts from a blank record, so the arguments of an earlier call or test do not add up.
    g_Recorded = Recorded();
    for (const Value& v : call.m_Args)
    {
        g_Recorded.m_Types.push_back(v.GetType());
        g_Recorded.m_Strings.push_back(v.ToString());
    }
    g_Recorded.m_Target = call.m_Target;
    g_Recorded.m_Player = call.m_Player;
    call.m_Result = Value("ok");
}

// Returns an object of its own instead of filling the one in m_Self, so a test can tell that `new`
// yields the function's result. The construct member keeps whether the call came from `new`.
void MakerNative(NativeCall& call)
{
    Ref<Object> o(new Object());
    o->SetMember("kind", Value("native"));
    o->SetMember("construct", Value(call.m_IsConstruct));
    call.m_Result = Value(o);
}

// Loads script.swf into a fresh player for each test and lets its first frame run, so a test
// starts with the movie's variables already set.
class SwfAction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallHost();
        // The opener installed above finds this entry by name before it tries the disk.
        Files()["script.swf"] = Movie("script.swf");
        m_Player = Player::Create();
        // Both natives must be in place before the movie loads, since its scripts call them; added
        // later, the names would still be undefined when the first frame runs.
        m_Player->Global()->SetMember("record", Value(static_cast<Object*>(new NativeFunction(&RecordNative))));
        m_Player->Global()->SetMember("Maker", Value(static_cast<Object*>(new NativeFunction(&MakerNative))));
        m_Root = m_Player->LoadMovie("script.swf");
        ASSERT_TRUE(m_Root);
        m_Root->Advance(0);
    }

    // Reads a variable of the root clip. v starts out undefined, so an absent name gives an
    // undefined value and no failure.
    Value Var(const char* name)
    {
        Value v;
        m_Root->RootClip()->GetMember(name, v);
        return v;
    }

    // Declared before m_Root, so the fixture's reference to the root is released first and the
    // player is still there at that moment.
    Ref<Player> m_Player;
    Ref<Root> m_Root;
};

// Builds an action block from raw bytes.
std::shared_ptr<const ActionBlock> Block(const std::vector<u8>& bytes)
{
    // When Parse yields no records for input that is not empty, the raw bytes are put in all the
    // same, so a test reaches the interpreter's own checks as well as the parser's.
    auto block = std::make_shared<ActionBlock>();
    block->Parse(bytes.data(), bytes.size());
    if (block->m_Records.empty() && !bytes.empty())
    {
        // Parse refuses malformed code; the interpreter must cope with it anyway.
        block->m_Bytes = bytes;
    }
    return block;
}

} // namespace

// Checks type and text together, because text alone cannot tell the string "undefined" of lt_nan
// from a missing variable, nor the number 3 from the string "3".
TEST_F(SwfAction, ScriptResultsReadBackAsVariables)
{
    struct Row
    {
        const char* name;
        Value::Type type;
        const char* text;
    } rows[] = {
        {"c_tonum", Value::eNumber, "42"},
        {"c_nan", Value::eNumber, "NaN"},
        {"c_third", Value::eString, "0.333333333333333"},
        {"c_big", Value::eString, "1e+21"},
        {"c_bool", Value::eNumber, "2"},
        {"c_toint", Value::eNumber, "-3"},
        {"s_cat", Value::eString, "a1"},
        {"s_num", Value::eNumber, "3"},
        {"s_stradd", Value::eString, "12"},
        {"s_undef", Value::eString, "undefinedx"},
        {"eq_numstr", Value::eBoolean, "true"},
        {"eq_strict", Value::eBoolean, "false"},
        {"eq_nullundef", Value::eBoolean, "true"},
        {"eq_nullundef_strict", Value::eBoolean, "false"},
        {"eq_boolnum", Value::eBoolean, "true"},
        {"eq_nan", Value::eBoolean, "false"},
        {"lt_str", Value::eBoolean, "true"},
        {"lt_num", Value::eBoolean, "false"},
        {"lt_nan", Value::eString, "undefined"},
        {"gt", Value::eBoolean, "true"},
        {"bits", Value::eNumber, "5"},
        {"urshift", Value::eNumber, "15"},
        {"t_clip", Value::eString, "movieclip"},
        {"t_fn", Value::eString, "function"},
        {"t_null", Value::eString, "null"},
        {"cl_c", Value::eNumber, "2"},
        {"cl_d", Value::eNumber, "1"},
        {"cl_n", Value::eString, "undefined"},
        {"reg_sq", Value::eNumber, "49"},
        {"reg_preload", Value::eString, "root!"},
        {"args_len", Value::eNumber, "3"},
        {"proto_sum", Value::eNumber, "7"},
        {"proto_instanceof", Value::eBoolean, "true"},
        {"proto_own", Value::eBoolean, "false"},
        {"a_join", Value::eString, "1-2-3"},
        {"a_push", Value::eNumber, "4"},
        {"a_str", Value::eString, "1,2,3,4"},
        {"a_len", Value::eNumber, "10"},
        {"a_pop", Value::eNumber, "5"},
        {"fi_sum", Value::eNumber, "6"},
        {"fi_count", Value::eNumber, "3"},
        {"s_len", Value::eNumber, "5"},
        {"s_substr", Value::eString, "enu"},
        {"s_upper", Value::eString, "ABC"},
        {"s_split", Value::eNumber, "3"},
        {"s_indexof", Value::eNumber, "1"},
        {"s_charcode", Value::eNumber, "65"},
        {"s_from", Value::eString, "AB"},
        {"m_floor", Value::eNumber, "-3"},
        {"m_max", Value::eNumber, "9"},
        {"p_int", Value::eNumber, "31"},
        {"p_intpx", Value::eNumber, "12"},
        {"p_float", Value::eNumber, "35"},
        {"p_isnan", Value::eBoolean, "true"},
        {"n_string", Value::eString, "0.5"},
        {"nat", Value::eString, "ok"},
        {"kid_frame", Value::eNumber, "3"},
        {"kid_path", Value::eString, "_level0.kid"},
    };
    for (const Row& row : rows)
    {
        Value v = Var(row.name);
        EXPECT_EQ(v.GetType(), row.type) << row.name;
        EXPECT_EQ(v.ToString(), row.text) << row.name;
    }
    // Names are case-sensitive.
    EXPECT_TRUE(Var("C_TONUM").IsUndefined());
    EXPECT_EQ(m_Player->GetActionRunner() != nullptr, true);
    // No script was cut short, so the values above come from complete runs.
    EXPECT_EQ(static_cast<Interpreter*>(m_Player->GetActionRunner())->AbandonedCount(), 0);
}

TEST_F(SwfAction, NativesReceiveTheArgumentKindsAndNewTakesTheirObject)
{
    // Asserted, not just expected: the indexing below needs all six entries.
    ASSERT_EQ(g_Recorded.m_Types.size(), 6u);
    const Value::Type want[] = {Value::eNumber, Value::eString,    Value::eBoolean,
                                Value::eNull,   Value::eUndefined, Value::eObject};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(g_Recorded.m_Types[i], want[i]) << i;
    EXPECT_EQ(g_Recorded.m_Strings[0], "2.5");
    EXPECT_EQ(g_Recorded.m_Strings[1], "s");
    EXPECT_EQ(g_Recorded.m_Target, m_Root->RootClip());
    EXPECT_EQ(g_Recorded.m_Player, m_Player.Get());

    Object* made = Var("made").ToObject();
    ASSERT_NE(made, nullptr);
    Value kind, construct;
    made->GetMember("kind", kind);
    made->GetMember("construct", construct);
    EXPECT_EQ(kind.ToString(), "native");
    // m_IsConstruct is false by default, so this holds only if the interpreter set it before
    // invoking the native.
    EXPECT_TRUE(construct.ToBoolean());
}

// A press must reach the script within NotifyKey itself, as the variables are read right after it
// with no Advance in between. The release of 65 has no handler and leaves downs at 1, so the
// second press brings it to 2.
TEST_F(SwfAction, KeyListenersHearNotifyKeyAtOnce)
{
    m_Player->NotifyKey(65, true);
    EXPECT_EQ(Var("lastKey").ToString(), "65");
    EXPECT_TRUE(Var("isdown").ToBoolean());
    EXPECT_EQ(Var("downs").ToNumber(), 1);
    m_Player->NotifyKey(65, false); // no onKeyUp handler
    m_Player->NotifyKey(40, true);
    EXPECT_EQ(Var("lastKey").ToNumber(), 40);
    EXPECT_FALSE(Var("isdown").ToBoolean());
    EXPECT_EQ(Var("downs").ToNumber(), 2);

    // A listener of a movie that went away is not called.
    m_Root.Reset();
    // Var cannot be used from here on, as it goes through the released root; the emptied listener
    // list is the evidence instead.
    m_Player->NotifyKey(41, true);
    EXPECT_TRUE(static_cast<Interpreter*>(m_Player->GetActionRunner())->KeyListeners().empty());
}

TEST_F(SwfAction, EndlessLoopIsAbandonedAndTheNextFrameStillRuns)
{
    auto* in = static_cast<Interpreter*>(m_Player->GetActionRunner());
    m_Root->Advance(0.1); // frame 2: the loop
    // Frame 2 never finishes by itself, so Advance returns only because the interpreter gives the
    // script up, once, and logs it.
    EXPECT_EQ(in->AbandonedCount(), 1);
    EXPECT_FALSE(LogLines().empty());
    EXPECT_EQ(Var("ef").ToString(), "e");
    // The third frame turns "e" into "eae": its frame action adds "a", then onEnterFrame adds "e".
    // An abandoned script must not stop later frames or handlers.
    m_Root->Advance(0.1); // frame 3
    EXPECT_EQ(Var("after").ToNumber(), 1);
    // Frame actions run before onEnterFrame.
    EXPECT_EQ(Var("ef").ToString(), "eae");
    // Frames count from 0, so the third one is 2.
    EXPECT_EQ(m_Root->CurrentFrame(), 2);
    EXPECT_EQ(in->AbandonedCount(), 1);
}

TEST_F(SwfAction, RootTeardownBreaksTheCyclesScriptsMade)
{
    // Closures hold their activations, the activations the closures, the
    // prototypes their constructors: all of it goes with the movie.
    EXPECT_GT(m_Root->ObjectCount(), 10u);
    // A reference of the test's own keeps the object alive past the root, so that its emptied
    // state can be looked at.
    Ref<Object> counter(Var("c").ToObject());
    m_Root.Reset();
    ASSERT_TRUE(counter);
    EXPECT_TRUE(counter->Members().empty());
    // The function object outlives its movie here, and calling it then must give undefined.
    Value result = Object::Call(Value(counter), Value(), {}, m_Player.Get());
    EXPECT_TRUE(result.IsUndefined());
}

TEST_F(SwfAction, ScriptFunctionsAreCallableFromNativeCode)
{
    Value sq = Var("sq");
    ASSERT_TRUE(sq.IsObject());
    EXPECT_EQ(Object::Call(sq, Value(), {Value(12)}, m_Player.Get()).ToNumber(), 144);
    // Without a player the function's own movie is used.
    EXPECT_EQ(Object::Call(sq, Value(), {Value(3)}).ToNumber(), 9);
    // A number is no function, so Object::Call returns before it invokes anything.
    EXPECT_TRUE(Object::Call(Value(5), Value(), {}).IsUndefined());
}

TEST_F(SwfAction, TextFieldMembers)
{
    Ref<TextField> html(new TextField(m_Root.Get(), m_Root->RootClip(), 50, true));
    Ref<TextField> plain(new TextField(m_Root.Get(), m_Root->RootClip(), 51, false));
    m_Root->RootClip()->SetMember("title", Value(static_cast<Object*>(html.Get())));
    m_Root->RootClip()->SetMember("label", Value(static_cast<Object*>(plain.Get())));
    // title.htmlText = "<b>Go</b> &amp; win"; label.text = title.text; title._visible = false
    std::vector<u8> code;
    // Appends one push record for the given strings. Each string becomes a 0 byte, its characters
    // and the closing NUL. The payload is built apart from code because its length goes in front,
    // low byte first: push({"text"}) has a payload of 6 bytes and so appends 0x96, 6, 0 and those
    // 6.
    auto push = [&](std::initializer_list<const char*> strings)
    {
        std::vector<u8> payload;
        for (const char* s : strings)
        {
            payload.push_back(0);
            payload.insert(payload.end(), s, s + std::strlen(s) + 1);
        }
        code.push_back(0x96);
        code.push_back(u8(payload.size()));
        code.push_back(u8(payload.size() >> 8));
        code.insert(code.end(), payload.begin(), payload.end());
    };
    push({"title"});
    code.push_back(0x1C);
    push({"htmlText", "<b>Go</b> &amp; win"});
    code.push_back(0x4F);
    push({"label"});
    code.push_back(0x1C);
    // The member name goes on the stack before title is fetched, so that label and "text" already
    // wait under the value read from title.text.
    push({"text", "title"});
    code.push_back(0x1C);
    push({"text"});
    code.push_back(0x4E);
    code.push_back(0x4F);
    push({"title"});
    code.push_back(0x1C);
    push({"_visible"});
    // Pushes false, assigns it to title._visible and ends the block.
    code.insert(code.end(), {0x96, 2, 0, 5, 0, 0x4F, 0});
    m_Player->GetActionRunner()->RunActions(*m_Root->RootClip(), Block(code));
    // Text() has the markup stripped and the entity decoded, while HtmlText() returns the string
    // as it was set.
    EXPECT_EQ(html->Text(), "Go & win");
    EXPECT_EQ(html->HtmlText(), "<b>Go</b> &amp; win");
    EXPECT_EQ(plain->Text(), "Go & win");
    // Plain text read as HTML is escaped, so & comes back as an entity.
    EXPECT_EQ(plain->HtmlText(), "Go &amp; win");
    EXPECT_FALSE(html->Visible());
    // htmlText on a plain field keeps the markup as text.
    plain->SetHtmlText("<i>x</i>");
    EXPECT_EQ(plain->Text(), "<i>x</i>");
}

// Raw blocks that end early: the variable "r" set before the fault stays,
// "after" set behind it is never reached, and nothing crashes.
TEST_F(SwfAction, MalformedCodeEndsTheBlock)
{
    // push "r" 1; setvariable
    const std::vector<u8> setR = {0x96, 8, 0, 0, 'r', 0, 7, 1, 0, 0, 0, 0x1D};
    // push "after" 1; setvariable; end
    const std::vector<u8> setAfter = {0x96, 12, 0, 0, 'a', 'f', 't', 'e', 'r', 0, 7, 1, 0, 0, 0, 0x1D, 0};
    // Each fault sits behind setR, which is well formed. Jump offsets are signed 16-bit numbers,
    // low byte first, counted from the end of the jump: 0x4000 is 16384 bytes ahead, 0x8000 is
    // 32768 back, and 2 lands on the third byte of setAfter's push record. The last case claims
    // 0x7FFF, or 32767, bytes of payload and has one.
    struct Case
    {
        const char* what;
        std::vector<u8> fault;
    } cases[] = {
        {"jump past the end", {0x99, 2, 0, 0x00, 0x40}},
        {"jump before the start", {0x99, 2, 0, 0x00, 0x80}},
        {"jump into a record", {0x99, 2, 0, 2, 0}},
        {"push of a register a block lacks", {0x96, 2, 0, 4, 9}},
        {"store to a register a block lacks", {0x87, 1, 0, 200}},
        {"constant not in the pool", {0x96, 2, 0, 8, 3}},
        {"push cut short", {0x96, 3, 0, 7, 1, 0}},
        {"function body past the block", {0x9B, 5, 0, 'f', 0, 0, 0, 0xFF}},
        {"record longer than the block", {0x96, 0xFF, 0x7F, 0}},
    };
    auto* in = static_cast<Interpreter*>(m_Player->GetActionRunner());
    for (const Case& c : cases)
    {
        // Cleared for each case, or the r of the case before would satisfy the check.
        m_Root->RootClip()->DeleteMember("r");
        m_Root->RootClip()->DeleteMember("after");
        std::vector<u8> code = setR;
        code.insert(code.end(), c.fault.begin(), c.fault.end());
        // The overlong record stays last in its block, so its length runs past the end after a
        // single byte.
        if (std::string(c.what) != "record longer than the block")
            code.insert(code.end(), setAfter.begin(), setAfter.end());
        int before = in->AbandonedCount();
        in->RunActions(*m_Root->RootClip(), Block(code));
        EXPECT_EQ(Var("r").ToNumber(), 1) << c.what;
        EXPECT_TRUE(Var("after").IsUndefined()) << c.what;
        // Exactly one more: a fault is counted once, even though the block had code left to run.
        EXPECT_EQ(in->AbandonedCount(), before + 1) << c.what;
    }
}

TEST_F(SwfAction, LimitsOfDepthStackAndStrings)
{
    auto* in = static_cast<Interpreter*>(m_Player->GetActionRunner());
    // None of these blocks ends by itself. The recursion calls f again from its 12-byte body. The
    // push loop is 8 bytes of push and 5 of jump, so offset 0xFFF3, or -13, leads back to the
    // start. The doubling loop jumps back 7 bytes to the duplicate at offset 6, so the string
    // grows 1, 2, 4 and passes a million characters after 20 rounds.
    struct Case
    {
        const char* what;
        std::vector<u8> code;
    } cases[] = {
        // function f() { f(); } f();  (DefineFunction, then CallFunction)
        {"endless recursion", {0x9B, 6,   0, 'f',  0,    0, 0, 12, 0, 0x96, 8, 0, 7, 0,   0, 0,   0,
                               0,    'f', 0, 0x3D, 0x96, 8, 0, 7,  0, 0,    0, 0, 0, 'f', 0, 0x3D}},
        // loop: push 1; jump loop
        {"endless pushes", {0x96, 5, 0, 7, 1, 0, 0, 0, 0x99, 2, 0, 0xF3, 0xFF}},
        // push "x"; loop: pushduplicate; stringadd; jump loop (doubles the string)
        {"string doubling", {0x96, 3, 0, 0, 'x', 0, 0x4C, 0x21, 0x99, 2, 0, 0xF9, 0xFF}},
    };
    for (const Case& c : cases)
    {
        int before = in->AbandonedCount();
        in->RunActions(*m_Root->RootClip(), Block(c.code));
        EXPECT_EQ(in->AbandonedCount(), before + 1) << c.what;
    }
    // The log tells which limit fired: the count alone would also rise if the string case were
    // stopped merely as an endless loop. The lines gather over the three cases, so they are
    // searched once at the end.
    bool stackLogged = false, depthLogged = false, stringLogged = false;
    for (const std::string& line : LogLines())
    {
        stackLogged |= line.find("stack") != std::string::npos;
        depthLogged |= line.find("call depth") != std::string::npos;
        stringLogged |= line.find("string") != std::string::npos;
    }
    EXPECT_TRUE(stackLogged && depthLogged && stringLogged);
    // The interpreter is usable afterwards.
    EXPECT_EQ(Object::Call(Var("sq"), Value(), {Value(5)}, m_Player.Get()).ToNumber(), 25);
}

// Covers corner values: 0.1 + 0.2 prints as 0.3 at 15 digits but keeps its exact number, 1e15 is
// the first whole number to switch to exponent form, and "0x10" reads as 16 since strtod accepts
// hexadecimal. The empty string gives NaN, not 0.
TEST(SwfValue, ConversionsOfTheValueTypes)
{
    struct Row
    {
        Value v;
        const char* text;
        double number; // NaN: NaN
        bool boolean;
    } rows[] = {
        {Value(), "undefined", NAN, false},
        {Value::Null(), "null", NAN, false},
        {Value(true), "true", 1, true},
        {Value(0.1 + 0.2), "0.3", 0.1 + 0.2, true},
        {Value(-0.0), "0", 0, false},
        {Value(1e15), "1e+15", 1e15, true},
        {Value(123456789012.0), "123456789012", 123456789012.0, true},
        {Value(NAN), "NaN", NAN, false},
        {Value(-HUGE_VAL), "-Infinity", -HUGE_VAL, true},
        {Value(""), "", NAN, false},
        {Value("0x10"), "0x10", 16, true},
        {Value(" 2.5e1 "), " 2.5e1 ", 25, true},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(r.v.ToString(), r.text);
        double n = r.v.ToNumber();
        // NaN is unequal to itself, so those rows need isnan in place of EXPECT_EQ.
        if (std::isnan(r.number))
            EXPECT_TRUE(std::isnan(n)) << r.text;
        else
            EXPECT_EQ(n, r.number) << r.text;
        EXPECT_EQ(r.v.ToBoolean(), r.boolean) << r.text;
    }
    // Setting index 2 makes the array three long, and the two gaps print as empty. "1e0" is an
    // ordinary member name; taken as index 1, it would show between the commas.
    Ref<ArrayObject> a(new ArrayObject());
    a->SetMember("2", Value("c"));
    a->SetMember("1e0", Value("not an index"));
    EXPECT_EQ(Value(a).ToString(), ",,c");
    // An index this large must not grow the array, or it would ask for four billion elements.
    a->SetMember("4000000000", Value(1));
    EXPECT_EQ(a->Elements().size(), 3u);
}
