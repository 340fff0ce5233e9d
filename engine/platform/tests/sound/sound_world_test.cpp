// The sound world's device and mixing on the pulled mixer: device clamps,
// 2-D speaker levels and the stereo downmix, 3-D panning with the listener's
// orientation and Doppler, the low-pass filter, reverb sends, the data table
// and wave files that must not load.
#include "tests/support/sound_world_fixture.h"

#include "host/audio/mixer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace JxSoundTest;

namespace
{
// The offset from counts frames, not floats: 960 on stereo starts at index 1920 plus the channel.
// A range with no frames gives 0 and avoids a division by zero.
f64 Rms(const std::vector<f32>& out, int channels, int channel, size_t from = 0)
{
    f64 sum = 0;
    size_t n = 0;
    for (size_t i = from * channels + channel; i < out.size(); i += channels, ++n)
        sum += f64(out[i]) * out[i];
    return n != 0 ? std::sqrt(sum / n) : 0.0;
}

std::vector<s16> Stereo(u32 frames, s16 left, s16 right)
{
    std::vector<s16> s;
    for (u32 i = 0; i < frames; ++i)
    {
        s.push_back(left);
        s.push_back(right);
    }
    return s;
}

SWavSpec StereoSpec()
{
    SWavSpec spec;
    spec.m_Channels = 2;
    return spec;
}

// Opens no output of its own, because the tests need different channel counts and some need the
// opening to fail.
class SoundWorld : public CSoundWorldFixture
{
};
} // namespace

TEST_F(SoundWorld, DeviceChannelsAndRateAreClamped)
{
    struct SCase
    {
        int m_Channels, m_Rate;
        bool m_Ready;
        // What the world must report after clamping. One channel is refused; four fall to two and
        // eight to six; rates are held between 20000 and 48000.
        int m_OutChannels, m_OutRate;
    } cases[] = {
        {1, 48000, false, 0, 0},    {2, 44100, true, 2, 44100}, {4, 48000, true, 2, 48000},
        {8, 48000, true, 6, 48000}, {6, 96000, true, 6, 48000}, {2, 8000, true, 2, 20000},
    };
    for (const SCase& c : cases)
    {
        // Packs both inputs into one number for the trace: 2 channels at 44100 show as 2044100.
        SCOPED_TRACE(c.m_Channels * 1000000 + c.m_Rate);
        EXPECT_EQ(Open(c.m_Channels, c.m_Rate), c.m_Ready);
        EXPECT_EQ(m_World->IsReady(), c.m_Ready);
        if (!c.m_Ready)
            continue;
        EXPECT_EQ(m_World->GetOutputChannels(), c.m_OutChannels);
        EXPECT_EQ(m_World->GetSampleRate(), c.m_OutRate);
        // The mixer must run at the clamped rate as well. If it kept the requested one, the sounds
        // would play at the wrong speed.
        EXPECT_EQ(m_World->GetMixer()->GetRate(), c.m_OutRate);
    }
}

