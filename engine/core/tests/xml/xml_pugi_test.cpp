// pugixml-backed documents: loading, navigation answered with wrappers,
// UTF-8 texts, building and saving, and the engine's memory functions.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_pugi.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The text is taken by value and dies with the file on return, so the tests navigate only what the
// document kept. A local byte supplies an address for empty input, as the size passed is still 0.
bool LoadBytes(CKXmlNodePugi& doc, std::string bytes)
{
    CKMemoryFile file;
    char none = 0;
    if (!file.OpenMemory(bytes.empty() ? &none : &bytes[0], u32(bytes.size()), u32(bytes.size()), eRead, 0, "in.xml"))
        return false;
    return doc.Load(&file);
}

// Takes the length from the byte count, so a comparison also notices a count that is wrong.
std::string Str(const CKStrUTF8& s)
{
    return std::string(s.GetText(), s.GetByteCount());
}
} // namespace

TEST(XmlPugi, FailedLoadsLeaveNoDocument)
{
    // In order: nothing at all, an end tag that does not match, text without an element, a
    // declaration without a root element, and an attribute value without quotes.
    const char* bad[] = {"", "<a><b></a>", "just text", "<?xml version=\"1.0\"?>", "<a x=1/>"};
    for (const char* text : bad)
    {
        CKXmlNodePugi doc;
        EXPECT_FALSE(LoadBytes(doc, text)) << text;
        EXPECT_EQ(doc.GetFirstChild(), nullptr);
        EXPECT_EQ(doc.GetAttributeCount(), 0u);
        CKMemoryFile out;
        ASSERT_TRUE(out.Create(256, eWrite, 0, "out.xml"));
        // A failed load leaves nothing to write, so Save must refuse and not produce an empty
        // file.
        EXPECT_FALSE(doc.Save(&out)) << text;
    }
    CKXmlNodePugi doc;
    EXPECT_FALSE(doc.Load(nullptr));
}

TEST(XmlPugi, NavigatesWithOneWrapperPerNode)
{
    CKXmlNodePugi doc;
    ASSERT_TRUE(LoadBytes(doc, "<r n=\"1\"><a><b id=\"x\"/></a><t>lead<i/>tail</t><a><b id=\"y\"/></a></r>"));
    EXPECT_EQ(doc.GetParent(), nullptr);
    // The path takes the first "a" and then its "b", which is why the id is "x" and not "y".
    CKXmlNode* b = doc.GetChild("a/b");
    ASSERT_NE(b, nullptr);
    // The same pointer comes back for the same node, so callers can compare elements by address.
    EXPECT_EQ(b, doc.GetChild(CKStrUTF8("a/b")));
    char id[4];
    ASSERT_TRUE(b->GetAttributeText("id", id, sizeof(id)));
    EXPECT_STREQ(id, "x");
    EXPECT_EQ(b->GetParent(), doc.GetChild("a"));
    // Going up from a child ends at the document object itself, not at a second wrapper for the
    // root.
    EXPECT_EQ(b->GetParent()->GetParent(), &doc);
    EXPECT_EQ(doc.GetChildCount("a"), 2u);
    CKXmlNode* a2 = doc.GetChild("a")->GetNextSiblingSameName();
    ASSERT_NE(a2, nullptr);
    // The attribute exists but "y" is not a number, so the answer is 0. The default of 5 is for
    // attributes that are missing.
    EXPECT_EQ(a2->GetChild("b")->GetAttributeInt("id", 5), 0);
    EXPECT_EQ(a2->GetNextSibling(), nullptr);
    // Content that begins with text: the first child is the text node.
    CKXmlNode* t = doc.GetChild("t");
    CKXmlNode* lead = t->GetFirstChild();
    ASSERT_NE(lead, nullptr);
    CKStrUTF8 s;
    lead->GetName(s);
    EXPECT_TRUE(s.IsEmpty());
    lead->GetValue(s);
    EXPECT_EQ(Str(s), "lead");
    // The value is the first text only; "tail", after the inner element, is not joined to it.
    t->GetValue(s);
    EXPECT_EQ(Str(s), "lead");
    // Texts count as children here: "lead", the element "i" and "tail".
    EXPECT_EQ(t->GetChildCount(), 3u);
    EXPECT_NE(lead->GetNextSibling(), nullptr);
    // "tail" is nameless too, but two nodes without a name do not count as having the same one.
    EXPECT_EQ(lead->GetNextSiblingSameName(), nullptr);
    EXPECT_EQ(doc.GetChild(""), nullptr);
    EXPECT_FALSE(doc.IsComment());
}

