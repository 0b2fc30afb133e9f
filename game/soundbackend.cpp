#include "drivers/openal/openalsounddriver.h"

namespace
{
    // The program's sound backend: the first sound call (or world update)
    // opens the OpenAL device.
    struct SoundBackend
    {
        SoundBackend() { Orvane::OpenALSoundDriver::Register(); }
    } soundbackend;
}
