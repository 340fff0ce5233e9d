/*
 * Turns lines of text into named WAV sounds and packs them into one bank. ReadMsbText walks a text
 * through ReadLines, which opens included sets recursively and hands the sound lines to
 * ParseMsbSound; that tells the form of the line and fills in the name and a whole WAV file, with
 * ParseTone for the tones. WriteMsb then checks the names and builds the package, and
 * WriteMsbFromText chains reading and writing. The first bad line ends the whole read.
 */
#include "msb/msb_writer.h"

#include "cli/tool_cli.h"
#include "jxp/jxp.h"
#include "wav/wav.h"
#include "wav/wav_synth.h"

#include <set>
#include <sstream>

namespace
{
// The rate of tones and synthesised sounds; WAV files and renderings are taken as they are.
constexpr u32 kRate = 48000;
// Sets include sets; deeper than this is a cycle.
constexpr int kMaxIncludeDepth = 8;

// Strips '\r' too, so a text with CRLF line ends reads the same.
std::string Trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool ParseTone(const std::string& line, SMsbSound* out, std::string* error)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;)
    {
        const size_t colon = line.find(':', start);
        // With no further colon the count is huge and substr clips it to the rest of the line.
        // Empty parts are kept, so "beep:440:10:" has four.
        parts.push_back(line.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty())
    {
        *error =
            "a sound is name:hz:milliseconds[:amplitude], name=file.wav, name <recipe> or name @music: '" + line + "'";
        return false;
    }
    double hz = 0, amplitude = 0.5;
    u32 ms = 0;
    const bool hzOk = JxToolCli::ParseDouble(parts[1].c_str(), 0, 20000, &hz);
    const bool msOk = JxToolCli::ParseU32(parts[2].c_str(), 1, 60000, &ms);
    const bool ampOk = parts.size() < 4 || JxToolCli::ParseDouble(parts[3].c_str(), 0, 1, &amplitude);
    if (!hzOk || !msOk || !ampOk)
    {
        *error = "bad tone '" + line + "' (hz 0..20000, 1..60000 ms, amplitude 0..1)";
        return false;
    }
    out->m_Name = parts[0];
    // Dividing first is exact, at 48 frames a millisecond: 10 ms give 480 frames, and the longest
    // tone, 60000 ms, gives 2880000, well within u32.
    out->m_Wave = MsbTone(kRate / 1000 * ms, kRate, hz, amplitude);
    return true;
}

bool ReadLines(const std::string& text, const SMsbSources& sources, int depth, std::vector<SMsbSound>* out,
               std::string* error)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // The line is already trimmed, so something other than a blank follows the space and the
        // set's name is not empty.
        if (line.compare(0, 8, "include ") == 0)
        {
            const std::string set = Trim(line.substr(8));
            std::string body;
            // The bank's text is depth 0 and each set is one deeper, so sets may nest eight deep
            // and an include at depth 8 is refused. Only this limit ends a cycle, as no list of
            // open sets is kept.
            if (depth >= kMaxIncludeDepth)
            {
                *error = "sets include each other: '" + set + "'";
                return false;
            }
            // The set's sounds join the same list at the place of the include line, which keeps
            // the order of the text. Each level puts its set's name in front of the reason, so the
            // message reads from the outermost set inwards.
            if (!JxToolCli::ReadFile(sources.m_Library + "/" + set + ".txt", body, error) ||
                !ReadLines(body, sources, depth + 1, out, error))
            {
                *error = "in set '" + set + "': " + *error;
                return false;
            }
            continue;
        }
        SMsbSound sound;
        if (!ParseMsbSound(line, sources, &sound, error))
            return false;
        out->push_back(std::move(sound));
    }
    return true;
}
} // namespace

