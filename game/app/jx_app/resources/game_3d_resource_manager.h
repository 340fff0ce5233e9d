// game::C3DResourceManager: gives the game's 3-D models their animations.
// Beside a model lies an animation description (compiled XML) that lists
// the model's ".ani" files, groups them into an additive set and numbered
// layers, renames them and sets the fades of starting, stopping and
// switching between them. The manager reads each description once, loads
// each animation file once for the whole process, keeps the cached models
// of CreateModel, and applies a description to a model instance and to the
// actor component that plays it. Its callers load models one at a time (no
// lock).
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CKXmlNode;
namespace Kavu
{
class CActor;
class CResourceBank;
} // namespace Kavu

namespace game
{

struct SAnimationTransition
{
    s32 m_FadeIn = 100;
    s32 m_FadeOut = 100;
};

// An event of an animation: at its time (ms of the animation) the actor
// component tells its owner the two values.
struct SAnimationEvent
{
    s32 m_Time = 0;
    u32 m_Value1 = 0;
    u32 m_Value2 = 0;
};

struct SAnimationEntry
{
    static constexpr u32 MAX_EVENTS = 256;

    s32 m_Layer = -1; // -1: the additive set
    s32 m_FadeIn = 100;
    s32 m_FadeOut = 100;
    s32 m_PreviousFadeOut = -1; // -1: the replaced animation's own fade out
    std::string m_Name;
    u32 m_Animation = 0; // the animation data's key
    // By the case-insensitive CRC-32 of the other animation's name.
    std::unordered_map<u32, SAnimationTransition> m_Transitions;
    // From the anim's `event` children ("time", "value1", "value2").
    std::vector<SAnimationEvent> m_Events;
};

struct SAnimationLayerRecord
{
    s32 m_Index = 0;
    s32 m_Type = 0;
};

struct SAnimationDescription
{
    static constexpr u32 MAX_TRANSITIONS = 20000;
    // By the (case-sensitive) CRC-32 of the animation's name.
    std::unordered_map<u32, SAnimationEntry> m_Entries;
    std::vector<SAnimationLayerRecord> m_Layers;
};

// What a description fills in the actor component that plays the model
// (the asset framework's actor component and its layers take this part).
class IAnimationComponent
{
public:
    virtual ~IAnimationComponent() = default;
    virtual void SetAnimationDescription(const SAnimationDescription* description) = 0;
    // A new layer, appended, owned by the component.
    virtual void AddAnimationLayer(const SAnimationLayerRecord& record) = 0;
    // The animation's id in the instance under the name hash: in the map of
    // layer `layer` (0 or more), else in the component's additive map.
    virtual void StoreAnimationId(s32 layer, u32 nameHash, u32 animationId) = 0;
};

// The files and the engine under the manager (tests count and answer).
class C3DResourceFiles
{
public:
    virtual ~C3DResourceFiles() = default;
    virtual bool Exists(const char* path);
    // The compiled document of path, null when it does not open or read.
    virtual std::unique_ptr<CKXmlNode> LoadDocument(const char* path);
    virtual void LoadAnimationFile(const char* path, Kavu::CResourceBank* bank);
    // The key of the animation data loaded from path (0: none).
    virtual u32 FindAnimationData(const char* path);
    // Adds the animation to the instance; its id in the instance.
    virtual u32 AddAnimation(Kavu::CActor* instance, u32 dataKey, const char* name);
    // The model file loaded with its companions (never null).
    virtual Kavu::CActor* LoadModel(const char* path);
    virtual Kavu::CActor* CloneModel(Kavu::CActor* model, u32 flags);
};

class C3DResourceManager : public CKSingleton<C3DResourceManager>
{
public:
    static constexpr u32 MAX_MODELS = 512;
    static constexpr u32 MAX_DESCRIPTIONS = 512;
    static constexpr u32 MAX_ANIMATION_FILES = 512;
    static constexpr u32 PATH_SIZE = 260;
    static constexpr u32 ANIM_NAME_SIZE = 128;

    // files: null for the engine's.
    explicit C3DResourceManager(C3DResourceFiles* files = nullptr);
    ~C3DResourceManager() override;
    C3DResourceManager(const C3DResourceManager&) = delete;
    C3DResourceManager& operator=(const C3DResourceManager&) = delete;

    // Deletes every cached model.
    void ReleaseAll();
    Kavu::CActor* LoadDescription(const char* modelPath, IAnimationComponent* component, u32 cloneFlags);
    // A clone of the cached model with the description applied; null when
    // the model is not cached.
    Kavu::CActor* CreateFromDescription(const char* modelPath, const char* descriptionPath,
                                        IAnimationComponent* component, u32 cloneFlags);
    void ApplyAnimationDescription(const char* descriptionPath, Kavu::CActor* instance, IAnimationComponent* component);
    void ApplyDescription(const char* descriptionPath, Kavu::CActor* instance, IAnimationComponent* component);
    void CreateModel(const char* modelPath);

    // "<folder>/<base name>.xmc" of a model path; false when it does not fit.
    static bool DefaultDescriptionPath(const char* modelPath, char* out, u32 outSize);
    // Reads (once) the description of path; the cached one.
    const SAnimationDescription* LoadAnimationDescription(const char* path);
    // The groups of a document read into a description (null: none).
    void ReadDescription(const CKXmlNode* root, SAnimationDescription* description);
    const SAnimationDescription* FindDescription(const char* path) const;

    u32 GetModelCount() const { return u32(m_Models.size()); }
    u32 GetDescriptionCount() const { return u32(m_Descriptions.size()); }
    u32 GetLoadedAnimationFileCount() const { return u32(m_LoadedFiles.size()); }
    Kavu::CResourceBank* GetAnimationBank() const { return m_Bank.get(); }

private:
    static u32 PathKey(const char* path);
    void ReadGroup(const CKXmlNode* group, s32 layer, SAnimationDescription* description);

    std::unordered_map<u32, Kavu::CActor*> m_Models;
    std::unordered_map<u32, std::unique_ptr<SAnimationDescription>> m_Descriptions;
    std::unique_ptr<Kavu::CResourceBank> m_Bank;
    std::unordered_set<u32> m_LoadedFiles;
    std::unique_ptr<C3DResourceFiles> m_DefaultFiles;
    C3DResourceFiles* m_Files;
};

} // namespace game
