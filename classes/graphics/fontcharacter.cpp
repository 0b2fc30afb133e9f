/*
 * Duplicates a glyph record, bitmap included, for the caller to own.
 */
#include "graphics/fontcharacter.h"

namespace Orvane
{
    Character* Character::Copy()
    {
        return new Character(*this);
    }
}