TEST_F(SoundWorld, WithoutDeviceNothingPlaysButTheListenerMoves)
{
    // A single output channel is refused, which gives a world without a device on any machine.
    ASSERT_FALSE(Open(1, 48000));
    CKSoundData* data = m_World->LoadSoundData("missing.wav", eSoundDataMemory);
    ASSERT_NE(data, nullptr); // a device-less world keeps data objects that hold nothing
    EXPECT_EQ(m_World->PlaySoundData(data, 1.0f, false), 0u);
    Tick(100, CKVector3(0, 0, 1), CKVector3(1, 0, 0), CKVector3(0, 0, 0));
    EXPECT_EQ(m_World->GetListenerVelocity(), CKVector3()); // the first update reports no velocity
    // One unit in 100 milliseconds is 10 units per second. The velocity comes from the positions
    // of two updates, which is why the first one had none to report.
    Tick(100, CKVector3(0, 0, 1), CKVector3(1, 0, 0), CKVector3(1, 0, 0));
    EXPECT_FLOAT_EQ(m_World->GetListenerVelocity().x, 10.0f);
    // The listener jumps four units in no time. The velocity must be zero here and not the result
    // of a division by zero.
    Tick(0, CKVector3(0, 0, 1), CKVector3(1, 0, 0), CKVector3(5, 0, 0));
    EXPECT_EQ(m_World->GetListenerVelocity(), CKVector3());
    // The order of the operands matters, since swapping them flips the sign of the cross product.
    EXPECT_EQ(m_World->GetListenerCross(), CKVector3(0, 0, 1).Cross(CKVector3(1, 0, 0)));
    // A set height replaces the y of the positions passed in later: 7 goes in and 3 comes out.
    m_World->SetListenerHeight(3.0f);
    Tick(10, CKVector3(0, 0, 1), CKVector3(1, 0, 0), CKVector3(5, 7, 1));
    EXPECT_EQ(m_World->GetListenerPosition(), CKVector3(5, 3, 1));
}

TEST_F(SoundWorld, SpeakerModesOnStereoAndSurroundOutput)
{
    // Mono holds 0.25; stereo holds left 0.25 and right 0.125. Bleeding
    // levels are the defaults: front 0.5, rear 0.4, low frequency 0.7. On a
    // stereo output the centre and rear bleeding fold into the front at no
    // more than the sound's own level (a stereo source feeds the centre with
    // both its channels).
    struct SCase
    {
        const char* m_Name;
        s32 m_Mode;
        int m_SourceChannels;
        int m_OutChannels;
        // In output order: front left, front right, centre, low frequency, rear left, rear right.
        // Values not listed are zero, and a stereo output uses only the first two.
        f32 m_Expect[6];
    } cases[] = {
        {"front_mono_stereo", eSpeakerFront, 1, 2, {0.25f, 0.25f}},
        {"front_mono_51", eSpeakerFront, 1, 6, {0.25f, 0.25f, 0, 0, 0, 0}},
        {"centre_mono_stereo", eSpeakerCentre, 1, 2, {0.25f, 0.25f}},
        {"centre_mono_51", eSpeakerCentre, 1, 6, {0.125f, 0.125f, 0.25f, 0, 0, 0}},
        {"centre_stereo_stereo", eSpeakerCentre, 2, 2, {0.21875f, 0.15625f}},
        {"centre_stereo_51", eSpeakerCentre, 2, 6, {0.25f, 0.125f, 0.1875f, 0, 0, 0}},
        {"surround_mono_stereo_loses_lfe", eSpeakerSurround, 1, 2, {0.25f, 0.25f}},
        {"surround_mono_51", eSpeakerSurround, 1, 6, {0.25f, 0.25f, 0, 0.175f, 0.1f, 0.1f}},
        {"surround_stereo_51", eSpeakerSurround, 2, 6, {0.25f, 0.125f, 0, 0.2625f, 0.1f, 0.05f}},
    };
    // Surround stereo on six channels: low frequency takes 0.7 of both channels, 0.7 * (0.25 +
    // 0.125) = 0.2625, and the rear 0.4 of its own side, 0.1 and 0.05. Centre stereo on two
    // channels: the left keeps three quarters of its own and gets a quarter of the other, 0.75 *
    // 0.25 + 0.25 * 0.125 = 0.21875.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        ASSERT_TRUE(Open(c.m_OutChannels));
        CKSoundData* data = c.m_SourceChannels == 1 ? LoadWav("mono.wav", Constant(4800, 8192))
                                                    : LoadWav("stereo.wav", Stereo(4800, 8192, 4096), StereoSpec());
        ASSERT_NE(data, nullptr);
        data->SetSpeakerMode(c.m_Mode);
        ASSERT_NE(m_World->PlaySoundData(data, 1.0f, false), 0u);
        std::vector<f32> out = Pull(480);
        for (int ch = 0; ch < c.m_OutChannels; ++ch)
            EXPECT_FLOAT_EQ(out[size_t(100) * c.m_OutChannels + ch], c.m_Expect[ch]) << "channel " << ch;
    }
}

