// Textures: formats, locks, uploads, mip levels and samplers, read back
// through a 1:1 point-sampled draw into the ARGB32 target.
#include <cstdlib>

#include "host/gfx/impl.h"
#include "host/gfx/tests/support/gfx_test.h"

namespace
{

using namespace JxHost::Gfx;
using namespace JxHost::Gfx::TestSupport;

// One texture and what drawing it must show. m_Bytes has to fill level 0 exactly with tightly
// packed rows, as CheckFormats copies it in one go. m_Expected may be shorter than the texture:
// the DXT cases list only the first row of their block.
struct FormatCase
{
    const char* m_Name;
    Format m_Format;
    u32 m_W, m_H;
    std::vector<u8> m_Bytes;     // level 0 as locked
    std::vector<u32> m_Expected; // pixels row by row (as many as given), ARGB
};

// Stores each value as a 16-bit float, low byte first: 0.5 is 0x3800 and becomes 0x00, 0x38.
std::vector<u8> Halves(std::initializer_list<float> v)
{
    std::vector<u8> b;
    for (float f : v)
    {
        u16 h = FloatToHalf(f);
        b.push_back(u8(h));
        b.push_back(u8(h >> 8));
    }
    return b;
}

// Copies the floats in the machine's own byte order, four bytes each.
std::vector<u8> Floats(std::initializer_list<float> v)
{
    std::vector<u8> b(v.size() * 4);
    std::memcpy(b.data(), v.begin(), b.size());
    return b;
}

// Builds the table anew on each call. In the DXT1 block the index byte 0xE4 holds two bits per
// pixel from the low end, giving indices 0, 1, 2, 3 across each row, so one row shows both end
// colours, their average and the transparent entry.
std::vector<FormatCase> Cases()
{
    std::vector<FormatCase> c;
    // Bytes lie in memory as blue, green, red, alpha: 10 20 30 40 reads as 0x40302010.
    c.push_back({"A8R8G8B8",
                 Format::A8R8G8B8,
                 2,
                 1,
                 {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0xC0},
                 {0x40302010u, 0xC08000FFu}});
    // The fourth byte is 0x00 in one texel and 0x12 in the other, yet both must read as alpha
    // 0xFF.
    c.push_back({"X8R8G8B8",
                 Format::X8R8G8B8,
                 2,
                 1,
                 {0x10, 0x20, 0x30, 0x00, 0xFF, 0x00, 0x80, 0x12},
                 {0xFF302010u, 0xFF8000FFu}});
    // odd rows: 3x3 bytes, no row padding
    c.push_back({"L8 3x3",
                 Format::L8,
                 3,
                 3,
                 {0x80, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
                 {0xFF808080u, 0xFF000000u, 0xFFFFFFFFu, 0xFF101010u, 0xFF202020u, 0xFF303030u, 0xFF404040u,
                  0xFF505050u, 0xFF606060u}});
    // Channels the format lacks read as 1, so red 0.5 gives 0xFF80FFFF and not a grey or a pure
    // red.
    c.push_back({"R16F", Format::R16F, 2, 1, Halves({0.5f, 1.0f}), {0xFF80FFFFu, 0xFFFFFFFFu}});
    c.push_back({"R32F", Format::R32F, 2, 1, Floats({0.25f, 0.0f}), {0xFF40FFFFu, 0xFF00FFFFu}});
    // Here the order in memory is red, green, blue, alpha, the reverse of the A8R8G8B8 case for
    // red and blue.
    c.push_back({"A16B16G16R16F", Format::A16B16G16R16F, 1, 1, Halves({1.0f, 0.5f, 0.0f, 1.0f}), {0xFFFF8000u}});
    // c0 blue < c1 red: three colours and a transparent index 3
    c.push_back({"DXT1",
                 Format::DXT1,
                 4,
                 4,
                 {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4},
                 {0xFF0000FFu, 0xFFFF0000u, 0xFF7F007Fu, 0x00000000u}});
    // explicit 4-bit alpha F, 8, 0, 4 on a red block
    c.push_back({"DXT3",
                 Format::DXT3,
                 4,
                 4,
                 {0x8F, 0x40, 0x8F, 0x40, 0x8F, 0x40, 0x8F, 0x40, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0},
                 {0xFFFF0000u, 0x88FF0000u, 0x00FF0000u, 0x44FF0000u}});
    // alpha 255, 0 with indices 0, 1, 0, 1 on a green block
    c.push_back({"DXT5",
                 Format::DXT5,
                 4,
                 4,
                 {0xFF, 0x00, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0},
                 {0xFF00FF00u, 0x0000FF00u, 0xFF00FF00u, 0x0000FF00u}});
    return c;
}

class GfxTexture : public GfxTest
{
protected:
    // Draws `t` 1:1 at the top-left corner with point sampling.
    void Draw1to1(Texture* t, u32 w, u32 h)
    {
        // Clearing to 0, alpha included, keeps a missing draw from passing as an opaque expected
        // pixel.
        m_Dev->Clear(0, nullptr, ClearTarget, 0x00000000, 1, 0);
        UseSprite(true);
        m_Dev->SetTexture(0, t);
        m_Dev->SetSamplerFilter(0, Filter::Point, Filter::Point, Filter::None);
        // A quad of w by h pixels with coordinates 0 to 1 puts each pixel centre on a texel
        // centre. For w = 2 the edges are -0.5 and 1.5, and pixel 0 samples at u = 0.25, the
        // middle of texel 0.
        ASSERT_EQ(Ok, Quad(-0.5f, -0.5f, w - 0.5f, h - 0.5f, 0xFFFFFFFF));
    }

    // Sends each case through the full path: create, lock, copy, unlock, draw, read back, then
    // lock again. The mode text serves only to label failures. A failed ASSERT ends the loop, so
    // the cases after it are not tried.
    void CheckFormats(const char* mode)
    {
        for (const FormatCase& c : Cases())
        {
            SCOPED_TRACE(std::string(c.m_Name) + " " + mode);
            Ref<Texture> t;
            ASSERT_EQ(Ok, m_Dev->CreateTexture(c.m_W, c.m_H, 1, 0, c.m_Format, &t));
            LockedRect lr;
            ASSERT_EQ(Ok, t->LockRect(0, &lr, LockWriteOnly));
            // The single memcpy below is right only while the locked pitch equals the packed row
            // size.
            EXPECT_EQ(s32(RowPitch(c.m_Format, c.m_W)), lr.m_Pitch);
            std::memcpy(lr.m_Bits, c.m_Bytes.data(), c.m_Bytes.size());
            ASSERT_EQ(Ok, t->UnlockRect(0));
            Draw1to1(t.Get(), c.m_W, c.m_H);
            auto px = Read();
            for (size_t i = 0; i < c.m_Expected.size(); ++i)
            {
                // Turns the index in the texture into a place in the 16-wide target: for the 3x3
                // case, i = 4 is row 1, column 1, so px[17].
                const u32 got = px[(i / c.m_W) * 16 + i % c.m_W];
                // One step per channel is allowed because decoders and float conversion may round
                // differently, as with 0x7F and 0x80 for a half.
                EXPECT_LE(Diff(c.m_Expected[i], got), 1)
                    << i << std::hex << " want " << c.m_Expected[i] << " got " << got;
            }
            // a default lock shows the bytes written
            ASSERT_EQ(Ok, t->LockRect(0, &lr));
            // Compares the stored bytes, not pixels, so compressed blocks and the unused fourth
            // byte of X8R8G8B8 must come back unchanged.
            EXPECT_EQ(0, std::memcmp(lr.m_Bits, c.m_Bytes.data(), c.m_Bytes.size()));
            ASSERT_EQ(Ok, t->UnlockRect(0));
        }
    }
};

TEST_F(GfxTexture, EveryFormatCopiesOneToOne)
{
    CheckFormats("native");
}

TEST_F(GfxTexture, DxtThroughTheSoftwareDecoder)
{
    // The fixture has already made a device, so it is torn down and rebuilt with the variable set.
    // The variable is removed straight after SetUp, which keeps later tests on the default path.
    // The framework's own TearDown then releases the second device.
    TearDown();
    setenv("GFX_SOFT_DXT", "1", 1);
    SetUp();
    unsetenv("GFX_SOFT_DXT");
    // Without this check the test could pass through the native path and prove nothing about the
    // decoder.
    ASSERT_TRUE(m_Dev->UsesSoftDxt());
    CheckFormats("soft");
}

TEST_F(GfxTexture, LockErrors)
{
    Ref<Texture> t;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 make four levels, so level 4 is
    // the first invalid one.
    ASSERT_EQ(Ok, m_Dev->CreateTexture(8, 8, 0, 0, Format::A8R8G8B8, &t));
    EXPECT_EQ(4u, t->GetLevelCount());
    LockedRect lr;
    EXPECT_EQ(InvalidCall, t->LockRect(4, &lr));
    EXPECT_EQ(InvalidCall, t->LockRect(0, &lr, 0, 1)); // a 2-D texture has one face
    ASSERT_EQ(Ok, t->LockRect(1, &lr));
    // Level 1 is 4 texels wide at 4 bytes each.
    EXPECT_EQ(16, lr.m_Pitch);
    EXPECT_EQ(InvalidCall, t->LockRect(2, &lr)); // one lock at a time
    // Unlocking a level that is not locked is refused and leaves the lock on level 1 in place, as
    // the next line shows.
    EXPECT_EQ(InvalidCall, t->UnlockRect(2));
    EXPECT_EQ(Ok, t->UnlockRect(1));
    EXPECT_EQ(InvalidCall, t->UnlockRect(1));
    Ref<Texture> d;
    ASSERT_EQ(Ok, m_Dev->CreateTexture(8, 8, 1, UsageDepthStencil, Format::DepthTexture, &d));
    EXPECT_EQ(InvalidCall, d->LockRect(0, &lr));
    SurfaceDesc desc;
    ASSERT_EQ(Ok, t->GetLevelDesc(2, &desc));
    EXPECT_EQ(2u, desc.m_Width);
    EXPECT_EQ(Format::A8R8G8B8, desc.m_Format);
    EXPECT_EQ(InvalidCall, m_Dev->CreateTexture(0, 8, 1, 0, Format::A8R8G8B8, &t));
    // D24S8 is refused here for a texture created with no usage flags.
    EXPECT_EQ(InvalidCall, m_Dev->CreateTexture(8, 8, 1, 0, Format::D24S8, &t));
}

TEST_F(GfxTexture, SingleLevelWithTrilinearSamplerIsNotBlack)
{
    Ref<Texture> t;
    ASSERT_EQ(Ok, m_Dev->CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, &t));
    LockedRect lr;
    ASSERT_EQ(Ok, t->LockRect(0, &lr, LockWriteOnly));
    std::memset(lr.m_Bits, 0xFF, 8 * 8 * 4);
    t->UnlockRect(0);
    UseSprite(true);
    m_Dev->SetTexture(0, t.Get());
    // The linear mip filter asks for levels the texture does not have. The draw must still use
    // level 0 and not come out black.
    m_Dev->SetSamplerFilter(0, Filter::Linear, Filter::Linear, Filter::Linear);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF); // minified 4:1
    EXPECT_EQ(0xFFFFFFFFu, Read()[0]);
}