std::vector<u8> MsbTone(u32 frames, u32 rate, double hz, double amplitude)
{
    SWavSpec spec;
    spec.m_Rate = rate;
    std::vector<s16> samples;
    if (hz > 0)
    {
        samples = WavSine(frames, 1, rate, hz, amplitude);
    }
    else
    {
        // The cast cuts the fraction: amplitude 0.5 gives 16383.5 and so 16383.
        samples.assign(frames, s16(amplitude * 32767.0));
    }
    std::vector<u8> bytes;
    WavWrite(spec, samples, bytes);
    return bytes;
}

bool WriteMsb(const std::vector<SMsbSound>& sounds, std::vector<u8>* out, std::string* error)
{
    std::vector<JxJxp::SInputEntry> entries;
    std::set<std::string> names;
    for (const SMsbSound& sound : sounds)
    {
        // The name becomes a path in the package, so a separator would put the sound in a folder.
        if (sound.m_Name.empty() || sound.m_Name.find_first_of("/\\") != std::string::npos)
        {
            *error = "a sound name must be a plain file name: '" + sound.m_Name + "'";
            return false;
        }
        // Sounds are found by name, so two of one name could not be told apart. Names compare byte
        // by byte: "Kick" and "kick" may both be present.
        if (!names.insert(sound.m_Name).second)
        {
            *error = "two sounds of the bank are named '" + sound.m_Name + "'";
            return false;
        }
        JxJxp::SInputEntry entry;
        entry.m_Path = sound.m_Name + ".wav";
        entry.m_Data.assign(sound.m_Wave.begin(), sound.m_Wave.end());
        entries.push_back(std::move(entry));
    }
    std::string package;
    if (!JxJxp::BuildPackage(entries, 5, &package, error))
    {
        return false;
    }
    // Filled only on success, so a failed build leaves the caller's bytes alone.
    out->assign(package.begin(), package.end());
    return true;
}

bool ParseMsbSound(const std::string& line, const SMsbSources& sources, SMsbSound* out, std::string* error)
{
    const size_t space = line.find_first_of(" \t");
    const size_t equals = line.find('=');
    // Whichever comes first decides, because recipes contain '=' and file paths may contain
    // spaces. In "kick | sine f=90>40" the space comes first, so a recipe follows; "click=my
    // sounds/a.wav" names a file; a line with neither is read as a tone.
    if (space != std::string::npos && (equals == std::string::npos || space < equals))
    {
        out->m_Name = line.substr(0, space);
        const std::string rest = Trim(line.substr(space));
        if (!rest.empty() && rest[0] == '@')
        {
            const std::string path = sources.m_Music + "/" + rest.substr(1) + ".wav";
            // The unset folder is tested first, so no path from "/" is tried, and the message says
            // that none was given.
            if (sources.m_Music.empty() || !JxToolCli::ReadFile(path, out->m_Wave, error))
            {
                *error = "sound '" + out->m_Name + "': no rendering '" + rest.substr(1) + "' in the music folder" +
                         (sources.m_Music.empty() ? " (none given)" : ": " + *error);
                return false;
            }
            return true;
        }
        std::vector<float> mono;
        if (!SynthRender(rest, kRate, &mono, error))
        {
            *error = "sound '" + out->m_Name + "': " + *error;
            return false;
        }
        SWavSpec spec;
        spec.m_Rate = kRate;
        return WavWrite(spec, WavTo16(mono), out->m_Wave);
    }
    if (equals != std::string::npos)
    {
        out->m_Name = line.substr(0, equals);
        if (!JxToolCli::ReadFile(line.substr(equals + 1), out->m_Wave, error))
        {
            return false;
        }
        return !out->m_Name.empty();
    }
    return ParseTone(line, out, error);
}

// Appends to *out and does not clear it; on failure the sounds read before the bad line stay
// there.
bool ReadMsbText(const std::string& text, const SMsbSources& sources, std::vector<SMsbSound>* out, std::string* error)
{
    return ReadLines(text, sources, 0, out, error);
}

bool WriteMsbFromText(const std::string& text, const SMsbSources& sources, std::vector<u8>* out, std::string* error)
{
    std::vector<SMsbSound> sounds;
    return ReadMsbText(text, sources, &sounds, error) && WriteMsb(sounds, out, error);
}