// A full-scale sine in every speaker mode on a stereo output: the fold-down
// of centre and rear into the front keeps the peak at the sound's own (a
// surround sound's rear bleeding once added 40 % and the master clipped it).
TEST_F(SoundWorld, StereoFoldDownKeepsAFullScaleSoundWithinFullScale)
{
    std::vector<s16> sine;
    // The sine reaches 32767, the largest positive 16-bit sample, so there is practically no
    // headroom: any gain above 1 on the way to the output would show.
    for (u32 i = 0; i < 4800; ++i)
        sine.push_back(s16(std::lround(32767.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 48000.0))));
    for (s32 mode : {eSpeakerFront, eSpeakerCentre, eSpeakerSurround})
    {
        for (int channels : {1, 2})
        {
            SCOPED_TRACE(mode * 10 + channels);
            ASSERT_TRUE(Open(2));
            std::vector<s16> samples;
            // Both channels of the stereo version carry the same samples. They add up in phase
            // when folded together, which is the hardest case for the peak.
            for (s16 v : sine)
                samples.insert(samples.end(), size_t(channels), v);
            SWavSpec spec;
            spec.m_Channels = u16(channels);
            spec.m_Rate = 48000;
            CKSoundData* data = LoadWav("sine.wav", samples, spec);
            ASSERT_NE(data, nullptr);
            data->SetSpeakerMode(mode);
            ASSERT_NE(m_World->PlaySoundData(data, 1.0f, false), 0u);
            const std::vector<f32> out = Pull(4800);
            f32 peak = 0.0f;
            for (f32 v : out)
                peak = std::max(peak, std::fabs(v));
            // The source peaks at 32767 / 32768, about 0.99997. The narrow window fails when the
            // fold-down makes the sound quieter, and the second check when it goes above full
            // scale.
            EXPECT_NEAR(peak, 1.0f, 0.002f);
            EXPECT_LE(peak, 1.0f);
        }
    }
}

