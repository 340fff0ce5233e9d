// Texture manager, descriptors, handles, textures and dictionaries on the
// recording back end: commands run at once on the test thread and the
// render data records what reached it.
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/texture_test_support.h"

#include "jx_core/xml/jx_xml_raw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using namespace Kavu;
using texturetest::CDataRoot;
using texturetest::CRecordingFactory;
using texturetest::CRecordingTextureRenderData;
using texturetest::FakeJxt;

namespace
{

// The factory, render interface and data root are members, so they stand before SetUp makes the
// manager and outlive its deletion in TearDown. Handles are locals of each test body and so are
// released before the manager goes. The manager is a raw pointer because it must come after those
// members and go before them.
class TextureManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is static and shared by the tests of this process; without the clear, CountLog
        // would count commands of an earlier test.
        CRecordingTextureRenderData::Log().clear();
        m_Manager = new KavuDx9::CTextureManager();
    }
    void TearDown() override
    {
        delete m_Manager;
        // The flush follows the delete, so that anything the manager's end leaves pending is dealt
        // with while the render interface still exists.
        m_Ri.FlushGPU(true);
    }
    // Counts the log lines that begin with prefix. "LoadJxt c" would also match a line for a name
    // such as "cat", so a test must use names that are not the start of one another, or add the
    // flags to the prefix.
    u32 CountLog(const std::string& prefix)
    {
        u32 n = 0;
        for (const std::string& line : CRecordingTextureRenderData::Log())
        {
            n += line.compare(0, prefix.size(), prefix) == 0;
        }
        return n;
    }
    // Lets the deferred deletions run (two frames and more).
    void RunFrames()
    {
        for (int i = 0; i < 4; ++i)
        {
            m_Ri.BeginFrame();
            m_Ri.EndFrame();
        }
        m_Ri.FlushGPU(true);
    }

    CRecordingFactory m_Factory;
    CRecordingRenderInterface m_Ri;
    CDataRoot m_Root;
    KavuDx9::CTextureManager* m_Manager = nullptr;
};

TEST_F(TextureManager, NamesReduceToLowerCaseBaseNamesAndLongNamesAreRefused)
{
    TTextureHandle a, b, tooLong, longest;
    m_Manager->GetTextureHandle("Textures/Foo.PNG", &a);
    // The folder and the extension are dropped and the case lowered, so "Textures/Foo.PNG" and
    // "foo" meet on one descriptor. Files of the same base name in different folders therefore
    // share it too.
    m_Manager->GetTextureHandle("foo", &b);
    ASSERT_NE(a.GetDescriptor(), nullptr);
    EXPECT_EQ(a.GetDescriptor(), b.GetDescriptor());
    EXPECT_STREQ(a.GetDescriptor()->GetName(), "foo");
    EXPECT_EQ(a.GetDescriptor()->GetRefCount(), 2u);
    EXPECT_TRUE(m_Manager->HasTexture("foo"));
    // Asking for a handle starts no load; until one is made the handle shows the default texture.
    EXPECT_EQ(a.GetTexture(), m_Manager->GetDefaultTexture());

    // 32 characters do not fit the descriptor's name: no handle at all.
    m_Manager->GetTextureHandle("dir/abcdefghijklmnopqrstuvwxyz012345.png", &tooLong);
    // Only the base name is measured: "dir/" and ".png" are dropped first, and the 26 letters and
    // 6 digits left are one too many.
    EXPECT_EQ(tooLong.GetDescriptor(), nullptr);
    m_Manager->GetTextureHandle("abcdefghijklmnopqrstuvwxyz01234", &longest); // 31
    EXPECT_NE(longest.GetDescriptor(), nullptr);
}

