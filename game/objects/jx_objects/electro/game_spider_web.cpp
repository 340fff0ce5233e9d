/*
 * Runs a generative step sequencer on a fixed graph of ten nodes. On a beat step, OnBeat moves the
 * travellers whose kind has that step in its mask: each arrives at its target node, plays that
 * node's animation and note, and draws the next target. Between beats Update slides the
 * travellers' effects along their threads and advances the volume fade that later notes read. Init
 * has to fill the node positions and threads before a traveller is added, because AddTraveller and
 * the hops read them. A modifier adds a traveller when it is pulsed.
 */
#include "jx_objects/electro/game_spider_web.h"

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/common/game_object_random.h"

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_four_cc.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/ops/game_ops.h"

#include "jx_player/actions/game_player_actions.h"

#include "kavu/scene/kavu_node.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include <cmath>
#include <cstdio>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetSpiderWeb);
JX_REGISTER_ASSET_CLASS(CAssetSpiderWebModifier);

// A caller of this function makes the linker take this object file out of a static library, and
// the static registrations above come with it.
u32 LinkSpiderWebClasses()
{
    return s_RegisteredCAssetSpiderWeb ^ s_RegisteredCAssetSpiderWebModifier;
}

namespace
{

struct SWebNodePlace
{
    const char* m_Egg;
    f32 m_X;
    f32 m_Z;
};

// The index is the node number everywhere: it selects the animation layer, and one more than it is
// the number in the note code. X and Z are offsets that Init adds to the web's world position
// without rotating or scaling them.
constexpr SWebNodePlace kWebNodes[CAssetSpiderWeb::NODE_COUNT] = {
    {"egg01", -4.32f, 1.8f},  {"egg02", -0.06f, 2.75f}, {"egg03", 4.27f, 1.75f},   {"egg04", -11.16f, 5.74f},
    {"egg05", -3.52f, 7.38f}, {"egg06", 10.99f, 6.8f},  {"egg07", -7.83f, 10.26f}, {"egg08", 3.11f, 7.47f},
    {"egg09", 7.36f, 10.33f}, {"egg10", -1.14f, 12.37f}};

// Threads have no direction, so each pair is listed once. Every node has at least two threads,
// which lets a traveller leave a node without turning back.
constexpr u8 kWebThreads[CAssetSpiderWeb::THREAD_COUNT][2] = {{0, 1}, {1, 2}, {2, 5}, {0, 3}, {3, 4}, {1, 4}, {1, 5},
                                                              {5, 7}, {5, 8}, {3, 6}, {6, 7}, {7, 8}, {7, 9}, {6, 9}};

// Bit n stands for step n, so {0, 4, 8, 12} gives 0x1111. Steps must stay below 16, since the cast
// to u16 drops higher bits.
constexpr u16 StepMask(std::initializer_list<u32> steps)
{
    u16 mask = 0;
    for (u32 s : steps)
    {
        mask = u16(mask | (1u << s));
    }
    return mask;
}

struct SWebKind
{
    char m_Letter;
    u32 m_Colour;
    u16 m_Steps;
    // The hop duration of the steps in m_Short / m_Long, else m_Other (0:
    // the step leaves it).
    u16 m_ShortSteps;
    u32 m_ShortMs;
    u16 m_LongSteps;
    u32 m_LongMs;
    u32 m_OtherMs;
};

// Indexed by kind (3 is no kind).
constexpr SWebKind kWebKinds[6] = {
    {'R', 0xFFFF0000u, StepMask({0, 4, 8, 12}), 0, 0, 0, 0, 2000},
    {'G', 0xFF00FF00u, StepMask({0, 1, 3, 5, 7, 8, 9, 11, 13, 15}), StepMask({0, 7, 8}), 500, 0, 0, 1000},
    {'Y', 0xFFFFFFFFu, StepMask({1, 3, 5, 7, 9, 11, 13, 15}), 0, 0, 0, 0, 1000},
    {'?', 0, 0, 0, 0, 0, 0, 0},
    {'R', 0xFFFF0000u, StepMask({2, 6, 10, 14}), 0, 0, 0, 0, 2000},
    {'G', 0xFF00FF00u, StepMask({3, 5, 11, 13}), StepMask({3, 11}), 1000, StepMask({5, 13}), 3000, 0},
};

// Numbers past the table share entry 3, whose step mask is empty, so a traveller with an unknown
// kind would never hop.
const SWebKind& KindOf(u32 kind)
{
    return kWebKinds[kind < 6 ? kind : 3];
}

} // namespace

