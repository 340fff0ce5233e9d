// The compiler's output, and the three XML readers answering alike: value
// rules from one table, and navigation over one document given as compiled,
// text and pugixml input.
#include "xmlc/xmlc.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_pugi.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Opens the bytes as a read-only memory file and loads the node from it. The cast only satisfies
// OpenMemory's non-const parameter. The file object dies on return, so the callers rely on a node
// staying usable without it.
bool LoadFrom(CKXmlNode& node, const void* bytes, size_t size, u32 flags = 0)
{
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<void*>(bytes), u32(size), u32(size), eRead, flags, "memory"))
        return false;
    return node.Load(&file);
}

// One text document loaded by all three readers.
struct SThree
{
    // Uses EXPECT, not ASSERT, because a fatal gtest assertion cannot return out of a constructor;
    // after a failure the remaining loads still run. The xml argument may be a temporary that dies
    // when construction ends, so the readers are queried after the source text is gone.
    explicit SThree(const std::string& xml)
    {
        std::string error;
        EXPECT_TRUE(XmlcCompile(xml.data(), xml.size(), m_Xmc, error)) << error;
        // Only this reader takes the compiled bytes; the other two parse the original text.
        EXPECT_TRUE(LoadFrom(m_Lite, m_Xmc.data(), m_Xmc.size()));
        EXPECT_TRUE(LoadFrom(m_Raw, xml.data(), xml.size()));
        EXPECT_TRUE(LoadFrom(m_Pugi, xml.data(), xml.size()));
    }
    // Declared before the readers, so the compiled bytes outlive m_Lite: members are destroyed in
    // reverse order.
    std::vector<u8> m_Xmc;
    CKXmlNodeLite m_Lite;
    CKXmlNodeRaw m_Raw;
    CKXmlNodePugi m_Pugi;
};

// Selects which typed getter Evaluate calls and how Expected encodes the answer.
enum EKind
{
    kBool,
    kInt,
    kHex,
    kFourCC,
    kFloat
};

// Expected results: "binary" for compiled and pugixml documents, "text" for
// the engine's text documents. D stands for "the caller's default".
struct SValueCase
{
    EKind m_Kind;
    const char* m_Value;
    double m_Binary;
    double m_Text;     // NAN-free: kDefault marks the default
    double m_TextUTF8; // with a CKStrUTF8 name (FourCC buffer of 14)
};

// Far outside the values in the table, so it cannot be mistaken for a real result. It is compared
// with ==, which a NaN would fail.
constexpr double D = 1e30;

// Row i becomes attribute "a<i>" of one element. The values are pasted into the XML unescaped, so
// a new row must not contain a quote, '<' or '&'. Two hex rows show the binary scan's limits:
// "12x4" stops at the x and gives 0x12, while "123456789" keeps only its last eight digits,
// 0x23456789.
const SValueCase kValueCases[] = {
    // bool: a leading digit means "greater than 0", else "true" in any case;
    // the text form takes any non-zero integer and "true"/"false" only.
    {kBool, "1", 1, 1, 1},
    {kBool, "2", 1, 1, 1},
    {kBool, "TRUE", 1, 1, 1},
    {kBool, "True", 1, 1, 1},
    {kBool, "0", 0, 0, 0},
    {kBool, "false", 0, 0, 0},
    {kBool, "yes", 0, D, D},
    {kBool, "-1", 0, 1, 1},
    {kBool, "12abc", 1, D, D},
    {kBool, "", 0, D, D},
    // int: leading digits vs. exactly an integer
    {kInt, "42", 42, 42, 42},
    {kInt, "-7", -7, -7, -7},
    {kInt, "12abc", 12, D, D},
    {kInt, "+5", 5, D, D},
    {kInt, " 3", 3, D, D},
    {kInt, "abc", 0, D, D},
    {kInt, "", 0, D, D},
    // hex: scan skipping a prefix vs. 1 to 8 bare digits
    {kHex, "ff", 255, 255, 255},
    {kHex, "1F", 31, 31, 31},
    {kHex, "0x10", 16, D, D},
    {kHex, "0x1F", 31, D, D},
    {kHex, "#1f", 31, D, D},
    {kHex, "zz", 0, D, D},
    {kHex, "12x4", 0x12, D, D},
    {kHex, "123456789", 0x23456789, D, D},
    // FourCC: most significant first; the text form upper-cases and limits
    // the length (4 with an 8-bit name, 14 with a CKStrUTF8 name)
    {kFourCC, "SWAP", 0x53574150, 0x53574150, 0x53574150},
    {kFourCC, "AB", 0x41420000, 0x41420000, 0x41420000},
    {kFourCC, "swap", 0x73776170, 0x53574150, 0x53574150},
    {kFourCC, "SWAPX", 0x53574150, D, 0x53574150},
    {kFourCC, "", 0, 0, 0},
    // float: the C conversion vs. digits with one '.' or ','
    {kFloat, "1.5", 1.5, 1.5, 1.5},
    {kFloat, "-2.25", -2.25, -2.25, -2.25},
    {kFloat, ".5", 0.5, 0.5, 0.5},
    {kFloat, "3,5", 3, 3.5, 3.5},
    {kFloat, "1e3", 1000, D, D},
    {kFloat, "abc", 0, D, D},
};

