/*
 * Picks a load's Workshop item, with a nonzero id given by the caller taking precedence.
 */
#include "scripting/scriptworkshop.h"

#include "filesystem/filesystem.h"
#include "scripting/interpreter.h"

namespace Orvane
{
    uint64_t ResolveScriptWorkshopID(const std::string& path, uint64_t workshopid)
    {
        if (workshopid != 0 || Interpreter::CurrentWorkshopID == 0) return workshopid;
        // A path the running script's item lacks keeps 0.
        if (FileSystem::GetFileType(path, Interpreter::CurrentWorkshopID) != 1) return workshopid;
        return Interpreter::CurrentWorkshopID;
    }
}
