// The WAV and Ogg Vorbis readers fed with arbitrary bytes, on a sound without
// a device (no sound backend is registered here).

#include <cstdint>
#include <cstdlib>

#include "core/bank.h"
#include "core/bankstream.h"
#include "fuzzbank.h"
#include "sound/sound.h"

using namespace Orvane;

namespace
{
    void Read(Bank* bytes, bool ogg)
    {
        BankStream* stream = BankStream::Create(bytes->Copy(), true);
        Sound* sound = new Sound();
        bool ok = ogg ? sound->ReadOgg(stream) : sound->ReadWAV(stream);
        // A read either fills the sound with data of a known format or leaves none.
        if (ok != (sound->data != nullptr)) std::abort();
        if (ok && !ogg && sound->format != Sound::Mono8 && sound->format != Sound::Stereo8 &&
            sound->format != Sound::Mono16 && sound->format != Sound::Stereo16)
            std::abort();
        if (ok && !ogg && sound->data->GetSize() > bytes->GetSize()) std::abort();
        if (ok && ogg && (sound->frequency <= 0 || sound->channels <= 0 || sound->data->GetSize() == 0)) std::abort();
        stream->Release();
        sound->Release();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bank* bank = FuzzBank(data, size);
    if (bank == nullptr) return 0;
    Read(bank, false);
    Read(bank, true);
    bank->Release();
    return 0;
}
