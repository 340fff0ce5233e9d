// What the level camera reads of the asset it follows beyond its position:
// which way it faces (the follow offset goes ahead of it) and whether its
// input is blocked (the sway rests then). The player implements it; an
// asset without it faces right and is never blocked.
#pragma once

namespace game
{

class ICameraFollowed
{
public:
    virtual bool IsFacingLeft() const = 0;
    virtual bool IsInputBlocked() const = 0;

protected:
    ~ICameraFollowed() = default;
};

} // namespace game
