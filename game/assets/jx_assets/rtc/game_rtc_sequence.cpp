/*
 * Builds sequences from XML and runs their tracks side by side, each track going through its
 * actions one after another. A track's m_Current is the index of its running action, and an index
 * equal to the action count means finished; a sequence is complete once all its tracks are.
 * Parsing fills the alias table before the tracks, so actions can look up assets while they are
 * read. Start holds the aliased assets and begins each first action, UpdateTracks moves the tracks
 * on, and Stop releases the assets and rewinds. IsComplete has to be asked before Stop, since it
 * also activates the script asset.
 */
#include "jx_assets/rtc/game_rtc_sequence.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/rtc/game_rtc_actions.h"

#include "jx_app/ops/game_ops.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/xml/jx_xml_node.h"

#include <strings.h>

namespace game
{

namespace
{

constexpr u32 kRtcTypeSize = 256;
constexpr u32 kRtcReferenceSize = 64;

// Reads an id from the attribute and looks the asset up by it. Null comes back without a manager,
// without the attribute, or when the look-up finds nothing.
CAsset* FindReferencedAsset(const CKXmlNode& element, const char* attribute, CAssetManager* manager)
{
    char reference[kRtcReferenceSize];
    if (manager == nullptr || !element.GetAttributeText(attribute, reference, sizeof reference))
    {
        return nullptr;
    }
    return manager->FindByNetworkId(ParseAssetId(reference), 0);
}

} // namespace

// ---- track --------------------------------------------------------------------------------

CRTCTrack::~CRTCTrack() = default;

bool CRTCTrack::AddAction(std::unique_ptr<CRTCActionBase> action)
{
    // A refused action is destroyed on return, since the parameter owns it.
    if (action == nullptr || m_Actions.size() >= MAX_ACTIONS)
    {
        return false;
    }
    action->SetTrack(this);
    m_Actions.push_back(std::move(action));
    return true;
}

void CRTCTrack::ParseTrackActions(const CKXmlNode& element)
{
    m_Id = element.GetAttributeInt("id", -1);
    for (const CKXmlNode* a = element.GetChild("action"); a != nullptr; a = a->GetNextSiblingSameName())
    {
        // Counts only the actions kept so far; an element of unknown type takes up no slot.
        if (m_Actions.size() >= MAX_ACTIONS)
        {
            return;
        }
        char type[kRtcTypeSize];
        std::unique_ptr<CRTCActionBase> action =
            a->GetAttributeText("type", type, sizeof type) ? CreateRTCAction(type) : nullptr;
        if (action == nullptr)
        {
            continue;
        }
        // The track is set before the parameters are read, so that reading them can already reach
        // the sequence and its aliases.
        action->SetTrack(this);
        action->ReadParams(*a);
        m_Actions.push_back(std::move(action));
    }
}

CRTCActionBase* CRTCTrack::GetCurrentAction() const
{
    // An index equal to the action count is a normal state, the finished track, and gives null.
    return m_Current >= 0 && m_Current < s32(m_Actions.size()) ? m_Actions[u32(m_Current)].get() : nullptr;
}

void CRTCTrack::UpdateTrack(u32 elapsedMs)
{
    CRTCActionBase* action = GetCurrentAction();
    if (action == nullptr)
    {
        return;
    }
    action->Update(elapsedMs);
    if (!action->IsComplete())
    {
        return;
    }
    // With three actions, finishing the last takes the index from 2 to 3: GetCurrentAction then
    // gives null and IsFinished is true. Otherwise the next action starts in this call but gets
    // its first Update in the next one; time left over is not carried on.
    ++m_Current;
    action->Stop();
    if (CRTCActionBase* next = GetCurrentAction())
    {
        next->Start();
    }
}

// ---- sequence -----------------------------------------------------------------------------

CRTCSequence::CRTCSequence(const char* name) : m_Name(name != nullptr ? name : "") {}

CRTCSequence::~CRTCSequence() = default;

bool CRTCSequence::AddAlias(u32 key, CAsset* asset)
{
    // The table comes with the first alias: most sequences name none, and a
    // file may hold hundreds of sequences.
    if (m_Aliases.GetSize() == 0)
    {
        m_Aliases.Init(ALIAS_BUCKETS, MAX_ALIASES);
    }
    return m_Aliases.Insert(key, asset) != nullptr;
}

bool CRTCSequence::AddAlias(const char* name, CAsset* asset)
{
    return name != nullptr && AddAlias(KCRC32String(name), asset);
}

CAsset* CRTCSequence::FindAlias(u32 key) const
{
    CAsset* const* found = m_Aliases.FindValue(key);
    return found != nullptr ? *found : nullptr;
}

CAsset* CRTCSequence::FindAlias(const char* name) const
{
    return name != nullptr ? FindAlias(KCRC32String(name)) : nullptr;
}

u32 CRTCSequence::CountAliases(u32 key) const
{
    // A look-up gives just one entry per key, so the whole table is walked to count the hidden
    // ones too.
    u32 count = 0;
    m_Aliases.ForEach([&](u32 k, CAsset*) { count += k == key ? 1 : 0; });
    return count;
}

// Calls f for each entry that has an asset; entries are null after a failed look-up or a deletion.
// An asset under two aliases is visited twice, so f must bear being repeated.
template <class F> void CRTCSequence::ForEachAliasedAsset(F&& f) const
{
    m_Aliases.ForEach(
        [&](u32, CAsset* asset)
        {
            if (asset != nullptr)
            {
                f(*asset);
            }
        });
}

void CRTCSequence::ParseSequence(const CKXmlNode& element, CAssetManager* manager, CAsset* camera)
{
    char name[MAX_NAME + 1];
    SetName(element.GetAttributeText("name", name, sizeof name) ? name : "");
    for (const CKXmlNode* a = element.GetChild("asset"); a != nullptr; a = a->GetNextSiblingSameName())
    {
        char alias[MAX_NAME + 1];
        if (!a->GetAttributeText("name", alias, sizeof alias))
        {
            // An element without a name still gets an entry, so its asset is held during the run
            // like the others.
            alias[0] = 0;
        }
        // The level camera's alias always finds room after these.
        if (GetAliasCount() + 1 >= MAX_ALIASES)
        {
            // Reached at 63 entries (63 + 1 >= 64), which leaves the 64th for the camera. A
            // "player" alias added before parsing counts among the 63.
            break;
        }
        // A reference that finds no asset is entered as null and still hides an earlier alias of
        // the same name.
        AddAlias(alias, FindReferencedAsset(*a, "id", manager));
    }
    AddAlias("camera", camera);
    for (const CKXmlNode* t = element.GetChild("track"); t != nullptr; t = t->GetNextSiblingSameName())
    {
        CRTCTrack* track = AddTrack();
        if (track == nullptr)
        {
            break;
        }
        track->ParseTrackActions(*t);
    }
    if (const CKXmlNode* lua = element.GetChild("lua_to_activate"))
    {
        m_LuaToActivate = FindReferencedAsset(*lua, "asset_id", manager);
    }
}

CRTCTrack* CRTCSequence::AddTrack()
{
    if (m_Tracks.size() >= MAX_TRACKS)
    {
        return nullptr;
    }
    m_Tracks.push_back(std::make_unique<CRTCTrack>(this));
    return m_Tracks.back().get();
}

CRTCTrack* CRTCSequence::FindTrack(s32 id) const
{
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        if (track->m_Id == id)
        {
            return track.get();
        }
    }
    return nullptr;
}

