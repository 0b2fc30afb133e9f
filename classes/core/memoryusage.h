#pragma once

namespace Orvane
{
    // The process's resident set in bytes as the kernel reports it; 0 when it
    // cannot be read. Saturates at the largest int.
    int GetMemoryUsage();
}
