// Effect tests on the headless device: a square colour target bound as
// target 0, one vertex layout, and the effect layer (device adapter, state
// cache, texture seam, warning handler) pointed at them; with what the effect
// tests share: textures by key, the packed effects loaded by name, materials
// with their effect's defaults, and the quad over the whole target.
#pragma once

#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_device.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/effect/kavu_material_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// The effect layer's texture seam: textures by key, held until the device
// stops.
class EffectTestTextures : public Kavu::ITextureSeam
{
public:
    void AddRef(u32) override {}
    void Release(u32) override {}
    void* GetDeviceTexture(u32 key) override
    {
        auto it = m_Textures.find(key);
        return it != m_Textures.end() ? it->second.Get() : nullptr;
    }
    std::map<u32, JxHost::Gfx::Ref<JxHost::Gfx::Texture>> m_Textures;
};

// A material that took its effect's defaults, plus any extra parameters a
// game material carries, with its own binding.
struct EffectTestMaterial
{
    explicit EffectTestMaterial(const Kavu::CEffect& effect,
                                std::initializer_list<std::pair<const char*, u32>> extra = {})
        : m_Binding(&m_Settings)
    {
        effect.CopyParametersTo(m_Settings);
        for (const auto& e : extra)
        {
            m_Settings.AddParameter(1, e.first, e.second);
        }
        m_Settings.CacheWellKnownParameters();
        m_Settings.SetBinding(&m_Binding);
        m_Binding.CopyValues();
    }
    void Set(const char* name, const void* value, u32 size)
    {
        Kavu::CParameter* p = m_Settings.FindByHash(KCRC32String(name));
        ASSERT_NE(p, nullptr) << name;
        ASSERT_TRUE(m_Settings.SetValue(*p, value, size)) << name;
        Upload();
    }
    // The game sets some parameters by their key alone.
    void SetByKey(u32 key, const void* value, u32 size)
    {
        Kavu::CParameter* p = m_Settings.FindByHash(key);
        ASSERT_NE(p, nullptr) << std::hex << key;
        ASSERT_TRUE(m_Settings.SetValue(*p, value, size)) << std::hex << key;
        Upload();
    }
    void SetU32(const char* name, u32 value) { Set(name, &value, 4); }
    void SetBool(const char* name, bool on)
    {
        const u8 value = on ? 1 : 0;
        Set(name, &value, 1);
    }

    Kavu::CMaterialSettings m_Settings;
    Kavu::CMaterialSettingsBinding m_Binding;

private:
    void Upload()
    {
        m_Binding.CopyValues();
        m_Binding.SetDirty(true);
    }
};

// The plain vertex of the 2-D effects: position, colour, one texture
// coordinate.
struct EffectTestVertex
{
    f32 x, y, z;
    u32 color;
    f32 u, v;
};
inline const JxHost::Gfx::VertexElement kEffectTestVertexLayout[3] = {
    {0, 0, JxHost::Gfx::DeclType::Float3, JxHost::Gfx::DeclUsage::Position, 0},
    {0, 12, JxHost::Gfx::DeclType::Color, JxHost::Gfx::DeclUsage::Color, 0},
    {0, 16, JxHost::Gfx::DeclType::Float2, JxHost::Gfx::DeclUsage::TexCoord, 0}};

class EffectDeviceTest : public ::testing::Test
{
protected:
    // Call under ASSERT_NO_FATAL_FAILURE. The seam is m_Keys.
    void StartEffectDevice(u32 targetSize, const JxHost::Gfx::VertexElement* elements, u32 elementCount,
                           Kavu::EffectWarningHandler warnings)
    {
        namespace Gfx = JxHost::Gfx;
        m_TargetSize = targetSize;
        ASSERT_EQ(Gfx::Ok, JxHost::Headless::CreateHeadlessDevice(64, 64, &m_Device));
        ASSERT_EQ(Gfx::Ok, m_Device->CreateTexture(targetSize, targetSize, 1, Gfx::UsageRenderTarget,
                                                   Gfx::Format::A8R8G8B8, &m_Rt));
        ASSERT_EQ(Gfx::Ok, m_Rt->GetSurfaceLevel(0, &m_RtSurface));
        ASSERT_EQ(Gfx::Ok, m_Device->SetRenderTarget(0, m_RtSurface.Get()));
        ASSERT_EQ(Gfx::Ok, m_Device->CreateVertexLayout(elements, elementCount, &m_Layout));
        m_Device->SetVertexLayout(m_Layout.Get());
        m_Adapter = std::make_unique<Kavu::CEffectGfxDevice>(m_Device.Get());
        Kavu::GetEffectStateCache() = Kavu::SEffectStateCache();
        Kavu::SetEffectDevice(m_Adapter.get());
        Kavu::SetTextureSeam(&m_Keys);
        Kavu::SetEffectWarningHandler(warnings);
    }

