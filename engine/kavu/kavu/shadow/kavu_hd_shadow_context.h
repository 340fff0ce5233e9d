// KavuHD::CShadowContext: the projected shadow with targets of its own. The
// casters go flat into a 512 x 512 raw texture cleared to white, and one
// gaussian pass softens it into the blurred texture the receivers sample:
// white where nothing casts, the light's secondary colour where casters are.
#pragma once

#include "kavu/light/kavu_shadow_context.h"

namespace KavuHD
{

class CShadowContext : public Kavu::CShadowContext
{
public:
    static constexpr u32 SIZE = 512;

    explicit CShadowContext(Kavu::CLight* light = nullptr, Kavu::CLightRenderData* data = nullptr)
        : Kavu::CShadowContext(light, data)
    {
    }
    // The textures go with ReleaseResources.
    ~CShadowContext() override = default;

    u32 GetWidth() const override { return SIZE; }
    u32 GetHeight() const override { return SIZE; }
    // "shadowTexture_%d" and "shadowTexture2_%d", once.
    void CreateResources() override;
    Kavu::TTextureHandle* GetShadowTexture() override { return &m_Blurred; }
    void BeginRender(bool keepDepth) override;
    void EndRender() override;
    void Render(Kavu::CRenderer* renderer) override;
    void ReleaseResources() override;

    // The next number of the process-wide texture counter (first 1).
    static u32 NextTextureNumber();
    Kavu::TTextureHandle& GetRawTexture() { return m_Raw; }

private:
    void Blur();

    Kavu::TTextureHandle m_Blurred;
    Kavu::TTextureHandle m_Raw;
    u32 m_SavedClearColour = 0;
};

} // namespace KavuHD
