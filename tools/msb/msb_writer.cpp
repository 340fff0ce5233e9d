#include "msb/msb_writer.h"

#include "cli/tool_cli.h"
#include "jxp/jxp.h"
#include "wav/wav.h"

#include <sstream>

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
        samples.assign(frames, s16(amplitude * 32767.0));
    }
    std::vector<u8> bytes;
    WavWrite(spec, samples, bytes);
    return bytes;
}

bool WriteMsb(const std::vector<SMsbSound>& sounds, std::vector<u8>* out, std::string* error)
{
    std::vector<JxJxp::SInputEntry> entries;
    for (const SMsbSound& sound : sounds)
    {
        if (sound.m_Name.empty() || sound.m_Name.find_first_of("/\\") != std::string::npos)
        {
            *error = "a sound name must be a plain file name: '" + sound.m_Name + "'";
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
    out->assign(package.begin(), package.end());
    return true;
}

bool ParseMsbSound(const std::string& argument, SMsbSound* out, std::string* error)
{
    const size_t equals = argument.find('=');
    if (equals != std::string::npos)
    {
        out->m_Name = argument.substr(0, equals);
        const std::string path = argument.substr(equals + 1);
        if (!JxToolCli::ReadFile(path, out->m_Wave, error))
        {
            return false;
        }
        return !out->m_Name.empty();
    }
    std::vector<std::string> parts;
    for (size_t start = 0;;)
    {
        const size_t colon = argument.find(':', start);
        parts.push_back(argument.substr(start, colon - start));
        if (colon == std::string::npos)
        {
            break;
        }
        start = colon + 1;
    }
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty())
    {
        *error = "a sound is name:hz:milliseconds[:amplitude] or name=file.wav: '" + argument + "'";
        return false;
    }
    double hz = 0, amplitude = 0.5;
    u32 ms = 0;
    const bool hzOk = JxToolCli::ParseDouble(parts[1].c_str(), 0, 20000, &hz);
    const bool msOk = JxToolCli::ParseU32(parts[2].c_str(), 1, 60000, &ms);
    const bool ampOk = parts.size() < 4 || JxToolCli::ParseDouble(parts[3].c_str(), 0, 1, &amplitude);
    if (!hzOk || !msOk || !ampOk)
    {
        *error = "bad tone '" + argument + "' (hz 0..20000, 1..60000 ms, amplitude 0..1)";
        return false;
    }
    out->m_Name = parts[0];
    out->m_Wave = MsbTone(48 * ms, 48000, hz, amplitude);
    return true;
}

bool WriteMsbFromText(const std::string& text, std::vector<u8>* out, std::string* error)
{
    std::vector<SMsbSound> sounds;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty() || line[0] == '#')
        {
            continue;
        }
        SMsbSound sound;
        if (!ParseMsbSound(line, &sound, error))
        {
            return false;
        }
        sounds.push_back(std::move(sound));
    }
    return WriteMsb(sounds, out, error);
}
