#include "core/print.h"

#include "core/numbertostring.h"
#include "core/object.h"
#include "core/system.h"

namespace Orvane
{
    void Print(const std::string& text) { System::Print(text); }
    void Print(int value) { System::Print(NumberToString(value)); }
    void Print(float value) { System::Print(NumberToString(double(value))); }
    void Print(double value) { System::Print(NumberToString(value)); }

    void Print(Object* object)
    {
        if (object == nullptr)
        {
            System::Print(std::string("0x00000000"));
            return;
        }
        System::Print(object->ToString());
    }

    void SetPrintEnabled(bool enabled) { System::SetPrintEnabled(enabled); }
}
