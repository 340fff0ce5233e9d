// Effects on the headless device: the packed effects drawn through a
// material with pixels read back, every variant compiling and linking, the
// adapter's answers for foreign and broken code, and uploads that only send
// changed registers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/system/jx_thread.h"
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "tests/support/effect_device_fixture.h"

using namespace Kavu;
namespace Gfx = JxHost::Gfx;

namespace
{

// Filled by the callback given to StartEffectDevice. That lambda captures nothing, so the list has
// to be reachable without the fixture.
std::vector<std::string> g_Warnings;

// Fixture that collects the device's messages instead of failing on them at once; a test that
// expects none checks the list at its end.
class EffectGfx : public EffectDeviceTest
{
protected:
    void SetUp() override
    {
        // Cleared before the device starts, so messages from the start itself are kept and those
        // of an earlier test are gone.
        g_Warnings.clear();
        ASSERT_NO_FATAL_FAILURE(
            StartEffectDevice(16, kEffectTestVertexLayout, 3, [](const char* t) { g_Warnings.push_back(t); }));
        // The renderer's viewport size register.
        const f32 size[4] = {16, 16, 0, 0};
        m_Device->SetVertexShaderConstantF(214, size, 1);
    }
    void TearDown() override { StopEffectDevice(); }

    // A 16x16 texture whose texels all differ, under texture key 7.
    void MakeSource() { MakeTexture(7, 16, 16, SourceTexel); }
    // Red holds the column and green the row, so texel (3, 5) is 0xFF305040 and a wrong position
    // can be read off the colour.
    static u32 SourceTexel(u32 x, u32 y) { return 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | 0x40; }

    Gfx::Result Quad(u32 color = 0xFFFFFFFF) { return DrawTargetQuad(color); }

    void Clear() { m_Device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0); }
};

// The largest difference in one channel, alpha included; converting to int before subtracting
// avoids unsigned wrap-around.
int GfxDistance(u32 a, u32 b)
{
    int m = 0;
    for (int s = 0; s < 32; s += 8)
    {
        m = std::max(m, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    }
    return m;
}

} // namespace

