/*
 * Exercises the parts of the graphics layer that are reached here without a device or window:
 * names of result codes, row and level sizes of formats, and the adapter, mode, caps and format
 * queries of a System. The first two tests walk tables of inputs and expected results, while the
 * other two each open a System of their own. A format is withheld through a static call, not on
 * the opened System, so the last test has to release it before it ends.
 */
#include <gtest/gtest.h>

#include <set>

#include "host/gfx/result.h"
#include "host/gfx/system.h"
#include "host/gfx/types.h"

namespace
{

using namespace JxHost::Gfx;

TEST(GfxResult, NamesOfEveryCode)
{
    // 1 and 0x88760000 must both come out as GFX_UNKNOWN. The second shares its upper half with
    // GFX_INVALIDCALL, so a match on that half alone would fail here.
    const struct
    {
        u32 m_Code;
        const char* m_Name;
    } cases[] = {
        {Ok, "GFX_OK"},
        {0x8876017Cu, "GFX_OUTOFVIDEOMEMORY"},
        {0x8007000Eu, "GFX_OUTOFMEMORY"},
        {0x8876086Cu, "GFX_INVALIDCALL"},
        {0x8876086Au, "GFX_NOTAVAILABLE"},
        {0x80004005u, "GFX_FAIL"},
        {DeviceLost, "GFX_DEVICELOST"},
        {1, "GFX_UNKNOWN"},
        {0x88760000u, "GFX_UNKNOWN"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.m_Name, ResultName(c.m_Code)) << std::hex << c.m_Code;
}

TEST(GfxFormat, PitchesOfTheFormatTable)
{
    // Block formats round up to whole 4x4 blocks: DXT1 at 5x5 is two 8-byte blocks per row and two
    // block rows, so pitch 16 and 32 bytes in total.
    const struct
    {
        Format m_F;
        u32 m_W, m_H, m_Pitch, m_Bytes;
    } cases[] = {
        {Format::A8R8G8B8, 5, 3, 20, 60}, {Format::X8R8G8B8, 1, 1, 4, 4}, {Format::A16B16G16R16F, 3, 2, 24, 48},
        {Format::L8, 3, 3, 3, 9},         {Format::R16F, 5, 1, 10, 10},   {Format::R32F, 2, 2, 8, 16},
        {Format::DXT1, 5, 5, 16, 32},     {Format::DXT1, 1, 1, 8, 8},     {Format::DXT3, 8, 4, 32, 32},
        {Format::DXT5, 6, 9, 32, 96},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.m_Pitch, RowPitch(c.m_F, c.m_W)) << GetFormatInfo(c.m_F).m_Name;
        EXPECT_EQ(c.m_Bytes, LevelBytes(c.m_F, c.m_W, c.m_H)) << GetFormatInfo(c.m_F).m_Name;
    }
}

TEST(GfxSystem, AdaptersModesAndMultisampling)
{
    Ref<System> s;
    ASSERT_EQ(Ok, System::Open(&s));
    ASSERT_GE(s->AdapterCount(), 1u);
    ASSERT_LE(s->AdapterCount(), kMaxAdapters);
    AdapterInfo ai;
    EXPECT_EQ(Ok, s->GetAdapterInfo(0, &ai));
    EXPECT_FALSE(ai.m_Description.empty());
    EXPECT_EQ(InvalidCall, s->GetAdapterInfo(s->AdapterCount(), &ai));

    DisplayMode desk;
    ASSERT_EQ(Ok, s->GetDesktopMode(0, &desk));
    EXPECT_GT(desk.m_Width, 0u);
    EXPECT_GT(desk.m_Height, 0u);
    bool big = false;
    for (u32 i = 0; i < s->ModeCount(0); ++i)
    {
        DisplayMode m;
        ASSERT_EQ(Ok, s->GetMode(0, i, &m));
        EXPECT_EQ(Format::X8R8G8B8, m.m_Format);
        big |= m.m_Width >= 640 && m.m_Height >= 480;
    }
    EXPECT_TRUE(big);
    DisplayMode m;
    EXPECT_EQ(InvalidCall, s->GetMode(0, s->ModeCount(0), &m));

    Caps caps;
    ASSERT_EQ(Ok, s->GetCaps(0, &caps));
    EXPECT_GE(caps.m_VertexShaderMajor, 3u);
    EXPECT_GE(caps.m_PixelShaderMajor, 3u);
    EXPECT_TRUE(caps.m_HardwareTransformAndLight);

    std::set<u32> ok;
    // The set must equal {2, 4} exactly, so counts such as 3, 8 and 16 have to be refused too.
    for (u32 n = 2; n <= 16; ++n)
        if (s->CheckMultiSample(0, Format::X8R8G8B8, n) == Ok)
            ok.insert(n);
    EXPECT_EQ((std::set<u32>{2, 4}), ok);
    for (Format f : {Format::D24S8, Format::R16F, Format::R32F, Format::NullColor, Format::DepthTexture})
        EXPECT_EQ(Ok, s->CheckFormat(0, UsageRenderTarget, f));
}

TEST(GfxSystem, AWithheldFormatIsReportedUnavailableUntilReleased)
{
    Ref<System> s;
    ASSERT_EQ(Ok, System::Open(&s));
    EXPECT_EQ(Ok, s->CheckFormat(0, UsageDepthStencil, Format::DepthTexture));
    System::WithholdFormat(Format::DepthTexture);
    EXPECT_EQ(NotAvailable, s->CheckFormat(0, UsageDepthStencil, Format::DepthTexture));
    EXPECT_EQ(Ok, s->CheckFormat(0, UsageNone, Format::R32F));
    // Unknown lifts the withholding. The checks before it are EXPECTs, which do not return, so the
    // release is reached even when one fails.
    System::WithholdFormat(Format::Unknown);
    EXPECT_EQ(Ok, s->CheckFormat(0, UsageDepthStencil, Format::DepthTexture));
    EXPECT_EQ(NotAvailable, s->CheckFormat(0, UsageNone, Format::Unknown));
}

} // namespace
