/*
 * Draws a 3D actor in the place of a movie clip. Load reads the clip's variables, gets the actor
 * from the installed scene, measures it, sets up light and camera, then hides the clip and hangs
 * DisplayCallback on it. When the kit calls that back, the clip's id leads through the player to
 * the object and its Draw. Update rereads the placement variables and moves the actor on. The
 * scene is one process-wide pointer, so it must be installed before Load; otherwise there is no
 * actor and Draw returns at once.
 */
#include "ui/flash_script/jx_flash_3d.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "kavu/display/kavu_display.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "ui/flash/jx_flash_player.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Swf = JxHost::Swf;

namespace
{

CKFlash3DScene* sScene = nullptr;

struct SWord
{
    const char* m_Text;
    f32 m_Value;
};

// Matches whole words with their exact case. The count is passed by hand and must follow the
// length of the table; an empty or unknown text gives the fallback.
f32 Lookup(const std::string& text, const SWord* words, u32 count, f32 otherwise)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (text == words[i].m_Text)
        {
            return words[i].m_Value;
        }
    }
    return otherwise;
}

const SWord kLightVertical[] = {
    {"Bottom", -1000}, {"Mid-Bottom", -500}, {"Middle", 0}, {"Mid-Top", 500}, {"Top", 1000}};
const SWord kLightHorizontal[] = {
    {"Left", -1000}, {"Mid-Left", -500}, {"Middle", 0}, {"Mid-Right", 500}, {"Right", 1000}};
const SWord kLightSide[] = {{"Front", 1000}, {"Rear", -1000}};
// Shares of the half size by which the camera moves off the centre: 0.5 with a half size of 4
// moves it by 2.
const SWord kHorizontalAlignment[] = {{"Left", -0.5f}, {"Middle", 0.0f}, {"Right", 0.5f}};
const SWord kVerticalAlignment[] = {{"Bottom", -0.5f}, {"Middle", 0.0f}, {"Top", 0.5f}};

std::string LowerCase3D(std::string text)
{
    for (char& c : text)
    {
        // The cast matters: tolower is undefined for a negative char, which bytes above 127 can
        // be.
        c = char(std::tolower(u8(c)));
    }
    return text;
}

CKQuaternion AxisAngle(const CKVector3& axis, f32 angle)
{
    CKQuaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

} // namespace

// Stores the pointer only; the scene installed before is not deleted, and null leaves Load without
// a scene.
void CKFlash3DScene::Install(CKFlash3DScene* scene)
{
    sScene = scene;
}

CKFlash3DScene* CKFlash3DScene::Get()
{
    return sScene;
}

CKFlash3DObject::CKFlash3DObject(u32 id) : m_Id(id)
{
    m_Bounds.m_Centre = CKVector3(0.0f, 0.0f, 0.0f);
    m_Bounds.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
}

CKFlash3DObject::~CKFlash3DObject()
{
    // Lighting and actor go first, so that the texture dictionary is not released while the actor
    // still exists.
    m_Lighting.reset();
    m_Actor.reset();
    if (m_Textures != nullptr)
    {
        if (Kavu::CTextureDictionaryManager* dictionaries = Kavu::CTextureDictionaryManager::GetInstance())
        {
            dictionaries->Release(m_Textures);
        }
    }
    if (m_Clip && !m_Clip->IsRemoved())
    {
        m_Clip->SetDisplayCallback(nullptr, nullptr);
    }
}

// Cuts everything up to the end of the first match, ignoring case and slash direction:
// "C:\Data\UI\Menu\a.dae" with folder "data/ui/" gives "./Menu/a.dae". Without a match the path
// comes back unchanged, backslashes included.
std::string CKFlash3DObject::StripFolder(const std::string& path, const char* folder)
{
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string wanted = folder != nullptr ? folder : "";
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    const size_t at = wanted.empty() ? std::string::npos : LowerCase3D(text).find(LowerCase3D(wanted));
    if (at == std::string::npos)
    {
        return path;
    }
    return "./" + text.substr(at + wanted.size());
}

