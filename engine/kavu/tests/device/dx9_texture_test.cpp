// Texture files decoded onto the headless device: every format and level
// of the writers' table read back from the device, the .jxt flags and level
// dropping, broken files, DDS, the image formats, packages and streaming.
#include "dds/dds_writer.h"
#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/image/jx_image.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_file_pack.h"
#include "jxp/jxp.h"
#include "jxt/jxt_writer.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/texture/kavu_jxt.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/texture_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace Kavu;
using texturetest::CDataRoot;

namespace
{

// Builds texture files in memory or under a data root, decodes them onto a headless device and
// compares what the device then holds with the bytes the writers produced. The fixture owns the
// device, the manager and one handle. NewTexture fills that handle with an empty texture, Decode
// runs a byte buffer through the loader into it, and ReadLevel copies a level back out through a
// lock. Tests that loop over cases release their handle between them, so each case starts from a
// new texture. A load that fails shows up as a descriptor that is not loaded and a handle that
// yields the default texture.
std::vector<u8> ReadLevel(JxHost::Gfx::Texture* texture, u32 level, u32 face = 0)
{
    JxHost::Gfx::LockedRect rect{};
    if (texture->LockRect(level, &rect, 0, face) != JxHost::Gfx::Ok)
    {
        // A level that cannot be locked comes back as an empty vector, so comparing it with the
        // expected bytes fails instead of reading through a null pointer.
        return {};
    }
    // Each level halves the size, and the clamp keeps the short side at 1: level 3 of an 8 x 4
    // texture is 1 x 1, although 4 >> 3 is 0.
    const u32 w = std::max(1u, texture->Width() >> level), h = std::max(1u, texture->Height() >> level);
    const u32 bytes = JxHost::Gfx::LevelBytes(texture->GetFormat(), w, h);
    // The level is copied as one run without stepping by a row pitch, so it relies on the rows
    // lying packed. The copy must be made before the unlock, while the locked pointer is still
    // valid.
    std::vector<u8> out(static_cast<u8*>(rect.m_Bits), static_cast<u8*>(rect.m_Bits) + bytes);
    texture->UnlockRect(level, face);
    return out;
}

class Dx9Texture : public ::testing::Test
{
protected:
    // Hands the device to the texture code before the manager exists. If the assertion fails, the
    // function returns early with m_Manager still null, and GoogleTest skips the test body but
    // still calls TearDown.
    void SetUp() override
    {
        ASSERT_EQ(JxHost::Gfx::Ok, JxHost::Headless::CreateHeadlessDevice(64, 64, &m_Device));
        KavuDx9::SetTextureDevice(m_Device.Get());
        m_Manager = new KavuDx9::CTextureManager();
    }
    void TearDown() override
    {
        // The handle member is destroyed only with the fixture, after the manager is gone, so it
        // has to be emptied here first. The flush then runs while the texture code still has its
        // device.
        m_Handle.Release();
        delete m_Manager;
        m_Ri.FlushGPU(true);
        KavuDx9::SetTextureDevice(nullptr);
    }
    // A fresh texture object (not in the manager) and its render data.
    CTexture* NewTexture(const char* name)
    {
        m_Manager->CreateTexture(name, true, true, &m_Handle);
        // Returns the texture the descriptor owns. GetTexture on the handle would give the
        // manager's default texture for as long as nothing has been loaded.
        return m_Handle.GetDescriptor()->GetOwnedTexture();
    }
    static KavuDx9::CTextureRenderData* Data(CTexture* t)
    {
        // The cast is unchecked and relies on the render data coming from the KavuDx9 factory that
        // the fixture holds.
        return static_cast<KavuDx9::CTextureRenderData*>(t->GetRenderData());
    }
    // Returns whether the load succeeded; the extension picks the decoder, and flags is passed on
    // unchanged. The level dropping test uses flags to give a maximum size of 8.
    bool Decode(CTexture* t, const std::vector<u8>& bytes, const char* extension, u32 flags = 0)
    {
        CKMemoryFile file;
        // The stream is opened over a private copy, so the caller's const bytes stay untouched. An
        // empty buffer is passed as null with size 0. A stream that fails to open also returns
        // false, just like a failed decode.
        std::vector<u8> copy = bytes;
        if (!file.OpenMemory(copy.empty() ? nullptr : copy.data(), u32(copy.size()), u32(copy.size()), eRead, 0, "mem"))
        {
            return false;
        }
        return CTextureRenderData::LoadFromStream(t->GetRenderData(), &file, extension, true, flags);
    }