TEST_F(TextureManager, PlaceholdersWaitInTheDeferredListUntilFlushed)
{
    // The manager holds a descriptor for its default texture from the start, so the end of the
    // test compares with this count and not with zero.
    const u32 before = m_Manager->GetDescriptorCount();
    TTextureHandle h;
    m_Manager->GetTextureHandle("ghost", &h);
    // A plain pointer adds no reference. It stays usable after the release below only because a
    // placeholder is listed and not deleted until the flush.
    CTextureDescriptor* d = h.GetDescriptor();
    h.Release();
    EXPECT_TRUE(d->IsInDeferredDestroyList());
    EXPECT_EQ(m_Manager->GetDeferredDestroyCount(), 1u);

    // Taken again before the flush: the same descriptor leaves the list.
    m_Manager->GetTextureHandle("ghost", &h);
    EXPECT_EQ(h.GetDescriptor(), d);
    EXPECT_FALSE(d->IsInDeferredDestroyList());
    EXPECT_EQ(m_Manager->GetDeferredDestroyCount(), 0u);
    // A copy of a handle on a listed descriptor takes it out too.
    TTextureHandle copy(h);
    // The count goes from 2 to 1 here and to 0 with the copy; only the last release puts the
    // descriptor in the list.
    h.Release();
    copy.Release();
    EXPECT_TRUE(d->IsInDeferredDestroyList());
    {
        // Both handles end with this scope, which lists the descriptor again; otherwise the flush
        // below would find it in use.
        TTextureHandle again;
        m_Manager->FindHandle(d->GetKey(), &again);
        TTextureHandle second(again);
        EXPECT_EQ(d->GetRefCount(), 2u);
        EXPECT_FALSE(d->IsInDeferredDestroyList());
    }
    // The flush deletes the descriptor, so d must not be used from here on.
    m_Manager->FlushDeferredDestroyList();
    EXPECT_FALSE(m_Manager->HasTexture("ghost"));
    EXPECT_EQ(m_Manager->GetDescriptorCount(), before);
    RunFrames();
}

TEST_F(TextureManager, LoadingAFileTwiceStartsOneLoadAndShowsTheTextureWhenDecoded)
{
    m_Root.Write("tex/rock.jxt", FakeJxt(8));
    TTextureHandle a, b;
    m_Manager->LoadTextureFile("tex/Rock.jxt", &a);
    m_Manager->LoadTextureFile("tex/rock.jxt", &b);
    ASSERT_NE(a.GetDescriptor(), nullptr);
    EXPECT_EQ(a.GetDescriptor(), b.GetDescriptor());
    // The two paths differ in case only, and the second call finds the descriptor of the first
    // instead of sending another command.
    EXPECT_EQ(CountLog("LoadJxt rock"), 1u);
    EXPECT_TRUE(a.GetDescriptor()->IsLoaded());
    ASSERT_NE(a.GetTexture(), m_Manager->GetDefaultTexture());
    EXPECT_EQ(a.GetTexture()->GetWidth(), 8u);
    // The commands run at once on this thread, so the count is back to zero without any wait.
    EXPECT_EQ(m_Manager->GetPendingLoadCount(), 0);
    // 8 x 8 pixels at 4 bytes each make 256; the default texture adds nothing to this figure.
    EXPECT_EQ(m_Manager->GetMemoryUsed(false), 8u * 8 * 4);
}

TEST_F(TextureManager, LoadTexturePrefersTheExtensionOrderAndFallsBackToJxt)
{
    m_Root.Write("a/b.png", "not a png");
    m_Root.Write("a/b.tga", "not a tga");
    TTextureHandle h;
    m_Manager->LoadTexture("a/b", &h);
    ASSERT_NE(h.GetDescriptor(), nullptr);
    // The PNG was chosen and failed to decode: the default texture stays.
    EXPECT_EQ(h.GetTexture(), m_Manager->GetDefaultTexture());
    EXPECT_EQ(CountLog("LoadJxt"), 0u);

    TTextureHandle missing;
    m_Manager->LoadTexture("a/none", &missing);
    ASSERT_NE(missing.GetDescriptor(), nullptr);
    EXPECT_EQ(missing.GetTexture(), m_Manager->GetDefaultTexture());
    // A load that finds no file still ends in the loaded state. The state alone does not tell
    // whether the handle shows a texture of its own.
    EXPECT_EQ(missing.GetDescriptor()->GetState(), u32(CTextureDescriptor::eStateLoaded));

    m_Root.Write("a/c.jxt", FakeJxt(4));
    m_Root.Write("a/c.png", "x");
    TTextureHandle jxt;
    // Both a jxt and a png exist, and the extension asked for matches neither; the jxt is the one
    // loaded.
    m_Manager->LoadTexture("a/c.whatever", &jxt);
    EXPECT_EQ(CountLog("LoadJxt c"), 1u);
}

