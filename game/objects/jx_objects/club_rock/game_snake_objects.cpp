/*
 * Runs snakes of solid squares along a track of grid cells in time with the level's beat. Init
 * turns the path points into cells and reads the sounds tied to single cells. OnBeat then starts a
 * snake on steps set in the beat mask, and Update moves running snakes one cell per step interval.
 * A snake is a heap record with a deadly head and a ring of squares, borrowed from the level's
 * pools and given back when it ends. StepSnake reports an ended snake through m_FinishedSnake,
 * which Update clears before stepping the next. The replaceable sound interface of the club
 * objects is also implemented here.
 */
#include "jx_objects/club_rock/game_club_rock_objects.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_platform/sound/jx_sound_world_xa2.h"

#include "kavu/animation/kavu_animation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetSnakeSystem);
JX_REGISTER_ASSET_CLASS(CAssetSnakeDeathZone);
JX_REGISTER_ASSET_CLASS(CAssetSquareSnake);

// Calling this from another file makes the linker take in this object file, and with it the static
// registrations above. The XOR is just a way to read the three results.
u32 LinkSnakeObjectClasses()
{
    return s_RegisteredCAssetSnakeSystem ^ s_RegisteredCAssetSnakeDeathZone ^ s_RegisteredCAssetSquareSnake;
}

namespace
{

IClubRockSounds s_SnakeDefaultSounds;
// Null selects the default instance above; ClubRockSounds makes that choice again on each call.
IClubRockSounds* s_SnakeSounds = nullptr;

constexpr f32 kSnakeQuarterTurn = 1.5707964f;

// Resumes an animation only from the paused state, so one that was stopped before the pause is not
// started by the resume.
void SnakeSetRunning(const CAsset& asset, bool paused)
{
    Kavu::CAnimation* animation = ClubModelAnimation(asset, CAssetSnakeDeathZone::ANIMATION);
    if (animation == nullptr)
    {
        return;
    }
    if (paused && IsClubAnimationRunning(animation))
    {
        animation->Pause();
    }
    else if (!paused && animation->GetState() == Kavu::CAnimation::STATE_PAUSED)
    {
        animation->Resume();
    }
}

// Back to its pool: hidden, bodies and triggers off, off the update list.
void SnakeGiveBack(CAsset* part)
{
    if (part != nullptr)
    {
        part->DisableAll();
    }
}

} // namespace

// ---- sounds and animations of this corner ----------------------------------------------

u32 IClubRockSounds::Play(u32 code, f32 volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    // Code 0 means no sound. Without a code or an audio manager the returned handle is 0, which
    // Pause, Resume and Stop ignore.
    return code != 0 && audio != nullptr ? audio->PlaySfx(code, volume) : 0;
}

u32 IClubRockSounds::Play3D(u32 code, const CKVector3& position, f32 range, f32 volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return code != 0 && audio != nullptr ? audio->PlaySfx3D(code, position, range, volume) : 0;
}

u32 IClubRockSounds::PlayLoop3D(u32 code, const CKVector3& position, f32 range)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return code != 0 && audio != nullptr ? audio->PlayLoop3D(code, position, range) : 0;
}

void IClubRockSounds::Pause(u32 handle)
{
    PauseObjectSound(handle, true);
}

void IClubRockSounds::Resume(u32 handle)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    if (handle != 0 && audio != nullptr)
    {
        audio->ResumeSound(handle);
    }
}

void IClubRockSounds::Stop(u32 handle)
{
    CKSoundWorldXA2* world = ObjectSoundWorld();
    if (handle != 0 && world != nullptr)
    {
        world->StopSound(handle, 0);
    }
}

f32 IClubRockSounds::ListenerHeight()
{
    CKSoundWorldXA2* world = ObjectSoundWorld();
    return world != nullptr ? world->GetListenerHeight() : 0.0f;
}

// Keeps the bare pointer without owning it, so the object must live until it is replaced here.
// Passing null goes back to the default sounds.
void SetClubRockSounds(IClubRockSounds* sounds)
{
    s_SnakeSounds = sounds;
}

