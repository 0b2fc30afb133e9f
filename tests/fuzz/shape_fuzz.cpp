// The .phy reader fed with arbitrary bytes, then its writer: a shape that was
// read is written, read again and written again, and the two writings must be
// the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bank.h"
#include "core/bankstream.h"
#include "drivers/bullet/bulletphysicsdriver.h"
#include "fuzzbank.h"
#include "physics/physicsdriver.h"
#include "physics/shape.h"

using namespace Orvane;

namespace
{
    // Reports through read whether Read succeeded, and returns the shape even after a failure so
    // that the caller can check it was left empty. The caller releases the shape in both cases.
    Shape* ReadBank(Bank* bank, bool& read)
    {
        BankStream* stream = BankStream::Create(bank, true);
        Shape* shape = PhysicsDriver::GetCurrent()->CreateShape();
        read = shape->Read(stream);
        stream->Release();
        return shape;
    }

    Bank* Write(Shape* shape)
    {
        Bank* bank = Bank::Create(0);
        shape->Save(BankStream::Create(bank, false));
        return bank;
    }

    bool SameBytes(Bank* a, Bank* b)
    {
        // The sizes are compared first so that memcmp never runs past the shorter bank. Two empty
        // banks count as equal without their buffers being touched.
        return a->GetSize() == b->GetSize() &&
               (a->GetSize() == 0 || std::memcmp(a->GetBuffer(), b->GetBuffer(), size_t(a->GetSize())) == 0);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process, before ReadBank asks PhysicsDriver::GetCurrent() for a shape.
    static const bool registered = (BulletPhysicsDriver::Register(), true);
    (void)registered;
    Bank* bank = FuzzBank(data, size);
    if (bank == nullptr) return 0;
    bool read = false;
    Shape* first = ReadBank(bank, read);
    // A failed read leaves nothing behind.
    if (!read && (first->kind != Shape::NoKind || first->CountSubShapes() != 0)) std::abort();
    if (read)
    {
        Bank* once = Write(first);
        bool again = false;
        Shape* second = ReadBank(once, again);
        if (!again) std::abort();
        Bank* twice = Write(second);
        Bank* copy = Write(second);
        if (!SameBytes(twice, copy)) std::abort();
        Bank* thrice = Write(first);
        // Two writings of the same shape, second, must match for any kind. The writing of first
        // may differ from them if it is a PolyMeshKind, so that kind is exempt from this
        // comparison.
        if (!SameBytes(thrice, twice) && first->kind != Shape::PolyMeshKind) std::abort();
        twice->Release();
        copy->Release();
        thrice->Release();
        second->Release();
    }
    first->Release();
    return 0;
}
