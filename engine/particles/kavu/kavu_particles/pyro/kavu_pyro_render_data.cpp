/*
 * Draws the records of a Pyro upload, one pass of the material per record. An upload reaches the
 * draw list by a render command that moves its records over, and they stay there to be drawn again
 * on later renders until the next upload replaces them. For each record, Render works out a draw
 * state, looks up the render targets that state needs, and runs the draw inside two scopes. These
 * scopes patch the material's parameter block and the effect's draw context for the length of the
 * draw and undo it afterwards, so nothing of one record's values reaches the next.
 */
#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "kavu_particles/pyro/kavu_pyro_binding.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_seams.h"

#include <cstring>

namespace Kavu
{

namespace
{

// Indexes the hash table in PyroParameterHash, so the order here and the order of the names there
// must stay the same. PP_COUNT sizes that table and must stay last.
enum EPyroParameter : u32
{
    PP_DIFFUSE_TEXTURE,
    PP_EMITTER_OFFSET,
    PP_EMITTER_PIVOT,
    PP_EMITTER_SCALE,
    PP_ALIGN_TO_MOTION,
    PP_LOCAL_PARTICLE,
    PP_PLANE_U,
    PP_PLANE_V,
    PP_SOFTNESS,
    PP_USE_SOFT_Z,
    PP_SOFT_Z_BLEND,
    PP_USE_LIGHTING,
    PP_USE_DISTORTION,
    PP_Z_TEXTURE,
    PP_INV_PROJECTION,
    PP_GRAB_TEXTURE,
    PP_COUNT
};

u32 PyroParameterHash(EPyroParameter which)
{
    // Built on the first call and kept, so the names are not hashed again for each draw. An
    // enumerator added without a name would leave a zero at the end of the table.
    static const u32 hashes[PP_COUNT] = {
        KCRC32String("DiffuseTexture"),
        KCRC32String("EmitterOffset"),
        KCRC32String("EmitterPivot"),
        KCRC32String("EmitterScale"),
        KCRC32String("EmitterUseAlignToMotion"),
        KCRC32String("EmitterUseLocalParticle"),
        KCRC32String("EmitterParticlePlaneU"),
        KCRC32String("EmitterParticlePlaneV"),
        KCRC32String("ParticleSoftness"),
        KCRC32String("UseSoftZ"),
        KCRC32String("SoftZBlend"),
        KCRC32String("UseLighting"),
        KCRC32String("UseDistortion"),
        KCRC32String("ZTexture"),
        KCRC32String("InvProjection"),
        KCRC32String("GrabTexture"),
    };
    return hashes[which];
}

// Writes one record's values into the render side's copy of a material's
// parameters (never the game thread's settings) and puts the previous bytes
// back when it goes, so the material's own values and texture references
// stay as the game thread sent them.
class CPyroParameterScope
{
public:
    explicit CPyroParameterScope(CMaterialSettingsBinding* binding) : m_Binding(binding) {}
    ~CPyroParameterScope()
    {
        // Goes backwards so that, if a parameter was set twice, the bytes saved first are written
        // last and the original value wins.
        for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
        {
            std::memcpy(m_Binding->GetBlock().data() + it->first, it->second.data(), it->second.size());
        }
        if (!m_Saved.empty())
        {
            // The block's bytes have changed again since Set marked it, so the restored values
            // need the mark too.
            m_Binding->SetDirty(true);
        }
    }
    // A copy would hold the same saved bytes and restore them a second time, perhaps in the middle
    // of another draw.
    CPyroParameterScope(const CPyroParameterScope&) = delete;
    CPyroParameterScope& operator=(const CPyroParameterScope&) = delete;