TEST_F(SoundWorld, PositionalSoundsFollowTheListenerOrientation)
{
    ASSERT_TRUE(Open(2));
    CKSoundData* data = LoadWav("mono.wav", Constant(48000, 16384));
    ASSERT_NE(data, nullptr);
    CKSoundPlayParams params;
    params.m_MinDistance = 100.0f; // no attenuation: only the panning is measured
    params.m_MaxDistance = 200.0f;
    struct SCase
    {
        const char* m_Name;
        // Points to the listener's right. An emitter along it is louder on the right, and turning
        // it from +z to -z moves the same emitter to the left.
        CKVector3 m_Side;
        CKVector3 m_Emitter;
        int m_Louder; // 0 left, 1 right, -1 equal
    } cases[] = {
        {"ahead", CKVector3(0, 0, 1), CKVector3(5, 0, 0), -1},
        {"on_the_side", CKVector3(0, 0, 1), CKVector3(0, 0, 5), 1},
        {"listener_turned", CKVector3(0, 0, -1), CKVector3(0, 0, 5), 0},
        {"other_side", CKVector3(0, 0, 1), CKVector3(0, 0, -5), 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // The orientation is set before the sound starts, so its first levels are already computed
        // for this case. The tick after the start updates them once more.
        Tick(16, c.m_Side);
        u32 h = m_World->PlaySound(params, &c.m_Emitter, data);
        ASSERT_NE(h, 0u);
        Tick(16, c.m_Side);
        // The first block is thrown away, so a change of level at the start is not measured. Index
        // 200 and 201 are then the left and right of frame 100.
        Pull(480);
        std::vector<f32> out = Pull(480);
        f32 l = out[200], r = out[201];
        // Constant power: the half-scale sample's power is kept across the pair.
        EXPECT_NEAR(l * l + r * r, 0.25f, 1e-4f);
        if (c.m_Louder < 0)
            EXPECT_NEAR(l, r, 1e-5f);
        else
            EXPECT_GT(c.m_Louder == 1 ? r - l : l - r, 0.4f);
        m_World->StopSound(h, 0);
        // Flushes the stopped sound out of the mixer, so that it can't add to the next case.
        Pull(480);
    }
}

TEST_F(SoundWorld, SurroundPanningLowFrequencyAndDoppler)
{
    ASSERT_TRUE(Open(6, 48000, true));
    Tick(16);
    CKSoundMixLevels levels;
    // Levels are computed without playing a sound, which lets the speakers be checked one by one
    // for a given place.
    m_World->Compute3DLevels(CKVector3(-5, 0, 0), CKVector3(), 1.0f, 1.0f, levels);
    EXPECT_GT(levels.m_Speakers[CKSoundMixLevels::eRL], 0.5f); // behind: the rear pair
    EXPECT_NEAR(levels.m_Speakers[CKSoundMixLevels::eRL], levels.m_Speakers[CKSoundMixLevels::eRR], 1e-5f);
    EXPECT_NEAR(levels.m_Speakers[CKSoundMixLevels::eFL], 0.0f, 1e-5f);
    EXPECT_EQ(levels.m_Speakers[CKSoundMixLevels::eLFE], 0.0f); // beyond 0.25 units
    EXPECT_FLOAT_EQ(levels.m_Send, 0.5f);
    // At 0.1 units the emitter is inside the range where the low frequency speaker joins in.
    m_World->Compute3DLevels(CKVector3(0.1f, 0, 0), CKVector3(), 1.0f, 1.0f, levels);
    EXPECT_GT(levels.m_Speakers[CKSoundMixLevels::eLFE], 0.0f);

    // An emitter coming at the listener at 10 units per second plays higher.
    CKSoundData* data = LoadWav("mono.wav", Constant(48000, 16384));
    CKSoundPlayParams params;
    params.m_MinDistance = 100.0f;
    params.m_MaxDistance = 200.0f;
    params.m_Pitch = 1.25f;
    CKVector3 at(10, 0, 0);
    u32 h = m_World->PlaySound(params, &at, data);
    ASSERT_NE(h, 0u);
    // Moving from 10 to 9 within the 100 milliseconds of the next tick makes -10 units per second.
    // The position must be set before that tick, which works out the velocity.
    m_World->SetSoundPosition(h, CKVector3(9, 0, 0));
    Tick(100);
    auto* instance = static_cast<CKSoundInstanceMemoryXA2*>(m_World->GetInstance(h));
    EXPECT_FLOAT_EQ(instance->GetVelocity().x, -10.0f);
    // With sound at 343.5 units per second and an approach at 10, the factor is 343.5 / 333.5,
    // about 1.03. It multiplies the sound's own pitch of 1.25, giving about 1.2875.
    EXPECT_NEAR(instance->GetVoice()->GetFrequencyRatio(), 1.25f * 343.5f / 333.5f, 1e-4f);
    // Without a new position the velocity falls back to zero, so the ratio returns to the plain
    // pitch.
    Tick(100); // standing still again
    EXPECT_NEAR(instance->GetVoice()->GetFrequencyRatio(), 1.25f, 1e-6f);
}

TEST_F(SoundWorld, FilterCutoffOnTheFilteredSubmix)
{
    ASSERT_TRUE(Open(2));
    CKSoundData* data = LoadWav("high.wav", WavSine(9600, 1, 48000, 12000, 0.5));
    ASSERT_NE(data, nullptr);
    // Plays the tone once with the given cutoff and returns 4800 of its 9600 frames, so the source
    // never runs dry. Stopping and pulling once more keeps the end of one run out of the next.
    auto play = [&](f32 hz, bool sends)
    {
        m_World->SetFilterCutoff(hz);
        CKSoundPlayParams params;
        params.m_EffectSends = sends ? 1 : 0;
        m_World->PlaySound(params, nullptr, data);
        std::vector<f32> out = Pull(4800);
        m_World->StopAll();
        Pull(480);
        return out;
    };
    std::vector<f32> open0 = play(0.0f, true);
    std::vector<f32> open20k = play(20000.0f, true);
    // Compared for exact equality, so a cutoff of 0 must mean open and not a filter closed down to
    // 0 Hz.
    EXPECT_TRUE(open0 == open20k); // both leave the filter fully open
    // The first 960 frames are left out so that the filter can settle. A sine of amplitude 0.5 has
    // a level of about 0.354, well above the 0.3 asked for.
    f64 full = Rms(open0, 2, 0, 960);
    EXPECT_GT(full, 0.3);
    f64 filtered = Rms(play(2000.0f, true), 2, 0, 960);
    EXPECT_LT(filtered, full / 4); // at least 12 dB down
    EXPECT_EQ(m_World->GetFilterCutoff(), 2000.0f);
    // Sounds without effect sends go to the main submix, past the filter.
    EXPECT_NEAR(Rms(play(2000.0f, false), 2, 0, 960), full, 1e-6);
}

TEST_F(SoundWorld, ReverbSendsAndEffectsSwitch)
{
    ASSERT_TRUE(Open(2));
    CKSoundData* data = LoadWav("burst.wav", Constant(2400, 16384));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(m_World->GetReverbVoice(0)->GetVolume(), 0.0f); // effects start off
    // The burst lasts 2400 frames and twice that is pulled before measuring, so whatever is still
    // heard afterwards comes from the reverb.
    auto tail = [&](bool effects)
    {
        m_World->EnableEffects(effects);
        CKSoundPlayParams params;
        params.m_ReverbSlot = 0;
        EXPECT_NE(m_World->PlaySound(params, nullptr, data), 0u);
        Pull(4800);
        Tick(16);
        std::vector<f32> after = Pull(9600); // the dry sound ended long ago
        return Rms(after, 2, 0);
    };
    // Exactly zero: with effects off the reverb voice has no volume, so not even a faint tail may
    // come through.
    EXPECT_EQ(tail(false), 0.0);
    EXPECT_GT(tail(true), 1e-4);
    EXPECT_EQ(m_World->GetReverbVoice(0)->GetVolume(), 1.0f);
    // A volume set by hand serves as a marker. If enabling effects a second time applied the
    // volumes again, it would jump back to 1.
    m_World->GetReverbVoice(0)->SetVolume(0.5f);
    m_World->EnableEffects(true); // unchanged: nothing is pushed again
    EXPECT_EQ(m_World->GetReverbVoice(0)->GetVolume(), 0.5f);

    // The default reverb slot stands in for -2 when parameters are applied.
    m_World->SetDefaultReverbSlot(2);
    u32 h = m_World->PlaySoundData(data, 1.0f, false);
    auto* instance = static_cast<CKSoundInstanceMemoryXA2*>(m_World->GetInstance(h));
    EXPECT_EQ(instance->GetParams().m_ReverbSlot, 2);
    EXPECT_EQ(instance->GetSends().m_Reverb, m_World->GetReverbVoice(2));
    // One send goes to the main target and one to the reverb voice of slot 2. The main target is
    // the filtered submix even though no effect sends were asked for by hand.
    EXPECT_EQ(instance->GetSends().m_Count, 2u);
    EXPECT_EQ(instance->GetSends().m_Main, m_World->GetFilteredSubmix());
}

TEST_F(SoundWorld, PresetsAreClampedAndConverted)
{
    ASSERT_TRUE(Open(2));
    CKSoundReverbPreset preset;
    preset.m_DecayTime = 0.0f;
    // Converts to the largest 32-bit value, so an unsigned field given -1 must end at its upper
    // limit of 5 and not wrap to a small number.
    preset.m_EarlyReflectionPatternLeft = u32(-1);
    preset.m_Room = 2.0f;
    m_World->SetReverbPreset(1, preset);
    const CKSoundReverbPreset* stored = m_World->GetReverbPreset(1);
    ASSERT_NE(stored, nullptr);
    EXPECT_FLOAT_EQ(stored->m_DecayTime, 0.1f);
    EXPECT_EQ(stored->m_EarlyReflectionPatternLeft, 5u);
    EXPECT_EQ(stored->m_Room, 1.0f);
    // -2 is not a slot of its own but stands for the default one. It gives null until a default is
    // set and then the very preset stored in that slot.
    EXPECT_EQ(m_World->GetReverbPreset(-2), nullptr); // no default slot yet
    m_World->SetDefaultReverbSlot(1);
    EXPECT_EQ(m_World->GetReverbPreset(-2), stored);
    CKSoundEchoPreset echo;
    echo.m_Delay = 5000.0f;
    m_World->SetEchoPreset(0, echo);
    EXPECT_EQ(m_World->GetEchoPreset(0)->m_Delay, 2000.0f);
    EXPECT_EQ(KSoundGainToMillibels(1.0f), 0);
    // Millibels are 2000 times the base-10 logarithm of the gain: half gives -602.06, rounded to
    // -602. Silence has no logarithm and takes the floor of -10000. Converting -602 back gives
    // 0.500035, so a round trip is close but not exact.
    EXPECT_EQ(KSoundGainToMillibels(0.5f), -602);
    EXPECT_EQ(KSoundGainToMillibels(0.0f), -10000);
    EXPECT_NEAR(KSoundMillibelsToGain(-602), 0.500035f, 1e-6f);
}

TEST_F(SoundWorld, AdpcmSoundsPlayCloseToTheirSource)
{
    ASSERT_TRUE(Open(2));
    struct SCase
    {
        u16 m_Channels;
        u16 m_BlockAlign;
        // Mono blocks of 256 bytes and stereo blocks of 512 both hold 500 frames, so 1100 frames
        // make two full blocks and one of 100. Blocks of 1024 mono hold 2036, which leaves 928 of
        // the 5000.
        u32 m_Frames; // with a short last block
    } cases[] = {{1, 256, 1100}, {2, 512, 1100}, {1, 1024, 5000}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Channels * 10000 + c.m_BlockAlign);
        SWavSpec spec;
        spec.m_Encoding = EWavEncoding::MsAdpcm;
        spec.m_Channels = c.m_Channels;
        spec.m_BlockAlign = c.m_BlockAlign;
        std::vector<s16> source = WavSine(c.m_Frames, c.m_Channels, 48000, 440, 0.5);
        CKSoundData* data = LoadWav("adpcm.wav", source, spec);
        ASSERT_NE(data, nullptr);
        u32 h = m_World->PlaySoundData(data, 1.0f, false);
        ASSERT_NE(h, 0u);
        // Rounded up to whole blocks of 480, so the sound is played out completely: 1100 frames
        // become 1440.
        std::vector<f32> out = Pull((c.m_Frames + 479) / 480 * 480);
        f64 error = 0, signal = 0;
        for (u32 i = 0; i < c.m_Frames; ++i)
        {
            for (u16 ch = 0; ch < c.m_Channels; ++ch)
            {
                f64 want = source[size_t(i) * c.m_Channels + ch] / 32768.0;
                // The output is stereo even for a mono source, so its frames are two floats apart.
                // A mono sound is compared on the left speaker only.
                f64 got = out[size_t(i) * 2 + (c.m_Channels == 2 ? ch : 0)];
                error += (got - want) * (got - want);
                signal += want * want;
            }
        }
        // ADPCM loses detail, so the samples can't be compared one by one. 30 dB means that the
        // error holds less than a thousandth of the signal's power.
        EXPECT_GT(10 * std::log10(signal / error), 30.0); // signal-to-noise in dB
        Tick(16);
        EXPECT_EQ(m_World->GetInstance(h), nullptr); // it ended after its frames
        m_World->ReleaseSoundData(data, true);
    }
}

