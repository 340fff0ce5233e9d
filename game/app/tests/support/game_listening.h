// Listening to the program's sound in a test: the capture of the mixer's
// output that the test hook writes ("audio=CODE:MS:PATH", interleaved 32-bit
// float stereo at 48 kHz, the format of SDL's disk driver), read back and cut
// at the frames the run reports ("test run: audio CODE at FRAME", a state's
// first full update: time 0 of its recorded section), then measured:
// loudness and clipped samples, onsets (spectral flux) and the period they
// repeat at, energy per octave band, and whether a stretch of sound comes
// back in another (normalised cross-correlation). A stretch can be written
// as a 16-bit WAV file for sox or a listener (KeepWav: when the environment
// names a folder in JX_LISTENING_DIR).
//
// With dt= fixed, the capture is the same at every run: the mix is pulled a
// loop turn's time at a time, after channel passes that leave no stream
// waiting for its file.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace JxListening
{

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

inline size_t FrameAt(double seconds)
{
    return seconds <= 0.0 ? 0 : size_t(std::llround(seconds * kRate));
}

struct SCapture
{
    std::vector<float> m_Samples; // interleaved stereo

    size_t Frames() const { return m_Samples.size() / 2; }
    double Seconds() const { return double(Frames()) / kRate; }
    // Left and right averaged, frames [from, to) within the capture.
    std::vector<float> Mono(size_t from, size_t to) const
    {
        to = std::min(to, Frames());
        std::vector<float> out(to > from ? to - from : 0);
        const float* in = m_Samples.data() + 2 * from;
        float* o = out.data();
        for (size_t i = 0; i < out.size(); ++i)
            o[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
        return out;
    }
    std::vector<float> MonoSeconds(double from, double to) const { return Mono(FrameAt(from), FrameAt(to)); }
};

// False when the file does not open or holds no whole frame.
inline bool ReadCapture(const std::string& path, SCapture* out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frames = bytes.size() / (2 * sizeof(float));
    out->m_Samples.assign(frames * 2, 0.0f);
    if (frames != 0)
        std::copy(bytes.data(), bytes.data() + frames * 2 * sizeof(float),
                  reinterpret_cast<char*>(out->m_Samples.data()));
    return frames != 0;
}

// The frame of the capture at the n-th (from 0) first full update of a state
// the run reported; false when it did not report so many.
inline bool FindMarker(const std::string& output, const char* state, int occurrence, size_t* frame)
{
    const std::string line = std::string("test run: audio ") + state + " at ";
    size_t at = output.find(line);
    for (int i = 0; i < occurrence && at != std::string::npos; ++i)
        at = output.find(line, at + 1);
    unsigned long long value = 0;
    if (at == std::string::npos || std::sscanf(output.c_str() + at + line.size(), "%llu", &value) != 1)
        return false;
    *frame = size_t(value);
    return true;
}

inline double Rms(const std::vector<float>& x)
{
    double sum = 0.0;
    const float* v = x.data();
    for (size_t i = 0; i < x.size(); ++i)
        sum += double(v[i]) * v[i];
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

// dBFS of the RMS (a full-scale sine is -3); -200 for silence.
inline double RmsDb(const std::vector<float>& x)
{
    const double rms = Rms(x);
    return rms > 1e-10 ? 20.0 * std::log10(rms) : -200.0;
}

// Samples of either channel at or past the threshold: a clipping output
// flattens its peaks there.
inline size_t CountClipped(const SCapture& capture, float threshold = 0.999f)
{
    size_t count = 0;
    const float* v = capture.m_Samples.data();
    for (size_t i = 0; i < capture.m_Samples.size(); ++i)
        count += !(v[i] < threshold && v[i] > -threshold) ? 1 : 0;
    return count;
}

// In-place radix-2 FFT of re + i im; the size must be a power of two. (Plain
// arrays: test code compiles without optimisation, where std::complex's
// operators are calls.)
inline void Fft(std::vector<double>& realPart, std::vector<double>& imaginaryPart, bool inverse = false)
{
    const size_t n = realPart.size();
    double* re = realPart.data();
    double* im = imaginaryPart.data();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const size_t half = length / 2;
        const double angle = 2.0 * kPi / double(length) * (inverse ? 1.0 : -1.0);
        const double stepRe = std::cos(angle), stepIm = std::sin(angle);
        double wRe = 1.0, wIm = 0.0;
        for (size_t k = 0; k < half; ++k)
        {
            for (size_t i = k; i < n; i += length)
            {
                const size_t h = i + half;
                const double vRe = re[h] * wRe - im[h] * wIm, vIm = re[h] * wIm + im[h] * wRe;
                re[h] = re[i] - vRe;
                im[h] = im[i] - vIm;
                re[i] += vRe;
                im[i] += vIm;
            }
            const double next = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = next;
        }
    }
    if (inverse)
        for (size_t i = 0; i < n; ++i)
        {
            re[i] /= double(n);
            im[i] /= double(n);
        }
}

inline size_t PowerOfTwoAtLeast(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Magnitude spectra of Hann windows of `window` samples every `hop`.
inline std::vector<std::vector<double>> Spectrogram(const std::vector<float>& x, size_t window = 1024, size_t hop = 512)
{
    std::vector<std::vector<double>> frames;
    std::vector<double> hann(window), re(window), im(window);
    for (size_t i = 0; i < window; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(window));
    const float* in = x.data();
    for (size_t start = 0; start + window <= x.size(); start += hop)
    {
        for (size_t i = 0; i < window; ++i)
        {
            re[i] = in[start + i] * hann[i];
            im[i] = 0.0;
        }
        Fft(re, im);
        std::vector<double> magnitude(window / 2 + 1);
        double* m = magnitude.data();
        for (size_t k = 0; k < magnitude.size(); ++k)
            m[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        frames.push_back(std::move(magnitude));
    }
    return frames;
}

// Onset strength per hop: the log-compressed spectrum's rises, summed over
// the bins (a sound that starts, a beat's attack, raises it; a held tone
// does not).
inline std::vector<double> SpectralFlux(const std::vector<float>& x, size_t window = 1024, size_t hop = 512)
{
    const std::vector<std::vector<double>> spectra = Spectrogram(x, window, hop);
    std::vector<double> flux(spectra.size(), 0.0);
    for (size_t t = 1; t < spectra.size(); ++t)
    {
        const double* now = spectra[t].data();
        const double* before = spectra[t - 1].data();
        for (size_t k = 0; k < spectra[t].size(); ++k)
            flux[t] += std::max(0.0, std::log1p(100.0 * now[k]) - std::log1p(100.0 * before[k]));
    }
    return flux;
}

// The series' autocorrelation at lags 0..maxLag, its mean taken out and
// lag 0 scaled to 1 (all 0 for a constant series).
inline std::vector<double> Autocorrelation(const std::vector<double>& series, size_t maxLag)
{
    std::vector<double> ac(maxLag + 1, 0.0);
    if (series.empty())
        return ac;
    double mean = 0.0;
    for (double v : series)
        mean += v;
    mean /= double(series.size());
    for (size_t lag = 0; lag <= maxLag && lag < series.size(); ++lag)
        for (size_t i = lag; i < series.size(); ++i)
            ac[lag] += (series[i] - mean) * (series[i - lag] - mean);
    const double zero = ac[0];
    for (double& v : ac)
        v = zero > 0.0 ? v / zero : 0.0;
    return ac;
}

struct SPeriod
{
    double m_Seconds = 0.0;  // the lag of the strongest autocorrelation
    double m_Strength = 0.0; // its value, 1 for a series that repeats exactly
};

// Flux below this (summed over the bins of 1024-sample windows) is no onset:
// a steady tone's spectrum wavers that much from one hop to the next, where a
// note or a beat's attack rises by hundreds.
constexpr double kOnsetFloor = 5.0;

// The period between minSeconds and maxSeconds at which the onsets of x
// repeat best: the peak of their flux's autocorrelation in that range (the
// flux above kOnsetFloor), refined between its neighbours. A sound without
// onsets has strength 0; tones that beat against each other are onsets too.
inline SPeriod OnsetPeriod(const std::vector<float>& x, double minSeconds, double maxSeconds, size_t hop = 512)
{
    const double hopSeconds = double(hop) / kRate;
    const size_t low = size_t(std::floor(minSeconds / hopSeconds)), high = size_t(std::ceil(maxSeconds / hopSeconds));
    std::vector<double> flux = SpectralFlux(x, 1024, hop);
    for (double& v : flux)
        v = std::max(0.0, v - kOnsetFloor);
    const std::vector<double> ac = Autocorrelation(flux, high + 1);
    SPeriod best;
    size_t at = 0;
    for (size_t lag = std::max<size_t>(low, 1); lag <= high; ++lag)
    {
        if (ac[lag] > best.m_Strength)
        {
            best.m_Strength = ac[lag];
            at = lag;
        }
    }
    if (at == 0)
        return best;
    const double a = ac[at - 1], b = ac[at], c = ac[at + 1];
    const double curve = a - 2.0 * b + c;
    const double shift = curve < 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
    best.m_Seconds = (double(at) + shift) * hopSeconds;
    return best;
}

// Energy (the sum of squared magnitudes of the Hann-windowed spectra) in
// the octave bands [f, 2f) from 31.25 Hz up, the last one to 24 kHz.
constexpr size_t kOctaveBands = 10;
inline std::array<double, kOctaveBands> OctaveBandEnergy(const std::vector<float>& x, size_t window = 2048)
{
    std::array<double, kOctaveBands> bands{};
    const double binHz = double(kRate) / double(window);
    std::vector<int> bandOf(window / 2 + 1, -1);
    for (size_t k = 1; k < bandOf.size(); ++k)
    {
        const double hz = double(k) * binHz;
        bandOf[k] = hz < 31.25 ? -1 : std::min(int(kOctaveBands) - 1, int(std::floor(std::log2(hz / 31.25))));
    }
    for (const std::vector<double>& spectrum : Spectrogram(x, window, window / 2))
    {
        const double* m = spectrum.data();
        for (size_t k = 1; k < spectrum.size(); ++k)
            if (bandOf[k] >= 0)
                bands[size_t(bandOf[k])] += m[k] * m[k];
    }
    return bands;
}

// Band by band, the louder of a and b (what a stretch is compared with when
// it should stand out of several others).
inline std::array<double, kOctaveBands> LouderBands(const std::array<double, kOctaveBands>& a,
                                                    const std::array<double, kOctaveBands>& b)
{
    std::array<double, kOctaveBands> out{};
    for (size_t i = 0; i < kOctaveBands; ++i)
        out[i] = std::max(a[i], b[i]);
    return out;
}

// How many dB the loudest rise of one band from `before` to `after` is.
inline double LargestBandRiseDb(const std::array<double, kOctaveBands>& before,
                                const std::array<double, kOctaveBands>& after)
{
    double best = -200.0;
    for (size_t b = 0; b < kOctaveBands; ++b)
        best = std::max(best, 10.0 * std::log10((after[b] + 1e-9) / (before[b] + 1e-9)));
    return best;
}

// x differenced n times (y[i] = x[i] - x[i - 1]): the low notes that ring
// on under everything weigh less against the attacks and the high parts.
inline std::vector<float> Differenced(std::vector<float> x, int n)
{
    float* v = x.data();
    for (int k = 0; k < n && !x.empty(); ++k)
    {
        for (size_t i = x.size() - 1; i > 0; --i)
            v[i] -= v[i - 1];
        v[0] = 0.0f;
    }
    return x;
}

// How much of `part` comes back in `within`: the largest normalised
// cross-correlation over every shift of part inside within (1 when within
// holds part exactly, at any level; near 0 when nothing of it is there).
// Both are differenced `differences` times, then averaged down by
// `decimate`, which keeps it cheap. Twice differenced, a stretch of music
// still finds itself under other sounds (a loop playing on over the next
// page scores above 0.9 with the clicks of today's data) where the tones of
// a page that does not carry it score near 0.
inline double BestCorrelation(const std::vector<float>& part, const std::vector<float>& within, size_t decimate = 4,
                              int differences = 0)
{
    auto down = [decimate, differences](const std::vector<float>& raw)
    {
        const std::vector<float> x = Differenced(raw, differences);
        std::vector<double> out(x.size() / decimate, 0.0);
        const float* in = x.data();
        double* o = out.data();
        for (size_t i = 0; i < out.size(); ++i)
            for (size_t j = 0; j < decimate; ++j)
                o[i] += in[i * decimate + j] / double(decimate);
        return out;
    };
    const std::vector<double> p = down(part), w = down(within);
    if (p.empty() || w.size() < p.size())
        return 0.0;
    // The correlation at every shift at once: within's spectrum times the
    // conjugate of part's, transformed back.
    const size_t n = PowerOfTwoAtLeast(w.size() + p.size());
    std::vector<double> wRe(n, 0.0), wIm(n, 0.0), pRe(n, 0.0), pIm(n, 0.0);
    std::copy(w.begin(), w.end(), wRe.begin());
    std::copy(p.begin(), p.end(), pRe.begin());
    Fft(wRe, wIm);
    Fft(pRe, pIm);
    for (size_t i = 0; i < n; ++i)
    {
        const double re = wRe[i] * pRe[i] + wIm[i] * pIm[i];
        wIm[i] = wIm[i] * pRe[i] - wRe[i] * pIm[i];
        wRe[i] = re;
    }
    Fft(wRe, wIm, true);
    double partEnergy = 0.0;
    for (double v : p)
        partEnergy += v * v;
    // The energy of each stretch of within as long as part, kept running.
    const double* ws = w.data();
    const size_t length = p.size();
    double windowEnergy = 0.0;
    for (size_t i = 0; i < length; ++i)
        windowEnergy += ws[i] * ws[i];
    double best = 0.0;
    for (size_t shift = 0; shift + length <= w.size(); ++shift)
    {
        if (shift != 0)
            windowEnergy += ws[shift + length - 1] * ws[shift + length - 1] - ws[shift - 1] * ws[shift - 1];
        const double norm = std::sqrt(partEnergy * std::max(windowEnergy, 0.0));
        if (norm > 1e-12)
            best = std::max(best, wRe[shift] / norm);
    }
    return best;
}

// The frames [from, to) as a 16-bit stereo WAV file.
inline bool WriteWav16(const std::string& path, const SCapture& capture, size_t from, size_t to)
{
    to = std::min(to, capture.Frames());
    from = std::min(from, to);
    const uint32_t bytes = uint32_t((to - from) * 4);
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(2);
    put32(kRate);
    put32(kRate * 4);
    put16(4);
    put16(16);
    out.write("data", 4);
    put32(bytes);
    for (size_t i = 2 * from; i < 2 * to; ++i)
        put16(uint16_t(int16_t(std::lround(std::clamp(capture.m_Samples[i], -1.0f, 1.0f) * 32767.0f))));
    return bool(out);
}

// Writes the frames [from, to) as NAME.wav into the folder that
// JX_LISTENING_DIR names, if it does (to listen to what a test heard).
inline void KeepWav(const std::string& name, const SCapture& capture, size_t from, size_t to)
{
    const char* folder = std::getenv("JX_LISTENING_DIR");
    if (folder != nullptr && *folder != 0)
        WriteWav16(std::string(folder) + "/" + name + ".wav", capture, from, to);
}

} // namespace JxListening
