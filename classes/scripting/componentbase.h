#pragma once

#include <map>
#include <string>

#include "core/asset.h"

namespace Orvane
{
    class Component;

    // A script file loaded once as a class: running it fills the global table
    // "Script", which becomes the global named after the file.
    class ComponentBase : public Asset
    {
    public:
        ComponentBase();
        virtual ~ComponentBase();

        std::string GetClassName() override;
        bool Reload(int flags) override;
        // Calls the class table's "Cleanup" and removes the class global.
        void Reset() override;
        // Script classes are not copied.
        Asset* Copy() override;

        // The entity's own script instance in "entityscripttable".
        virtual void AttachToEntity(Object* entity);
        // A new instance with its table in "componenttable".
        virtual Component* CreateComponent();

        // The declarations read from the source: 'Script.speed = 2.5 --float Speed'
        // declares "speed" with the type word "float".
        static std::map<std::string, std::string> ReadProperties(Stream* stream);

        // The file name without folder and extension.
        std::string classname;
        // Property name to its lower-cased type word.
        std::map<std::string, std::string> properties;

    private:
        // Pushes a copy of every field of the class table into the table at
        // the given absolute index.
        void CopyClassTable(int tableindex);
    };
}
