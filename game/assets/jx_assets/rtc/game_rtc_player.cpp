/*
 * Loads cut-scene sequences from compiled XML documents and runs at most one of them, chosen by an
 * index into the sequence list. The playback methods share m_Current: -1 means none, and
 * GetCurrentSequence turns it into a pointer or null. Play stops the old sequence before starting
 * the new one, UpdateSequence advances it and calls Stop at its end, and Save and Restore keep the
 * index together with the sequence's own track positions. Loading has to come before Play, which
 * looks sequences up by name.
 */
#include "jx_assets/rtc/game_rtc_player.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/settings/game_documents.h"

#include "jx_core/xml/jx_xml_lite.h"

#include <cstdio>

namespace game
{

CRTCPlayer::CRTCPlayer(CAssetManager* manager, CAsset* camera) : m_Manager(manager), m_Camera(camera)
{
    if (m_Manager != nullptr)
    {
        m_Manager->Subscribe(this);
    }
}

CRTCPlayer::~CRTCPlayer()
{
    // The stored pointer is used only while it is still the current manager, so a manager already
    // gone or replaced is not touched.
    if (m_Manager != nullptr && CAssetManager::GetInstance() == m_Manager)
    {
        m_Manager->Unsubscribe(this);
    }
}

void CRTCPlayer::LoadMapSequences(char theme, const char* levelName)
{
    char path[260];
    std::snprintf(path, sizeof path, "themes/theme_%c/maps/%s/rtc_sequences.xmc", theme,
                  levelName != nullptr ? levelName : "");
    LoadFile(path, false);
    // Loaded after the map's file: Find returns the first match, so a map sequence hides a common
    // one of the same name.
    LoadCommonSequences();
    // With nothing playing this stores -1 over the initial 0, so a later Restore(false) starts
    // from no sequence.
    Save();
}

void CRTCPlayer::LoadCommonSequences()
{
    LoadFile("themes/common/rtc_sequences.xmc", true);
}

void CRTCPlayer::LoadFile(const char* path, bool common)
{
    std::unique_ptr<CKXmlNodeLite> document = LoadCompiledDocument(path);
    if (document != nullptr)
    {
        LoadSequences(*document, common);
    }
}

void CRTCPlayer::LoadSequences(const CKXmlNode& root, bool common)
{
    CAsset* player = nullptr;
    if (common && m_Manager != nullptr)
    {
        CKArray<CAsset*> players(1, KCollection::NO_MAXIMUM);
        CollectPlayersExact(players, *m_Manager);
        player = players.GetCount() > 0 ? players[0] : nullptr;
    }
    for (const CKXmlNode* s = root.GetChild("sequence"); s != nullptr; s = s->GetNextSiblingSameName())
    {
        // Added without a name; ParseSequence sets it. Null means the list is full, which ends the
        // whole load.
        CRTCSequence* sequence = m_Sequences.Add("");
        if (sequence == nullptr)
        {
            return;
        }
        if (player != nullptr)
        {
            sequence->AddAlias("player", player);
        }
        sequence->ParseSequence(*s, m_Manager, m_Camera);
    }
}

CRTCSequence* CRTCPlayer::GetCurrentSequence()
{
    return m_Current >= 0 && m_Current < s32(m_Sequences.GetCount()) ? &m_Sequences.Get(u32(m_Current)) : nullptr;
}

void CRTCPlayer::Play(const char* name)
{
    if (name == nullptr)
    {
        return;
    }
    const s32 found = m_Sequences.Find(name);
    // A current sequence is stopped whether it is unfinished or complete and
    // waiting for the next update: either way its assets are released.
    if (CRTCSequence* current = GetCurrentSequence())
    {
        // Asked for its side effect: a finished sequence activates its script here. It must come
        // before Stop, which rewinds the tracks.
        current->IsComplete();
        current->Stop();
    }
    // An unknown name gives -1, so the old sequence has stopped and nothing starts.
    m_Current = found;
    m_Paused = false;
    if (CRTCSequence* next = GetCurrentSequence())
    {
        next->Start();
    }
}

bool CRTCPlayer::IsComplete()
{
    CRTCSequence* current = GetCurrentSequence();
    return current == nullptr || current->IsComplete();
}

void CRTCPlayer::UpdateSequence(u32 elapsedMs)
{
    CRTCSequence* current = GetCurrentSequence();
    if (current == nullptr || m_Paused)
    {
        return;
    }
    current->UpdateTracks(elapsedMs);
    // Fetched again so that the check applies to whatever is current after the tracks have run.
    current = GetCurrentSequence();
    if (current == nullptr || current->IsComplete())
    {
        Stop();
    }
}

void CRTCPlayer::Draw()
{
    CRTCSequence* current = GetCurrentSequence();
    if (current != nullptr && !m_Paused)
    {
        current->DrawTracks();
    }
}

void CRTCPlayer::Stop()
{
    if (CRTCSequence* current = GetCurrentSequence())
    {
        current->Stop();
    }
    m_Paused = false;
    m_Current = -1;
}

void CRTCPlayer::Pause()
{
    CRTCSequence* current = GetCurrentSequence();
    if (current != nullptr && !m_Paused)
    {
        m_Paused = true;
        current->PauseTracks();
    }
}

void CRTCPlayer::Resume()
{
    CRTCSequence* current = GetCurrentSequence();
    if (current != nullptr && m_Paused)
    {
        m_Paused = false;
        current->ResumeTracks();
    }
}

void CRTCPlayer::Save()
{
    m_Saved = m_Current;
    if (CRTCSequence* current = GetCurrentSequence())
    {
        current->SaveTracks();
    }
}

void CRTCPlayer::Restore(bool reset)
{
    // A reset leaves no sequence current: the one running is stopped so
    // that its assets are released.
    if ((m_Current != m_Saved || reset) && m_Current >= 0)
    {
        if (CRTCSequence* current = GetCurrentSequence())
        {
            current->Stop();
        }
    }
    m_Current = reset ? -1 : m_Saved;
    if (CRTCSequence* current = GetCurrentSequence())
    {
        current->RestoreTracks();
    }
    else
    {
        // A saved index that names no sequence, such as 0 with an empty list, becomes -1.
        m_Current = -1;
    }
    if (reset)
    {
        // Stores -1 as the saved index too, so a later Restore(false) does not bring the old
        // sequence back.
        Save();
    }
}

void CRTCPlayer::OnAssetDeleted(CAsset* asset)
{
    if (asset == m_Camera)
    {
        m_Camera = nullptr;
    }
    // Every sequence is visited, not just the current one, because those not playing keep asset
    // pointers as well.
    for (u32 i = 0; i < m_Sequences.GetCount(); ++i)
    {
        m_Sequences.Get(i).ForgetAsset(asset);
    }
}

} // namespace game