    // Members are destroyed in reverse order, so the factory and the render interface outlive the
    // device reference and the handle declared below them.
    KavuDx9::CRenderDataFactory m_Factory;
    CRecordingRenderInterface m_Ri;
    JxHost::Gfx::Ref<JxHost::Gfx::Device> m_Device;
    KavuDx9::CTextureManager* m_Manager = nullptr;
    TTextureHandle m_Handle;
    CDataRoot m_Root;
};

// Writes each case with known level data and expects the same bytes from every level and face. The
// table mixes plain and block-compressed formats, full and partial level chains, and cube maps.
// The 4 x 9 cube shows that the height in the file is ignored.
TEST_F(Dx9Texture, JxtLevelsAndFacesReadBackAsWritten)
{
    struct Case
    {
        u32 m_FourCC;
        u32 m_Width, m_Height, m_Levels;
        bool m_Cube;
        u32 m_Format;
    } cases[] = {
        {'ARGB', 8, 4, 4, false, CTexture::eFormatARGB32}, {'XRGB', 4, 4, 3, false, CTexture::eFormatXRGB32},
        {'DXT1', 16, 16, 5, false, CTexture::eFormatDXT1}, {'DXT5', 8, 8, 4, false, CTexture::eFormatDXT5},
        {'ARGB', 4, 9, 3, true, CTexture::eFormatARGB32},  {'DXT1', 8, 8, 2, true, CTexture::eFormatDXT1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.m_FourCC << std::dec << " " << c.m_Width << "x" << c.m_Height
                                        << " cube " << c.m_Cube);
        SJxtSpec spec;
        spec.m_FourCC = c.m_FourCC;
        spec.m_Width = c.m_Width;
        spec.m_Height = c.m_Height;
        spec.m_MipCount = c.m_Levels;
        spec.m_Cube = c.m_Cube;
        // The same data goes to the writer and to the comparison below, so the expected bytes do
        // not depend on the decoder.
        const std::vector<SJxtData> data = JxtDefaultData(spec);
        CTexture* t = NewTexture("jxt");
        ASSERT_TRUE(Decode(t, WriteJxt(spec, data), "jxt"));
        EXPECT_TRUE(m_Handle.GetDescriptor()->IsLoaded());
        EXPECT_EQ(t->GetFormat(), c.m_Format);
        EXPECT_EQ(t->GetWidth(), c.m_Width);
        EXPECT_EQ(t->GetHeight(), c.m_Cube ? c.m_Width : c.m_Height); // a cube's edge is the width
        EXPECT_EQ(t->GetMipCount(), c.m_Levels);
        EXPECT_EQ(t->IsCubeMap(), c.m_Cube);
        JxHost::Gfx::Texture* dx = Data(t)->GetDeviceTexture();
        ASSERT_NE(dx, nullptr);
        u32 memory = 0;
        for (const SJxtData& d : data)
        {
            EXPECT_EQ(ReadLevel(dx, d.m_Level, d.m_Face), d.m_Bytes) << "level " << d.m_Level << " face " << d.m_Face;
            // The reported memory must be the sum over all levels and faces. For the 8 x 4 ARGB
            // case that is 128 + 32 + 8 + 4 = 172 bytes.
            memory += u32(d.m_Bytes.size());
        }
        EXPECT_EQ(t->GetMemorySize(), memory);
        m_Handle.Release();
    }
}

// The alpha mode depends on the flags and the format together: 0x2C gives mode 2 for ARGB but 3
// for DXT1. Flags 0x20 differ from the accepted 0x28 only in the missing bit 0x08, and that file
// is refused.
TEST_F(Dx9Texture, JxtFlagsGiveAlphaModes)
{
    struct Case
    {
        u32 m_Flags, m_FourCC, m_Alpha;
        bool m_Loads;
    } cases[] = {
        {0x08, 'ARGB', 0, true}, {0x28, 'ARGB', 1, true}, {0x0C, 'DXT1', 3, true},
        {0x2C, 'ARGB', 2, true}, {0x2C, 'DXT1', 3, true}, {0x20, 'ARGB', 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.m_Flags);
        SJxtSpec spec;
        spec.m_Flags = c.m_Flags;
        spec.m_FourCC = c.m_FourCC;
        CTexture* t = NewTexture("flags");
        // The upper-case extension has to find the same decoder as "jxt" does in the other tests.
        ASSERT_EQ(Decode(t, WriteJxt(spec), "JXT"), c.m_Loads);
        if (c.m_Loads)
        {
            EXPECT_EQ(t->GetAlphaMode(), c.m_Alpha);
        }
        else
        {
            EXPECT_FALSE(m_Handle.GetDescriptor()->IsLoaded());
        }
        m_Handle.Release();
    }
}

// Checks the count of dropped levels by itself, then a decode that uses it. 1024 with a limit of
// 256 drops two levels (1024, 512, 256). A limit of 0 means no limit, and a limit equal to or
// above the size drops nothing. For 2048 with a limit of 64 the size alone would ask for five
// drops, but with only four levels in the file the answer is 2.
TEST_F(Dx9Texture, LevelDroppingFollowsTheMaxSize)
{
    struct Case
    {
        u32 m_Width, m_Levels, m_MaxSize, m_Dropped;
    } cases[] = {{1024, 11, 256, 2}, {2048, 4, 64, 2}, {256, 9, 0, 0}, {256, 9, 256, 0}, {256, 9, 512, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetJxtDroppedLevels(c.m_Width, c.m_Width, c.m_Levels, c.m_MaxSize), c.m_Dropped)
            << c.m_Width << " " << c.m_Levels << " " << c.m_MaxSize;
    }
    // A file of 32 x 32 with 6 levels read with maxSize 8: level 2 goes to level 0.
    SJxtSpec spec;
    spec.m_Width = spec.m_Height = 32;
    spec.m_MipCount = 6;
    const std::vector<SJxtData> data = JxtDefaultData(spec);
    CTexture* t = NewTexture("drop");
    ASSERT_TRUE(Decode(t, WriteJxt(spec, data), "jxt", 8));
    // Two dropped levels turn 32 into 8 and leave 6 - 2 = 4 levels, so device level n holds file
    // level n + 2. With a single face, the index into data is the level number.
    EXPECT_EQ(t->GetWidth(), 8u);
    EXPECT_EQ(t->GetMipCount(), 4u);
    JxHost::Gfx::Texture* dx = Data(t)->GetDeviceTexture();
    EXPECT_EQ(ReadLevel(dx, 0), data[2].m_Bytes);
    EXPECT_EQ(ReadLevel(dx, 3), data[5].m_Bytes);
}

// The game's provider: no level dropping for light maps.
u32 KeepLightmaps(const char* path, u32 value)
{
    // The match is a plain substring that includes the slash: "lvl/lm/shade.jxt" gets 0, which
    // means no limit, while "lvl/rock.jxt" keeps the value it was given.
    return std::strstr(path, "/lm") != nullptr ? 0 : value;
}

// Covers the path from the manager's load flags through the provider to the device. 0x200 is 512,
// so the 1024 rock loses one level and keeps 10. 0x400 equals its width and drops none. The light
// map keeps all 11 levels because the provider answers 0.
TEST_F(Dx9Texture, LoadFlagsFromTheProviderDropLevelsOnTheDevice)
{
    SJxtSpec spec;
    spec.m_FourCC = 'DXT1';
    spec.m_Width = spec.m_Height = 1024;
    spec.m_MipCount = 11;
    const std::vector<SJxtData> data = JxtDefaultData(spec);
    m_Root.Write("lvl/rock.jxt", WriteJxt(spec, data));
    m_Root.Write("lvl/lm/shade.jxt", WriteJxt(spec, data));
    struct Case
    {
        u32 m_Value;
        const char* m_Path;
        u32 m_Width, m_Levels, m_FirstLevel;
    } cases[] = {{0x200, "lvl/rock.jxt", 512, 10, 1},
                 {0x400, "lvl/rock.jxt", 1024, 11, 0},
                 {0x200, "lvl/lm/shade.jxt", 1024, 11, 0}};
    for (const Case& c : cases)
    {
        m_Manager->SetLoadFlags(c.m_Value, KeepLightmaps);
        // The handle lives for one case only. The rock file is loaded twice under different
        // limits, and the second load has to be decoded anew to show 1024 instead of 512.
        TTextureHandle handle;
        m_Manager->LoadTextureFile(c.m_Path, &handle);
        ASSERT_TRUE(handle.GetDescriptor()->IsLoaded()) << c.m_Path;
        CTexture* t = handle.GetTexture();
        EXPECT_EQ(t->GetWidth(), c.m_Width) << c.m_Value << " " << c.m_Path;
        EXPECT_EQ(t->GetMipCount(), c.m_Levels) << c.m_Value << " " << c.m_Path;
        EXPECT_EQ(ReadLevel(Data(t)->GetDeviceTexture(), 0), data[c.m_FirstLevel].m_Bytes) << c.m_Path;
    }
}

TEST_F(Dx9Texture, BrokenJxtFilesFailWithoutWritingPastTheLevel)
{
    SJxtSpec base;
    base.m_Width = base.m_Height = 4;
    base.m_MipCount = 2;
    // Each call builds a new set of level data from the base spec, so damage done for one case
    // does not carry over into the next.
    auto data = [&] { return JxtDefaultData(base); };
    std::vector<std::pair<const char*, std::vector<u8>>> cases;
    {
        auto d = data();
        d[0].m_CountDelta = 64; // more bytes than the level holds
        d[0].m_Bytes.resize(d[0].m_Bytes.size() + 64, 7);
        cases.push_back({"count above the lock", WriteJxt(base, d)});
    }
    {
        auto d = data();
        // The base file has two levels, so only 0 and 1 are valid.
        d[1].m_Level = 5;
        cases.push_back({"level beyond the texture", WriteJxt(base, d)});
    }
    {
        auto d = data();
        // A texture that is not a cube has face 0 only.
        d[0].m_Face = 1;
        cases.push_back({"face of a 2-D texture", WriteJxt(base, d)});
    }
    {
        auto d = data();
        d[0].m_CountDelta = 1000; // count larger than the chunk
        cases.push_back({"count beyond the chunk", WriteJxt(base, d)});
    }
    {
        SJxtSpec s = base;
        s.m_Extra.push_back({'ZERO', {}, -8}); // size 0: would never advance
        cases.push_back({"chunk size 0", WriteJxt(s)});
    }
    {
        SJxtSpec s = base;
        // The delta of -8 above gives size 0, so an empty chunk counts 8 bytes for itself. A delta
        // of -4 gives 4, which is not zero but is still less than that minimum.
        s.m_Extra.push_back({'TINY', {}, -4});
        cases.push_back({"chunk size 4", WriteJxt(s)});
    }
    {
        SJxtSpec s = base;
        // Every level is present here, yet the load must still fail because the closing chunk is
        // missing.
        s.m_WriteEnd = false;
        cases.push_back({"no END", WriteJxt(s)});
    }
    {
        SJxtSpec s = base;
        s.m_WriteHead = false;
        cases.push_back({"DATA before HEAD", WriteJxt(s)});
    }
    {
        SJxtSpec s = base;
        s.m_FourCC = 'ABCD';
        cases.push_back({"unknown format", WriteJxt(s)});
    }
    {
        SJxtSpec s = base;
        s.m_Magic = 0x12345678;
        cases.push_back({"bad magic", WriteJxt(s)});
    }
    {
        std::vector<u8> cut = WriteJxt(base);
        cut.resize(cut.size() - 30);
        cases.push_back({"truncated", cut});
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        CTexture* t = NewTexture("broken");
        // Each broken file must be refused as a whole: the call returns false, the descriptor
        // stays unloaded and the handle keeps yielding the default texture.
        EXPECT_FALSE(Decode(t, c.second, "jxt"));
        EXPECT_FALSE(m_Handle.GetDescriptor()->IsLoaded());
        EXPECT_EQ(m_Handle.GetTexture(), m_Manager->GetDefaultTexture());
        m_Handle.Release();
    }
    // Unknown chunks are skipped by their size, and a larger size leaves the rest unread.
    SJxtSpec extra = base;
    // The counterpart to the ZERO and TINY cases: an unknown tag with a correct size is no error,
    // so those two fail because of their size and not their tag.
    extra.m_Extra.push_back({'INFO', {1, 2, 3, 4, 5, 6, 7, 8}, 0});
    CTexture* t = NewTexture("extra");
    EXPECT_TRUE(Decode(t, WriteJxt(extra), "jxt"));
}

// A reload must keep the device texture object, checked by comparing the pointer before and after,
// and replace only its contents.
TEST_F(Dx9Texture, ReloadWritesTheLevelsIntoTheExistingTexture)
{
    SJxtSpec spec;
    spec.m_Width = spec.m_Height = 8;
    spec.m_MipCount = 2;
    CTexture* t = NewTexture("reload");
    ASSERT_TRUE(Decode(t, WriteJxt(spec), "jxt"));
    JxHost::Gfx::Texture* before = Data(t)->GetDeviceTexture();
    auto data = JxtDefaultData(spec);
    for (auto& d : data)
    {
        for (u8& b : d.m_Bytes)
        {
            // The XOR with a non-zero mask changes every byte, so contents left over from the
            // first load cannot pass the comparison.
            b = u8(b ^ 0x5A);
        }
    }
    std::vector<u8> bytes = WriteJxt(spec, data);
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "reload"));
    EXPECT_TRUE(t->GetRenderData()->ReloadJxt(&file));
    EXPECT_EQ(Data(t)->GetDeviceTexture(), before);
    EXPECT_EQ(ReadLevel(before, 1), data[1].m_Bytes);

    // A file with more levels than the texture: refused at the first extra level.
    SJxtSpec more = spec;
    more.m_MipCount = 3;
    std::vector<u8> bigger = WriteJxt(more);
    CKMemoryFile file2;
    ASSERT_TRUE(file2.OpenMemory(bigger.data(), u32(bigger.size()), u32(bigger.size()), eRead, 0, "more"));
    EXPECT_FALSE(t->GetRenderData()->ReloadJxt(&file2));
}

