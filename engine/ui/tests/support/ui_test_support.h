// Shared pieces of the text tests: a data root in a fresh temporary folder,
// the managers the text code reaches (text manager, texture manager), and a
// canvas that records every quad and effect call of a draw.
#pragma once

#include "jx_core/file/jx_file.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "tests/support/kavu_render_recording.h"
#include "ui/draw/jx_text_canvas.h"
#include "ui/text/jx_text_manager.h"

#include "test_common/data_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace uitest
{

// One hidden device display of W x H for a whole test suite, made before its
// first case and closed after its last.
template <u32 W, u32 H> class CHiddenDisplayTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Display = new KavuDx9::CDisplay();
        s_Display->SetDefaultSize(W, H);
        s_Display->SetVSync(false);
        s_Ready = s_Display->Init(Kavu::CDisplay::INIT_HIDDEN);
    }
    static void TearDownTestSuite()
    {
        delete s_Display;
        s_Display = nullptr;
    }

    static inline KavuDx9::CDisplay* s_Display = nullptr;
    static inline bool s_Ready = false;
};

// A data root in a fresh temporary folder, restored afterwards.
class CDataRoot : public TestCommon::CDataRoot
{
public:
    CDataRoot() : TestCommon::CDataRoot("jx_ui") {}
};

// The stock DejaVu folder the build names (JX_DEJAVU_DIR), with a fallback.
inline std::string DejaVu(const char* file)
{
    const char* folder = std::getenv("JX_DEJAVU_DIR");
    return std::string(folder != nullptr && *folder != 0 ? folder : "/usr/share/fonts/truetype/dejavu") + "/" + file;
}

struct SRecordedQuad
{
    CKTextQuad m_Quad;
    u32 m_Colour;
    const Kavu::CTextureDescriptor* m_Page;
    u32 m_Effect;
};

class CRecordingCanvas : public CKTextCanvas
{
public:
    u32 GetRenderHeight() override { return m_Height; }
    void BeginEffect(u32 key) override
    {
        m_Effect = key;
        m_Calls.push_back("Begin(" + std::to_string(key) + ")");
    }
    void EndEffect() override { m_Calls.push_back("End"); }
    void FlushSprites() override { m_Calls.push_back("Flush"); }
    void SetEffectValue(u32, char value) override
    {
        m_Calls.push_back("UseOutline(" + std::to_string(int(value)) + ")");
    }
    void SetEffectValue(u32, const CKVector4& v) override
    {
        m_OutlineColours.push_back(v);
        m_Calls.push_back("OutlineColor");
    }
    void DrawQuad(const Kavu::TTextureHandle& page, const CKTextQuad& quad, u32 colour) override
    {
        m_Quads.push_back({quad, colour, page.GetDescriptor(), m_Effect});
    }
    void Print(f32 x, f32 y, u32 colour, const char* text) override
    {
        m_Prints.push_back(text);
        (void)x;
        (void)y;
        (void)colour;
    }

    u32 m_Height = 576;
    u32 m_Effect = 0;
    std::vector<SRecordedQuad> m_Quads;
    std::vector<std::string> m_Calls;
    std::vector<CKVector4> m_OutlineColours;
    std::vector<std::string> m_Prints;
};

// A text manager over a temporary data root, with a texture manager for the
// font pages and a recording canvas; the singletons go with the fixture.
class CTextFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Kavu::CTextureManager::GetInstance() == nullptr)
        {
            m_Textures.reset(new KavuDx9::CTextureManager());
        }
    }
    void TearDown() override
    {
        m_Manager.reset();
        m_Textures.reset();
        m_Ri.FlushGPU(true);
    }
    // Creates the manager (which scans "common/fonts" at once).
    CKTextManager& Manager()
    {
        if (m_Manager == nullptr)
        {
            m_Manager.reset(new CKTextManager());
            m_Manager->SetCanvas(&m_Canvas);
        }
        return *m_Manager;
    }

    Kavu::CRecordingRenderInterface m_Ri;
    CDataRoot m_Root;
    CRecordingCanvas m_Canvas;
    std::unique_ptr<Kavu::CTextureManager> m_Textures;
    std::unique_ptr<CKTextManager> m_Manager;
};

} // namespace uitest
