// Shared pieces of the Flash tests: the movies the build wrote from the
// .swft sources beside the tests (JX_FLASH_MOVIES), a display on the
// recording back end that keeps every Flash primitive it is asked to draw,
// and a fixture with a data root, a texture manager and that display.
#pragma once

#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_display.h"
#include "tests/support/display_test_support.h"
#include "tests/support/texture_test_support.h"
#include "tests/support/ui_test_support.h"
#include "ui/flash/jx_flash_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace flashtest
{

inline std::string MoviePath(const std::string& name)
{
    const char* folder = std::getenv("JX_FLASH_MOVIES");
    return std::string(folder != nullptr ? folder : "flash_movies") + "/" + name;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct SPrimitive
{
    Kavu::SFlashDrawState m_State;
    u32 m_Kind;
    std::vector<Kavu::SSpriteVertex> m_Vertices;
};

// Keeps every primitive and names every Flash call in order.
class CFlashRecordingRenderInterface : public displaytest::CLineRecordingRenderInterface
{
public:
    void FlashDrawPrimitive(const void* primitive, u32 kind, const Kavu::SSpriteVertex* vertices, u32 count) override
    {
        displaytest::CLineRecordingRenderInterface::FlashDrawPrimitive(primitive, kind, vertices, count);
        m_Primitives.push_back({*static_cast<const Kavu::SFlashDrawState*>(primitive), kind,
                                std::vector<Kavu::SSpriteVertex>(vertices, vertices + count)});
    }
    // The Flash records ("FlashDrawPrimitive(0,6)", "FlashBeginMask", ...).
    std::vector<std::string> FlashCalls() const { return GetRecords("Flash"); }
    void Clear()
    {
        ClearRecords();
        m_Primitives.clear();
    }

    std::vector<SPrimitive> m_Primitives;
};

// A 1280 x 720 recording display, its texture manager and a data root; the
// test movies are copied into the data root's "flash/" folder on demand.
class CFlashFixture : public ::testing::Test
{
protected:
    static constexpr u32 WIDTH = 1280, HEIGHT = 720;

    void SetUp() override
    {
        m_Ri.m_BackBufferWidth = WIDTH;
        m_Ri.m_BackBufferHeight = HEIGHT;
        m_Textures.reset(new KavuDx9::CTextureManager());
        m_Display.reset(new Kavu::CDisplay());
        ASSERT_TRUE(m_Display->Init(0));
        m_Ri.Clear();
    }
    void TearDown() override
    {
        m_Players.clear();
        m_Manager.reset();
        m_Display.reset();
        m_Textures.reset();
        m_Ri.FlushGPU(true);
    }
    void InstallMovie(const std::string& name)
    {
        const std::string bytes = ReadFile(MoviePath(name));
        ASSERT_FALSE(bytes.empty()) << "no movie " << MoviePath(name);
        m_Root.Write("flash/" + name, bytes);
    }
    // A player on "flash/" with the movie loaded (null root when it does not).
    CKFlashPlayer& Player(const std::string& movie, KScript::CScriptState* state = nullptr)
    {
        InstallMovie(movie);
        m_Players.emplace_back(new CKFlashPlayer());
        CKFlashPlayer& player = *m_Players.back();
        player.Init("flash/", state);
        player.SetFolder("flash/");
        player.LoadMovie(movie.c_str());
        return player;
    }
    // A text manager over the data root (its fonts folder scanned at once).
    CKTextManager& TextManager()
    {
        if (m_Manager == nullptr)
        {
            m_Manager.reset(new CKTextManager());
            m_Manager->SetCanvas(&m_Canvas);
        }
        return *m_Manager;
    }

    texturetest::CRecordingFactory m_Factory;
    CFlashRecordingRenderInterface m_Ri;
    uitest::CDataRoot m_Root;
    uitest::CRecordingCanvas m_Canvas;
    std::unique_ptr<Kavu::CTextureManager> m_Textures;
    std::unique_ptr<Kavu::CDisplay> m_Display;
    std::unique_ptr<CKTextManager> m_Manager;
    std::vector<std::unique_ptr<CKFlashPlayer>> m_Players;
};

} // namespace flashtest
