/*
 * Manages an item's counted image reference, with constructor and destructor both going through
 * SetImage.
 */
#include "gui/widgetitem.h"
#include "window/image.h"

namespace Orvane
{
    WidgetItem::WidgetItem(const std::string& itemtext, Image* itemimage) : text(itemtext) { SetImage(itemimage); }

    WidgetItem::~WidgetItem() { SetImage(nullptr); }

    std::string WidgetItem::GetClassName() { return "WidgetItem"; }

    void WidgetItem::SetImage(Image* newimage)
    {
        if (newimage == image) return;
        if (newimage != nullptr) newimage->AddRef();
        Image* old = image;
        image = newimage;
        // The item already holds the new image by the time the old one may be destroyed.
        if (old != nullptr) old->Release();
    }
}