// ---- web ------------------------------------------------------------------------------

CAssetSpiderWeb::CAssetSpiderWeb()
{
    SetActor(AddComponent<CComponentActor>());
    SetStaticObjectCulling(*this, 1, true);
    m_Active = true;
    m_Travellers.Reset(MAX_TRAVELLERS, MAX_TRAVELLERS);
}

CAssetSpiderWeb::~CAssetSpiderWeb()
{
    for (const STraveller& traveller : m_Travellers)
    {
        StopObjectEffect(traveller.m_Effect);
    }
    m_Travellers.FreeStorage();
}

// The zero padding keeps the text at four characters for nodes 0 to 9: kind 5 gives "WG03" for
// node 2 and "WG10" for node 9.
u32 CAssetSpiderWeb::NoteCode(u32 kind, u32 node)
{
    const u32 egg = node + 1;
    char text[8];
    std::snprintf(text, sizeof text, egg < 10 ? "W%c0%u" : "W%c%u", KindOf(kind).m_Letter, egg);
    return StringToFourCC(text);
}

bool CAssetSpiderWeb::HopsOn(u32 kind, u32 step)
{
    // The range test comes first because the mask has only 16 bits; a step of 16 or more is not
    // wrapped round, it is no hop.
    return step < 16 && (KindOf(kind).m_Steps & (1u << step)) != 0;
}

// The durations follow the gap to the kind's next hop. Kind 5 hops on 3, 5, 11 and 13: steps 3 and
// 11 return 1000 ms for a gap of two steps, 5 and 13 return 3000 ms for a gap of six.
u32 CAssetSpiderWeb::HopDuration(u32 kind, u32 step, u32 current)
{
    const SWebKind& k = KindOf(kind);
    const u32 bit = step < 16 ? 1u << step : 0;
    if ((k.m_ShortSteps & bit) != 0)
    {
        return k.m_ShortMs;
    }
    if ((k.m_LongSteps & bit) != 0)
    {
        return k.m_LongMs;
    }
    return k.m_OtherMs != 0 ? k.m_OtherMs : current;
}

u32 CAssetSpiderWeb::EggAnimation(u32 node)
{
    return node < NODE_COUNT ? KCRC32String(kWebNodes[node].m_Egg) : 0;
}

void CAssetSpiderWeb::Init()
{
    CAssetRhythmic::Init();
    // The matrix is refreshed before the world position is read. The node positions are computed
    // here once, so moving the web afterwards does not move them.
    GetNode().UpdateWorldMatrix();
    const CKVector3 at = GetWorldPosition();
    for (u32 i = 0; i < NODE_COUNT; ++i)
    {
        m_Nodes[i].m_Position = at + CKVector3(kWebNodes[i].m_X, 0.0f, kWebNodes[i].m_Z);
    }
    for (u32 i = 0; i < THREAD_COUNT; ++i)
    {
        m_Threads[i][0] = kWebThreads[i][0];
        m_Threads[i][1] = kWebThreads[i][1];
    }
}

void CAssetSpiderWeb::Disable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, false);
}

void CAssetSpiderWeb::Enable(u32 cullCategory)
{
    (void)cullCategory;
    ShowObjectModel(*this, true);
}

void CAssetSpiderWeb::Pause()
{
    for (const STraveller& traveller : m_Travellers)
    {
        PauseObjectEffect(traveller.m_Effect, true);
    }
}

void CAssetSpiderWeb::Resume()
{
    for (const STraveller& traveller : m_Travellers)
    {
        PauseObjectEffect(traveller.m_Effect, false);
    }
}

void CAssetSpiderWeb::Activate()
{
    m_Active = true;
    JoinUpdateList(*this);
}

void CAssetSpiderWeb::Deactivate()
{
    m_Active = false;
    LeaveUpdateList(*this);
    // The effect ids are held in the travellers, so the effects must be stopped before Clear drops
    // them.
    for (const STraveller& traveller : m_Travellers)
    {
        StopObjectEffect(traveller.m_Effect);
    }
    m_Travellers.Clear();
}

void CAssetSpiderWeb::FadeVolume(f32 volume, u32 durationMs)
{
    // A script's 0/0 would carry into every later note.
    if (!std::isfinite(volume))
    {
        return;
    }
    m_TargetVolume = volume;
    m_FadeMs = durationMs;
    // Starting from the present volume lets a new fade replace a running one without a jump.
    m_FadeStartVolume = m_NoteVolume;
    m_FadeElapsedMs = 0;
    m_Fading = true;
}

