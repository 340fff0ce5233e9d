// XML readers: copies within one document, elements that load a document
// of their own, lenient attribute indices of compiled nodes, and pugixml's
// empty text for a missing attribute.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_pugi.h"
#include "jx_core/xml/jx_xml_raw.h"

#include "tests/support/memory_test_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string Saved(const CKXmlNodeRaw& doc)
{
    CKMemoryFile out;
    EXPECT_TRUE(out.Create(1 << 16, eWrite, 0, "out.xml"));
    EXPECT_TRUE(doc.Save(&out));
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetFileSize());
}

bool ParseText(CKXmlNodeRaw& doc, const char* text)
{
    CKStrUTF8 s;
    s.AssignUTF8(text, u32(std::strlen(text)));
    return doc.Parse(s);
}

// A compiled document: u32 header fields, then node and attribute records
// and the pool, all little-endian.
std::vector<u8> Xmc(const std::vector<SKXmlLiteNode>& nodes, const std::vector<SKXmlLiteAttribute>& attributes,
                    const std::string& pool)
{
    std::vector<u8> b;
    auto put = [&](u32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(u8(v >> (8 * i)));
    };
    put(kXmlLiteVersion);
    put(u32(nodes.size()));
    put(u32(attributes.size()));
    put(u32(pool.size()));
    const u8* n = reinterpret_cast<const u8*>(nodes.data());
    b.insert(b.end(), n, n + nodes.size() * sizeof(SKXmlLiteNode));
    const u8* a = reinterpret_cast<const u8*>(attributes.data());
    b.insert(b.end(), a, a + attributes.size() * sizeof(SKXmlLiteAttribute));
    b.insert(b.end(), pool.begin(), pool.end());
    return b;
}

bool Open(CKMemoryFile& file, std::vector<u8>& bytes)
{
    return file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "doc.xmc");
}

} // namespace

TEST(XmlEdgeCase, TextNodeCopiesFromItsOwnBranch)
{
    const char* text = "<r v=\"0\"><a x=\"1\"><b y=\"&amp;\"/></a><c/></r>";
    // From a descendant: clearing the node must not lose what is copied.
    {
        CKXmlNodeRaw doc;
        ASSERT_TRUE(ParseText(doc, text));
        doc.CopyFrom(*static_cast<CKXmlNodeRaw*>(doc.GetChild("a")));
        EXPECT_EQ(Saved(doc), "<a x=\"1\">\r\n\t<b y=\"&amp;\"/>\r\n</a>\r\n");
        ASSERT_NE(doc.GetChild("b"), nullptr);
        EXPECT_EQ(doc.GetChild("b")->GetParent(), &doc);
    }
    // From an ancestor: the copy is of the tree as it was, and ends.
    {
        CKXmlNodeRaw doc;
        ASSERT_TRUE(ParseText(doc, text));
        CKXmlNodeRaw* a = static_cast<CKXmlNodeRaw*>(doc.GetChild("a"));
        a->CopyFrom(doc);
        EXPECT_EQ(a->GetParent(), &doc);
        EXPECT_EQ(Saved(doc), "<r v=\"0\">\r\n"
                              "\t<r v=\"0\">\r\n"
                              "\t\t<a x=\"1\">\r\n"
                              "\t\t\t<b y=\"&amp;\"/>\r\n"
                              "\t\t</a>\r\n"
                              "\t\t<c/>\r\n"
                              "\t</r>\r\n"
                              "\t<c/>\r\n"
                              "</r>\r\n");
        EXPECT_EQ(a->GetChild("a/b")->GetParent()->GetParent(), a);
    }
}

