#pragma once

#include <string>

#include "core/object.h"

namespace Orvane
{
    class Image;

    // One entry of a widget's item list (combo box lines, tabs, tree rows).
    // The item keeps one reference to its image.
    class WidgetItem : public Object
    {
    public:
        explicit WidgetItem(const std::string& text, Image* image = nullptr);
        WidgetItem(const WidgetItem&) = delete;
        WidgetItem& operator=(const WidgetItem&) = delete;
        ~WidgetItem() override;

        std::string GetClassName() override;

        void SetImage(Image* image);
        Image* GetImage() const { return image; }

        std::string text;

    private:
        Image* image = nullptr;
    };
}