TEST_F(GfxTexture, MipLevelTwoAtQuarterSize)
{
    Ref<Texture> t;
    // 16, 8, 4, 2 and 1 make five levels; each gets its own colour, so the pixel drawn tells which
    // level was sampled.
    ASSERT_EQ(Ok, m_Dev->CreateTexture(16, 16, 0, 0, Format::A8R8G8B8, &t));
    ASSERT_EQ(5u, t->GetLevelCount());
    const u32 colors[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
    for (u32 l = 0; l < 5; ++l)
    {
        LockedRect lr;
        ASSERT_EQ(Ok, t->LockRect(l, &lr, LockWriteOnly));
        u32 n = (16 >> l) * (16 >> l);
        for (u32 i = 0; i < n; ++i)
            static_cast<u32*>(lr.m_Bits)[i] = colors[l];
        t->UnlockRect(l);
    }
    UseSprite(true);
    m_Dev->SetTexture(0, t.Get());
    m_Dev->SetSamplerFilter(0, Filter::Point, Filter::Point, Filter::Point);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    // 16 texels over 4 pixels is a step of 4 texels per pixel, and log2(4) selects level 2.
    Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(colors[2], Read()[1 * 16 + 1]);
    // The quad keeps its full 16-pixel width for the 1:1 scale, although the part past column 15
    // falls outside the target.
    Quad(3.5f, -0.5f, 19.5f, 15.5f, 0xFFFFFFFF); // 1:1 shows level 0
    EXPECT_EQ(colors[0], Read()[5 * 16 + 8]);
}

TEST_F(GfxTexture, CubeFacesAndVolumeSlices)
{
    Ref<Texture> cube;
    ASSERT_EQ(Ok, m_Dev->CreateCubeTexture(2, 1, 0, Format::A8R8G8B8, &cube));
    const u32 faceColor[6] = {0xFFFF0000, 0xFF800000, 0xFF00FF00, 0xFF008000, 0xFF0000FF, 0xFF000080};
    for (u32 f = 0; f < 6; ++f)
    {
        LockedRect lr;
        ASSERT_EQ(Ok, cube->LockRect(0, &lr, LockWriteOnly, f));
        for (int i = 0; i < 4; ++i)
            static_cast<u32*>(lr.m_Bits)[i] = faceColor[f];
        ASSERT_EQ(Ok, cube->UnlockRect(0, f));
    }
    LockedRect lr;
    // Faces run from 0 to 5, so 6 is the first one out of range.
    EXPECT_EQ(InvalidCall, cube->LockRect(0, &lr, 0, 6));
    ASSERT_EQ(Ok, cube->LockRect(0, &lr, 0, 3));
    EXPECT_EQ(faceColor[3], static_cast<u32*>(lr.m_Bits)[0]);
    cube->UnlockRect(0, 3);
    // one face per direction: +x, -x, +y, -y, +z, -z
    auto ps = PS("uniform samplerCube s0;\n"
                 "void ps_main() {\n"
                 "  int i = int(dx_VTex[0].x * 16.0);\n"
                 "  vec3 d = i == 0 ? vec3(1,0,0) : i == 1 ? vec3(-1,0,0) : i == 2 ? vec3(0,1,0)\n"
                 "         : i == 3 ? vec3(0,-1,0) : i == 4 ? vec3(0,0,1) : vec3(0,0,-1);\n"
                 "  dx_FragColor = texture(s0, d);\n"
                 "}\n");
    UseSprite(true);
    // Must follow UseSprite, which sets a pixel shader of its own.
    m_Dev->SetPixelShader(ps.Get());
    m_Dev->SetTexture(0, cube.Get());
    m_Dev->Clear(0, nullptr, ClearTarget, 0, 1, 0);
    // One row of 16 pixels with u from 0 to 1: pixel f has u * 16 = f + 0.5, which the shader cuts
    // to f and turns into a direction. Pixels 0 to 5 thus show faces 0 to 5.
    Quad(-0.5f, -0.5f, 15.5f, 0.5f, 0xFFFFFFFF);
    auto px = Read();
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(faceColor[f], px[f]) << f;

    Ref<Texture> vol;
    ASSERT_EQ(Ok, m_Dev->CreateVolumeTexture(2, 2, 2, 1, 0, Format::A8R8G8B8, &vol));
    LockedBox box;
    ASSERT_EQ(Ok, vol->LockBox(0, &box, LockWriteOnly));
    // Two texels of 4 bytes make a row of 8, and two rows make a slice of 16. With no padding, the
    // loop below can fill the box as one array, indices 0 to 3 being the first slice.
    EXPECT_EQ(8, box.m_RowPitch);
    EXPECT_EQ(16, box.m_SlicePitch);
    for (int i = 0; i < 8; ++i)
        static_cast<u32*>(box.m_Bits)[i] = i < 4 ? 0xFF102030 : 0xFF405060;
    ASSERT_EQ(Ok, vol->UnlockBox(0));
    // Depth coordinate 0.75 is the centre of the second of two slices, so the result holds no
    // share of the first.
    auto ps3 = PS("uniform sampler3D s0;\nvoid ps_main() { dx_FragColor = texture(s0, vec3(0.25, 0.25, 0.75)); }\n");
    m_Dev->SetPixelShader(ps3.Get());
    m_Dev->SetTexture(0, vol.Get());
    Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(0xFF405060u, Read()[0]);
}

} // namespace