f64 CKFlash3DObject::Number(const char* name, f64 otherwise) const
{
    Swf::Value value;
    // m_Clip is used unchecked, here and in the two readers below, so callers must test it first.
    // NaN and infinity count as missing and give the fallback.
    if (!m_Clip->GetMember(name, value) || value.IsUndefined())
    {
        return otherwise;
    }
    const f64 n = value.ToNumber();
    return std::isfinite(n) ? n : otherwise;
}

bool CKFlash3DObject::Bool(const char* name) const
{
    Swf::Value value;
    m_Clip->GetMember(name, value);
    return value.ToBoolean();
}

std::string CKFlash3DObject::String(const char* name) const
{
    Swf::Value value;
    // Undefined is caught before ToString, so that a variable never set reads as empty text; the
    // tests for empty names in Load rely on it.
    return m_Clip->GetMember(name, value) && !value.IsUndefined() ? value.ToString() : std::string();
}

void CKFlash3DObject::Load(CKFlashPlayer* player, Swf::Clip* clip)
{
    m_Player = player;
    m_Clip = clip;
    if (!m_Clip)
    {
        return;
    }
    const std::string fileName = String("m_FileName");
    CKFlash3DScene* scene = CKFlash3DScene::Get();
    // A name containing ".dae", in lower case, is a model file to load with its textures; any
    // other name is looked up as an actor of the scene.
    if (fileName.find(".dae") != std::string::npos)
    {
        m_ModelPath = StripFolder(fileName, player != nullptr ? player->GetInitFolder() : nullptr);
        m_Actor.reset(scene != nullptr ? scene->LoadModel(m_ModelPath.c_str()) : nullptr);
        char folder[KFILE_MAX_PATH];
        KPathGetDirectory(m_ModelPath.c_str(), folder, sizeof folder);
        const std::string textures = std::string(folder) + "texpc";
        if (Kavu::CTextureDictionaryManager* dictionaries = Kavu::CTextureDictionaryManager::GetInstance())
        {
            m_Textures = dictionaries->Load(textures.c_str());
        }
    }
    else
    {
        m_ModelPath = fileName;
        m_Actor.reset(scene != nullptr && !fileName.empty() ? scene->FindActor(fileName.c_str()) : nullptr);
    }
    if (m_Actor)
    {
        // Measured before ReadClipVariables applies the clip's offset, turn and scale to the
        // actor; the camera and the bounds in Draw work from this box.
        m_Bounds = m_Actor->ComputeBoundingBox();
    }
    // Read at load and not used further (the movies name no animations that
    // the model does not play by itself).
    if (!String("m_AnimationName").empty())
    {
        (void)Number("m_AnimationSpeed");
    }
    m_IgnoreClipVariables = Bool("m_DoNotUseFlashVar") ? 1 : 0;
    m_UseViewport = Bool("m_UseViewPort") ? 1 : 0;
    if (m_IgnoreClipVariables == 0)
    {
        ReadClipVariables();
    }
    if (Bool("m_UseLight") && scene != nullptr)
    {
        // Goes through s64 because converting a negative number straight to u32 is undefined.
        // 0xFF8000 gives (255, 128, 0); the parts stay in 0..255.
        const u32 colour = u32(s64(Number("m_LightColor")) & 0xFFFFFF);
        const CKVector3 rgb(f32((colour >> 16) & 0xFF), f32((colour >> 8) & 0xFF), f32(colour & 0xFF));
        const CKVector3 position(Lookup(String("m_LightHorizontalPosition"), kLightHorizontal, 5, 0.0f),
                                 Lookup(String("m_LightVerticalPosition"), kLightVertical, 5, 0.0f),
                                 Lookup(String("m_LightSidePosition"), kLightSide, 2, 1000.0f));
        m_Lighting.reset(scene->CreateLighting(rgb, LIGHT_RANGE, position));
    }
    Update();
    m_Clip->SetVisible(false);
    m_Clip->SetDisplayCallback(&CKFlash3DObject::DisplayCallback, nullptr);
    Kavu::CFrustum& frustum = m_Camera.GetFrustum();
    frustum.m_Near = NEAR_PLANE;
    frustum.m_Far = FAR_PLANE;
    // With its own viewport the clip's rectangle frames the model, so the camera just faces the
    // box. Otherwise the viewport spans the whole movie and the camera must also allow for the
    // clip's position. Both use the alignments, so this follows Update.
    if (m_UseViewport != 0)
    {
        PlaceCamera();
    }
    else
    {
        PlaceCamera(player != nullptr ? player->GetMovieWidth() : 0.0f);
    }
}