// Reads each DDS kind back level by level. DXT3 is reported as eFormatDXT5, yet its blocks must
// equal the source bytes, so they are not converted. The uncompressed kinds report eFormatUnknown
// and alpha mode 0.
TEST_F(Dx9Texture, DdsFilesReadBackAndBadOnesKeepTheDefault)
{
    struct Case
    {
        EDdsKind m_Kind;
        bool m_Mips;
        u32 m_Format;
        u32 m_Alpha;
        u32 m_CompareBytes; // bytes per pixel compared (0: whole blocks)
    } cases[] = {
        {EDdsKind::DXT1, false, CTexture::eFormatDXT1, 2, 0},
        {EDdsKind::DXT1, true, CTexture::eFormatDXT1, 2, 0},
        {EDdsKind::DXT3, true, CTexture::eFormatDXT5, 1, 0},
        {EDdsKind::DXT5, false, CTexture::eFormatDXT5, 1, 0},
        {EDdsKind::ARGB32, true, CTexture::eFormatUnknown, 0, 4},
        {EDdsKind::XRGB32, false, CTexture::eFormatUnknown, 0, 3},
        {EDdsKind::L8, true, CTexture::eFormatUnknown, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.m_Kind) << " mips " << c.m_Mips);
        SDdsSpec spec;
        spec.m_Kind = c.m_Kind;
        spec.m_Width = 8;
        spec.m_Height = 8;
        spec.m_Mips = c.m_Mips;
        CTexture* t = NewTexture("dds");
        ASSERT_TRUE(Decode(t, WriteDds(spec), "dds"));
        EXPECT_EQ(t->GetFormat(), c.m_Format);
        EXPECT_EQ(t->GetAlphaMode(), c.m_Alpha);
        EXPECT_EQ(t->GetWidth(), 8u);
        JxHost::Gfx::Texture* dx = Data(t)->GetDeviceTexture();
        ASSERT_NE(dx, nullptr);
        const u32 levels = DdsLevelCount(spec);
        // The mip count is only checked for files written with a chain; the level loop below runs
        // in both cases.
        if (c.m_Mips)
        {
            EXPECT_EQ(t->GetMipCount(), levels);
        }
        for (u32 level = 0; level < levels; ++level)
        {
            const std::vector<u8> source = DdsLevelData(spec, level);
            const std::vector<u8> read = ReadLevel(dx, level);
            // For 0, 1 and 4 every byte is significant and the whole level is compared at once.
            // Only XRGB32, with 3, goes on to the loop over pixels.
            if (c.m_CompareBytes == 0 || c.m_CompareBytes == 4 || c.m_CompareBytes == 1)
            {
                EXPECT_EQ(read, source) << "level " << level;
                continue;
            }
            // Equal sizes are required before the loop, which indexes both buffers by the size of
            // one. It compares three colour bytes per pixel and skips the fourth, which carries no
            // colour.
            ASSERT_EQ(read.size(), source.size());
            for (size_t i = 0; i < read.size(); i += 4)
            {
                EXPECT_EQ(0, std::memcmp(&read[i], &source[i], 3)) << "pixel " << i / 4;
            }
        }
        m_Handle.Release();
    }
    std::vector<u8> bad = WriteDds(SDdsSpec());
    // Cutting the file in half leaves too little pixel data, and the load has to fail without
    // replacing the default texture.
    bad.resize(bad.size() / 2);
    CTexture* t = NewTexture("baddds");
    EXPECT_FALSE(Decode(t, bad, "DDS"));
    EXPECT_EQ(m_Handle.GetTexture(), m_Manager->GetDefaultTexture());
}