IClubRockSounds& ClubRockSounds()
{
    return s_SnakeSounds != nullptr ? *s_SnakeSounds : s_SnakeDefaultSounds;
}

// ---- head and square ------------------------------------------------------------------

CAssetSnakeDeathZone::CAssetSnakeDeathZone()
{
    SetActor(AddComponent<CComponentActor>());
    SetTrigger(AddComponent<CComponentTrigger>());
    m_OnUpdateList = false;
}

void CAssetSnakeDeathZone::OnTriggerEnter(CContactInfo& contact)
{
    CAssetPlayer* player = PlayerOfContact(contact);
    // A head stays out of its pool while the rest of the body retires, so the armed flag, not the
    // existence of the head, decides whether a touch kills.
    if (player != nullptr && m_Armed)
    {
        player->KillPlayer();
    }
}

void CAssetSnakeDeathZone::Pause()
{
    SnakeSetRunning(*this, true);
}

void CAssetSnakeDeathZone::Resume()
{
    SnakeSetRunning(*this, false);
}

CAssetSquareSnake::CAssetSquareSnake()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
}

// ---- the system -----------------------------------------------------------------------

CAssetSnakeSystem::CAssetSnakeSystem()
{
    m_NeverCulled = false;
    m_Snakes.Reset(10, 100);
    m_Track.Reset(20, MAX_CELLS + 1);
    m_CellSounds.Reset(0, MAX_CELLS + 1);
}

// Frees the records alone. The heads and squares came from the level's pools and are not touched
// here, unlike in DropSnake.
CAssetSnakeSystem::~CAssetSnakeSystem()
{
    for (Snake* snake : m_Snakes)
    {
        delete snake;
    }
}

// Null when no level is running; StartSnake then ends up with a shorter body.
CAsset* CAssetSnakeSystem::TakeSquareSnake(const CKVector3& at)
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr ? level->GetSquareSnakePool().Take(at) : nullptr;
}

CAsset* CAssetSnakeSystem::TakeSnakeDeathZone(const CKVector3& at)
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr ? level->GetSnakeDeathZonePool().Take(at) : nullptr;
}

// An index past the end falls back to the first cell, and an empty track gives a default vector.
CKVector3 CAssetSnakeSystem::GetTrackPosition(u8 index) const
{
    if (m_Track.IsEmpty())
    {
        return CKVector3();
    }
    return index < m_Track.GetCount() ? m_Track[index] : m_Track[0];
}

void CAssetSnakeSystem::Init()
{
    CAssetRhythmic::Init();
    // Returns parts of an earlier run to their pools before the track they were moving on is
    // rebuilt.
    DropAllSnakes();
    m_BodyLength = u8(GetSettingInt(KCRC32StringNoCase("nb_square"), 0));
    CBeatClock* clock = RunningLevelClock();
    const u32 period = clock != nullptr ? clock->GetBeatPeriod() : 0;
    // A step lasts half a beat, or a quarter with the faster setting: a period of 500 ms gives 250
    // or 125. Without a clock the interval is 0 and Update steps the snakes on each call.
    m_StepInterval = GetSettingBool(KCRC32StringNoCase("faster"), false) ? period >> 2 : period >> 1;
    // Must be set before BuildTrack, which only adds to it. The start cell is not counted by
    // AppendCell, so the value ends as the track length plus one, and StepSnake's limits depend on
    // that.
    m_CellCount = 2;
    m_Active = GetSettingBool(KCRC32StringNoCase("active_at_start"), false);
    BuildTrack();
    m_CellSounds.Clear();
    // One silent entry per cell has to exist first, because ParseCellSounds overwrites entries and
    // rejects numbers beyond the array.
    for (u32 i = 0; i < m_Track.GetCount(); ++i)
    {
        m_CellSounds.PushBack(0u);
    }
    ParseCellSounds(GetSettingString(KCRC32StringNoCase("sfxs"), ""), m_CellSounds);
    const f32 radius = GetSettingFloat(KCRC32StringNoCase("radius"), DEFAULT_RADIUS);
    const f32 height = ClubRockSounds().ListenerHeight();
    // Hypotenuse of the listener's height and the radius setting: height 3 and radius 4 give a
    // range of 5.
    m_SoundRange = std::sqrt(height * height + radius * radius);
}

