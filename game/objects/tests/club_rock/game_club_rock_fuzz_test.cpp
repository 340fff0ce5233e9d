// The club rock corner's fuzz cases over a few inputs: texts that break
// every reader (no separators, numbers past every range, path characters,
// long entity lists) go through the classes' Init and a few seconds of play.
#include "fuzz/object_setting_texts_club_rock.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string Input(const std::string& head, const std::string& texts)
{
    return head + texts;
}

TEST(ClubRockFuzz, HostileSettingTextsLoadAndPlayWithoutHarm)
{
    std::string longList;
    for (int i = 0; i < 80; ++i)
    {
        longList += "entity" + std::to_string(i) + ";";
    }
    const std::string inputs[] = {
        std::string(3, '\0'),
        Input(std::string("\x05\x01\x07\x28\x00\x28\xF0\x50\xF0\x7F\x7F", 11),
              "3|SN03;1|SN01;99999999999999999999|X;-4|Y;|;;\n"
              "../../etc/passwd\n" +
                  std::string(200, 'a') + "\n" + longList + "\n;;;\n1:1"),
        Input(std::string("\xFF\x02\xFF\x80\x80\x7F\x7F\x80\x7F\x7F\x80", 11),
              std::string(300, '9') + "|ABCD\nrock\\er\nidle\n\n\n30:30"),
        Input(std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 11), "\n\n\n\n\n41:41"),
    };
    for (const std::string& input : inputs)
    {
        SCOPED_TRACE(input.size());
        FuzzClubRockSettings(reinterpret_cast<const u8*>(input.data()), input.size());
    }
    SUCCEED() << "every input loaded, played and unloaded";
}

} // namespace
