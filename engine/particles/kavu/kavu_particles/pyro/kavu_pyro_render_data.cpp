#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "kavu/render/kavu_render_interface.h"

namespace Kavu
{

s32 SelectPyroBlendMode(u32 renderFlags, const SPyroDrawRecord& record)
{
    if ((renderFlags & PYRO_RENDER_FLAG_DISTORTION) != 0)
    {
        return PYRO_BLEND_OPAQUE;
    }
    if (record.m_AlphaTested != 0)
    {
        return PYRO_BLEND_ALPHA_TEST;
    }
    if (record.m_Opaque != 0)
    {
        return PYRO_BLEND_OPAQUE;
    }
    if (record.m_Additive != 0)
    {
        return PYRO_BLEND_ADDITIVE;
    }
    if ((renderFlags & PYRO_RENDER_FLAG_DOWN_SCALED) != 0)
    {
        return PYRO_BLEND_ALPHA_SEPARATE;
    }
    return PYRO_BLEND_ALPHA;
}

SPyroDrawState ComputePyroDrawState(u32 renderFlags, const SPyroDrawRecord& record, const SPyroUpload& upload)
{
    SPyroDrawState s;
    s.m_BlendMode = SelectPyroBlendMode(renderFlags, record);
    s.m_UseLighting = (renderFlags & RENDER_FLAG_LIGHTING) != 0;
    s.m_UseDistortion = (renderFlags & PYRO_RENDER_FLAG_DISTORTION) != 0;
    s.m_UseSoftZ = upload.m_SoftParticles;
    s.m_SetsDepthParameters = upload.m_SoftParticles;
    s.m_SoftZBlend = upload.m_SoftParticles ? 1.0f - upload.m_Fade : 0.0f;
    s.m_Softness = upload.m_Softness;
    for (u32 i = 0; i < 3; ++i)
    {
        s.m_EmitterScale[i] = record.m_Scale[i] * 0.01f;
    }
    s.m_SetsParticlePlanes = record.m_UseLocalParticle != 0;
    return s;
}

void CPyroDrawList::SetUpload(SPyroUpload&& upload)
{
    m_Upload.m_Records.clear();
    m_Upload.m_Records.swap(upload.m_Records);
    m_Upload.m_SoftParticles = upload.m_SoftParticles;
    m_Upload.m_Fade = upload.m_Fade;
    m_Upload.m_Softness = upload.m_Softness;
}

void CPyroDrawList::Render(CEntityParticlePyroRenderData& data)
{
    if (m_Upload.m_Records.empty() || data.IsHidden())
    {
        return;
    }
    const u32 flags = data.GetRenderFlags();
    for (const SPyroDrawRecord& r : m_Upload.m_Records)
    {
        DrawRecord(data, ComputePyroDrawState(flags, r, m_Upload), r);
    }
}

void CPyroDrawList::DrawRecord(CEntityParticlePyroRenderData& data, const SPyroDrawState& state,
                               const SPyroDrawRecord& record)
{
    CMaterialRenderData* material = GetMaterial();
    if (material != nullptr)
    {
        material->SetForcedBlendMode(state.m_BlendMode);
        u32 passState = 0;
        material->BeginPass(0, data.GetRenderFlags(), &passState);
    }
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (ri != nullptr && !ri->m_DepthTest)
    {
        ri->SetDepthTest(true);
        ri->m_DepthTest = true;
    }
    data.DrawParticles(reinterpret_cast<const SPyroVertex*>(record.m_Vertices.get()), record.m_QuadCount);
    if (material != nullptr)
    {
        material->EndPass();
    }
}

CEntityParticlePyroUploadRenderCommand::CEntityParticlePyroUploadRenderCommand(SPyroUpload* upload,
                                                                               CPyroDrawList* target)
    : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Upload(new SPyroUpload()), m_Target(target)
{
    m_Upload->m_Records.swap(upload->m_Records);
    m_Upload->m_SoftParticles = upload->m_SoftParticles;
    m_Upload->m_Fade = upload->m_Fade;
    m_Upload->m_Softness = upload->m_Softness;
}

void CEntityParticlePyroUploadRenderCommand::Execute()
{
    if (m_Target != nullptr)
    {
        m_Target->SetUpload(std::move(*m_Upload));
    }
}

void SubmitPyroUpload(SPyroUpload* upload, CPyroDrawList* target)
{
    SubmitRenderCommand<CEntityParticlePyroUploadRenderCommand>(upload, target);
}

} // namespace Kavu