TEST_F(TextureManager, ReleasingALoadedTextureLeavesTheReportAtOnceAndDeletesItLater)
{
    m_Root.Write("t/x.jxt", FakeJxt(4));
    TTextureHandle h;
    m_Manager->LoadTextureFile("t/x.jxt", &h);
    const u32 textures = m_Manager->GetTextureCount();
    // Unlike a placeholder, a loaded texture does not wait for a flush: its name leaves the
    // manager with the last release, while the object waits in the render interface for the frames
    // to pass.
    h.Release();
    EXPECT_EQ(m_Manager->GetTextureCount(), textures - 1);
    EXPECT_FALSE(m_Manager->HasTexture("x"));
    EXPECT_GE(m_Ri.GetPendingFreeCount(), 1u);
    RunFrames();
    EXPECT_EQ(m_Ri.GetPendingFreeCount(), 0u);
}

TEST_F(TextureManager, UniqueNamesShareOneCounter)
{
    TTextureHandle a, b, c;
    m_Manager->CreateTexture("n", false, true, &a);
    m_Manager->CreateTexture("n", false, true, &b);
    m_Manager->CreateTexture("m", false, true, &c);
    // The counter is the process's: it goes on from wherever it stands.
    const std::string first = a.GetDescriptor()->GetName();
    ASSERT_EQ(first.rfind("n_", 0), 0u) << first;
    // Skips the two characters "n_" and reads the number behind them.
    const unsigned long n = std::stoul(first.substr(2));
    EXPECT_GE(n, 1u);
    EXPECT_EQ(b.GetDescriptor()->GetName(), "n_" + std::to_string(n + 1));
    // The number is not kept per name: if the first is "n_5", the next are "n_6" and "m_7".
    EXPECT_EQ(c.GetDescriptor()->GetName(), "m_" + std::to_string(n + 2));
    EXPECT_TRUE(a.GetDescriptor()->IsLoaded()); // created textures show at once
}

TEST_F(TextureManager, HandleRecordsSaveAndLoad)
{
    CKMemoryFile file;
    ASSERT_TRUE(file.Create(64, eWrite | eRead, 0, "handle"));
    TTextureHandle none, rock;
    m_Manager->GetTextureHandle("Rock", &rock);
    ASSERT_TRUE(none.Save(&file));
    ASSERT_TRUE(rock.Save(&file));
    // An empty handle is the single byte 0. A named one is 1, the length 4, the lower-case name
    // and a closing 0 that the length does not count, which makes 8 bytes for both records.
    const u8 expected[] = {0, 1, 4, 'r', 'o', 'c', 'k', 0};
    ASSERT_EQ(file.GetFileSize(), sizeof expected);
    EXPECT_EQ(std::memcmp(file.GetData(), expected, sizeof expected), 0);

    // Writing left the position at the end; loading has to start from the first record.
    file.Seek(0);
    TTextureHandle first, second;
    // The handle is filled first to show that loading an empty record clears it and does not leave
    // the old descriptor in place.
    m_Manager->GetTextureHandle("other", &first);
    EXPECT_TRUE(first.Load(&file));
    EXPECT_EQ(first.GetDescriptor(), nullptr);
    EXPECT_TRUE(second.Load(&file));
    EXPECT_EQ(second.GetDescriptor(), rock.GetDescriptor());
    // A record cut short loads nothing.
    TTextureHandle cut;
    CKMemoryFile shortFile;
    // The length promises four characters but only two follow.
    u8 bytes[] = {1, 4, 'r', 'o'};
    ASSERT_TRUE(shortFile.OpenMemory(bytes, sizeof bytes, sizeof bytes, eRead, 0, "short"));
    EXPECT_FALSE(cut.Load(&shortFile));
    EXPECT_EQ(cut.GetDescriptor(), nullptr);
}

