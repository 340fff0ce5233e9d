// jxmsb: writes a sound bank (.msb) of tones or WAV files (msb/msb_writer.h).
//
//   jxmsb <out.msb> <name:hz:milliseconds[:amplitude] | name=file.wav>...
#include "jxt/jxt_writer.h"
#include "msb/msb_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: jxmsb <out.msb> <name:hz:milliseconds[:amplitude] | name=file.wav>...\n");
        return 2;
    }
    std::vector<SMsbSound> sounds;
    std::string error;
    for (int i = 2; i < argc; ++i)
    {
        SMsbSound sound;
        if (!ParseMsbSound(argv[i], &sound, &error))
        {
            std::fprintf(stderr, "jxmsb: %s\n", error.c_str());
            return 2;
        }
        sounds.push_back(std::move(sound));
    }
    std::vector<u8> bytes;
    if (!WriteMsb(sounds, &bytes, &error))
    {
        std::fprintf(stderr, "jxmsb: %s\n", error.c_str());
        return 2;
    }
    if (!WriteFileBytes(argv[1], bytes))
    {
        std::fprintf(stderr, "jxmsb: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
