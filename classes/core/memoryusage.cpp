/*
 * Multiplies the second field of /proc/self/statm, a count of resident pages, by the page size:
 * 2560 pages of 4096 bytes give 10485760.
 */
#include "core/memoryusage.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

namespace Orvane
{
    int GetMemoryUsage()
    {
        FILE* file = std::fopen("/proc/self/statm", "r");
        if (file == nullptr) return 0;
        long total = 0;
        long resident = 0;
        int fields = std::fscanf(file, "%ld %ld", &total, &resident);
        std::fclose(file);
        long page = sysconf(_SC_PAGESIZE);
        if (fields != 2 || resident < 0 || page <= 0) return 0;
        long long bytes = (long long)resident * page;
        return bytes > INT_MAX ? INT_MAX : int(bytes);
    }
}
