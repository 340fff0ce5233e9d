// Mode lists, mode selection and presentation intervals of the device
// display, on adapters described by the tests.
#include "kavu/device/kavu_dx9_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace Gfx = JxHost::Gfx;
using KavuDx9::CVideoMode;
using KavuDx9::SAdapterModes;

// Describes adapters by hand, then checks which modes the display lists, which one it selects and
// how modes are sorted and copied. The tests that need a display build a new one from these
// adapters, so a selection in one case cannot affect another. Mode lists are compared as one
// string, which checks order, adapter and desktop mark together. The remaining tests call the
// conversion functions directly with small tables of input and expected output.
SAdapterModes Adapter(const char* name, u32 shaderMajor, bool tnl, Gfx::DisplayMode desktop,
                      std::vector<Gfx::DisplayMode> modes)
{
    SAdapterModes a;
    a.m_Description = name;
    a.m_Desktop = desktop;
    a.m_Caps = Gfx::Caps{shaderMajor, shaderMajor, tnl, 8, 4096};
    a.m_Modes = std::move(modes);
    return a;
}

constexpr Gfx::Format X8 = Gfx::Format::X8R8G8B8;

// The lists are deliberately out of order. Card A repeats 1024x768 at two refresh rates and has a
// 640x400 mode that must be dropped, Card B has the lower shader version, and the third adapter
// has no TnL, so none of its modes may be listed.
std::vector<SAdapterModes> TwoCards()
{
    return {
        Adapter("Card A", 3, true, {1920, 1080, 60, X8},
                {{1920, 1080, 60, X8},
                 {1024, 768, 60, X8},
                 {1024, 768, 75, X8},
                 {640, 400, 60, X8},
                 {800, 600, 60, X8},
                 {1280, 1024, 60, X8},
                 {1280, 720, 60, X8}}),
        Adapter("Card B", 2, true, {800, 600, 60, X8}, {{1024, 768, 60, X8}, {800, 600, 60, X8}}),
        Adapter("No TnL", 3, false, {800, 600, 60, X8}, {{800, 600, 60, X8}}),
    };
}

// Writes each mode as adapter:WIDTHxHEIGHT with a d for a desktop mode. A space follows each
// entry, so expected strings end with one too.
std::string Sizes(const std::vector<CVideoMode>& modes)
{
    std::string out;
    for (const CVideoMode& m : modes)
    {
        out += std::to_string(m.m_Adapter) + ":" + std::to_string(m.m_Width) + "x" + std::to_string(m.m_Height) +
               (m.m_Desktop != 0 ? "d" : "") + " ";
    }
    return out;
}

TEST(Dx9DisplayModes, ListIsFilteredDeduplicatedAndSorted)
{
    KavuDx9::CDisplay display(TwoCards());
    EXPECT_EQ("0:800x600 0:1024x768 0:1280x720 0:1280x1024 0:1920x1080d 1:800x600d 1:1024x768 ",
              Sizes(display.GetModeList()));
    // The adapter without listed modes still counts and keeps its index, so valid names run from 0
    // to 2 and index 3 gives null.
    EXPECT_EQ(3u, display.GetAdapterCount());
    EXPECT_STREQ("Card B", display.GetAdapterName(1));
    EXPECT_EQ(nullptr, display.GetAdapterName(3));

    const CVideoMode& m1024 = display.GetModeList()[1];
    EXPECT_EQ(60u, m1024.m_RefreshRate); // the first listed refresh rate wins
    EXPECT_EQ(KavuDx9::CAPS_SHADER_MODEL_3, m1024.m_Caps);
    EXPECT_STREQ("Card A [TnL HAL] - 1024x768x32", m1024.m_Description);
    EXPECT_STREQ("Card A [TnL HAL] - 1024x768x32 - HAL - depth=24 (max 24) - stencil=8", m1024.m_LongDescription);
    EXPECT_EQ(32u, m1024.m_BitsPerPixel);
    EXPECT_EQ(1u, m1024.m_FullScreen);
    EXPECT_EQ(KavuDx9::FORMAT_D24S8, m1024.m_DepthStencilFormat);
    // Card A fills entries 0 to 4, so entry 5 is the first mode of Card B.
    EXPECT_EQ(KavuDx9::CAPS_SHADER_MODEL_2, display.GetModeList()[5].m_Caps);
}

