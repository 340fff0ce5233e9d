// The .msb sound-bank writer: a package (.jxp, version 5) of RIFF WAVE
// files, one per sound of the bank, found by "<name>.wav" inside it. The
// sounds are tones or sounds synthesised by the WAV writer, WAV files given
// whole, or renderings of the music pipeline.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

struct SMsbSound
{
    std::string m_Name;     // the entry is "<name>.wav"
    std::vector<u8> m_Wave; // a whole WAV file
};

// Where a bank's text finds what it names: "include <set>" reads
// "<library>/<set>.txt"; "<name> @<music>" takes "<music folder>/<music>.wav".
struct SMsbSources
{
    std::string m_Library;
    std::string m_Music;
};

// A mono 16-bit tone: a sine of hz (0: a constant value of amplitude x
// 32767) over the frames at the rate.
std::vector<u8> MsbTone(u32 frames, u32 rate, double hz, double amplitude);

// False when two sounds share a name.
bool WriteMsb(const std::vector<SMsbSound>& sounds, std::vector<u8>* out, std::string* error);

// One sound: "name:hz:milliseconds[:amplitude]" (a tone at 48 kHz),
// "name=file.wav", "name <recipe>" (a mono 48 kHz sound synthesised from the
// recipe of wav/wav_synth.h) or "name @music" (a rendering from the music
// folder of the sources).
bool ParseMsbSound(const std::string& line, const SMsbSources& sources, SMsbSound* out, std::string* error);

// A bank's text as the data build reads it ("<name>.msb.txt"): one sound of
// the forms above a line, or "include <set>" for the lines of a set of the
// library; empty and '#' lines left out; written as a bank.
bool WriteMsbFromText(const std::string& text, const SMsbSources& sources, std::vector<u8>* out, std::string* error);
// The sounds of a bank's text, in order.
bool ReadMsbText(const std::string& text, const SMsbSources& sources, std::vector<SMsbSound>* out, std::string* error);
