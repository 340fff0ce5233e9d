/*
 * Renders a text recipe to mono floats. SynthRender has Parse split the text at its bars into one
 * SGlobals and a list of SLayer, settles the length, and calls RenderInstance for each start of
 * each layer; these all add into one shared mix. Echo, the loop's cross-fade and the scaling to
 * the peak then run over the whole mix in that order, each on the result of the step before. Noise
 * is seeded from the recipe's seed, the layer and the repeat, so a recipe gives the same samples
 * each time.
 */
#include "wav/wav_synth.h"

#include "cli/tool_cli.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// exp(-6.9) is 60 dB down: the decay's end.
constexpr double kDecay60 = 6.9077552789821;

enum class EWave
{
    Sine,
    Tri,
    Saw,
    Square,
    Pulse,
    Noise,
    Pink,
};

// A value that goes from one end to the other; a single value is stored as both ends.
struct SSweep
{
    bool m_On = false;
    double m_From = 0, m_To = 0;

    // Moves by equal ratios in equal times: 200 to 800 is at 400 halfway. Both ends have to be
    // above 0, which the ranges in ParseSweep and SynthParsePitch ensure.
    double At(double p) const { return m_From * std::pow(m_To / m_From, p); }
};

// One layer's settings, times in milliseconds. A field that starts at -1 means "not given"; the
// parser takes no negative number for it, so the mark cannot be typed in.
struct SLayer
{
    EWave m_Wave = EWave::Sine;
    SSweep m_Pitch;
    // Shapes the pitch sweep alone; the filter sweeps go through SSweep::At whatever the curve.
    bool m_Exp = true;
    double m_SweepMs = -1;
    double m_Start = 0, m_Len = -1;
    // With neither a decay nor a sustain level the sound stays at full level from the attack to
    // the release.
    double m_A = 1, m_H = 0, m_D = -1, m_S = -1, m_R = 5;
    double m_Gain = 1;
    SSweep m_Lp, m_Hp, m_Bp;
    double m_Q = 0.707;
    double m_VibHz = 0, m_VibDepth = 0, m_TremHz = 0, m_TremDepth = 0;
    double m_FmRatio = 0, m_FmIndex = 0;
    double m_Duty = 0.5, m_Drive = 0, m_Crush = 0;
    // 0 plays the layer once. Each further start is multiplied by m_RepGain once more.
    double m_RepMs = 0, m_RepGain = 1;
    u32 m_RepCount = 0; // 0 = to the end
    std::vector<double> m_Arp;
    double m_ArpMs = 0;
    double m_DetuneCents = 0;
};

struct SGlobals
{
    // Below 0 the length is worked out from the layers.
    double m_Len = -1;
    bool m_Loop = false;
    double m_XfadeMs = 20;
    double m_PeakDb = -3;
    double m_EchoMs = 0, m_EchoFeedback = 0;
    u32 m_Seed = 1;
};

// A deterministic white noise: xorshift32.
struct SNoise
{
    u32 m_State;
    // Shifts and xors of 0 give 0 for ever, so a seed of 0 is replaced.
    explicit SNoise(u32 seed) : m_State(seed ? seed : 0x9E3779B9u) {}
    double Next()
    {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 17;
        m_State ^= m_State << 5;
        return double(m_State) / 2147483648.0 - 1.0;
    }
};

// The topology-preserving state-variable filter.
struct SFilter
{
    // State carried from sample to sample. Tune leaves it alone, so the cutoff can move while the
    // filter runs.
    double m_Ic1 = 0, m_Ic2 = 0;
    double m_A1 = 0, m_A2 = 0, m_A3 = 0, m_K = 1.414;

    void Tune(double hz, double q, double rate)
    {
        // The tangent grows without bound towards half the rate, so the cutoff stops short of it:
        // 23520 Hz at 48 kHz.
        hz = std::clamp(hz, 10.0, rate * 0.49);
        const double g = std::tan(kPi * hz / rate);
        // The parser accepts q=0, and the floor keeps this division finite.
        m_K = 1.0 / std::max(q, 0.1);
        m_A1 = 1.0 / (1.0 + g * (g + m_K));
        m_A2 = g * m_A1;
        m_A3 = g * m_A2;
    }
    // Low, band and high outputs.
    void Run(double x, double* low, double* band, double* high)
    {
        const double v3 = x - m_Ic2;
        const double v1 = m_A1 * m_Ic1 + m_A2 * v3;
        const double v2 = m_Ic2 + m_A2 * m_Ic1 + m_A3 * v3;
        // Both states are updated last, as v1 and v2 are computed from their old values.
        m_Ic1 = 2 * v1 - m_Ic1;
        m_Ic2 = 2 * v2 - m_Ic2;
        *low = v2;
        *band = v1;
        *high = x - m_K * v1 - v2;
    }
};

