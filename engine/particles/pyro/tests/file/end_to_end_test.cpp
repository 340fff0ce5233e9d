/*
 * Plays one effect fixture through the full host sequence, from creating the library to destroying
 * it, against a device that records its calls. RunEffect returns those calls, the particle counts
 * and the pool size left at the end. The test runs it twice for each flag value and compares the
 * results, which depends on every run seeding the global random generator with the same value
 * first.
 */
#include "pyro/file/jx_pyro_library.h"

#include "tests/support/pyro_effect_support.h"

#include <gtest/gtest.h>

using namespace PyroParticles;
using PyroTest::FixtureFile;

namespace
{
struct SRun
{
    std::vector<PyroTest::SDeviceCall> m_Calls;
    std::vector<s32> m_Counts;
    // Stays -1 when the load fails and the run returns early, so that case can't be taken for an
    // emptied pool of 0.
    s32 m_PoolAfterDone = -1;
};

// Loads the effect as the host does and runs every emitter 200 steps of
// 1/60 s, drawing whenever there is something to draw.
SRun RunEffect(u32 flags)
{
    SRun run;
    PyroTest::CRecordingDevice device;
    GetGlobalRandom()->Init(777);
    IPyroParticleLibrary* library = CreateParticleLibrary(PYRO_SDK_VERSION, flags);
    library->Init(&device);
    PyroTest::CMemoryStream stream(FixtureFile("end_to_end"));
    IPyroFile* file = library->LoadPyroFile(&stream);
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
        return run;
    file->CreateTextures();
    std::vector<IPyroParticleEmitter*> emitters;
    for (s32 i = 0; i < file->GetNumEmitters(); ++i)
    {
        emitters.push_back(file->CreateEmitter(file->GetEmitter(i)->GetName()));
        emitters.back()->PrepareRender();
    }
    const f32 dt = 1.0f / 60.0f;
    for (s32 step = 0; step < 200; ++step)
    {
        f32 t = f32(step) * dt;
        for (IPyroParticleEmitter* e : emitters)
        {
            e->SetGravity(0, 0, -1);
            e->SetInterpolateSpawnPosition(true);
            e->SetPosition(f32(step), 0, 0);
            e->Move(t, dt);
            s32 n = e->Prepare(t, dt);
            // Counts are kept per emitter within a step, so two emitters interleave as first,
            // second, first, second.
            run.m_Counts.push_back(n);
            if (n != 0)
                e->RenderAll();
        }
    }
    for (IPyroParticleEmitter* e : emitters)
        delete e;
    file->DestroyTextures();
    delete file;
    library->Done();
    // Read after Done but before the library is destroyed, so the expected 0 has to come from
    // Done.
    run.m_PoolAfterDone = GetParticlePoolSize();
    DestroyParticleLibrary(library);
    run.m_Calls = device.m_Calls;
    return run;
}
} // namespace

TEST(PyroEndToEnd, ToolBuiltEffectRunsTheSameTwiceAndLeavesNothing)
{
    for (u32 flags : {4u, 2u})
    {
        SCOPED_TRACE(flags);
        SRun first = RunEffect(flags);
        SRun second = RunEffect(flags);
        ASSERT_FALSE(first.m_Calls.empty());
        EXPECT_EQ(first.m_Counts, second.m_Counts);
        ASSERT_EQ(first.m_Calls.size(), second.m_Calls.size());
        EXPECT_TRUE(first.m_Calls == second.m_Calls);
        EXPECT_EQ(first.m_PoolAfterDone, 0);

        // Both emitters drew; the death bursts raised the sparks' count past
        // what the layer alone keeps, and the mesh layer placed meshes in the
        // processor layout.
        s32 peak = 0;
        for (s32 n : first.m_Counts)
            peak = std::max(peak, n);
        EXPECT_GT(peak, 10);
        size_t draws = 0, transforms = 0;
        for (const PyroTest::SDeviceCall& c : first.m_Calls)
        {
            draws += c.m_Op == "DrawQuads";
            transforms += c.m_Op == "SetTransform";
        }
        // There are 200 steps, so one draw per step would not be enough to pass.
        EXPECT_GT(draws, 200u);
        EXPECT_EQ(transforms > 0, flags == 2u);
    }
}