// Each default differs from the results the table lists for its kind, so a reader that falls back
// to the default cannot pass as one that parsed the value, or the reverse.
const s32 kIntDefault = -777;
const u32 kHexDefault = 0xDEAD;
const u32 kFourCCDefault = 0x44464C54;
// Exactly representable in binary, so it survives the trip through f32 to double and still
// compares equal.
const f32 kFloatDefault = -9.5f;

// Evaluates one case on one reader; bool cases answer the pair (result with
// default false, result with default true) as 10 * a + b.
template <class TName> double Evaluate(const CKXmlNode& node, const TName& name, EKind kind)
{
    switch (kind)
    {
    case kBool:
        // A parsed value ignores the default, giving 0 for false and 11 for true. A value that
        // falls back gives false, then true, which is 1. One call alone could not tell a parsed
        // false from a default of false.
        return 10 * node.GetAttributeBool(name, false) + node.GetAttributeBool(name, true);
    case kInt:
        return node.GetAttributeInt(name, kIntDefault);
    case kHex:
        return node.GetAttributeHex(name, kHexDefault);
    case kFourCC:
        return node.GetAttributeFourCC(name, kFourCCDefault);
    case kFloat:
        return node.GetAttributeFloat(name, kFloatDefault);
    }
    return 0;
}

// Turns a table entry into the number Evaluate returns for the same outcome, so that the two can
// be compared exactly.
double Expected(double v, EKind kind)
{
    // The same pair encoding as in Evaluate: 1 when the default comes through, otherwise 0 or 11.
    if (kind == kBool)
        return v == D ? 1 : 11 * v;
    // Floats are narrowed to f32 first because the reader returns f32; a table value such as 0.1
    // would otherwise differ from the answer in its low bits.
    if (v != D)
        return kind == kFloat ? double(f32(v)) : v;
    switch (kind)
    {
    case kInt:
        return kIntDefault;
    case kHex:
        return kHexDefault;
    case kFourCC:
        return kFourCCDefault;
    case kFloat:
        return kFloatDefault;
    // Only kBool could arrive here, and it has already been answered above.
    default:
        return 0;
    }
}
} // namespace

