// A movie drawn by its player on the headless device, read back from the
// front buffer: one pixel test per display path (a solid fill, a bitmap
// fill, a mask, a thick line) and a text field in an engine font.
#include "kavu/device/kavu_dx9_display.h"
#include "tests/support/flash_test_support.h"
#include "tests/support/render_device_test_support.h"

#include <functional>

namespace
{
using rdtest::SImage;

constexpr u32 PixelsW = 160, PixelsH = 80;
constexpr u32 PixelsBlack = 0xFF000000u, RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu,
              WHITE = 0xFFFFFFFFu, YELLOW = 0xFFFFFF00u;

class FlashPixels : public uitest::CHiddenDisplayTest<PixelsW, PixelsH>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_Ready);
        m_Root.reset(new uitest::CDataRoot());
        m_Root->Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
        m_Root->Write("flash/pixels.swf", flashtest::ReadFile(flashtest::MoviePath("pixels.swf")));
        m_Texts.reset(new CKTextManager());
        m_Player.reset(new CKFlashPlayer());
        m_Player->Init("flash/", nullptr);
        m_Player->SetFolder("flash/");
        ASSERT_NE(nullptr, m_Player->LoadMovie("pixels.swf"));
        m_Player->Update(0);
    }
    void TearDown() override
    {
        m_Player.reset();
        m_Texts.reset();
        m_Root.reset();
        s_Display->SyncGPU();
    }
    SImage Frame()
    {
        s_Display->SetClearColor(PixelsBlack);
        s_Display->BeginFrame();
        s_Display->Begin2D();
        m_Player->Render();
        s_Display->End2D();
        s_Display->EndFrame();
        SImage front;
        Kavu::SubmitRenderCommand<rdtest::CRunRenderCommand>(
            [&]
            {
                rdtest::Gfx::Device* device = s_Display->GetRenderInterface()->GetDevice();
                rdtest::Gfx::Ref<rdtest::Gfx::Surface> plain;
                if (device->CreateOffscreenPlainSurface(PixelsW, PixelsH, rdtest::Gfx::Format::A8R8G8B8, &plain) ==
                        rdtest::Gfx::Ok &&
                    device->GetFrontBufferData(plain.Get()) == rdtest::Gfx::Ok)
                {
                    front = rdtest::ReadPlain(plain.Get(), PixelsW, PixelsH);
                }
            });
        s_Display->SyncGPU();
        return front;
    }

    std::unique_ptr<uitest::CDataRoot> m_Root;
    std::unique_ptr<CKTextManager> m_Texts;
    std::unique_ptr<CKFlashPlayer> m_Player;
};

TEST_F(FlashPixels, EachDisplayPathPutsItsColourWhereTheMoviePlacesIt)
{
    const SImage image = Frame();
    ASSERT_EQ(PixelsW, image.m_Width);
    struct SProbe
    {
        const char* m_What;
        u32 m_X, m_Y, m_Colour;
    };
    // The bitmap is filtered: its blocks blend between their centres and
    // keep their own colour towards the clamped edges.
    const SProbe probes[] = {
        {"solid fill", 15, 15, RED},        {"solid fill's outside", 27, 15, PixelsBlack},
        {"bitmap block 0,0", 32, 7, GREEN}, {"bitmap block 1,0", 47, 7, BLUE},
        {"bitmap block 0,1", 32, 22, BLUE}, {"bitmap block 1,1", 47, 22, GREEN},
        {"inside the mask", 65, 20, WHITE}, {"masked away", 80, 20, PixelsBlack},
        {"line", 115, 15, YELLOW},          {"line's end without a cap", 133, 15, PixelsBlack},
    };
    for (const SProbe& p : probes)
    {
        EXPECT_TRUE(rdtest::SameColour(image.At(p.m_X, p.m_Y), p.m_Colour, 8)) << p.m_What;
    }
}

TEST_F(FlashPixels, ATextFieldIsInkedWithTheEngineFont)
{
    const SImage image = Frame();
    ASSERT_EQ(PixelsW, image.m_Width);
    // "IIII" at 30 pixels from (5, 40): four bright stems on one row, black
    // between them, nothing above the field.
    u32 bright = 0, runs = 0;
    bool inside = false;
    const u32 row = 40 + 18;
    for (u32 x = 5; x < 65; ++x)
    {
        const bool ink = ((image.At(x, row) >> 8) & 0xFF) > 160;
        bright += ink ? 1 : 0;
        runs += ink && !inside ? 1 : 0;
        inside = ink;
    }
    EXPECT_EQ(4u, runs);
    EXPECT_GT(bright, 8u);
    for (u32 x = 0; x < 70; ++x)
    {
        EXPECT_TRUE(rdtest::SameColour(image.At(x, 38), PixelsBlack, 8)) << x;
    }
}

} // namespace
