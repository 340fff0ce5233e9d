/*
 * Tests loading effects through the library and looking up, instancing and texturing what a loaded
 * file holds. Most tests build a CLibraryFixture, feed it fixture bytes or XML text, and then
 * check the file object, the calls noted by the recording device and the messages caught by a
 * CReportRecorder. Fixture bytes are often patched, lengthened or cut first, to show which inputs
 * are read on with a report and which ones load to null.
 */
#include "pyro/file/jx_pyro_library.h"

#include "tests/support/pyro_effect_support.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace PyroParticles;
using PyroTest::CLibraryFixture;
using PyroTest::CMemoryStream;
using PyroTest::CReportRecorder;
using PyroTest::FixtureFile;

namespace
{
// Overwrites bytes 4 to 7, just after the 4-byte identifier, with the version, lowest byte first:
// 0x28001 becomes 01 80 02 00. The input must hold at least 8 bytes. It is taken by value, so the
// caller's bytes stay as they were.
std::vector<u8> WithVersion(std::vector<u8> bytes, u32 version)
{
    for (s32 i = 0; i < 4; ++i)
        bytes[size_t(4 + i)] = u8(version >> (8 * i));
    return bytes;
}

const char* const kOld = "File was saved using old Pyro editor";
const char* const kNew = "File was saved using new Pyro editor";
} // namespace

TEST(PyroLibrary, FlagsChooseTheVertexLayoutOfABatchOf2048Vertices)
{
    struct Case
    {
        u32 flags;
        s64 stride;
        s64 format;
    };
    // Flags 6 sets both the 4 and the 2 bit and expects the layout of 4, so the 4 bit wins. Flags
    // 1 expects the same layout as 0.
    for (Case c :
         {Case{4, 48, 0x3001D}, Case{6, 48, 0x3001D}, Case{2, 24, 0x10009}, Case{0, 28, 0x1000D}, Case{1, 28, 0x1000D}})
    {
        SCOPED_TRACE(c.flags);
        CLibraryFixture f(c.flags);
        // 512 at 4 vertices each gives the 2048 vertices of the buffer call below.
        EXPECT_EQ(f.m_Library->GetBatchCapacity(), 512);
        ASSERT_EQ(f.m_Device.Calls("CreateVertexBuffer2").size(), 1u);
        EXPECT_EQ(f.m_Device.Calls("CreateVertexBuffer2")[0].m_Ints,
                  (std::vector<long long>{2048, c.stride, c.format, 0}));
        EXPECT_NE(f.m_Library->GetVertexBuffer(), nullptr);
        EXPECT_NE(f.m_Library->GetStagingBuffer(), nullptr);
        EXPECT_EQ(f.m_Library->GetNextVertex(), 0);
    }
}

TEST(PyroLibrary, OtherVersionIsReportedAndStillMakesALibrary)
{
    CReportRecorder reports;
    // The argument 0x10200 appears in the message as 1.2.0, one byte for each part.
    IPyroParticleLibrary* library = CreateParticleLibrary(0x10200, 4);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(reports.Saw("Incompatible Pyro.dll and SDK version (DLL = 1.2.0, SDK = 1.1.12)"));
    DestroyParticleLibrary(library);
    // Null has to be accepted; nothing is checked afterwards, so only a crash would show a
    // failure.
    DestroyParticleLibrary(nullptr);
}

TEST(PyroLibrary, FailedVertexBufferIsReportedAndDrawsNothing)
{
    CReportRecorder reports;
    // Init is what creates the vertex buffer, so the failure must be set up before it runs. The
    // fixture is therefore built with false and Init is called by hand.
    CLibraryFixture f(4, false);
    f.m_Device.m_Fail = {"CreateVertexBuffer2"};
    f.m_Library->Init(&f.m_Device);
    EXPECT_TRUE(reports.Saw("Can't particles vertex buffer"));
    EXPECT_EQ(f.m_Library->GetVertexBuffer(), nullptr);
    EXPECT_NE(f.m_Library->GetStagingBuffer(), nullptr);
    CPyroFile* file = f.LoadText(
        PyroTest::OneLayerEffect("", "", "", R"(<curve of="Life" value="100"/><curve of="Number" value="100"/>)"));
    auto e = f.Instance(file);
    PyroTest::Step(*e, 0.1f, 0.1f);
    // Without live particles, a RenderAll result of 0 would say nothing about the missing buffer.
    ASSERT_GT(e->GetNumParticles(), 0);
    // Drops the calls made while loading and stepping, so that the empty list below speaks for
    // RenderAll alone.
    f.m_Device.Clear();
    EXPECT_EQ(e->RenderAll(), 0);
    EXPECT_TRUE(f.m_Device.m_Calls.empty());
    f.m_Library->Done();
    EXPECT_EQ(f.m_Library->GetStagingBuffer(), nullptr);
}

