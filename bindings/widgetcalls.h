#pragma once

#include <string>

struct lua_State;

namespace Orvane
{
    class Image;
    class Widget;

    // Script calls of Widget that check what the script passes before the
    // engine's operation sees it: an item or child number outside the
    // widget's is a script error naming it.
    namespace WidgetCalls
    {
        void SetItemImage(Widget* widget, lua_State* L, int index, Image* image);
        Image* GetItemImage(Widget* widget, lua_State* L, int index);
        // Selecting the item already selected does nothing, whatever its
        // number (no selection is -1).
        void SelectItem(Widget* widget, lua_State* L, int index);
        std::string GetItemText(Widget* widget, lua_State* L, int index);
        Widget* GetChild(Widget* widget, lua_State* L, int index);
    }
}