// Begins a run from the first action of each track. A track without actions is finished at once (0
// == 0), so a sequence with only such tracks is complete as soon as it starts.
void CRTCSequence::Start()
{
    m_Activated = false;
    // The assets are held before the first actions start, so no action begins on an asset still
    // free.
    ForEachAliasedAsset([](CAsset& asset) { asset.SetHeld(true); });
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        track->m_Current = 0;
        if (CRTCActionBase* first = track->GetCurrentAction())
        {
            first->Start();
        }
    }
}

// Ends a run at any point: finished tracks have no current action and are just rewound. Afterwards
// IsComplete is false again if any track has actions. The saved positions are left alone, so
// RestoreTracks still works.
void CRTCSequence::Stop()
{
    ForEachAliasedAsset(
        [](CAsset& asset)
        {
            asset.SetHeld(false);
            asset.m_Frozen = false;
        });
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        if (CRTCActionBase* action = track->GetCurrentAction())
        {
            action->Stop();
        }
        track->m_Current = 0;
    }
}

bool CRTCSequence::IsComplete()
{
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        if (!track->IsFinished())
        {
            return false;
        }
    }
    // A polling script asks every frame: the script asset is activated once
    // per run.
    if (m_LuaToActivate != nullptr && !m_Activated)
    {
        // Set before the call, so a completion check made during the activation does not activate
        // the asset again. It is set even when the asset is not activable; Start clears it.
        m_Activated = true;
        if (CAssetActivable* activable = dynamic_cast<CAssetActivable*>(m_LuaToActivate))
        {
            activable->Activate();
        }
    }
    return true;
}

