// Keyframe curves: every time-dependent quantity of an emitter and of its
// particles. Up to three keys live inside the curve; more go to an array of
// their own. A shared curve (an emitter instance's, pointing at its
// template's keys) never frees them.
#pragma once

#include "pyro/io/jx_pyro_archive.h"

namespace PyroParticles
{

struct CPyroCurveKey
{
    f32 Time;
    f32 Value;
    f32 Aux1, Aux2, Aux3, Aux4, Aux5;
};

class CPyroCurve
{
public:
    static constexpr s32 INLINE_KEYS = 3;
    // File versions from this one on carry five extra floats per key.
    static constexpr s32 VERSION_KEY_AUX = 0x16000;

    CPyroCurve() { Clear(); }
    ~CPyroCurve() { Release(); }
    CPyroCurve(const CPyroCurve&) = delete;
    CPyroCurve& operator=(const CPyroCurve&) = delete;

    // Forgets the keys without freeing them (a curve that owns none).
    void Clear();
    void SetConstant(f32 value);
    // A copy that owns its keys.
    void Assign(const CPyroCurve& source);
    // A copy that points at the source's keys and never frees them.
    void ShareFrom(const CPyroCurve& source);
    void Scale(f32 factor);
    f32 GetValue(f32 time) const;
    // Reads the curve as the editor of `version` wrote it. False when the
    // archive failed (a cut file) or the key count cannot be right; the curve
    // is then empty.
    bool Read(Engine::CArchive& ar, s32 version);
    void SetShared(bool shared) { m_Shared = shared; }
    // Frees a separate array this curve owns.
    void Release();

    s32 GetCount() const { return m_Count; }
    const CPyroCurveKey* GetKeys() const { return m_Keys; }
    const CPyroCurveKey& GetKey(s32 index) const { return m_Keys[index]; }
    bool IsSmooth() const { return m_Smooth; }
    void SetSmooth(bool smooth) { m_Smooth = smooth; }
    bool IsShared() const { return m_Shared; }
    bool IsInline() const { return m_Keys == m_InlineKeys; }

private:
    // Room for `count` keys (inline or a new array); the curve owns it.
    void MakeRoom(s32 count);

    s32 m_Count;
    CPyroCurveKey* m_Keys;
    bool m_Smooth;
    bool m_Shared;
    CPyroCurveKey m_InlineKeys[INLINE_KEYS];
};

// Random variation of a base value with the global generator; a random number
// is drawn only when the variation is not 0 (PyroVary always draws).
f32 PyroVary(f32 base, f32 variation, bool nonNegative);
f32 PyroVaryIfNonZero(f32 base, f32 variation, bool nonNegative);
f32 PyroVaryMagnitude(f32 base, f32 variation);

} // namespace PyroParticles