TEST(PyroLibrary, VersionsOfTheEditorLoadAndOthersAreReportedAndReadOn)
{
    struct Case
    {
        const char* fixture;
        u32 version;
        const char* report;
    };
    // 0x24000 and 0x28000 are the first and last versions read without a report; 0x23FFF and
    // 0x28001 lie one step outside them. The last case patches the 0x28000 fixture to get its
    // version.
    for (Case c : {Case{"file_v24000", 0x24000, nullptr}, Case{"file_v28000", 0x28000, nullptr},
                   Case{"file_v23FFF", 0x23FFF, kOld}, Case{"file_v28000", 0x28001, kNew}})
    {
        SCOPED_TRACE(c.version);
        CReportRecorder reports;
        CLibraryFixture f;
        CPyroFile* file = f.Load(WithVersion(FixtureFile(c.fixture), c.version));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetVersion(), s32(c.version));
        EXPECT_EQ(file->GetNumEmitters(), 1);
        EXPECT_EQ(file->GetNumBitmaps(), 1);
        // Compares pointers: the layer must refer to the bitmap object the file holds, not to a
        // copy of it.
        EXPECT_EQ(file->GetTemplate(0)->GetLayer(0).m_Bitmap, file->GetBitmap(0));
        if (c.report == nullptr)
            EXPECT_TRUE(reports.Get().empty()) << reports.Get()[0];
        else
            EXPECT_TRUE(reports.Saw(c.report));
    }
}

TEST(PyroLibrary, ExternalFlagAndGridFieldsComeWithTheirVersions)
{
    struct Case
    {
        const char* fixture;
        bool grid;
    };
    // Every version writes the same two 0-byte embedded frames; only 0x27002
    // and later keep the 4 x 2 grid.
    for (Case c : {Case{"file_v24000", false}, Case{"file_v27000", false}, Case{"file_v27001", false},
                   Case{"file_v27002", true}, Case{"file_v28000", true}})
    {
        SCOPED_TRACE(c.fixture);
        CLibraryFixture f;
        CPyroFile* file = f.Load(FixtureFile(c.fixture));
        ASSERT_NE(file, nullptr);
        const CPyroBitmap& b = *file->GetBitmap(0);
        ASSERT_EQ(b.GetNumFrames(), 2);
        EXPECT_FALSE(b.GetFrames()[0].m_External);
        // A field read from a version that lacks it would shift everything after it, so frame
        // sizes and the frame rate are checked along with the flags.
        EXPECT_EQ(b.GetFrames()[0].m_Width, 32.0f);
        EXPECT_EQ(b.GetFrames()[1].m_Height, 8.0f);
        EXPECT_EQ(b.m_FrameRate, 10.0f);
        EXPECT_EQ(b.m_Grid, c.grid);
        // Without the grid both scales are expected at 1; with it, only the X scale changes.
        EXPECT_EQ(b.m_ScaleX, c.grid ? 0.5f : 1.0f);
        EXPECT_EQ(b.m_ScaleY, 1.0f);
    }
}

TEST(PyroLibrary, NotAnEffectOrNotWholeLoadsToNull)
{
    std::vector<u8> good = FixtureFile("file_v28000");
    CLibraryFixture f;
    // The untouched bytes must load, or the nulls below could come from a bad fixture instead of
    // the changes made to it.
    ASSERT_NE(f.Load(good), nullptr);

    CReportRecorder reports;
    std::vector<u8> wrongId = good;
    wrongId[0] = 'X';
    EXPECT_EQ(f.Load(wrongId), nullptr);
    EXPECT_TRUE(reports.Saw("Invalid .pyro file ID"));

    std::vector<u8> extra = good;
    // Loading has to end exactly at the last byte, so even a single zero left over counts as
    // corruption.
    extra.push_back(0);
    reports.Clear();
    EXPECT_EQ(f.Load(extra), nullptr);
    EXPECT_TRUE(reports.Saw("Invalid or corrupted .pyro file "));
}

TEST(PyroLibrary, EveryTruncationOfAWholeFileLoadsToNull)
{
    // A file with a scene, bitmaps of both kinds of frame, sub-emitters and
    // meshes.
    std::vector<u8> whole = FixtureFile("full");
    CLibraryFixture f;
    ASSERT_NE(f.Load(whole), nullptr);
    // Tries each length from 0 to one byte short of the whole, so cuts fall inside fields as well
    // as between them. The first cut that still loads stops the test and is named in the message.
    for (size_t n = 0; n < whole.size(); ++n)
    {
        std::vector<u8> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        ASSERT_EQ(f.Load(cut), nullptr) << "cut at " << n << " of " << whole.size();
    }
}

TEST(PyroLibrary, EffectOfNoBitmapsAndNoEmittersLoads)
{
    std::vector<u8> bytes = FixtureFile("empty");
    // Identifier, version, the 16-byte scene, two counts and 13 trailer words.
    EXPECT_EQ(bytes.size(), 4u + 4u + 16u + 4u + 4u + 52u);
    CLibraryFixture f;
    CPyroFile* file = f.Load(bytes);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetNumEmitters(), 0);
    // With no emitters, index 0 is already out of range and has to give null.
    EXPECT_EQ(file->GetEmitter(0), nullptr);
    file->CreateTextures();
    EXPECT_EQ(f.m_Device.m_LiveTextures, 0);
}

