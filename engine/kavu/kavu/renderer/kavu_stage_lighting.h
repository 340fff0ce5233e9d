// Kavu::CStageLighting: the stages' lighting seam over the light manager's
// current lighting context. Per camera the context collects what the camera
// sees; per object it selects the object's lights (objects drawn with
// lighting) and samples its ambient light (objects drawn with ambient SH),
// and the result becomes the effect draw context the object's material
// applies. Render thread only.
#pragma once

#include "kavu/effect/kavu_effect.h"
#include "kavu/light/kavu_lighting_context.h"
#include "kavu/post/kavu_render_stage.h"

namespace Kavu
{

class CStageLighting : public IStageLighting
{
public:
    void CollectVisible(CCamera* camera, u32 includeMask) override;
    void PrepareObject(IStageRenderData* renderData, CCamera* camera) override;

    const SEffectDrawContext& GetDrawContext() const { return m_Context; }

    // Installs the process-wide instance when no other is installed.
    static bool InstallIfDefault();
    static void Uninstall();

private:
    void Fill(const CLightingContext& context, bool withSH, CCamera* camera);

    SEffectDrawContext m_Context;
    SEffectLight m_Lights[CLightingContext::MAX_SELECTED_LIGHTS];
    SEffectAmbientSH m_AmbientSH;
};

} // namespace Kavu