// The correction that rounds off a jump at phase 0, over one step dt on either side. It runs from
// -1 at t = 0 up to 0 at t = dt, and from 0 up to 1 just before the wrap. A saw thus starts at -1
// - (-1) = 0, the middle of its jump.
double PolyBlep(double t, double dt)
{
    if (t < dt)
    {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt)
    {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

bool ParseNumber(const std::string& text, double min, double max, double* out)
{
    return JxToolCli::ParseDouble(text.c_str(), min, max, out);
}

// "A:B" into two numbers.
bool ParsePair(const std::string& text, double* a, double* b, double maxA, double maxB)
{
    const size_t colon = text.find(':');
    return colon != std::string::npos && ParseNumber(text.substr(0, colon), 0, maxA, a) &&
           ParseNumber(text.substr(colon + 1), 0, maxB, b);
}

bool ParseSweep(const std::string& text, bool pitch, SSweep* out)
{
    // Without an arrow, substr takes the whole text and both ends get the same value, so "440" is
    // a sweep that stands still.
    const size_t arrow = text.find('>');
    const std::string from = text.substr(0, arrow);
    const std::string to = arrow == std::string::npos ? from : text.substr(arrow + 1);
    out->m_On = true;
    if (pitch)
        return SynthParsePitch(from, &out->m_From) && SynthParsePitch(to, &out->m_To);
    return ParseNumber(from, 10, 30000, &out->m_From) && ParseNumber(to, 10, 30000, &out->m_To);
}

bool ParseWave(const std::string& word, EWave* wave)
{
    static const std::pair<const char*, EWave> kWaves[] = {
        {"sine", EWave::Sine},   {"tri", EWave::Tri},     {"saw", EWave::Saw},   {"square", EWave::Square},
        {"pulse", EWave::Pulse}, {"noise", EWave::Noise}, {"pink", EWave::Pink},
    };
    for (const auto& w : kWaves)
        if (word == w.first)
        {
            *wave = w.second;
            return true;
        }
    return false;
}

// Reads "ms", "ms:count" or "ms:count:gain". 250:4:0.5 starts the layer at 0, 250, 500 and 750 ms
// with gains of 1, 0.5, 0.25 and 0.125.
bool ParseRep(const std::string& text, SLayer* layer)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');)
        parts.push_back(part);
    if (parts.empty() || parts.size() > 3 || !ParseNumber(parts[0], 1, 600000, &layer->m_RepMs))
        return false;
    double count = 0;
    if (parts.size() > 1 && !ParseNumber(parts[1], 0, 100000, &count))
        return false;
    // Parsed as a double, so a fraction is cut off; a missing count stays 0.
    layer->m_RepCount = u32(count);
    return parts.size() < 3 || ParseNumber(parts[2], 0, 4, &layer->m_RepGain);
}

bool ParseArp(const std::string& text, SLayer* layer)
{
    // The time follows the last colon and the semitones come before it: "0,12:200" is two steps of
    // 200 ms.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || !ParseNumber(text.substr(colon + 1), 1, 600000, &layer->m_ArpMs))
        return false;
    std::stringstream in(text.substr(0, colon));
    for (std::string step; std::getline(in, step, ',');)
    {
        double semitones = 0;
        if (!ParseNumber(step, -96, 96, &semitones))
            return false;
        layer->m_Arp.push_back(semitones);
    }
    return !layer->m_Arp.empty();
}

bool ParseLayerToken(const std::string& key, const std::string& value, SLayer* l)
{
    if (key == "f")
        return ParseSweep(value, true, &l->m_Pitch);
    if (key == "curve")
    {
        l->m_Exp = value == "exp";
        return value == "exp" || value == "lin";
    }
    if (key == "lp")
        return ParseSweep(value, false, &l->m_Lp);
    if (key == "hp")
        return ParseSweep(value, false, &l->m_Hp);
    if (key == "bp")
        return ParseSweep(value, false, &l->m_Bp);
    if (key == "vib")
        return ParsePair(value, &l->m_VibHz, &l->m_VibDepth, 100, 24);
    if (key == "trem")
        return ParsePair(value, &l->m_TremHz, &l->m_TremDepth, 100, 1);
    if (key == "fm")
        return ParsePair(value, &l->m_FmRatio, &l->m_FmIndex, 32, 100);
    if (key == "rep")
        return ParseRep(value, l);
    if (key == "arp")
        return ParseArp(value, l);
    // The settings that are one plain number, each with its target in this layer and its upper
    // limit. The lower limit is 0 for the whole table.
    const std::pair<const char*, std::pair<double*, double>> kNumbers[] = {
        {"sweep", {&l->m_SweepMs, 600000}},
        {"t", {&l->m_Start, 600000}},
        {"len", {&l->m_Len, 600000}},
        {"a", {&l->m_A, 600000}},
        {"h", {&l->m_H, 600000}},
        {"d", {&l->m_D, 600000}},
        {"s", {&l->m_S, 1}},
        {"r", {&l->m_R, 600000}},
        {"g", {&l->m_Gain, 16}},
        {"q", {&l->m_Q, 40}},
        {"duty", {&l->m_Duty, 1}},
        {"drive", {&l->m_Drive, 100}},
        {"crush", {&l->m_Crush, 16}},
        {"detune", {&l->m_DetuneCents, 1200}},
    };
    for (const auto& n : kNumbers)
        if (key == n.first)
            return ParseNumber(value, 0, n.second.second, n.second.first);
    return false;
}

bool ParseGlobalToken(const std::string& token, SGlobals* g)
{
    // The one setting without a value, so it is tested before the search for '='.
    if (token == "loop")
    {
        g->m_Loop = true;
        return true;
    }
    const size_t eq = token.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string key = token.substr(0, eq), value = token.substr(eq + 1);
    double seed = 0;
    if (key == "len")
        return ParseNumber(value, 1, 600000, &g->m_Len);
    if (key == "xfade")
        return ParseNumber(value, 1, 10000, &g->m_XfadeMs);
    if (key == "peak")
        return JxToolCli::ParseDouble(value.c_str(), -60, 0, &g->m_PeakDb);
    // Feedback stays below 1, so each echo is weaker than the one before.
    if (key == "echo")
        return ParsePair(value, &g->m_EchoMs, &g->m_EchoFeedback, 10000, 0.95) && g->m_EchoMs >= 1;
    // A double holds each u32 exactly, so large seeds lose nothing on the way.
    if (key == "seed" && ParseNumber(value, 0, 4294967295.0, &seed))
    {
        g->m_Seed = u32(seed);
        return true;
    }
    return false;
}

bool Parse(const std::string& recipe, SGlobals* globals, std::vector<SLayer>* layers, std::string* error)
{
    std::vector<std::string> parts;
    std::stringstream in(recipe);
    // What stands before the first bar is the sound's own part, even when empty, so a recipe with
    // no settings still begins with a bar. An empty recipe gives no parts and ends at the check
    // for layers.
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    for (size_t p = 0; p < parts.size(); ++p)
    {
        std::stringstream words(parts[p]);
        std::string word;
        if (p == 0)
        {
            while (words >> word)
                if (!ParseGlobalToken(word, globals))
                {
                    *error = "bad setting '" + word + "' of the sound";
                    return false;
                }
            continue;
        }
        SLayer layer;
        if (!(words >> word) || !ParseWave(word, &layer.m_Wave))
        {
            *error =
                "layer " + std::to_string(p) + " must start with a wave (sine, tri, saw, square, pulse, noise, pink)";
            return false;
        }
        while (words >> word)
        {
            const size_t eq = word.find('=');
            if (eq == std::string::npos || !ParseLayerToken(word.substr(0, eq), word.substr(eq + 1), &layer))
            {
                *error = "bad setting '" + word + "' of layer " + std::to_string(p);
                return false;
            }
        }
        // The two noises are made without an oscillator, so they alone can do without a pitch.
        if (!layer.m_Pitch.m_On && layer.m_Wave != EWave::Noise && layer.m_Wave != EWave::Pink)
        {
            *error = "layer " + std::to_string(p) + " needs a pitch (f=)";
            return false;
        }
        layers->push_back(layer);
    }
    if (layers->empty())
    {
        *error = "a sound needs at least one layer";
        return false;
    }
    return true;
}

// The natural length of a layer in ms: its own len, else its envelope.
double NaturalLength(const SLayer& l)
{
    // a=1 d=300 r=5 lasts 306 ms. A sustain level has no time of its own and adds nothing.
    if (l.m_Len >= 0)
        return l.m_Len;
    return l.m_A + l.m_H + std::max(l.m_D, 0.0) + l.m_R;
}

double Envelope(const SLayer& l, double ms, double len)
{
    double e = 1.0;
    // Also keeps a=0 from dividing by zero, since ms is never below 0.
    if (ms < l.m_A)
        e = ms / l.m_A;
    else if (ms >= l.m_A + l.m_H && l.m_D > 0)
    {
        // 1 at the start of the decay and 0.001 after m_D ms. A sustain level takes the place of 0
        // as the floor: with s=0.5 it falls from 1 towards 0.5.
        const double fall = std::exp(-kDecay60 * (ms - l.m_A - l.m_H) / l.m_D);
        e = l.m_S >= 0 ? l.m_S + (1.0 - l.m_S) * fall : fall;
    }
    else if (ms >= l.m_A + l.m_H && l.m_S >= 0)
        e = l.m_S;
    // The release counts back from the end and multiplies whatever stage is running: with len 100
    // and r=5, 98 ms gives a factor of 0.4.
    if (l.m_R > 0 && ms > len - l.m_R)
        e *= std::max(0.0, (len - ms) / l.m_R);
    // Starts at full level and dips to 1 - depth in the middle of each period.
    if (l.m_TremHz > 0)
        e *= 1.0 - l.m_TremDepth * (0.5 - 0.5 * std::cos(2 * kPi * l.m_TremHz * ms / 1000.0));
    return e;
}

// One start of a layer, added into out from frame first on.
void RenderInstance(const SLayer& l, double lenMs, u32 first, double gain, u32 seed, double rate,
                    std::vector<double>& out)
{
    // Cut to what is left of the mix. first has to lie inside it, which SynthRender checks before
    // the call.
    const u32 frames = u32(std::min<double>(double(out.size()) - first, std::ceil(lenMs * rate / 1000.0)));
    const double sweepMs = l.m_SweepMs > 0 ? l.m_SweepMs : lenMs;
    // The noise, filters and phases are local, so each start of a layer begins afresh and carries
    // nothing over from the one before.
    SNoise noise(seed);
    double pink[7] = {};
    SFilter lp, hp, bp;
    double phase = 0, phase2 = 0, modPhase = 0;
    const double detune = std::pow(2.0, l.m_DetuneCents / 1200.0);
    for (u32 i = 0; i < frames; ++i)
    {
        const double ms = i * 1000.0 / rate;
        const double progress = std::min(1.0, lenMs > 0 ? ms / lenMs : 1.0);
        // Frame 0 is included, so a filter is tuned before its first Run. The cutoff follows the
        // layer's whole length, not the pitch's sweep time.
        if (i % 16 == 0)
        {
            if (l.m_Lp.m_On)
                lp.Tune(l.m_Lp.At(progress), l.m_Q, rate);
            if (l.m_Hp.m_On)
                hp.Tune(l.m_Hp.At(progress), l.m_Q, rate);
            if (l.m_Bp.m_On)
                bp.Tune(l.m_Bp.At(progress), l.m_Q, rate);
        }
        double hz = 0;
        if (l.m_Pitch.m_On)
        {
            const double p = std::min(1.0, ms / sweepMs);
            // 200 to 800 is at 400 halfway on the exponential curve and at 500 on the linear one.
            hz = l.m_Exp ? l.m_Pitch.At(p) : l.m_Pitch.m_From + (l.m_Pitch.m_To - l.m_Pitch.m_From) * p;
            // The steps repeat in a circle. With 0,12:200 the pitch is an octave up from 200 ms
            // and back down at 400 ms.
            if (!l.m_Arp.empty())
                hz *= std::pow(2.0, l.m_Arp[size_t(ms / l.m_ArpMs) % l.m_Arp.size()] / 12.0);
            // The depth is in semitones to either side of the pitch.
            if (l.m_VibHz > 0)
                hz *= std::pow(2.0, l.m_VibDepth * std::sin(2 * kPi * l.m_VibHz * ms / 1000.0) / 12.0);
        }
        // The limit of half a period keeps PolyBlep's two ranges from overlapping. The phases
        // below still advance by the full hz / rate.
        const double dt = std::min(0.5, hz / rate);
        double v = 0;
        auto osc = [&](double ph)
        {
            switch (l.m_Wave)
            {
            case EWave::Sine:
                // The modulator shifts the phase, not the frequency, and runs at m_FmRatio times
                // the pitch.
                return std::sin(2 * kPi * ph + (l.m_FmRatio > 0 ? l.m_FmIndex * std::sin(2 * kPi * modPhase) : 0.0));
            case EWave::Tri:
                return 1.0 - 4.0 * std::fabs(ph - 0.5);
            case EWave::Saw:
                return 2.0 * ph - 1.0 - PolyBlep(ph, dt);
            case EWave::Square:
            case EWave::Pulse:
            {
                // The parser takes 0 to 1, but at either end one of the two levels would vanish.
                const double duty = l.m_Wave == EWave::Square ? 0.5 : std::clamp(l.m_Duty, 0.05, 0.95);
                double s = ph < duty ? 1.0 : -1.0;
                s += PolyBlep(ph, dt);
                // The falling edge lies at duty, so the phase is shifted to bring it to 0: with a
                // duty of 0.5, phase 0.5 becomes 0.
                s -= PolyBlep(std::fmod(ph + 1.0 - duty, 1.0), dt);
                return s;
            }
            default:
                return 0.0;
            }
        };
        if (l.m_Wave == EWave::Noise)
            v = noise.Next();
        else if (l.m_Wave == EWave::Pink)
        {
            // Paul Kellet's refined pink filter over the white noise.
            const double w = noise.Next();
            pink[0] = 0.99886 * pink[0] + w * 0.0555179;
            pink[1] = 0.99332 * pink[1] + w * 0.0750759;
            pink[2] = 0.96900 * pink[2] + w * 0.1538520;
            pink[3] = 0.86650 * pink[3] + w * 0.3104856;
            pink[4] = 0.55000 * pink[4] + w * 0.5329522;
            pink[5] = -0.7616 * pink[5] - w * 0.0168980;
            v = (pink[0] + pink[1] + pink[2] + pink[3] + pink[4] + pink[5] + pink[6] + w * 0.5362) * 0.11;
            // Set after v, which needs the value of the frame before.
            pink[6] = w * 0.115926;
        }
        else
        {
            v = osc(phase);
            // The mean of the two oscillators, so a detuned layer is no louder at its peak than a
            // single one.
            if (l.m_DetuneCents > 0)
                v = 0.5 * (v + osc(phase2));
            // Advanced after the sample is taken, so the first one is at phase 0.
            phase = std::fmod(phase + hz / rate, 1.0);
            phase2 = std::fmod(phase2 + hz * detune / rate, 1.0);
            modPhase = std::fmod(modPhase + hz * l.m_FmRatio / rate, 1.0);
        }
        // Dividing by tanh(drive) keeps an input of 1 at 1. A drive of 0 would be 0 / 0, hence the
        // test.
        if (l.m_Drive > 0)
            v = std::tanh(l.m_Drive * v) / std::tanh(l.m_Drive);
        if (l.m_Crush > 0)
        {
            // crush=4 gives 8 steps between 0 and 1, so 0.3 becomes round(2.4) / 8 = 0.25.
            const double steps = std::pow(2.0, l.m_Crush - 1);
            v = std::round(v * steps) / steps;
        }
        double low, band, high;
        // The filters run one after another on the same signal, behind drive and crush, so they
        // also shape the overtones those add.
        if (l.m_Lp.m_On)
        {
            lp.Run(v, &low, &band, &high);
            v = low;
        }
        if (l.m_Hp.m_On)
        {
            hp.Run(v, &low, &band, &high);
            v = high;
        }
        if (l.m_Bp.m_On)
        {
            bp.Run(v, &low, &band, &high);
            v = band;
        }
        // Added, not stored, as layers and repeats overlap in the mix.
        out[first + i] += v * Envelope(l, ms, lenMs) * gain;
    }
}
} // namespace

