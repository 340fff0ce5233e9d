// Engine particle systems drawn on the headless device through their own
// geometry, material and the "particles" effect: one particle covers the
// pixels of its size in its colour and alpha, and an atlas frame shows its
// tile, mirrored with flip x.
#include "tests/support/render_device_test_support.h"
#include "tests/support/system_test_support.h"

#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/material/kavu_material_services.h"
#include "kavu/renderdata/kavu_render_switches.h"

#include <memory>
#include <string>
#include <vector>

using namespace Kavu;
using namespace SystemTest;
using namespace rdtest;

namespace
{

constexpr u32 PARTICLE_BLACK = 0xFF000000u, PARTICLE_RED = 0xFFFF0000u, PARTICLE_GREEN = 0xFF00FF00u,
              PARTICLE_BLUE = 0xFF0000FFu;

// A curve element of two points at the same value.
std::string FlatCurve(const char* name, f32 y)
{
    const std::string v = std::to_string(y);
    return std::string("<") + name + "><point x=\"0\" y=\"" + v + "\"/><point x=\"1\" y=\"" + v + "\"/></" + name + ">";
}

class ParticlePixels : public RenderDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start(64, 64));
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
        GetRenderSwitches().Reset();
        m_Materials = std::make_unique<KavuDx9::CMaterialManager>(nullptr);
        ASSERT_TRUE(RegisterParticleSystemClasses());
        KSRand(1);
    }
    void TearDown() override
    {
        for (CNode* node : m_Systems)
            node->Destroy();
        m_Systems.clear();
        m_Materials.reset();
        m_Geometry.reset();
        m_Buffers.reset();
        // Destroyed systems hand their texture references to deferred
        // release: run it before the textures go.
        if (m_Ri != nullptr)
            m_Ri->FlushGPU(true);
        m_Effects.reset();
        GetRenderSwitches().Reset();
        RenderDeviceTest::TearDown();
    }

    // One particle at the origin that stays there: a long life, no speed,
    // flat size curves of half width w and half height h, then the inside.
    CEntityParticleSystem* OneParticle(f32 w, f32 h, const std::string& particles, const std::string& inside)
    {
        const std::string flat = FlatCurve("curve_size_x", w) + FlatCurve("curve_size_y", h);
        auto* system = new CEntityParticleSystem;
        m_Systems.push_back(system);
        EXPECT_TRUE(system->Load(ParseXml(Description("maxparticles=\"1\" rate=\"1000\" duration=\"0\"", particles,
                                                      "<life value=\"100\"/><speed value=\"0\"/>" + flat + inside))
                                     .get()));
        system->SetPosition(CKVector3(0.0f, 0.0f, 0.5f));
        system->PrepareRender(0);
        system->Start();
        system->Update(16.0f);
        EXPECT_EQ(system->GetLiveCount(), 1u);
        return system;
    }

    // One frame with identity view and projection (positions are clip
    // coordinates): the changed materials uploaded, the system drawn.
    SImage Frame(CEntityParticleSystem* system)
    {
        CEntityRenderData* data = system->GetRenderData();
        EXPECT_NE(data, nullptr);
        if (data == nullptr)
            return {};
        data->m_ObjectMatrix = system->GetObjectMatrix();
        data->m_InverseObjectMatrix = system->GetObjectMatrixInverse();
        data->m_WorldBox = system->GetAabb();
        data->m_RenderFlags = system->GetRenderFlag();
        data->m_Shown = 1;
        static const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Services.UploadPendingMaterials();
        m_Ri->m_ClearColour = PARTICLE_BLACK;
        m_Ri->BeginFrame();
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, identity, 4);
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
        data->Render();
        m_Ri->EndFrame();
        return ReadFront();
    }

    // Pixels of the image inside columns [x0, x1) and rows [y0, y1) that
    // are not the colour, and pixels outside that are not black.
    static int CoverageErrors(const SImage& image, u32 colour, u32 x0, u32 y0, u32 x1, u32 y1)
    {
        int errors = 0;
        for (u32 y = 0; y < image.m_Height; ++y)
        {
            for (u32 x = 0; x < image.m_Width; ++x)
            {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                errors += SameColour(image.At(x, y), inside ? colour : PARTICLE_BLACK, 3) ? 0 : 1;
            }
        }
        return errors;
    }

    std::unique_ptr<CFactory> m_Factory{new CFactory};
    std::unique_ptr<CHardwareBufferManager> m_Buffers{new CHardwareBufferManager};
    std::unique_ptr<CGeometryManager> m_Geometry{new CGeometryManager};
    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::unique_ptr<KavuDx9::CMaterialManager> m_Materials;
    CMaterialDisplayServices m_Services;
    std::vector<CNode*> m_Systems;
};

TEST_F(ParticlePixels, OneParticleCoversItsSizeInItsColourAndAlpha)
{
    // Half sizes 0.25 x 0.125 of clip space on 64 x 64: columns 24-39,
    // rows 28-35. Orange at alpha 0.5 over black: half the colour.
    CEntityParticleSystem* system = OneParticle(
        0.25f, 0.125f, "", "<color red=\"255\" green=\"128\" blue=\"0\"/>" + FlatCurve("curve_alpha", 0.5f));
    const SImage image = Frame(system);
    ASSERT_EQ(image.m_Width, 64u);
    EXPECT_EQ(CoverageErrors(image, 0xFF804000u, 24, 28, 40, 36), 0)
        << std::hex << image.At(32, 32) << " at the centre, " << image.At(20, 32) << " beside";
}

TEST_F(ParticlePixels, AnAtlasFrameShowsItsTileAndFlipXMirrorsIt)
{
    // An 8 x 8 atlas of 2 x 2 tiles: tile 0 red on its left half, green on
    // its right; the other tiles blue.
    std::vector<u32> atlas(64, PARTICLE_BLUE);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            atlas[y * 8 + x] = x < 2 ? PARTICLE_RED : PARTICLE_GREEN;
    MakeTexture("particle_atlas.jxt", 8, 8, atlas);
    const std::string opaque = FlatCurve("curve_alpha", 1.0f);
    const char* tiles = "<tiles x=\"2\" y=\"2\" rate=\"1\" randomframe=\"false\"/>";
    struct Case
    {
        const char* flip;
        u32 left, right;
    } cases[] = {{"", PARTICLE_RED, PARTICLE_GREEN}, {"<flip x=\"true\"/>", PARTICLE_GREEN, PARTICLE_RED}};
    for (const Case& c : cases)
    {
        CEntityParticleSystem* system =
            OneParticle(0.25f, 0.25f, "texture=\"particle_atlas.jxt\"", std::string(tiles) + c.flip + opaque);
        const SImage image = Frame(system);
        ASSERT_EQ(image.m_Width, 64u);
        // Columns 24-39 show the tile's 4 texels: left quarter, right quarter.
        EXPECT_TRUE(SameColour(image.At(26, 32), c.left, 8)) << c.flip << std::hex << " " << image.At(26, 32);
        EXPECT_TRUE(SameColour(image.At(37, 32), c.right, 8)) << c.flip << std::hex << " " << image.At(37, 32);
        EXPECT_TRUE(SameColour(image.At(32, 26), image.At(32, 37), 8)) << c.flip << ": rows of the tile alike";
        EXPECT_TRUE(SameColour(image.At(20, 32), PARTICLE_BLACK, 3)) << c.flip;
        system->Stop();
    }
}

} // namespace
