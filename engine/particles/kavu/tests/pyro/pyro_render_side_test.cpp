// The render side of a Pyro entity: uploads through a command ring reach
// the draw list only when the ring runs, each record is drawn once in order
// with its own state, and nothing is drawn without records or while hidden.
#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/renderdata/kavu_render_data.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kavu;

namespace
{

// Keeps the state of each record instead of drawing it.
class CRecordingDrawList final : public CPyroDrawList
{
public:
    // No material is needed, since the override below never reaches the real drawing.
    CRecordingDrawList() : CPyroDrawList(nullptr) {}
    std::vector<SPyroDrawState> m_States;
    std::vector<u32> m_Quads;

protected:
    // Receives the state already computed for the record. The quad count is kept beside it as the
    // record's identity, so that a test can check the order of the draws.
    void DrawRecord(CEntityParticlePyroRenderData& data, const SPyroDrawState& state,
                    const SPyroDrawRecord& record) override
    {
        (void)data;
        m_States.push_back(state);
        m_Quads.push_back(record.m_QuadCount);
    }
};

// The quad count also decides the blending: even counts are additive and odd ones alpha blended.
// {3, 4} thus gives one record of each kind, told apart by count.
SPyroUpload MakeUpload(std::initializer_list<u32> quads)
{
    SPyroUpload upload;
    for (u32 q : quads)
    {
        SPyroDrawRecord r;
        r.m_QuadCount = q;
        r.m_Additive = q % 2 == 0 ? 1 : 0;
        // The bytes are left unset because the recording list never reads them.
        r.m_Vertices.reset(new u8[size_t(q) * 4 * PYRO_VERTEX_SIZE]);
        // A record owns its vertex block, so it is moved into the upload and not copied.
        upload.m_Records.push_back(std::move(r));
    }
    return upload;
}

// The ring of the calling thread for the scope.
class CThreadRing
{
public:
    // The previous ring is read in the member initialiser, which runs before the body replaces it.
    // The destructor puts it back even when a failed ASSERT leaves the scope early.
    explicit CThreadRing(CKRingBuffer* ring) : m_Previous(GetThreadRenderRing()) { SetThreadRenderRing(ring); }
    ~CThreadRing() { SetThreadRenderRing(m_Previous); }
    // A copy would restore the previous ring a second time, possibly after another ring had been
    // bound.
    CThreadRing(const CThreadRing&) = delete;
    CThreadRing& operator=(const CThreadRing&) = delete;

private:
    CKRingBuffer* m_Previous;
};

} // namespace

// Follows one upload from submission to drawing. While a ring is bound to the thread, submitting
// only queues the upload; the draw list changes when the commands are executed.
TEST(PyroRenderData, AnUploadInARingArrivesWhenTheRingRuns)
{
    CKRingBuffer ring(4096);
    CEntity entity;
    CEntityParticlePyroRenderData data(&entity);
    auto* list = new CRecordingDrawList();
    // The render data takes over the list, so the test does not delete it and uses the pointer
    // only while the render data lives.
    data.SetDrawList(list);
    EXPECT_TRUE(data.HasDrawable());
    {
        CThreadRing bound(&ring);
        SPyroUpload upload = MakeUpload({3, 4});
        upload.m_SoftParticles = true;
        upload.m_Fade = 0.5f;
        // Submitting moves the records out of the caller's upload, which is empty afterwards even
        // though the list has not received them yet.
        SubmitPyroUpload(&upload, list);
        EXPECT_TRUE(upload.m_Records.empty());
    }
    EXPECT_TRUE(list->GetUpload().m_Records.empty());
    data.Render();
    EXPECT_TRUE(list->m_States.empty()); // nothing received yet
    // The two records travel in a single command, so an upload arrives whole.
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 1u);
    ASSERT_EQ(list->GetUpload().m_Records.size(), 2u);
    // Render draws only while m_Shown is set, so it has to be set before the draw that is expected
    // to happen.
    data.m_Shown = 1;
    data.Render();
    ASSERT_EQ(list->m_Quads, (std::vector<u32>{3, 4}));
    EXPECT_EQ(list->m_States[0].m_BlendMode, PYRO_BLEND_ALPHA);
    EXPECT_EQ(list->m_States[1].m_BlendMode, PYRO_BLEND_ADDITIVE);
    // One minus the fade of 0.5. The fade was set on the upload before it entered the ring, so it
    // came through with the records.
    EXPECT_FLOAT_EQ(list->m_States[1].m_SoftZBlend, 0.5f);
}

