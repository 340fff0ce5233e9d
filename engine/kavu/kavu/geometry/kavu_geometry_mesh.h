// Kavu::CGeometryMesh ('GMES'): the named, shareable geometry resource that
// entities draw. It holds the handles of its vertex, face and sequence
// buffers (a main set and an optional secondary set), its bounds, flags
// summarised from its materials and its render data. Kavu::CGeometryNoise
// ('GNOS') jitters its positions every update. Kavu::CGeometryManager is
// the resource manager of meshes and serves the mesh section of the "geo"
// banks.
//
// Mesh record (every u32 and float in the stream's byte order): u32 class
// word; u32 vertex buffer handle, then a hardware buffer record when it is
// not 0 (written as 0 when a vertex source key is set); u32 vertex source
// key; u32 instance buffer handle (+ record); u32 face buffer handle (+
// record; 0 with a face source key); u32 face source key; u32 sequence
// buffer handle (+ record); u32 n (0 or 1) then n secondary-set records
// (four handles, each with its record when not 0); u32 user word; six
// floats (bounds centre, half extents); u8 has-alpha flag; float bounds
// scale, float bounds margin (read back as 0); u32 render blob size; u32
// platform tag; the render blob. Handles in a file only mark which records
// follow: loading replaces each by the handle its record gets, and saving
// writes the entry's place in the record (1 to 4 for the main set, 5 to 8
// for the secondary set), so a saved file does not depend on the handles
// of the process that wrote it.
//
// Load checks the record against the stream and the buffers against each
// other (buffer kinds, face indices within the vertex buffer, sequence
// ranges within the face buffer) and refuses a bad mesh: Load answers false
// and the mesh is left without buffers. Buffers taken from source meshes
// are checked when the mesh is prepared; a mesh whose faces do not fit its
// vertices then binds nothing and draws nothing.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/resource/kavu_resource.h"
#include "kavu/resource/kavu_resource_manager.h"
#include "kavu/scene/kavu_aabb.h"

namespace Kavu
{

class CCamera;
class CHardwareBufferBase;
class CVertexBufferBase;
class CFaceBuffer;
class CSequenceBuffer;
class CGeometryMeshRenderData;
class CRenderCommand;

enum : u32
{
    CLASS_TAG_GEOMETRY_MESH = 'GMES',
    CLASS_TAG_GEOMETRY_NOISE = 'GNOS',
    CLASS_TAG_GEOMETRY_SKIN = 'GSKI',
    CLASS_TAG_GEOMETRY_PARTICLE = 'GPAR',
    GEOMETRY_PLATFORM_TAG = 'X86',
};

class CGeometryMesh : public CResource<CGeometryMesh>
{
public:
    static constexpr u32 ClassType = CLASS_TAG_GEOMETRY_MESH;

    struct SBufferSet
    {
        u32 m_Vertices = 0;
        u32 m_Instances = 0;
        u32 m_Faces = 0;
        u32 m_Sequences = 0;
    };

    CGeometryMesh();
    // Releases the render data (the buffers go with ReleaseBuffers).
    ~CGeometryMesh() override;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CResource<CGeometryMesh>::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    void CreateRenderData() override;
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CGeometryMesh"; }
    // The buffers as well, so that a bank's save-all leaves them out.
    void SetSaved(bool saved) override;
    u32 GetMemorySize() const override { return m_MemorySize; }

