// The electro boss's bombing: after eight beats the boss plays its launch,
// throwing background eggs every 200 ms of its middle part, then bombs the
// arena from its script, two rows a beat (one on the beat, one 200 ms
// after it). A row drops eggs on any of six columns and may launch one more
// egg into the background. A dropped egg lands four beat periods later and
// kills a player in its landing zone ("plane01"), or one touching it while
// it falls; the level then restarts. When the rows are spent and no egg is
// in flight the boss finishes.
//
// The script: "bombing_sequences.xmc" (root > "sequence" > "Beat" >
// "Position" id = column) and "bombing_sequences_bg.xmc" (root > "sequence"
// > "Beat" launch = bool), one row and one launch byte per "Beat" in file
// order, at most 1024 of each. A missing or damaged file reads as empty.
#pragma once

#include "jx_bosses/electro/game_boss_electro.h"

#include "jx_assets/manager/game_asset_spawner.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"

class CKStream;

namespace game
{

class CElectroBossPhaseExplodingEgg;
class CPhysicBody;

class CElectroBossPhase1 : public CComponentBehaviorTemplate<CAssetBossElectro>
{
    JX_COMPONENT_CLASS(CElectroBossPhase1, CComponentBehavior)

public:
    static constexpr const char* SCRIPT_PATH = "themes/theme_D/maps/map4_1/bombing_sequences.xmc";
    static constexpr const char* BACKGROUND_SCRIPT_PATH = "themes/theme_D/maps/map4_1/bombing_sequences_bg.xmc";
    static constexpr u32 POOL_SIZE = 60;
    static constexpr u32 COLUMN_COUNT = 6;
    static constexpr u32 MAX_ROWS = 1024;
    static constexpr u32 WAIT_BEATS = 8;
    static constexpr u32 ROW_DELAY_MS = 200;
    // The launch throws between these points of "egg_launch".
    static constexpr s32 LAUNCH_FROM_MS = 800;
    static constexpr s32 LAUNCH_END_MARGIN_MS = 200;
    // Rows whose index modulo 16 is this replay the launch.
    static constexpr u32 REPLAY_ROW = 11;

    enum EState : s32
    {
        eWaiting = 0,
        eLaunching = 1,
        eBombing = 2,
    };
    struct SRow
    {
        u8 m_Columns[COLUMN_COUNT];
    };

    explicit CElectroBossPhase1(CAsset* owner);

    void Update(u32 dtMs) override;
    // Fills the pool and reads both scripts from the data.
    void Init() override;
    void OnEnter() override;
    void OnExit() override {}

    // Once a beat while the boss bombs.
    void OnBeat();
    void FireRow(u32 row);
    // Empties both lists and reads them from the two documents (null: none).
    void LoadScripts(CKStream* rows, CKStream* launches);

    CAssetBossElectro* GetBoss() const { return m_TypedOwner; }
    s32 GetState() const { return m_State; }
    u32 GetRowPair() const { return m_RowPair; }
    u32 GetTimer() const { return m_Timer; }
    const CKArray<SRow>& GetRows() const { return m_Rows; }
    const CKArray<u8>& GetLaunches() const { return m_Launches; }
    const CKVector3& GetColumn(u32 column) const { return m_Columns[column < COLUMN_COUNT ? column : 0]; }
    CAssetSpawnerManager<CElectroBossPhaseExplodingEgg>& GetEggs() { return m_Eggs; }
    const CAssetSpawnerManager<CElectroBossPhaseExplodingEgg>& GetEggs() const { return m_Eggs; }

private:
    void UpdateLaunching(u32 dtMs);
    void UpdateBombing(u32 dtMs);
    // True when the timer passes the 200 ms point in this frame.
    bool AdvanceTimer(u32 dtMs);
    void ThrowEgg(const CKVector3& position, bool launched);

    s32 m_State = eWaiting;
    CAssetSpawnerManager<CElectroBossPhaseExplodingEgg> m_Eggs;
    u32 m_RowPair = 0;
    CKArray<SRow> m_Rows;
    CKArray<u8> m_Launches;
    CKVector3 m_Columns[COLUMN_COUNT];
    u32 m_Timer = 0;
    // Row 2n fired on this beat and its pair's 200 ms point is still ahead.
    bool m_PairOpen = false;
};

class CElectroBossPhaseExplodingEgg : public CAsset
{
public:
    JX_ASSET_CLASS(CElectroBossPhaseExplodingEgg, CAsset)

public:
    enum EState : u32
    {
        eFalling = 0,
        eLanded = 1,
        eLaunched = 2,
    };
    static constexpr u32 FALL_BEATS = 4;
    static constexpr f32 ROOT_SCALE = 0.7f;
    static constexpr f32 FALLING_PARALLAX = 1.0f;
    static constexpr f32 LAUNCHED_PARALLAX = 1.5f;
    static constexpr f32 BLOW_DROP = 0.25f;
    static constexpr const char* FALL_EFFECT = "common/vfx/pyro/boss_eggs_fall.pyro";
    static constexpr const char* BLOW_EFFECT = "boss_eggs_blow2";
    static constexpr const char* DROP_EFFECT = "boss_eggs_drop2";

    CElectroBossPhaseExplodingEgg();
    ~CElectroBossPhaseExplodingEgg() override;

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // The egg was just taken from the pool at its column (or the launch
    // point): the flight's ends from there, timer 0.
    void Throw(CElectroBossPhase1* owner, bool launched);

    u32 GetState() const { return m_State; }
    u32 GetTimer() const { return m_Timer; }
    bool IsLaunched() const { return m_Launched; }
    const CKVector3& GetStart() const { return m_Start; }
    const CKVector3& GetEnd() const { return m_End; }
    CPhysicBody* GetPlane() const { return m_Plane; }
    bool IsPlayerOnPlane() const { return m_PlayerOnPlane; }
    bool IsPlayerInHitBox() const { return m_PlayerInHitBox; }
    u32 GetBlowFx() const { return m_BlowFx; }
    u32 GetDropFx() const { return m_DropFx; }
    u32 GetFallFx() const { return m_FallFx; }

private:
    void UpdateFalling(u32 dtMs);
    void UpdateLaunched(u32 dtMs);
    void PlaceAt(const CKVector3& position);
    void SetParallax(f32 factor);
    void SwitchPlane(bool on);
    static void KillPlayerAndRestart();

    CElectroBossPhase1* m_Owner = nullptr;
    u32 m_State = eFalling;
    u32 m_Timer = 0;
    CKVector3 m_Start;
    CKVector3 m_End;
    bool m_Launched = false;
    CPhysicBody* m_Plane = nullptr;
    bool m_PlayerOnPlane = false;
    bool m_PlayerInHitBox = false;
    u32 m_BlowFx = 0;
    u32 m_DropFx = 0;
    u32 m_FallFx = 0;
};

u32 LinkElectroBombingClasses();

} // namespace game
