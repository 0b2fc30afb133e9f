#pragma once

namespace Orvane
{
    // Turns X keysyms into the engine's key codes. The codes are the virtual-key
    // numbers that game scripts were written against, so they must not change.
    // Returns 0 for keysyms that have no key code.
    int X11KeysymToVirtualKey(unsigned long keysym);

    // The character a keysym stands for when the keyboard lookup gave no text
    // (Unicode keysyms), or 0.
    unsigned int X11KeysymToCodepoint(unsigned long keysym);
}
