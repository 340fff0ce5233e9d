// Pyro draws on the headless device through the default stage and the
// built-in "pyro" effect: an additive particle lands at its projected place
// with its texture added to what is behind it, and the effect's expansion
// of the library's 48-byte vertices covers the pixels the library's own
// writers of the finished 24- and 28-byte corners give for the same
// particles (turned by their angle, about their pivot, scaled and moved by
// the emitter); a particle aligned to its motion stretches along it, and a
// lit one takes the lights the lighting context selects for its box.
#include "kavu_particles/pyro/kavu_pyro_binding.h"
#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "tests/support/render_device_test_support.h"
#include "tests/support/stage_test_support.h"

#include "kavu/database/kavu_database.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/material/kavu_material_services.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/renderer/kavu_stage_lighting.h"
#include "kavu/scene/kavu_camera.h"
#include "pyro/emitter/jx_pyro_emitter.h"
#include "pyro/particle/jx_pyro_particle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Kavu;
using namespace KavuTest;
using namespace rdtest;

namespace
{

constexpr u32 PYRO_BACKGROUND = 0xFF400000u;

// A particle of a layer of no bitmap, owned by an emitter of the scale and
// render offset given (the library's units: 100 per engine unit).
struct SPyroParticleOf
{
    SPyroParticleOf(f32 scale, const f32 offset[3], f32 pivotX, f32 pivotY)
    {
        emitter.SetScale(scale);
        emitter.SetRenderVector(offset[0], offset[1], offset[2]);
        layer.m_Owner = &emitter;
        layer.m_PivotA = pivotX;
        layer.m_PivotB = pivotY;
        layer.PrepareRender(false);
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        p.m_Visibility = 1.0f;
        p.m_Alive = true;
        const f32 white[4] = {1, 1, 1, 1};
        std::memcpy(p.m_GradientColor, white, sizeof(white));
    }
    PyroParticles::CPyroParticleEmitter emitter;
    PyroParticles::CPyroParticleLayer layer;
    PyroParticles::CPyroParticle p;
};

class PyroPixels : public RenderDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start(64, 64));
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
        GetRenderSwitches().Reset();
        m_Materials = std::make_unique<KavuDx9::CMaterialManager>(nullptr);
        m_Binding = std::make_unique<CEntityParticlePyroManager>();
        ASSERT_TRUE(m_Binding->Initialize());
        ASSERT_NE(m_Binding->GetMaterialRenderData(), nullptr) << "no shared material of the pyro effect";
        MakeTexture("pyro_white", 2, 2, std::vector<u32>(4, 0xFFFFFFFFu));
        m_White = m_Handles.back();
        MakeTexture("pyro_green", 2, 2, std::vector<u32>(4, 0xFF00FF00u));
        m_Green = m_Handles.back();
    }
    void TearDown() override
    {
        m_Data.reset();
        m_White.Release();
        m_Green.Release();
        m_Binding.reset();
        m_Materials.reset();
        m_Effects.reset();
        GetRenderSwitches().Reset();
        RenderDeviceTest::TearDown();
    }

    static SPyroDrawRecord Record(const void* vertices, u32 quads, const TTextureHandle& texture, f32 scale,
                                  const f32 offset[3], f32 pivotX, f32 pivotY)
    {
        SPyroDrawRecord r;
        r.m_Additive = 1;
        r.m_Texture = texture;
        r.m_Scale[0] = r.m_Scale[1] = r.m_Scale[2] = scale;
        std::memcpy(r.m_Offset, offset, sizeof(r.m_Offset));
        r.m_Pivot[0] = pivotX;
        r.m_Pivot[1] = pivotY;
        r.m_QuadCount = quads;
        r.m_Vertices.reset(new u8[size_t(quads) * 4 * PYRO_VERTEX_SIZE]);
        std::memcpy(r.m_Vertices.get(), vertices, size_t(quads) * 4 * PYRO_VERTEX_SIZE);
        return r;
    }

    // The record in a render data of the factory (world-space vertices),
    // drawn through a default stage with identity view and projection over
    // the background colour.
    SImage Draw(SPyroDrawRecord&& record, u32 renderFlags = RENDER_FLAG_ALPHA, u32 lightChannels = 0xFFFFFFFFu)
    {
        m_Entity = std::make_unique<CEntity>();
        m_Data.reset(m_Factory.CreateEntityParticlePyroRenderData(m_Entity.get()));
        auto* list = new CPyroDrawList(m_Binding->GetMaterialRenderData());
        m_Data->SetDrawList(list);
        m_Data->SetQuadIndices(m_Binding->GetQuadIndices(), PYRO_QUAD_CAPACITY);
        m_Data->SetWorldSpace(true);
        m_Data->m_WorldBox.m_Centre = CKVector3(0, 0, 0.5f);
        m_Data->m_WorldBox.m_HalfSize = CKVector3(1, 1, 0.5f);
        m_Data->m_RenderFlags = renderFlags;
        m_Data->m_LightChannels = lightChannels;
        m_Data->m_Shown = 1;
        SPyroUpload upload;
        upload.m_Records.push_back(std::move(record));
        list->SetUpload(std::move(upload));

        CDatabaseOctree database(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
        KavuHD::CRenderStageDefault stage;
        CDatabaseStageRenderer collector(database, stage);
        EXPECT_TRUE(collector.Add(m_Data.get()));
        CCamera camera;
        camera.GetFrustum().SetProjectionMatrix(CKMatrix4());
        camera.GetFrustum().SetViewMatrix(CKMatrix4());
        camera.GetFrustum().UpdatePlanes();
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Services.UploadPendingMaterials();
        m_Ri->m_ClearColour = PYRO_BACKGROUND;
        m_Ri->BeginFrame();
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, identity, 4);
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
        stage.Render(&collector, &camera);
        EXPECT_EQ(1u, stage.GetDrawCount());
        m_Ri->EndFrame();
        return ReadFront();
    }

    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::unique_ptr<KavuDx9::CMaterialManager> m_Materials;
    std::unique_ptr<CEntityParticlePyroManager> m_Binding;
    std::unique_ptr<CEntity> m_Entity;
    std::unique_ptr<CEntityParticlePyroRenderData> m_Data;
    CMaterialDisplayServices m_Services;
    TTextureHandle m_White;
    TTextureHandle m_Green;
};