TEST(Dx9DisplayModes, ModesByAdapterAndTheDesktopMode)
{
    KavuDx9::CDisplay display(TwoCards());
    // The vector starts with three entries to show that the call replaces the contents instead of
    // appending.
    std::vector<CVideoMode> modes(3);
    display.GetVideoModes(&modes, 1);
    EXPECT_EQ("1:800x600d 1:1024x768 ", Sizes(modes));
    // An adapter of -1 asks for the modes of all adapters: five from Card A and two from Card B.
    display.GetVideoModes(&modes, -1);
    EXPECT_EQ(7u, modes.size());
    // An adapter index with no modes leaves the vector empty rather than untouched.
    display.GetVideoModes(&modes, 5);
    EXPECT_TRUE(modes.empty());
    ASSERT_NE(nullptr, display.GetDesktopVideoMode());
    EXPECT_EQ(1920u, display.GetDesktopVideoMode()->m_Width);
    EXPECT_EQ(0u, display.GetDesktopVideoMode()->m_Adapter);
}

TEST(Dx9DisplayModes, SelectionTakesShaderModelThreeModesOnly)
{
    struct SCase
    {
        u32 m_Width, m_Height;
        bool m_FullScreen;
        bool m_Selected;
        u32 m_ExpectedWidth, m_ExpectedHeight;
    };
    // In full screen a zero matches any width or height, and the first fit in sorted order wins:
    // 1280x0 gives 1280x720, not 1280x1024. Windowed sizes need not be listed, so 333x222 passes,
    // but a zero width is refused.
    const SCase cases[] = {
        {0, 0, true, true, 800, 600},         {1280, 0, true, true, 1280, 720}, {0, 1024, true, true, 1280, 1024},
        {1920, 1080, true, true, 1920, 1080}, {1234, 0, true, false, 0, 0},     {800, 600, false, true, 800, 600},
        {333, 222, false, true, 333, 222},    {0, 600, false, false, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_Width) + "x" + std::to_string(c.m_Height) + " " +
                     std::to_string(c.m_FullScreen));
        // A new display for each case means a refused selection must leave the current mode at
        // 0x0, not at the size of the case before.
        KavuDx9::CDisplay display(TwoCards());
        EXPECT_EQ(c.m_Selected, display.SelectVideoMode(c.m_Width, c.m_Height, c.m_FullScreen));
        const CVideoMode& current = display.GetCurrentVideoMode();
        EXPECT_EQ(c.m_ExpectedWidth, current.m_Width);
        EXPECT_EQ(c.m_ExpectedHeight, current.m_Height);
        if (c.m_Selected)
        {
            EXPECT_EQ(c.m_FullScreen ? 1u : 0u, current.m_FullScreen);
            EXPECT_EQ(0u, current.m_Adapter);
        }
    }
    // Card B alone still lists its two modes, yet both full-screen and windowed selection fail
    // because its shader version is 2.
    KavuDx9::CDisplay onlyModelTwo({TwoCards()[1]});
    EXPECT_EQ(2u, onlyModelTwo.GetModeList().size());
    EXPECT_FALSE(onlyModelTwo.SelectVideoMode(0, 0, true));
    EXPECT_FALSE(onlyModelTwo.SelectVideoMode(800, 600, false));
}

TEST(Dx9DisplayModes, SortOrdersAdapterDeviceWindowedWidthHeight)
{
    auto mode = [](u32 adapter, u32 type, u32 full, u32 w, u32 h)
    {
        CVideoMode m;
        m.m_Adapter = adapter;
        m.m_DeviceType = type;
        m.m_FullScreen = full;
        m.m_Width = w;
        m.m_Height = h;
        return m;
    };
    // The windowed 1024x768 mode must come before the full-screen 800x480 one, because the
    // full-screen flag is compared before the width. The two 800-wide modes differ only in height,
    // which is compared last.
    std::vector<CVideoMode> modes = {mode(1, 1, 1, 640, 480), mode(0, 2, 0, 640, 480), mode(0, 1, 1, 800, 600),
                                     mode(0, 1, 0, 1024, 768), mode(0, 1, 1, 800, 480)};
    KavuDx9::SortVideoModes(&modes);
    std::string order;
    for (const CVideoMode& m : modes)
    {
        order += std::to_string(m.m_Adapter) + std::to_string(m.m_DeviceType) + std::to_string(m.m_FullScreen) + ":" +
                 std::to_string(m.m_Width) + "x" + std::to_string(m.m_Height) + " ";
    }
    EXPECT_EQ("010:1024x768 011:800x480 011:800x600 020:640x480 111:640x480 ", order);
}

