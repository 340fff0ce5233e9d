// Compiled XML documents: loading, the checks that keep damaged files from
// being read out of bounds, navigation, text copies and saving.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_core/xml/jx_xml_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A compiled document built field by field.
struct SXmc
{
    u32 m_Version = 102;
    std::vector<SKXmlLiteNode> m_Nodes;
    std::vector<SKXmlLiteAttribute> m_Attributes;
    std::string m_Pool;

    // Appends the text with its terminator and answers the offset of its first byte, the form in
    // which nodes and attributes refer to values. After one leading zero byte, "5" lands at 1 and
    // takes two bytes, so the next text starts at 3.
    u32 Text(const char* s)
    {
        const u32 offset = u32(m_Pool.size());
        m_Pool.append(s, std::strlen(s) + 1);
        return offset;
    }
    // Lays out a 16-byte header (version, node count, attribute count, pool size), then the nodes,
    // the attributes and the pool with nothing between them. The counts come from the containers,
    // so a test that damages one record still gets a header that agrees with the tables.
    std::vector<u8> Bytes(bool swappedHeader = false) const
    {
        std::vector<u8> b;
        auto put = [&](u32 v, bool swap)
        {
            // Unswapped, the shifts run 0, 8, 16, 24 and 102 becomes the bytes 66 00 00 00 in hex;
            // swapped, they run from 24 down to 0 and give 00 00 00 66.
            for (int i = 0; i < 4; ++i)
                b.push_back(u8(v >> (swap ? 24 - 8 * i : 8 * i)));
        };
        put(m_Version, swappedHeader);
        put(u32(m_Nodes.size()), swappedHeader);
        put(u32(m_Attributes.size()), swappedHeader);
        put(u32(m_Pool.size()), swappedHeader);
        // Records are copied exactly as they lie in memory, so the structs must match the file's
        // layout byte for byte. The swap option does not reach them.
        const u8* n = reinterpret_cast<const u8*>(m_Nodes.data());
        b.insert(b.end(), n, n + m_Nodes.size() * sizeof(SKXmlLiteNode));
        const u8* a = reinterpret_cast<const u8*>(m_Attributes.data());
        b.insert(b.end(), a, a + m_Attributes.size() * sizeof(SKXmlLiteAttribute));
        b.insert(b.end(), m_Pool.begin(), m_Pool.end());
        return b;
    }
};

// r(n="5", s="hello") "root text"
//   a(k="x")  -> c "deep"
//   b
//   a(k="y")
SXmc Sample()
{
    SXmc d;
    // One zero byte in front makes offset 0 an empty string and keeps real texts from starting
    // there.
    d.m_Pool.push_back('\0');
    // The declarators run left to right, so the offsets are 1, 3, 9, 19, 21 and 23. The last text
    // has six bytes and a terminator, which makes the pool 30 bytes long.
    const u32 five = d.Text("5"), hello = d.Text("hello"), rootText = d.Text("root text"), x = d.Text("x"),
              y = d.Text("y"), deep = d.Text("d\xC3\xA9\xC4\x81p");
    // Attributes 0 and 1 belong to the root, 2 to the first "a" and 3 to the second.
    d.m_Attributes = {
        {KCRC32String("n"), five}, {KCRC32String("s"), hello}, {KCRC32String("k"), x}, {KCRC32String("k"), y}};
    // The fields are name hash, parent, child count, first child, attribute count, first attribute
    // and value offset. Siblings lie next to each other: the root's children are nodes 1 to 3, and
    // "c", the child of node 1, follows at 4. The root names itself as parent.
    d.m_Nodes = {
        {KCRC32String("r"), 0, 3, 1, 2, 0, rootText},
        {KCRC32String("a"), 0, 1, 4, 1, 2, kXmlLiteNoValue},
        {KCRC32String("b"), 0, 0, 0, 0, 0, kXmlLiteNoValue},
        {KCRC32String("a"), 0, 0, 0, 1, 3, kXmlLiteNoValue},
        {KCRC32String("c"), 1, 0, 0, 0, 0, deep},
    };
    return d;
}

// Opens the bytes as a read-only memory file and loads from it. Both are gone on return, so tests
// that read the document afterwards depend on Load keeping nothing that points into them.
bool LoadBytes(CKXmlNodeLite& doc, std::vector<u8> bytes, u32 flags = 0)
{
    CKMemoryFile file;
    u8 none = 0;
    // An empty vector may answer a null data pointer, so a local byte supplies an address while
    // the size stays 0. A file that does not open gives the same false as a rejected document.
    if (!file.OpenMemory(bytes.empty() ? &none : bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, flags,
                         "doc.xmc"))
        return false;
    return doc.Load(&file);
}
} // namespace

