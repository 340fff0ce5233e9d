// The musical spider web, a small generative sequencer: glowing notes walk
// its fourteen threads between ten eggs, hop on the steps of their colour's
// rhythm, pick the next egg at random (never straight back) and sound the
// egg's note in their colour. The player adds notes by pulsing at the web's
// modifiers, one colour each, at most two notes a colour; the level's
// script fades the notes' volume.
//
// What the data may leave out is skipped where it is used: a modifier whose
// id names no web, a colour index past yellow, a model with fewer than ten
// layers, no effect file.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"

namespace game
{

class CAssetSpiderWeb : public CAssetActivable, public ILevelSpiderWeb
{
public:
    JX_ASSET_CLASS(CAssetSpiderWeb, CAssetActivable)

public:
    enum EColour : u8
    {
        COLOUR_RED = 0,
        COLOUR_GREEN = 1,
        COLOUR_YELLOW = 2,
        COLOUR_COUNT = 3,
    };
    // 0 and 4 red, 1 and 5 green, 2 yellow: the second of a colour is 4 on.
    enum EKind : u32
    {
        KIND_RED = 0,
        KIND_GREEN = 1,
        KIND_YELLOW = 2,
        KIND_RED_SECOND = 4,
        KIND_GREEN_SECOND = 5,
    };
    static constexpr u32 NODE_COUNT = 10;
    static constexpr u32 THREAD_COUNT = 14;
    static constexpr u32 MAX_TRAVELLERS = 100;
    static constexpr u8 NO_NODE = 0xFF;
    static constexpr f32 EFFECT_LIFT = 5.0f;
    static constexpr const char* EFFECT = "common/vfx/pyro/musical_eggs.pyro";

    struct STraveller
    {
        u8 m_From = 0;
        u8 m_To = 0;
        u32 m_Kind = KIND_RED;
        u32 m_Effect = 0;
        bool m_New = true;
        u32 m_HopMs = 0;
        u32 m_ElapsedMs = 0;
        // Where its effect was last put.
        CKVector3 m_At;
    };
    struct SNode
    {
        CKVector3 m_Position;
        u32 m_Unused[2] = {};
    };

    CAssetSpiderWeb();
    ~CAssetSpiderWeb() override;
    CAssetSpiderWeb(const CAssetSpiderWeb&) = delete;
    CAssetSpiderWeb& operator=(const CAssetSpiderWeb&) = delete;

    // Culling hides the model only: the notes keep walking and sounding.
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void Activate() override;
    void Deactivate() override;

    // A note of the colour on the thread from -> to (unknown colours and
    // nodes are refused); a colour that has two starts over.
    void AddTraveller(u8 colour, u8 from, u8 to);
    // The notes' volume goes linearly to the target over the duration (at
    // once for 0 ms); a target that is no number is refused.
    void FadeVolume(f32 volume, u32 durationMs) override;

    u32 GetTravellerCount() const { return m_Travellers.GetCount(); }
    const STraveller& GetTraveller(u32 i) const { return m_Travellers[i]; }
    const SNode& GetEggNode(u32 i) const { return m_Nodes[i]; }
    f32 GetNoteVolume() const { return m_NoteVolume; }

    // The egg's note (node 0..9) in the kind's colour: "WR01" .. "WR10".
    static u32 NoteCode(u32 kind, u32 node);
    // The kind hops on that step of the 16-step count.
    static bool HopsOn(u32 kind, u32 step);
    // The hop duration set when the kind hops on the step.
    static u32 HopDuration(u32 kind, u32 step, u32 current);
    static u32 EggAnimation(u32 node);

    CKArray<STraveller> m_Travellers;
    SNode m_Nodes[NODE_COUNT];
    u8 m_Threads[THREAD_COUNT][2] = {};
    f32 m_TargetVolume = 1.0f;
    u8 m_Counts[COLOUR_COUNT] = {};
    u32 m_FadeMs = 0;
    bool m_Fading = false;
    u32 m_FadeElapsedMs = 0;
    f32 m_FadeStartVolume = 1.0f;
    f32 m_NoteVolume = 1.0f;

private:
    void RemoveKinds(u32 kind, u32 second);
    void RemoveAt(u32 index);
    void StartEffect(STraveller& traveller);
    void PlayEgg(u32 node);
    u8 NextNode(u8 from, u8 previous, u32 draw) const;
    void PlaceEffect(STraveller& traveller);
};

class CAssetSpiderWebModifier : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetSpiderWebModifier, CAssetPulse)

public:
    CAssetSpiderWebModifier();

    // It stays pulsable while culled.
    void Disable(u32 cullCategory) override { (void)cullCategory; }
    void Enable(u32 cullCategory) override { (void)cullCategory; }
    void Init() override;
    void OnPulse() override;

    // Looked up at each pulse: the web may be gone or be no web.
    u64 m_Web = 0;
    u8 m_Colour = CAssetSpiderWeb::COLOUR_RED;
};

u32 LinkSpiderWebClasses();

} // namespace game
