// Full-screen video: game::CFMVPlayer, the player interface the states call
// (play a file once, update, draw fitted to the screen, stop), and
// game::CFMVPlayerWin, the player over the video kit. The player owns the
// process's one video manager, which the video textures use too, and the
// factory of the audio interfaces that push a clip's sound into the sound
// world and drive the clip's clock from the sound actually played.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"
#include "kavu/texture/kavu_texture_manager.h"

#include "host/video/video.h"

#include <memory>
#include <vector>

class CKSoundDirectData;

namespace Kavu
{
class CDisplay;
}

namespace game
{

// A clip's sound: float samples from the kit converted to 16-bit blocks of
// 10 ms pushed into the sound world's video stream; the clip's clock is the
// sound actually played.
class CQuorlanAudioInterface : public JxHost::Video::AudioSink, public JxHost::Video::Clock
{
public:
    CQuorlanAudioInterface(JxHost::Video::Clip* clip, s32 channels, s32 frequency);
    ~CQuorlanAudioInterface() override;

    void Insert(const float* samples, int count) override;
    void Update(float seconds) override;
    void Pause() override;
    void Play() override;
    void Seek(double seconds) override;

    // Samples in one block: 10 ms of every channel.
    u32 GetBlockSamples() const { return u32(m_Rate) * u32(m_Channels) / 100; }
    s32 GetCapacity() const { return m_Capacity; }
    s32 GetBuffered() const { return m_Buffered; }
    s32 GetPlayed() const { return m_Played; }
    s32 GetPending() const { return m_Pending; }
    u32 GetSoundHandle() const { return m_Instance; }
    CKSoundDirectData* GetSoundData() const { return m_Data; }

private:
    void PushBlock();

    CKSoundDirectData* m_Data = nullptr;
    u32 m_Instance = 0;
    s32 m_Capacity;
    s32 m_Buffered = 0;
    s32 m_Played = 0;
    std::vector<s16> m_Buffer;
    s32 m_Pending = 0;
};

class CQuorlanAudioInterfaceFactory : public JxHost::Video::AudioSinkFactory
{
public:
    JxHost::Video::AudioSink* Create(JxHost::Video::Clip* clip, int channels, int rate) override;
};

class CFMVPlayer : public CKSingleton<CFMVPlayer>
{
public:
    enum EState : s32
    {
        eStopped = 0,
        ePlaying = 1,
    };
    static constexpr u32 NAME_SIZE = 260;

    CFMVPlayer() = default;
    ~CFMVPlayer() override = default;
    CFMVPlayer(const CFMVPlayer&) = delete;
    CFMVPlayer& operator=(const CFMVPlayer&) = delete;

    virtual void Draw(const CKVector2& c0, const CKVector2& c1, const CKVector2& c2, const CKVector2& c3, u32 colour,
                      Kavu::CDisplay* display, s32 layer)
    {
        (void)c0, (void)c1, (void)c2, (void)c3, (void)colour, (void)display, (void)layer;
    }
    virtual void Update(u32 elapsedMs) { (void)elapsedMs; }
    virtual bool OpenWith(const char* path, s32 a, s32 b) = 0;
    virtual bool Open(const char* path, s32 a, s32 b) = 0;
    virtual void Close() = 0;
    virtual bool GetSize(f32* width, f32* height) = 0;

    // Plays the file (under the data root) when nothing plays; full-screen
    // videos play once whatever loop says.
    void Play(const char* fileName, bool loop);
    void Stop();
    void DrawFullScreen();
    bool IsPlaying() const { return m_State == ePlaying; }
    const char* GetFileName() const { return m_FileName; }

    // The rectangle a video of w x h takes on a W x H screen: fitted, aspect
    // kept, centred (bars where the shapes differ).
    static void FitRect(f32 w, f32 h, f32 screenW, f32 screenH, CKVector2* topLeft, CKVector2* size);

protected:
    EState m_State = eStopped;
    char m_FileName[NAME_SIZE] = {};
};

class CFMVPlayerWin : public CFMVPlayer
{
public:
    static constexpr s32 PRECACHE = 16;
    static constexpr s32 START_FRAMES = 10;

    CFMVPlayerWin();
    ~CFMVPlayerWin() override;

    void Draw(const CKVector2& c0, const CKVector2& c1, const CKVector2& c2, const CKVector2& c3, u32 colour,
              Kavu::CDisplay* display, s32 layer) override;
    void Update(u32 elapsedMs) override;
    bool OpenWith(const char* path, s32 a, s32 b) override;
    bool Open(const char* path, s32 a, s32 b) override;
    void Close() override;
    bool GetSize(f32* width, f32* height) override;

    JxHost::Video::Manager* GetManager() const { return m_Manager.get(); }
    JxHost::Video::Clip* GetClip() const { return m_Clip; }
    bool IsStarted() const { return m_Started; }
    bool IsFrameReady() const { return m_FrameReady; }
    bool IsWaiting() const { return m_Waiting; }
    const Kavu::TTextureHandle& GetTexture() const { return m_Texture; }
    u32 GetUploadCount() const { return m_Uploads; }

private:
    bool m_Started = false;
    bool m_FrameReady = false;
    bool m_Open = false;
    std::unique_ptr<JxHost::Video::Manager> m_Manager;
    JxHost::Video::Clip* m_Clip = nullptr;
    std::unique_ptr<CQuorlanAudioInterfaceFactory> m_Factory;
    Kavu::TTextureHandle m_Texture;
    bool m_Waiting = false;
    u32 m_Uploads = 0;
};

// Copies a decoded frame into a texture of the same size (B, G, R, X rows);
// false when there is no texture or the sizes differ.
bool UploadVideoFrame(const JxHost::Video::Frame& frame, const Kavu::TTextureHandle& texture);

} // namespace game
