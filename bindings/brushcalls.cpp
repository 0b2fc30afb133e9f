/*
 * Looks up a brush's face for a script, testing the number against the brush's face count at that
 * moment.
 */
#include "bindings/brushcalls.h"

#include "bindings/scriptindex.h"
#include "entities/brush.h"

namespace Orvane
{
    namespace BrushCalls
    {
        Face* GetFace(Brush* brush, lua_State* L, int index)
        {
            ScriptIndex::Check(L, "Face index", index, brush->CountFaces());
            return brush->GetFace(index);
        }
    }
}
