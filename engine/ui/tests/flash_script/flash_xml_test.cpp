// The XML class: documents from texts and files as script objects (names,
// values, attributes, children and their parents, the computed members),
// load with onLoad, parseXML, and the refusals: empty and malformed texts,
// missing files, paths that leave the data root.
#include "tests/support/flash_test_support.h"
#include "ui/flash_script/jx_flash_xml.h"

namespace Swf = JxHost::Swf;

namespace
{

// Reads a test document from the folder named by JX_UI_TESTS_DIR, or from "tests" below the
// working directory when the variable is not set.
std::string Fixture(const char* name)
{
    const char* tests = std::getenv("JX_UI_TESTS_DIR");
    return flashtest::ReadFile(std::string(tests != nullptr ? tests : "tests") + "/flash_script/xml/" + name);
}

// Gives undefined for a missing member and also when the value is no object. Calls can therefore
// be nested to walk down a document, and a wrong step fails a comparison instead of crashing.
Swf::Value Member(const Swf::Value& object, const char* name)
{
    Swf::Value out;
    if (object.ToObject() != nullptr)
    {
        object.ToObject()->GetMember(name, out);
    }
    return out;
}

class FlashXml : public flashtest::CFlashFixture
{
protected:
    void SetUp() override
    {
        flashtest::CFlashFixture::SetUp();
        m_Root.Write("flash/items.xml", Fixture("items.xml"));
        m_Root.Write("flash/long_attribute.xml", Fixture("long_attribute.xml"));
        // Lies at the data root itself. A path resolver that merely stopped at the root, instead
        // of refusing to climb past it, would find this file and make the movie's climbing load
        // succeed.
        m_Root.Write("outside.xml", std::string("<secret/>"));
        m_Player = &Player("xml.swf");
    }
    // Calls a native as a method of self, with the movie's root clip as target. Constructor, load,
    // parse and loaded all go through here, so the tests need no script of their own.
    Swf::Value Call(Swf::NativeFunctionPtr fn, const Swf::Value& self, std::vector<Swf::Value> args)
    {
        Swf::NativeCall call;
        call.m_Player = m_Player->GetKitPlayer();
        call.m_Target = m_Player->GetRoot()->RootClip();
        call.m_Self = self;
        call.m_Args = std::move(args);
        fn(call);
        return call.m_Result;
    }
    Swf::Value New(std::vector<Swf::Value> args = {})
    {
        return Call(&FlashXmlConstructor, Swf::Value(), std::move(args));
    }
    // A failed load is reported with its path, but the object is returned all the same, so the
    // checks in the calling test fail after it as well.
    Swf::Value Loaded(const char* path)
    {
        Swf::Value xml = New();
        EXPECT_TRUE(Call(&FlashXmlLoad, xml, {path}) == Swf::Value(true)) << path;
        return xml;
    }

