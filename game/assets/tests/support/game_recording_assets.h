// Assets, components and behaviours that write every call they get into one
// log as "<name>.<operation>", for the tests of the frame passes, the
// loading order and the manager's steps.
#pragma once

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/component/game_component.h"

#include <string>
#include <vector>

namespace test_assets
{

std::vector<std::string>& Log();
// The entries of the log that start with the prefix, in order.
std::vector<std::string> LogOf(const std::string& prefix);
// The number of entries equal to the text.
size_t CountOf(const std::string& entry);

class CRecordingComponent : public game::CComponent
{
    JX_COMPONENT_CLASS(CRecordingComponent, game::CComponent)

public:
    explicit CRecordingComponent(game::CAsset* owner) : CComponent(owner) {}
    void Load(const CKXmlNode* element) override;
    void LoadInstance(const CKXmlNode* element) override;
    void PostLoad() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;
    void OnDestroy() override;
    void Attach(Kavu::CNode* node) override;

    std::string m_Name = "component";
    // Load calls with an element, and without.
    int m_Loads = 0;
    int m_NullLoads = 0;
};

class CRecordingBehaviour : public game::CComponentBehavior
{
public:
    explicit CRecordingBehaviour(game::CAsset* owner) : CComponentBehavior(owner) {}
    void Init() override;
    void OnLevelLoaded() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnEnter() override;
    void OnExit() override;
    void Tick(u32 dtMs) override;
    bool OnCollision(game::CContactInfo& contact) override;
    void OnTriggerEnter(game::CContactInfo& contact) override;
    void OnAnimationEvent(u32 a, u32 b, u32 c, u32 d) override;
    void Load(const CKXmlNode* element) override;

    std::string m_Name = "behaviour";
    bool m_Accept = true;
};

// A registered asset class with one recording component and one recording
// behaviour; records its own slots under its name.
class CAssetRecorder : public game::CAsset
{
    JX_ASSET_CLASS(CAssetRecorder, game::CAsset)

public:
    CAssetRecorder();
    void SetName(const std::string& name);

    bool OnCollision(game::CContactInfo& contact) override;
    void OnTriggerEnter(game::CContactInfo& contact) override;
    void OnAnimationEvent(u32 a, u32 b, u32 c, u32 d) override;
    void Enable(u32 category) override;
    void Disable(u32 category) override;
    void PostLoad() override;
    void Init() override;
    void OnLevelLoaded() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;
    void PreUpdate(u32 dtMs) override;
    void LateUpdate(u32 dtMs) override;
    void Pause() override;
    void Resume() override;
    void DrawHud() override;

    std::string m_Name = "asset";
    bool m_Accept = true;
    CRecordingComponent* m_Component;
    CRecordingBehaviour* m_Behaviour;
};

} // namespace test_assets