    // Saves the bytes it is about to replace, then writes the value. A null binding, missing
    // settings or an unknown parameter makes it a silent no-op, so callers can set values without
    // asking what the material has.
    void Set(EPyroParameter which, const void* value, u32 size)
    {
        CMaterialSettings* settings = m_Binding != nullptr ? m_Binding->GetSettings() : nullptr;
        const CParameter* p = settings != nullptr ? settings->FindByHash(PyroParameterHash(which)) : nullptr;
        std::vector<u8>& block = m_Binding != nullptr ? m_Binding->GetBlock() : m_Empty;
        // An offset of 0xFFFF counts as no place in the block. The end is checked as well as the
        // parameter's own size: 16 bytes at offset 60 would end at 76 and are refused in a block
        // of 72.
        if (p == nullptr || p->m_Offset == 0xFFFF || size > p->m_ByteSize || size_t(p->m_Offset) + size > block.size())
        {
            return;
        }
        u8* at = block.data() + p->m_Offset;
        // Must come before the copy below, or the new value would be saved as the old one.
        m_Saved.emplace_back(p->m_Offset, std::vector<u8>(at, at + size));
        std::memcpy(at, value, size);
        m_Binding->SetDirty(true);
    }
    void SetBool(EPyroParameter which, bool on)
    {
        const u8 value = on ? 1 : 0;
        Set(which, &value, 1);
    }
    void SetFloat(EPyroParameter which, f32 value) { Set(which, &value, sizeof(value)); }

private:
    CMaterialSettingsBinding* m_Binding;
    // Holds offsets and not pointers, so the destructor finds the place afresh from the block it
    // asks for then.
    std::vector<std::pair<u16, std::vector<u8>>> m_Saved;
    // Gives the block reference in Set something to bind to when there is no binding; the check
    // there returns before it could be written.
    std::vector<u8> m_Empty;
};

// Parameters skipped by the conditions below keep the material's own values for this draw. The
// switches are written whether on or off, so a value in the material cannot turn on a feature the
// record's state has off.
void WritePyroParameters(CPyroParameterScope& scope, const SPyroDrawState& state, const SPyroDrawRecord& record,
                         const SPyroRenderTargets& targets)
{
    const CTextureDescriptor* texture = record.m_Texture.GetDescriptor();
    // A record without a texture writes key 0 and does not fall back to the material's own
    // texture.
    const u32 key = texture != nullptr ? texture->GetKey() : 0;
    scope.Set(PP_DIFFUSE_TEXTURE, &key, sizeof(key));
    scope.Set(PP_EMITTER_OFFSET, record.m_Offset, sizeof(record.m_Offset));
    scope.Set(PP_EMITTER_PIVOT, record.m_Pivot, sizeof(record.m_Pivot));
    scope.Set(PP_EMITTER_SCALE, state.m_EmitterScale, sizeof(state.m_EmitterScale));
    scope.SetBool(PP_ALIGN_TO_MOTION, record.m_AlignToMotion != 0);
    scope.SetBool(PP_LOCAL_PARTICLE, record.m_UseLocalParticle != 0);
    if (state.m_SetsParticlePlanes)
    {
        scope.Set(PP_PLANE_U, record.m_PlaneU, sizeof(record.m_PlaneU));
        scope.Set(PP_PLANE_V, record.m_PlaneV, sizeof(record.m_PlaneV));
    }
    scope.SetFloat(PP_SOFTNESS, state.m_Softness);
    scope.SetBool(PP_USE_SOFT_Z, state.m_UseSoftZ);
    if (state.m_SetsDepthParameters)
    {
        scope.SetFloat(PP_SOFT_Z_BLEND, state.m_SoftZBlend);
        scope.Set(PP_Z_TEXTURE, &targets.m_ZTexture, sizeof(targets.m_ZTexture));
        scope.Set(PP_INV_PROJECTION, targets.m_InvProjection, sizeof(targets.m_InvProjection));
    }
    scope.SetBool(PP_USE_LIGHTING, state.m_UseLighting);
    scope.SetBool(PP_USE_DISTORTION, state.m_UseDistortion);
    if (state.m_UseDistortion)
    {
        scope.Set(PP_GRAB_TEXTURE, &targets.m_GrabTexture, sizeof(targets.m_GrabTexture));
    }
}

// The effect takes the inverse projection and the depth texture from the
// draw context: a copy of the current one with the record's values, the
// previous one restored when it goes.
class CPyroDrawContextScope
{
public:
    // Relies on m_Previous being declared before m_Context, since the copy is made through it.
    CPyroDrawContextScope(const SPyroDrawState& state, const SPyroRenderTargets& targets)
        : m_Previous(&KavuHD::GetEffectDrawContext()), m_Context(*m_Previous)
    {
        if (!state.m_SetsDepthParameters)
        {
            // A null m_Previous doubles as the mark that nothing was installed, which the
            // destructor tests.
            m_Previous = nullptr;
            return;
        }
        std::memcpy(m_Context.m_InvProjection, targets.m_InvProjection, sizeof(m_Context.m_InvProjection));
        m_Context.m_DepthTexture = targets.m_ZTexture;
        // The installed context is a member of this object, so the scope has to live until the
        // draw has ended.
        KavuHD::SetEffectDrawContext(&m_Context);
    }
    ~CPyroDrawContextScope()
    {
        if (m_Previous != nullptr)
        {
            KavuHD::SetEffectDrawContext(m_Previous);
        }
    }
    CPyroDrawContextScope(const CPyroDrawContextScope&) = delete;
    CPyroDrawContextScope& operator=(const CPyroDrawContextScope&) = delete;

private:
    const SEffectDrawContext* m_Previous;
    SEffectDrawContext m_Context;
};

u32 PyroTextureKey(CTextureHandle* handle)
{
    return handle != nullptr ? TextureKeyOf(handle) : 0;
}

} // namespace

void DrawWithPyroParameters(CMaterialSettingsBinding* binding, const SPyroDrawState& state,
                            const SPyroDrawRecord& record, const SPyroRenderTargets& targets,
                            const std::function<void()>& draw)
{
    // The values are in place before the draw starts and the scopes end in reverse order, the
    // context first and then the parameters. The draw must do all its work before it returns, as
    // the old bytes are back right after.
    CPyroParameterScope parameters(binding);
    WritePyroParameters(parameters, state, record, targets);
    CPyroDrawContextScope context(state, targets);
    draw();
}

// The order of the tests decides when several apply: a record both alpha tested and additive gives
// alpha test (2), and with the distortion flag 0x4 set any record gives opaque (1).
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
    // The blend is the complement of the upload's fade: a fade of 0.25 gives 0.75. Without soft
    // particles it stays 0 and is not written either, as m_SetsDepthParameters is false.
    s.m_SoftZBlend = upload.m_SoftParticles ? 1.0f - upload.m_Fade : 0.0f;
    s.m_Softness = upload.m_Softness;
    for (u32 i = 0; i < 3; ++i)
    {
        // Record scales are in hundredths of what the effect gets: 250 becomes 2.5.
        s.m_EmitterScale[i] = record.m_Scale[i] * 0.01f;
    }
    s.m_SetsParticlePlanes = record.m_UseLocalParticle != 0;
    return s;
}