    CKFlashPlayer* m_Player = nullptr;
};

TEST_F(FlashXml, ALoadedDocumentIsMemberZeroATextsIsOneLevelDown)
{
    const Swf::Value loaded = Loaded("items.xml");
    EXPECT_TRUE(Member(Member(loaded, "0"), "nodeName") == Swf::Value("items"));
    EXPECT_TRUE(Member(loaded, "nodeName") == Swf::Value(""));
    EXPECT_TRUE(Member(loaded, "length") == Swf::Value(1));

    // A document made from a text has a nameless wrapper as member 0 and its root element below
    // that, so items is reached by "0", "0" here and by a single "0" after a load.
    const Swf::Value text = New({"<items><item/></items>"});
    const Swf::Value wrapper = Member(text, "0");
    EXPECT_TRUE(Member(wrapper, "nodeName") == Swf::Value(""));
    EXPECT_TRUE(Member(Member(wrapper, "0"), "nodeName") == Swf::Value("items"));
    EXPECT_TRUE(Member(Member(Member(wrapper, "0"), "0"), "nodeName") == Swf::Value("item"));
    // No methods on an object made from a text.
    EXPECT_TRUE(Member(text, "load").IsUndefined());
    // Only an object constructed without arguments carries load and the other methods.
    EXPECT_TRUE(Member(New(), "load").ToObject()->IsFunction());
}

TEST_F(FlashXml, ChildrenValuesAndAttributesAsTheScriptSeesThem)
{
    const Swf::Value document = Member(Loaded("items.xml"), "0");
    EXPECT_TRUE(Member(document, "length") == Swf::Value(3));
    EXPECT_TRUE(Member(Member(document, "attributes"), "title") == Swf::Value("Demo"));
    const Swf::Value first = Member(document, "0");
    EXPECT_TRUE(Member(Member(first, "attributes"), "text") == Swf::Value("x1037001"));
    EXPECT_TRUE(Member(first, "nodeValue").IsUndefined());
    // Text over two lines is no value; text on one line is.
    EXPECT_TRUE(Member(Member(document, "1"), "nodeValue").IsUndefined());
    const Swf::Value third = Member(document, "2");
    EXPECT_TRUE(Member(third, "nodeValue") == Swf::Value("one line"));
    EXPECT_TRUE(Member(third, "parentNode") == document);
    // childNodes is the element itself, which already carries its children as members "0", "1" and
    // so on together with their length.
    EXPECT_TRUE(Member(document, "childNodes") == document);
    EXPECT_TRUE(Member(document, "firstChild") == first);
    // An element without children: its value.
    EXPECT_TRUE(Member(third, "firstChild") == Swf::Value("one line"));
    EXPECT_TRUE(Member(document, "3").IsUndefined());
}

TEST_F(FlashXml, AttributesKeepAtMost4095Bytes)
{
    const Swf::Value node = Member(Loaded("long_attribute.xml"), "0");
    const Swf::Value value = Member(Member(node, "attributes"), "value");
    ASSERT_TRUE(value.IsString());
    // The cut keeps the beginning: byte 4095 has index 4094, and 4094 mod 10 is 4, the digit
    // checked next.
    EXPECT_EQ(4095u, value.StringSize());
    EXPECT_EQ('4', value.ToString().back()); // the 4095th digit of 0123456789...
}

TEST_F(FlashXml, LoadedIsFalseUntilAParseOrLoadWorks)
{
    const Swf::Value xml = New();
    // False for a new object and still false after a load that failed; only the load that works
    // turns it to true.
    EXPECT_TRUE(Call(&FlashXmlLoaded, xml, {}) == Swf::Value(false));
    EXPECT_TRUE(Call(&FlashXmlLoad, xml, {"missing.xml"}) == Swf::Value(false));
    EXPECT_TRUE(Call(&FlashXmlLoaded, xml, {}) == Swf::Value(false));
    EXPECT_TRUE(Call(&FlashXmlLoad, xml, {"items.xml"}) == Swf::Value(true));
    EXPECT_TRUE(Call(&FlashXmlLoaded, xml, {}) == Swf::Value(true));
    // A failed parse still gives an object, with the members of an empty root.
    for (const char* bad : {"", "<unclosed>", "just text <"})
    {
        const Swf::Value empty = New({bad});
        ASSERT_TRUE(empty.IsObject()) << bad;
        EXPECT_TRUE(Member(empty, "length") == Swf::Value(0)) << bad;
        EXPECT_TRUE(Member(empty, "nodeName") == Swf::Value("")) << bad;
    }
    // A value that is no text is taken as it is.
    EXPECT_TRUE(New({Swf::Value(5)}) == Swf::Value(5));
}

TEST_F(FlashXml, ParseXmlMakesANewObjectAndLeavesItsOwn)
{
    const Swf::Value xml = Loaded("items.xml");
    const Swf::Value before = Member(xml, "0");
    // Parsing through an object that already holds a document shows both halves of the rule: the
    // result is a new object, with the same nameless wrapper as any text, and the old document
    // stays the very same one.
    const Swf::Value parsed = Call(&FlashXmlParse, xml, {"<list><entry/></list>"});
    ASSERT_TRUE(parsed.IsObject());
    EXPECT_FALSE(parsed == xml);
    EXPECT_TRUE(Member(Member(Member(parsed, "0"), "0"), "nodeName") == Swf::Value("list"));
    EXPECT_TRUE(Member(xml, "0") == before);
    EXPECT_TRUE(Member(Member(xml, "0"), "nodeName") == Swf::Value("items"));
    // Without a text there is no result at all, whereas the constructor hands a value that is no
    // text back as it is.
    EXPECT_TRUE(Call(&FlashXmlParse, xml, {}).IsUndefined());
    EXPECT_TRUE(Call(&FlashXmlParse, xml, {3}).IsUndefined());
}

TEST_F(FlashXml, PathsThatLeaveTheDataRootAreRefused)
{
    struct SCase
    {
        const char* m_Folder;
        const char* m_Path;
        const char* m_Result; // null: refused
    };
    // From /menus/flash/ two steps up reach the root, so ../../common/x.xml is still allowed and
    // one step more is refused. Backslashes count as separators, and a drive letter or a leading
    // double slash is refused even without any "..".
    const SCase cases[] = {
        {"/menus/flash/", "items.xml", "/menus/flash/items.xml"},
        {"/menus/flash/", "sub/../items.xml", "/menus/flash/items.xml"},
        {"/menus/flash/", "../../common/x.xml", "/common/x.xml"},
        {"/menus/flash/", "../../../etc/passwd", nullptr},
        {"", "Z:/etc/passwd", nullptr},
        {"", "//server/share/x.xml", nullptr},
        {"flash/", "..\\..\\..\\x.xml", nullptr},
    };
    for (const SCase& c : cases)
    {
        char out[KFILE_MAX_PATH];
        const bool made = CKFlashXml::MakeLoadPath(c.m_Folder, c.m_Path, out, sizeof out);
        EXPECT_EQ(c.m_Result != nullptr, made) << c.m_Path;
        // The buffer is read only after a success; for a refused path its content does not matter.
        if (made && c.m_Result != nullptr)
        {
            EXPECT_STREQ(c.m_Result, out);
        }
    }
}

TEST_F(FlashXml, TheMoviesScriptLoadsItsListAndItsOnLoadRuns)
{
    // SetUp only creates the player. The script runs with this first update, so the variables
    // below do not exist before it.
    m_Player->Update(0);
    Swf::Clip* root = m_Player->GetRoot()->RootClip();
    const auto var = [&](const char* name)
    {
        Swf::Value v;
        root->GetMember(name, v);
        return v;
    };
    EXPECT_TRUE(var("load_result") == Swf::Value(true));
    // Set by the movie's onLoad from the list it loaded: the same three children that the tests
    // above find in items.xml.
    EXPECT_TRUE(var("loaded_items") == Swf::Value(3));
    EXPECT_TRUE(var("load_arg") == Swf::Value(true));
    EXPECT_TRUE(var("success") == Swf::Value(true));
    // "../../outside.xml" climbs above the data root from "flash/": refused,
    // and its onLoad does not run again.
    EXPECT_TRUE(var("climb_result") == Swf::Value(false));
    EXPECT_TRUE(var("load_calls") == Swf::Value(1));
    EXPECT_TRUE(Member(Member(var("text"), "0"), "0").IsObject());
}

TEST_F(FlashXml, AChildLetGoOfByItsParentReadsParentNodeZero)
{
    // Declared outside the block so that it outlives the document, whose last handle is dropped at
    // the closing brace. A child does not keep its parent alive.
    Swf::Value child;
    {
        const Swf::Value document = Member(Loaded("items.xml"), "0");
        child = Member(document, "2");
        // While the block still holds the document, the child finds it. Afterwards the member
        // reads 0, not undefined and not a dead object.
        EXPECT_TRUE(Member(child, "parentNode") == document);
    }
    // The document went with its XML object: no cycle kept it.
    EXPECT_TRUE(Member(child, "parentNode") == Swf::Value(0));
}

} // namespace