void CAssetSnakeSystem::AppendCell(const CKVector3& cell)
{
    // Past the last cell a signed 8-bit step can reach nothing is laid.
    if (m_Track.GetCount() > MAX_CELLS)
    {
        return;
    }
    m_Track.PushBack(cell);
    ++m_CellCount;
}

// Path points are offsets from the object's own position, which becomes cell 0. The world matrix
// is refreshed first so that this position is current. Each point adds whole cells along x and
// then along z, at the height of the object.
void CAssetSnakeSystem::BuildTrack()
{
    GetNode().UpdateWorldMatrix();
    const CKVector3 p = GetNode().GetWorldPosition();
    m_Track.Clear();
    m_Track.PushBack(p);
    CKVector3 prev(0.0f, 0.0f, 0.0f);
    for (u32 i = 0; i < GetPathPointCount(); ++i)
    {
        const CKVector3& v = GetPathPoint(i);
        const f32 dx = v.x - prev.x;
        const f32 dz = v.z - prev.z;
        // A difference of one unit or less counts as no movement on that axis.
        if (std::fabs(dx) > 1.0f)
        {
            const f32 s = dx > 0.0f ? 1.0f : -1.0f;
            const f32 cells = std::fabs(dx) / CELL;
            // The fraction is cut off, so a leg 3.7 cells long lays 3. The cap at 255 is applied
            // before the conversion, since a float too large for the integer type has no defined
            // result.
            const u32 n = cells < 256.0f ? u32(cells) & 0xFFu : 0xFFu;
            for (u32 k = 1; k <= n; ++k)
            {
                AppendCell(CKVector3(p.x + prev.x + s * CELL * f32(k), p.y, p.z + v.z));
            }
        }
        if (std::fabs(dz) > 1.0f)
        {
            const f32 s = dz > 0.0f ? 1.0f : -1.0f;
            const f32 cells = std::fabs(dz) / CELL;
            const u32 m = cells < 256.0f ? u32(cells) : 0xFFu;
            for (u32 k = 1; k <= m; ++k)
            {
                AppendCell(CKVector3(p.x + v.x, p.y, p.z + prev.z + s * CELL * f32(k)));
            }
        }
        // The next leg is measured from the path point itself, not from the last laid cell, so cut
        // fractions do not add up.
        prev = v;
    }
}

// Reads entries of the form number|code separated by semicolons, with cells numbered from 1.
// "2|ABCD;5|XY" sets sounds[1] to 0x41424344 and sounds[4] to 0x58590000. A malformed entry is
// skipped without ending the parse, and a later entry for the same cell wins.
void CAssetSnakeSystem::ParseCellSounds(const char* text, CKArray<u32>& sounds)
{
    if (text == nullptr)
    {
        return;
    }
    const std::string all(text);
    size_t from = 0;
    while (from <= all.size())
    {
        size_t end = all.find(';', from);
        if (end == std::string::npos)
        {
            end = all.size();
        }
        const std::string entry = all.substr(from, end - from);
        from = end + 1;
        const size_t bar = entry.find('|');
        if (bar == std::string::npos)
        {
            continue;
        }
        const std::string number = entry.substr(0, bar);
        const size_t digits = number.size() > 0 && number[0] == '-' ? 1 : 0;
        // A plain decimal; digit runs beyond any track length are out of
        // range whatever follows, so they are never accumulated.
        s64 n = digits < number.size() ? 0 : -1;
        for (size_t i = digits; i < number.size() && n >= 0; ++i)
        {
            const char c = number[i];
            n = c >= '0' && c <= '9' ? (n > 100000 ? 100001 : n * 10 + (c - '0')) : -1;
        }
        // Drops zero, numbers with a minus sign, non-digits (n is -1 by then) and numbers past the
        // last cell, so the index n - 1 below stays in range.
        if (n <= 0 || digits == 1 || u64(n) > sounds.GetCount())
        {
            continue;
        }
        const std::string code = entry.substr(bar + 1);
        u32 value = 0;
        for (u32 i = 0; i < 4; ++i)
        {
            // The first character lands in the highest byte; a short code is filled with zero
            // bytes and characters after the fourth are ignored.
            value = (value << 8) | (i < code.size() ? u32(u8(code[i])) : 0u);
        }
        sounds[u32(n - 1)] = value;
    }
}

