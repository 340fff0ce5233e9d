// Text XML documents: what the reader accepts, entities, values, paths,
// editing and the indented writer.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The length is passed along, so the text is not measured by its terminator. The string is gone on
// return, and the nodes must not depend on it.
bool ParseText(CKXmlNodeRaw& doc, const std::string& text)
{
    CKStrUTF8 s;
    s.AssignUTF8(text.data(), u32(text.size()));
    return doc.Parse(s);
}

// The checks are EXPECT because ASSERT needs a function without a result. The buffer holds 1 MiB,
// and the file size cuts the answer to what was written.
std::string SavedText(const CKXmlNodeRaw& doc)
{
    CKMemoryFile out;
    EXPECT_TRUE(out.Create(1 << 20, eWrite, 0, "out.xml"));
    EXPECT_TRUE(doc.Save(&out));
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetFileSize());
}

bool LoadBytes(CKXmlNodeRaw& doc, const std::string& bytes)
{
    CKMemoryFile file;
    std::string copy = bytes;
    if (!file.OpenMemory(&copy[0], u32(copy.size()), u32(copy.size()), eRead, 0, "in.xml"))
        return false;
    return doc.Load(&file);
}

// A marker for "not there" keeps a missing attribute apart from an empty one. A null node is
// accepted, so the result of GetChild can be passed straight in.
std::string Attr(const CKXmlNode* node, const char* name)
{
    CKStrUTF8 s;
    if (!node || !node->GetAttribute(name, s))
        return "<none>";
    return std::string(s.GetText(), s.GetByteCount());
}

// Unlike Attr, this needs a node that exists; a null one would be dereferenced.
std::string Value(const CKXmlNode* node)
{
    CKStrUTF8 s;
    node->GetValue(s);
    return std::string(s.GetText(), s.GetByteCount());
}
} // namespace

TEST(XmlRaw, AcceptsOnlyTheSmallDialect)
{
    struct SCase
    {
        const char* m_Text;
        bool m_Parses;
    };
    // Blanks are allowed around "=" and before the end of a start tag, but not inside an end tag.
    // "<!-->" does not count as a whole comment, since its dashes cannot both open and close it.
    // Reading stops when the root closes, so anything may follow it, while text before it is
    // refused.
    const SCase cases[] = {
        {"<?xml version=\"1.0\"?>\n<!-- one --><!--two-->\r\n<r/>", true},
        {"<?xml\tversion=\"1.0\"?><r/>", true},
        {" <?xml version=\"1.0\"?><r/>", false}, // the declaration must start the text
        {"<?xml version=\"1.0\"", false},
        {"<r a='1'/>", false},
        {"<r a=\"1/>", false},
        {"<r a/>", false},
        {"<r a=1/>", false},
        {"<r a = \"1\"\tb=\"2\" />", true},
        {"<r><a></r>", false},
        {"<r></r >", false},
        {"<r>", false},
        {"<r>text", false},
        {"<r><a/>", false},
        {"<!-- x --><r/>", true},
        {"<!--><r/>", false},
        {"<!-- x", false},
        {"<r><!--></r>", false},
        {"text<r/>", false},
        {"", false},
        {"   \r\n", false},
        {"<r></r>whatever follows <", true},
        {"<r>< /></r>", false}, // no name
        {"<>x</>", false},
        {"<r>< /a/></r>", false},     // would be written as an end tag
        {"<r>< !--a--/></r>", false}, // would be written as a comment
        {"<?xml\n a=\"1\"/>", false}, // would be written as the declaration
        {"<?xml/>", false},
        {"<r>\n\t<a>x</a>\n\t<!--c-->\n</r>", true},
    };
    for (const SCase& c : cases)
    {
        CKXmlNodeRaw doc;
        EXPECT_EQ(ParseText(doc, c.m_Text), c.m_Parses) << c.m_Text;
    }
}

