// The render side of a Pyro emitter entity: Kavu::CPyroDrawList holds the
// draw records of the emitter's last upload and draws them through the
// render data the factory made (Kavu::CEntityParticlePyroRenderData, whose
// device layer draws quads from memory with the shared quad indices).
// Kavu::CEntityParticlePyroUploadRenderCommand carries one upload to it.
// Everything here but the command's construction runs on the render thread.
#pragma once

#include "kavu_particles/pyro/kavu_pyro_draw_record.h"

#include "kavu/render/kavu_render_command.h"
#include "kavu/renderdata/kavu_render_data.h"

#include <functional>

namespace Kavu
{

// Render flags the Pyro draw reads.
enum : u32
{
    PYRO_RENDER_FLAG_DISTORTION = 0x4,
    PYRO_RENDER_FLAG_DOWN_SCALED = 0x40000,
};

// Blending modes of the render interface the records draw with.
enum : s32
{
    PYRO_BLEND_OPAQUE = 1,
    PYRO_BLEND_ALPHA_TEST = 2,
    PYRO_BLEND_ALPHA = 4,
    PYRO_BLEND_ADDITIVE = 8,
    PYRO_BLEND_ALPHA_SEPARATE = 128,
};

// The first that applies: distortion, alpha tested, opaque, additive,
// down-scaled, else alpha blending.
s32 SelectPyroBlendMode(u32 renderFlags, const SPyroDrawRecord& record);

// The effect values of one record's draw.
struct SPyroDrawState
{
    s32 m_BlendMode = PYRO_BLEND_ALPHA;
    bool m_UseLighting = false;
    bool m_UseDistortion = false;
    bool m_UseSoftZ = false;
    // "SoftZBlend" and the depth parameters are set only with soft particles.
    bool m_SetsDepthParameters = false;
    f32 m_SoftZBlend = 0.0f;
    f32 m_Softness = 1.0f;
    f32 m_EmitterScale[3] = {0, 0, 0};
    bool m_SetsParticlePlanes = false;
};

SPyroDrawState ComputePyroDrawState(u32 renderFlags, const SPyroDrawRecord& record, const SPyroUpload& upload);

// What a draw reads of the render side besides its record: the depth target
// and the inverse projection (transposed, as the shader multiplies columns)
// for soft particles, the renderer's grab target for distortion. Texture
// keys, 0 for none.
struct SPyroRenderTargets
{
    u32 m_ZTexture = 0;
    u32 m_GrabTexture = 0;
    f32 m_InvProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Runs draw with the record's values (texture, emitter parameters, switches,
// softness; "ZTexture" and "InvProjection" with soft particles, "GrabTexture"
// with distortion) in the binding's block, the render side's copy of the
// material's parameters, and in the effect draw context (the inverse
// projection, which the effect takes from there); the previous bytes and
// context are put back afterwards, so the values and texture references the
// game thread sent stay as they were. Parameters the material lacks are
// left out.
void DrawWithPyroParameters(CMaterialSettingsBinding* binding, const SPyroDrawState& state,
                            const SPyroDrawRecord& record, const SPyroRenderTargets& targets,
                            const std::function<void()>& draw);

class CPyroDrawList : public IPyroDrawList
{
public:
    // The shared material's render data, drawn with unless an override is set.
    explicit CPyroDrawList(CMaterialRenderData* material) : m_Material(material) {}
    ~CPyroDrawList() override = default;
    CPyroDrawList(const CPyroDrawList&) = delete;
    CPyroDrawList& operator=(const CPyroDrawList&) = delete;

    // Replaces the records (the old vertex blocks are freed and their
    // texture references dropped here, on the render thread).
    void SetUpload(SPyroUpload&& upload);
    void SetMaterialOverride(CMaterialRenderData* material) { m_Override = material; }
    void Render(CEntityParticlePyroRenderData& data) override;

    const SPyroUpload& GetUpload() const { return m_Upload; }
    CMaterialRenderData* GetMaterial() const { return m_Override != nullptr ? m_Override : m_Material; }

protected:
    // The render interface's depth target and inverse projection, the grab
    // target of the scene's renderer; each only when the state reads it.
    virtual SPyroRenderTargets FindRenderTargets(const SPyroDrawState& state) const;
    // One record's draw with its state: the material's first pass around
    // the render data's draw of the quads.
    virtual void DrawRecord(CEntityParticlePyroRenderData& data, const SPyroDrawState& state,
                            const SPyroDrawRecord& record);

private:
    CMaterialRenderData* m_Material;
    CMaterialRenderData* m_Override = nullptr;
    SPyroUpload m_Upload;
};

class CEntityParticlePyroUploadRenderCommand final : public CRenderCommand
{
public:
    // Takes the upload's records over (the producer's list is left empty).
    CEntityParticlePyroUploadRenderCommand(SPyroUpload* upload, CPyroDrawList* target);
    ~CEntityParticlePyroUploadRenderCommand() override = default;
    void Execute() override;
    const char* GetName() const override { return "CEntityParticlePyroUploadRenderCommand"; }

private:
    // Heap-held: the command stays small in the ring.
    std::unique_ptr<SPyroUpload> m_Upload;
    CPyroDrawList* m_Target;
};

// Hands an upload to a draw list: through the calling thread's ring, or at
// once on a thread without one (the render thread). The upload is emptied.
void SubmitPyroUpload(SPyroUpload* upload, CPyroDrawList* target);

} // namespace Kavu
