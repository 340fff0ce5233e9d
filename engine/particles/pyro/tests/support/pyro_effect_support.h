// Helpers of the tests that load and run whole effects: a library on a
// recording device, effects compiled from inline text by jxpyro's compiler or
// taken from the fixtures the build compiled, and a seeded generator.
#pragma once

#include "pyro/base/jx_pyro_random.h"
#include "pyro/file/jx_pyro_library.h"
#include "pyro/particle/jx_pyro_particle.h"

#include "tests/support/pyro_recording_device.h"
#include "tests/support/pyro_test_support.h"

#include <memory>

namespace PyroTest
{

// Curve elements that set every emitter factor (and Zoom) to 1: an empty
// curve reads 0.
inline std::string UnitFactors()
{
    std::string s;
    for (const char* c : {"LifeFactor", "EmissionFactor", "VisibilityFactor", "SpinFactor", "MeshSpinFactor",
                          "VelocityFactor", "WeightFactor", "BounceFactor", "Zoom", "SizeFactor", "MotionRandFactor",
                          "WindFactor", "OrbitFactor", "AttractionFactor"})
        s += std::string("<curve of=\"") + c + "\" value=\"1\"/>";
    return s;
}

// Curve elements that set every over-life multiplier to 1.
inline std::string UnitOverLife()
{
    std::string s;
    for (const char* c : {"SizeXOverLife", "SizeYOverLife", "VelocityOverLife", "SpinOverLife", "MeshSpinOverLife",
                          "MotionRandOverLife", "WindOverLife", "WeightOverLife", "BounceOverLife",
                          "VisibilityOverLife", "OrbitOverLife", "AttractionOverLife", "OrbitShiftOverLife"})
        s += std::string("<curve of=\"") + c + "\" value=\"1\"/>";
    return s;
}

// An effect of one emitter: its attributes, then inside it `emitter` (more
// curves) and the unit factors, and one layer of `layerAttributes` holding
// `layer`, the unit over-life curves, a visibility of 1 and a size of 1. The
// first curve of a name is the one written, so the caller's win.
inline std::string OneLayerEffect(const std::string& emitterAttributes, const std::string& emitter,
                                  const std::string& layerAttributes, const std::string& layer,
                                  const std::string& outside = "")
{
    return "<pyro version=\"0x28000\">" + outside + "<emitter name=\"e\" " + emitterAttributes + ">" + emitter +
           UnitFactors() + "<layer " + layerAttributes + ">" + layer + UnitOverLife() +
           "<curve of=\"Visibility\" value=\"1\"/><curve of=\"SizeX\" value=\"1\"/></layer></emitter></pyro>";
}

inline std::vector<u8> CompileEffect(const std::string& xml)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(JxPyro::Compile(xml, ".", JxPyro::EOutput::File, &bytes, &error)) << error;
    return bytes;
}

// A whole file the build compiled from tests/fixtures/<name>.xml.
inline std::vector<u8> FixtureFile(const char* name)
{
    const char* dir = std::getenv("PYRO_FIXTURE_DIR");
    EXPECT_NE(dir, nullptr);
    return ReadBinary(std::string(dir ? dir : ".") + "/" + name + ".pyro");
}

inline std::string FixturePath(const char* name)
{
    const char* dir = std::getenv("PYRO_FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/" + name + ".pyro";
}

// A library with the given flags on a recording device; the generator is
// seeded so that runs repeat. The pool is emptied at the end.
class CLibraryFixture
{
public:
    explicit CLibraryFixture(u32 flags = PyroParticles::PYRO_FLAG_VERTEX_48, bool init = true)
    {
        PyroParticles::GetGlobalRandom()->Init(12345);
        m_Library = static_cast<PyroParticles::CPyroParticleLibrary*>(
            CreateParticleLibrary(PyroParticles::PYRO_SDK_VERSION, flags));
        if (init)
            m_Library->Init(&m_Device);
    }
    ~CLibraryFixture()
    {
        m_Files.clear();
        DestroyParticleLibrary(m_Library);
    }
    CLibraryFixture(const CLibraryFixture&) = delete;
    CLibraryFixture& operator=(const CLibraryFixture&) = delete;

    PyroParticles::CPyroFile* Load(const std::vector<u8>& bytes)
    {
        CMemoryStream stream(bytes);
        PyroParticles::IPyroFile* file = m_Library->LoadPyroFile(&stream);
        if (file != nullptr)
            m_Files.emplace_back(file);
        return static_cast<PyroParticles::CPyroFile*>(file);
    }
    PyroParticles::CPyroFile* LoadText(const std::string& xml) { return Load(CompileEffect(xml)); }

    // An instance of the file's first template, render constants prepared.
    std::unique_ptr<PyroParticles::CPyroParticleEmitter> Instance(PyroParticles::CPyroFile* file, s32 index = 0)
    {
        EXPECT_NE(file, nullptr);
        if (file == nullptr)
            return nullptr;
        auto* e =
            static_cast<PyroParticles::CPyroParticleEmitter*>(file->CreateEmitter(file->GetEmitter(index)->GetName()));
        e->PrepareRender();
        return std::unique_ptr<PyroParticles::CPyroParticleEmitter>(e);
    }

    CRecordingDevice m_Device;
    PyroParticles::CPyroParticleLibrary* m_Library = nullptr;
    std::vector<std::unique_ptr<PyroParticles::IPyroFile>> m_Files;
};

// Steps an emitter as the host does: move, then prepare.
inline s32 Step(PyroParticles::IPyroParticleEmitter& e, f32 time, f32 dt)
{
    e.Move(time, dt);
    return e.Prepare(time, dt);
}

} // namespace PyroTest