TEST(XmlRaw, DecodesTheFiveEntitiesAndCutsAtUnknownOnes)
{
    struct SCase
    {
        const char* m_Escaped;
        const char* m_Decoded;
    };
    // Numeric references are dropped, not decoded: "a&#65;b&#x42;c" gives "abc". An unknown name,
    // or an ampersand with no entity behind it, ends the text there, so "a&foo;b" gives just "a".
    const SCase cases[] = {
        {"&lt;b&gt; &amp; &quot;c&quot;", "<b> & \"c\""},
        {"&amp;first", "&first"},
        {"it&apos;s", "it's"},
        {"a&#65;b&#x42;c", "abc"},
        {"a&foo;b", "a"},
        {"a&b", "a"},
        {"plain", "plain"},
    };
    for (const SCase& c : cases)
    {
        CKXmlNodeRaw doc;
        // The same text is used as attribute and as element content. The blanks around the content
        // must be trimmed for both to give the same result.
        ASSERT_TRUE(ParseText(doc, std::string("<r v=\"") + c.m_Escaped + "\">  " + c.m_Escaped + " </r>"))
            << c.m_Escaped;
        EXPECT_EQ(Attr(&doc, "v"), c.m_Decoded) << c.m_Escaped;
        EXPECT_EQ(Value(&doc), c.m_Decoded) << c.m_Escaped;
    }
}

TEST(XmlRaw, TheLongestTextRunIsTheValue)
{
    CKXmlNodeRaw doc;
    ASSERT_TRUE(ParseText(doc, "<r> a <c/>\n  longer\n<d/>short</r>"));
    // The trimmed runs are "a", "longer" and "short", with 1, 6 and 5 characters.
    EXPECT_EQ(Value(&doc), "longer");
    ASSERT_TRUE(ParseText(doc, "<r>xx<c/>yy</r>"));
    // Both runs have two characters, and the first one wins a tie.
    EXPECT_EQ(Value(&doc), "xx");
    // Text runs are not children; only the element "c" is counted.
    EXPECT_EQ(doc.GetChildCount(), 1u);
    ASSERT_TRUE(ParseText(doc, "<r>\xC3\xA9\xC3\xA9<c/>abc</r>")); // characters, not bytes
    // Two accented letters are four bytes but two characters, so the three characters of "abc" are
    // longer.
    EXPECT_EQ(Value(&doc), "abc");
}

TEST(XmlRaw, EveryTextHandedOutEndsAtItsByteCount)
{
    // Each name and value is followed in the source by more text: a blank,
    // '=', a quote, '/', '>', the '<' of the next tag, the "--" of a comment.
    CKXmlNodeRaw doc;
    ASSERT_TRUE(ParseText(doc, "<config version=\"3\">\n"
                               "  <video mode=\"high\"/><audio>loud</audio><!--note-->\n"
                               "  <title>a &amp; b</title><empty></empty>\n"
                               "</config>"));
    std::vector<const CKXmlNodeRaw*> nodes{&doc};
    for (const CKXmlNode* c = doc.GetFirstChild(); c; c = c->GetNextSibling())
        nodes.push_back(static_cast<const CKXmlNodeRaw*>(c));
    ASSERT_EQ(nodes.size(), 6u);
    std::vector<std::string> texts;
    for (const CKXmlNodeRaw* n : nodes)
    {
        // Pointers keep the strings in the document under test; copies might get a terminator of
        // their own.
        for (const CKStrUTF8* s : {&n->GetNameString(), &n->GetValueString()})
        {
            // A name still running into the source would measure too long: "config" would go on
            // with its attributes.
            EXPECT_EQ(std::strlen(s->GetText()), s->GetByteCount()) << s->GetText();
            texts.emplace_back(s->GetText());
        }
    }
    // Name and value alternate per node. The comment has its text in the name and an empty value.
    const std::vector<std::string> expected{"config", "", "video", "",      "audio", "loud",
                                            "note",   "", "title", "a & b", "empty", ""};
    EXPECT_EQ(texts, expected);
    // The attributes a node reads back are the whole values, cut nowhere else.
    EXPECT_EQ(Attr(&doc, "version"), "3");
    EXPECT_EQ(Attr(doc.GetChild("video"), "mode"), "high");
    EXPECT_EQ(doc.GetAttributeInt("version", 0), 3);
}

