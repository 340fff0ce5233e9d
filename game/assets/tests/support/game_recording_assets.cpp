/*
 * Turns calls on a test asset, its component and its behaviour into text lines in one shared log,
 * which tests then read back through LogOf and CountOf. Lines stand in call order across every
 * recorder alive, so the order between different objects can be checked too. Nothing here empties
 * the log, so a test that needs a fresh one has to clear Log() itself.
 */
#include "tests/support/game_recording_assets.h"

namespace test_assets
{

// Hands out the log itself by reference, so a caller can clear it. It is created on the first
// call, which makes it usable even during static initialisation.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Matches plain text, not whole names: "asset" also picks up "asset/component.Load", while
// "asset." keeps to the asset's own lines. An empty prefix returns the whole log.
std::vector<std::string> LogOf(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& e : Log())
        if (e.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e);
    return out;
}

// Compares the full line, so "asset.Update" does not count "asset/component.Update".
size_t CountOf(const std::string& entry)
{
    size_t n = 0;
    for (const std::string& e : Log())
        n += e == entry ? 1 : 0;
    return n;
}

namespace
{
void Write(const std::string& name, const char* what)
{
    Log().push_back(name + "." + what);
}
} // namespace

// A null element is counted and logged apart from a real one, so a test can tell the two kinds of
// load from each other.
void CRecordingComponent::Load(const CKXmlNode* element)
{
    (element != nullptr ? m_Loads : m_NullLoads) += 1;
    Write(m_Name, element != nullptr ? "Load" : "LoadNull");
}
void CRecordingComponent::LoadInstance(const CKXmlNode*)
{
    Write(m_Name, "LoadInstance");
}
void CRecordingComponent::PostLoad()
{
    Write(m_Name, "PostLoad");
}
void CRecordingComponent::Update(u32)
{
    Write(m_Name, "Update");
}
void CRecordingComponent::PostUpdate(u32)
{
    Write(m_Name, "PostUpdate");
}
void CRecordingComponent::OnDestroy()
{
    Write(m_Name, "OnDestroy");
}
void CRecordingComponent::Attach(Kavu::CNode*)
{
    Write(m_Name, "Attach");
}

void CRecordingBehaviour::Init()
{
    Write(m_Name, "Init");
}
void CRecordingBehaviour::OnLevelLoaded()
{
    Write(m_Name, "OnLevelLoaded");
}
void CRecordingBehaviour::Start()
{
    Write(m_Name, "Start");
}
void CRecordingBehaviour::Update(u32)
{
    Write(m_Name, "Update");
}
void CRecordingBehaviour::PostUpdate(u32)
{
    Write(m_Name, "PostUpdate");
}
void CRecordingBehaviour::OnEnable()
{
    Write(m_Name, "OnEnable");
}
void CRecordingBehaviour::OnDisable()
{
    Write(m_Name, "OnDisable");
}
void CRecordingBehaviour::OnEnter()
{
    Write(m_Name, "OnEnter");
}
void CRecordingBehaviour::OnExit()
{
    Write(m_Name, "OnExit");
}
void CRecordingBehaviour::Tick(u32)
{
    Write(m_Name, "Tick");
}
bool CRecordingBehaviour::OnCollision(game::CContactInfo&)
{
    Write(m_Name, "OnCollision");
    // The test sets m_Accept to choose this answer; the call is logged whichever it is.
    return m_Accept;
}
void CRecordingBehaviour::OnTriggerEnter(game::CContactInfo&)
{
    Write(m_Name, "OnTriggerEnter");
}
void CRecordingBehaviour::OnAnimationEvent(u32, u32, u32, u32)
{
    Write(m_Name, "OnAnimationEvent");
}
void CRecordingBehaviour::Load(const CKXmlNode* element)
{
    Write(m_Name, element != nullptr ? "Load" : "LoadNull");
}

CAssetRecorder::CAssetRecorder()
{
    m_Component = AddComponent<CRecordingComponent>();
    m_Behaviour = AddComponent<CRecordingBehaviour>();
    // Has to follow both AddComponent calls, because SetName writes through both pointers.
    SetName("asset");
}

// Renames the asset and its two parts together: "crate" gives "crate/component" and
// "crate/behaviour". Lines already logged keep the old name.
void CAssetRecorder::SetName(const std::string& name)
{
    m_Name = name;
    m_Component->m_Name = name + "/component";
    m_Behaviour->m_Name = name + "/behaviour";
}

bool CAssetRecorder::OnCollision(game::CContactInfo&)
{
    Write(m_Name, "OnCollision");
    return m_Accept;
}
void CAssetRecorder::OnTriggerEnter(game::CContactInfo&)
{
    Write(m_Name, "OnTriggerEnter");
}
void CAssetRecorder::OnAnimationEvent(u32, u32, u32, u32)
{
    Write(m_Name, "OnAnimationEvent");
}
void CAssetRecorder::Enable(u32 category)
{
    // The category becomes part of the operation, so Enable(2) on "asset" logs "asset.Enable2".
    Write(m_Name, ("Enable" + std::to_string(category)).c_str());
}
void CAssetRecorder::Disable(u32 category)
{
    Write(m_Name, ("Disable" + std::to_string(category)).c_str());
}
void CAssetRecorder::PostLoad()
{
    Write(m_Name, "PostLoad");
}
void CAssetRecorder::Init()
{
    Write(m_Name, "Init");
}
void CAssetRecorder::OnLevelLoaded()
{
    Write(m_Name, "OnLevelLoaded");
}
void CAssetRecorder::Start()
{
    Write(m_Name, "Start");
}
void CAssetRecorder::Update(u32)
{
    Write(m_Name, "Update");
}
void CAssetRecorder::PostUpdate(u32)
{
    Write(m_Name, "PostUpdate");
}
void CAssetRecorder::PreUpdate(u32)
{
    Write(m_Name, "PreUpdate");
}
void CAssetRecorder::LateUpdate(u32 dtMs)
{
    Write(m_Name, "LateUpdate");
    // The one override here that passes on to CAsset; the other slots replace the base behaviour.
    // Its own line is written first, so whatever the base call logs comes after it.
    CAsset::LateUpdate(dtMs);
}
void CAssetRecorder::Pause()
{
    Write(m_Name, "Pause");
}
void CAssetRecorder::Resume()
{
    Write(m_Name, "Resume");
}
void CAssetRecorder::DrawHud()
{
    Write(m_Name, "DrawHud");
}

JX_REGISTER_ASSET_CLASS(CAssetRecorder);

} // namespace test_assets