    // ---- geometry slots ------------------------------------------------------
    // Once: bounds, shared buffers, buffers bound to the render data,
    // material flags, memory size.
    virtual void Prepare();
    virtual void ReleaseBuffers();
    virtual CGeometryMeshRenderData* GetRenderData() const { return m_RenderData; }
    virtual CGeometryMesh* GetCloneSource() const { return m_CloneSource; }
    virtual u32 GetSequenceBufferHandle() const { return m_Mesh.m_Sequences; }
    virtual CSequenceBuffer* GetSequenceBuffer() const;
    virtual CHardwareBufferBase* GetBufferByHandle(u32 handle) const;
    // Material of sequence index, or of every sequence for -1; nothing for
    // an index beyond the sequences.
    virtual void SetMaterial(u32 materialKey, s32 index);
    virtual void CopyFrom(CGeometryMesh* mesh) { (void)mesh; }
    // From the vertex buffer: half extents x scale + margin.
    virtual const CAabb& ComputeAabb();
    virtual const CAabb& GetBounds() const { return m_Bounds; }
    virtual void Update(f32 dt) { (void)dt; }
    virtual void UploadDeformation();
    virtual bool HasDeformation() const { return m_DynamicVertexFVF != 0 || m_DynamicFaces != 0; }
    virtual bool IsParticleGeometry() const { return false; }
    virtual u32 HasDynamicVertices() const { return m_DynamicVertexFVF; }
    virtual bool NeedsCameraUpdate() const { return false; }
    virtual void UpdateForCamera(CCamera* camera) { (void)camera; }
    // After a camera update: the changed buffers go to the device.
    virtual void RefreshBuffers() {}

    // ---- buffers -------------------------------------------------------------
    // New CVertexDefault, 'KFBU' and 'KSEQ' buffers of the counts (each
    // only when its count is not 0); one sequence is {0, 0, 0, faces, 0}.
    bool CreateBuffers(u32 vertexCount, u32 faceCount, u32 sequenceCount);
    // A unit sphere of (slices + 1) x (stacks + 1) vertices, two faces per
    // quad, one sequence.
    bool CreateSphere(u32 slices, u32 stacks);
    // Caches the bounds of both vertex buffers of a set and frees them.
    void FreeVertexData(const SBufferSet& set);
    // Replaces the main vertex buffer handle (taking the caller's
    // reference); a prepared mesh binds its buffers again.
    void SetVertexBufferHandle(u32 handle);
    const SBufferSet& GetBufferSet() const { return m_Mesh; }
    const SBufferSet& GetSecondaryBufferSet() const { return m_Secondary; }
    SBufferSet& GetSecondaryBufferSetForWrite() { return m_Secondary; }
    SBufferSet& GetBufferSetForWrite() { return m_Mesh; }
    CVertexBufferBase* GetVertexBuffer() const;
    CFaceBuffer* GetFaceBuffer() const;
    u32 GetSequenceCount() const;
    // Word 4 of sequence index (0 without one).
    u32 GetSequenceMaterial(u32 index) const;

    // ---- face trees ------------------------------------------------------------
    u32 LoadFaceTree(const char* name);
    // The tree "<name>_facetree" over the faces of every sequence (alpha and
    // punch-through sequences only with includeAlpha); its key, 0 when the
    // mesh cannot have one (no buffers, or more than 65535 vertices or
    // faces).
    u32 CreateFaceTree(bool includeAlpha);
    u32 GetFaceTreeKey() const { return m_FaceTree; }

    // ---- cloning ----------------------------------------------------------------
    // A copy named "<source name up to _clone>_clone<counter>", registered
    // in the geometry manager (and in context when given).
    static CGeometryMesh* Clone(CGeometryMesh* source, bool withMaterials, CResourceBank* context,
                                bool privateVertices);

    // ---- material flags ----------------------------------------------------------
    // Scans the materials again for the alpha flag (opacity changes).
    void RecomputeAlpha();
    bool HasAlpha() const { return m_HasAlpha != 0; }
    bool HasPunchThrough() const { return m_SecondMaterialFlag != 0; }
    bool HasGlow() const { return m_Glow != 0; }
    bool UsesLighting() const { return m_Lighting != 0; }
    bool UsesAmbientSH() const { return m_Ambient != 0; }
    bool AllMaterialsAllowFastZ() const { return m_AllMaterials != 0; }

