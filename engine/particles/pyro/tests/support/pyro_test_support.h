// Helpers of the particle library's tests: a recorder of the library's
// reports, emitter records compiled by jxpyro's compiler, and the fixtures
// the build compiled.
#pragma once

#include "pyro/base/jx_pyro_report.h"
#include "pyro/emitter/jx_pyro_emitter.h"
#include "pyro/pyro_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace PyroTest
{

// Collects every report made while it lives.
class CReportRecorder
{
public:
    CReportRecorder() { m_Previous = PyroParticles::SetReportHook(&CReportRecorder::Hook); }
    ~CReportRecorder()
    {
        PyroParticles::SetReportHook(m_Previous);
        Messages().clear();
    }
    CReportRecorder(const CReportRecorder&) = delete;
    CReportRecorder& operator=(const CReportRecorder&) = delete;

    const std::vector<std::string>& Get() const { return Messages(); }
    bool Saw(const std::string& text) const
    {
        for (const std::string& m : Messages())
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    void Clear() { Messages().clear(); }

private:
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> messages;
        return messages;
    }
    static void Hook(const char* message) { Messages().push_back(message); }

    PyroParticles::PyroReportHook m_Previous;
};

// The version word and first emitter record of an effect text.
inline std::vector<u8> CompileRecord(const std::string& xml)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(JxPyro::Compile(xml, ".", JxPyro::EOutput::Record, &bytes, &error)) << error;
    return bytes;
}

inline std::vector<u8> ReadBinary(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A record the build compiled from tests/fixtures/<name>.xml.
inline std::vector<u8> FixtureRecord(const char* name)
{
    const char* dir = std::getenv("PYRO_RECORD_DIR");
    EXPECT_NE(dir, nullptr);
    return ReadBinary(std::string(dir ? dir : ".") + "/" + name + ".rec");
}

// Reads a record (version word first) into an empty emitter; answers
// whether the read succeeded, and leaves how many bytes were consumed.
inline bool ReadRecord(const std::vector<u8>& bytes, PyroParticles::CPyroParticleEmitter* emitter,
                       const PyroParticles::IPyroRecordLinks* links = nullptr, s32* consumed = nullptr,
                       s32* size = nullptr)
{
    EXPECT_GE(bytes.size(), 4u);
    s32 version;
    std::memcpy(&version, bytes.data(), 4);
    Engine::CMemoryFile file(const_cast<u8*>(bytes.data() + 4), s32(bytes.size() - 4));
    Engine::CArchive ar(&file, false);
    emitter->SetLinks(nullptr, nullptr, links);
    bool ok = emitter->Read(ar, version);
    if (consumed != nullptr)
        *consumed = file.Tell();
    if (size != nullptr)
        *size = file.GetSize();
    return ok;
}

// A fresh folder below the system's temporary folder, removed at the end.
class CTempDir
{
public:
    CTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pyro_test_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        m_Path = mkdtemp(name.data());
    }
    ~CTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    std::string File(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

} // namespace PyroTest