TEST_F(TextureManager, MemoryReportListsTexturesButNoRenderTargets)
{
    m_Root.Write("r/plain.jxt", FakeJxt(16));
    TTextureHandle plain, target;
    m_Manager->LoadTextureFile("r/plain.jxt", &plain);
    plain.GetTexture()->SetAlphaMode(2);
    m_Manager->CreateRenderTargetTexture("target", false, 32, 32, CTexture::eFormatARGB32, false, false, &target);
    CKMemoryFile file;
    ASSERT_TRUE(file.Create(4096, eWrite | eRead, 0, "report"));
    m_Manager->WriteMemoryReport(&file);
    const std::string text(reinterpret_cast<const char*>(file.GetData()), file.GetFileSize());
    // 16 x 16 pixels at 4 bytes are 1024 bytes, shown as 1. Alpha mode 2 appears as PunchThrough,
    // and the 32 x 32 target has no row although it was created.
    EXPECT_EQ(text, "Name,Type,Flags,Width,Height,Format,Nb Mipmaps,Memory used (Ko)\r\n"
                    "plain,2D,PunchThrough,16,16,ARGB32,0,1\r\n");
    EXPECT_EQ(CountLog("CreateRenderTarget 32x32"), 1u);
}

// Gives 0 for a path with "/lm" anywhere in it and the value unchanged otherwise. The slash is
// part of the test, so "lm_a.jxt" without a folder would keep its flags.
u32 DropLightmaps(const char* path, u32 value)
{
    return std::strstr(path, "/lm") != nullptr ? 0 : value;
}

TEST_F(TextureManager, LoadFlagsComeFromTheProvider)
{
    m_Root.Write("lvl/lm_a.jxt", FakeJxt(4));
    m_Root.Write("lvl/wall.jxt", FakeJxt(4));
    // Must come before the loads, as each load takes its flags when it is started.
    m_Manager->SetLoadFlags(0x400, DropLightmaps);
    TTextureHandle lm, wall;
    m_Manager->LoadTextureFile("lvl/lm_a.jxt", &lm);
    m_Manager->LoadTextureFile("lvl/wall.jxt", &wall);
    EXPECT_EQ(CountLog("LoadJxt lm_a 0"), 1u);
    // The log writes the flags in decimal: 0x400 is 1024.
    EXPECT_EQ(CountLog("LoadJxt wall 1024"), 1u);
    // Without a provider the value applies to every path, lightmaps included.
    m_Manager->SetLoadFlags(0x200, nullptr);
    EXPECT_EQ(m_Manager->GetLoadFlags("lvl/lm_b.jxt"), 0x200u);
}

TEST_F(TextureManager, LoadPathsTooLongForACommandAreRefused)
{
    TTextureHandle h;
    m_Manager->CreateTexture("p", true, false, &h);
    CTexture* texture = h.GetDescriptor()->GetOwnedTexture();
    const std::string fits = std::string(258, 'a') + ".jxt"; // 262
    const std::string over = std::string(259, 'a') + ".jxt"; // 263
    // No such file exists, yet Load returns true: the result tells that the path was accepted, not
    // that a texture was decoded.
    EXPECT_TRUE(texture->Load(fits.c_str(), 0));
    EXPECT_FALSE(texture->Load(over.c_str(), 0));
    // The refused load must not leave the pending count raised, and the accepted one must lower it
    // again although its file is missing.
    EXPECT_EQ(m_Ri.m_PendingTexturesCount.load(), 0);
}