// Turns the head about the y axis to face from one cell to the next. An index outside the track,
// such as cell 1 of a one-cell track, leaves the rotation as it was.
void CAssetSnakeSystem::TurnHead(CAssetSnakeDeathZone& head, u32 from, u32 to) const
{
    if (from >= m_Track.GetCount() || to >= m_Track.GetCount())
    {
        return;
    }
    // The four turns about the depth axis, made once: +x, -x, +z, -z.
    static const CKQuaternion* const s_Turns = []
    {
        static CKQuaternion turns[4];
        const f32 angles[4] = {kSnakeQuarterTurn, -kSnakeQuarterTurn, 0.0f, 2.0f * kSnakeQuarterTurn};
        for (u32 i = 0; i < 4; ++i)
        {
            turns[i].SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), angles[i]);
        }
        return turns;
    }();
    const CKVector3 d = m_Track[to] - m_Track[from];
    u32 turn = 0;
    // The x difference is tested first and decides alone when both axes differ.
    if (d.x > 0.0f)
    {
        turn = 0;
    }
    else if (d.x < 0.0f)
    {
        turn = 1;
    }
    else if (d.z > 0.0f)
    {
        turn = 2;
    }
    else if (d.z < 0.0f)
    {
        turn = 3;
    }
    else
    {
        return;
    }
    head.SetRotation(s_Turns[turn]);
}

void CAssetSnakeSystem::OnBeat(u32 step)
{
    if (!m_Active || step >= 16 || !m_BeatMask[step])
    {
        return;
    }
    StartSnake();
}

void CAssetSnakeSystem::StartSnake()
{
    // A snake needs a body and a head: without either nothing starts.
    if (m_BodyLength == 0 || m_Snakes.IsFull())
    {
        return;
    }
    // The head is taken before the record is made, so an empty pool leaves nothing to undo.
    auto* head = AssetAs<CAssetSnakeDeathZone>(TakeSnakeDeathZone(CKVector3()));
    if (head == nullptr)
    {
        return;
    }
    auto* snake = new Snake();
    m_Snakes.PushBack(snake);
    snake->head = head;
    ShowObjectModel(*head, true);
    head->m_Armed = true;
    head->SetPosition(GetTrackPosition(0));
    TurnHead(*head, 0, 1);
    PlayClubAnimation(ClubModelAnimation(*head, CAssetSnakeDeathZone::ANIMATION), 0);
    snake->body.Reset(10, 100);
    for (u32 i = 0; i < m_BodyLength; ++i)
    {
        auto* square = AssetAs<CAssetSquareSnake>(TakeSquareSnake(CKVector3()));
        if (square == nullptr)
        {
            break;
        }
        snake->body.PushBack(square);
        // Squares wait hidden and without collision until StepSnake puts them on a cell.
        EnableObjectBody(*square, false);
        ShowObjectModel(*square, false);
        PlayClubAnimation(ClubModelAnimation(*square, CAssetSquareSnake::ANIMATION), 0, s32(i * 100));
    }
}

