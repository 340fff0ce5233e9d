// Flash 3-D objects: an engine model drawn into the screen rectangle of a
// movie clip, with its own orthographic camera, optional lighting, and a
// transform read from the clip's variables ("m_OffsetX", "m_RotY",
// "m_ScaleZ", ...). A movie makes one with load_3D_from_flash and names it
// by the id it gets back, which its script stores in the clip's
// "m_KavuMesh": the clip's display callback draws the object of that id.
//
// The models, their scene and their lights come through CKFlash3DScene, the
// seam the scene and lighting layers fill: without an installed scene (or
// when it has no such model) an object has no actor, and every step that
// would measure, move or draw one does nothing.
#pragma once

#include "host/swf/swf_clip.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_camera.h"

#include <memory>
#include <string>

namespace Kavu
{
class CTextureDictionary;
}
class CKFlashPlayer;

// One actor as a 3-D object uses it; deleting it lets the actor go.
class IKFlash3DActor
{
public:
    virtual ~IKFlash3DActor() {}
    // The world box: its centre and half size.
    virtual Kavu::CAabb ComputeBoundingBox() = 0;
    // Position, rotation and scale of the actor's root node.
    virtual void SetRootTransform(const CKVector3& position, const CKQuaternion& rotation, const CKVector3& scale) = 0;
    // Animations applied at their current time, the root's world matrix
    // brought up to date, the first entity's mesh deformed and refreshed.
    virtual void Update() = 0;
    virtual void RenderEntities() = 0;
};

// A lighting context of one light; deleting it releases the context.
class IKFlash3DLighting
{
public:
    virtual ~IKFlash3DLighting() {}
    // Installs the context as the light manager's current one (the previous
    // one kept) and applies its ambient colour.
    virtual void Begin() = 0;
    // Reinstalls the context current before Begin.
    virtual void End() = 0;
};

class CKFlash3DScene
{
public:
    virtual ~CKFlash3DScene() {}
    // A ".dae" model ("./folder/name.dae"): the actor loaded (with its
    // geometry and animations the first time) and prepared for rendering;
    // null when it does not load.
    virtual IKFlash3DActor* LoadModel(const char* path) = 0;
    // The scene's loaded actor of that canonical path, ignoring case; null
    // when none.
    virtual IKFlash3DActor* FindActor(const char* name) = 0;
    // A context for one simultaneous light, with a point light of that
    // colour (components 0-255), range and position.
    virtual IKFlash3DLighting* CreateLighting(const CKVector3& colour, f32 range, const CKVector3& position) = 0;

    // The scene the 3-D objects use (null: none).
    static void Install(CKFlash3DScene* scene);
    static CKFlash3DScene* Get();
};

class CKFlash3DObject
{
public:
    static constexpr f32 NEAR_PLANE = 0.1f;
    static constexpr f32 FAR_PLANE = 10000.0f;
    static constexpr f32 LIGHT_RANGE = 1000.0f;

    explicit CKFlash3DObject(u32 id);
    ~CKFlash3DObject();
    CKFlash3DObject(const CKFlash3DObject&) = delete;
    CKFlash3DObject& operator=(const CKFlash3DObject&) = delete;

    // Reads the clip's variables, loads the model, hides the clip and makes
    // its display callback draw this object once the movie shows it again.
    void Load(CKFlashPlayer* player, JxHost::Swf::Clip* clip);
    // The clip's transform (unless "m_DoNotUseFlashVar"), then the actor.
    void Update();
    void Draw();
    void ReadClipVariables();
    // The camera in front of the model, at its alignment.
    void PlaceCamera();
    // The camera over the part of the model the clip covers.
    void PlaceCamera(f32 movieWidth);

    u32 GetId() const { return m_Id; }
    bool HasActor() const { return m_Actor != nullptr; }
    JxHost::Swf::Clip* GetClip() const { return m_Clip.Get(); }
    const std::string& GetModelPath() const { return m_ModelPath; }
    const Kavu::CAabb& GetBounds() const { return m_Bounds; }
    const Kavu::SViewport& GetViewport() const { return m_Viewport; }
    Kavu::CCamera& GetCamera() { return m_Camera; }
    bool UsesViewport() const { return m_UseViewport != 0; }
    bool HasLighting() const { return m_Lighting != nullptr; }
    const CKVector3& GetOffset() const { return m_Offset; }
    f32 GetHorizontalAlignment() const { return m_HorizontalAlignment; }
    f32 GetVerticalAlignment() const { return m_VerticalAlignment; }

    // The clip callback: draws the object whose id the clip's "m_KavuMesh"
    // holds, among the 3-D objects of the clip's player.
    static void DisplayCallback(JxHost::Swf::Clip& clip, void* user);
    // A path below the player's folder as "./" + the rest, with '/'.
    static std::string StripFolder(const std::string& path, const char* folder);

private:
    // The clip's variable as a number; otherwise when it is absent or not a
    // finite number (a transform never takes a NaN).
    f64 Number(const char* name, f64 otherwise = 0.0) const;
    bool Bool(const char* name) const;
    std::string String(const char* name) const;

    u32 m_Id;
    JxHost::Swf::Ref<JxHost::Swf::Clip> m_Clip;
    CKFlashPlayer* m_Player = nullptr;
    std::string m_ModelPath;
    Kavu::CAabb m_Bounds;
    std::unique_ptr<IKFlash3DActor> m_Actor;
    std::unique_ptr<IKFlash3DLighting> m_Lighting;
    Kavu::SViewport m_Viewport = {0, 0, 1280, 720, 0.0f, 1.0f, 1.7777778f};
    Kavu::CCamera m_Camera;
    Kavu::CTextureDictionary* m_Textures = nullptr;
    u8 m_UseViewport = 1;
    u8 m_IgnoreClipVariables = 0;
    CKVector3 m_Offset;
    f32 m_HorizontalAlignment = 0.0f;
    f32 m_VerticalAlignment = 0.0f;
};