TEST_F(TextureManager, FoldersMapEachNameToItsFirstFile)
{
    m_Root.Write("f1/x.png", "1");
    m_Root.Write("f2/x.png", "2");
    m_Root.Write("f2/y.png", "3");
    ASSERT_TRUE(m_Manager->AddFolder("f1"));
    ASSERT_TRUE(m_Manager->AddFolder("f2"));
    EXPECT_EQ(m_Manager->GetFolderPath(KCRC32String("x")), "f1/x.png");
    EXPECT_EQ(m_Manager->GetFolderPath(KCRC32String("y")), "f2/y.png");
    EXPECT_TRUE(m_Manager->RemoveFolder("f1"));
    // The folder f2 is still added and has an x.png, but removing f1 does not bring up the file
    // that was passed over; the name maps to nothing.
    EXPECT_EQ(m_Manager->GetFolderPath(KCRC32String("x")), "");
    EXPECT_FALSE(m_Manager->RemoveFolder("f1"));
    EXPECT_TRUE(m_Manager->RemoveAllFolders());
    EXPECT_EQ(m_Manager->GetFolderPath(KCRC32String("y")), "");
}

TEST_F(TextureManager, TexturesLockUploadAndResample)
{
    TTextureHandle h;
    m_Manager->CreateEmptyTexture("e", false, 4, 4, CTexture::eFormatXRGB32, &h);
    CTexture* t = h.GetDescriptor()->GetOwnedTexture();
    // The cast holds because the fixture's factory makes the recording render data.
    auto* data = static_cast<CRecordingTextureRenderData*>(t->GetRenderData());

    struct Case
    {
        u32 m_Layout;
        std::vector<u8> m_Pixel;
        std::vector<u8> m_Expected;
    } cases[] = {
        {1, {10, 20, 30}, {30, 20, 10, 255}},
        {3, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {5, {77}, {255, 255, 255, 77}},
        {7, {1, 2, 3, 4}, {4, 3, 2, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Layout);
        std::vector<u8> src;
        for (int i = 0; i < 16; ++i)
        {
            src.insert(src.end(), c.m_Pixel.begin(), c.m_Pixel.end());
        }
        ASSERT_TRUE(t->UploadPixels(c.m_Layout, src.data(), 4, 4, 0));
        ASSERT_EQ(data->m_LastUpload.size(), 64u);
        EXPECT_EQ(std::vector<u8>(data->m_LastUpload.begin(), data->m_LastUpload.begin() + 4), c.m_Expected);
    }
    // The source holds only three bytes here, so an unknown layout must be refused before any
    // pixel is read.
    EXPECT_FALSE(t->UploadPixels(8, cases[0].m_Pixel.data(), 1, 1, 0));

    // 2 x 2 into 4 x 4: column 1 mixes the first two columns, the last clamps.
    const u8 small[] = {0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(t->UploadPixels(2, small, 2, 2, 0));
    const std::vector<u8>& up = data->m_LastUpload;
    EXPECT_EQ(up[0 * 4 + 3], 100);
    // Target column x reads source position x * 2 / 4. Column 1 falls at 0.5, halfway between
    // alpha 100 and 0, which gives 50; column 3 falls at 1.5 and is held at the last source
    // column.
    EXPECT_EQ(up[1 * 4 + 3], 50);
    EXPECT_EQ(up[2 * 4 + 3], 0);
    EXPECT_EQ(up[3 * 4 + 3], 0);

    TTextureHandle volume;
    m_Manager->CreateEmpty3DTexture("v", false, 4, 4, 2, CTexture::eFormatARGB32, &volume);
    CTexture* v = volume.GetDescriptor()->GetOwnedTexture();
    EXPECT_EQ(CountLog("CreateEmpty3D 4x4x2"), 1u);
    ASSERT_NE(v->Lock(), nullptr);
    EXPECT_EQ(v->GetRowPitch(), 16u);
    // A row is 4 pixels of 4 bytes, 16, and a slice is 4 such rows, 64.
    EXPECT_EQ(v->GetSlicePitch(), 64u);
    v->DiscardLock();
    std::vector<u8> slices(4 * 4 * 2 * 4, 9);
    // Two slices of 64 bytes need 128; with 127 the call is refused and nothing reaches the log,
    // so the count below stays at 1.
    EXPECT_FALSE(v->UploadPixels3D(2, slices.data(), 4, 4, u32(slices.size() - 1)));
    EXPECT_TRUE(v->UploadPixels3D(2, slices.data(), 4, 4, u32(slices.size())));
    EXPECT_EQ(CountLog("Upload3D 16 64"), 1u);

    // DXT1 takes 8 bytes for each block of 4 x 4. The 8 x 8 level has four blocks, 32 bytes; the 4
    // x 4 level has one, and the 2 x 2 level still takes a whole one, 48 in all.
    EXPECT_EQ(CTexture::GetMipChainSize(8, 8, CTexture::eFormatDXT1, 3), 32u + 8 + 8);
    EXPECT_EQ(CTexture::FormatFromFourCC('DXT5'), u32(CTexture::eFormatDXT5));
    EXPECT_STREQ(CTexture::GetFormatName(42), "Unknown");
}

TEST_F(TextureManager, DictionariesShareFoldersAndCountUsers)
{
    m_Root.Write("common/textures/a.png", "x");
    m_Root.Write("common/textures/a.tga", "x");
    m_Root.Write("common/textures/b.txt", "x");
    m_Root.Write("common/textures/C.JXT", FakeJxt(4));
    m_Root.Write("common/textures/shared.jxt", FakeJxt(2));
    CTextureDictionaryManager dictionaries;
    CTextureDictionary* d = dictionaries.Load("common/textures");
    ASSERT_NE(d, nullptr);
    // Case and the direction of the slashes do not matter, so this finds the same dictionary and
    // adds a user.
    EXPECT_EQ(dictionaries.Load("COMMON\\textures"), d);
    EXPECT_EQ(d->GetRefCount(), 2u);
    EXPECT_EQ(d->GetTextureCount(), 3u); // a (once), c, shared
    // The sizes are 64 and 16 bytes; the undecodable "a" is counted as a texture but adds no
    // memory.
    EXPECT_EQ(d->GetMemoryUsed(), 4u * 4 * 4 + 2 * 2 * 4);

    TTextureHandle kept;
    // This handle is a user outside the dictionary and keeps "shared" alive when the dictionary
    // goes.
    m_Manager->GetTextureHandle("shared", &kept);
    TTextureHandle c;
    m_Manager->FindHandle(KCRC32String("c"), &c);
    ASSERT_NE(c.GetDescriptor(), nullptr);
    EXPECT_TRUE(d->Contains(c.GetDescriptor()));
    // Has to be released before the dictionary, or this handle would keep "c" in the manager and
    // the check below would fail.
    c.Release();

    // Two loads need two releases. The first leaves the dictionary in place; the second, by name,
    // removes it, and d must not be followed after that.
    dictionaries.Release(d);
    EXPECT_EQ(dictionaries.Find("common/textures"), d);
    dictionaries.ReleaseByName("common/textures");
    EXPECT_EQ(dictionaries.Find("common/textures"), nullptr);
    EXPECT_FALSE(m_Manager->HasTexture("c"));
    EXPECT_TRUE(m_Manager->HasTexture("shared"));
    EXPECT_TRUE(kept.GetDescriptor()->IsLoaded());
    dictionaries.Release(nullptr);

    CTextureDictionary* empty = dictionaries.Load("no/such/folder");
    // A missing folder gives an empty dictionary, not null, and it is counted like any other.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetTextureCount(), 0u);
    EXPECT_EQ(dictionaries.GetCount(), 1u);
}

// Elements apply in document order. A mesh count of 1000 sets the face tree list to 1000 and the
// hardware buffers to 3000, and a hardwarebuffer element after it replaces the 3000 with 500. A
// count of 0 leaves the default, and elements outside managers are ignored.
TEST(ConfigManager, ManagersElementSetsPoolSizesInOrder)
{
    struct Case
    {
        const char* m_Document;
        // A pointer to member lets each row name the one field it checks.
        u32 SEnginePoolSizes::*m_Field;
        u32 m_Expected;
    } cases[] = {
        {"<c><managers><mesh count=\"1000\"/><hardwarebuffer count=\"500\"/></managers></c>",
         &SEnginePoolSizes::m_HardwareBuffers, 500},
        {"<c><managers><mesh count=\"1000\"/><hardwarebuffer count=\"500\"/></managers></c>",
         &SEnginePoolSizes::m_FaceTreeList, 1000},
        {"<c><managers><mesh count=\"1000\"/></managers></c>", &SEnginePoolSizes::m_HardwareBuffers, 3000},
        {"<c><managers><entity count=\"100\"/><collision count=\"50\"/></managers></c>",
         &SEnginePoolSizes::m_CollisionElements, 50},
        {"<c><managers><entity count=\"100\"/><collision count=\"50\"/></managers></c>",
         &SEnginePoolSizes::m_OctreeElements, 100},
        {"<c><managers><texture count=\"0\"/></managers></c>", &SEnginePoolSizes::m_Texture, 8192},
        {"<c><managers><animation count=\"7\"/></managers></c>", &SEnginePoolSizes::m_Animations, 7},
        {"<c><other><texture count=\"5\"/></other></c>", &SEnginePoolSizes::m_Texture, 8192},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Document);
        CKMemoryFile file;
        // The cast only suits the parameter type; the text is a string literal and must not be
        // written, hence the read mode.
        ASSERT_TRUE(file.OpenMemory(const_cast<char*>(c.m_Document), u32(std::strlen(c.m_Document)),
                                    u32(std::strlen(c.m_Document)), eRead, 0, "config.xml"));
        CKXmlNodeRaw root;
        ASSERT_TRUE(root.Load(&file));
        // Made anew for each case, so that untouched fields hold their defaults and not the values
        // of the row before.
        SEnginePoolSizes sizes;
        ApplyPoolSizes(&root, &sizes);
        EXPECT_EQ(sizes.*c.m_Field, c.m_Expected);
    }
    EXPECT_EQ(SEnginePoolSizes().m_Texture, 8192u);
}

// Counts only calls that bring a root. The counter belongs to the test and must outlive the
// callback's last call.
struct CCountingCallback : CConfigCallback
{
    explicit CCountingCallback(int* calls) : m_Calls(calls) {}
    void OnConfigLoaded(const CKXmlNode* root) override { *m_Calls += root != nullptr; }
    int* m_Calls;
};

TEST(ConfigManager, CallbacksAreToldOfLoadsAndLateOnesAtOnce)
{
    CDataRoot root;
    root.Write("engine.xml", "<c><managers><light count=\"9\"/></managers></c>");
    root.Write("engine.txt", "<c/>");
    CConfigManager manager;
    int early = 0, late = 0;
    manager.AddCallback(new CCountingCallback(&early));
    manager.Load("missing.xml");
    // The content is well-formed XML, so it is the file's name that keeps the callbacks from being
    // called.
    manager.Load("engine.txt");
    EXPECT_EQ(early, 0);
    manager.Load("engine.xml");
    EXPECT_EQ(early, 1);
    manager.AddCallback(new CCountingCallback(&late));
    EXPECT_EQ(late, 1);
    SEnginePoolSizes sizes;
    // The root stays available from the manager after the load, so sizes can be applied later than
    // the callbacks.
    ApplyPoolSizes(manager.GetRoot(), &sizes);
    EXPECT_EQ(sizes.m_Lights, 9u);
}

} // namespace
