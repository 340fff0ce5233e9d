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
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "tests/support/effect_device_fixture.h"

using namespace Kavu;
namespace Gfx = JxHost::Gfx;

namespace
{

struct GfxVertex
{
    f32 x, y, z;
    u32 color;
    f32 u, v;
};

class GfxTextureKeys : public ITextureSeam
{
public:
    void AddRef(u32) override {}
    void Release(u32) override {}
    void* GetDeviceTexture(u32 key) override { return m_Textures.count(key) ? m_Textures[key] : nullptr; }
    std::map<u32, Gfx::Texture*> m_Textures;
};

std::vector<std::string> g_Warnings;

class EffectGfx : public EffectDeviceTest
{
protected:
    void SetUp() override
    {
        g_Warnings.clear();
        const Gfx::VertexElement e[] = {{0, 0, Gfx::DeclType::Float3, Gfx::DeclUsage::Position, 0},
                                        {0, 12, Gfx::DeclType::Color, Gfx::DeclUsage::Color, 0},
                                        {0, 16, Gfx::DeclType::Float2, Gfx::DeclUsage::TexCoord, 0}};
        ASSERT_NO_FATAL_FAILURE(StartEffectDevice(16, e, 3, &m_Keys, [](const char* t) { g_Warnings.push_back(t); }));
        // The renderer's viewport size register.
        const f32 size[4] = {16, 16, 0, 0};
        m_Device->SetVertexShaderConstantF(214, size, 1);
    }
    void TearDown() override
    {
        m_Effects.clear();
        m_Source.Reset();
        StopEffectDevice();
    }

    // A built-in effect loaded onto the device (owned by the fixture).
    CEffect* BuiltIn(const char* name)
    {
        SBuiltInEffects table = GetBuiltInEffects();
        for (u32 i = 0; i < table.m_Count; ++i)
        {
            std::vector<u8> bytes(table.m_Records[i], table.m_Records[i] + table.m_Sizes[i]);
            CKMemoryFile file;
            file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, KFILE_FLAG_NATIVE, "rec");
            auto effect = std::make_unique<CEffect>();
            if (effect->Load(&file) && std::strcmp(effect->GetName(), name) == 0)
            {
                m_Effects.push_back(std::move(effect));
                return m_Effects.back().get();
            }
        }
        ADD_FAILURE() << name << " is not built in";
        return nullptr;
    }

    // A 16x16 texture whose texels all differ, under texture key 7.
    void MakeSource()
    {
        ASSERT_EQ(Gfx::Ok, m_Device->CreateTexture(16, 16, 1, 0, Gfx::Format::A8R8G8B8, &m_Source));
        Gfx::LockedRect lr;
        ASSERT_EQ(Gfx::Ok, m_Source->LockRect(0, &lr, Gfx::LockWriteOnly));
        for (u32 y = 0; y < 16; ++y)
        {
            for (u32 x = 0; x < 16; ++x)
            {
                u32 texel = SourceTexel(x, y);
                std::memcpy(static_cast<u8*>(lr.m_Bits) + y * lr.m_Pitch + x * 4, &texel, 4);
            }
        }
        m_Source->UnlockRect(0);
        m_Keys.m_Textures[7] = m_Source.Get();
    }
    static u32 SourceTexel(u32 x, u32 y) { return 0xFF000000u | (x * 16) << 16 | (y * 16) << 8 | 0x40; }

    Gfx::Result Quad(u32 color = 0xFFFFFFFF)
    {
        const GfxVertex v[6] = {{-0.5f, -0.5f, 0, color, 0, 0}, {15.5f, -0.5f, 0, color, 1, 0},
                                {-0.5f, 15.5f, 0, color, 0, 1}, {15.5f, -0.5f, 0, color, 1, 0},
                                {15.5f, 15.5f, 0, color, 1, 1}, {-0.5f, 15.5f, 0, color, 0, 1}};
        return m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, v, sizeof(GfxVertex));
    }

    void Clear() { m_Device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0); }

    Gfx::Ref<Gfx::Texture> m_Source;
    GfxTextureKeys m_Keys;
    std::vector<std::unique_ptr<CEffect>> m_Effects;
};

// A material that took its effect's defaults, with its own binding.
struct Material
{
    explicit Material(const CEffect& effect) : binding(&settings)
    {
        effect.CopyParametersTo(settings);
        settings.SetBinding(&binding);
        binding.CopyValues();
    }
    void Set(const char* name, const void* value, u32 size)
    {
        CParameter* p = settings.FindByHash(KCRC32String(name));
        ASSERT_NE(p, nullptr) << name;
        ASSERT_TRUE(settings.SetValue(*p, value, size)) << name;
        binding.CopyValues();
        binding.SetDirty(true);
    }
    CMaterialSettings settings;
    CMaterialSettingsBinding binding;
};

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
    MakeSource();
    CEffect* effect = BuiltIn("hdr_copy.fx");
    ASSERT_NE(effect, nullptr);
    Material material(*effect);
    const u32 key = 7;
    material.Set("DiffuseTexture", &key, 4);
    Clear();
    u32 cursor = 0;
    EXPECT_TRUE(effect->Apply(material.binding, 0, 0, &cursor, SEffectDrawContext()));
    EXPECT_TRUE(effect->IsDrawable());
    ASSERT_EQ(Gfx::Ok, Quad());
    std::vector<u32> px = Read();
    for (u32 y = 0; y < 16; ++y)
    {
        for (u32 x = 0; x < 16; ++x)
        {
            EXPECT_LE(GfxDistance(px[y * 16 + x], SourceTexel(x, y)), 1)
                << x << "," << y << std::hex << " " << px[y * 16 + x];
        }
    }
    EXPECT_TRUE(g_Warnings.empty());
}

