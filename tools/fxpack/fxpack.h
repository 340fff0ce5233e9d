// fxpack: effect sources (effect.xml and GLSL files, schema in
// engine/kavu/effects/README.md) into effect records, and the built-in
// table that carries them in the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "jx_core/base/jx_types.h"

namespace FxPack
{

// Reads one source file of the effect (a path relative to its folder);
// false when it cannot.
using SourceReader = std::function<bool(const std::string& path, std::string* text)>;

struct SPackedEffect
{
    std::string m_Name;
    std::vector<u8> m_Record;
};

// Packs the effect described by xml. False, with a message naming the
// problem, on a source that breaks a rule.
bool PackEffect(const std::string& xml, const SourceReader& read, SPackedEffect* out, std::string* error);

// The C++ source of a table of effect records in the given order, answered
// by Kavu::<function>() (the built-in table, or the table of effects the
// game finds by name).
std::string WriteEffectTable(const std::vector<SPackedEffect>& effects,
                             const std::string& function = "GetBuiltInEffects");

} // namespace FxPack
