// jxjxt's image mode: a text image description (image/image_description.h)
// drawn and written as a .jxt texture (ARGB, one level) or a PNG file, by
// the output's extension.
//
//   jxjxt --image <description.txt> <out.jxt|out.png>
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>
#include <vector>

struct SDescribedImage;

// The .jxt bytes of an image: one ARGB level, B, G, R, A per pixel.
std::vector<u8> JxtOfImage(const SDescribedImage& image);

// argv[0] is "--image". Exit code: 0 written, 1 a file error, 2 bad arguments or description.
int RunJxtImageMode(int argc, char** argv);
