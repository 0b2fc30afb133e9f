/*
 * Translates X keysyms in two independent ways: to the code of a key and to the code point of a
 * character. Runs of consecutive keysyms, such as letters and digits, are converted by arithmetic,
 * and the remaining keys are looked up in a table. Neither function keeps state, and both return 0
 * for a keysym they do not cover, so callers must read 0 as no result.
 */
#include "platform/x11keymap.h"

#include <X11/keysym.h>

namespace Orvane
{
    namespace
    {
        // Several keysyms may share a code, because Shift changes the keysym but not the key:
        // semicolon and colon both give 186. The search therefore runs from keysym to key, and the
        // reverse would be ambiguous.
        struct KeyPair
        {
            unsigned long keysym;
            int key;
        };

        // Keys whose code is not a plain letter or digit.
        const KeyPair specialkeys[] = {
            { XK_BackSpace, 8 }, { XK_Tab, 9 }, { XK_ISO_Left_Tab, 9 }, { XK_Clear, 12 },
            { XK_Return, 13 }, { XK_KP_Enter, 13 }, { XK_Shift_L, 16 }, { XK_Shift_R, 16 },
            { XK_Control_L, 17 }, { XK_Control_R, 17 }, { XK_Alt_L, 18 }, { XK_Alt_R, 18 },
            { XK_Meta_L, 18 }, { XK_Meta_R, 18 }, { XK_ISO_Level3_Shift, 18 }, { XK_Mode_switch, 18 },
            { XK_Pause, 19 }, { XK_Caps_Lock, 20 }, { XK_Escape, 27 }, { XK_space, 32 },
            { XK_Prior, 33 }, { XK_Next, 34 }, { XK_End, 35 }, { XK_Home, 36 },
            { XK_Left, 37 }, { XK_Up, 38 }, { XK_Right, 39 }, { XK_Down, 40 },
            { XK_Select, 41 }, { XK_Print, 44 }, { XK_Insert, 45 }, { XK_Delete, 46 }, { XK_Help, 47 },
            { XK_Super_L, 91 }, { XK_Super_R, 92 }, { XK_Menu, 93 },
            { XK_KP_Multiply, 106 }, { XK_KP_Add, 107 }, { XK_KP_Separator, 108 },
            { XK_KP_Subtract, 109 }, { XK_KP_Decimal, 110 }, { XK_KP_Divide, 111 },
            // Keypad keys without Num Lock act as the navigation keys.
            { XK_KP_Home, 36 }, { XK_KP_End, 35 }, { XK_KP_Prior, 33 }, { XK_KP_Next, 34 },
            { XK_KP_Left, 37 }, { XK_KP_Up, 38 }, { XK_KP_Right, 39 }, { XK_KP_Down, 40 },
            { XK_KP_Insert, 45 }, { XK_KP_Delete, 46 }, { XK_KP_Begin, 12 }, { XK_KP_Space, 32 },
            { XK_KP_Tab, 9 }, { XK_KP_Equal, 187 },
            { XK_Num_Lock, 144 }, { XK_Scroll_Lock, 145 },
            { XK_semicolon, 186 }, { XK_colon, 186 }, { XK_equal, 187 }, { XK_plus, 187 },
            { XK_comma, 188 }, { XK_less, 226 }, { XK_minus, 189 }, { XK_underscore, 189 },
            { XK_period, 190 }, { XK_greater, 190 }, { XK_slash, 191 }, { XK_question, 191 },
            { XK_grave, 192 }, { XK_asciitilde, 192 }, { XK_bracketleft, 219 }, { XK_braceleft, 219 },
            { XK_backslash, 220 }, { XK_bar, 220 }, { XK_bracketright, 221 }, { XK_braceright, 221 },
            { XK_apostrophe, 222 }, { XK_quotedbl, 222 },
        };
    }

    int X11KeysymToVirtualKey(unsigned long keysym)
    {
        // Both cases of a letter give the capital's code, so a and A are both 65.
        if (keysym >= XK_a && keysym <= XK_z) return int('A' + (keysym - XK_a));
        if (keysym >= XK_A && keysym <= XK_Z) return int('A' + (keysym - XK_A));
        if (keysym >= XK_0 && keysym <= XK_9) return int('0' + (keysym - XK_0));
        // Keypad digits keep codes apart from the digit row: 7 on the keypad is 96 + 7 = 103, in
        // the row 55.
        if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return int(96 + (keysym - XK_KP_0));
        // F1 is 112, so F12 is 123 and F24 is 135.
        if (keysym >= XK_F1 && keysym <= XK_F24) return int(112 + (keysym - XK_F1));
        // None of the ranges above overlaps the table, so their order does not affect the result.
        // A keysym without an entry is compared with each row before 0 is returned.
        for (const KeyPair& pair : specialkeys)
        {
            if (pair.keysym == keysym) return pair.key;
        }
        return 0;
    }

    // Gives the character, not the key, so case matters here: a is 97 and A is 65. A Unicode
    // keysym loses its offset, as 0x010003B1 becomes 0x3B1. The accepted Unicode range starts at
    // code point 0x100, since the characters below have Latin-1 keysyms of their own.
    unsigned int X11KeysymToCodepoint(unsigned long keysym)
    {
        // Unicode keysyms carry the code point below this offset.
        if (keysym >= 0x01000100ul && keysym <= 0x0110FFFFul) return unsigned(keysym - 0x01000000ul);
        // Latin-1 keysyms are the code points themselves.
        if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return unsigned(keysym);
        // Return, the arrows and the modifiers end here, as do the control codes 0x7F to 0x9F.
        return 0;
    }
}