// A PNG with stored (uncompressed) deflate data; the reader does not check CRCs.
std::vector<u8> StoredPng(u32 w, u32 h, const std::vector<u8>& rgba)
{
    // Appends a value with its highest byte first, as PNG and the zlib checksum require:
    // 0x01020304 becomes 01 02 03 04.
    auto be = [](std::vector<u8>& o, u32 v)
    {
        for (int i = 3; i >= 0; --i)
            o.push_back(u8(v >> (8 * i)));
    };
    std::vector<u8> raw;
    for (u32 y = 0; y < h; ++y)
    {
        // Each PNG row starts with a filter byte, and 0 means unfiltered. A 4 x 4 picture
        // therefore gives 4 * (1 + 16) = 68 raw bytes.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * w * 4, rgba.begin() + (y + 1) * w * 4);
    }
    // One stored block: zlib header, block header, the bytes (sized once, so
    // nothing is moved on growth).
    const u8 head[] = {0x78, 0x01, 0x01, u8(raw.size()), u8(raw.size() >> 8), u8(~raw.size()), u8(~raw.size() >> 8)};
    // The stored block's length is a 16-bit field followed by its complement, so the raw data must
    // stay below 65536 bytes. The 68 bytes of a 4 x 4 picture are written as 44 00 BB FF.
    std::vector<u8> z(sizeof(head) + raw.size());
    std::copy(std::begin(head), std::end(head), z.begin());
    std::copy(raw.begin(), raw.end(), z.begin() + sizeof(head));
    // Adler-32 over the uncompressed bytes, including the filter bytes. It closes the zlib stream
    // with b in the upper half.
    u32 a = 1, b = 0;
    for (u8 v : raw)
    {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    be(z, (b << 16) | a);
    std::vector<u8> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, const std::vector<u8>& payload)
    {
        // The length counts the payload only, not the type or the checksum. The four checksum
        // bytes are written as 0 but must be present, or the next chunk would be read from the
        // wrong offset.
        be(out, u32(payload.size()));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), payload.begin(), payload.end());
        be(out, 0);
    };
    std::vector<u8> ihdr;
    be(ihdr, w);
    be(ihdr, h);
    // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter
    // methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