TEST_F(PyroPixels, AnAdditiveParticleLandsAtItsProjectedPlaceWithItsTextureAdded)
{
    // At (0.25, 0.25) engine units: pixel (40, 24); 20 library units a
    // side from its centre, so 0.2 units (6.4 pixels) each way.
    const f32 none[3] = {0, 0, 0};
    SPyroParticleOf s(1.0f, none, 0.0f, 0.0f);
    s.p.m_Position = {25, 25, 50};
    s.p.m_SizeX = s.p.m_SizeY = 20.0f / s.layer.m_FrameWidth;
    PyroParticles::SPyroVertex48 v[4];
    PyroParticles::WriteVertices48(s.layer, s.p, v);
    m_Binding->CloseStatisticsFrame();
    const SImage image = Draw(Record(v, 1, m_Green, 1.0f, none, 0.0f, 0.0f));
    m_Binding->CloseStatisticsFrame();
    EXPECT_EQ(m_Binding->GetRenderedSystems(), 1u);
    EXPECT_EQ(m_Binding->GetRenderedBatches(), 1u);
    EXPECT_EQ(m_Binding->GetRenderedParticles(), 1u);
    ASSERT_EQ(64u, image.m_Width);
    for (const auto& at : {std::pair<u32, u32>{40, 24}, {35, 19}, {45, 29}})
    {
        EXPECT_TRUE(SameColour(image.At(at.first, at.second), 0xFF40FF00u, 2)) << at.first << "," << at.second;
    }
    for (const auto& at : {std::pair<u32, u32>{40, 14}, {30, 24}, {50, 24}, {20, 40}})
    {
        EXPECT_TRUE(SameColour(image.At(at.first, at.second), PYRO_BACKGROUND, 2)) << at.first << "," << at.second;
    }
    // The shared material is the manager's, by name, and goes with the
    // binding.
    CMaterial* shared = m_Materials->FindByName("particle_pyro_mat");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetKey(), m_Binding->GetMaterialKey());
    m_Data.reset();
    m_Binding.reset();
    EXPECT_EQ(m_Materials->FindByName("particle_pyro_mat"), nullptr);
}

