/*
 * Loads movies for a player and drives each one through time. A path becomes a cached definition,
 * and each load wraps it in a new root with its own clip, clock and action queue. Advance turns
 * seconds into whole frames; every step moves the clips, which queue action blocks, and then runs
 * that queue through the player's runner. Roots and player know each other by raw pointer only, so
 * whichever goes first unhooks itself from the other.
 */
#include "host/swf/swf_player.h"

#include "host/swf/swf_action.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace JxHost
{
namespace Swf
{

namespace
{

// A stalled caller handing over hours at once must not keep the movie
// stepping for minutes: beyond this the late frames are dropped.
constexpr int kMaxStepsPerAdvance = 10000;

} // namespace

// The tag loaders are registered here, before any movie can be loaded through the new player.
Ref<Player> Player::Create()
{
    Host::RegisterStandardTagLoaders();
    return Ref<Player>(new Player());
}

Player::Player() : m_Global(new Object())
{
    m_OwnRunner.reset(new Interpreter(*this));
    m_Runner = m_OwnRunner.get();
}

Interpreter& Player::GetInterpreter() const
{
    // The cast holds because m_OwnRunner is only ever given an Interpreter; SetActionRunner
    // replaces m_Runner alone.
    return static_cast<Interpreter&>(*m_OwnRunner);
}

Player::~Player()
{
    // The runner goes first, so nothing runs scripts during the teardown. Roots may outlive the
    // player and test their pointer for null. Clearing the global object last breaks reference
    // cycles through its members.
    m_Runner = nullptr;
    m_OwnRunner.reset();
    for (Root* root : m_Roots)
        root->m_Player = nullptr;
    m_Global->ClearMembers();
}

int Player::SwfVersion(const char* path)
{
    FileOpener opener = Host::GetFileOpener();
    if (!opener || !path)
        return -1;
    std::unique_ptr<InputFile> file(opener(path));
    if (!file || file->HasError())
        return -1;
    u8 head[4];
    if (file->ReadBytes(head, 4) != 4 || file->HasError())
        return -1;
    if ((head[0] != 'F' && head[0] != 'C') || head[1] != 'W' || head[2] != 'S')
        return -1;
    return head[3];
}

Ref<Root> Player::LoadMovie(const char* path)
{
    if (!path)
        return nullptr;
    // The lookup creates an empty entry. A failed load erases it, so a later call tries the file
    // again, and the reference must not be used after that.
    Ref<MovieDef>& cached = m_Cache[path];
    if (!cached)
    {
        std::string bytes;
        if (!ReadWholeFile(path, kMaxMovieBytes, &bytes))
            Log("swf: cannot read %s", path);
        else
            cached = MovieDef::Load(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), path);
        if (!cached)
        {
            m_Cache.erase(path);
            return nullptr;
        }
    }
    return Ref<Root>(new Root(this, cached.Get()));
}

void Player::NotifyKey(u8 code, bool down)
{
    m_Keys[code] = down;
    if (down)
        m_LastKey = code;
    if (m_Runner)
        m_Runner->KeyEvent(code, down);
}

Root::Root(Player* player, MovieDef* def) : m_Player(player), m_Def(def), m_FrameRate(def->FrameRate())
{
    m_Player->m_Roots.push_back(this);
    m_RootClip = new Clip(this, nullptr, 0, &def->RootTimeline(), def);
    // The viewport starts as the movie's own frame in whole pixels: 11000 twips wide gives 550.
    m_Viewport[2] = int(def->FrameWidthPx());
    m_Viewport[3] = int(def->FrameHeightPx());
}

Root::~Root()
{
    // Does nothing when LastRelease has already torn the movie down.
    TearDown();
    if (m_Player)
    {
        auto& roots = m_Player->m_Roots;
        roots.erase(std::remove(roots.begin(), roots.end(), this), roots.end());
    }
}

void Root::LastRelease()
{
    // Keeps this alive while the movie's objects let go of each other.
    AddRef();
    TearDown();
    // Deletes directly instead of calling Release: the extra reference keeps the count above zero,
    // so references taken and dropped during TearDown cannot enter LastRelease again.
    delete this;
}

void Root::TearDown()
{
    if (m_TornDown)
        return;
    m_TornDown = true;
    m_Queue.clear();
    // Clearing one object can free others, so the whole set is first copied into owning references
    // and detached. Only then are members cleared, which frees objects that hold each other.
    std::vector<Ref<Object>> objects;
    for (Object* o : m_Objects)
    {
        objects.push_back(o);
        o->m_Owner = nullptr;
    }
    m_Objects.clear();
    for (auto& o : objects)
        o->ClearMembers();
    objects.clear();
    m_RootClip.Reset();
}

void Root::SetDisplayViewport(int x, int y, int w, int h)
{
    m_Viewport[0] = x;
    m_Viewport[1] = y;
    m_Viewport[2] = w;
    m_Viewport[3] = h;
}

void Root::DisplayViewport(int* x, int* y, int* w, int* h) const
{
    *x = m_Viewport[0];
    *y = m_Viewport[1];
    *w = m_Viewport[2];
    *h = m_Viewport[3];
}

void Root::NotifyMouse(int x, int y, int buttons)
{
    m_Mouse[0] = x;
    m_Mouse[1] = y;
    m_Mouse[2] = buttons;
}

void Root::MouseState(int* x, int* y, int* buttons) const
{
    *x = m_Mouse[0];
    *y = m_Mouse[1];
    *buttons = m_Mouse[2];
}

void Root::SetFrameRate(float fps)
{
    if (std::isfinite(fps) && fps > 0)
        m_FrameRate = fps;
}

void Root::Advance(double seconds)
{
    if (!m_RootClip)
        return;
    // A bad time counts as zero, so the first call still runs frame 1.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    if (m_RootClip->m_CurrentFrame < 0)
    {
        std::vector<Ref<Clip>> born;
        m_RootClip->RunFrame(0, true, &born);
        m_RootClip->StartBorn(born);
        RunQueuedActions();
    }
    // At 30 frames per second, 0.05 s adds 1.5: one step runs and 0.5 waits for the next call.
    m_Pending += seconds * m_FrameRate;
    // A period counted in frames: 1/30 s times 30 may land a hair under 1.
    const double kWhole = 1.0 - 1e-9;
    int steps = 0;
    while (m_Pending >= kWhole && m_RootClip)
    {
        if (++steps > kMaxStepsPerAdvance)
        {
            Log("swf: %s is %.0f frames late; dropped", m_Def->Name().c_str(), m_Pending);
            m_Pending = 0;
            break;
        }
        // The clamp absorbs the case where the count was a hair under 1 and would go negative.
        m_Pending = std::max(0.0, m_Pending - 1.0);
        Step();
    }
}

void Root::Step()
{
    ++m_Step;
    // The local reference keeps the clip alive even if a script tears the movie down.
    Ref<Clip> root = m_RootClip;
    root->Step(m_Step);
    RunQueuedActions();
    ActionRunner* runner = m_Player ? m_Player->GetActionRunner() : nullptr;
    if (runner && m_RootClip)
    {
        runner->EnterFrame(*root);
        // Handlers may have queued blocks of their own through a goto; these still belong to this
        // step.
        RunQueuedActions();
    }
}

void Root::Display()
{
    if (!m_RootClip)
        return;
    Renderer* renderer = Host::GetRenderer();
    if (renderer)
        renderer->BeginDisplay(m_Def->Background(), m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3],
                               m_Def->FrameRect());
    Ref<Clip> root = m_RootClip;
    // Clips are walked even without a renderer.
    root->Display(renderer);
    if (renderer)
        renderer->EndDisplay();
}

