// Effect tests on the headless device: a square colour target bound as
// target 0, one vertex layout, and the effect layer (device adapter, state
// cache, texture seam, warning handler) pointed at them.
#pragma once

#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "kavu/effect/kavu_effect_device.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_material_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

class EffectDeviceTest : public ::testing::Test
{
protected:
    // Call under ASSERT_NO_FATAL_FAILURE.
    void StartEffectDevice(u32 targetSize, const JxHost::Gfx::VertexElement* elements, u32 elementCount,
                           Kavu::ITextureSeam* seam, Kavu::EffectWarningHandler warnings)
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
        Kavu::SetTextureSeam(seam);
        Kavu::SetEffectWarningHandler(warnings);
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
    // After the test's own effects and device objects are gone.
    void StopEffectDevice()
    {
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
    u32 m_TargetSize = 0;
};