TEST_F(PyroPixels, AParticleAlignedToItsMotionStretchesAlongIt)
{
    // Moving up (the vertex's direction): its length, 36 library units a
    // side, runs along y, its width, 10, along x; at (0, 0) engine units,
    // pixel (32, 32).
    const f32 none[3] = {0, 0, 0};
    SPyroParticleOf s(1.0f, none, 0.0f, 0.0f);
    s.p.m_Position = {0, 0, 50};
    s.p.m_Direction = {0, 1, 0};
    s.p.m_SizeX = 36.0f / s.layer.m_FrameWidth;
    s.p.m_SizeY = 10.0f / s.layer.m_FrameHeight;
    PyroParticles::SPyroVertex48 v[4];
    PyroParticles::WriteVertices48(s.layer, s.p, v);
    SPyroDrawRecord record = Record(v, 1, m_Green, 1.0f, none, 0.0f, 0.0f);
    record.m_AlignToMotion = 1;
    const SImage image = Draw(std::move(record));
    for (const auto& at : {std::pair<u32, u32>{32, 32}, {32, 23}, {32, 41}, {30, 32}, {34, 32}})
    {
        EXPECT_TRUE(SameColour(image.At(at.first, at.second), 0xFF40FF00u, 2)) << at.first << "," << at.second;
    }
    for (const auto& at : {std::pair<u32, u32>{38, 32}, {26, 32}, {32, 47}, {32, 17}})
    {
        EXPECT_TRUE(SameColour(image.At(at.first, at.second), PYRO_BACKGROUND, 2)) << at.first << "," << at.second;
    }
}

TEST_F(PyroPixels, ALitParticleTakesTheLightsTheLightingContextSelectsForIt)
{
    // A point light at the particle through the stage's lighting: the lit
    // variant adds it (ambient black); a light of other channels adds
    // nothing.
    CLightManager lights;
    lights.CreateLightOctree(CKVector3(), CKVector3(16, 16, 16));
    CStageLighting stageLighting;
    IStageLighting* previous = SetStageLighting(&stageLighting);
    CLightRenderData light(nullptr);
    SLightProperties& p = light.m_Properties;
    p.m_Kind = LIGHT_KIND_POINT;
    p.m_Range = 4.0f;
    p.m_Visible = 1;
    p.m_LightingChannels = 1;
    p.m_Colour[0] = p.m_Colour[1] = p.m_Colour[2] = 1.0f;
    const CKVector3 at(0.0f, 0.0f, 0.4f);
    light.m_WorldMatrix.SetTranslation(at);
    light.m_Bound.m_Centre = at;
    light.m_Bound.m_HalfSize = CKVector3(4, 4, 4);
    ASSERT_TRUE(lights.AddLight(&light));

    const f32 none[3] = {0, 0, 0};
    SPyroParticleOf s(1.0f, none, 0.0f, 0.0f);
    s.p.m_Position = {0, 0, 50};
    s.p.m_SizeX = s.p.m_SizeY = 20.0f / s.layer.m_FrameWidth;
    PyroParticles::SPyroVertex48 v[4];
    PyroParticles::WriteVertices48(s.layer, s.p, v);
    const u32 lit = RENDER_FLAG_ALPHA | RENDER_FLAG_LIGHTING;
    const SImage reached = Draw(Record(v, 1, m_Green, 1.0f, none, 0.0f, 0.0f), lit, 1);
    const SImage missed = Draw(Record(v, 1, m_Green, 1.0f, none, 0.0f, 0.0f), lit, 2);
    lights.RemoveLight(&light);
    SetStageLighting(previous == GetDefaultStageLighting() ? nullptr : previous);
    // The stage left the lighting's draw context current; it goes now.
    KavuHD::SetEffectDrawContext(nullptr);
    EXPECT_GT((reached.At(32, 32) >> 8) & 0xFF, 0x80u) << std::hex << reached.At(32, 32);
    EXPECT_TRUE(SameColour(reached.At(32, 10), PYRO_BACKGROUND, 2));
    EXPECT_TRUE(SameColour(missed.At(32, 32), PYRO_BACKGROUND, 2));
}

