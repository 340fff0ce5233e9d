// The test movie generator: Theora video with optional Vorbis sound in one
// Ogg file, pages interleaved by time. Every picture carries its frame
// number as a 16-bit barcode of square grey blocks (bit 0 first, row by row
// from the top-left corner of the picture; a white block is a 1) on a
// background colour taken from OgvBackground(frame), one page per picture.
// Channel c of the sound is a sine tone of OgvToneHz(c).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace JxOgvgen
{

enum EPixelFormat
{
    ePixel420,
    ePixel422,
    ePixel444,
};

struct SOgvOptions
{
    int m_Width = 64;
    int m_Height = 64;
    int m_Fps = 30;
    int m_Frames = 30;
    int m_KeyframeInterval = 8;
    EPixelFormat m_Format = ePixel420;
    int m_Channels = 0; // 0: no sound
    int m_Rate = 44100;
    int m_Block = 16;       // barcode block size in pixels
    int m_Quality = 56;     // Theora quality, 0..63
    bool m_Texture = false; // moving gradients and grain over the background (realistic bit rates)
};

struct SRgb
{
    std::uint8_t r, g, b;
};

SRgb OgvBackground(int frame);
double OgvToneHz(int channel);

// Checks the options; the message says what is wrong.
bool OgvCheckOptions(const SOgvOptions& options, std::string* error);
bool OgvGenerate(const SOgvOptions& options, std::vector<std::uint8_t>* out, std::string* error);

} // namespace JxOgvgen
