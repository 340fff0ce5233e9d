// jxswfmake: builds SWF movies from .swft text and dumps movies.
//
//   jxswfmake IN.swft -o OUT.swf [--compress] [--truncate N] [--bad-length TAG] [--huge-count]
//   jxswfmake --dump FILE.swf
#include "swfmake.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

int Usage()
{
    std::fprintf(stderr, "usage: jxswfmake IN.swft -o OUT.swf [--compress] [--truncate N] [--bad-length TAG] "
                         "[--huge-count]\n"
                         "       jxswfmake --dump FILE.swf\n");
    return 2;
}

bool ReadFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

bool Number(const char* text, long* out)
{
    char* end = nullptr;
    *out = std::strtol(text, &end, 0);
    return *text && *end == 0 && *out >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    JxSwfMake::SOptions options;
    std::string in, out, dump;
    for (int i = 1; i < argc; ++i)
    {
        std::string a = argv[i];
        long n = 0;
        if (a == "-o" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--dump" && i + 1 < argc)
            dump = argv[++i];
        else if (a == "--compress")
            options.m_Compress = true;
        else if (a == "--huge-count")
            options.m_HugeCount = true;
        else if (a == "--truncate" && i + 1 < argc && Number(argv[i + 1], &n))
            options.m_Truncate = n, ++i;
        else if (a == "--bad-length" && i + 1 < argc && Number(argv[i + 1], &n) && n < 1024)
            options.m_BadLengthTag = int(n), ++i;
        else if (a[0] != '-' && in.empty())
            in = a;
        else
            return Usage();
    }
    if (!dump.empty())
    {
        std::string bytes, text;
        if (!ReadFile(dump, &bytes))
        {
            std::fprintf(stderr, "jxswfmake: cannot read %s\n", dump.c_str());
            return 1;
        }
        bool ok = JxSwfMake::DumpMovie(bytes, &text);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return ok ? 0 : 1;
    }
    if (in.empty() || out.empty())
        return Usage();
    std::string source, bytes, error;
    if (!ReadFile(in, &source))
    {
        std::fprintf(stderr, "jxswfmake: cannot read %s\n", in.c_str());
        return 1;
    }
    if (!JxSwfMake::BuildMovie(source, options, &bytes, &error))
    {
        std::fprintf(stderr, "%s:%s\n", in.c_str(), error.c_str() + (error.compare(0, 5, "line ") == 0 ? 4 : 0));
        return 1;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    if (!file)
    {
        std::fprintf(stderr, "jxswfmake: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