TEST_F(SoundWorld, DataTableSharesByPathAndKind)
{
    ASSERT_TRUE(Open(2));
    WriteWav("tone.wav", Constant(4800, 100));
    // Only tone.wav exists. Asking for Tone.ogg must find it with the extension replaced, and
    // TONE.WAV must lead to the same entry, so the table ignores both letter case and the
    // extension asked for.
    std::string ogg = m_Folder + "Tone.ogg";
    std::string wav = m_Folder + "TONE.WAV";
    CKSoundData* a = m_World->LoadSoundData(ogg.c_str(), eSoundDataMemory);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetName(), "Tone");
    CKSoundData* b = m_World->LoadSoundData(wav.c_str(), eSoundDataMemory);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetReferenceCount(), 2);
    // The same path as a stream is an entry of its own, because memory and stream data are not
    // interchangeable.
    CKSoundData* stream = m_World->LoadSoundData(ogg.c_str(), eSoundDataStream);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(stream, a);
    EXPECT_EQ(m_World->GetSoundDataCount(), 2u);
    EXPECT_NE(m_World->PlaySoundData(stream, 1.0f, false), 0u); // on a stream channel

    m_World->ReleaseSoundData(a, false);
    EXPECT_EQ(a->GetReferenceCount(), 1);
    // The last release keeps the data while an instance still plays it.
    u32 h = m_World->PlaySoundData(a, 1.0f, false);
    ASSERT_NE(h, 0u);
    m_World->ReleaseSoundData(a, false);
    EXPECT_EQ(m_World->GetSoundDataCount(), 2u);
    // The sound has 4800 frames. The extra block takes the mixer past its end, and the tick then
    // removes the instance together with its data.
    Pull(4800 + 480);
    Tick(16);
    EXPECT_EQ(m_World->GetInstance(h), nullptr);
    EXPECT_EQ(m_World->GetSoundDataCount(), 1u); // the instance took it with it

    // With stop-instances the sound stops at once and the data goes.
    CKSoundData* c = m_World->LoadSoundData(wav.c_str(), eSoundDataMemory);
    ASSERT_NE(c, nullptr);
    // Looped, so it would never end by itself: only the release can have stopped it. The table
    // count of 1 that remains is the stream entry.
    h = m_World->PlaySoundData(c, 1.0f, true);
    m_World->ReleaseSoundData(c, true);
    EXPECT_EQ(m_World->GetInstance(h), nullptr);
    EXPECT_EQ(m_World->GetSoundDataCount(), 1u);
    EXPECT_EQ(Pull(480)[0], 0.0f);
}