TEST(XmlRaw, PathsAndNamesMatchExactly)
{
    CKXmlNodeRaw doc;
    ASSERT_TRUE(ParseText(doc, "<r><!--video--><videos><mode w=\"0\"/></videos><video><mode w=\"1\"/></video>"
                               "<video><mode w=\"2\"/></video></r>"));
    // "videos" comes first in the document but is not taken for "video"; of the two real matches
    // the first one answers.
    EXPECT_EQ(Attr(doc.GetChild("video/mode"), "w"), "1");
    EXPECT_EQ(Attr(doc.GetChild(CKStrUTF8("videos/mode")), "w"), "0");
    EXPECT_EQ(doc.GetChild("video/none"), nullptr);
    EXPECT_EQ(doc.GetChild("Video"), nullptr);
    EXPECT_EQ(doc.GetChild("vid"), nullptr);
    // A comment keeps its text in the name but never matches a name.
    CKXmlNode* comment = doc.GetFirstChild();
    ASSERT_TRUE(comment->IsComment());
    CKStrUTF8 n;
    comment->GetName(n);
    EXPECT_STREQ(n.GetText(), "video");
    EXPECT_EQ(doc.GetChildCount("video"), 2u);
    // The comment is included in the plain count, together with "videos" and the two "video"
    // elements.
    EXPECT_EQ(doc.GetChildCount(), 4u);
    CKXmlNode* video = doc.GetChild("video");
    EXPECT_EQ(Attr(video->GetNextSiblingSameName()->GetChild("mode"), "w"), "2");
    EXPECT_EQ(video->GetNextSiblingSameName()->GetNextSibling(), nullptr);
    EXPECT_EQ(video->GetParent(), &doc);
    EXPECT_EQ(doc.GetNextSibling(), nullptr);
}

