/*
 * Starts each index array with a zero-size bank, which Clear shrinks back to zero without
 * replacing it.
 */
#include "graphics/indicearray.h"

#include "core/bank.h"

namespace Orvane
{
    IndiceArray::IndiceArray() : bank(Bank::Create(0)) {}

    IndiceArray::~IndiceArray() = default;

    void IndiceArray::Clear()
    {
        if (bank != nullptr) bank->Resize(0);
    }

    void IndiceArray::Write(Stream*) {}

    void IndiceArray::Read(Stream*) {}
}