// The first note of a colour takes the colour's own kind and the second takes the other rhythm; a
// third removes both and counts as a first again. Three greens in a row get kinds 1, 5 and then 1
// alone.
void CAssetSpiderWeb::AddTraveller(u8 colour, u8 from, u8 to)
{
    if (colour >= COLOUR_COUNT || from >= NODE_COUNT || to >= NODE_COUNT)
    {
        return;
    }
    // Yellow has one rhythm, so its two notes share kind 2. Adding 4 would give 6, which KindOf
    // maps to the entry that never hops.
    const u32 second = colour == COLOUR_YELLOW ? u32(KIND_YELLOW) : colour + 4u;
    if (m_Counts[colour] == 2)
    {
        RemoveKinds(colour, second);
        m_Counts[colour] = 0;
    }
    if (m_Travellers.GetCount() >= MAX_TRAVELLERS)
    {
        return;
    }
    STraveller traveller;
    traveller.m_From = from;
    traveller.m_To = to;
    traveller.m_Kind = m_Counts[colour] == 1 ? second : colour;
    traveller.m_At = m_Nodes[from].m_Position;
    m_Travellers.PushBack(traveller);
    ++m_Counts[colour];
}

void CAssetSpiderWeb::RemoveKinds(u32 kind, u32 second)
{
    for (u32 i = 0; i < m_Travellers.GetCount();)
    {
        const u32 k = m_Travellers[i].m_Kind;
        if (k == kind || k == second)
        {
            // The removal puts another traveller into this slot, so the index stays where it is to
            // test that one too.
            RemoveAt(i);
            continue;
        }
        ++i;
    }
}

void CAssetSpiderWeb::RemoveAt(u32 index)
{
    StopObjectEffect(m_Travellers[index].m_Effect);
    m_Travellers.RemoveAtSwap(index);
}

void CAssetSpiderWeb::OnBeat(u32 step)
{
    CObjectRandom random;
    random.SeedFromCounter();
    for (STraveller& traveller : m_Travellers)
    {
        if (!HopsOn(traveller.m_Kind, step))
        {
            continue;
        }
        // The effect starts at the first hop, not when the note is added. This must precede the
        // change of m_From below, because StartEffect places the effect at the node being left.
        if (traveller.m_New)
        {
            StartEffect(traveller);
            traveller.m_New = false;
        }
        traveller.m_ElapsedMs = 0;
        const u8 previous = traveller.m_From;
        // The hop completes here: the old target becomes the current node and is the one that
        // sounds. A traveller added on 0 -> 1 therefore sounds node 1 first, and node 0 is passed
        // on as the one to avoid.
        traveller.m_From = traveller.m_To;
        PlayEgg(traveller.m_From);
        GetPlayerActionHost().PlaySound(NoteCode(traveller.m_Kind, traveller.m_From), m_NoteVolume);
        traveller.m_To = NextNode(traveller.m_From, previous, random.Next());
        traveller.m_HopMs = HopDuration(traveller.m_Kind, step, traveller.m_HopMs);
    }
}

// Collects the neighbours in thread order, leaves out the previous node and takes the draw modulo
// their count. Coming from 0 to node 1 the candidates are 2, 4 and 5, so a draw of 7 picks index
// 1, node 4.
u8 CAssetSpiderWeb::NextNode(u8 from, u8 previous, u32 draw) const
{
    u8 candidates[THREAD_COUNT];
    u32 count = 0;
    for (const auto& thread : m_Threads)
    {
        const u8 other = thread[0] == from ? thread[1] : thread[1] == from ? thread[0] : NO_NODE;
        if (other != NO_NODE && other != previous)
        {
            candidates[count++] = other;
        }
    }
    // With no other neighbour the traveller turns back, which also avoids a modulo by zero.
    return count != 0 ? candidates[draw % count] : previous;
}

