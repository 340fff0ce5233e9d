// jxjxp: builds, lists and extracts .jxp packages.
//
//   jxjxp build [-4|-5] [-s plain|zlib|lzo] OUT.jxp FOLDER
//   jxjxp pack  [-4|-5] OUT.jxp LIST       (LIST: "<storage> <path> <source>" a line)
//   jxjxp list  [-w] PACKAGE.jxp            (-w: mount whole instead of streamed)
//   jxjxp extract PACKAGE.jxp FOLDER
#include "jxp.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

int Usage()
{
    std::fprintf(stderr, "usage: jxjxp build [-4|-5] [-s plain|zlib|lzo] OUT.jxp FOLDER\n"
                         "       jxjxp pack [-4|-5] OUT.jxp LIST\n"
                         "       jxjxp list [-w] PACKAGE.jxp\n"
                         "       jxjxp extract PACKAGE.jxp FOLDER\n");
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "jxjxp: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    u32 version = 5;
    bool whole = false;
    JxJxp::EStorage storage = JxJxp::eStorePlain;
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i)
    {
        std::string a = argv[i];
        if (a == "-4")
            version = 4;
        else if (a == "-5")
            version = 5;
        else if (a == "-w")
            whole = true;
        else if (a == "-s" && i + 1 < argc)
        {
            if (!JxJxp::ParseStorage(argv[++i], &storage))
                return Fail(std::string("unknown storage ") + argv[i]);
        }
        else
            args.push_back(a);
    }

    std::string error;
    if (command == "build" || command == "pack")
    {
        if (args.size() != 2)
            return Usage();
        std::vector<JxJxp::SInputEntry> entries;
        bool ok = command == "build" ? JxJxp::AddFolder(args[1], storage, &entries, &error)
                                     : JxJxp::ReadEntryList(args[1], &entries, &error);
        std::string bytes;
        if (!ok || !JxJxp::BuildPackage(entries, version, &bytes, &error))
            return Fail(error);
        if (!JxJxp::WriteOsFile(args[0], bytes))
            return Fail("cannot write " + args[0]);
        std::printf("%s: %zu entries, %zu bytes\n", args[0].c_str(), entries.size(), bytes.size());
        return 0;
    }
    if (command == "list")
    {
        if (args.size() != 1)
            return Usage();
        std::vector<JxJxp::SListedEntry> listed;
        if (!JxJxp::ListPackage(args[0], whole, &listed, &error))
            return Fail(error);
        std::fputs(JxJxp::FormatListing(listed).c_str(), stdout);
        return 0;
    }
    if (command == "extract")
    {
        if (args.size() != 2)
            return Usage();
        u32 written = 0;
        bool ok = JxJxp::ExtractPackage(args[0], args[1], &written, &error);
        std::printf("%u files written\n", written);
        if (!ok)
            return Fail(error);
        return 0;
    }
    return Usage();
}