void CPyroDrawList::SetUpload(SPyroUpload&& upload)
{
    // Clearing before the swap frees the old records here and leaves the passed upload with an
    // empty list, not with the old records.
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
    u32 quads = 0;
    for (const SPyroDrawRecord& r : m_Upload.m_Records)
    {
        // The state is worked out per record, as blend mode, scale and planes differ between
        // records while the flags and softness are shared.
        DrawRecord(data, ComputePyroDrawState(flags, r, m_Upload), r);
        quads += r.m_QuadCount;
    }
    if (CEntityParticlePyroManager* binding = CEntityParticlePyroManager::GetInstance())
    {
        // Reached only when something was drawn: an empty list or a hidden emitter returns above
        // and counts nothing.
        binding->CountRendered(u32(m_Upload.m_Records.size()), quads);
    }
}

// What cannot be found keeps its default, key 0 for a texture and the identity for the matrix, so
// a draw without a render interface or scene still gets defined values.
SPyroRenderTargets CPyroDrawList::FindRenderTargets(const SPyroDrawState& state) const
{
    SPyroRenderTargets targets;
    CRenderInterface* ri = CRenderInterface::GetInstance();
    if (state.m_SetsDepthParameters && ri != nullptr)
    {
        targets.m_ZTexture = PyroTextureKey(ri->GetZBufferTexture());
        CKMatrix4 transposed;
        ri->m_Camera.GetFrustum().GetInverseProjection().TransposeTo(transposed);
        std::memcpy(targets.m_InvProjection, transposed.m, sizeof(targets.m_InvProjection));
    }
    CScene* scene = state.m_UseDistortion ? CScene::GetInstance() : nullptr;
    // The grab target comes only from a renderer that implements IStageRenderer; with another kind
    // the cast gives null and the key stays 0.
    if (auto* renderer = scene != nullptr ? dynamic_cast<IStageRenderer*>(scene->GetRenderRenderer()) : nullptr)
    {
        targets.m_GrabTexture = PyroTextureKey(renderer->GetGrabTarget());
    }
    return targets;
}

void CPyroDrawList::DrawRecord(CEntityParticlePyroRenderData& data, const SPyroDrawState& state,
                               const SPyroDrawRecord& record)
{
    CMaterialRenderData* material = GetMaterial();
    // The lambda captures by reference, which holds because DrawWithPyroParameters calls it before
    // returning. Without a material the binding is null, no parameter is written, and the quads
    // are still drawn.
    DrawWithPyroParameters(
        material != nullptr ? material->GetBinding() : nullptr, state, record, FindRenderTargets(state),
        [&]
        {
            if (material != nullptr)
            {
                material->SetForcedBlendMode(state.m_BlendMode);
                u32 passState = 0;
                material->BeginPass(0, data.GetRenderFlags(), &passState);
            }
            CRenderInterface* ri = CRenderInterface::GetInstance();
            // m_DepthTest mirrors the state last set on the interface, so the call is made only on
            // a change and the mirror must be updated with it.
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
        });
}

CEntityParticlePyroUploadRenderCommand::CEntityParticlePyroUploadRenderCommand(SPyroUpload* upload,
                                                                               CPyroDrawList* target)
    : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Upload(new SPyroUpload()), m_Target(target)
{
    // Empties the producer's list at construction, on the submitting thread, so the producer can
    // fill it again before the command has run.
    m_Upload->m_Records.swap(upload->m_Records);
    m_Upload->m_SoftParticles = upload->m_SoftParticles;
    m_Upload->m_Fade = upload->m_Fade;
    m_Upload->m_Softness = upload->m_Softness;
}

void CEntityParticlePyroUploadRenderCommand::Execute()
{
    // The target is not owned, so the draw list must still exist when the command runs. A null
    // target drops the upload, whose records go with the command.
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
