#pragma once

#include <string>

namespace Orvane
{
    class Object;

    // Short forms of System::Print for messages built anywhere in the engine.
    void Print(const std::string& text);
    void Print(int value);
    void Print(float value);
    void Print(double value);
    // A null object prints "0x00000000".
    void Print(Object* object);

    // Switches System::Print's output (standard output, log, hooks) on or off.
    void SetPrintEnabled(bool enabled);
}
