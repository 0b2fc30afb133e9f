/*
 * Forwards each free function to the System static of the same name, so a caller needs only the
 * small header.
 */
#include "core/print.h"

#include "core/system.h"

namespace Orvane
{
    void Print(const std::string& text) { System::Print(text); }
    void Print(int value) { System::Print(value); }
    void Print(float value) { System::Print(value); }
    void Print(double value) { System::Print(value); }
    void Print(Object* object) { System::Print(object); }

    void SetPrintEnabled(bool enabled) { System::SetPrintEnabled(enabled); }
}
