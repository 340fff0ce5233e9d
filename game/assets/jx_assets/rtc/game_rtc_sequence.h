// The cut-scene player's sequences: each sequence keeps its name, the
// aliases through which its tracks name level objects, its tracks of actions
// and the Lua-script asset it activates once complete.
//
// Aliases follow the cut-scene rule: a new alias goes in front of its key's
// entries and an alias already present stays, so a look-up finds the one
// added last ("player" added before the sequence's own objects can be hidden
// by one of them; an object named "camera" is hidden by the level camera
// added after them). A sequence takes 64 aliases, 128 tracks of 128 actions
// each; a list takes 256 sequences. Sequences and tracks are held by
// pointer, so the back pointers of tracks and actions stay valid however
// the lists grow.
#pragma once

#include "jx_assets/rtc/game_rtc_actions.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"

#include <memory>
#include <string>
#include <vector>

class CKXmlNode;

namespace game
{

class CAsset;
class CAssetManager;
class CRTCSequence;

class CRTCTrack
{
public:
    static constexpr u32 MAX_ACTIONS = 128;

    explicit CRTCTrack(CRTCSequence* sequence) : m_Sequence(sequence) {}
    ~CRTCTrack();
    CRTCTrack(const CRTCTrack&) = delete;
    CRTCTrack& operator=(const CRTCTrack&) = delete;

    // Reads id and every known action; unknown types and actions past the
    // maximum are skipped.
    void ParseTrackActions(const CKXmlNode& element);
    // False when the track is full.
    bool AddAction(std::unique_ptr<CRTCActionBase> action);
    // At most one action finishes per call.
    void UpdateTrack(u32 elapsedMs);

    CRTCSequence* GetSequence() const { return m_Sequence; }
    u32 GetActionCount() const { return u32(m_Actions.size()); }
    CRTCActionBase* GetAction(u32 index) const { return index < m_Actions.size() ? m_Actions[index].get() : nullptr; }
    // The action being executed, null past the end.
    CRTCActionBase* GetCurrentAction() const;
    bool IsFinished() const { return m_Current == s32(m_Actions.size()); }

    s32 m_Id = -1;
    s32 m_Current = 0;
    s32 m_Saved = 0;

private:
    std::vector<std::unique_ptr<CRTCActionBase>> m_Actions;
    CRTCSequence* m_Sequence;
};

class CRTCSequence
{
public:
    // The alias table starts at ALIAS_BUCKETS and grows to MAX_ALIASES: a
    // sequence names a few objects, and a file may hold hundreds of them.
    static constexpr u32 ALIAS_BUCKETS = 8;
    static constexpr u32 MAX_ALIASES = 64;
    static constexpr u32 MAX_TRACKS = 128;
    static constexpr u32 MAX_NAME = 255;

    explicit CRTCSequence(const char* name);
    ~CRTCSequence();
    CRTCSequence(const CRTCSequence&) = delete;
    CRTCSequence& operator=(const CRTCSequence&) = delete;

    const std::string& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name != nullptr ? name : ""; }
    // key: KCRC32String of the alias name. False when the map is full.
    bool AddAlias(u32 key, CAsset* asset);
    bool AddAlias(const char* name, CAsset* asset);
    // The asset added last under the key, null for none.
    CAsset* FindAlias(u32 key) const;
    CAsset* FindAlias(const char* name) const;
    // Every entry under the key, the one found first included.
    u32 CountAliases(u32 key) const;
    u32 GetAliasCount() const { return m_Aliases.GetCount(); }

    // Reads name, aliases (camera after the asset elements), tracks and
    // lua_to_activate; assets are found in the manager (null: none).
    void ParseSequence(const CKXmlNode& element, CAssetManager* manager, CAsset* camera);
    // Null when the sequence is full.
    CRTCTrack* AddTrack();
    u32 GetTrackCount() const { return u32(m_Tracks.size()); }
    CRTCTrack* GetTrack(u32 index) const { return index < m_Tracks.size() ? m_Tracks[index].get() : nullptr; }
    // The first track with that id, null for none.
    CRTCTrack* FindTrack(s32 id) const;

    void Start();
    void Stop();
    // False while a track has an action left; true activates lua_to_activate
    // once per run (from Start to Stop), however often it is asked.
    bool IsComplete();
    void UpdateTracks(u32 elapsedMs);
    void DrawTracks();
    void SaveTracks();
    void RestoreTracks();
    void PauseTracks();
    void ResumeTracks();

    CAsset* GetLuaToActivate() const { return m_LuaToActivate; }
    void SetLuaToActivate(CAsset* asset) { m_LuaToActivate = asset; }
    // The asset's deletion notice: its aliases give no asset any more and
    // no action keeps a pointer into it.
    void ForgetAsset(CAsset* asset);

private:
    template <class F> void ForEachAliasedAsset(F&& f) const;

    std::vector<std::unique_ptr<CRTCTrack>> m_Tracks;
    std::string m_Name;
    CKHashMap<u32, CAsset*> m_Aliases;
    CAsset* m_LuaToActivate = nullptr;
    bool m_Activated = false;
};

class CRTCSequenceList
{
public:
    static constexpr u32 MAX_SEQUENCES = 256;

    // Null when the list is at its maximum.
    CRTCSequence* Add(const char* name);
    // Destroys every sequence in order.
    void Clear() { m_Sequences.clear(); }
    u32 GetCount() const { return u32(m_Sequences.size()); }
    CRTCSequence& Get(u32 index) { return *m_Sequences[index]; }
    const CRTCSequence& Get(u32 index) const { return *m_Sequences[index]; }
    // The first sequence whose name matches regardless of letter case; -1
    // for none (and for a null name).
    s32 Find(const char* name) const;

private:
    std::vector<std::unique_ptr<CRTCSequence>> m_Sequences;
};

} // namespace game
