// Helpers of the lens-flare tests: a render-data factory whose flares record
// the sprites they are given, a camera for the render interface, and text
// XML documents read from memory.
#pragma once

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderdata/kavu_render_data_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace flaretest
{

// What one Draw received.
struct SDrawnSprite
{
    CKVector2 m_Position;
    f32 m_Width;
    f32 m_Height;
    f32 m_Rotation;
    u32 m_Colour;
    s32 m_Blend;
    Kavu::CTexture* m_Texture;
};

class CRecordingFlare final : public Kavu::CLensFlareRenderData
{
public:
    explicit CRecordingFlare(const Kavu::SLensFlareValues& values) : Kavu::CLensFlareRenderData(values) {}
    void Begin(const Kavu::SLensFlareState& state) override
    {
        ++m_Begins;
        m_State = state;
    }
    void End() override { ++m_Ends; }
    void Draw(const Kavu::CSprite2D& sprite, Kavu::CTextureHandle* texture) override
    {
        m_Sprites.push_back({sprite.GetPosition(), sprite.GetWidth(), sprite.GetHeight(), sprite.GetRotation(),
                             sprite.GetColour(), sprite.GetBlendingMode(),
                             texture != nullptr ? texture->GetTexture() : nullptr});
    }
    std::vector<SDrawnSprite> m_Sprites;
    Kavu::SLensFlareState m_State;
    u32 m_Begins = 0;
    u32 m_Ends = 0;
};

class CRecordingFlareFactory final : public Kavu::CRenderDataFactory
{
public:
    Kavu::CLensFlareRenderData* CreateLensFlareRenderData(const Kavu::SLensFlareValues& values) override
    {
        return new CRecordingFlare(values);
    }
};

// The render interface's camera at the origin looking along +z (vertical
// field of view 90 degrees, aspect width / height) and its render size.
inline void SetFlareCamera(Kavu::CRenderInterface& ri, u32 width, u32 height)
{
    ri.m_RenderWidth = width;
    ri.m_RenderHeight = height;
    Kavu::CFrustum& f = ri.m_Camera.GetFrustum();
    f.SetAspect(f32(width) / f32(height));
    f.SetFovY(3.14159265f / 2.0f);
    f.UpdateView(ri.m_Camera.GetWorldMatrix(), false);
    f.UpdateProjection();
}

// The fixtures folder the build fills (FLARE_FIXTURE_DIR) as the data root
// for the duration of a scope: relative paths open the fixtures.
struct SFixtureRoot
{
    SFixtureRoot() : m_Previous(KGetDataRoot())
    {
        const char* dir = std::getenv("FLARE_FIXTURE_DIR");
        m_Found = dir != nullptr;
        KSetDataRoot(("Z:" + std::string(dir != nullptr ? dir : ".") + "/").c_str());
    }
    ~SFixtureRoot() { KSetDataRoot(m_Previous.c_str()); }
    std::string m_Previous;
    bool m_Found;
};

// A text XML document held in memory.
struct SXmlText
{
    explicit SXmlText(const std::string& text) : m_Text(text)
    {
        m_Loaded = m_File.OpenMemory(&m_Text[0], u32(m_Text.size()), u32(m_Text.size()), eRead, 0, "flares.xml") &&
                   m_Root.Load(&m_File);
    }
    std::string m_Text;
    CKMemoryFile m_File;
    CKXmlNodeRaw m_Root;
    bool m_Loaded = false;
};

} // namespace flaretest