void CKFlash3DObject::ReadClipVariables()
{
    if (!m_Clip)
    {
        return;
    }
    // Runs again at each Update unless m_DoNotUseFlashVar is set, so movie scripts can move the
    // model while it plays.
    m_Offset = CKVector3(f32(Number("m_OffsetX")), f32(Number("m_OffsetY")), f32(Number("m_OffsetZ")));
    const f32 rx = f32(Number("m_RotX")), ry = f32(Number("m_RotY")), rz = f32(Number("m_RotZ"));
    // A scale the movie does not give keeps the model's size.
    const CKVector3 scale(f32(Number("m_ScaleX", 1.0)), f32(Number("m_ScaleY", 1.0)), f32(Number("m_ScaleZ", 1.0)));
    m_HorizontalAlignment = Lookup(String("m_HorizontalAlignement"), kHorizontalAlignment, 3, 0.0f);
    m_VerticalAlignment = Lookup(String("m_VerticalAlignement"), kVerticalAlignment, 3, 0.0f);
    // z after x after y: the y turn applies first.
    const CKQuaternion rotation = CKQuaternion::Multiply(
        CKQuaternion::Multiply(AxisAngle(CKVector3(0, 1, 0), ry), AxisAngle(CKVector3(1, 0, 0), rx)),
        AxisAngle(CKVector3(0, 0, 1), rz));
    if (m_Actor)
    {
        m_Actor->SetRootTransform(m_Offset, rotation, scale);
    }
}

void CKFlash3DObject::Update()
{
    if (m_IgnoreClipVariables == 0)
    {
        ReadClipVariables();
    }
    if (m_Actor)
    {
        m_Actor->Update();
    }
}

void CKFlash3DObject::PlaceCamera()
{
    const CKVector3& c = m_Bounds.m_Centre;
    const CKVector3& h = m_Bounds.m_HalfSize;
    // Stands five half sizes in front of the centre along y: centre 0 and half size 2 give y =
    // -10. The target shares x and z, so the view runs straight along y.
    const CKVector3 position(c.x + m_HorizontalAlignment * h.x, c.y - 5.0f * h.y, c.z + m_VerticalAlignment * h.z);
    m_Camera.SetPosition(position);
    m_Camera.LookAt(CKVector3(position.x, c.y, position.z), 2, false);
}

void CKFlash3DObject::PlaceCamera(f32 movieWidth)
{
    if (!m_Clip)
    {
        return;
    }
    const CKVector3& c = m_Bounds.m_Centre;
    const CKVector3& h = m_Bounds.m_HalfSize;
    const f32 x = f32(Number("_x")), y = f32(Number("_y"));
    const f32 width = f32(Number("_width")), height = f32(Number("_height"));
    // Each of these is a divisor below or makes one zero; the camera then stays where it was.
    if (h.x == 0.0f || h.z == 0.0f || width == 0.0f || height == 0.0f)
    {
        return;
    }
    // With width 100, movie width 800 and x = 300, a is 150. A half size of 2 makes kx 50, so the
    // camera moves 3 units along x before alignment.
    const f32 a = width / 2.0f + movieWidth / 2.0f - x;
    const f32 b = height / 2.0f - y;
    const f32 kx = width / h.x, ky = height / h.z;
    const f32 cx = c.x + (a / kx + m_HorizontalAlignment * h.x);
    const f32 cz = b / ky + m_VerticalAlignment * h.z + c.z;
    m_Camera.SetPosition(CKVector3(cx, c.y - 5.0f * h.y, cz));
    m_Camera.LookAt(CKVector3(cx, c.y, cz), 2, false);
}

