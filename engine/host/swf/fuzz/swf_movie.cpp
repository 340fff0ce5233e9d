// Fuzz target: loads any bytes as a movie and plays a few frames on a
// recording renderer: stepping (with the actions and onEnterFrame handlers),
// gotos both ways, labels, key events for Key listeners, display and the
// clip properties of every instance on the display list.
#include "host/swf/swf_player.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

using namespace JxHost::Swf;

std::string g_Bytes;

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
    std::int64_t Size() override { return std::int64_t(g_Bytes.size()); }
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

void Callback(Clip& clip, void* user)
{
    (void)clip;
    ++*static_cast<int*>(user);
}

void Visit(Clip& clip, int depth)
{
    static const char* kProperties[] = {"_x",           "_y",      "_width",    "_height", "_visible",
                                        "_xscale",      "_yscale", "_rotation", "_alpha",  "_currentframe",
                                        "_totalframes", "_name",   "_parent"};
    for (const char* p : kProperties)
    {
        Value v;
        clip.GetMember(p, v);
    }
    Check(clip.CurrentFrame() >= 0 && (clip.FrameCount() == 0 || clip.CurrentFrame() < clip.FrameCount()));
    if (depth > 4)
        return;
    for (const auto& c : clip.DisplayList())
        if (Clip* child = c.second->AsClip())
            Visit(*child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    g_Bytes.assign(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const std::uint8_t*>("")), size);
    CountingRenderer renderer;
    Host::SetFileOpener(&Open);
    Host::SetRenderer(&renderer);
    Ref<Player> player = Player::Create();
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
            Visit(*root->RootClip(), 0);
        }
        Check(callbacks == 4 && renderer.m_Begins == 4 && renderer.m_Ends == 4);
        int frames = root->RootClip()->FrameCount();
        root->GotoFrame(frames - 1);
        Check(root->CurrentFrame() == frames - 1);
        root->GotoFrame(0);
        Check(root->CurrentFrame() == 0);
        for (const auto& label : root->Def()->RootTimeline().labels)
            root->GotoLabel(label.first);
        root->Advance(0.5);
        Visit(*root->RootClip(), 0);
    }
    root.Reset();
    player.Reset();
    Host::SetRenderer(nullptr);
    return 0;
}
