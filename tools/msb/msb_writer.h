// The .msb sound-bank writer: a package (.jxp, version 5) of RIFF WAVE
// files, one per sound of the bank, found by "<name>.wav" inside it. The
// sounds are tones written by the WAV writer, or WAV files given whole.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

struct SMsbSound
{
    std::string m_Name;     // the entry is "<name>.wav"
    std::vector<u8> m_Wave; // a whole WAV file
};

// A mono 16-bit tone: a sine of hz (0: a constant value of amplitude x
// 32767) over the frames at the rate.
std::vector<u8> MsbTone(u32 frames, u32 rate, double hz, double amplitude);

bool WriteMsb(const std::vector<SMsbSound>& sounds, std::vector<u8>* out, std::string* error);

// One sound of the command line: "name:hz:milliseconds[:amplitude]" (a tone
// at 48 kHz) or "name=file.wav".
bool ParseMsbSound(const std::string& argument, SMsbSound* out, std::string* error);

// A bank's text as the data build reads it ("<name>.msb.txt"): one sound of
// the form above a line, empty and '#' lines left out; written as a bank.
bool WriteMsbFromText(const std::string& text, std::vector<u8>* out, std::string* error);
