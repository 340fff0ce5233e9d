// Base and named objects: class tags and kinds, the object-stream record,
// clone chains and file-name prefixes.
#include "kavu/resource/kavu_base.h"
#include "kavu/resource/kavu_named.h"
#include "kavu/resource/kavu_resource.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

class CRes : public CResource<CRes>
{
};

// A memory file of its own, in native or swapped byte order.
struct ScratchMemoryFile
{
    explicit ScratchMemoryFile(bool native = true, u32 capacity = 4096)
    {
        file.Create(capacity, eReadWrite, native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED, "mem");
    }
    std::vector<u8> Bytes() { return std::vector<u8>(file.GetData(), file.GetData() + file.GetFileSize()); }
    void Rewind() { file.Seek(0); }
    CKMemoryFile file;
};

std::vector<u8> Record(u32 tag, const std::string& name, const std::string& fileName)
{
    std::vector<u8> out;
    auto put = [&](u32 v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(u8(v >> (8 * i)));
    };
    put(tag);
    put(u32(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    put(u32(fileName.size()));
    out.insert(out.end(), fileName.begin(), fileName.end());
    return out;
}

bool LoadFrom(CNamed& object, std::vector<u8> bytes)
{
    CKMemoryFile file;
    bytes.push_back(0);
    file.OpenMemory(bytes.data(), u32(bytes.size() - 1), u32(bytes.size()), eRead, KFILE_FLAG_NATIVE, "rec");
    return object.Load(&file);
}

TEST(KavuBase, TagsAndKinds)
{
    CBase base;
    CNamed named;
    CRes resource;
    struct Case
    {
        const CBase* object;
        u32 tag;
        std::vector<u32> kinds;
        std::vector<u32> notKinds;
    } cases[] = {
        {&base, 0x4B424153, {'KBAS'}, {'KNAM', 'KREB', 'KRES'}},
        {&named, 0x4B4E414D, {'KNAM', 'KBAS'}, {'KREB', 'KRES'}},
        {&resource, 0x4B524553, {'KRES', 'KREB', 'KNAM', 'KBAS'}, {'KMAT', 0}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.object->GetClassTag(), c.tag);
        for (u32 k : c.kinds)
            EXPECT_TRUE(c.object->IsKindOf(k)) << std::hex << c.tag << " " << k;
        for (u32 k : c.notKinds)
            EXPECT_FALSE(c.object->IsKindOf(k)) << std::hex << c.tag << " " << k;
    }
    EXPECT_STREQ(named.GetClassName(), "CNamed");
    EXPECT_STREQ(resource.GetClassName(), "CResource");
    // A new resource is "unknown" until its manager names it.
    EXPECT_STREQ(resource.GetName(), "unknown");
    EXPECT_EQ(resource.GetNameHash(), KCRC32StringNoCase("unknown"));
    EXPECT_EQ(resource.GetRefCount(), 0u);
    EXPECT_FALSE(resource.IsSaved());
    EXPECT_EQ(resource.GetMemorySize(), 0u);
    EXPECT_EQ(resource.GetManager(), nullptr);
}

TEST(KavuBase, RecordBytesInBothByteOrders)
{
    // The base writes only its tag, reversed in a native file.
    CBase base;
    ScratchMemoryFile a;
    ASSERT_TRUE(base.Save(&a.file));
    EXPECT_EQ(a.Bytes(), (std::vector<u8>{'S', 'A', 'B', 'K'}));
    EXPECT_EQ(GetSaveSize(&base), 4u);

    // An empty named object: tag and two empty strings, 12 bytes.
    CNamed empty;
    ScratchMemoryFile b;
    ASSERT_TRUE(empty.Save(&b.file));
    EXPECT_EQ(b.Bytes(), Record('KNAM', "", ""));
    EXPECT_EQ(GetSaveSize(&empty), 12u);

    // The resource writes its own tag; a swapped stream writes big-endian.
    CRes resource;
    resource.SetFileName("Meshes/Box");
    ScratchMemoryFile c(false);
    ASSERT_TRUE(resource.Save(&c.file));
    std::vector<u8> expected = {'K', 'R', 'E', 'S', 0,   0,   0,   7,   'u', 'n', 'k', 'n', 'o', 'w', 'n',
                                0,   0,   0,   10,  'm', 'e', 's', 'h', 'e', 's', '/', 'b', 'o', 'x'};
    EXPECT_EQ(c.Bytes(), expected);
    c.Rewind();
    CNamed back;
    ASSERT_TRUE(back.Load(&c.file));
    EXPECT_STREQ(back.GetName(), "unknown");
    EXPECT_STREQ(back.GetFileName(), "meshes/box");
}

TEST(KavuNamed, LoadingTheRecord)
{
    CNamed object;
    object.SetFileName("kept/path");
    ASSERT_TRUE(LoadFrom(object, Record('XXXX', "Box", "")));
    EXPECT_STREQ(object.GetName(), "Box");
    EXPECT_STREQ(object.GetFileName(), "kept/path"); // an empty file name keeps the old one
    u32 upper = object.GetNameHash();
    ASSERT_TRUE(LoadFrom(object, Record('KNAM', "box", "Data/Crate.GEO")));
    EXPECT_EQ(object.GetNameHash(), upper);
    EXPECT_EQ(upper, KCRC32StringNoCase("box"));
    EXPECT_STREQ(object.GetFileName(), "data/crate.geo");

    // Longer than 255 bytes: cut, and the stream still reaches the next field.
    std::string longName(300, 'n');
    std::vector<u8> bytes = Record('KNAM', longName, "after");
    bytes.push_back(0x5A);
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, KFILE_FLAG_NATIVE, "r"));
    ASSERT_TRUE(object.Load(&file));
    EXPECT_EQ(std::string(object.GetName()), longName.substr(0, 255));
    EXPECT_STREQ(object.GetFileName(), "after");
    u8 next = 0;
    ASSERT_TRUE(file.Read(&next, 1));
    EXPECT_EQ(next, 0x5A);

    // A short record is a failure; what was read stays.
    std::vector<u8> cut = Record('KNAM', "partial", "file/name");
    cut.resize(cut.size() - 3);
    CNamed other;
    EXPECT_FALSE(LoadFrom(other, cut));
    EXPECT_STREQ(other.GetName(), "partial");
    // A stored length far beyond the record does not read anything.
    std::vector<u8> huge = Record('KNAM', "", "");
    huge[4] = huge[5] = huge[6] = 0xFF;
    EXPECT_FALSE(LoadFrom(other, huge));
}