void CAssetSpiderWeb::StartEffect(STraveller& traveller)
{
    IParticleInstances* instances = GetParticleInstances();
    // Without a particle system the traveller still walks and sounds. OnBeat clears m_New either
    // way, so the effect is not tried again.
    if (instances == nullptr)
    {
        return;
    }
    traveller.m_Effect = instances->CreateInstance(EFFECT, CKVector3(0.0f, 0.0f, 0.0f), nullptr);
    traveller.m_At = m_Nodes[traveller.m_From].m_Position;
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(traveller.m_Effect);
    if (effect == nullptr)
    {
        return;
    }
    if (!effect->GetEmitters().empty() && effect->GetEmitters()[0] != nullptr)
    {
        effect->GetEmitters()[0]->SetDetached(true);
        effect->GetEmitters()[0]->SetInfiniteEmission(true);
    }
    PlaceEffect(traveller);
    effect->SetColor(KindOf(traveller.m_Kind).m_Colour);
}

void CAssetSpiderWeb::PlayEgg(u32 node)
{
    CComponentActor* actor = GetActor();
    // Each egg has its own layer, numbered like its node; a model with too few layers skips the
    // animation while the note still plays.
    if (actor == nullptr || !actor->IsModelLoaded() || actor->GetLayerCount() <= node)
    {
        return;
    }
    CAnimationLayer* layer = actor->GetLayer(node);
    layer->StopLayer(0);
    layer->PlayOnLayer(actor->GetAnimationDescription(), EggAnimation(node), false, 1.0f, 0);
}

void CAssetSpiderWeb::PlaceEffect(STraveller& traveller)
{
    Kavu::CActorParticleSystemPyro* effect = FindObjectEffect(traveller.m_Effect);
    Kavu::CNode* root = effect != nullptr ? effect->GetRoot() : nullptr;
    if (root != nullptr)
    {
        root->SetPosition(traveller.m_At);
        root->SetTransformDirty();
    }
}

void CAssetSpiderWeb::Update(u32 dtMs)
{
    if (m_Fading)
    {
        m_FadeElapsedMs += dtMs;
        if (m_FadeElapsedMs >= m_FadeMs)
        {
            // Clamping makes the last step land on the target exactly. A fade from 1 to 0 over
            // 1000 ms stands at 0.75 after 250 ms.
            m_FadeElapsedMs = m_FadeMs;
            m_Fading = false;
        }
        // A fade of 0 ms lands on its target at once.
        const f32 done = m_FadeMs != 0 ? f32(m_FadeElapsedMs) / f32(m_FadeMs) : 1.0f;
        m_NoteVolume = m_FadeStartVolume + done * (m_TargetVolume - m_FadeStartVolume);
    }
    for (STraveller& traveller : m_Travellers)
    {
        // A new traveller has no effect yet and waits at its first node until its rhythm reaches a
        // step.
        if (traveller.m_New)
        {
            continue;
        }
        traveller.m_ElapsedMs += dtMs;
        const CKVector3& from = m_Nodes[traveller.m_From].m_Position;
        const CKVector3& to = m_Nodes[traveller.m_To].m_Position;
        // The share of the hop covered so far: 500 ms into a 2000 ms hop gives 0.25. A hop of 0 ms
        // counts as complete, which avoids a division by zero.
        const f32 along = traveller.m_HopMs != 0 ? f32(traveller.m_ElapsedMs) / f32(traveller.m_HopMs) : 1.0f;
        traveller.m_At = from + (to - from) * along + CKVector3(0.0f, EFFECT_LIFT, 0.0f);
        PlaceEffect(traveller);
    }
}

// ---- modifier -------------------------------------------------------------------------

CAssetSpiderWebModifier::CAssetSpiderWebModifier()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, false);
}

void CAssetSpiderWebModifier::Init()
{
    CAssetPulse::Init();
    LeaveBeats(*this);
    m_Web = GetSettingId(KCRC32StringNoCase("spider_web"), 0);
    const s32 index = GetSettingInt(KCRC32StringNoCase("index"), 0);
    // The range is tested before the cast, since an index of 256 would otherwise turn into 0, red.
    // A bad index is stored as COLOUR_COUNT, which AddTraveller refuses, so the pulse adds
    // nothing.
    m_Colour = index >= 0 && index < s32(CAssetSpiderWeb::COLOUR_COUNT) ? u8(index) : u8(CAssetSpiderWeb::COLOUR_COUNT);
}

void CAssetSpiderWebModifier::OnPulse()
{
    if (CAssetSpiderWeb* web = FindAssetAs<CAssetSpiderWeb>(m_Web))
    {
        // Every note enters on the thread between the first two eggs.
        web->AddTraveller(m_Colour, 0, 1);
    }
}

} // namespace game