TEST_F(EffectGfx, FlashSwitchesPickTheirVariantOnTheDevice)
{
    MakeSource();
    CEffect* effect = BuiltIn("flash.fx");
    ASSERT_NE(effect, nullptr);
    Material material(*effect);
    const f32 green[4] = {0, 1, 0, 1};
    const f32 additive[4] = {0, 0, 0.5f, 0};
    const u32 key = 7;
    material.Set("DiffuseColor", green, 16);
    material.Set("AdditiveColor", additive, 16);
    material.Set("DiffuseTexture", &key, 4);
    Clear();
    u32 cursor = 0;
    effect->Apply(material.binding, 0, 0, &cursor, SEffectDrawContext());
    ASSERT_EQ(Gfx::Ok, Quad());
    // Untextured: vertex colour times DiffuseColor, plus AdditiveColor.
    EXPECT_LE(GfxDistance(Read()[5 * 16 + 3], 0xFF00FF80), 1) << std::hex << Read()[5 * 16 + 3];

    const u8 on = 1;
    material.Set("UseDiffuseTexture", &on, 1);
    Clear();
    effect->Apply(material.binding, 0, 0, &cursor, SEffectDrawContext());
    EXPECT_EQ(material.binding.GetCurrentSlot().m_Shader[STAGE_PIXEL], effect->GetShader(STAGE_PIXEL, 1));
    ASSERT_EQ(Gfx::Ok, Quad());
    // Textured: the texel's green (y * 16) with the blue of AdditiveColor.
    u32 expected = 0xFF000000u | (5 * 16) << 8 | 0x80;
    EXPECT_LE(GfxDistance(Read()[5 * 16 + 3], expected), 1) << std::hex << Read()[5 * 16 + 3];
}

TEST_F(EffectGfx, EveryVariantOfTheBuiltInEffectsCompilesAndLinks)
{
    SBuiltInEffects table = GetBuiltInEffects();
    ASSERT_GT(table.m_Count, 0u);
    for (u32 i = 0; i < table.m_Count; ++i)
    {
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
                effect.GetShader(STAGE_VERTEX, v)->Bind();
                effect.GetShader(STAGE_PIXEL, p)->Bind();
                EXPECT_EQ(Gfx::Ok, Quad()) << effect.GetName() << " vs " << v << " ps " << p << " do not link";
            }
        }
    }
    EXPECT_TRUE(g_Warnings.empty()) << g_Warnings.front();
}

TEST_F(EffectGfx, ForeignAndBrokenCodeIsRefusedByKind)
{
    void* shader = reinterpret_cast<void*>(1);
    // Direct3D vs_3_0 bytecode of a data file.
    const u8 d3d[] = {0x00, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(m_Adapter->CreateShader(STAGE_VERTEX, d3d, sizeof d3d, &shader), SHADER_NOT_AVAILABLE);
    EXPECT_EQ(shader, nullptr);
    std::string broken = "KGLS";
    broken.append(8, '\0');
    broken[4] = 1;
    broken += "void ps_main() { this is not glsl }\n";
    EXPECT_EQ(
        m_Adapter->CreateShader(STAGE_PIXEL, reinterpret_cast<const u8*>(broken.data()), u32(broken.size()), &shader),
        SHADER_INVALID);
    EXPECT_EQ(shader, nullptr);
    std::string good = "KGLS";
    good.append(8, '\0');
    good[4] = 1;
    good += "void ps_main() { dx_FragColor = vec4(1.0); }\n";
    ASSERT_EQ(m_Adapter->CreateShader(STAGE_PIXEL, reinterpret_cast<const u8*>(good.data()), u32(good.size()), &shader),
              SHADER_CREATED);
    EXPECT_NE(shader, nullptr);
    m_Adapter->ReleaseShader(shader);
}

TEST_F(EffectGfx, UploadsSendOnlyTheRegistersThatChanged)
{
    CEffect* effect = BuiltIn("hdr_copy.fx");
    ASSERT_NE(effect, nullptr);
    Material material(*effect);
    u32 cursor = 0;
    effect->Apply(material.binding, 0, 0, &cursor, SEffectDrawContext());
    u64 first = m_Adapter->GetRegistersSent();
    // ScreenPos (c0) went up; ScreenSize is the engine's register.
    EXPECT_EQ(first, 1u);
    effect->Apply(material.binding, 0, 0, &cursor, SEffectDrawContext());
    EXPECT_EQ(m_Adapter->GetRegistersSent(), first);
    const f32 pos[2] = {2, 3};
    material.Set("ScreenPos", pos, 8);
    effect->Apply(material.binding, 0, 0, &cursor, SEffectDrawContext());
    EXPECT_EQ(m_Adapter->GetRegistersSent(), first + 1);
    f32 got[4];
    m_Device->GetVertexShaderConstantF(0, got, 1);
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[1], 3.0f);
    m_Adapter->Invalidate();
    effect->Apply(material.binding, 0, 0, &cursor, SEffectDrawContext());
    EXPECT_EQ(m_Adapter->GetRegistersSent(), first + 2);
}