void CKFlash3DObject::Draw()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (!m_Actor || !m_Clip || m_Player == nullptr || display == nullptr)
    {
        return;
    }
    f32 rx, ry, rw, rh;
    m_Player->GetViewport(&rx, &ry, &rw, &rh);
    const f32 mw = m_Player->GetMovieWidth(), mh = m_Player->GetMovieHeight();
    if (mw <= 0.0f || mh <= 0.0f || rw <= 0.0f || rh <= 0.0f)
    {
        return;
    }
    const f32 sx = rw / mw, sy = rh / mh;
    // Cut to whole movie pixels towards zero, so 12.7 becomes 12 and -3.7 becomes -3.
    const f32 cx = std::trunc(f32(Number("_x"))), cy = std::trunc(f32(Number("_y")));
    const f32 cw = std::trunc(f32(Number("_width"))), ch = std::trunc(f32(Number("_height")));
    const f32 X = cx * sx, Y = cy * sy, W = cw * sx, H = ch * sy;
    const CKVector3& h = m_Bounds.m_HalfSize;
    // Written as a negated comparison so that NaN is turned away as well as zero and negative
    // sizes.
    if (!(W > 0.0f) || !(H > 0.0f) || h.x == 0.0f || h.z == 0.0f)
    {
        return;
    }
    Kavu::CFrustum& frustum = m_Camera.GetFrustum();
    if (m_UseViewport != 0)
    {
        const f32 aspect = W / H;
        const f32 e = std::max(h.x, h.z);
        if (W > H)
        {
            // A rectangle of 200 by 100 with a larger half size of 3 gets -3..3 across and
            // 1.5..-1.5 down, the same scale both ways.
            frustum.SetOrthoBounds(-e, e / aspect, e, -e / aspect);
        }
        else
        {
            frustum.SetOrthoBounds(-e / aspect, e, e / aspect, -e);
        }
        // A corner left of or above the display is moved to 0 because u32 cannot hold a negative
        // value; the size is not reduced.
        m_Viewport = {u32(std::max(0.0f, rx + X)), u32(std::max(0.0f, ry + Y)), u32(W), u32(H), 0.0f, 1.0f, aspect};
    }
    else
    {
        // Movie pixels per model unit: a clip 100 wide over a half size of 2 gives 50, so a movie
        // 800 wide spans -16..16 before the aspect division.
        const f32 kx = cw / h.x, ky = ch / h.z;
        f32 left = -mw / kx, top = mh / ky, right = mw / kx, bottom = -mh / ky;
        const f32 rectAspect = rw / rh;
        if (W > H)
        {
            top /= rectAspect;
            bottom /= rectAspect;
        }
        else
        {
            left /= rectAspect;
            right /= rectAspect;
        }
        frustum.SetOrthoBounds(left, top, right, bottom);
        m_Viewport = {u32(rx), u32(ry), u32(rw), u32(rh), 0.0f, 1.0f, rectAspect};
    }
    frustum.m_Orthographic = 1;
    m_Camera.Update(0.0f);
    Kavu::CCamera* savedCamera = display->GetCamera();
    // A copy, not a reference, because SetViewport is about to change the display's own. The rest
    // of the movie is drawn with this viewport and camera, so both must come back.
    const Kavu::SViewport savedViewport = display->GetViewport();
    display->SetCamera(&m_Camera);
    display->SetViewport(m_Viewport);
    if (m_Lighting)
    {
        m_Lighting->Begin();
    }
    m_Actor->RenderEntities();
    display->SetViewport(savedViewport);
    display->SetCamera(savedCamera);
    if (m_Lighting)
    {
        m_Lighting->End();
    }
}

void CKFlash3DObject::DisplayCallback(Swf::Clip& clip, void* user)
{
    (void)user;
    Swf::Root* root = clip.GetRoot();
    Swf::Player* kit = root != nullptr ? root->GetPlayer() : nullptr;
    // The cast checks nothing: the kit player's user pointer must hold a CKFlashPlayer.
    CKFlashPlayer* player = kit != nullptr ? static_cast<CKFlashPlayer*>(kit->UserPointer()) : nullptr;
    Swf::Value id;
    if (player == nullptr || !clip.GetMember("m_KavuMesh", id))
    {
        return;
    }
    // Looked up by id at each display, so the clip holds no pointer to the object; an id the
    // player does not find draws nothing.
    if (CKFlash3DObject* object = player->Find3DObject(id.ToNumber()))
    {
        object->Draw();
    }
}
