// The video options model: mode selection (the requested size, else the
// desktop mode, adapter 0 only), mode stepping and names, the steppers at
// their bounds, the multisampling steps over the supported set, the saved
// comparison, and names of values outside their ranges.
#include "jx_app/config/game_video_config_ui.h"

#include <gtest/gtest.h>

namespace
{

using game::CGameVideoConfigurationUI;

// Builds one entry of the mode list. The defaults describe a 32-bit mode on adapter 0, so a call
// names only what sets its entry apart.
KavuDx9::CVideoMode Mode(u32 width, u32 height, u32 adapter = 0, bool desktop = false, u32 bits = 32)
{
    KavuDx9::CVideoMode mode;
    mode.m_Width = width;
    mode.m_Height = height;
    mode.m_Adapter = adapter;
    mode.m_Desktop = desktop ? 1 : 0;
    mode.m_BitsPerPixel = bits;
    return mode;
}

// The order matters, since the tests check indices into this list. Entries 0 and 3 belong to
// adapter 1, entry 2 has 16 bits per pixel, entry 4 is the desktop mode, and entry 5 repeats the
// size of entry 0 on adapter 0.
std::vector<KavuDx9::CVideoMode> Modes()
{
    return {Mode(1920, 1080, 1), Mode(800, 600),           Mode(1024, 768, 0, false, 16),
            Mode(1280, 720, 1),  Mode(1600, 900, 0, true), Mode(1920, 1080)};
}

// Only the size is set. The other fields keep the defaults of SVideoSettings, which tests below
// rely on, such as an option B that starts at 2.
game::SVideoSettings Settings(u32 width, u32 height)
{
    game::SVideoSettings settings;
    settings.m_Width = width;
    settings.m_Height = height;
    return settings;
}

TEST(VideoConfigurationUI, SelectsTheRequestedSizeElseTheDesktopMode)
{
    CGameVideoConfigurationUI ui;
    EXPECT_EQ("", ui.GetModeName()); // nothing selected yet
    ui.Init(Settings(1920, 1080), Modes(), 0);
    EXPECT_EQ(5, ui.GetSelectedMode()); // adapter 1's 1920 x 1080 is skipped
    ui.Init(Settings(1280, 720), Modes(), 0);
    // 1280x720 exists on adapter 1 alone, so the choice falls to the desktop mode at index 4.
    EXPECT_EQ(4, ui.GetSelectedMode());
    EXPECT_EQ("1600x900", ui.GetModeName());
    // This list holds neither the requested size nor a desktop mode, which leaves the selection at
    // -1 and the name empty.
    ui.Init(Settings(1280, 720), {Mode(800, 600)}, 0);
    EXPECT_EQ(-1, ui.GetSelectedMode());
    EXPECT_EQ("", ui.GetModeName());

    ui.Init(Settings(800, 600), Modes(), 0);
    // Index 1 is the first mode on adapter 0, so stepping back leaves the selection where it is.
    ui.PreviousMode();
    EXPECT_EQ("800x600", ui.GetModeName());
    ui.NextMode();
    EXPECT_EQ("1024x768", ui.GetModeName());
    ui.NextMode(); // past adapter 1's mode
    EXPECT_EQ("1600x900", ui.GetModeName());
    EXPECT_EQ(1600u, ui.GetWorking().m_Width);
    ui.NextMode();
    // The step before reached index 5, the end of the list; this one changes nothing and does not
    // wrap round.
    ui.NextMode();
    EXPECT_EQ("1920x1080", ui.GetModeName());
    // Stepping writes the size to the working settings only; the saved ones still hold the width
    // given to Init.
    EXPECT_EQ(800u, ui.GetSaved().m_Width);

    // HasMode is stricter than the steppers: NextMode stopped at 1024x768 above, yet that mode
    // does not count here.
    EXPECT_TRUE(ui.HasMode(800, 600));
    EXPECT_FALSE(ui.HasMode(1024, 768)); // 16 bits per pixel
    EXPECT_FALSE(ui.HasMode(1280, 720)); // adapter 1 only
}

TEST(VideoConfigurationUI, SteppersStopAtTheirBounds)
{
    CGameVideoConfigurationUI ui;
    ui.Init(Settings(800, 600), Modes(), 0);
    // Five steps are more than the ranges of option B (0 to 3) and filtering (2 to 4) hold, so
    // both end at a bound whatever their defaults are.
    for (int i = 0; i < 5; ++i)
    {
        ui.IncreaseOptionB();
        ui.DecreaseSamplerFiltering();
        ui.IncreaseTextureQuality();
        ui.DecreaseOptionC();
    }
    EXPECT_EQ(3, ui.GetWorking().m_OptionB);
    EXPECT_EQ(2, ui.GetWorking().m_SamplerFiltering);
    EXPECT_EQ(2, ui.GetWorking().m_TextureQuality);
    EXPECT_EQ(0, ui.GetWorking().m_OptionC);
    for (int i = 0; i < 5; ++i)
    {
        ui.DecreaseOptionB();
        ui.IncreaseSamplerFiltering();
    }
    EXPECT_EQ(0, ui.GetWorking().m_OptionB);
    EXPECT_EQ(4, ui.GetWorking().m_SamplerFiltering);
    ui.ClearOptionA();
    EXPECT_EQ(CGameVideoConfigurationUI::TEXT_OFF, ui.GetOptionATextId());
    ui.SetOptionA();
    EXPECT_EQ(CGameVideoConfigurationUI::TEXT_ON, ui.GetOptionATextId());
    // The two ids belong to the values the second loop left: option B at 0 and filtering at 4.
    EXPECT_EQ(0x103700Au, ui.GetOptionBTextId());
    EXPECT_EQ(0x1037011u, ui.GetSamplerFilteringTextId());
}

TEST(VideoConfigurationUI, MultisamplingStepsThroughTheSupportedSet)
{
    struct SCase
    {
        // Bit n stands for 2 to the power n + 1 samples: 1 is 2x, 2 is 4x, 4 is 8x and 8 is 16x.
        u32 m_Mask;
        s32 m_From;
        bool m_Up;
        s32 m_To;
    } cases[] = {
        {1u | 4u, 4, true, 8},                                          // {2, 8}
        {1u | 4u, 8, true, 8},                                          // nothing above 8
        {1u | 4u, 8, false, 2},                                         // 4 is skipped
        {1u | 4u, 2, false, 0},                                         // 2 goes to off
        {1u | 4u, 0, true, 2},  {8u, 0, true, 16},  {8u, 16, true, 16}, // 16 is the top
        {0u, 4, true, 4},                                               // nothing supported: unchanged
        {0u, 4, false, 0},      {2u, 16, false, 4},
    };
    for (const SCase& c : cases)
    {
        CGameVideoConfigurationUI ui;
        game::SVideoSettings settings = Settings(800, 600);
        settings.m_MultiSampling = c.m_From;
        ui.Init(settings, Modes(), c.m_Mask);
        c.m_Up ? ui.IncreaseMultiSampling() : ui.DecreaseMultiSampling();
        EXPECT_EQ(c.m_To, ui.GetWorking().m_MultiSampling) << c.m_Mask << " " << c.m_From << " " << c.m_Up;
    }
    CGameVideoConfigurationUI ui;
    // The mask offers 8x alone, yet the name is 4x: it follows the default working value, which
    // Init does not move into the supported set.
    ui.Init(Settings(800, 600), Modes(), 4u);
    EXPECT_EQ("4x", ui.GetMultiSamplingName());
}

TEST(VideoConfigurationUI, DiffersFromSavedOnQualityOrTheOffStateOfOptionB)
{
    CGameVideoConfigurationUI ui;
    ui.Init(Settings(800, 600), Modes(), 0);
    EXPECT_FALSE(ui.DiffersFromSaved());
    // None of these three steps counts as a difference; for option B only on against off is
    // compared.
    ui.IncreaseOptionB(); // 2 -> 3: still on
    ui.IncreaseOptionC();
    ui.DecreaseSamplerFiltering();
    EXPECT_FALSE(ui.DiffersFromSaved());
    ui.DecreaseOptionB();
    ui.DecreaseOptionB();
    ui.DecreaseOptionB(); // 0: off
    EXPECT_TRUE(ui.DiffersFromSaved());
    // Option B is on again at 1, so the difference found below comes from the texture quality
    // alone.
    ui.IncreaseOptionB();
    ui.DecreaseTextureQuality();
    EXPECT_TRUE(ui.DiffersFromSaved());
}

TEST(VideoConfigurationUI, ValuesOutsideTheirRangesHaveNoName)
{
    game::SVideoSettings settings = Settings(800, 600);
    settings.m_TextureQuality = 5; // a level_of_detail of 5 in config.xml
    settings.m_OptionB = -1;
    settings.m_SamplerFiltering = 1;
    settings.m_OptionC = 3;
    CGameVideoConfigurationUI ui;
    ui.Init(settings, Modes(), 0);
    EXPECT_EQ(0u, ui.GetTextureQualityTextId());
    EXPECT_EQ(0u, ui.GetOptionBTextId());
    EXPECT_EQ(0u, ui.GetSamplerFilteringTextId());
    EXPECT_EQ(0u, ui.GetOptionCTextId());
    EXPECT_EQ("", ui.GetTextureQualityName());
    EXPECT_EQ("", ui.GetOptionBName());
    // A step that stays outside the range is refused.
    ui.DecreaseTextureQuality();
    // One step down would give 4, still above the top of 2, so the value stays at 5.
    EXPECT_EQ(5, ui.GetWorking().m_TextureQuality);
}

} // namespace
