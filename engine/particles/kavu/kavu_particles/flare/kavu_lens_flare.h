// Lens flares: sprite chains drawn from a light's screen position through
// the screen centre.
//
// Kavu::CLensFlareDesc: one flare type of the engine configuration's "flares"
// block (at most MAX_ELEMENTS sprites). Kavu::CLensFlareManager owns the
// types (at most MAX_DESCRIPTORS) and the render-thread renderer, places
// flares (each one a render data the renderer owns once its Add command ran)
// and sends every change as a render command. Kavu::CLensFlareContainer
// ('KLFC') is the scene node that carries flare requests in scene files.
//
// "flares" block: optional <filter_texture name coeff1="0.3" coeff2="2"/>;
// <flare name local fade_start fade_end use_filter_texture fade_speed="200">
// with <sub pos red green blue alpha oriented angle size scale_in scale_out
// scale_x scale_y scale_by_camera_dist_{start,end}_{dist,scale} texture/>
// children. A flare without a name of at most 63 characters is skipped;
// out-of-range values are clamped.
//
// A node asks for a flare by naming its type after "lens_flare=" (or
// "lens_flare = ") in its property string; the name ends at the first
// carriage return or line feed, and is compared without case.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/resource/kavu_named.h"
#include "kavu/scene/kavu_aabb.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/texture/kavu_texture_manager.h"

class CKXmlNode;

namespace Kavu
{

class CActor;
class CLensFlareContainer;
class CLensFlareManagerRenderer;

class CLensFlareDesc : public CNamed
{
public:
    static constexpr u32 MAX_ELEMENTS = CLensFlareRenderData::MAX_ELEMENTS;
    static constexpr u32 MAX_NAME_LENGTH = 63;

    // False (nothing stored) once MAX_ELEMENTS are held.
    bool AddElement(const SLensFlareElement& element);
    u32 GetElementCount() const { return m_ElementCount; }
    const SLensFlareElement& GetElement(u32 index) const { return m_Elements[index]; }
    SLensFlareValues GetValues() const;

    u8 m_Local = 0;
    f32 m_FadeStart = 0.0f;
    f32 m_FadeEnd = 0.0f;
    f32 m_FadeSpeed = 200.0f;
    u8 m_UseFilterTexture = 0;

private:
    u32 m_ElementCount = 0;
    SLensFlareElement m_Elements[MAX_ELEMENTS];
};

// The type name a property string asks for ("" when it names none), cut at
// the first CR or LF; false when the string has no flare keyword.
bool GetLensFlareTypeName(const char* properties, char* name, u32 nameSize);

class CLensFlareManager : public CKSingleton<CLensFlareManager>
{
public:
    static constexpr u32 MAX_DESCRIPTORS = 32;

    // Applies the "flares" block of every configuration loaded.
    class CLensFlareManagerConfigCallback : public CConfigCallback
    {
    public:
        explicit CLensFlareManagerConfigCallback(CLensFlareManager* manager) : m_Manager(manager) {}
        void OnConfigLoaded(const CKXmlNode* root) override;
        void Forget() { m_Manager = nullptr; }

    private:
        CLensFlareManager* m_Manager;
    };

    // Creates the renderer, the configuration manager when there is none
    // (it is deleted with this manager), registers the configuration
    // callback, the 'KLFC' creator and the scene's container seam.
    CLensFlareManager();
    // The renderer goes to deferred deletion on the render thread.
    ~CLensFlareManager() override;

    void OnConfigLoaded(const CKXmlNode* root);
    void LoadConfig(const CKXmlNode* flares);
    // A compiled (".xmc") document whose root has a "flares" child; nothing
    // when the file cannot be opened or read.
    void LoadFlaresFile(const char* path);

    CLensFlareDesc* FindDescriptor(const char* name) const;
    CLensFlareDesc* FindDescriptor(u32 hash) const;
    u32 GetDescriptorCount() const { return m_DescriptorCount; }
    CLensFlareDesc* GetDescriptor(u32 index) const
    {
        return index < m_DescriptorCount ? m_Descriptors[index] : nullptr;
    }
    void ClearDescriptors();

    // Places a flare of the type over box (node: the placed renderable, or
    // null); its id, 0 when no type has the hash.
    u32 AddFlare(u32 typeHash, const CAabb& box, CNode* node);
    void Render();
    void SetTimeIncrement(u32 ms);
    void Remove(u32 id);
    void Change(u32 id, u32 colour);
    void SetFilterTexture(const TTextureHandle& texture, f32 coefficient1, f32 coefficient2);
    void DeleteAll();

    // A container of every node of the actor that names a flare; null when
    // none does.
    CLensFlareContainer* CreateContainer(CActor* actor);
    // One flare placed per naming node of the scene's (or the actor's) tree.
    void RegisterSceneFlares();
    void RegisterActorFlares(CActor* actor);

    CLensFlareManagerRenderer* GetRenderer() const { return m_Renderer; }
    const TTextureHandle& GetFilterTexture() const { return m_FilterTexture; }

private:
    bool AppendDescriptor(const CKXmlNode* flare);

    u32 m_DescriptorCount = 0;
    CLensFlareDesc* m_Descriptors[MAX_DESCRIPTORS] = {};
    CLensFlareManagerRenderer* m_Renderer = nullptr;
    TTextureHandle m_FilterTexture;
    CLensFlareManagerConfigCallback* m_Callback = nullptr;
    CConfigManager* m_OwnedConfig = nullptr;
};

// Places one flare for a node as the container and the direct placement
// do: a renderable with its bounding box, any other node with a box on its
// world position, half size its scale x 0.5. Game-thread values only: the
// render side receives them in the Add command.
u32 PlaceLensFlare(CLensFlareManager* manager, u32 typeHash, CNode* node);

class CParseNodeForLensFlareContainer : public CNode::CParsingCallBack
{
public:
    explicit CParseNodeForLensFlareContainer(CLensFlareContainer* container) : m_Container(container) {}
    bool Visit(CNode* node) override;

private:
    CLensFlareContainer* m_Container;
};

class CParseNodeForLensFlare : public CNode::CParsingCallBack
{
public:
    explicit CParseNodeForLensFlare(CLensFlareManager* manager) : m_Manager(manager) {}
    bool Visit(CNode* node) override;

private:
    CLensFlareManager* m_Manager;
};

// The 'KLFC' creator, added to the class factory once; false without a
// factory or without room.
bool RegisterLensFlareClasses();
// The scene's container seam over the manager, installed only when no other
// seam is; true when it did.
bool InstallSceneLensFlaresIfDefault();
void UninstallSceneLensFlares();

} // namespace Kavu