TEST(PyroLibrary, PathFormLoadsAFileAndReportsOneItCannotOpen)
{
    CReportRecorder reports;
    CLibraryFixture f;
    IPyroFile* file = f.m_Library->LoadPyroFile(PyroTest::FixturePath("library").c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetNumEmitters(), 3);
    // A file loaded directly through the library belongs to the caller, so the test deletes it.
    delete file;
    EXPECT_EQ(f.m_Library->LoadPyroFile("no/such/effect.pyro"), nullptr);
    EXPECT_TRUE(reports.Saw("Unable to open .pyro file 'no/such/effect.pyro'"));

    PyroTest::CTempDir dir;
    std::vector<u8> bytes = FixtureFile("library");
    // One byte short, the file still opens but can't be read to its end. That must give the
    // corruption report with the path in it, not the report for a file that can't be opened.
    bytes.pop_back();
    std::FILE* out = std::fopen(dir.File("cut.pyro").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    reports.Clear();
    EXPECT_EQ(f.m_Library->LoadPyroFile(dir.File("cut.pyro").c_str()), nullptr);
    EXPECT_TRUE(reports.Saw("Invalid or corrupted .pyro file '" + dir.File("cut.pyro") + "'"));
}

TEST(PyroFile, LooksTemplatesUpByIndexAndExactName)
{
    CReportRecorder reports;
    CLibraryFixture f;
    CPyroFile* file = f.Load(FixtureFile("library"));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetNumEmitters(), 3);
    EXPECT_EQ(file->GetEmitter(-1), nullptr);
    EXPECT_EQ(file->GetEmitter(3), nullptr);
    EXPECT_EQ(file->GetEmitter(0), file->GetTemplate(0));

    // The first of two of one name; letter case counts; no name never matches.
    EXPECT_EQ(file->FindEmitter("alpha"), file->GetTemplate(0));
    EXPECT_EQ(file->FindEmitter("beta"), nullptr);
    EXPECT_EQ(file->FindEmitter("Beta"), file->GetTemplate(1));
    EXPECT_EQ(file->FindEmitter(nullptr), nullptr);

    IPyroParticleEmitter* instance = file->CreateEmitter("alpha");
    ASSERT_NE(instance, nullptr);
    // CreateEmitter makes an instance apart from the template, so deleting it further down leaves
    // the file's own emitter in place.
    EXPECT_NE(instance, file->GetTemplate(0));
    EXPECT_STREQ(instance->GetName(), "alpha");
    f32 r, g, b, a;
    instance->GetTint(&r, &g, &b, &a);
    EXPECT_EQ(r, 1.0f);
    delete instance;

    EXPECT_EQ(file->CreateEmitter("gamma"), nullptr);
    EXPECT_TRUE(reports.Saw("Unable to find Pyro emitter 'gamma'"));
    // The report about 'gamma' has to be cleared, or the check that a null name reports something
    // would pass on the old message.
    reports.Clear();
    EXPECT_EQ(file->CreateEmitter(nullptr), nullptr);
    EXPECT_FALSE(reports.Get().empty());
}

TEST(PyroFile, TemplateWithoutANameNeverMatches)
{
    CLibraryFixture f;
    CPyroFile* file = f.LoadText(R"(<pyro version="0x28000"><emitter/><emitter name="x"/></pyro>)");
    ASSERT_NE(file, nullptr);
    // A missing name attribute leaves the name null, so the search for "x" has to get past this
    // template to reach index 1.
    EXPECT_EQ(file->GetTemplate(0)->GetName(), nullptr);
    EXPECT_EQ(file->FindEmitter(""), nullptr);
    EXPECT_EQ(file->FindEmitter("x"), file->GetTemplate(1));
}

TEST(PyroFile, TexturesOnlyForBitmapsSomeTemplateDraws)
{
    CLibraryFixture f;
    CPyroFile* file = f.Load(FixtureFile("library"));
    ASSERT_NE(file, nullptr);
    file->CreateTextures();
    // Only the bitmap a sub-emitter template draws; an empty name goes as null.
    std::vector<PyroTest::SDeviceCall> made = f.m_Device.Calls("CreateTextureByName");
    // Both calls are for the two frames of bitmap 1. Bitmap 0 is drawn by no template, so it makes
    // no call and its texture stays null.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].m_Text, "fx/used");
    EXPECT_EQ(made[1].m_Text, "(null)");
    EXPECT_EQ(file->GetBitmap(0)->GetTexture(0), nullptr);
    EXPECT_EQ(f.m_Device.m_LiveTextures, 2);

    file->RestoreTextures();
    // The cast relies on the texture having been made by the recording device.
    EXPECT_EQ(static_cast<PyroTest::CRecordingTexture*>(file->GetBitmap(1)->GetTexture(1))->m_Restored, 1);
    file->DestroyTextures();
    EXPECT_EQ(f.m_Device.m_LiveTextures, 0);
    // The bitmap must also forget its pointer, or a later use would reach a texture that is
    // already gone.
    EXPECT_EQ(file->GetBitmap(1)->GetTexture(0), nullptr);
}