    // ---- plain fields --------------------------------------------------------------
    void SetVertexSourceKey(u32 key) { m_VertexSourceKey = key; }
    void SetFaceSourceKey(u32 key) { m_FaceSourceKey = key; }
    u32 GetVertexSourceKey() const { return m_VertexSourceKey; }
    u32 GetFaceSourceKey() const { return m_FaceSourceKey; }
    void SetBoundsScale(f32 scale) { m_BoundsScale = scale; }
    void SetBoundsMargin(f32 margin) { m_BoundsMargin = margin; }
    f32 GetBoundsScale() const { return m_BoundsScale; }
    f32 GetBoundsMargin() const { return m_BoundsMargin; }
    void SetBounds(const CAabb& box) { m_Bounds = box; }
    u32 GetUserWord() const { return m_UserWord; }
    void SetUserWord(u32 word) { m_UserWord = word; }
    u32 GetClassWord() const { return m_ClassWord; }
    void SetClassWord(u32 word) { m_ClassWord = word; }
    void SetHasAlpha(bool alpha) { m_HasAlpha = alpha ? 1 : 0; }
    bool IsLoaded() const { return m_Loaded != 0; }
    bool IsPrepared() const { return m_Prepared != 0; }
    // False when Prepare found faces outside the vertices (nothing drawn).
    bool IsDrawable() const { return m_Drawable != 0; }

protected:
    // The noise geometry and skins set these.
    u32 m_DynamicVertexFVF;
    u8 m_DynamicFaces;

private:
    bool LoadRecord(CKStream* stream);
    bool ReadSet(CKStream* stream, SBufferSet& set, u32 entries);
    bool ReadBuffer(CKStream* stream, u32* handle);
    bool Validate(u32 vertexHandle, u32 faceHandle, u32 sequenceHandle) const;
    void ResolveSharedBuffers();
    void BindBuffers();
    void ScanMaterials();
    void ReleaseSet(SBufferSet& set);

    CGeometryMeshRenderData* m_RenderData;
    SBufferSet m_Secondary;
    SBufferSet m_Mesh;
    u32 m_VertexSourceKey;
    u32 m_FaceSourceKey;
    u32 m_UserWord;
    u32 m_Unsaved;
    CAabb m_Bounds;
    u8 m_HasAlpha;
    u8 m_SecondMaterialFlag;
    u8 m_Glow;
    u8 m_Lighting;
    u8 m_Ambient;
    u8 m_AllMaterials;
    u32 m_ClassWord;
    CGeometryMesh* m_CloneSource;
    u8 m_Loaded;
    u8 m_Prepared;
    u8 m_Drawable;
    u32 m_PlatformTag;
    f32 m_BoundsScale;
    f32 m_BoundsMargin;
    u32 m_FaceTree;
    // The render blob as loaded, written back by Save.
    CKArray<u8> m_Blob;
};

class CGeometryNoise : public CGeometryMesh
{
public:
    static constexpr u32 ClassType = CLASS_TAG_GEOMETRY_NOISE;
    static constexpr f32 AMPLITUDE = 0.01f;

    CGeometryNoise() { m_DynamicVertexFVF = 0x1; }

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CGeometryMesh::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CGeometryNoise"; }
    // Every position moves by up to AMPLITUDE / 2 per axis.
    void Update(f32 dt) override;
};

// Carries the render data of both buffer sets to the mesh's render data.
class CGeometryMeshRenderCommandSetBuffers;

class CGeometryManager : public CResourceManager<CGeometryMesh>
{
public:
    static constexpr u32 DEFAULT_POOL_SIZE = 8192;

    explicit CGeometryManager(u32 poolSize = DEFAULT_POOL_SIZE);
    // Destroys every mesh still registered.
    ~CGeometryManager() override;

    // Null for keys it does not hold.
    CGeometryMesh* Get(u32 key) override;
    CGeometryMesh* Create(const char* path, u32 classTag) override;
    void InitializeResources() override {}
    // Unregisters the mesh, releases its buffers and deletes it two frames
    // later on the render thread (at once without a render interface).
    void Destroy(CResourceBase* resource) override;
    // A new mesh of the class under name, registered; null when the name is
    // taken or the class is not a mesh.
    CGeometryMesh* CreateMesh(const char* name, u32 classTag);
    static CGeometryManager* Instance() { return static_cast<CGeometryManager*>(GetInstance()); }
};

// Mesh memory of every registered mesh (the display's statistics).
u32 GetGeometryMemoryUsed();

} // namespace Kavu
