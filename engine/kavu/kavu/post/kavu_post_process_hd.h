// The shader layer's post-processing: KavuHD::CPostProcessManager runs the
// chain through two ping-pong targets of the render size, the last pass
// drawing to the back buffer; KavuHD::CPostProcessBloom and
// KavuHD::CPostProcessFXAA draw full-screen quads with the built-in effects
// "hdr_bloom_extract", "hdr_down_scale_4x4", "hdr_separatable_blur_2",
// "hdr_bloom_combine" and "fxaa". Everything drawn here runs on the render
// thread.
#pragma once

#include "kavu/post/kavu_post_process.h"
#include "kavu/render/kavu_render_types.h"

namespace Kavu
{
class CEffect;
}

namespace KavuHD
{

class CRenderInterface;

// The effect of that name in the effect manager (the default effect when it
// is not loaded, null without a manager) and the key it is drawn by.
Kavu::CEffect* FindPostProcessEffect(const char* name, u32* key);

// Full-screen pass state: 2-D projection, depth off, culling off, blending
// off, point sampling when 2-D filtering is off.
void BeginFullScreenPass(CRenderInterface& ri);
// Closes the pass; ends rendering to the destination when there is one.
void EndFullScreenPass(CRenderInterface& ri, bool toTexture);

class CPostProcessManager : public Kavu::CPostProcessManager
{
public:
    static constexpr const char* HDR_TARGET = "__HDR";
    static constexpr const char* RESULT_TARGET_1 = "__post_process_result_1";
    static constexpr const char* RESULT_TARGET_2 = "__post_process_result_2";

    CPostProcessManager() = default;
    // Releases the three targets before the base part goes.
    ~CPostProcessManager() override;

    void RenderChain() override;
    void CreateResources() override;
    void ReleaseResources() override {}

    const Kavu::TTextureHandle& GetHDRTarget() const { return m_HDR; }
    const Kavu::TTextureHandle& GetResultTarget1() const { return m_Result1; }
    const Kavu::TTextureHandle& GetResultTarget2() const { return m_Result2; }

private:
    u32 BuildRunList(Kavu::CPostProcess** out) const;

    Kavu::TTextureHandle m_HDR;
    Kavu::TTextureHandle m_Result1;
    Kavu::TTextureHandle m_Result2;
};

class CPostProcessBloom : public Kavu::CPostProcessBloom
{
public:
    static constexpr u32 BLUR_TAPS = 7;

    CPostProcessBloom();
    ~CPostProcessBloom() override;

    void CreateResources() override;
    void ReleaseResources() override;
    void OnResize() override;
    void Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination) override;

    // Row 14 of the binomial triangle over 16384, then a zero.
    static void GetBlurWeights(f32 out[16]);

    u32 GetWidth() const { return m_Width; }
    u32 GetHeight() const { return m_Height; }
    const Kavu::TTextureHandle& GetTargetA() const { return m_A; }
    const Kavu::TTextureHandle& GetTargetB() const { return m_B; }
    const Kavu::TTextureHandle& GetTargetC() const { return m_C; }

private:
    void ReadRenderSize();

    u32 m_Width;
    u32 m_Height;
    Kavu::TTextureHandle m_A;
    Kavu::TTextureHandle m_B;
    Kavu::TTextureHandle m_C;
};

class CPostProcessFXAA : public Kavu::CPostProcess
{
public:
    static constexpr u32 ClassType = Kavu::CLASS_TAG_POST_PROCESS_FXAA;

    CPostProcessFXAA() : Kavu::CPostProcess("PPFX") {}
    bool IsKindOf(u32 classType) const override { return classType == ClassType || CPostProcess::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CPostProcessFXAA"; }
    void Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination) override;
};

// The debug mode "Overdraw": one extra last pass of the chain, redrawing the
// chain's image through "debug_overdraw_post", which maps the overdraw count
// the scene drew into its red channel to a heat ramp. The chain latches the
// display's debug mode when it starts, so a switch in mid-frame takes effect
// from the next frame.
class CPostProcessDebugOverdraw : public Kavu::CPostProcess
{
public:
    static constexpr const char* EFFECT_NAME = "debug_overdraw_post";

    CPostProcessDebugOverdraw() : Kavu::CPostProcess("DebugOverDraw") {}
    const char* GetClassName() const override { return "CPostProcessDebugOverdraw"; }
    void Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination) override;
};

} // namespace KavuHD