TEST_F(SoundWorld, BadWaveFilesDoNotLoad)
{
    ASSERT_TRUE(Open(2));
    std::vector<u8> good;
    ASSERT_TRUE(WavWrite(SWavSpec(), Constant(100, 1000), good));
    // Overwrites bytes in a copy of the good file, so each case differs from a playable file in
    // one field only. The offsets are those of a plain 44-byte header: 20 format, 22 channels, 24
    // rate, 32 block size, 34 bits, 40 data size.
    auto patched = [&](size_t at, std::vector<u8> bytes)
    {
        std::vector<u8> b = good;
        std::memcpy(b.data() + at, bytes.data(), bytes.size());
        return b;
    };
    std::vector<u8> adpcm;
    SWavSpec adpcmSpec;
    adpcmSpec.m_Encoding = EWavEncoding::MsAdpcm;
    ASSERT_TRUE(WavWrite(adpcmSpec, Constant(1000, 1000), adpcm));
    std::vector<u8> bigBlocks = adpcm;
    // Bytes 38 and 39 then read 0x7FFF, or 32767 samples in a block. Trusting that number would
    // make the decoder read and write far outside a block.
    bigBlocks[38] = 0xFF; // samples per block beyond what a block holds
    bigBlocks[39] = 0x7F;
    std::vector<u8> noCoefficients = adpcm;
    // Byte 40 is the low byte of the number of coefficient pairs. With none, the predictor index
    // in a block has nothing to point to.
    noCoefficients[40] = 0;
    struct SCase
    {
        const char* m_Name;
        std::vector<u8> m_Bytes;
    } cases[] = {
        {"unknown_format", patched(20, {0x55, 0})},
        {"float_format", patched(20, {3, 0})},
        {"zero_channels", patched(22, {0, 0})},
        {"zero_rate", patched(24, {0, 0, 0, 0})},
        {"rate_the_mixer_cannot_play", patched(24, {0xF4, 0x01, 0, 0})},
        {"zero_block_align", patched(32, {0, 0})},
        {"block_align_mismatch", patched(32, {3, 0})},
        {"twelve_bits", patched(34, {12, 0})},
        {"data_past_the_end", patched(40, {0xE8, 0x03, 0, 0})},
        {"huge_data", patched(40, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"empty_data", patched(40, {0, 0, 0, 0})},
        {"truncated", std::vector<u8>(good.begin(), good.begin() + 30)},
        {"adpcm_block_geometry", bigBlocks},
        {"adpcm_no_coefficients", noCoefficients},
        {"not_riff", std::vector<u8>(64, 'x')},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::string path = Write(std::string(c.m_Name) + ".wav", c.m_Bytes);
        EXPECT_EQ(m_World->LoadSoundData(path.c_str(), eSoundDataMemory), nullptr);
        // A refused file must not leave an entry behind, or a later load of the same path would
        // find it.
        EXPECT_EQ(m_World->GetSoundDataCount(), 0u);
    }
    EXPECT_EQ(m_World->LoadSoundData((m_Folder + "absent.wav").c_str(), eSoundDataMemory), nullptr);
    // The two unpatched files do load, which shows that the refusals above come from the patches
    // and not from the writer or the folder.
    EXPECT_NE(m_World->LoadSoundData(Write("good.wav", good).c_str(), eSoundDataMemory), nullptr);
    EXPECT_NE(m_World->LoadSoundData(Write("adpcm_good.wav", adpcm).c_str(), eSoundDataMemory), nullptr);
    EXPECT_EQ(m_World->GetSoundDataCount(), 2u);
}

TEST_F(SoundWorld, PlaysOnTheAudioDevice)
{
    // The SDL output (the dummy driver in CI) pulls the mix on its own thread.
    m_World.reset(new CKSoundWorldXA2());
    ASSERT_TRUE(m_World->Init());
    CKSoundData* data = LoadWav("device.wav", Constant(48000, 8192));
    ASSERT_NE(data, nullptr);
    // Looped so that the instance, whose pointer is used in the loop below, can't end while the
    // test waits for the device.
    u32 h = m_World->PlaySoundData(data, 1.0f, true);
    ASSERT_NE(h, 0u);
    auto* instance = static_cast<CKSoundInstanceMemoryXA2*>(m_World->GetInstance(h));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Nothing is pulled here: the count can rise only when the device asks for sound. The time
    // limit keeps a device that never starts from hanging the test.
    while (instance->GetVoice()->GetState().m_FramesPlayed == 0 && std::chrono::steady_clock::now() < deadline)
    {
        Tick(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(instance->GetVoice()->GetState().m_FramesPlayed, 0u);
    m_World->StopAll();
    m_World->Shutdown();
    EXPECT_FALSE(m_World->IsReady());
}
