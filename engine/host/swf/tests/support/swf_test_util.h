// Doubles for the SWF kit's tests: files from memory or the built movies,
// a recording renderer and log.
#pragma once

#include "host/swf/swf_player.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace JxHost::Swf::TestSupport
{

// Serves a string as a file. It has its own copy of the bytes, so clearing Files() does not
// disturb an open one.
class MemoryFile : public InputFile
{
public:
    explicit MemoryFile(std::string bytes) : m_Bytes(std::move(bytes)) {}
    std::size_t ReadBytes(void* buffer, std::size_t n) override
    {
        // A read past the end is cut to what is left: with 10 bytes and m_Pos at 8, asking for 4
        // copies 2, and the next read returns 0.
        n = std::min(n, m_Bytes.size() - m_Pos);
        std::memcpy(buffer, m_Bytes.data() + m_Pos, n);
        m_Pos += n;
        return n;
    }
    s64 Size() override { return s64(m_Bytes.size()); }
    bool HasError() override { return false; }

private:
    std::string m_Bytes;
    std::size_t m_Pos = 0;
};

// One map for the whole test process; entries stay until InstallHost clears them.
inline std::map<std::string, std::string>& Files()
{
    static std::map<std::string, std::string> files;
    return files;
}

inline bool ReadDisk(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// A movie built from tests/movies (JX_SWF_MOVIES is the build tree's folder).
inline std::string Movie(const std::string& name)
{
    std::string bytes;
    // A failed read is not reported here: the result is then an empty string.
    ReadDisk(std::string(JX_SWF_MOVIES) + "/" + name, &bytes);
    return bytes;
}

// Names in Files() first, then the disk.
inline InputFile* OpenFile(const char* path)
{
    auto it = Files().find(path);
    if (it != Files().end())
        return new MemoryFile(it->second);
    std::string bytes;
    // Null means that neither place has the path; otherwise the caller gets a new file object for
    // each call.
    if (!ReadDisk(path, &bytes))
        return nullptr;
    return new MemoryFile(bytes);
}

inline std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void RecordLog(const char* message)
{
    LogLines().push_back(message);
}

class RecordingRenderer : public Renderer
{
public:
    void BeginDisplay(Rgba bg, int x0, int y0, int w, int h, const Rect& bounds) override
    {
        // Of the bounds only the maxima are recorded, cut to whole numbers, as in "begin
        // 255,255,255 0 0 550 400 11000x8000".
        m_Calls.push_back("begin " + std::to_string(bg.r) + "," + std::to_string(bg.g) + "," + std::to_string(bg.b) +
                          " " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(w) + " " +
                          std::to_string(h) + " " + std::to_string(int(bounds.m_XMax)) + "x" +
                          std::to_string(int(bounds.m_YMax)));
    }
    void EndDisplay() override { m_Calls.push_back("end"); }
    std::vector<std::string> m_Calls;
};

// Installs the opener and the recording log for one test.
inline void InstallHost()
{
    Host::SetFileOpener(&OpenFile);
    Host::SetLog(&RecordLog);
    Host::RegisterStandardTagLoaders();
    // Drops what earlier tests left, so a test must add its files after this call.
    LogLines().clear();
    Files().clear();
}

} // namespace JxHost::Swf::TestSupport