TEST(XmlLite, LoadsAndNavigatesByHashedNames)
{
    CKXmlNodeLite doc;
    ASSERT_TRUE(LoadBytes(doc, Sample().Bytes()));
    EXPECT_EQ(doc.GetAttributeInt("n", 0), 5);
    EXPECT_EQ(doc.GetAttributeCount(), 2u);
    // Only direct children count: nodes 1 to 3, without "c" below the first "a".
    EXPECT_EQ(doc.GetChildCount(), 3u);
    EXPECT_EQ(doc.GetChildCount("a"), 2u);
    CKXmlNode* a = doc.GetChild("a");
    ASSERT_NE(a, nullptr);
    // Navigation answers the document's own element objects.
    EXPECT_EQ(doc.GetChild(CKStrUTF8("a")), a);
    EXPECT_EQ(doc.GetFirstChild(), a);
    CKXmlNode* b = a->GetNextSibling();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(doc.GetChild("b"), b);
    CKXmlNode* a2 = a->GetNextSiblingSameName();
    ASSERT_NE(a2, nullptr);
    // The search starts after "b", so it finds node 3 and does not go back to the first "a".
    EXPECT_EQ(b->GetNextSibling("a"), a2);
    EXPECT_EQ(a2->GetNextSibling(), nullptr);
    EXPECT_EQ(a2->GetNextSiblingSameName(), nullptr);
    EXPECT_EQ(b->GetChild("c"), nullptr);
    EXPECT_EQ(b->GetFirstChild(), nullptr);
    // The root has no siblings, even though its parent index is 0 like that of its own children.
    EXPECT_EQ(doc.GetNextSibling(), nullptr);
    // Names are compared by hash, so a different case is a different name.
    EXPECT_EQ(doc.GetChild("A"), nullptr);
    char text[8];
    ASSERT_TRUE(a2->GetAttributeText("k", text, sizeof(text)));
    EXPECT_STREQ(text, "y");

    // Element text: borrowed UTF-8, or 8-bit with a replacement.
    CKXmlNode* c = a->GetChild("c");
    ASSERT_NE(c, nullptr);
    CKStrUTF8 value;
    c->GetValue(value);
    // Comparing addresses, not characters, proves that the string borrows the document's text. It
    // is therefore tied to the loaded document.
    EXPECT_EQ(value.GetText(), static_cast<CKXmlNodeLite*>(c)->GetRawValue());
    EXPECT_STREQ(value.GetText(), "d\xC3\xA9\xC4\x81p");
    // Four characters and a terminator need exactly 5 bytes, although the UTF-8 form has six bytes
    // before its terminator. U+00E9 fits in 8 bits and becomes E9; U+0101 does not and becomes the
    // replacement.
    ASSERT_TRUE(c->GetValueText(text, 5, '?'));
    EXPECT_STREQ(text, "d\xE9?p");
    EXPECT_FALSE(c->GetValueText(text, 4, '?'));
    // The string still holds the text of "c", so this also shows that an element without a value
    // clears it.
    b->GetValue(value);
    EXPECT_TRUE(value.IsEmpty());
    // An absent value is an empty text and a success, for which one byte is enough.
    EXPECT_TRUE(b->GetValueText(text, 1, '?'));
    EXPECT_STREQ(text, "");

    // What the format does not keep.
    char name[8] = "x";
    // Names are stored as hashes only, so there is no text to answer; the buffer is emptied, not
    // left alone.
    doc.GetAttributeName(0, name, sizeof(name));
    EXPECT_STREQ(name, "");
    std::strcpy(name, "x");
    doc.GetAttributeValue(0, name, sizeof(name));
    EXPECT_STREQ(name, "");
    CKStrUTF8 n("keep");
    // Unlike the two buffer calls above, this one leaves the caller's string as it was.
    doc.GetName(n);
    EXPECT_STREQ(n.GetText(), "keep");
    // The table does hold a parent index for "c", but the element does not answer it.
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_FALSE(c->IsComment());

    // After unloading, the root answers like an empty element: no children, and the caller's
    // default for numbers. The element pointers taken earlier are not used past this point.
    doc.Unload();
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_EQ(doc.GetChild("a"), nullptr);
    EXPECT_EQ(doc.GetAttributeInt("n", -1), -1);
}