TEST(KavuNamed, CloneChainNamesAndUnlinks)
{
    CNamed::ResetCloneCounter();
    CNamed source;
    source.SetName("Crate");
    source.SetFileName("crate");
    CNamed* a = new CNamed;
    CNamed* b = new CNamed;
    CNamed* c = new CNamed;
    CNamed::SetupClone(&source, a);
    CNamed::SetupClone(&source, b);
    EXPECT_STREQ(a->GetFileName(), "crate_clone1");
    EXPECT_STREQ(b->GetFileName(), "crate_clone2");
    EXPECT_STREQ(a->GetName(), "Crate");
    EXPECT_EQ(a->GetNameHash(), source.GetNameHash());
    // Cloning a clone replaces its digits; the clone joins the chain's end.
    c->SetName("own name");
    CNamed::SetupClone(a, c);
    EXPECT_STREQ(c->GetFileName(), "crate_clone3");
    EXPECT_STREQ(c->GetName(), "own name");
    EXPECT_EQ(source.GetClone(), a);
    EXPECT_EQ(a->GetClone(), b);
    EXPECT_EQ(b->GetClone(), c);
    EXPECT_EQ(c->GetSource(), b);

    // Destroying the middle links its neighbours.
    delete a;
    EXPECT_EQ(source.GetClone(), b);
    EXPECT_EQ(b->GetSource(), &source);
    delete c;
    EXPECT_EQ(b->GetClone(), nullptr);

    // Without a file name the counter and the file name stay.
    CNamed unnamedSource;
    CNamed d;
    CNamed::SetupClone(&unnamedSource, &d);
    EXPECT_EQ(CNamed::GetCloneCounter(), 3);
    EXPECT_STREQ(d.GetFileName(), "");
    // A name that would not fit in 255 bytes is left as it was.
    CNamed longSource;
    longSource.SetFileName(std::string(252, 'x').c_str());
    CNamed e;
    CNamed::SetupClone(&longSource, &e);
    EXPECT_STREQ(e.GetFileName(), "");
    delete b;
    EXPECT_EQ(source.GetClone(), nullptr);
}

TEST(KavuNamed, ReplaceFileNamePrefix)
{
    CNamed object;
    object.SetFileName("levels/forest/tree");
    EXPECT_FALSE(object.ReplaceFileNamePrefix("levels/desert/", "x/"));
    EXPECT_STREQ(object.GetFileName(), "levels/forest/tree");
    EXPECT_TRUE(object.ReplaceFileNamePrefix("levels/forest/", "Shared/"));
    EXPECT_STREQ(object.GetFileName(), "shared/tree");
    EXPECT_FALSE(object.ReplaceFileNamePrefix("shared/", std::string(260, 'r').c_str()));
    EXPECT_STREQ(object.GetFileName(), "shared/tree");
}

} // namespace