TEST(XmlRaw, NestingIsBoundedWithoutExhaustingTheStack)
{
    // Writes all the start tags and then all the end tags: a depth of 2 gives "<a><a></a></a>".
    auto nested = [](u32 depth)
    {
        std::string s;
        for (u32 i = 0; i < depth; ++i)
            s += "<a>";
        for (u32 i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };
    CKXmlNodeRaw doc;
    // The root is not counted as a level, so kMaxDepth elements may be nested below it. One more
    // fails, and so does a far deeper text, which must return false and not overflow the stack.
    EXPECT_TRUE(ParseText(doc, nested(CKXmlNodeRaw::kMaxDepth + 1)));
    EXPECT_FALSE(ParseText(doc, nested(CKXmlNodeRaw::kMaxDepth + 2)));
    EXPECT_FALSE(ParseText(doc, nested(200000)));
}

TEST(XmlRaw, LoadDetectsTheEncoding)
{
    CKXmlNodeRaw doc;
    // E9 followed by a quote is not valid UTF-8, so the bytes are read as Latin-1 and the letter
    // is stored as C3 A9.
    ASSERT_TRUE(LoadBytes(doc, "<r v=\"caf\xE9\"/>")); // Latin-1
    EXPECT_EQ(Attr(&doc, "v"), "caf\xC3\xA9");
    // FF FE is the byte order mark of little-endian UTF-16. Each ASCII character then becomes
    // itself and a zero byte, so "<" is 3C 00.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<r v=\"1\"/>"))
        utf16 += std::string(1, c) + '\0';
    ASSERT_TRUE(LoadBytes(doc, utf16));
    EXPECT_EQ(doc.GetAttributeInt("v", 0), 1);
    EXPECT_FALSE(LoadBytes(doc, ""));
    EXPECT_FALSE(doc.Load(nullptr));
}

TEST(XmlRaw, SavesIndentedAndLoadsBackTheSameTree)
{
    CKXmlNodeRaw doc;
    // The literal is split after \xA7 because the "a" that follows is a hex digit and would be
    // read as part of the escape.
    ASSERT_TRUE(ParseText(doc, "<config a=\"&lt;&amp;&quot;\">\n"
                               "  <!--keys-->\n"
                               "  <video width=\"1280\" height=\"720\"/>\n"
                               "  <language>fran\xC3\xA7"
                               "ais &amp; more</language>\n"
                               "  <mixed>text<inner/></mixed>\n"
                               "</config>"));
    const std::string saved = SavedText(doc);
    // Text is written directly after its start tag, so the child of "mixed" follows on the same
    // line with its own two tabs of indent.
    EXPECT_EQ(saved, "<config a=\"&lt;&amp;&quot;\">\r\n"
                     "\t<!--keys-->\r\n"
                     "\t<video width=\"1280\" height=\"720\"/>\r\n"
                     "\t<language>fran\xC3\xA7"
                     "ais &amp; more</language>\r\n"
                     "\t<mixed>text\t\t<inner/>\r\n\t</mixed>\r\n"
                     "</config>\r\n");
    CKXmlNodeRaw again;
    ASSERT_TRUE(ParseText(again, saved));
    // The tabs added after "text" are trimmed when it is read back, so a second save gives the
    // same bytes.
    EXPECT_EQ(SavedText(again), saved);
    EXPECT_FALSE(doc.Save(nullptr));
}

TEST(XmlRaw, EditingAttributesKeepsTheirOrder)
{
    CKXmlNodeRaw doc("video");
    doc.SetAttributeInt("width", 1280);
    doc.SetAttribute("vsync", "true");
    doc.SetAttributeBool("fullscreen", true);
    doc.SetAttributeHex("mask", 0xBEEF);
    doc.SetAttributeFloat("gamma", 1.5f, 2);
    // A negative number of decimals gives six of them, where 2 above gives "1.50".
    doc.SetAttributeFloat("scale", 0.25f, -1);
    doc.SetAttributeFourCC("code", 0x53574150);
    doc.SetAttributeInt("width", 800); // replaced in place
    EXPECT_EQ(SavedText(doc), "<video width=\"800\" vsync=\"true\" fullscreen=\"1\" mask=\"BEEF\" gamma=\"1.50\" "
                              "scale=\"0.250000\" code=\"SWAP\"/>\r\n");
    doc.RemoveAttribute("vsync");
    doc.RemoveAttribute("code");
    // Removing a name that is not there changes nothing.
    doc.RemoveAttribute("missing");
    EXPECT_EQ(doc.GetAttributeCount(), 5u);
    char buffer[16];
    // The two removals close the gaps: width, fullscreen, mask, gamma and scale are left, so scale
    // is now at 4 and fullscreen at 1.
    doc.GetAttributeName(4, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "scale");
    doc.GetAttributeValue(1, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "1");
    // Index 5 is one past the end and empties the buffer. The attribute added next takes exactly
    // that index.
    doc.GetAttributeValue(5, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    doc.SetAttribute("last", "x");
    doc.GetAttributeName(5, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "last");
}

TEST(XmlRaw, MovedAndCopiedNodesOutliveTheirSource)
{
    // Declared outside the block so that they live on after the source and its text are destroyed.
    CKXmlNodeRaw target("root");
    CKXmlNodeRaw copy;
    {
        CKXmlNodeRaw source;
        ASSERT_TRUE(ParseText(source, "<s><video w=\"1\"><mode>high</mode></video><keys k=\"2\"/></s>"));
        CKXmlNodeRaw* video = static_cast<CKXmlNodeRaw*>(source.GetChild("video"));
        // The node itself moves: the same pointer comes back, the source has one child fewer, and
        // the parent is now the target.
        EXPECT_EQ(target.AddChild(video), video);
        EXPECT_EQ(source.GetChildCount(), 1u);
        EXPECT_EQ(video->GetParent(), &target);
        // Taken after the move, so the copy has "keys" but no "video".
        copy.CopyFrom(source);
        // A node cannot become its own descendant.
        EXPECT_EQ(video->AddChild(&target), nullptr);
        EXPECT_EQ(video->AddChild(video), nullptr);
    }
    // The source text is gone; the moved and copied nodes hold their own.
    EXPECT_EQ(Value(target.GetChild("video/mode")), "high");
    EXPECT_EQ(Attr(target.GetChild("video"), "w"), "1");
    EXPECT_EQ(Attr(copy.GetChild("keys"), "k"), "2");
    // The copied child points to its new parent and not to the destroyed source.
    EXPECT_EQ(copy.GetChild("keys")->GetParent(), &copy);
    EXPECT_EQ(SavedText(target), "<root>\r\n\t<video w=\"1\">\r\n\t\t<mode>high</mode>\r\n\t</video>\r\n</root>\r\n");
}

TEST(XmlRaw, LongNumbersStillConvert)
{
    const std::string zeros(200, '0');
    CKXmlNodeRaw doc;
    // Two hundred zeros make each number longer than a small fixed buffer would hold, so a cut
    // would lose the digits that matter.
    ASSERT_TRUE(ParseText(doc, "<r f=\"" + zeros + "1,25\" i=\"-" + zeros + "42\" h=\"" + zeros + "1\"/>"));
    // A comma is accepted as the decimal separator.
    EXPECT_EQ(doc.GetAttributeFloat("f", 0), 1.25f);
    EXPECT_EQ(doc.GetAttributeInt("i", 0), -42);
    // Hex values are limited by digit count, not by size: the value is 1, but 201 digits give the
    // default.
    EXPECT_EQ(doc.GetAttributeHex("h", 7u), 7u); // more than 8 digits
}