// Advances one cell by moving a single square to the cell the head just left, while the head goes
// one cell ahead. With 5 cells, m_CellCount is 6: steps up to 3 place a square and move the head,
// step 4 places the last square and hides the head, and from step 5 on one square disappears per
// step. With 3 squares the snake is finished at step 7.
void CAssetSnakeSystem::StepSnake(Snake& snake)
{
    // The body the snake got: a short pool gives a shorter snake.
    const u32 length = snake.body.GetCount();
    ++snake.step;
    const s32 step = snake.step;
    // Cell 0 makes no sound, even if the setting names a code for cell number 1.
    if (step > 0 && u32(step) < m_CellSounds.GetCount() && m_CellSounds[u32(step)] != 0)
    {
        ClubRockSounds().Play3D(m_CellSounds[u32(step)], m_Track[u32(step)], m_SoundRange, 1.0f);
    }
    if (length == 0)
    {
        ShowObjectModel(*snake.head, false);
        snake.head->m_Armed = false;
        m_FinishedSnake = &snake;
        return;
    }
    // Walks the body as a ring, so the square taken next is the one placed longest ago. With 3
    // squares the index runs 0, 1, 2, 0, which moves the oldest square to the front.
    snake.tail = s32(snake.tail) < s32(length) - 1 ? s16(snake.tail + 1) : s16(0);
    CAssetSquareSnake& square = *snake.body[u32(snake.tail)];
    if (step < s32(m_CellCount) - 1)
    {
        square.SetPosition(m_Track[u32(step)]);
        square.m_PhysicsPositionDirty = true;
        ShowObjectModel(square, true);
        EnableObjectBody(square, true);
        if (step < s32(m_CellCount) - 2)
        {
            TurnHead(*snake.head, u32(step), u32(step) + 1);
            snake.head->SetPosition(m_Track[u32(step) + 1]);
        }
        else
        {
            ShowObjectModel(*snake.head, false);
            snake.head->m_Armed = false;
        }
        return;
    }
    ShowObjectModel(square, false);
    EnableObjectBody(square, false);
    ShowObjectModel(*snake.head, false);
    snake.head->m_Armed = false;
    ++snake.retired;
    // Counts against the squares actually obtained, not m_BodyLength, or a snake cut short by the
    // pool would take extra steps to end.
    if (snake.retired >= length)
    {
        m_FinishedSnake = &snake;
    }
}

void CAssetSnakeSystem::Update(u32 dtMs)
{
    if (!m_Active)
    {
        return;
    }
    for (u32 i = 0; i < m_Snakes.GetCount(); ++i)
    {
        Snake& snake = *m_Snakes[i];
        snake.timer += dtMs;
        if (snake.timer < m_StepInterval)
        {
            continue;
        }
        // Keeps the remainder so the rhythm does not drift: 256 ms against an interval of 250
        // leaves 6. At most one step is made per call, and a longer delay is caught up over the
        // following ones.
        snake.timer -= m_StepInterval;
        StepSnake(snake);
        if (m_FinishedSnake == nullptr)
        {
            continue;
        }
        // Snakes that end in the same frame all go back at once; the last
        // record takes this one's place and has not stepped yet.
        m_Snakes.RemoveAtSwap(i);
        DropSnake(m_FinishedSnake);
        // Left set, the mark would make the next snake to step look finished and free this record
        // twice.
        m_FinishedSnake = nullptr;
        // Visits the swapped-in record at the same index. At index 0 the unsigned value wraps, and
        // the loop's increment brings it back to 0.
        --i;
    }
}

// Deletes the record, so the caller has to take the pointer out of m_Snakes or clear the array.
void CAssetSnakeSystem::DropSnake(Snake* snake)
{
    for (CAssetSquareSnake* square : snake->body)
    {
        SnakeGiveBack(square);
    }
    SnakeGiveBack(snake->head);
    delete snake;
}

void CAssetSnakeSystem::DropAllSnakes()
{
    for (Snake* snake : m_Snakes)
    {
        DropSnake(snake);
    }
    m_Snakes.Clear();
    m_FinishedSnake = nullptr;
}

// Running snakes are lost rather than frozen. m_Active is left alone, so after Enable new snakes
// start on the next masked beat if the system was active.
void CAssetSnakeSystem::Disable(u32 cullCategory)
{
    (void)cullCategory;
    LeaveBeats(*this);
    LeaveUpdateList(*this);
    DropAllSnakes();
}

void CAssetSnakeSystem::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinBeats(*this);
    JoinUpdateList(*this);
}

// Covers the whole track instead of the moving snakes. The cells stay fixed after Init, so no
// refresh is needed before culling.
void CAssetSnakeSystem::ComputeBounds()
{
    for (const CKVector3& entry : m_Track)
    {
        m_Bounds.AddPoint(entry);
    }
    m_RefreshBoundsBeforeCulling = false;
}

} // namespace game
