/*
 * Defines the probe's static counters, shared by all instances, at zero.
 */
#include "bindingprobe.h"

namespace Orvane
{
    int BindingProbe::Counter = 0;
    int BindingProbe::Calls = 0;
}
