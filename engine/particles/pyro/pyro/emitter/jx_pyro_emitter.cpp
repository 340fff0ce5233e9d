/*
 * Loads emitter templates from a versioned binary record and turns a template into a running
 * instance. Reading recurses: ReadRecord reads the emitter's curves and its layers, each layer
 * reads its sub-emitters, and these are emitters read by ReadRecord again, one level deeper.
 * SetLinks has to come before reading, because library, file and links are handed down from owner
 * to layer to sub-emitter. Errors are left in the archive and tested once at the end of Read.
 * Copying a template shares its arrays, and flags on the copy keep the destructors from freeing
 * them.
 */
#include "pyro/emitter/jx_pyro_emitter.h"

#include "pyro/base/jx_pyro_report.h"

#include <climits>
#include <cstring>

namespace PyroParticles
{

namespace
{
// The smallest curve on file: its key count and smooth flag.
constexpr s64 MIN_CURVE_BYTES = 8;

// Copies at most `kept` characters of a string into a zero-filled buffer.
void CopyCut(char* out, s32 size, s32 kept, const Engine::CString& text)
{
    // The zero fill also supplies the terminator, as long as kept is below size. The callers keep
    // 255 characters of 256 and 31 of 64.
    std::memset(out, 0, size_t(size));
    s32 n = text.GetLength() < kept ? text.GetLength() : kept;
    std::memcpy(out, text.CStr(), size_t(n));
}

CPyroVector3 ReadVector3(Engine::CArchive& ar)
{
    CPyroVector3 v;
    v.x = ar.ReadF32();
    v.y = ar.ReadF32();
    v.z = ar.ReadF32();
    return v;
}
} // namespace

// --- sizes -----------------------------------------------------------------

s64 CPyroParticleEmitter::MinRecordBytes(s32 v)
{
    // Mirrors ReadRecord and must change with it: a sum above the true minimum could get a valid
    // file refused. An empty string counts as 1 byte, and nested layers only as their 4-byte
    // count. The oldest layout has 19 curves and 53 other bytes, so 19 * 8 + 53 = 205.
    s64 curves = 13 + 2 + 1 + 3;
    s64 bytes = 8 + 4 + 1 + 16 + 8 + 8 + 4 + 4;
    if (v >= PYRO_VERSION_SHAPE_HEIGHT)
    {
        curves += 1;
        bytes += 4;
    }
    bytes += v >= PYRO_VERSION_SUB_EMITTER_MODE ? 4 : 0;
    bytes += v >= PYRO_VERSION_REFERENCE_VALUE ? 4 : 0;
    bytes += v >= PYRO_VERSION_PROPERTIES ? 1 : 0;
    bytes += v >= PYRO_VERSION_MATERIAL ? 1 : 0;
    if (v >= PYRO_VERSION_SHAPE_DEPTH)
    {
        curves += 1;
        bytes += 4;
    }
    bytes += v >= PYRO_VERSION_RENDER_FLAGS ? 8 : 0;
    bytes += v >= PYRO_VERSION_PLACEMENT ? 24 : 0;
    bytes += v >= PYRO_VERSION_PLANE ? 20 : 0;
    return bytes + curves * MIN_CURVE_BYTES;
}

s64 CPyroParticleEmitter::MinLayerRecordBytes(s32 v)
{
    // The same sum for CPyroParticleLayer::Read: 38 curves and 89 other bytes give 393 for the
    // oldest layout. The bitmap identifier is left out because it is present only when the flag
    // before it is set; the 12 is an empty gradient's count, repeat and random-pick values.
    s64 curves = 16 + 7 + 3 + 9 + 3;
    s64 bytes = 4 + 1 + 4 + 8 + 8 + 4 + 12 + 8 + 4 + 16 + 4 + 4 + 4 + 8;
    curves += v >= PYRO_VERSION_SIZE_Y ? 3 : 0;
    curves += v >= PYRO_VERSION_SPARE_CURVE ? 1 : 0;
    bytes += v >= PYRO_VERSION_ROTATION_RANGE ? 8 : 0;
    bytes += v >= PYRO_VERSION_RANDOM_MIRROR ? 8 : 0;
    bytes += v >= PYRO_VERSION_MAX_PARTICLES ? 4 : 0;
    if (v >= PYRO_VERSION_SHAPE_DEPTH)
    {
        curves += 3;
        bytes += 4;
    }
    return bytes + curves * MIN_CURVE_BYTES;
}

// --- layer -----------------------------------------------------------------

CPyroParticleLayer::~CPyroParticleLayer()
{
    ReleaseAll();
    // Each array has its own ownership flag: m_IsCopy covers the sub-emitters, while the gradient
    // and the mesh list carry m_Shared. CopyFromTemplate sets all three, so only the template's
    // layer frees them. The curves free their keys in their own destructors.
    if (!m_IsCopy)
    {
        delete[] m_SubEmitters;
    }
    if (!m_Gradient.m_Shared)
    {
        delete[] m_Gradient.m_Keys;
    }
    if (!m_Meshes.m_Shared)
    {
        delete[] m_Meshes.m_Entries;
    }
}

void CPyroParticleLayer::CopyFromTemplate(const CPyroParticleLayer& source, CPyroParticleEmitter* owner)
{
    // Copies all plain fields at once, array pointers included, so the ownership flags and the
    // per-instance state must be set after it. The curves lie outside SPyroLayerParams and are
    // shared one by one.
    static_cast<SPyroLayerParams&>(*this) = source;
    for (s32 i = 0; i < LAYER_CURVE_COUNT; ++i)
    {
        m_Curves[i].ShareFrom(source.m_Curves[i]);
    }
    m_Gradient.m_Shared = true;
    m_Meshes.m_Shared = true;
    // Starts afresh, whatever the template's layer had already done.
    m_BurstDone = false;
    m_IsCopy = true;
    m_Owner = owner;
    // Live particles belong to the layer that made them.
    m_Particles = nullptr;
    m_LiveCount = 0;
}

bool CPyroParticleLayer::UsesBitmap(const CPyroBitmap* bitmap) const
{
    if (m_Bitmap == bitmap)
    {
        return true;
    }
    // Sub-emitter templates count as well, so the search goes down through every nesting level.
    for (s32 i = 0; i < m_NumSubEmitters; ++i)
    {
        if (m_SubEmitters[i].UsesBitmap(bitmap))
        {
            return true;
        }
    }
    return false;
}

void CPyroParticleLayer::ReadCurves(Engine::CArchive& ar, s32 version, std::initializer_list<s32> curves)
{
    // The list gives the order in the file, which is not the enum's order; changing it would load
    // values into the wrong curves. The result of each Read is dropped because the archive holds
    // the failure.
    for (s32 c : curves)
    {
        m_Curves[c].Read(ar, version);
    }
}

void CPyroParticleLayer::ReadGradient(Engine::CArchive& ar)
{
    s32 count = ar.ReadS32();
    // A key is five floats, 20 bytes; the 8 equals the size of the two values that follow the
    // keys. Those are read even when there are no keys, since the record holds them in either
    // case.
    if (count != 0 && ar.CheckCount(count, 20, 8))
    {
        m_Gradient.m_Keys = new CPyroColorKey[size_t(count)];
        m_Gradient.m_Count = count;
        for (s32 i = 0; i < count; ++i)
        {
            CPyroColorKey& key = m_Gradient.m_Keys[i];
            key.Time = ar.ReadF32();
            key.R = ar.ReadF32();
            key.G = ar.ReadF32();
            key.B = ar.ReadF32();
            key.A = ar.ReadF32();
        }
    }
    m_Gradient.m_Repeat = ar.ReadS32();
    m_Gradient.m_RandomPick = ar.ReadU32() != 0;
}

void CPyroParticleLayer::ReadSubEmitters(Engine::CArchive& ar, s32 version, s32 depth)
{
    s32 count = ar.ReadS32();
    if (count == 0)
    {
        return;
    }
    // Tested before anything is allocated, which bounds the recursion. An owner at depth 15 may
    // have sub-emitters, at depth 16 it may not. An archive that has already failed gets no second
    // report.
    if (depth + 1 > PYRO_MAX_SUB_EMITTER_DEPTH && !ar.IsFailed())
    {
        Report("Pyro sub-emitters nest deeper than %d", PYRO_MAX_SUB_EMITTER_DEPTH);
        ar.Fail();
        return;
    }
    if (!ar.CheckCount(count, CPyroParticleEmitter::MinRecordBytes(version)))
    {
        return;
    }
    m_SubEmitters = new CPyroParticleEmitter[size_t(count)];
    m_NumSubEmitters = count;
    for (s32 i = 0; i < count; ++i)
    {
        CPyroParticleEmitter& sub = m_SubEmitters[i];
        // Must precede ReadRecord, which passes these pointers on to the sub-emitter's own layers.
        sub.SetLinks(m_Library, m_File, m_Owner->m_Links);
        sub.m_ParentLayer = this;
        sub.ReadRecord(ar, version, depth + 1);
    }
}

void CPyroParticleLayer::ReadMeshes(Engine::CArchive& ar)
{
    s32 count = ar.ReadS32();
    if (count == 0 || !ar.CheckCount(count, 16))
    {
        return;
    }
    const IPyroRecordLinks* links = m_Owner->m_Links;
    m_Meshes.m_Entries = new CPyroMeshEntry[size_t(count)];
    m_Meshes.m_Count = count;
    s64 total = 0;
    for (s32 i = 0; i < count; ++i)
    {
        CPyroMeshEntry& entry = m_Meshes.m_Entries[i];
        u32 id = ar.ReadU32();
        entry.m_Instance = links != nullptr ? links->FindMeshInstance(id) : nullptr;
        entry.m_Weight = ar.ReadS32();
        entry.m_Scale = ar.ReadF32();
        entry.m_RandomAxis = ar.ReadU32() != 0;
        total += entry.m_Weight;
        // The sum is kept in 64 bits so that it can be compared before it is narrowed: two weights
        // of 2000000000 make 4000000000, which is above INT_MAX and fails the archive.
        if ((entry.m_Weight < 0 || total > INT_MAX) && !ar.IsFailed())
        {
            Report("Invalid Pyro mesh weight %d (total %lld)", entry.m_Weight, (long long)total);
            ar.Fail();
        }
    }
    // The cast is reached only when the total has passed the range test above; a failed read
    // leaves a total of 0.
    m_Meshes.m_TotalWeight = ar.IsFailed() ? 0 : s32(total);
}

void CPyroParticleLayer::Read(Engine::CArchive& ar, s32 v, s32 depth)
{
    const IPyroRecordLinks* links = m_Owner->m_Links;
    // The identifier follows only when this flag is not 0, so reading it unconditionally would
    // shift the rest of the record.
    if (ar.ReadU32() != 0)
    {
        u32 id = ar.ReadU32();
        m_Bitmap = links != nullptr ? links->FindBitmap(id) : nullptr;
    }
    Engine::CString name;
    // The name is not kept, but it has to be read to reach the fields after it.
    ar.ReadString(name);
    m_RenderFlagC = ar.ReadU32() != 0;
    m_RotationMode = ar.ReadU32();
    m_RotationAngle = ar.ReadS32();
    m_FlipU = ar.ReadU32() != 0;
    m_FlipV = ar.ReadU32() != 0;
    u32 flags = ar.ReadU32();
    m_Burst = (flags & 0x01) != 0;
    m_Immortal = (flags & 0x02) != 0;
    m_RandomSpinSign = (flags & 0x04) != 0;
    m_RandomOrbitSign = (flags & 0x10) != 0;
    // This bit is stored the other way round: flags of 0x21 give a burst layer whose X and Y sizes
    // differ, 0x01 one whose sizes are the same.
    m_SameSizeXY = (flags & 0x20) == 0;
    ReadGradient(ar);
    ReadCurves(ar, v,
               {L_LIFE, L_SIZE_X, L_SPIN, L_VELOCITY, L_NUMBER, L_VISIBILITY, L_MOTION_RAND, L_LIFE_VAR, L_SIZE_X_VAR,
                L_NUMBER_VAR, L_MOTION_RAND_VAR, L_VELOCITY_VAR, L_SIZE_X_OVER_LIFE, L_MOTION_RAND_OVER_LIFE,
                L_VELOCITY_OVER_LIFE, L_SPIN_OVER_LIFE});
    if (v >= PYRO_VERSION_SIZE_Y)
    {
        ReadCurves(ar, v, {L_SIZE_Y, L_SIZE_Y_VAR, L_SIZE_Y_OVER_LIFE});
    }
    else
    {
        // Older records have one size for both axes. The X curves were read just above, and Assign
        // gives Y keys of its own.
        m_Curves[L_SIZE_Y].Assign(m_Curves[L_SIZE_X]);
        m_Curves[L_SIZE_Y_VAR].Assign(m_Curves[L_SIZE_X_VAR]);
        m_Curves[L_SIZE_Y_OVER_LIFE].Assign(m_Curves[L_SIZE_X_OVER_LIFE]);
    }
    ReadCurves(
        ar, v,
        {L_WEIGHT, L_WEIGHT_OVER_LIFE, L_WEIGHT_VAR, L_WIND, L_WIND_VAR, L_WIND_OVER_LIFE, L_VISIBILITY_OVER_LIFE});
    if (v >= PYRO_VERSION_SPARE_CURVE)
    {
        ReadCurves(ar, v, {L_SPARE});
    }
    m_EmitterLink = ar.ReadF32();
    m_RenderFlagD = ar.ReadU32() != 0;
    ReadCurves(ar, v, {L_BOUNCE, L_BOUNCE_VAR, L_BOUNCE_OVER_LIFE});
    ReadSubEmitters(ar, v, depth);
    m_OrientationMode = ar.ReadU32();
    m_OrientationAngles = ReadVector3(ar);
    // Derived, not stored: a single angle other than zero is enough.
    m_HasOrientation = m_OrientationAngles.x != 0.0f || m_OrientationAngles.y != 0.0f || m_OrientationAngles.z != 0.0f;
    ReadCurves(ar, v,
               {L_CONE_ANGLE_A, L_CONE_ANGLE_B, L_ORBIT, L_ATTRACTION, L_ORBIT_VAR, L_ATTRACTION_VAR, L_ORBIT_OVER_LIFE,
                L_ATTRACTION_OVER_LIFE, L_SPIN_VAR});
    ReadMeshes(ar);
    m_RenderFlagE = ar.ReadU32() != 0;
    m_BurstCount = ar.ReadS32();
    ReadCurves(ar, v, {L_MESH_SPIN, L_MESH_SPIN_VAR, L_MESH_SPIN_OVER_LIFE});
    m_PivotA = ar.ReadF32();
    m_PivotB = ar.ReadF32();
    // Fields that a record's version lacks keep their defaults from SPyroLayerParams, here 0.
    if (v >= PYRO_VERSION_ROTATION_RANGE)
    {
        m_RotationMin = ar.ReadS32();
        m_RotationMax = ar.ReadS32();
    }
    if (v >= PYRO_VERSION_RANDOM_MIRROR)
    {
        m_RandomMirrorU = ar.ReadU32() != 0;
        m_RandomMirrorV = ar.ReadU32() != 0;
    }
    if (v >= PYRO_VERSION_MAX_PARTICLES)
    {
        m_MaxParticles = ar.ReadS32();
    }
    if (v >= PYRO_VERSION_SHAPE_DEPTH)
    {
        m_Orbit3D = ar.ReadU32() != 0;
        ReadCurves(ar, v, {L_ORBIT_SHIFT, L_ORBIT_SHIFT_OVER_LIFE, L_ORBIT_SHIFT_VAR});
    }
    else
    {
        // One-key curves, so GetValue returns these constants at every time instead of the 0 an
        // empty curve would give for the over-life factor.
        m_Curves[L_ORBIT_SHIFT].SetConstant(0.0f);
        m_Curves[L_ORBIT_SHIFT_OVER_LIFE].SetConstant(1.0f);
        m_Curves[L_ORBIT_SHIFT_VAR].SetConstant(0.0f);
    }
}

// --- emitter ---------------------------------------------------------------

CPyroParticleEmitter::CPyroParticleEmitter(const CPyroParticleEmitter& source)
    : IPyroParticleEmitter(), SPyroEmitterParams(source)
{
    // The base initialiser has copied the plain fields, but the name is outside them. It gets its
    // own copy because the destructor frees m_Name for templates and instances alike.
    if (source.m_Name != nullptr)
    {
        size_t length = std::strlen(source.m_Name);
        m_Name = new char[length + 1];
        std::memcpy(m_Name, source.m_Name, length + 1);
    }
    m_Template = &source;
    for (s32 i = 0; i < EMITTER_CURVE_COUNT; ++i)
    {
        m_Curves[i].ShareFrom(source.m_Curves[i]);
    }
    m_IsCopy = true;
    if (source.m_NumLayers > 0)
    {
        m_Layers = new CPyroParticleLayer[size_t(source.m_NumLayers)];
        m_NumLayers = source.m_NumLayers;
        for (s32 i = 0; i < m_NumLayers; ++i)
        {
            m_Layers[i].CopyFromTemplate(source.m_Layers[i], this);
        }
    }
    // An instance starts out emitting even if these flags were off in its template.
    m_Emitting = true;
    m_EmitOnMove = true;
}

CPyroParticleEmitter::~CPyroParticleEmitter()
{
    delete[] m_Layers;
    m_Layers = nullptr;
    m_NumLayers = 0;
    // The collider pointer came over with the plain fields, so an instance may still hold its
    // template's array. It is freed only when it differs. The comparison reads the template, which
    // must therefore still exist.
    bool templatesColliders = m_IsCopy && m_Template != nullptr && m_Colliders == m_Template->m_Colliders;
    if (!templatesColliders)
    {
        delete[] m_Colliders;
    }
    m_Colliders = nullptr;
    delete[] m_Name;
    m_Name = nullptr;
}

void CPyroParticleEmitter::SetLinks(CPyroParticleLibrary* library, CPyroFile* file, const IPyroRecordLinks* links)
{
    m_Library = library;
    m_File = file;
    m_Links = links;
}

bool CPyroParticleEmitter::UsesBitmap(const CPyroBitmap* bitmap) const
{
    // Layers without a bitmap hold null, so a null argument would match them.
    if (bitmap == nullptr)
    {
        return false;
    }
    for (s32 i = 0; i < m_NumLayers; ++i)
    {
        if (m_Layers[i].UsesBitmap(bitmap))
        {
            return true;
        }
    }
    return false;
}

bool CPyroParticleEmitter::Read(Engine::CArchive& ar, s32 version)
{
    // Depth 0 marks the top emitter; each level of sub-emitters adds one.
    ReadRecord(ar, version, 0);
    return !ar.IsFailed();
}

void CPyroParticleEmitter::ReadCurves(Engine::CArchive& ar, s32 version, std::initializer_list<s32> curves)
{
    for (s32 c : curves)
    {
        m_Curves[c].Read(ar, version);
    }
}

void CPyroParticleEmitter::ReadLayers(Engine::CArchive& ar, s32 version, s32 depth)
{
    s32 count = ar.ReadS32();
    if (count == 0 || !ar.CheckCount(count, MinLayerRecordBytes(version)))
    {
        return;
    }
    m_Layers = new CPyroParticleLayer[size_t(count)];
    m_NumLayers = count;
    CPyroAse* scene = m_Links != nullptr ? m_Links->GetScene() : nullptr;
    for (s32 i = 0; i < count; ++i)
    {
        CPyroParticleLayer& layer = m_Layers[i];
        // Set before the layer's Read, which takes the links through m_Owner and passes library
        // and file on to its sub-emitters.
        layer.m_Library = m_Library;
        layer.m_File = m_File;
        layer.m_Owner = this;
        layer.m_Meshes.m_Scene = scene;
        layer.Read(ar, version, depth);
    }
}

void CPyroParticleEmitter::CheckGrid(Engine::CArchive& ar)
{
    // The counts matter only for grid placement, so without it they are stored unchecked.
    if (!m_GridPlacement || ar.IsFailed())
    {
        return;
    }
    // Multiplied in 64 bits, as 100000 x 100000 would overflow 32. A grid of 50 x 100 makes
    // exactly 5000 and passes; 51 x 100 is refused.
    if (m_GridCountX < 0 || m_GridCountY < 0 || s64(m_GridCountX) * s64(m_GridCountY) > PYRO_MAX_GRID_PARTICLES)
    {
        Report("Invalid Pyro emitter grid %d x %d", m_GridCountX, m_GridCountY);
        ar.Fail();
    }
}

void CPyroParticleEmitter::ReadRecord(Engine::CArchive& ar, s32 v, s32 depth)
{
    ReadCurves(ar, v, {E_LIFE_FACTOR, E_SIZE_FACTOR, E_EMISSION_FACTOR});
    // Gives GetEmissionValue the curve's value at time 0 as soon as the record is loaded.
    m_CurrentValues[V_EMISSION] = m_Curves[E_EMISSION_FACTOR].GetValue(0.0f);
    ReadCurves(ar, v,
               {E_SPIN_FACTOR, E_VELOCITY_FACTOR, E_VISIBILITY_FACTOR, E_MOTION_RAND_FACTOR, E_DIRECTION_ANGLE,
                E_DIRECTION_SPREAD, E_WEIGHT_FACTOR, E_ZOOM, E_SHAPE_ANGLE, E_SHAPE_WIDTH});
    if (v >= PYRO_VERSION_SHAPE_HEIGHT)
    {
        ReadCurves(ar, v, {E_SHAPE_HEIGHT});
    }
    else
    {
        // Older editors stored half the width.
        m_Curves[E_SHAPE_WIDTH].Scale(2.0f);
        m_Curves[E_SHAPE_HEIGHT].Assign(m_Curves[E_SHAPE_WIDTH]);
    }
    ReadCurves(ar, v, {E_TINT_BLEND, E_WIND_FACTOR});
    m_Wind.x = ar.ReadF32();
    m_Wind.y = ar.ReadF32();
    // The record holds only x and y.
    m_Wind.z = 0.0f;
    ReadCurves(ar, v, {E_BOUNCE_FACTOR});
    ReadLayers(ar, v, depth);

    Engine::CString name;
    ar.ReadString(name);
    // An empty name leaves m_Name null, and GetName then returns null.
    if (!name.IsEmpty())
    {
        m_Name = new char[size_t(name.GetLength()) + 1];
        std::memcpy(m_Name, name.CStr(), size_t(name.GetLength()) + 1);
    }
    for (f32& c : m_Tint)
    {
        c = ar.ReadF32();
    }
    m_GridPlacement = ar.ReadU32() != 0;
    m_GridCountX = ar.ReadS32();
    // Records without a second count describe a square grid.
    m_GridCountY = v >= PYRO_VERSION_SHAPE_HEIGHT ? ar.ReadS32() : m_GridCountX;
    m_Reverse = ar.ReadU32() != 0;
    m_BothWays = ar.ReadU32() != 0;
    m_Shape = ar.ReadU32();
    // Only the lowest bit counts; a value of 2 reads as false.
    m_Emitter3D = (ar.ReadU32() & 1) != 0;
    ReadCurves(ar, v, {E_ORBIT_FACTOR, E_ATTRACTION_FACTOR, E_MESH_SPIN_FACTOR});
    if (v >= PYRO_VERSION_SUB_EMITTER_MODE)
    {
        m_SubEmitterMode = ar.ReadU32();
    }
    // Without this field the reference value stays at its default of 100.
    if (v >= PYRO_VERSION_REFERENCE_VALUE)
    {
        m_ReferenceValue = ar.ReadF32();
    }
    if (v >= PYRO_VERSION_PROPERTIES)
    {
        Engine::CString text;
        ar.ReadString(text);
        CopyCut(m_Properties, PYRO_PROPERTIES_SIZE, PYRO_PROPERTIES_SIZE - 1, text);
    }
    if (v >= PYRO_VERSION_MATERIAL)
    {
        Engine::CString text;
        ar.ReadString(text);
        CopyCut(m_MaterialName, PYRO_MATERIAL_NAME_SIZE, PYRO_MATERIAL_NAME_KEPT, text);
    }
    if (v >= PYRO_VERSION_SHAPE_DEPTH)
    {
        ReadCurves(ar, v, {E_SHAPE_DEPTH});
        m_DirectionFromCenter = ar.ReadU32() != 0;
    }
    else
    {
        // Lacking a stored depth, the shape becomes as deep as it is wide.
        m_Curves[E_SHAPE_DEPTH].Assign(m_Curves[E_SHAPE_WIDTH]);
    }
    if (v >= PYRO_VERSION_RENDER_FLAGS)
    {
        m_RenderFlagA = ar.ReadU32() != 0;
        m_RenderFlagB = ar.ReadU32() != 0;
    }
    if (v >= PYRO_VERSION_PLACEMENT)
    {
        m_PlacementAngles = ReadVector3(ar);
        m_PlacementPosition = ReadVector3(ar);
    }
    if (v >= PYRO_VERSION_PLANE)
    {
        m_PlaneOffset = ar.ReadF32();
        m_PlaneNormal = ReadVector3(ar);
        m_PlaneMode = ar.ReadU32();
    }
    // Runs after the whole record is read; a refused grid fails the archive, which makes Read
    // return false for the top emitter as well.
    CheckGrid(ar);
}

} // namespace PyroParticles