TEST(PyroRenderData, DistortionDrawsEveryRecordOpaqueAndHiddenDrawsNothing)
{
    CEntity entity;
    CEntityParticlePyroRenderData data(&entity);
    auto* list = new CRecordingDrawList();
    data.SetDrawList(list);
    // The upload is set directly here, without a ring, so it is in place at once.
    list->SetUpload(MakeUpload({1, 2, 4}));
    data.m_Shown = 0;
    data.Render();
    EXPECT_TRUE(list->m_States.empty());
    data.m_Shown = 1;
    // Without the distortion flag these counts would blend as alpha, additive and additive. The
    // flag makes all three opaque, while lighting is carried into the state independently of it.
    data.m_RenderFlags = PYRO_RENDER_FLAG_DISTORTION | RENDER_FLAG_LIGHTING;
    data.Render();
    ASSERT_EQ(list->m_States.size(), 3u);
    for (const SPyroDrawState& s : list->m_States)
    {
        EXPECT_EQ(s.m_BlendMode, PYRO_BLEND_OPAQUE);
        EXPECT_TRUE(s.m_UseDistortion);
        EXPECT_TRUE(s.m_UseLighting);
    }
    // A render data without a draw list draws nothing and is no drawable.
    CEntityParticlePyroRenderData bare(&entity);
    EXPECT_FALSE(bare.HasDrawable());
    bare.Render();
}

// DrawWithPyroParameters writes the record's values into the binding's block, calls the draw and
// then puts the old bytes back. The values must therefore be checked inside the callback, and the
// restored block after it.
TEST(PyroRenderData, ARecordsValuesAreInTheRenderSideBlockOnlyWhileItDraws)
{
    CMaterialSettings settings;
    ASSERT_NE(settings.AddParameter(1, "EmitterScale", 3), nullptr);
    ASSERT_NE(settings.AddParameter(1, "SoftZBlend", 1), nullptr);
    ASSERT_NE(settings.AddParameter(1, "UseSoftZ", 7), nullptr);
    ASSERT_NE(settings.AddParameter(1, "EmitterParticlePlaneU", 3), nullptr);
    // The stored 7 differs from the 2 that is drawn with, so a block that was not restored could
    // not pass for a restored one.
    const f32 stored[3] = {7, 7, 7};
    settings.SetValue(*settings.FindByHash(KCRC32String("EmitterScale")), stored, sizeof(stored));
    CMaterialSettingsBinding binding(&settings);
    // Fills the binding's own block from the settings. The snapshots have to be taken after this
    // call, or they would not hold the stored values.
    binding.CopyValues();
    const std::vector<u8> before = binding.GetBlock();
    const std::vector<u8> settingsBefore = settings.GetBlock();
    // Offsets come from the settings but the bytes from the binding, as both blocks share one
    // layout. The name must have been added as a parameter, because the lookup is not checked for
    // null.
    auto read = [&](const char* name, u32 size)
    {
        const CParameter* p = settings.FindByHash(KCRC32String(name));
        std::vector<u8> out(size);
        std::memcpy(out.data(), binding.GetBlock().data() + p->m_Offset, size);
        return out;
    };

    SPyroDrawRecord record;
    record.m_Scale[0] = record.m_Scale[1] = record.m_Scale[2] = 200.0f;
    // Set although the record is not marked as using local particles, so that the check in the
    // callback can show that it is not written.
    record.m_PlaneU[2] = 5.0f;
    SPyroUpload upload;
    upload.m_SoftParticles = true;
    upload.m_Fade = 0.25f;
    const SPyroDrawState state = ComputePyroDrawState(0, record, upload);
    // Without this flag a callback that was never called would pass, as the checks inside it would
    // simply not run.
    bool drew = false;
    DrawWithPyroParameters(&binding, state, record, SPyroRenderTargets(),
                           [&]
                           {
                               drew = true;
                               f32 scale[3];
                               std::memcpy(scale, read("EmitterScale", 12).data(), 12);
                               // The record's scale of 200 divided by 100.
                               EXPECT_FLOAT_EQ(scale[0], 2.0f);
                               f32 blend;
                               std::memcpy(&blend, read("SoftZBlend", 4).data(), 4);
                               EXPECT_FLOAT_EQ(blend, 0.75f);
                               EXPECT_EQ(read("UseSoftZ", 1)[0], 1);
                               // Planes only for local particles.
                               f32 plane[3];
                               std::memcpy(plane, read("EmitterParticlePlaneU", 12).data(), 12);
                               EXPECT_NE(plane[2], 5.0f);
                           });
    EXPECT_TRUE(drew);
    // The whole block is compared, so a stray write to a parameter not read above would be found
    // as well.
    EXPECT_EQ(binding.GetBlock(), before);
    // The game thread's settings are never written.
    EXPECT_EQ(settings.GetBlock(), settingsBefore);

    // Without a binding the draw still runs.
    drew = false;
    DrawWithPyroParameters(nullptr, state, record, SPyroRenderTargets(), [&] { drew = true; });
    EXPECT_TRUE(drew);
}