void CRTCSequence::UpdateTracks(u32 elapsedMs)
{
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        track->UpdateTrack(elapsedMs);
    }
}

void CRTCSequence::DrawTracks()
{
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        if (CRTCActionBase* action = track->GetCurrentAction())
        {
            action->Draw();
        }
    }
}

void CRTCSequence::SaveTracks()
{
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        // A finished track saves its action count as the index, and there is then no action to
        // save.
        track->m_Saved = track->m_Current;
        if (CRTCActionBase* action = track->GetCurrentAction())
        {
            action->Save();
        }
    }
}

void CRTCSequence::RestoreTracks()
{
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        // Example: saved 1, current 3 stops action 3, sets the index back to 1 and restores action
        // 1. A track still on its saved action is not stopped, only restored.
        if (track->m_Current != track->m_Saved)
        {
            if (CRTCActionBase* action = track->GetCurrentAction())
            {
                action->Stop();
            }
        }
        track->m_Current = track->m_Saved;
        if (CRTCActionBase* action = track->GetCurrentAction())
        {
            action->Restore(false);
        }
    }
}

void CRTCSequence::PauseTracks()
{
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        if (CRTCActionBase* action = track->GetCurrentAction())
        {
            action->Pause();
        }
    }
}

void CRTCSequence::ResumeTracks()
{
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        if (CRTCActionBase* action = track->GetCurrentAction())
        {
            action->Resume();
        }
    }
}

void CRTCSequence::ForgetAsset(CAsset* asset)
{
    if (asset == nullptr)
    {
        return;
    }
    // Entries are set to null rather than removed, so an older alias under the same key stays
    // hidden and the alias count does not change.
    m_Aliases.ForEach(
        [&](u32, CAsset*& value)
        {
            if (value == asset)
            {
                value = nullptr;
            }
        });
    if (m_LuaToActivate == asset)
    {
        m_LuaToActivate = nullptr;
    }
    for (const std::unique_ptr<CRTCTrack>& track : m_Tracks)
    {
        // Goes over all actions, since those still to run or already finished may also point to
        // the asset.
        for (u32 i = 0; i < track->GetActionCount(); ++i)
        {
            track->GetAction(i)->ForgetAsset(asset);
        }
    }
}

// ---- list ---------------------------------------------------------------------------------

CRTCSequence* CRTCSequenceList::Add(const char* name)
{
    if (m_Sequences.size() >= MAX_SEQUENCES)
    {
        return nullptr;
    }
    m_Sequences.push_back(std::make_unique<CRTCSequence>(name));
    return m_Sequences.back().get();
}

s32 CRTCSequenceList::Find(const char* name) const
{
    if (name == nullptr)
    {
        return -1;
    }
    for (u32 i = 0; i < m_Sequences.size(); ++i)
    {
        if (strcasecmp(m_Sequences[i]->GetName().c_str(), name) == 0)
        {
            return s32(i);
        }
    }
    return -1;
}

} // namespace game