bool SynthParsePitch(const std::string& text, double* hz)
{
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'G')
    {
        // Semitones above C, since an octave number changes at C and not at A.
        static const int kClass[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
        int note = kClass[text[0] - 'A'];
        size_t at = 1;
        if (at < text.size() && (text[at] == '#' || text[at] == 'b'))
            note += text[at++] == '#' ? 1 : -1;
        s32 octave = 0;
        // The octave is required, so "C" alone is refused. Eb5 is 12 * 6 + 4 - 1 = 75, six
        // semitones above A4 at 69, or 622.25 Hz.
        if (!JxToolCli::ParseS32(text.substr(at).c_str(), -1, 9, &octave))
            return false;
        const int midi = 12 * (octave + 1) + note;
        *hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        return true;
    }
    return ParseNumber(text, 1, 24000, hz);
}

bool SynthRender(const std::string& recipe, u32 rate, std::vector<float>* out, std::string* error)
{
    SGlobals g;
    std::vector<SLayer> layers;
    if (!Parse(recipe, &g, &layers, error))
        return false;
    double lenMs = g.m_Len;
    if (lenMs < 0)
    {
        // The least length of a sound that gives no len.
        lenMs = 10;
        for (const SLayer& l : layers)
        {
            // Such a layer runs to the sound's end, while the end is being worked out from the
            // layers.
            if (l.m_RepMs > 0 && l.m_RepCount == 0)
            {
                *error = "a layer repeated to the end needs the sound's len";
                return false;
            }
            // The offset of the last start: four starts 250 ms apart give 750.
            const double repeats = l.m_RepMs > 0 ? l.m_RepMs * (l.m_RepCount - 1) : 0;
            lenMs = std::max(lenMs, l.m_Start + repeats + NaturalLength(l));
        }
    }
    const double r = double(rate);
    const u32 frames = u32(std::ceil(lenMs * r / 1000.0));
    // A loop renders this many frames past its end for the cross-fade. 20 ms at 48 kHz is 960
    // frames, and half the sound is the most, so short loops still work.
    const u32 xfade = g.m_Loop ? std::min<u32>(frames / 2, u32(g.m_XfadeMs * r / 1000.0)) : 0;
    std::vector<double> mix(size_t(frames) + xfade, 0.0);
    const double renderMs = mix.size() * 1000.0 / r;
    for (size_t li = 0; li < layers.size(); ++li)
    {
        // A layer without its own len lasts to the end of the mix, not just for its natural
        // length, so its release falls at the end of the sound.
        const SLayer& l = layers[li];
        // A loop's layers run on through the cross-fade.
        const double len = l.m_Len >= 0 ? l.m_Len : renderMs - l.m_Start;
        double gain = l.m_Gain;
        for (u32 k = 0;; ++k)
        {
            const double start = l.m_Start + k * l.m_RepMs;
            // Worked out from k each time, so rounding does not add up over many repeats.
            const u32 first = u32(std::llround(start * r / 1000.0));
            if (first >= mix.size() || (l.m_RepMs > 0 && l.m_RepCount > 0 && k >= l.m_RepCount))
                break;
            // The sum wraps as unsigned arithmetic and gives layers and repeats noise of their
            // own.
            RenderInstance(l, len, first, gain, g.m_Seed * 7919u + u32(li) * 104729u + k * 31u + 1u, r, mix);
            if (l.m_RepMs <= 0)
                break;
            gain *= l.m_RepGain;
        }
    }
    if (g.m_EchoMs > 0)
    {
        const size_t delay = size_t(g.m_EchoMs * r / 1000.0);
        // Runs forward in place, so each echo is itself echoed: a feedback of 0.5 gives 0.5, 0.25,
        // 0.125. Echoes past the end of the mix are cut off.
        for (size_t i = delay; i < mix.size(); ++i)
            mix[i] += g.m_EchoFeedback * mix[i - delay];
    }
    if (xfade > 0)
    {
        // The tail past the loop's end fades into its start.
        for (u32 i = 0; i < xfade; ++i)
        {
            // Sine and cosine weights keep the summed power even. At i = 0 nearly all comes from
            // the tail, the frame that follows the loop's last one, so the jump back carries
            // straight on.
            const double w = std::sin(0.5 * kPi * (i + 0.5) / xfade);
            mix[i] = mix[i] * w + mix[frames + i] * std::cos(0.5 * kPi * (i + 0.5) / xfade);
        }
        // The tail goes before the peak is measured, so only samples that are kept count.
        mix.resize(frames);
    }
    double peak = 0;
    for (double v : mix)
        peak = std::max(peak, std::fabs(v));
    // Stops a division by nearly zero below, and out has not been touched yet.
    if (peak < 1e-9)
    {
        *error = "the sound is silent";
        return false;
    }
    // Brings the largest sample to the wanted level: -3 dB is 0.708.
    const double scale = std::pow(10.0, g.m_PeakDb / 20.0) / peak;
    out->resize(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        (*out)[i] = float(mix[i] * scale);
    return true;
}