void Root::GotoFrame(int frame)
{
    if (!m_RootClip)
        return;
    m_RootClip->GotoFrame(frame);
    // Runs the new frame's blocks at once. When a script made the call, this returns immediately
    // and the pass already running picks them up.
    RunQueuedActions();
}

bool Root::GotoLabel(const std::string& label)
{
    if (!m_RootClip || !m_RootClip->GotoLabel(label))
        return false;
    RunQueuedActions();
    return true;
}

int Root::CurrentFrame() const
{
    return m_RootClip ? m_RootClip->CurrentFrame() : 0;
}

void Root::Play()
{
    if (m_RootClip)
        m_RootClip->Play();
}

void Root::Stop()
{
    if (m_RootClip)
        m_RootClip->Stop();
}

void Root::QueueActions(Clip* target, std::shared_ptr<const ActionBlock> block)
{
    if (!m_TornDown && target && block)
        m_Queue.push_back({target, std::move(block)});
}

void Root::RunQueuedActions()
{
    if (m_Running)
        return;
    m_Running = true;
    // Blocks may queue more (a goto in a script); they run in this pass.
    for (std::size_t i = 0; i < m_Queue.size(); ++i)
    {
        // A copy, since a running block may push to m_Queue and move its storage. It also keeps
        // the target alive, and the next test skips a clip that an earlier block removed.
        Queued q = m_Queue[i];
        ActionRunner* runner = m_Player ? m_Player->GetActionRunner() : nullptr;
        if (runner && !q.m_Target->IsRemoved())
            runner->RunActions(*q.m_Target, q.m_Block);
    }
    m_Queue.clear();
    m_Running = false;
}

} // namespace Swf
} // namespace JxHost
