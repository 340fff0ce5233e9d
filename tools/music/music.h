// The music pipeline's own steps between Debian's tools: scores in ABC
// notation (abc2midi makes a MIDI file of each tune), one MIDI file that
// plays every tune of a score in turn (rendered by FluidSynth in one go),
// and the cut of that rendering into the loops and one-shots the game plays.
//
// A tune is rendered when it carries a line "%sw name=<output> beats=<n>"
// with, optionally, "once" (played once instead of looped), "tail=<ms>"
// (a one-shot's ring after its beats, faded out; 1000), "mono", "rms=<dBFS>"
// (the output's loudness; -18) and "peak=<dBFS>" (its highest sample, which
// wins over the loudness; -1). Beats are quarter notes at the tune's tempo.
// A loop is played twice and its second pass kept, so that its start carries
// the ring of its own end and the loop joins without a seam.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

namespace JxMusic
{

struct STune
{
    u32 m_Number = 0; // X: of the score
    std::string m_Name;
    double m_Beats = 0;
    bool m_Once = false;
    double m_TailMs = 1000;
    bool m_Mono = false;
    double m_RmsDb = -18;
    double m_PeakDb = -1;
};

// The rendered tunes of a score, in the score's order.
bool ReadScore(const std::string& text, std::vector<STune>* tunes, std::string* error);

// One channel event of a MIDI file at its time in microseconds.
struct SMidiEvent
{
    double m_Us = 0;
    std::vector<u8> m_Bytes;
};

// The channel events of a standard MIDI file (format 0 or 1, ticks per
// quarter), their times through the file's tempo map, the tempo at its start
// (microseconds a quarter) and the time at which each track of notes
// ends.
bool ReadMidi(const std::vector<u8>& bytes, std::vector<SMidiEvent>* events, double* startTempoUs,
              std::vector<double>* trackEndsUs, std::string* error);

// Where an output lies in the joined rendering.
struct SSegment
{
    std::string m_Name;
    u32 m_StartMs = 0, m_LengthMs = 0, m_FadeMs = 0;
    bool m_Mono = false;
    double m_RmsDb = -18, m_PeakDb = -1;
};

// Every tune in turn, each starting on a multiple of 4 ms (whole 48 kHz
// blocks of FluidSynth's 64 frames and whole milliseconds of its MIDI
// player) with every channel reset before it, as a format 0 file of one tick
// a millisecond; the segments to keep.
bool JoinTunes(const std::vector<STune>& tunes, const std::vector<std::vector<u8>>& midis, std::vector<u8>* joined,
               std::vector<SSegment>* segments, std::string* error);

std::string WritePlan(const std::vector<SSegment>& segments);
bool ReadPlan(const std::string& text, std::vector<SSegment>* segments, std::string* error);

// The segment of an interleaved rendering at 48 kHz: mono when asked, the
// fade at its end, scaled to its loudness under its peak; 16-bit samples.
bool CutSegment(const std::vector<float>& rendering, u16 channels, const SSegment& segment, std::vector<s16>* out,
                u16* outChannels, std::string* error);

} // namespace JxMusic