// Attribute names are hashed once per text and remembered by where they lie:
// a buffer holding one name after another, names of every length around the
// 16 bytes remembered, and the same text at another place all answer their
// own attribute.
TEST(XmlLite, NamesAskedFromAReusedBufferFindTheirOwnAttributes)
{
    SXmc d;
    d.m_Pool.push_back('\0');
    std::vector<std::string> names = {"n", "m", "nm", "mn", "scale"};
    // Each length gets two names that differ only in their last character. At length 17 the first
    // 16 bytes are all "q" in both, so a comparison that stopped there would mix them up; a name
    // of 16 is also the beginning of the one of 17.
    for (size_t length = 12; length <= 20; ++length)
    {
        names.push_back(std::string(length, 'q'));
        names.push_back(std::string(length - 1, 'q') + "r");
    }
    // Each value is the attribute's own index, so an answer from the wrong attribute shows up as
    // the wrong number.
    for (size_t i = 0; i < names.size(); ++i)
        d.m_Attributes.push_back({KCRC32String(names[i].c_str()), d.Text(std::to_string(i).c_str())});
    d.m_Nodes = {{KCRC32String("r"), 0, 0, 0, u16(names.size()), 0, kXmlLiteNoValue}};
    CKXmlNodeLite doc;
    ASSERT_TRUE(LoadBytes(doc, d.Bytes()));
    char buffer[32] = {};
    for (int round = 0; round < 2; ++round)
    {
        for (size_t i = 0; i < names.size(); ++i)
        {
            // The filler behind the terminator changes between rounds, zeros first and then "z". A
            // comparison reading whole blocks must ignore it, or the same short name would look
            // different the second time.
            std::memset(buffer, round ? 'z' : 0, sizeof(buffer));
            std::memcpy(buffer, names[i].c_str(), names[i].size() + 1);
            // The buffer gives a new name at an old address; the next check gives the same name at
            // another address.
            EXPECT_EQ(doc.GetAttributeInt(buffer, -1), s32(i)) << names[i];
            EXPECT_EQ(doc.GetAttributeInt(names[i].c_str(), -1), s32(i)) << names[i];
        }
    }
    // The buffer last held a different name, and "nmx" begins like the held "nm". Neither may lead
    // to a match.
    std::strcpy(buffer, "nmx");
    EXPECT_EQ(doc.GetAttributeInt(buffer, -1), -1);
    buffer[0] = 0;
    EXPECT_EQ(doc.GetAttributeInt(buffer, -1), -1);
}

