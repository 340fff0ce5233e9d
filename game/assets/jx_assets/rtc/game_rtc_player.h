// game::CRTCPlayer: the level's cut-scene player (one at a time, the
// singleton). It reads the map's sequences and then the common ones, plays
// at most one sequence at a time, advances it once a frame and lets its
// current actions draw in the HUD pass. While a sequence runs every asset
// it names is held; once every track has passed its last action the
// sequence stops and its Lua-script asset is activated.
//
// It listens to the asset manager: a deleted asset leaves every alias and
// action that named it.
#pragma once

#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/rtc/game_rtc_sequence.h"

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"

class CKXmlNode;

namespace game
{

class CAsset;

class CRTCPlayer : public CKSingleton<CRTCPlayer>, public IAssetDeletionListener
{
public:
    // camera: the level camera, aliased "camera" in every sequence.
    CRTCPlayer(CAssetManager* manager, CAsset* camera);
    ~CRTCPlayer() override;
    CRTCPlayer(const CRTCPlayer&) = delete;
    CRTCPlayer& operator=(const CRTCPlayer&) = delete;

    // "themes/theme_<theme>/maps/<level>/rtc_sequences.xmc", then the common
    // file, then Save. Missing or unreadable files add nothing.
    void LoadMapSequences(char theme, const char* levelName);
    void LoadCommonSequences();
    // Every sequence child of a document's root; common ones get the
    // "player" alias (the first asset of exactly the player class) first.
    void LoadSequences(const CKXmlNode& root, bool common);

    // The first sequence of that name in any letter case; none: nothing is
    // current. A current sequence is stopped first unless complete; one
    // complete but not stopped yet is stopped too. A null name changes
    // nothing.
    void Play(const char* name);
    // True when no sequence is current.
    bool IsComplete();
    void UpdateSequence(u32 elapsedMs);
    void Draw();
    void Stop();
    void Pause();
    void Resume();
    void Save();
    void Restore(bool reset);

    s32 GetCurrent() const { return m_Current; }
    s32 GetSaved() const { return m_Saved; }
    bool IsPaused() const { return m_Paused; }
    CRTCSequenceList& GetSequences() { return m_Sequences; }
    CRTCSequence* GetCurrentSequence();

    // ---- IAssetDeletionListener ----
    void OnAssetDeleted(CAsset* asset) override;

private:
    void LoadFile(const char* path, bool common);

    CRTCSequenceList m_Sequences;
    s32 m_Current = -1;
    s32 m_Saved = 0;
    bool m_Paused = false;
    CAssetManager* m_Manager;
    CAsset* m_Camera;
};

} // namespace game