// Puts all the cases into one element, so each reader loads once and is then asked for the
// attributes by their generated names.
TEST(XmlReaders, ValueRulesTableOnAllThreeReaders)
{
    std::string xml = "<values";
    for (size_t i = 0; i < JX_ARRAY_COUNT(kValueCases); ++i)
        xml += " a" + std::to_string(i) + "=\"" + kValueCases[i].m_Value + "\"";
    xml += "/>";
    SThree docs(xml);
    // The text reader must stay last: the loop recognises it by index 2 when it picks the expected
    // column. The names below follow the same order.
    const CKXmlNode* readers[] = {&docs.m_Lite, &docs.m_Pugi, &docs.m_Raw};
    const char* names[] = {"compiled", "pugixml", "text"};
    for (size_t i = 0; i < JX_ARRAY_COUNT(kValueCases); ++i)
    {
        const SValueCase& c = kValueCases[i];
        const std::string name = "a" + std::to_string(i);
        // The same name as a CKStrUTF8 selects the other getter overload. For "SWAPX" on the text
        // reader that changes the answer from the default to the first four letters.
        const CKStrUTF8 utf8Name(name.c_str());
        for (int r = 0; r < 3; ++r)
        {
            const bool text = r == 2;
            // Adds the reader and the value to a failure message, which would otherwise show only
            // two numbers.
            SCOPED_TRACE(std::string(names[r]) + " reader, value \"" + c.m_Value + "\"");
            EXPECT_EQ(Evaluate(*readers[r], name.c_str(), c.m_Kind), Expected(text ? c.m_Text : c.m_Binary, c.m_Kind));
            EXPECT_EQ(Evaluate(*readers[r], utf8Name, c.m_Kind), Expected(text ? c.m_TextUTF8 : c.m_Binary, c.m_Kind));
        }
    }
    // A missing attribute gives the default everywhere.
    for (const CKXmlNode* r : readers)
    {
        EXPECT_EQ(r->GetAttributeInt("missing", 5), 5);
        EXPECT_TRUE(r->GetAttributeBool("missing", true));
        EXPECT_EQ(r->GetAttributeHex("missing", 7u), 7u);
        EXPECT_EQ(r->GetAttributeFloat("missing", 2.5f), 2.5f);
    }
}