TEST(Dx9DisplayModes, CopyLeavesTheRefreshRate)
{
    CVideoMode a;
    a.m_Width = 1024;
    a.m_RefreshRate = 75;
    std::snprintf(a.m_Description, sizeof(a.m_Description), "mode");
    CVideoMode b;
    b.m_RefreshRate = 60;
    // Assignment brings over the size and text but leaves the target's refresh rate at 60. A
    // copy-constructed mode has no earlier rate to keep, so it reads 0.
    b = a;
    EXPECT_EQ(1024u, b.m_Width);
    EXPECT_STREQ("mode", b.m_Description);
    EXPECT_EQ(60u, b.m_RefreshRate);
    EXPECT_EQ(0u, CVideoMode(a).m_RefreshRate);
}

TEST(Dx9DisplayModes, PresentIntervalFollowsVSyncWindowAndSwapInterval)
{
    struct SCase
    {
        bool m_VSync, m_Windowed;
        u32 m_Swap, m_Code;
        Gfx::PresentInterval m_Interval;
    };
    // With vsync off the swap count is ignored, and so it is in a window. In full screen, counts 2
    // to 4 become single bits, 1 shifted left by count - 1, so 3 gives 4. Counts 0 and 1 give the
    // default code 0, and 9, beyond the range, falls back to 1.
    const SCase cases[] = {
        {false, false, 2, KavuDx9::PRESENT_INTERVAL_IMMEDIATE, Gfx::PresentInterval::Immediate},
        {true, true, 2, 0, Gfx::PresentInterval::Default},
        {true, false, 0, 0, Gfx::PresentInterval::Default},
        {true, false, 1, 0, Gfx::PresentInterval::Default},
        {true, false, 2, 2, Gfx::PresentInterval::Two},
        {true, false, 3, 4, Gfx::PresentInterval::Three},
        {true, false, 4, 8, Gfx::PresentInterval::Four},
        {true, false, 9, 1, Gfx::PresentInterval::One},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_VSync) + std::to_string(c.m_Windowed) + std::to_string(c.m_Swap));
        const u32 code = KavuDx9::PresentIntervalCode(c.m_VSync, c.m_Windowed, c.m_Swap);
        EXPECT_EQ(c.m_Code, code);
        EXPECT_EQ(c.m_Interval, KavuDx9::PresentIntervalOfCode(code));
    }
}

TEST(Dx9DisplayModes, FormatBitsShaderModelsAndSampleMasks)
{
    EXPECT_EQ(32u, KavuDx9::BitsPerPixelOfFormat(21));
    EXPECT_EQ(16u, KavuDx9::BitsPerPixelOfFormat(80));
    EXPECT_EQ(15u, KavuDx9::BitsPerPixelOfFormat(73));
    EXPECT_EQ(24u, KavuDx9::BitsPerPixelOfFormat(75));
    EXPECT_EQ(0u, KavuDx9::BitsPerPixelOfFormat(114));
    // Stencil bits are counted apart from the bits per pixel: code 75 has 24 and 8, code 73 has 15
    // and 1.
    EXPECT_EQ(8u, KavuDx9::StencilBitsOfFormat(75));
    EXPECT_EQ(4u, KavuDx9::StencilBitsOfFormat(79));
    EXPECT_EQ(1u, KavuDx9::StencilBitsOfFormat(73));
    EXPECT_EQ(0u, KavuDx9::StencilBitsOfFormat(77));
    EXPECT_EQ(KavuDx9::CAPS_SHADER_MODEL_3, KavuDx9::ShaderModelCaps(Gfx::Caps{3, 3, true, 1, 1}));
    // The lower of the two shader versions decides, so 3 with 2 counts as model 2, and 3 with 1 as
    // none.
    EXPECT_EQ(KavuDx9::CAPS_SHADER_MODEL_2, KavuDx9::ShaderModelCaps(Gfx::Caps{3, 2, true, 1, 1}));
    EXPECT_EQ(KavuDx9::CAPS_NONE, KavuDx9::ShaderModelCaps(Gfx::Caps{3, 1, true, 1, 1}));
    for (u32 bit : {1u, 2u, 4u, 8u})
    {
        EXPECT_EQ(bit, KavuDx9::MaskBitOfSamples(KavuDx9::SamplesOfMaskBit(bit)));
    }
    // A sample count belongs to a single bit, so a mask with two bits set gives 0.
    EXPECT_EQ(0u, KavuDx9::SamplesOfMaskBit(3));
    // The highest bit among 1, 2, 4 and 8 wins, so 0x7 gives 4; 0x10 lies above them and is
    // ignored.
    EXPECT_EQ(4u, KavuDx9::BestMaskBit(0x7));
    EXPECT_EQ(0u, KavuDx9::BestMaskBit(0x10));
}

} // namespace