TEST_F(EffectGfx, HdrCopyDrawsTheMaterialTexture)
{
    ASSERT_NO_FATAL_FAILURE(MakeSource());
    CEffect* effect = LoadEffect("hdr_copy.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    const u32 key = 7;
    // The parameter takes the key under which MakeSource registered the texture, as four bytes.
    material.Set("DiffuseTexture", &key, 4);
    Clear();
    u32 cursor = 0;
    // Apply has to come before the quad, since it sets up the shaders and parameters that the draw
    // uses.
    EXPECT_TRUE(effect->Apply(material.m_Binding, 0, 0, &cursor, SEffectDrawContext()));
    EXPECT_TRUE(effect->IsDrawable());
    ASSERT_EQ(Gfx::Ok, Quad());
    std::vector<u32> px = Read();
    for (u32 y = 0; y < 16; ++y)
    {
        for (u32 x = 0; x < 16; ++x)
        {
            // Does not stop at the first mismatch, so a failure lists every pixel that is off.
            EXPECT_LE(GfxDistance(px[y * 16 + x], SourceTexel(x, y)), 1)
                << x << "," << y << std::hex << " " << px[y * 16 + x];
        }
    }
    EXPECT_TRUE(g_Warnings.empty());
}

TEST_F(EffectGfx, FlashSwitchesPickTheirVariantOnTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(MakeSource());
    CEffect* effect = LoadEffect("flash.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    const f32 green[4] = {0, 1, 0, 1};
    // With a white vertex colour, the sum of green and this half blue gives 0xFF00FF80.
    const f32 additive[4] = {0, 0, 0.5f, 0};
    const u32 key = 7;
    material.Set("DiffuseColor", green, 16);
    material.Set("AdditiveColor", additive, 16);
    material.Set("DiffuseTexture", &key, 4);
    Clear();
    u32 cursor = 0;
    effect->Apply(material.m_Binding, 0, 0, &cursor, SEffectDrawContext());
    ASSERT_EQ(Gfx::Ok, Quad());
    // Untextured: vertex colour times DiffuseColor, plus AdditiveColor.
    EXPECT_LE(GfxDistance(Read()[5 * 16 + 3], 0xFF00FF80), 1) << std::hex << Read()[5 * 16 + 3];

    const u8 on = 1;
    material.Set("UseDiffuseTexture", &on, 1);
    Clear();
    effect->Apply(material.m_Binding, 0, 0, &cursor, SEffectDrawContext());
    // Checks the chosen variant directly as well as by its pixels: with the switch on, the slot
    // must hold pixel shader 1.
    EXPECT_EQ(material.m_Binding.GetCurrentSlot().m_Shader[STAGE_PIXEL], effect->GetShader(STAGE_PIXEL, 1));
    ASSERT_EQ(Gfx::Ok, Quad());
    // Textured: the texel's green (y * 16) with the blue of AdditiveColor.
    u32 expected = 0xFF000000u | (5 * 16) << 8 | 0x80;
    // Pixel (3, 5) has 5 * 16 = 0x50 in green, so 0xFF005080 is wanted. The texel's red and blue
    // vanish because DiffuseColor is zero there.
    EXPECT_LE(GfxDistance(Read()[5 * 16 + 3], expected), 1) << std::hex << Read()[5 * 16 + 3];
}

TEST_F(EffectGfx, EveryVariantOfTheBuiltInEffectsCompilesAndLinks)
{
    SBuiltInEffects table = GetBuiltInEffects();
    // Keeps an empty table from passing with nothing tested.
    ASSERT_GT(table.m_Count, 0u);
    for (u32 i = 0; i < table.m_Count; ++i)
    {
        // OpenMemory wants writable memory and the table is constant, so the record is copied. The
        // copy has to outlive the file that reads from it.
        std::vector<u8> bytes(table.m_Records[i], table.m_Records[i] + table.m_Sizes[i]);
        CKMemoryFile file;
        file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, KFILE_FLAG_NATIVE, "rec");
        CEffect effect;
        ASSERT_TRUE(effect.Load(&file)) << i;
        for (u32 v = 0; v < effect.GetVertexShaderCount(); ++v)
        {
            ASSERT_TRUE(effect.GetShader(STAGE_VERTEX, v)->IsUsable()) << effect.GetName() << " vs " << v;
            for (u32 p = 0; p < effect.GetPixelShaderCount(); ++p)
            {
                ASSERT_TRUE(effect.GetShader(STAGE_PIXEL, p)->IsUsable()) << effect.GetName() << " ps " << p;
                // Links each vertex variant with each pixel variant; the draw's result is what
                // reports a pair that does not fit.
                effect.GetShader(STAGE_VERTEX, v)->Bind();
                effect.GetShader(STAGE_PIXEL, p)->Bind();
                EXPECT_EQ(Gfx::Ok, Quad()) << effect.GetName() << " vs " << v << " ps " << p << " do not link";
            }
        }
    }
    // The front element is read only when the check fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(g_Warnings.empty()) << g_Warnings.front();
}

TEST_F(EffectGfx, ForeignAndBrokenCodeIsRefusedByKind)
{
    // Starts as something other than null, so the null check below proves that a refused call
    // resets the pointer.
    void* shader = reinterpret_cast<void*>(1);
    // Direct3D vs_3_0 bytecode of a data file.
    const u8 d3d[] = {0x00, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    // Code for another platform is reported as not available, unlike the code below, which has the
    // expected header but does not compile and is reported as invalid.
    EXPECT_EQ(m_Adapter->CreateShader(STAGE_VERTEX, d3d, sizeof d3d, &shader), SHADER_NOT_AVAILABLE);
    EXPECT_EQ(shader, nullptr);
    std::string broken = "KGLS";
    // The header is twelve bytes: the four letters, then eight bytes of which the first is set to
    // 1. The shader text follows directly.
    broken.append(8, '\0');
    broken[4] = 1;
    broken += "void ps_main() { this is not glsl }\n";
    EXPECT_EQ(
        m_Adapter->CreateShader(STAGE_PIXEL, reinterpret_cast<const u8*>(broken.data()), u32(broken.size()), &shader),
        SHADER_INVALID);
    EXPECT_EQ(shader, nullptr);
    std::string good = "KGLS";
    good.append(8, '\0');
    // The same header as for the broken code, so the different answer comes from the text alone.
    good[4] = 1;
    good += "void ps_main() { dx_FragColor = vec4(1.0); }\n";
    ASSERT_EQ(m_Adapter->CreateShader(STAGE_PIXEL, reinterpret_cast<const u8*>(good.data()), u32(good.size()), &shader),
              SHADER_CREATED);
    EXPECT_NE(shader, nullptr);
    m_Adapter->ReleaseShader(shader);
}

TEST_F(EffectGfx, UploadsSendOnlyTheRegistersThatChanged)
{
    CEffect* effect = LoadEffect("hdr_copy.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    u32 cursor = 0;
    effect->Apply(material.m_Binding, 0, 0, &cursor, SEffectDrawContext());
    u64 first = m_Adapter->GetRegistersSent();
    // ScreenPos (c0) went up; ScreenSize is the engine's register.
    EXPECT_EQ(first, 1u);
    // Nothing has changed since the last Apply, so the count must stand still.
    effect->Apply(material.m_Binding, 0, 0, &cursor, SEffectDrawContext());
    EXPECT_EQ(m_Adapter->GetRegistersSent(), first);
    const f32 pos[2] = {2, 3};
    // Two floats change but the count rises by one, because whole registers of four floats are
    // counted.
    material.Set("ScreenPos", pos, 8);
    effect->Apply(material.m_Binding, 0, 0, &cursor, SEffectDrawContext());
    EXPECT_EQ(m_Adapter->GetRegistersSent(), first + 1);
    f32 got[4];
    m_Device->GetVertexShaderConstantF(0, got, 1);
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[1], 3.0f);
    // Makes the adapter forget what the device holds, so the next Apply sends the register again
    // although its value is the same.
    m_Adapter->Invalidate();
    effect->Apply(material.m_Binding, 0, 0, &cursor, SEffectDrawContext());
    EXPECT_EQ(m_Adapter->GetRegistersSent(), first + 2);
}

TEST_F(EffectGfx, AppliedPassTicksTheMaterialAndShaderSitesWhileProfiling)
{
    MakeSource();
    CEffect* effect = LoadEffect("hdr_copy.fx");
    ASSERT_NE(effect, nullptr);
    EffectTestMaterial material(*effect);
    KDebug::CProfiler* profiler = KDebug::CProfiler::GetInstance();
    profiler->ResetNodes();
    // Switched on around Apply alone, so loading the effect and building the material leave no
    // nodes in the tree.
    KDebug::CProfiler::SetProfiling(true);
    u32 cursor = 0;
    effect->Apply(material.m_Binding, 0, 0, &cursor, SEffectDrawContext());
    KDebug::CProfiler::SetProfiling(false);
    // Ticks are kept per thread, so the tree is fetched by the id of the thread that ran Apply.
    const KDebug::CProfiler::CTickNode* root = profiler->FindThreadRoot(KSystem::CThread::GetCurrentThreadId());
    ASSERT_NE(root, nullptr);
    // The expected tree has the material's node at the top. Below it come the shader lookup and
    // then, as its sibling, the parameter step, which has the pixel shader's parameters as its
    // child. The order of the siblings is checked too.
    const KDebug::CProfiler::CTickNode* begin = root->GetFirstChild();
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->GetId(), u32(KDebug::PROFILE_KAVUHD_MATERIAL_BEGIN));
    const KDebug::CProfiler::CTickNode* find = begin->GetFirstChild();
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->GetId(), u32(KDebug::PROFILE_KAVUHD_PS_FIND));
    const KDebug::CProfiler::CTickNode* apply = find->GetNextSibling();
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->GetId(), u32(KDebug::PROFILE_KAVUHD_EFFECT_APPLY_PARAMETERS));
    ASSERT_NE(apply->GetFirstChild(), nullptr);
    EXPECT_EQ(apply->GetFirstChild()->GetId(), u32(KDebug::PROFILE_KAVUHD_PS_PARAMETERS));
    EXPECT_EQ(begin->GetCallCount(), 1u);
    // Empties the tree for later users of the shared profiler. It comes last, as the node pointers
    // above belong to that tree.
    profiler->ResetNodes();
}