// Builds an uncompressed true-colour TGA with the 18-byte header and no colour map. The last
// header byte, 0x28, declares 8 alpha bits and a top-left origin; without the origin bit the rows
// would be taken as bottom-up. Pixels are stored as blue, green, red, alpha.
std::vector<u8> Tga32(u32 w, u32 h, const std::vector<u8>& rgba)
{
    std::vector<u8> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, u8(w), u8(w >> 8), u8(h), u8(h >> 8), 32, 0x28};
    for (size_t i = 0; i < rgba.size(); i += 4)
    {
        out.insert(out.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    }
    return out;
}

// The alpha mode follows from the pixels: all 255 gives 0, only 0 and 255 gives 2, and a single
// value between them, such as 128, gives 1. PNG and TGA files with the same picture must lead to
// the same texture.
TEST_F(Dx9Texture, ImagesLoadWithAlphaModesAndMipChains)
{
    struct Case
    {
        const char* m_Name;
        std::vector<u8> m_Alpha; // per pixel of a 4 x 4 picture
        u32 m_Mode;
    } cases[] = {{"opaque", std::vector<u8>(16, 255), 0},
                 {"binary", {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}, 2},
                 {"blended", {128, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, 1}};
    for (const Case& c : cases)
    {
        for (const char* extension : {"png", "TGA"})
        {
            SCOPED_TRACE(testing::Message() << c.m_Name << " " << extension);
            std::vector<u8> rgba;
            for (u32 i = 0; i < 16; ++i)
            {
                // Each pixel gets its own colour, so swapped channels, flipped rows or shifted
                // pixels show up in the comparison.
                rgba.insert(rgba.end(), {u8(i * 16), u8(255 - i), u8(i * 3), c.m_Alpha[i]});
            }
            const std::string file = std::string("img/") + c.m_Name + "." + extension;
            m_Root.Write(file, std::strcmp(extension, "png") == 0 ? StoredPng(4, 4, rgba) : Tga32(4, 4, rgba));
            CTexture* t = NewTexture("img");
            ASSERT_TRUE(CTextureRenderData::LoadFromFile(file.c_str(), t->GetRenderData(), true, 0));
            EXPECT_EQ(t->GetAlphaMode(), c.m_Mode);
            EXPECT_EQ(t->GetFormat(), u32(CTexture::eFormatARGB32));
            // The files hold a single picture, so the chain 4 x 4, 2 x 2, 1 x 1 is built while
            // loading.
            EXPECT_EQ(t->GetMipCount(), 3u);
            JxHost::Gfx::Texture* dx = Data(t)->GetDeviceTexture();
            const std::vector<u8> level0 = ReadLevel(dx, 0);
            ASSERT_EQ(level0.size(), 64u);
            for (u32 i = 0; i < 16; ++i)
            {
                const u8 bgra[] = {rgba[i * 4 + 2], rgba[i * 4 + 1], rgba[i * 4], rgba[i * 4 + 3]};
                EXPECT_EQ(0, std::memcmp(&level0[i * 4], bgra, 4)) << "pixel " << i;
            }
            // Level 1 pixel 0 is the average of pixels 0, 1, 4 and 5.
            const std::vector<u8> level1 = ReadLevel(dx, 1);
            // Byte 0 is blue, which is i * 3 in the source: (0 + 3 + 12 + 15) >> 2 = 7, rounded
            // down from 7.5.
            EXPECT_EQ(level1[0], u8((rgba[2] + rgba[6] + rgba[18] + rgba[22]) >> 2));
            m_Handle.Release();
        }
    }
    CKImage bmp;
    ASSERT_TRUE(bmp.Create(2, 2, KIMAGE_FORMAT_BGR24));
    // Four pixels of three bytes each. The picture has no alpha, so it must arrive as XRGB32.
    std::memset(bmp.GetPixels(), 0x40, 12);
    CKMemoryFile out;
    ASSERT_TRUE(out.Create(256, eWrite, 0, "bmp"));
    ASSERT_TRUE(CKImage::SaveBMP(&bmp, &out));
    std::vector<u8> bytes(out.GetData(), out.GetData() + out.GetFileSize());
    CTexture* t = NewTexture("bmp");
    ASSERT_TRUE(Decode(t, bytes, "bmp"));
    EXPECT_EQ(t->GetFormat(), u32(CTexture::eFormatXRGB32));
    EXPECT_EQ(ReadLevel(Data(t)->GetDeviceTexture(), 0)[0], 0x40);
    // The bytes are still a valid BMP; the load fails because the extension, not the content,
    // selects the decoder.
    EXPECT_FALSE(Decode(t, bytes, "gif"));
}

// Loads one texture at once from a mounted package, then another through the streaming queue,
// which needs both the display flag and the manager's streaming switch set.
TEST_F(Dx9Texture, TexturesLoadByNameFromAPackageAndThroughTheStreamingQueue)
{
    std::vector<JxJxp::SInputEntry> entries;
    SJxtSpec spec;
    spec.m_Width = spec.m_Height = 4;
    const std::vector<u8> jxt = WriteJxt(spec);
    // The string is built from a range, so zero bytes in the file do not cut it short.
    entries.push_back({"stone.jxt", std::string(jxt.begin(), jxt.end())});
    std::string package, error;
    ASSERT_TRUE(JxJxp::BuildPackage(entries, 5, &package, &error)) << error;
    m_Root.Write("pak.jxp", package);
    CKPackageManager* packages = CKPackageManager::Create();
    CKPackage* mounted = packages->Mount("pak.jxp", 0, nullptr);
    ASSERT_NE(mounted, nullptr);

    TTextureHandle stone;
    // The mounted file name without its extension is the first part of the path, and the texture
    // is named without ".jxt".
    m_Manager->LoadTexture("pak/stone", &stone);
    ASSERT_NE(stone.GetDescriptor(), nullptr);
    EXPECT_TRUE(stone.GetDescriptor()->IsLoaded());
    EXPECT_EQ(ReadLevel(Data(stone.GetTexture())->GetDeviceTexture(), 0), JxtDefaultData(spec)[0].m_Bytes);

    // Streaming: the load waits in the queue, the handle shows the default
    // texture until the render thread's idle passes have decoded it.
    m_Root.Write("loose/streamed.jxt", jxt);
    m_Ri.m_DisplayFlags |= DISPLAY_FLAG_ASYNC_TEXTURES;
    m_Manager->SetStreaming(true);
    TTextureHandle streamed;
    m_Manager->LoadTextureFile("loose/streamed.jxt", &streamed);
    EXPECT_EQ(streamed.GetTexture(), m_Manager->GetDefaultTexture());
    EXPECT_EQ(m_Manager->GetPendingLoadCount(), 1);
    // The limit on passes turns a load that never finishes into a failed check instead of a hang.
    // The yield gives other threads time between passes.
    for (int pass = 0; pass < 100000 && !streamed.GetDescriptor()->IsLoaded(); ++pass)
    {
        m_Ri.Idle(0);
        std::this_thread::yield();
    }
    EXPECT_TRUE(streamed.GetDescriptor()->IsLoaded());
    EXPECT_EQ(m_Manager->GetPendingLoadCount(), 0);
    m_Manager->SetStreaming(false);
    // The texture from the package is let go before the package is unmounted.
    stone.Release();
    streamed.Release();
    packages->Unmount(mounted);
}

TEST_F(Dx9Texture, CreatedTexturesUploadAndTheDefaultTextureIsDrawn)
{
    // The default texture needs this explicit upload before its device texture is read. Its level
    // 0 is 64 x 64 with four bytes per pixel.
    m_Manager->UploadDefaultTexture();
    CTexture* def = m_Manager->GetDefaultTexture();
    ASSERT_NE(Data(def)->GetDeviceTexture(), nullptr);
    const std::vector<u8> pixels = ReadLevel(Data(def)->GetDeviceTexture(), 0);
    ASSERT_EQ(pixels.size(), 64u * 64 * 4);
    EXPECT_EQ(pixels[0], 128);

    // A width of 3 is no multiple of four, so the nine bytes only read back in sequence if the
    // rows carry no padding.
    TTextureHandle l8;
    m_Manager->CreateEmptyTexture("lum", false, 3, 3, CTexture::eFormatL8, &l8);
    const u8 grey[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(l8.GetTexture()->UploadPixels(6, grey, 3, 3, 0));
    EXPECT_EQ(ReadLevel(Data(l8.GetTexture())->GetDeviceTexture(), 0), std::vector<u8>(grey, grey + 9));
    EXPECT_EQ(l8.GetTexture()->GetMemorySize(), 9u);

    TTextureHandle target;
    m_Manager->CreateRenderTargetTexture("rt", false, 16, 8, CTexture::eFormatARGB32, false, false, &target);
    EXPECT_NE(Data(target.GetTexture())->GetDeviceTexture(), nullptr);
    // Only the render target is counted with true: 16 * 8 * 4 = 512 bytes, without the nine bytes
    // of the L8 texture or the default texture.
    EXPECT_EQ(m_Manager->GetMemoryUsed(true), 16u * 8 * 4);
}

} // namespace
