// Writes scene files made in code: the starter's scene at build time, the
// fixtures of the script tests and the seeds of the map reader's fuzz corpus.
//
//   orvane_mapwriter <path> sample <version> [script]
//   orvane_mapwriter <path> starter

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/mapwriter.h"

namespace MW = Orvane::MapWriter;

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <path> sample <version> [script] | starter\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[2];
    MW::Map map;
    if (kind == "sample" && argc > 3)
        map = MW::Sample(std::atoi(argv[3]), argc > 4 ? argv[4] : "");
    else
    {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    if (!MW::Save(map, argv[1]))
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
