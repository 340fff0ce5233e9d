/*
 * Plays one full-screen video at a time and keeps its pictures in step with its sound. Play builds
 * the path and opens a clip, which is held paused until enough frames are decoded; after that
 * Update moves the video kit on and copies decoded frames into a texture that DrawFullScreen fits
 * to the screen. The audio interface turns the kit's samples into blocks for the sound world and
 * derives the clip's time from how much of them has left the queue. When the clip is done, Update
 * itself stops the player.
 */
#include "jx_app/video/game_fmv_player.h"

#include "jx_app/game/game.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_world.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/texture/kavu_texture.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace game
{
namespace
{

void AddDebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AddDebugLine(const char* format, ...)
{
    CGame* game = CGame::GetInstance();
    if (game == nullptr)
    {
        return;
    }
    char line[256];
    va_list args;
    va_start(args, format);
    KStrFormatNV(line, sizeof line, format, args);
    va_end(args);
    game->AddDebugLine(line);
}

} // namespace

// ---- audio interface ----------------------------------------------------------------

CQuorlanAudioInterface::CQuorlanAudioInterface(JxHost::Video::Clip* clip, s32 channels, s32 frequency)
    : JxHost::Video::AudioSink(clip, channels, frequency), m_Capacity(frequency * channels * 2)
{
    // Room for two seconds of all channels: 48000 Hz in stereo gives 192000 samples.
    m_Buffer.resize(size_t(m_Capacity > 0 ? m_Capacity : 0));
    if (CKSoundWorld* world = CKSingleton<CKSoundWorld>::GetInstance())
    {
        m_Data = world->CreateVideoAudioData(channels == 2, f32(frequency));
    }
    if (clip != nullptr)
    {
        // From here the clip takes its time from this object, that is from m_Time as Update sets
        // it.
        clip->SetClock(this);
    }
}

CQuorlanAudioInterface::~CQuorlanAudioInterface()
{
    // The playing instance is stopped before the data it plays from is released.
    CKSoundWorld* world = CKSingleton<CKSoundWorld>::GetInstance();
    if (world != nullptr)
    {
        if (m_Instance != 0)
        {
            world->StopSound(m_Instance, 0);
        }
        if (m_Data != nullptr)
        {
            world->ReleaseSoundData(m_Data, true);
        }
    }
}

// Sizes here come in three units. At 48000 Hz in stereo a block is 960 samples, which is 1920
// bytes for the queue and 480 samples per channel in m_Pending. The buffer is emptied whether or
// not the queue took the block.
void CQuorlanAudioInterface::PushBlock()
{
    const u32 bytes = u32(m_Buffered) * 2;
    const bool accepted = m_Data != nullptr && (m_Channels == 2 ? m_Data->PushFrames(m_Buffer.data(), bytes)
                                                                : m_Data->PushBytes(m_Buffer.data(), bytes));
    // A block the queue refused never plays: only accepted ones are counted.
    if (accepted)
    {
        m_Pending += m_Buffered / m_Channels;
    }
    m_Buffered = 0;
}

void CQuorlanAudioInterface::Insert(const float* samples, int count)
{
    const s32 block = s32(GetBlockSamples());
    for (int i = 0; i < count; ++i)
    {
        if (m_Buffered < m_Capacity)
        {
            // Without the clamp a sample beyond full scale, such as 1.5, would not fit in 16 bits.
            const float v = std::max(-1.0f, std::min(1.0f, samples[i]));
            m_Buffer[size_t(m_Buffered++)] = s16(v * 32767.0f);
        }
        // Blocks go out as soon as they are full, and the rest waits for the next call: 1000
        // samples into an empty buffer with a block of 960 push one block and leave 40.
        if (block > 0 && m_Buffered == block)
        {
            PushBlock();
        }
    }
}

void CQuorlanAudioInterface::Update(float seconds)
{
    JxHost::Video::Clock::Update(seconds);
    CKSoundWorld* world = CKSingleton<CKSoundWorld>::GetInstance();
    // The sound starts with the clock: not while the clip is held paused.
    if (m_Instance == 0 && m_Data != nullptr && world != nullptr && !IsPaused())
    {
        // While the instance is 0 the start is tried again at the next update.
        m_Instance = world->PlaySoundData(m_Data, 1.0f, false);
    }
    const s32 queued = m_Data != nullptr ? s32(m_Data->GetQueuedSampleCount()) : 0;
    const s32 before = m_Played;
    // m_Pending is what was queued at the last update plus what was accepted since, so whatever
    // the queue no longer holds has been played. With 1440 pending and 960 still queued, 480 are
    // added to m_Played and 960 stay pending.
    m_Played += m_Pending - queued;
    m_Pending = queued;
    const double time = m_Rate > 0 ? double(m_Played) / double(m_Rate) : 0.0;
    AddDebugLine("Num samples played: %d", before);
    AddDebugLine("Playback time: %0.2f", time);
    const double duration = m_Clip != nullptr ? m_Clip->Duration() : time;
    // Replaces the time the base clock worked out from elapsed seconds, and holds it at the clip's
    // duration. At 48000 Hz, 24000 samples played make 0.5 seconds.
    m_Time = std::min(time, duration);
}

void CQuorlanAudioInterface::Pause()
{
    if (CKSoundWorld* world = CKSingleton<CKSoundWorld>::GetInstance())
    {
        world->PauseSound(m_Instance);
    }
    JxHost::Video::Clock::Pause();
}

void CQuorlanAudioInterface::Play()
{
    CKSoundWorld* world = CKSingleton<CKSoundWorld>::GetInstance();
    // There may be no sound to resume, either because Update has not started it yet or because the
    // sound world no longer has the instance.
    if (world != nullptr && m_Instance != 0 && world->GetInstance(m_Instance) != nullptr)
    {
        world->ResumeSound(m_Instance);
    }
    JxHost::Video::Clock::Play();
}

void CQuorlanAudioInterface::Seek(double seconds)
{
    // The unfinished block belongs to the old position and must not be joined to samples from the
    // new one.
    m_Buffered = 0;
    JxHost::Video::Clock::Seek(seconds);
}

JxHost::Video::AudioSink* CQuorlanAudioInterfaceFactory::Create(JxHost::Video::Clip* clip, int channels, int rate)
{
    return new CQuorlanAudioInterface(clip, channels, rate);
}

// ---- player interface ------------------------------------------------------------------

void CFMVPlayer::Play(const char* fileName, bool loop)
{
    char joined[NAME_SIZE];
    // A path that does not fit the buffer is refused rather than opened cut short.
    if (KStrFormatN(joined, sizeof joined, "%s%s", KGetDataRoot(), fileName != nullptr ? fileName : "") >=
        sizeof joined)
    {
        return;
    }
    // A request made during playback is ignored; the running video goes on.
    if (m_State == ePlaying)
    {
        return;
    }
    if (!KPathNormalize(joined, m_FileName, sizeof m_FileName, '\\'))
    {
        m_FileName[0] = 0;
        return;
    }
    // The state changes only once Open has succeeded, so a file that fails to open leaves the
    // player stopped and ready for another Play.
    if (Open(m_FileName, loop ? 1 : 0, 0))
    {
        m_State = ePlaying;
    }
}

// Does nothing unless a video plays, so calling it again is harmless. A clip opened through Open
// directly is not in the playing state and needs Close.
void CFMVPlayer::Stop()
{
    if (m_State != ePlaying)
    {
        return;
    }
    Close();
    m_State = eStopped;
    m_FileName[0] = 0;
}

void CFMVPlayer::FitRect(f32 w, f32 h, f32 screenW, f32 screenH, CKVector2* topLeft, CKVector2* size)
{
    f32 drawnW, drawnH;
    // The side that fills more of the screen sets the scale. A 640 x 480 video on 1920 x 1080
    // takes the else branch: 1440 x 1080, with its left edge at 240. A 1920 x 800 video takes the
    // full width and starts 140 down.
    if (h / screenH < w / screenW)
    {
        drawnW = screenW;
        drawnH = h * screenW / w;
    }
    else
    {
        drawnW = w * screenH / h;
        drawnH = screenH;
    }
    *size = CKVector2(drawnW, drawnH);
    *topLeft = CKVector2(screenW / 2 - drawnW / 2, screenH / 2 - drawnH / 2);
}

void CFMVPlayer::DrawFullScreen()
{
    f32 w = 0, h = 0;
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    // Sizes of zero are turned away here because FitRect divides by them.
    if (display == nullptr || !GetSize(&w, &h) || w <= 0 || h <= 0)
    {
        return;
    }
    CKVector2 at, size;
    FitRect(w, h, f32(display->GetWidth()), f32(display->GetHeight()), &at, &size);
    // Corners run clockwise from the top left.
    Draw(at, CKVector2(at.x + size.x, at.y), CKVector2(at.x + size.x, at.y + size.y), CKVector2(at.x, at.y + size.y),
         0xFFFFFFFFu, display, 1);
}

// ---- the player over the kit ------------------------------------------------------------

bool UploadVideoFrame(const JxHost::Video::Frame& frame, const Kavu::TTextureHandle& texture)
{
    Kavu::CTexture* target = texture.GetDescriptor() != nullptr ? texture.GetDescriptor()->GetOwnedTexture() : nullptr;
    // The copy below is one block sized from the frame, so the texture must match it exactly. A
    // frame of 1280 x 720 at 4 bytes per pixel is 3686400 bytes, with no padding between rows.
    if (target == nullptr || target->GetWidth() != u32(frame.Width()) || target->GetHeight() != u32(frame.Height()))
    {
        return false;
    }
    void* pixels = target->Lock();
    if (pixels == nullptr)
    {
        return false;
    }
    std::memcpy(pixels, frame.Pixels(), size_t(frame.Width()) * size_t(frame.Height()) * size_t(frame.BytesPerPixel()));
    target->Unlock();
    return true;
}

CFMVPlayerWin::CFMVPlayerWin()
    : m_Manager(new JxHost::Video::Manager(1)), m_Factory(new CQuorlanAudioInterfaceFactory())
{
    // The manager gets a plain pointer, so the factory has to outlive it; the destructor resets
    // them in that order.
    m_Manager->SetAudioFactory(m_Factory.get());
    // Videos are disk files under the data root (not package entries).
    m_Manager->SetFileOpener(
        [](const char* path) -> std::unique_ptr<JxHost::Video::DataSource>
        {
            char resolved[KFILE_MAX_PATH];
            if (path == nullptr || !KFileResolvePath(path, 0, resolved, sizeof resolved))
            {
                return nullptr;
            }
            return JxHost::Video::OpenFileSource(resolved);
        });
}

CFMVPlayerWin::~CFMVPlayerWin()
{
    Stop();
    // Stop closes only a playing video; this covers a clip opened without Play. Close can run
    // twice because it clears m_Clip.
    Close();
    m_Texture.Release();
    m_Manager.reset();
    m_Factory.reset();
}

bool CFMVPlayerWin::OpenWith(const char*, s32, s32)
{
    return false;
}

// Leaves the clip paused and waiting; Update starts it. m_Open is set last, so after a failure
// Update and Draw do nothing.
bool CFMVPlayerWin::Open(const char* path, s32, s32)
{
    m_FrameReady = false;
    m_Open = false;
    JxHost::Video::ClipOptions options;
    options.m_Precache = PRECACHE;
    m_Clip = m_Manager->CreateClip(path, options);
    if (m_Clip == nullptr)
    {
        return false;
    }
    // With restarting on, the clip would not reach the end that Update looks for.
    m_Clip->SetAutoRestart(false);
    m_Clip->Pause();
    m_Waiting = true;
    Kavu::CTexture* texture =
        m_Texture.GetDescriptor() != nullptr ? m_Texture.GetDescriptor()->GetOwnedTexture() : nullptr;
    // UploadVideoFrame refuses a texture of another size, so one that does not match the new clip
    // is replaced.
    if (texture != nullptr &&
        (texture->GetWidth() != u32(m_Clip->Width()) || texture->GetHeight() != u32(m_Clip->Height())))
    {
        m_Texture.Release();
        texture = nullptr;
    }
    if (texture == nullptr)
    {
        if (Kavu::CTextureManager* manager = Kavu::CTextureManager::GetInstance())
        {
            manager->CreateEmptyTexture("video_texture", true, u32(m_Clip->Width()), u32(m_Clip->Height()),
                                        Kavu::CTexture::eFormatXRGB32, &m_Texture);
        }
    }
    m_Open = true;
    return true;
}

void CFMVPlayerWin::Update(u32 elapsedMs)
{
    if (!m_Open)
    {
        return;
    }
    if (m_Waiting)
    {
        // A clip shorter than the pre-roll starts with what it has.
        const s32 need = std::min(START_FRAMES, m_Clip->TotalFrames());
        // The usual pre-roll is 10 frames, and a clip of 6 starts at 6. The test for ended
        // decoding lets a clip start even if fewer frames arrive than its total promised.
        if (m_Clip->ReadyCount() < need && !m_Clip->DecodingEnded())
        {
            return;
        }
        m_Waiting = false;
        m_Clip->Play();
        m_Started = true;
    }
    // Not reached during the pre-roll, so waiting for frames uses up none of the clip's time here.
    // The kit counts in seconds: 16 ms becomes 0.016.
    m_Manager->Update(f32(elapsedMs) / 1000.0f);
    if (JxHost::Video::Frame* frame = m_Clip->NextFrame())
    {
        if (UploadVideoFrame(*frame, m_Texture))
        {
            ++m_Uploads;
        }
        // The frame is given back after its pixels have been copied. One frame at most is taken
        // per update.
        m_Clip->PopFrame();
        m_FrameReady = true;
    }
    if (CGame* game = CGame::GetInstance())
    {
        char line[256];
        KStrFormatN(line, sizeof line, "name: %s, dropped: %d, displayed: %d, ready: %d, total: %d",
                    m_Clip->Name().c_str(), m_Clip->Dropped(), m_Clip->Displayed(), m_Clip->ReadyCount(),
                    m_Clip->TotalFrames());
        game->AddDebugLine(line);
    }
    // Frames dropped to keep up never count as displayed: the clip's end is
    // the kit's own.
    if (m_Clip->IsDone())
    {
        // Must stay the last step: Stop goes through Close, which destroys the clip and clears
        // m_Clip.
        Stop();
    }
}

// Two opposite corners are enough, as the picture is drawn as an upright rectangle; c1, c3 and the
// layer are not used.
void CFMVPlayerWin::Draw(const CKVector2& c0, const CKVector2&, const CKVector2& c2, const CKVector2&, u32 colour,
                         Kavu::CDisplay* display, s32)
{
    // Until a first frame has been taken the texture holds no picture, so nothing is drawn.
    if (!m_Open || !m_Started || !m_FrameReady || display == nullptr)
    {
        return;
    }
    Kavu::CSprite2D sprite;
    sprite.SetTexture(m_Texture);
    sprite.SetColour(colour);
    sprite.SetSize(c2.x - c0.x, c2.y - c0.y);
    // The sprite is placed by its centre: corners (240, 0) and (1680, 1080) give (960, 540).
    sprite.SetPosition(CKVector2((c0.x + c2.x) / 2, (c0.y + c2.y) / 2));
    sprite.SetBlendingMode(1);
    display->Begin2D();
    display->DrawSprite(sprite);
    display->End2D();
}

// Works in any state, including when nothing was opened. The clip goes back to the manager that
// created it, and the cleared pointer keeps a second call from destroying it again.
void CFMVPlayerWin::Close()
{
    m_FrameReady = false;
    m_Started = false;
    m_Open = false;
    m_Waiting = false;
    if (m_Clip != nullptr)
    {
        m_Clip->Stop();
        m_Manager->DestroyClip(m_Clip);
        m_Clip = nullptr;
    }
    m_Texture.Release();
}

// The size comes from the texture, so it is known from Open on, before any frame is shown. On
// false the outputs are left untouched.
bool CFMVPlayerWin::GetSize(f32* width, f32* height)
{
    Kavu::CTexture* texture =
        m_Texture.GetDescriptor() != nullptr ? m_Texture.GetDescriptor()->GetOwnedTexture() : nullptr;
    if (texture == nullptr)
    {
        return false;
    }
    *width = f32(texture->GetWidth());
    *height = f32(texture->GetHeight());
    return true;
}

} // namespace game
