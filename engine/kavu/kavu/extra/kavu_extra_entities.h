// The scene's node classes with behaviour of their own:
// - Kavu::CEntityLightShaft ('ELSH'): a volumetric shaft of quads along the
//   node's z axis with a flare at its start, both built in code with their
//   materials ("light_shaft", "light_shaft_flare");
// - Kavu::CEntityScrollUv ('ESUV'): scrolls its materials' "OffsetU" and
//   "OffsetV" every frame;
// - Kavu::CEntityAnimatedTexture ('EANT'): steps its materials through the
//   frames of a tiled texture;
// - Kavu::CReflectionNode ('KRNO'): a planar mirror with its own reflected
//   camera, rendered through a converter the display makes;
// - Kavu::CLightBox ('KLBO'): a node carrying one box.
// Tunable values are node settings bound to the members, so a settings
// block read with the node writes them. A material lacking a parameter
// they set is left as it is.
#pragma once

#include "kavu/entity/kavu_entity.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>

namespace Kavu
{

class CReflectionNodeConverter;
class IMaterial;

enum : u32
{
    CLASS_TAG_LIGHT_SHAFT = 'ELSH',
    CLASS_TAG_SCROLL_UV = 'ESUV',
    CLASS_TAG_ANIMATED_TEXTURE = 'EANT',
    CLASS_TAG_REFLECTION_NODE = 'KRNO',
    CLASS_TAG_LIGHT_BOX = 'KLBO',
};

class CEntityLightShaft : public CEntity
{
public:
    static constexpr u32 ClassType = CLASS_TAG_LIGHT_SHAFT;
    // The shaft's faces are 16-bit: four vertices a quad.
    static constexpr s32 MAX_QUADS = 16383;

    CEntityLightShaft();
    ~CEntityLightShaft() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CEntity::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CEntityLightShaft"; }
    void Update(f32 dt) override;
    void Render() override {}
    void PrepareRender(u32 argument) override;
    void BindSettings() override;
    bool NeedsUpdate() const override { return true; }
    const CAabb& ComputeAabb() override;
    bool IsAlpha() override { return true; }

    // The geometries and materials (added to bank when given); false when
    // already done.
    bool Init(CResourceBank* bank);
    // Draws the shaft unless it is black, without intensity, not
    // initialised or flare-only.
    virtual void RenderShaft();
    virtual bool WasDrawn() const { return m_Drawn != 0; }
    virtual void SetDrawOverdraw(bool on);
    virtual void ReleaseTextures();

    // The quads the shaft is built with: ParticleCount clamped to
    // 1..MAX_QUADS, 0 for a count of 0 or less (no shaft).
    s32 GetQuadCount() const;
    bool IsInitialised() const { return m_Initialised != 0; }
    u32 GetShaftMaterial() const { return m_Material; }
    u32 GetFlareMaterial() const { return m_FlareMaterial; }
    u32 GetFlareGeometry() const { return m_FlareGeometry; }
    void SetTexture(const char* name);
    void SetFlareTexture(const char* name);

    f32 m_Length = 1.0f;
    f32 m_SizeStart = 0.025f;
    f32 m_SizeEnd = 0.5f;
    f32 m_Gradient = 2.0f;
    f32 m_Range = 5.0f;
    f32 m_Min = 0.02f;
    f32 m_Intensity = 1.0f;
    f32 m_OffsetZ = 0.0f;
    f32 m_Color[4] = {1, 1, 1, 1};
    TTextureHandle m_Texture;
    s32 m_ParticleCount = 100;
    f32 m_FlareColor[4] = {1, 1, 1, 1};
    f32 m_FlareSize = 0.5f;
    u32 m_FlareOnly = 0;
    TTextureHandle m_FlareTexture;
    f32 m_FlareMin = 0.0f;

private:
    bool BuildShaft(CResourceBank* bank, s32 quads);
    bool BuildFlare(CResourceBank* bank);

    CResourceBank* m_Bank = nullptr;
    u32 m_Material = 0;
    CKVector3 m_Start;
    CKVector3 m_End;
    u8 m_Initialised = 0;
    u8 m_Drawn = 0;
    s32 m_QuadsInUse = 0;
    u32 m_FlareMaterial = 0;
    u32 m_FlareGeometry = 0;
};

class CEntityScrollUv : public CEntity
{
public:
    static constexpr u32 ClassType = CLASS_TAG_SCROLL_UV;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CEntity::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CEntityScrollUv"; }
    void Update(f32 dt) override;
    void BindSettings() override;
    bool NeedsUpdate() const override { return true; }
    void CopyFrom(CEntity* source, CResourceBank* bank, u32 mode, const char* name) override;

    void SetSpeedFactor(f32 factor) { m_Factor = factor; }
    void Stop() { m_Factor = 0.0f; }
    void ResetSpeeds() { m_SpeedU = m_SpeedV = 1.0f; }
    s32 GetElapsed() const { return m_Elapsed; }

    f32 m_SpeedU = 1.0f;
    f32 m_SpeedV = 1.0f;
    s32 m_Elapsed = 0;
    f32 m_Factor = 1.0f;
};

class CEntityAnimatedTexture : public CEntity
{
public:
    static constexpr u32 ClassType = CLASS_TAG_ANIMATED_TEXTURE;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CEntity::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CEntityAnimatedTexture"; }
    void Update(f32 dt) override;
    void BindSettings() override;
    void CopyFrom(CEntity* source, CResourceBank* bank, u32 mode, const char* name) override;

    void SetSpeedFactor(f32 factor) { m_Factor = factor; }
    void Stop() { m_Factor = 0.0f; }
    // -1 releases it.
    void SetForcedFrame(s32 frame) { m_ForcedFrame = frame; }
    void ResetTiles()
    {
        m_TileU = m_TileV = 1.0f;
        m_Fps = 30.0f;
    }
    // The frame, column and row of the elapsed time (a tile count below 1
    // counts as 1).
    void GetFrame(s32* frame, s32* column, s32* row) const;

    f32 m_TileU = 1.0f;
    f32 m_TileV = 1.0f;
    f32 m_Fps = 30.0f;
    s32 m_Elapsed = 0;
    f32 m_Factor = 1.0f;
    s32 m_ForcedFrame = -1;
};

class CReflectionNode : public CEntity
{
public:
    static constexpr u32 ClassType = CLASS_TAG_REFLECTION_NODE;

    CReflectionNode();
    ~CReflectionNode() override;

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CEntity::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CReflectionNode"; }
    // The node record and one float; no entity record.
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    void PrepareRender(u32 argument) override;
    void Destroy() override;

    virtual bool BeginReflection();
    virtual bool EndReflection();
    // The reflection camera: camera mirrored in the node's plane (its world
    // z axis through its position), the plane an oblique clip plane.
    virtual CCamera* UpdateReflectionCamera(CCamera* camera);

    const CKVector4& GetPlane() const { return m_Plane; }
    CReflectionNodeConverter* GetConverter() const { return m_Converter; }
    CCamera* GetReflectionCamera() const { return m_Camera.get(); }

    f32 m_Saved = 1.0f;

private:
    CKVector4 m_Plane = CKVector4(0.0f, 0.0f, 1.0f, 0.0f);
    CReflectionNodeConverter* m_Converter = nullptr;
    std::unique_ptr<CCamera> m_Camera;
};

class CLightBox : public CNode
{
public:
    static constexpr u32 ClassType = CLASS_TAG_LIGHT_BOX;

    CLightBox();

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CNode::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CLightBox"; }

    CAabb m_Box;
};

} // namespace Kavu