TEST(XmlEdgeCase, TextDocumentParsesATextItHolds)
{
    // The element's value is itself a document; parsing it replaces the
    // document that holds it.
    CKXmlNodeRaw doc;
    ASSERT_TRUE(ParseText(doc, "<outer><inner>&lt;r v=&quot;5&quot;&gt;&lt;c/&gt;&lt;/r&gt;</inner></outer>"));
    const CKXmlNodeRaw* inner = static_cast<const CKXmlNodeRaw*>(doc.GetChild("inner"));
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(doc.Parse(inner->GetValueString()));
    EXPECT_EQ(doc.GetAttributeInt("v", 0), 5);
    EXPECT_NE(doc.GetChild("c"), nullptr);
    // A text borrowed from the source itself (not a document: it fails,
    // after reading only live text).
    ASSERT_TRUE(ParseText(doc, "<a><b>plain</b></a>"));
    const CKStrUTF8& plain = static_cast<const CKXmlNodeRaw*>(doc.GetChild("b"))->GetValueString();
    ASSERT_FALSE(plain.IsOwned());
    EXPECT_FALSE(doc.Parse(plain));
    EXPECT_EQ(doc.GetChildCount(), 0u);
}

TEST(XmlEdgeCase, CompiledElementLoadingADocumentOfItsOwn)
{
    // root r with child a; the second document is z with child q.
    std::vector<u8> first =
        Xmc({{KCRC32String("r"), 0, 1, 1, 0, 0, kXmlLiteNoValue}, {KCRC32String("a"), 0, 0, 0, 0, 0, kXmlLiteNoValue}},
            {}, "");
    std::vector<u8> second =
        Xmc({{KCRC32String("z"), 0, 1, 1, 1, 0, kXmlLiteNoValue}, {KCRC32String("q"), 0, 0, 0, 0, 0, kXmlLiteNoValue}},
            {{KCRC32String("n"), 0}}, std::string("4\0", 2));
    CTestRegionAllocator region;
    ASSERT_TRUE(region.Start('XRVW'));
    {
        CPushAllocatorScope scope(&region);
        ASSERT_TRUE(scope.m_Pushed);
        CKMemoryFile f1, f2;
        ASSERT_TRUE(Open(f1, first));
        ASSERT_TRUE(Open(f2, second));
        CKXmlNodeLite doc;
        ASSERT_TRUE(doc.Load(&f1));
        CKXmlNode* a = doc.GetChild("a");
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->Load(&f2));
        EXPECT_EQ(a->GetAttributeInt("n", 0), 4);
        EXPECT_NE(a->GetChild("q"), nullptr);
        EXPECT_EQ(doc.GetFirstChild(), a);
        // Unloading the first document frees both: the element goes with
        // its table and takes its own document with it.
        doc.Unload();
    }
    EXPECT_GT(region.m_Allocs, 0u);
    EXPECT_EQ(region.m_Frees.load(), region.m_Allocs);
}

TEST(XmlEdgeCase, CompiledNodeWithoutAttributesIgnoresItsFirstIndex)
{
    std::vector<u8> bytes = Xmc({{KCRC32String("r"), 0, 1, 1, 1, 0, kXmlLiteNoValue},
                                 {KCRC32String("a"), 0, 0, 0, 0, 0xFFFFFFF0u, kXmlLiteNoValue}},
                                {{KCRC32String("n"), 0}}, std::string("7\0", 2));
    CKMemoryFile file;
    ASSERT_TRUE(Open(file, bytes));
    CKXmlNodeLite doc;
    ASSERT_TRUE(doc.Load(&file));
    EXPECT_EQ(doc.GetAttributeInt("n", 0), 7);
    const CKXmlNode* a = doc.GetChild("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetAttributeCount(), 0u);
    EXPECT_EQ(a->GetAttributeInt("n", -1), -1);
    char buffer[4] = "abc";
    EXPECT_FALSE(a->GetAttributeText("n", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
}

TEST(XmlEdgeCase, PugixmlMissingAttributeGivesAnEmptyText)
{
    std::string text = "<r v=\"1\"/>";
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(&text[0], u32(text.size()), u32(text.size()), eRead, 0, "in.xml"));
    CKXmlNodePugi doc;
    ASSERT_TRUE(doc.Load(&file));
    CKStrUTF8 value("stale");
    EXPECT_FALSE(doc.GetAttribute("missing", value));
    EXPECT_TRUE(value.IsEmpty());
    value.AssignLatin1("stale");
    EXPECT_FALSE(doc.GetAttribute(CKStrUTF8("missing"), value));
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_TRUE(doc.GetAttribute("v", value));
    EXPECT_STREQ(value.GetText(), "1");
}