TEST(XmlPugi, TextsAreTakenAsUTF8)
{
    CKXmlNodePugi doc;
    ASSERT_TRUE(LoadBytes(doc, "<r v=\"caf\xC3\xA9\" \xC3\xA9t\xC3\xA9=\"2\"><\xC3\xA9l>x</\xC3\xA9l></r>"));
    CKStrUTF8 s;
    ASSERT_TRUE(doc.GetAttribute("v", s));
    EXPECT_EQ(Str(s), "caf\xC3\xA9");
    // Five bytes but four characters, because the accented letter takes two bytes in UTF-8.
    EXPECT_EQ(s.GetCharCount(), 4u);
    char buffer[8];
    ASSERT_TRUE(doc.GetAttributeText("v", buffer, sizeof(buffer)));
    // Buffers receive 8-bit text, so the letter shrinks to the single byte E9. With the terminator
    // that is 5 bytes, and a size of 4 fails.
    EXPECT_STREQ(buffer, "caf\xE9");
    EXPECT_FALSE(doc.GetAttributeText("v", buffer, 4));
    // Non-ASCII names, as 8-bit (Latin-1) text or as UTF-8.
    EXPECT_EQ(doc.GetAttributeInt("\xE9t\xE9", 0), 2);
    // This constructor reads its argument as 8-bit text and converts it, so the name matches the
    // UTF-8 one in the document.
    EXPECT_EQ(doc.GetAttributeInt(CKStrUTF8("\xE9t\xE9"), 0), 2);
    CKXmlNode* el = doc.GetChild("\xE9l");
    ASSERT_NE(el, nullptr);
    el->GetName(s);
    EXPECT_EQ(Str(s), "\xC3\xA9l");
    doc.GetAttributeName(1, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "\xE9t\xE9");
    doc.GetAttributeValue(0, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "caf\xE9");
    // There are two attributes, so index 2 is past the end and answers an empty text.
    doc.GetAttributeValue(2, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
}

TEST(XmlPugi, BuildsAndSavesIndentedWithADeclaration)
{
    CKXmlNodePugi doc;
    // On an empty document the first call names the root and answers the document itself; the next
    // call adds a real child.
    EXPECT_EQ(doc.AddChild("config"), &doc);
    CKXmlNodePugi* video = doc.AddChild("video");
    video->SetAttributeInt("width", 1280);
    video->SetAttributeBool("vsync", true);
    video->SetAttributeFloat("gamma", 1.234f);
    // The four bytes are written as characters from the highest down: 53 57 41 50 is "SWAP".
    video->SetAttributeFourCC("code", 0x53574150);
    video->SetAttributeHex("mask", 255);
    // Setting a name again changes the value where it stands, so width stays first in the saved
    // text.
    video->SetAttributeInt("width", 800);
    // A null value adds no attribute, as the expected text below shows.
    video->SetAttribute("skip", nullptr);
    CKXmlNodePugi* title = video->AddChild("title");
    title->SetValue("A & B");
    // Replaces the first text instead of adding a second one; only "C" is saved.
    title->SetValue("C");
    CKMemoryFile out;
    ASSERT_TRUE(out.Create(4096, eWrite, 0, "out.xml"));
    ASSERT_TRUE(doc.Save(&out));
    const std::string saved(reinterpret_cast<const char*>(out.GetData()), out.GetFileSize());
    EXPECT_EQ(saved, "<?xml version=\"1.0\"?>\n<config>\n\t<video width=\"800\" vsync=\"1\" gamma=\"1.23\" "
                     "code=\"SWAP\" mask=\"FF\">\n\t\t<title>C</title>\n\t</video>\n</config>\n");
    // The built document navigates like a loaded one.
    EXPECT_EQ(doc.GetChild("video/title"), title);
    CKStrUTF8 s;
    title->GetValue(s);
    EXPECT_EQ(Str(s), "C");
    // The first child is the text node made by SetValue, and its parent is the very wrapper that
    // AddChild answered.
    EXPECT_EQ(title->GetFirstChild()->GetParent(), title);
}

TEST(XmlPugi, PugixmlAllocatesFromTheEngine)
{
    // The document exists before the functions are read, so whatever its construction sets up is
    // in place by then.
    CKXmlNodePugi doc;
    pugi::allocation_function allocate = pugi::get_memory_allocation_function();
    pugi::deallocation_function deallocate = pugi::get_memory_deallocation_function();
    void* block = allocate(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uptr>(block) % 16, 0u);
    // The block must belong to the allocator that is current now, which shows that pugixml's
    // memory does not come from a heap of its own.
    EXPECT_EQ(KMemory::GetAllocatorOfPointer(block), KMemory::GetCurrentAllocator());
    // Goes back through the function paired with the one that made it.
    deallocate(block);
}