// Runs the four combinations of soft particles and distortion to show that each brings only its
// own targets: the depth texture and inverse projection for the first, the grab texture for the
// second.
TEST(PyroRenderData, DepthTargetsGoWithSoftParticlesAndTheGrabTargetWithDistortion)
{
    CMaterialSettings settings;
    ASSERT_NE(settings.AddParameter(1, "ZTexture", 9), nullptr);
    ASSERT_NE(settings.AddParameter(1, "InvProjection", 6), nullptr);
    ASSERT_NE(settings.AddParameter(1, "GrabTexture", 9), nullptr);
    CMaterialSettingsBinding binding(&settings);
    binding.CopyValues();
    const std::vector<u8> before = binding.GetBlock();
    auto read = [&](const char* name, void* out, u32 size)
    { std::memcpy(out, binding.GetBlock().data() + settings.FindByHash(KCRC32String(name))->m_Offset, size); };
    f32 untouched[16];
    // Kept from before the draws as the value expected in the cases without soft particles.
    read("InvProjection", untouched, 64);

    SPyroRenderTargets targets;
    targets.m_ZTexture = 0x1234u;
    targets.m_GrabTexture = 0x5678u;
    for (u32 i = 0; i < 16; ++i)
    {
        // Every entry is different, so entry 7 must be 7.5 and a shifted copy would be noticed.
        targets.m_InvProjection[i] = f32(i) + 0.5f;
    }
    const struct
    {
        bool m_Soft;
        u32 m_RenderFlags;
    } cases[] = {{false, 0}, {true, 0}, {false, PYRO_RENDER_FLAG_DISTORTION}, {true, PYRO_RENDER_FLAG_DISTORTION}};
    // The address is kept, not a copy, because the checks below ask which context object is
    // current.
    const SEffectDrawContext* outside = &KavuHD::GetEffectDrawContext();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "soft " << c.m_Soft << " flags " << c.m_RenderFlags);
        SPyroUpload upload;
        upload.m_SoftParticles = c.m_Soft;
        SPyroDrawRecord record;
        const SPyroDrawState state = ComputePyroDrawState(c.m_RenderFlags, record, upload);
        bool drew = false;
        DrawWithPyroParameters(&binding, state, record, targets,
                               [&]
                               {
                                   drew = true;
                                   u32 z = 0, grab = 0;
                                   f32 inverse[16];
                                   read("ZTexture", &z, 4);
                                   read("GrabTexture", &grab, 4);
                                   read("InvProjection", inverse, 64);
                                   EXPECT_EQ(z, c.m_Soft ? 0x1234u : 0u);
                                   EXPECT_EQ(inverse[7], c.m_Soft ? 7.5f : untouched[7]);
                                   // Distortion is the only render flag in the table, so a value
                                   // other than zero means distortion.
                                   EXPECT_EQ(grab, c.m_RenderFlags != 0 ? 0x5678u : 0u);
                                   // The effect reads the inverse projection
                                   // from the draw context.
                                   const SEffectDrawContext& context = KavuHD::GetEffectDrawContext();
                                   // Soft particles make another context current for the length of
                                   // the draw. Distortion alone leaves the outer one in place.
                                   EXPECT_EQ(&context != outside, c.m_Soft);
                                   EXPECT_EQ(context.m_InvProjection[7], c.m_Soft ? 7.5f : outside->m_InvProjection[7]);
                                   EXPECT_EQ(context.m_DepthTexture, c.m_Soft ? 0x1234u : outside->m_DepthTexture);
                               });
        EXPECT_TRUE(drew);
        // Checked after each case and not once at the end, so values left over from a soft case
        // cannot carry into the next one.
        EXPECT_EQ(binding.GetBlock(), before);
        EXPECT_EQ(&KavuHD::GetEffectDrawContext(), outside);
    }
}