// Pixels covered (not the background) of an image.
std::vector<bool> Covered(const SImage& image)
{
    std::vector<bool> out(image.m_Pixels.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        out[i] = !Near(image.m_Pixels[i] | 0xFF000000u, PYRO_BACKGROUND, 8);
    }
    return out;
}

TEST_F(PyroPixels, TheEffectsExpansionCoversWhatTheLibrarysFinishedCornersCover)
{
    const struct
    {
        const char* m_What;
        f32 m_Angle;
        f32 m_Pivot[2];
        f32 m_Scale;
        f32 m_Offset[3];
        f32 m_Size[2];
    } cases[] = {
        {"centred and square", 0.0f, {0, 0}, 1.0f, {0, 0, 0}, {20, 20}},
        {"turned, long", 0.6f, {0, 0}, 1.0f, {0, 0, 0}, {36, 10}},
        {"turned about a pivot, scaled and moved", -0.9f, {0.5f, -0.25f}, 1.5f, {-20, 15, 0}, {24, 12}},
    };
    const f32 none[3] = {0, 0, 0};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        SPyroParticleOf s(c.m_Scale, c.m_Offset, c.m_Pivot[0], c.m_Pivot[1]);
        s.p.m_Position = {10, -5, 50};
        s.p.m_Angle = c.m_Angle;
        s.p.m_SizeX = c.m_Size[0] / s.layer.m_FrameWidth;
        s.p.m_SizeY = c.m_Size[1] / s.layer.m_FrameHeight;
        PyroParticles::SPyroVertex48 v48[4];
        PyroParticles::WriteVertices48(s.layer, s.p, v48);
        const std::vector<bool> expanded =
            Covered(Draw(Record(v48, 1, m_White, c.m_Scale, c.m_Offset, c.m_Pivot[0], c.m_Pivot[1])));

        // The finished corners as vertices that stay where they are: no
        // corner offset, no turn, unit scale, no offset.
        PyroParticles::SPyroVertex24 v24[4];
        PyroParticles::SPyroVertex28 v28[4];
        PyroParticles::WriteVertices24(s.layer, s.p, nullptr, v24);
        PyroParticles::WriteVertices28(s.layer, s.p, nullptr, v28);
        for (int layout = 0; layout < 2; ++layout)
        {
            PyroParticles::SPyroVertex48 fixed[4];
            std::memcpy(fixed, v48, sizeof(fixed));
            for (int k = 0; k < 4; ++k)
            {
                fixed[k].x = layout == 0 ? v24[k].x : v28[k].x;
                fixed[k].y = layout == 0 ? v24[k].y : v28[k].y;
                fixed[k].z = layout == 0 ? v24[k].z : v28[k].z;
                fixed[k].angle = 0.0f;
                fixed[k].ox = fixed[k].oy = 0.0f;
            }
            const std::vector<bool> finished = Covered(Draw(Record(fixed, 1, m_White, 1.0f, none, 0.0f, 0.0f)));
            u32 covered = 0, differing = 0;
            for (size_t i = 0; i < finished.size(); ++i)
            {
                covered += finished[i] ? 1 : 0;
                differing += finished[i] != expanded[i] ? 1 : 0;
            }
            EXPECT_GT(covered, 30u) << "layout " << (layout == 0 ? 24 : 28);
            // Only pixels on an edge may fall either way.
            EXPECT_LE(differing, 3u) << "layout " << (layout == 0 ? 24 : 28) << ", " << covered << " covered";
        }
    }
}

} // namespace
