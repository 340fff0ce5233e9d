// Fuzz target: loads any bytes as a movie and plays a few frames on a
// recording renderer: stepping (with the actions and onEnterFrame handlers),
// gotos both ways, labels, key events for Key listeners, display and the
// clip properties of every instance on the display list; texts laid out
// with glyphs and hooks that check what they are given, edit fields set
// again as text and HTML.
#include "host/base/host_types.h"
#include "host/swf/swf_action.h"
#include "host/swf/swf_player.h"
#include "host/swf/swf_text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

using namespace JxHost::Swf;

std::string g_Bytes;

// A player whose movie did not load ran nothing and is as a new one: the
// next input takes it, since building the built-ins was the largest part of
// an input that stops at the header. A player that played is replaced at
// the end of its input, so an input's allocations and frees still pair up
// for libFuzzer's leak check.
Ref<JxHost::Swf::Player> g_Player;

// Clips whose properties each pass reads.
constexpr int kVisitBudget = 64;

// A few blocks of a few thousand instructions find what a million do; the
// player's own limit would make an endless loop cost a second per input.
ActionLimits FuzzLimits()
{
    ActionLimits limits;
    limits.m_Instructions = 2000;
    limits.m_StringBytes = 64u << 10;
    return limits;
}

class BytesFile : public InputFile
{
public:
    std::size_t ReadBytes(void* buffer, std::size_t n) override
    {
        n = std::min(n, g_Bytes.size() - m_Pos);
        if (n)
            std::memcpy(buffer, g_Bytes.data() + m_Pos, n);
        m_Pos += n;
        return n;
    }
    s64 Size() override { return s64(g_Bytes.size()); }
    bool HasError() override { return false; }

private:
    std::size_t m_Pos = 0;
};

InputFile* Open(const char*)
{
    return new BytesFile();
}

class CountingRenderer : public Renderer
{
public:
    void BeginDisplay(Rgba, int, int, int, int, const Rect&) override { ++m_Begins; }
    void EndDisplay() override { ++m_Ends; }
    int m_Begins = 0, m_Ends = 0;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class Glyphs : public GlyphSource
{
public:
    Bitmap* GetGlyph(u16 code, const std::string&, bool, bool, int pixelSize, Rect* bounds, float* advance1024) override
    {
        Check(pixelSize >= 0);
        if (code % 7 == 0)
            return nullptr;
        *bounds = Rect{0, 1, -1, 0};
        *advance1024 = float(code % 1500);
        return new Bitmap();
    }
};

// Begin and end pair up and never nest; every record's entries are sound.
class Hooks : public TextHooks
{
public:
    void BeginText(const void* key, Character&) override
    {
        Check(key && !m_Open);
        m_Open = true;
    }
    void EndText() override
    {
        Check(m_Open);
        m_Open = false;
    }
    void DrawRecords(const Matrix&, Character&, const std::vector<TextRecord>& records, MovieDef&) override
    {
        Check(m_Open);
        for (const TextRecord& r : records)
            for (const TextEntry& e : r.m_Entries)
                Check(std::isfinite(e.m_Advance) && e.m_PixelSize >= 0 && std::isfinite(r.m_XOffset + r.m_YOffset));
    }
    std::string WrapHtml(const std::string& text, EditText&) override
    {
        Check(m_Open);
        return text.size() % 2 ? "<p><font face=\"Body\" size=\"12\">" + text + "</font></p>" : text;
    }
    std::string MapFontName(const std::string& face) override { return face.size() % 2 ? "Mapped" : ""; }

private:
    bool m_Open = false;
};

const char* Translate(const char* text)
{
    return text[0] == 'x' ? "<b>translated</b> &amp; more" : nullptr;
}

void Callback(Clip& clip, void* user)
{
    (void)clip;
    ++*static_cast<int*>(user);
}

// Reading a clip's size walks its whole subtree: the properties are read
// for the first clips of each pass only, so a deep tree does not make every
// input quadratic.
void Visit(Clip& clip, int depth, int& budget)
{
    if (--budget < 0)
        return;
    static const char* kProperties[] = {"_x",           "_y",      "_width",    "_height", "_visible",
                                        "_xscale",      "_yscale", "_rotation", "_alpha",  "_currentframe",
                                        "_totalframes", "_name",   "_parent"};
    for (const char* p : kProperties)
    {
        Value v;
        clip.GetMember(p, v);
    }
    Check(clip.CurrentFrame() >= 0 && (clip.FrameCount() == 0 || clip.CurrentFrame() < clip.FrameCount()));
    clip.FirstShapeBitmap();
    if (depth > 4)
        return;
    for (const auto& c : clip.DisplayList())
    {
        if (Clip* child = c.second->AsClip())
            Visit(*child, depth + 1, budget);
        else if (c.second->IsEditText())
        {
            auto* field = static_cast<EditText*>(c.second.Get());
            Value text;
            field->GetMember("htmlText", text);
            field->SetMember("htmlText", Value(text.ToString() + "<br><i>x</i>"));
            field->SetMember("textColor", Value(0x123456));
            field->Records();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
    g_Bytes.assign(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const u8*>("")), size);
    CountingRenderer renderer;
    Glyphs glyphs;
    Hooks hooks;
    Host::SetFileOpener(&Open);
    Host::SetRenderer(&renderer);
    Host::SetGlyphSource(&glyphs);
    Host::SetTextHooks(&hooks);
    Host::RegisterStandardTagLoaders();
    if (!g_Player)
        g_Player = Player::Create();
    Ref<Player> player = g_Player;
    player->GetInterpreter().SetLimits(FuzzLimits());
    // A movie that places itself fills the limit: every frame then steps
    // every instance.
    player->SetInstanceLimit(512);
    player->SetTextTranslator(&Translate);
    Player::SwfVersion("fuzz.swf");
    Ref<Root> root = player->LoadMovie("fuzz.swf");
    if (root)
    {
        int callbacks = 0;
        root->RootClip()->SetDisplayCallback(&Callback, &callbacks);
        root->Advance(0);
        player->NotifyKey(37, true);
        player->NotifyKey(37, false);
        for (int i = 0; i < 4; ++i)
        {
            root->Advance(1.0 / root->FrameRate());
            root->Display();
            int budget = kVisitBudget;
            Visit(*root->RootClip(), 0, budget);
        }
        Check(callbacks == 4 && renderer.m_Begins == 4 && renderer.m_Ends == 4);
        int frames = root->RootClip()->FrameCount();
        // The target frame's actions run after a goto and may move on.
        root->GotoFrame(frames - 1);
        Check(root->CurrentFrame() >= 0 && root->CurrentFrame() < frames);
        root->GotoFrame(0);
        Check(root->CurrentFrame() >= 0 && root->CurrentFrame() < frames);
        for (const auto& label : root->Def()->RootTimeline().m_Labels)
            root->GotoLabel(label.first);
        root->Advance(2.0 / root->FrameRate());
        int budget = kVisitBudget;
        Visit(*root->RootClip(), 0, budget);
    }
    const bool played = bool(root);
    root.Reset();
    player.Reset();
    if (played)
    {
        g_Player.Reset();
        g_Player = Player::Create();
    }
    Host::SetRenderer(nullptr);
    Host::SetGlyphSource(nullptr);
    Host::SetTextHooks(nullptr);
    return 0;
}