    // A packed effect (the built-in table, then the one of effects found by
    // name) loaded onto the device, owned by the fixture; null, with a
    // failure, when no table has it.
    Kavu::CEffect* LoadEffect(const char* name)
    {
        for (const Kavu::SBuiltInEffects& table : {Kavu::GetBuiltInEffects(), Kavu::GetNamedEffects()})
        {
            for (u32 i = 0; i < table.m_Count; ++i)
            {
                std::vector<u8> bytes(table.m_Records[i], table.m_Records[i] + table.m_Sizes[i]);
                CKMemoryFile file;
                file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, KFILE_FLAG_NATIVE, "rec");
                auto effect = std::make_unique<Kavu::CEffect>();
                if (effect->Load(&file) && std::strcmp(effect->GetName(), name) == 0)
                {
                    m_Effects.push_back(std::move(effect));
                    return m_Effects.back().get();
                }
            }
        }
        ADD_FAILURE() << name << " is not built in";
        return nullptr;
    }

    // A w x h texture whose texel(x, y) is 0xAARRGGBB, held under `key`.
    // Call under ASSERT_NO_FATAL_FAILURE.
    void MakeTexture(u32 key, u32 w, u32 h, const std::function<u32(u32 x, u32 y)>& texel)
    {
        namespace Gfx = JxHost::Gfx;
        Gfx::Ref<Gfx::Texture>& t = m_Keys.m_Textures[key];
        ASSERT_EQ(Gfx::Ok, m_Device->CreateTexture(w, h, 1, 0, Gfx::Format::A8R8G8B8, &t));
        Gfx::LockedRect lr;
        ASSERT_EQ(Gfx::Ok, t->LockRect(0, &lr, Gfx::LockWriteOnly));
        for (u32 y = 0; y < h; ++y)
        {
            for (u32 x = 0; x < w; ++x)
            {
                const u32 value = texel(x, y);
                std::memcpy(static_cast<u8*>(lr.m_Bits) + y * lr.m_Pitch + x * 4, &value, 4);
            }
        }
        t->UnlockRect(0);
    }

    // Two triangles over the whole target in the layout of EffectTestVertex,
    // texture coordinates from 0 to 1.
    JxHost::Gfx::Result DrawTargetQuad(u32 color)
    {
        const f32 e = f32(m_TargetSize) - 0.5f;
        const EffectTestVertex v[6] = {{-0.5f, -0.5f, 0, color, 0, 0}, {e, -0.5f, 0, color, 1, 0},
                                       {-0.5f, e, 0, color, 0, 1},     {e, -0.5f, 0, color, 1, 0},
                                       {e, e, 0, color, 1, 1},         {-0.5f, e, 0, color, 0, 1}};
        return m_Device->DrawPrimitiveUP(JxHost::Gfx::Primitive::TriangleList, 2, v, sizeof(EffectTestVertex));
    }

    // The colour target's pixels, row by row from the top.
    std::vector<u32> Read()
    {
        namespace Gfx = JxHost::Gfx;
        const u32 size = m_TargetSize;
        Gfx::Ref<Gfx::Surface> plain;
        EXPECT_EQ(Gfx::Ok, m_Device->CreateOffscreenPlainSurface(size, size, Gfx::Format::A8R8G8B8, &plain));
        EXPECT_EQ(Gfx::Ok, m_Device->GetRenderTargetData(m_RtSurface.Get(), plain.Get()));
        Gfx::LockedRect lr;
        plain->LockRect(&lr);
        std::vector<u32> px(size_t(size) * size);
        for (u32 y = 0; y < size; ++y)
        {
            std::memcpy(&px[size_t(y) * size], static_cast<u8*>(lr.m_Bits) + size_t(y) * lr.m_Pitch, size * 4);
        }
        plain->UnlockRect();
        return px;
    }

    // After the test's materials and own device objects are gone: the
    // effects, the textures by key, then the device.
    void StopEffectDevice()
    {
        m_Effects.clear();
        m_Keys.m_Textures.clear();
        Kavu::SetEffectDevice(nullptr);
        Kavu::SetTextureSeam(nullptr);
        Kavu::SetEffectWarningHandler(nullptr);
        m_Adapter.reset();
        m_Layout.Reset();
        m_RtSurface.Reset();
        m_Rt.Reset();
        m_Device.Reset();
    }

    JxHost::Gfx::Ref<JxHost::Gfx::Device> m_Device;
    JxHost::Gfx::Ref<JxHost::Gfx::Texture> m_Rt;
    JxHost::Gfx::Ref<JxHost::Gfx::Surface> m_RtSurface;
    JxHost::Gfx::Ref<JxHost::Gfx::VertexLayout> m_Layout;
    std::unique_ptr<Kavu::CEffectGfxDevice> m_Adapter;
    EffectTestTextures m_Keys;
    std::vector<std::unique_ptr<Kavu::CEffect>> m_Effects;
    u32 m_TargetSize = 0;
};
