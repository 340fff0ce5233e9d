// The frame of the renderer plug-in's and views' tests: a hidden display of
// the given size for the whole suite (the display is process-wide) and a
// test manager with its recording desktop for each case.
#pragma once

#include "kavu/device/kavu_dx9_display.h"
#include "tests/support/debug_ui_recorder.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavuviewtest
{

template <u32 Width, u32 Height> class CViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto* display = new KavuDx9::CDisplay();
        display->SetDefaultSize(Width, Height);
        display->SetVSync(false);
        s_Display = display;
        ASSERT_TRUE(s_Display->Init(Kavu::CDisplay::INIT_HIDDEN));
    }
    static void TearDownTestSuite()
    {
        delete s_Display;
        s_Display = nullptr;
    }
    void SetUp() override { m_Manager = std::make_unique<uitest::CTestManager>(); }

    static inline Kavu::CDisplay* s_Display = nullptr;
    std::unique_ptr<uitest::CTestManager> m_Manager;
};

} // namespace kavuviewtest
