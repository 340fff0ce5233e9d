// Sound effects synthesised from a one-line recipe: layers of oscillators or
// noise, each with its pitch sweep, envelope, filters, modulation and
// repeats, summed, echoed, normalised to a peak and, for loops, cross-faded
// so that the end runs into the start without a seam.
//
//   recipe  := globals ( "|" layer )*
//   globals := [len=MS] [loop] [xfade=MS] [peak=DBFS] [echo=MS:FEEDBACK] [seed=N]
//   layer   := WAVE [f=P[>P]] [curve=exp|lin] [sweep=MS] [t=MS] [len=MS]
//              [a=MS] [h=MS] [d=MS] [s=LEVEL] [r=MS] [g=GAIN]
//              [lp=HZ[>HZ]] [hp=HZ[>HZ]] [bp=HZ[>HZ]] [q=Q]
//              [vib=HZ:SEMITONES] [trem=HZ:DEPTH] [fm=RATIO:INDEX] [duty=D]
//              [drive=X] [crush=BITS] [rep=MS[:COUNT[:GAIN]]] [arp=S,S,...:MS]
//              [detune=CENTS]
//   WAVE    := sine | tri | saw | square | pulse | noise | pink
//
// Pitches P are Hz or note names (A4 = 440 Hz, C#3, Eb5). The envelope rises
// over a, holds for h, then falls by 60 dB over d (towards the sustain level
// s when one is given) and ends with a linear release r at the layer's end
// (its len, else the sound's). A sweep (pitch or filter) runs exponentially
// over sweep ms (pitch; default the layer's length) or the layer's length
// (filters). rep restarts the layer every MS, COUNT times (default: to the
// end), each time GAIN times the one before. arp steps the pitch by the
// semitones in turn, one step every MS. The default peak is -3 dBFS; without
// len the sound lasts as long as its longest layer.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

// Mono samples in -1..1 at the rate; false with the reason on a bad recipe or
// a silent result.
bool SynthRender(const std::string& recipe, u32 rate, std::vector<float>* out, std::string* error);

// A pitch: Hz, or a note name from C-1 to G9 with # or b.
bool SynthParsePitch(const std::string& text, double* hz);
