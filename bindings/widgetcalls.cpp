/*
 * Puts a range check in front of the widget's item and child operations. The script's number goes
 * to ScriptIndex::Check together with the widget's count at that moment, and the same number is
 * then passed on to the widget.
 */
#include "bindings/widgetcalls.h"

#include "bindings/scriptindex.h"
#include "gui/widget.h"

namespace Orvane
{
    namespace WidgetCalls
    {
        namespace
        {
            void CheckItem(Widget* widget, lua_State* L, int index)
            {
                ScriptIndex::Check(L, "Item index", index, widget->CountItems());
            }
        }

        void SetItemImage(Widget* widget, lua_State* L, int index, Image* image)
        {
            CheckItem(widget, L, index);
            widget->SetItemImage(index, image);
        }

        Image* GetItemImage(Widget* widget, lua_State* L, int index)
        {
            CheckItem(widget, L, index);
            return widget->GetItemImage(index);
        }

        void SelectItem(Widget* widget, lua_State* L, int index)
        {
            // With nothing selected GetSelectedItem gives -1, which the range check would refuse,
            // so a number equal to the present selection skips the check.
            if (index != widget->GetSelectedItem()) CheckItem(widget, L, index);
            widget->SelectItem(index);
        }

        std::string GetItemText(Widget* widget, lua_State* L, int index)
        {
            CheckItem(widget, L, index);
            return widget->GetItemText(index);
        }

        Widget* GetChild(Widget* widget, lua_State* L, int index)
        {
            ScriptIndex::Check(L, "Child index", index, widget->CountChildren());
            return widget->GetChild(index);
        }
    }
}