namespace
{
// The enemy stands between objects so that walks by name have something to skip, the second layer
// is empty, and the title mixes an entity with a non-ASCII letter. The indentation between
// elements must not show up as children or as text.
const char kLevel[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!-- a level -->\n"
                      "<level name=\"forest\" place=\"For\xC3\xAAt\" music=\"track01\">\n"
                      "  <layer id=\"1\" depth=\"0.5\">\n"
                      "    <object type=\"tree\" x=\"10\" y=\"20\"/>\n"
                      "    <object type=\"rock\" x=\"30\" y=\"40\"/>\n"
                      "    <enemy kind=\"bat\"/>\n"
                      "    <object type=\"tree\" x=\"50\" y=\"60\"/>\n"
                      "  </layer>\n"
                      "  <layer id=\"2\"/>\n"
                      "  <title>For\xC3\xAAt &amp; lac</title>\n"
                      "  <video><mode width=\"1280\"/></video>\n"
                      "</level>\n";

std::string AttributeText(const CKXmlNode* node, const char* name)
{
    char buffer[64];
    if (!node || !node->GetAttributeText(name, buffer, sizeof(buffer)))
        return "<none>";
    return buffer;
}

// The answers of one reader to a fixed list of queries, as text.
std::vector<std::string> Queries(const CKXmlNode& root)
{
    std::vector<std::string> a;
    CKStrUTF8 s;
    a.push_back(root.GetAttribute("place", s) ? s.GetText() : "<none>");
    a.push_back(std::to_string(root.GetAttributeCount()));
    a.push_back(std::to_string(root.GetChildCount()) + "/" + std::to_string(root.GetChildCount("layer")));
    // From here on the found nodes are used without null checks, so the queries suit only a
    // document with the elements of kLevel.
    const CKXmlNode* layer = root.GetChild("layer");
    a.push_back(AttributeText(layer, "id"));
    // Named and total counts differ because of the enemy: "3/4".
    a.push_back(std::to_string(layer->GetChildCount("object")) + "/" + std::to_string(layer->GetChildCount()));
    // Children in order, then the walk by same name.
    std::string walk;
    for (const CKXmlNode* c = layer->GetFirstChild(); c; c = c->GetNextSibling())
        walk += AttributeText(c, "type") + AttributeText(c, "kind") + ",";
    a.push_back(walk);
    walk.clear();
    // Starts at the first object and has to step over the enemy, giving 10, 30, 50.
    for (const CKXmlNode* c = layer->GetChild("object"); c; c = c->GetNextSiblingSameName())
        walk += AttributeText(c, "x") + ",";
    a.push_back(walk);
    const CKXmlNode* enemy = layer->GetChild("enemy");
    // The search goes forward only: from the enemy it finds the object at x=50, not the two before
    // it.
    a.push_back(AttributeText(enemy->GetNextSibling("object"), "x"));
    // The starting node does not count as its own sibling, so the only enemy finds nothing.
    a.push_back(enemy->GetNextSibling("enemy") ? "found" : "null");
    // The second layer, the missing and wrongly cased names.
    const CKXmlNode* layer2 = layer->GetNextSiblingSameName();
    a.push_back(AttributeText(layer2, "id"));
    a.push_back(layer2->GetFirstChild() ? "child" : "null");
    a.push_back(layer2->GetChild("object") ? "child" : "null");
    // Names are case-sensitive, so "Layer" does not find "layer".
    a.push_back(root.GetChild("Layer") ? "found" : "null");
    a.push_back(root.GetChild("LEVEL") ? "found" : "null");
    // The root has no sibling, even though a comment and a declaration precede it in the source.
    a.push_back(root.GetNextSibling() ? "sibling" : "null");
    // The last child has no next sibling.
    const CKXmlNode* video = root.GetChild("video");
    a.push_back(video->GetNextSibling() ? "sibling" : "null");
    a.push_back(AttributeText(video->GetChild("mode"), "width"));
    // Element text, UTF-8 and 8-bit.
    const CKXmlNode* title = root.GetChild(CKStrUTF8("title"));
    // The string is built from the byte count, so the comparison covers the whole stored length
    // and does not stop at a terminator.
    title->GetValue(s);
    a.push_back(std::string(s.GetText(), s.GetByteCount()));
    char latin1[32];
    a.push_back(title->GetValueText(latin1, sizeof(latin1), '?') ? latin1 : "<no fit>");
    // The title has 11 characters in Latin-1 and needs 12 bytes with its terminator, so a buffer
    // of 11 is one too small and the call must fail.
    a.push_back(title->GetValueText(latin1, 11, '?') ? "fits" : "<no fit>");
    // s still holds the title here. The expected "[]" therefore also shows that reading an element
    // without text empties the string.
    layer->GetValue(s);
    a.push_back("[" + std::string(s.GetText(), s.GetByteCount()) + "]");
    return a;
}
} // namespace

// Compares the readers with each other and then with a fixed list, because agreement alone would
// not reveal a mistake common to all three.
TEST(XmlReaders, SameDocumentAnswersTheSameNavigationQueries)
{
    SThree docs(kLevel);
    const std::vector<std::string> lite = Queries(docs.m_Lite);
    EXPECT_EQ(lite, Queries(docs.m_Raw));
    EXPECT_EQ(lite, Queries(docs.m_Pugi));
    // The entries follow the order of the push_back calls in Queries; a query added there needs
    // its answer at the same position here.
    const std::vector<std::string> expected = {
        "For\xC3\xAAt",   "3",        "4/2",  "1",    "3/4",  "tree<none>,rock<none>,<none>bat,tree<none>,",
        "10,30,50,",      "50",       "null", "2",    "null", "null",
        "null",           "null",     "null", "null", "1280", "For\xC3\xAAt & lac",
        "For\xEAt & lac", "<no fit>", "[]"};
    EXPECT_EQ(lite, expected);

    // Where the formats deliberately differ: names and parents are not kept
    // by compiled documents; pugixml counts the text node of an element.
    const CKXmlNode* liteTitle = docs.m_Lite.GetChild("title");
    const CKXmlNode* rawTitle = docs.m_Raw.GetChild("title");
    const CKXmlNode* pugiTitle = docs.m_Pugi.GetChild("title");
    // The compiled node record has a parent index, yet this reader answers null for it.
    EXPECT_EQ(liteTitle->GetParent(), nullptr);
    EXPECT_EQ(rawTitle->GetParent(), &docs.m_Raw);
    EXPECT_EQ(pugiTitle->GetParent(), &docs.m_Pugi);
    EXPECT_EQ(liteTitle->GetChildCount(), 0u);
    EXPECT_EQ(rawTitle->GetChildCount(), 0u);
    // The one child is the text node; the other two readers count elements only.
    EXPECT_EQ(pugiTitle->GetChildCount(), 1u);
    // Filled beforehand so that a call that leaves the string alone can be told from one that
    // empties it.
    CKStrUTF8 name("unchanged");
    liteTitle->GetName(name);
    EXPECT_STREQ(name.GetText(), "unchanged");
    rawTitle->GetName(name);
    EXPECT_STREQ(name.GetText(), "title");
    // Paths are a feature of the text readers.
    EXPECT_EQ(docs.m_Lite.GetChild("video/mode"), nullptr);
    EXPECT_NE(docs.m_Raw.GetChild("video/mode"), nullptr);
    EXPECT_NE(docs.m_Pugi.GetChild("video/mode"), nullptr);
}

namespace
{
// Assembles the value byte by byte, so the result does not depend on the host's byte order. The
// casts come before the shifts because a u8 promotes to int, where a shift by 24 could reach the
// sign bit. The caller must make sure that four bytes exist at the offset.
u32 XmcU32At(const std::vector<u8>& b, size_t o)
{
    return u32(b[o]) | u32(b[o + 1]) << 8 | u32(b[o + 2]) << 16 | u32(b[o + 3]) << 24;
}
u16 U16At(const std::vector<u8>& b, size_t o)
{
    return u16(b[o] | b[o + 1] << 8);
}
} // namespace

// Checks the raw bytes without going through a reader, so a layout error cannot be hidden by a
// loader that makes the same one. The layout is a 16-byte header, 20 bytes per node, 8 bytes per
// attribute, then the string pool.
TEST(XmlCompiler, LaysOutNodesBreadthFirstWithHashesAndPool)
{
    // a has children b (with child d) and c; attributes in order; values.
    const std::string xml = "<a k=\"1\" \xC3\xA9=\"\xC3\xA9t\xC3\xA9\"><b><d>  deep text </d></b><c k=\"1\">x</c></a>";
    std::vector<u8> out;
    std::string error;
    ASSERT_TRUE(XmlcCompile(xml.data(), xml.size(), out, error)) << error;
    // Must be fatal, because the header reads that follow index the vector directly.
    ASSERT_GE(out.size(), 16u);
    EXPECT_EQ(XmcU32At(out, 0), 102u);
    ASSERT_EQ(XmcU32At(out, 4), 4u); // a, b, c, d
    ASSERT_EQ(XmcU32At(out, 8), 3u); // a.k, a.é, c.k
    const u32 poolSize = XmcU32At(out, 12);
    // 16 + 80 + 24 bytes plus the pool, with no padding between the tables.
    ASSERT_EQ(out.size(), 16u + 4 * 20 + 3 * 8 + poolSize);
    struct SExpect
    {
        const char* m_Name;
        u16 m_Parent, m_Children, m_First, m_Attributes;
        u32 m_FirstAttribute;
        const char* m_Value;
    };
    // Breadth-first order puts c before d although d comes first in the source. So b is node 1,
    // its child d is node 3, and d names 1 as its parent; the root names itself, 0.
    const SExpect nodes[] = {{"a", 0, 2, 1, 2, 0, nullptr},
                             {"b", 0, 1, 3, 0, 2, nullptr},
                             {"c", 0, 0, 0, 1, 2, "x"},
                             {"d", 1, 0, 0, 0, 3, "deep text"}};
    const size_t attributes = 16 + 4 * 20;
    const size_t pool = attributes + 3 * 8;
    for (u32 i = 0; i < 4; ++i)
    {
        const size_t o = 16 + 20 * i;
        SCOPED_TRACE(nodes[i].m_Name);
        EXPECT_EQ(XmcU32At(out, o), KCRC32String(nodes[i].m_Name));
        EXPECT_EQ(U16At(out, o + 4), nodes[i].m_Parent);
        EXPECT_EQ(U16At(out, o + 6), nodes[i].m_Children);
        // The first-child index means nothing without children, so it is compared only when there
        // are some; the first attribute below is treated likewise.
        if (nodes[i].m_Children)
        {
            EXPECT_EQ(U16At(out, o + 8), nodes[i].m_First);
        }
        EXPECT_EQ(U16At(out, o + 10), nodes[i].m_Attributes);
        if (nodes[i].m_Attributes)
        {
            EXPECT_EQ(XmcU32At(out, o + 12), nodes[i].m_FirstAttribute);
        }
        const u32 value = XmcU32At(out, o + 16);
        // All bits set marks an element without text; a and b hold only elements.
        if (!nodes[i].m_Value)
            EXPECT_EQ(value, 0xFFFFFFFFu);
        else
        {
            // Offsets count from the start of the pool. The bound is fatal because the next line
            // indexes with it.
            ASSERT_LT(value, poolSize);
            EXPECT_STREQ(reinterpret_cast<const char*>(&out[pool + value]), nodes[i].m_Value);
        }
    }
    // Names hash their Latin-1 form; values are stored as Latin-1; equal
    // texts share one pool entry.
    EXPECT_EQ(XmcU32At(out, attributes + 8), KCRC32String("\xE9"));
    EXPECT_STREQ(reinterpret_cast<const char*>(&out[pool + XmcU32At(out, attributes + 12)]), "\xE9t\xE9");
    // Values sit at byte 4 of each 8-byte record, so 4 is a.k and 2 * 8 + 4 = 20 is c.k. Both are
    // "1" and must have the same offset.
    EXPECT_EQ(XmcU32At(out, attributes + 4), XmcU32At(out, attributes + 20));
    // The last byte is a terminator, so even the last string in the pool can be read as a C
    // string.
    EXPECT_EQ(out.back(), 0);
}

// The first case must give "abc": 3 characters beat 2, though the two accented letters take 4
// bytes. In the second both runs have 2 characters, so "ab" wins by coming first. In the third
// "longer" wins, 6 to 5, once the white space is trimmed.
TEST(XmlCompiler, ElementTextIsTheRunTheTextReaderTakes)
{
    // The longest run counts characters, not bytes; the first among equals.
    const char* cases[] = {"<r>\xC3\xA9\xC3\xA9<c/>abc</r>", "<r>ab<c/>\xC3\xA9\xC3\xA9</r>",
                           "<r> a <c/>\n  longer\n<d/>short</r>"};
    for (const char* xml : cases)
    {
        SThree docs(xml);
        CKStrUTF8 lite, raw;
        docs.m_Lite.GetValue(lite);
        docs.m_Raw.GetValue(raw);
        EXPECT_STREQ(lite.GetText(), raw.GetText()) << xml;
    }
}

TEST(XmlCompiler, RejectsWhatTheFormatCannotHold)
{
    // In order: mismatched tags, no input, a declaration without an element, and an attribute
    // value with a character above 0xFF.
    const char* bad[] = {"<a><b></a>", "", "<?xml version=\"1.0\"?>", "<a v=\"\xE2\x82\xAC\"/>"};
    for (const char* xml : bad)
    {
        std::vector<u8> out;
        std::string error;
        EXPECT_FALSE(XmlcCompile(xml, std::strlen(xml), out, error)) << xml;
        EXPECT_FALSE(error.empty());
    }
    // 65,536 elements fit (the root and 65,535 children), one more does not.
    std::string many = "<r>";
    // With the root this makes 65,536 elements, so the highest index and the root's child count
    // are both 65,535, the largest a u16 holds.
    for (int i = 0; i < 65535; ++i)
        many += "<e/>";
    many += "</r>";
    std::vector<u8> out;
    std::string error;
    EXPECT_TRUE(XmlcCompile(many.data(), many.size(), out, error)) << error;
    // Position 3 is just after "<r>", so the document stays well formed and only the count
    // changes.
    many.insert(3, "<e/>");
    EXPECT_FALSE(XmlcCompile(many.data(), many.size(), out, error));
}

TEST(XmlCompiler, SwappedHeaderLoadsThroughAByteSwappedStream)
{
    const std::string xml = "<a n=\"5\"><b/></a>";
    std::vector<u8> out;
    std::string error;
    SXmlcOptions options;
    options.m_SwappedHeader = true;
    ASSERT_TRUE(XmlcCompile(xml.data(), xml.size(), out, error, options));
    // Big-endian puts the low byte of the version last; in the usual layout it would be out[0].
    EXPECT_EQ(out[3], 102);
    CKXmlNodeLite native, swapped;
    // Read without swapping, the version is 102 << 24 instead of 102, so the load is refused.
    EXPECT_FALSE(LoadFrom(native, out.data(), out.size()));
    ASSERT_TRUE(LoadFrom(swapped, out.data(), out.size(), KFILE_FLAG_SWAPPED));
    // An attribute and a child lookup show that the tables, which are not swapped in the file, are
    // still read correctly after a swapped header.
    EXPECT_EQ(swapped.GetAttributeInt("n", 0), 5);
    EXPECT_NE(swapped.GetChild("b"), nullptr);
}

TEST(XmlCompiler, PrintsACompiledDocumentAsIndentedText)
{
    const std::string xml = "<a k=\"&lt;\xC3\xA9&gt;\"><b>t&amp;u</b><c><d/></c></a>";
    std::vector<u8> out;
    std::string error;
    ASSERT_TRUE(XmlcCompile(xml.data(), xml.size(), out, error));
    CKXmlNodeLite doc;
    ASSERT_TRUE(LoadFrom(doc, out.data(), out.size()));
    char hash[4][16];
    const char* n[] = {"a", "k", "b", "c"};
    // The printed form is an 'x' and eight upper-case hex digits, 9 characters plus the
    // terminator. The order is a, k, b, c, which the expected text below indexes by number.
    for (int i = 0; i < 4; ++i)
        std::snprintf(hash[i], sizeof(hash[i]), "x%08X", unsigned(KCRC32String(n[i])));
    char d[16];
    std::snprintf(d, sizeof(d), "x%08X", unsigned(KCRC32String("d")));
    std::string text;
    XmlcPrint(doc, text);
    // Element text stays on the line of its tags, children go on lines of their own one tab
    // deeper, and an element with neither closes itself. The accented letter is stored as Latin-1
    // but must come back as UTF-8.
    const std::string expected = std::string("<") + hash[0] + " " + hash[1] + "=\"&lt;\xC3\xA9&gt;\">\n" + "\t<" +
                                 hash[2] + ">t&amp;u</" + hash[2] + ">\n" + "\t<" + hash[3] + ">\n" + "\t\t<" + d +
                                 "/>\n" + "\t</" + hash[3] + ">\n" + "</" + hash[0] + ">\n";
    EXPECT_EQ(text, expected);
    // With the source's names as a dictionary the text reads as the source.
    std::vector<std::string> names;
    ASSERT_TRUE(XmlcCollectNames(xml.data(), xml.size(), names));
    // text still holds the first print, so the exact comparison also shows that printing replaces
    // the old contents.
    XmlcPrint(doc, text, &names);
    EXPECT_EQ(text, "<a k=\"&lt;\xC3\xA9&gt;\">\n\t<b>t&amp;u</b>\n\t<c>\n\t\t<d/>\n\t</c>\n</a>\n");
}

// Includes the hashes with no bits and with all bits set, an empty prefix and one containing a
// space; the limit on letters applies only after the prefix.
TEST(XmlHashName, FindsLowerCaseNamesWithTheWantedHash)
{
    const struct
    {
        u32 m_Target;
        const char* m_Prefix;
    } cases[] = {{0x0A511D02u, "anim_"}, {0xBF362D4Cu, "anim_"}, {0u, ""}, {0xFFFFFFFFu, "x"}, {0x12345678u, "a b"}};
    for (const auto& c : cases)
    {
        std::string name;
        ASSERT_TRUE(XmlcFindNameForHash(c.m_Target, c.m_Prefix, name)) << std::hex << c.m_Target;
        EXPECT_EQ(KCRC32String(name.c_str()), c.m_Target) << name;
        EXPECT_EQ(name.compare(0, std::strlen(c.m_Prefix), c.m_Prefix), 0) << name;
        for (size_t i = std::strlen(c.m_Prefix); i < name.size(); ++i)
        {
            // Flipping bits 1 to 3 of 'a' (0x61) reaches at most 0x6F, which is 'o'.
            EXPECT_TRUE(name[i] >= 'a' && name[i] <= 'o') << name;
        }
    }
}