TEST(XmlLite, AttributeTextCopiesOnlyWhatFits)
{
    CKXmlNodeLite doc;
    ASSERT_TRUE(LoadBytes(doc, Sample().Bytes()));
    char buffer[8];
    std::strcpy(buffer, "keep");
    // Two failures can be told apart by the buffer: too little room leaves "keep" in place, while
    // a missing attribute further down empties it.
    EXPECT_FALSE(doc.GetAttributeText("s", buffer, 5)); // "hello" needs 6
    EXPECT_STREQ(buffer, "keep");
    EXPECT_TRUE(doc.GetAttributeText("s", buffer, 6));
    EXPECT_STREQ(buffer, "hello");
    EXPECT_FALSE(doc.GetAttributeText(CKStrUTF8("missing"), buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
    // With no buffer or a size of 0 there is nowhere to put even a terminator, so the call fails
    // although the attribute exists.
    EXPECT_FALSE(doc.GetAttributeText("s", nullptr, 8));
    EXPECT_FALSE(doc.GetAttributeText("s", buffer, 0));
    CKStrUTF8 s;
    EXPECT_FALSE(doc.GetAttribute("missing", s));
    EXPECT_TRUE(doc.GetAttribute("s", s));
    EXPECT_STREQ(s.GetText(), "hello");
}

TEST(XmlLite, OnlyVersion102Loads)
{
    // The neighbours on both sides and 0 must fail. 102 is in the list to show that the same
    // document is otherwise loadable.
    for (u32 version : {101u, 103u, 0u, 102u})
    {
        SXmc d = Sample();
        d.m_Version = version;
        CKXmlNodeLite doc;
        EXPECT_EQ(LoadBytes(doc, d.Bytes()), version == 102) << version;
        EXPECT_EQ(doc.IsLoaded(), version == 102);
    }
}

TEST(XmlLite, EveryTruncationFails)
{
    const std::vector<u8> full = Sample().Bytes();
    // The cuts fall in the header (below 16 bytes), in both tables and in the pool. The longest
    // one drops just the final terminator, leaving 29 of the 30 pool bytes that the header
    // announces.
    for (size_t n = 0; n < full.size(); ++n)
    {
        CKXmlNodeLite doc;
        EXPECT_FALSE(LoadBytes(doc, std::vector<u8>(full.begin(), full.begin() + n))) << n;
        EXPECT_EQ(doc.GetFirstChild(), nullptr);
    }
}

// Each case changes one thing in a document that otherwise loads, so the failure belongs to that
// change. The tree cases break the rule that a child range and the parent index of its nodes
// agree; without it a walk could loop, as with node 4 listed as its own child.
TEST(XmlLite, DamagedTablesFailToLoad)
{
    struct SCase
    {
        const char* m_What;
        std::function<void(SXmc&)> m_Damage;
    };
    // Sample has 5 nodes, 4 attributes and 30 pool bytes. Two children from node 4 would need node
    // 5, and two attributes from 3 would need attribute 4. Adding 1 to a first attribute of
    // 0xFFFFFFFF wraps to 0 in 32 bits, so a plain sum would look in range. An element value at
    // offset 30 is the first one past the pool.
    const SCase cases[] = {
        {"child range past the table", [](SXmc& d) { d.m_Nodes[1].m_ChildCount = 2; }},
        {"child range at the root", [](SXmc& d) { d.m_Nodes[1].m_FirstChild = 0; }},
        {"child naming another parent", [](SXmc& d) { d.m_Nodes[4].m_Parent = 2; }},
        {"node its own child", [](SXmc& d) { d.m_Nodes[4].m_ChildCount = 1, d.m_Nodes[4].m_FirstChild = 4; }},
        {"parent outside the table", [](SXmc& d) { d.m_Nodes[2].m_Parent = 9; }},
        {"root with another parent", [](SXmc& d) { d.m_Nodes[0].m_Parent = 1; }},
        {"attribute range past the table", [](SXmc& d) { d.m_Nodes[3].m_AttributeCount = 2; }},
        {"huge first attribute", [](SXmc& d) { d.m_Nodes[3].m_FirstAttribute = 0xFFFFFFFFu; }},
        {"attribute value outside the pool", [](SXmc& d) { d.m_Attributes[1].m_ValueOffset = 1000; }},
        {"element value outside the pool", [](SXmc& d) { d.m_Nodes[4].m_ValueOffset = u32(d.m_Pool.size()); }},
        {"pool not terminated", [](SXmc& d) { d.m_Pool.back() = 'z'; }},
        {"values without a pool", [](SXmc& d) { d.m_Pool.clear(); }},
    };
    for (const SCase& c : cases)
    {
        SXmc d = Sample();
        c.m_Damage(d);
        CKXmlNodeLite doc;
        EXPECT_FALSE(LoadBytes(doc, d.Bytes())) << c.m_What;
        EXPECT_FALSE(doc.IsLoaded()) << c.m_What;
    }
    // Counts larger than the file fail before anything is allocated for them.
    std::vector<u8> huge = Sample().Bytes();
    // Bytes 4 to 7 hold the node count, low byte first, so setting byte 7 turns 5 into 0x7F000005.
    huge[7] = 0x7F; // node count
    CKXmlNodeLite doc;
    EXPECT_FALSE(LoadBytes(doc, huge));
    huge = Sample().Bytes();
    // Bytes 8 to 11 hold the attribute count; 4 becomes 0xFF000004.
    huge[11] = 0xFF; // attribute count
    EXPECT_FALSE(LoadBytes(doc, huge));
}

TEST(XmlLite, EmptyDocumentAnswersNone)
{
    SXmc d;
    // The explicit length keeps the zero byte, so the pool ends in a terminator. No nodes and no
    // attributes is a valid document: it counts as loaded, yet each query below answers as if
    // nothing were there.
    d.m_Pool = std::string("x\0", 2);
    CKXmlNodeLite doc;
    ASSERT_TRUE(LoadBytes(doc, d.Bytes()));
    EXPECT_TRUE(doc.IsLoaded());
    EXPECT_EQ(doc.GetAttributeCount(), 0u);
    EXPECT_EQ(doc.GetChildCount(), 0u);
    EXPECT_EQ(doc.GetChildCount("a"), 0u);
    EXPECT_EQ(doc.GetChild("a"), nullptr);
    EXPECT_EQ(doc.GetFirstChild(), nullptr);
    EXPECT_EQ(doc.GetNextSibling(), nullptr);
    EXPECT_EQ(doc.GetNextSiblingSameName(), nullptr);
    EXPECT_EQ(doc.GetAttributeInt("a", 3), 3);
    CKStrUTF8 v("x");
    doc.GetValue(v);
    EXPECT_TRUE(v.IsEmpty());
    char buffer[4] = "abc";
    EXPECT_FALSE(doc.GetAttributeText("a", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
}

TEST(XmlLite, SavedDocumentLoadsAgainInEitherByteOrder)
{
    const std::vector<u8> original = Sample().Bytes();
    // The flag is given both when writing and when reading back. Without it on the second load, a
    // swapped version field would read as 0x66000000 and not as 102.
    for (u32 flags : {0u, u32(KFILE_FLAG_SWAPPED)})
    {
        CKXmlNodeLite doc;
        ASSERT_TRUE(LoadBytes(doc, original));
        CKMemoryFile out;
        ASSERT_TRUE(out.Create(4096, eWrite, flags, "out.xmc"));
        ASSERT_TRUE(doc.Save(&out));
        // The file was created with room for 4096 bytes; its file size limits the copy to what
        // Save wrote.
        std::vector<u8> saved(out.GetData(), out.GetData() + out.GetFileSize());
        if (flags == 0)
        {
            // An unswapped save is byte for byte the input, so nothing is reordered or dropped on
            // the way.
            EXPECT_EQ(saved, original);
        }
        else
        {
            EXPECT_EQ(saved[3], 102); // header big-endian, tables as they are
            EXPECT_TRUE(std::equal(original.begin() + 16, original.end(), saved.begin() + 16));
        }
        CKXmlNodeLite again;
        ASSERT_TRUE(LoadBytes(again, saved, flags));
        EXPECT_EQ(again.GetChild("a")->GetChild("c")->GetChildCount(), 0u);
        EXPECT_EQ(again.GetAttributeInt("n", 0), 5);
    }
    // An element that never loaded anything has nothing to write, and Save reports that as a
    // failure.
    CKXmlNodeLite empty;
    CKMemoryFile out;
    ASSERT_TRUE(out.Create(64, eWrite, 0, "out.xmc"));
    EXPECT_FALSE(empty.Save(&out));
}

TEST(XmlLite, LoadingAgainReplacesTheDocument)
{
    CKXmlNodeLite doc;
    ASSERT_TRUE(LoadBytes(doc, Sample().Bytes()));
    SXmc other;
    // The new pool has no leading zero byte, so offset 0 is the text "7". Asking for "n" again
    // must reach this table and not the 5 of the first document.
    other.m_Pool = std::string("7\0", 2);
    other.m_Attributes = {{KCRC32String("n"), 0}};
    other.m_Nodes = {{KCRC32String("z"), 0, 0, 0, 1, 0, kXmlLiteNoValue}};
    ASSERT_TRUE(LoadBytes(doc, other.Bytes()));
    EXPECT_EQ(doc.GetAttributeInt("n", 0), 7);
    EXPECT_EQ(doc.GetChild("a"), nullptr);
    // A failed load leaves the element empty.
    EXPECT_FALSE(LoadBytes(doc, std::vector<u8>{1, 2, 3}));
    // Three bytes do not even fill the header, and the document loaded before is not kept as a
    // fallback.
    EXPECT_FALSE(doc.IsLoaded());
}

// Every getter answers the first attribute of the asked name, as a search
// through the element's attributes by index does, whatever order the names
// are asked in: duplicated names, names asked backwards, twice in a row or
// not held, and more distinct names than the reader remembers hashes for.
TEST(XmlLite, LookupsAnswerTheFirstAttributeOfTheirNameInAnyOrder)
{
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("attribute" + std::to_string(i));
    SXmc d;
    d.m_Pool.push_back('\0');
    // The root holds every name once; each child holds a few, some twice.
    for (size_t i = 0; i < names.size(); ++i)
        d.m_Attributes.push_back({KCRC32String(names[i].c_str()), d.Text(std::to_string(i).c_str())});
    // The root goes in first, since its child range is already fixed as nodes 1 to 3.
    d.m_Nodes.push_back({KCRC32String("r"), 0, 3, 1, u16(names.size()), 0, kXmlLiteNoValue});
    // The numbers are indexes into names. In the first child, name 0 is at places 0 and 2 and name
    // 1 at places 1 and 4; the earlier place must win.
    const std::vector<std::vector<size_t>> children = {{0, 1, 0, 2, 1}, {5, 5, 5}, {7, 3, 9, 3, 7, 0}};
    for (const std::vector<size_t>& held : children)
    {
        // The table size before the child's own attributes are added is where they will start:
        // 300, 305 and 308 for the three children.
        d.m_Nodes.push_back({KCRC32String("c"), 0, 0, 0, u16(held.size()), u32(d.m_Attributes.size()), 0});
        // The node is already in the table, so the first child's values are 2000 to 2004, the next
        // start at 3000 and 4000, and the root has 0 to 299. No two values are equal: name 1 in
        // the first child must give 2001, not 2004.
        for (size_t k = 0; k < held.size(); ++k)
            d.m_Attributes.push_back(
                {KCRC32String(names[held[k]].c_str()), d.Text(std::to_string(1000 * d.m_Nodes.size() + k).c_str())});
    }
    CKXmlNodeLite doc;
    ASSERT_TRUE(LoadBytes(doc, d.Bytes()));
    // The plain search by index that the lookups are measured against. It answers the pointer into
    // the document, so comparing addresses also tells duplicates apart.
    auto reference = [](const CKXmlNodeLite& e, const std::string& name) -> const char*
    {
        for (u32 i = 0; i < e.GetAttributeCount(); ++i)
            if (e.GetAttributeNameHash(i) == KCRC32String(name.c_str()))
                return e.GetAttributeRawValue(i);
        return nullptr;
    };
    std::vector<const CKXmlNodeLite*> elements = {&doc};
    for (CKXmlNode* c = doc.GetFirstChild(); c; c = c->GetNextSibling())
        elements.push_back(static_cast<const CKXmlNodeLite*>(c));
    ASSERT_EQ(elements.size(), 4u);

    std::vector<size_t> order;
    for (size_t i = 0; i < 12; ++i)
        order.push_back(i);
    // The test comes before the decrement, so the body sees 11 down to 0 without the unsigned
    // index wrapping. Name 11 is asked twice in a row where the two runs meet.
    for (size_t i = 12; i-- > 0;)
        order.push_back(i);
    u32 seed = 3;
    for (int i = 0; i < 2000; ++i)
    {
        // A fixed seed gives the same sequence on each run, so a failure can be repeated. The
        // shift drops the low bits, which repeat after short periods in this kind of generator.
        seed = seed * 1103515245u + 12345u;
        order.push_back((seed >> 8) % names.size());
        if (i % 7 == 0)
            order.push_back(order.back());
    }
    char text[16];
    // The second round asks the same names once more, now with whatever the first round left
    // remembered.
    for (int round = 0; round < 2; ++round)
    {
        for (size_t i : order)
        {
            // One name goes to all four elements in turn, so a place found in one element must not
            // be reused for the next.
            for (const CKXmlNodeLite* e : elements)
            {
                const char* expected = reference(*e, names[i]);
                const char* name = names[i].c_str();
                EXPECT_EQ(e->FindAttributeRawValue(KCRC32String(name)), expected) << names[i];
                EXPECT_EQ(e->GetAttributeInt(name, -1), expected ? std::atoi(expected) : -1) << names[i];
                EXPECT_EQ(e->GetAttributeText(name, text, sizeof(text)), expected != nullptr) << names[i];
                // The buffer still holds the previous answer, so a name that is not held must
                // empty it.
                EXPECT_STREQ(text, expected ? expected : "") << names[i];
            }
        }
    }
}

// Attribute texts are copied with their terminator and nothing after it, at
// every length around the sizes moved at once; a text one byte too long for
// the buffer leaves it untouched.
TEST(XmlLite, AttributeTextsOfEveryShortLengthCopyExactly)
{
    SXmc d;
    d.m_Pool.push_back('\0');
    std::vector<std::string> values;
    for (size_t length = 0; length <= 40; ++length)
    {
        std::string v;
        // Letters depend on place and length, so a shifted or mixed-up copy differs: length 2
        // gives "cj".
        for (size_t i = 0; i < length; ++i)
            v.push_back(char('a' + (i * 7 + length) % 26));
        values.push_back(v);
        d.m_Attributes.push_back({KCRC32String(("v" + std::to_string(length)).c_str()), d.Text(v.c_str())});
    }
    d.m_Nodes = {{KCRC32String("r"), 0, 0, 0, u16(values.size()), 0, kXmlLiteNoValue}};
    CKXmlNodeLite doc;
    ASSERT_TRUE(LoadBytes(doc, d.Bytes()));
    for (size_t length = 0; length < values.size(); ++length)
    {
        const std::string name = "v" + std::to_string(length);
        char buffer[64];
        std::memset(buffer, '#', sizeof(buffer));
        // The size is the exact fit, text and terminator. The "#" filler is not among the letters
        // used, so the check below sees a single byte written too far; for length 3 it covers the
        // last 60 bytes.
        ASSERT_TRUE(doc.GetAttributeText(name.c_str(), buffer, u32(length + 1))) << length;
        EXPECT_EQ(std::string(buffer), values[length]);
        EXPECT_EQ(std::string(buffer + length + 1, sizeof(buffer) - length - 1),
                  std::string(sizeof(buffer) - length - 1, '#'));
        // One byte too few would mean a size of 0 here, which is a different case from a text that
        // does not fit.
        if (length == 0)
            continue;
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_FALSE(doc.GetAttributeText(name.c_str(), buffer, u32(length))) << length;
        // The length is given because an untouched buffer has no terminator to stop at.
        EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), '#'));
    }
}

// The value offsets of all attributes are checked, at every place of a table
// of odd length: the last byte of the pool is inside it, the pool's size and
// offsets with the top bit set are outside.
TEST(XmlLite, EveryAttributeValueOffsetIsChecked)
{
    SXmc d;
    // The literal has four characters and the length takes in its own terminator too, so the last
    // valid offset is 4, an empty string.
    d.m_Pool = std::string("\0abc", 5);
    for (u32 i = 0; i < 7; ++i)
        d.m_Attributes.push_back({i, 1});
    d.m_Nodes = {{KCRC32String("r"), 0, 0, 0, 7, 0, kXmlLiteNoValue}};
    const u32 last = u32(d.m_Pool.size()) - 1;
    for (u32 place = 0; place < 7; ++place)
    {
        // Offset 5 is the first one outside. 0x80000000 and 0xFFFFFFFF would be negative in a
        // signed comparison and pass as smaller than the pool size.
        for (u32 offset : {last, last + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        {
            SXmc damaged = d;
            damaged.m_Attributes[place].m_ValueOffset = offset;
            CKXmlNodeLite doc;
            EXPECT_EQ(LoadBytes(doc, damaged.Bytes()), offset == last) << place << " " << offset;
        }
    }
}

// A compiled boolean is a positive leading integer or "true" in any case,
// and nothing after the value's terminator counts.
TEST(XmlLite, BooleanValuesFollowTheIntegerAndWordRules)
{
    // The number cases show 32-bit wrapping: 4294967296 becomes 0 and is false, 4294967297 becomes
    // 1 and is true, 2147483648 turns negative and is false. A leading blank or plus sign is not
    // skipped, and the word must match in full, so "true " and "truex" are false.
    const struct
    {
        const char* m_Text;
        bool m_Value;
    } cases[] = {{"true", true},        {"TRUE", true},       {"tRuE", true},        {"true ", false},
                 {"tru", false},        {"truex", false},     {"trUE\x01", false},   {"1", true},
                 {"0", false},          {"00", false},        {"0000000", false},    {"0000001", true},
                 {"7abc", true},        {"0abc", false},      {"00000001", true},    {"000000000000000000005", true},
                 {"-1", false},         {"+1", false},        {" 1", false},         {"", false},
                 {"4294967296", false}, {"4294967297", true}, {"2147483648", false}, {"yes", false}};
    for (const auto& c : cases)
    {
        // Filler that could complete a value sits behind the terminator: "tru" followed by "e", or
        // "0" followed by "1", must stay false even if several bytes are read at once.
        for (char after : {'\0', '1', 'e', ' '})
        {
            char placed[32];
            std::memset(placed, after, sizeof(placed));
            std::memcpy(placed, c.m_Text, std::strlen(c.m_Text) + 1);
            EXPECT_EQ(KXmlValueBool(placed), c.m_Value) << '"' << c.m_Text << "\" then '" << after << "'";
        }
    }
}
