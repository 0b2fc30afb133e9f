#include <cstdio>

#include "version.h"

int main()
{
    std::printf("%s %s\n", ORVANE_NAME, ORVANE_VERSION);
    return 0;
}
