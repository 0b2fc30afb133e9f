/*
 * Keeps the one current driver and the backend-neutral drawing state: colours, blend mode and the
 * 2D transform. GetCurrent starts a driver through the registered factory when none is current, so
 * a backend has to call SetFactory first. The transform setters each rebuild the shared draw
 * matrix. The device operations at the end are do-nothing defaults for a backend to override.
 */
#include "graphics/graphicsdriver.h"

#include <clocale>

#include "core/debug.h"
#include "math/quat.h"

namespace Orvane
{
    namespace
    {
        GraphicsDriver* current = nullptr;
        GraphicsDriver::Factory factory = nullptr;
    }

    GraphicsDriver::GraphicsDriver()
    {
        current = this;
        // Number text written by the graphics code must keep its "." whatever
        // the user's locale says, so only the character handling follows UTF-8.
        std::setlocale(LC_ALL, "en_US.UTF-8");
        // Has to follow the LC_ALL call, which would otherwise set the number format as well.
        std::setlocale(LC_NUMERIC, "C");
    }

    GraphicsDriver::~GraphicsDriver()
    {
        // Another driver may have become current since, and it must stay so.
        if (current == this) current = nullptr;
    }

    GraphicsDriver* GraphicsDriver::GetCurrent()
    {
        if (current != nullptr) return current;
        if (factory == nullptr) return nullptr;
        GraphicsDriver* driver = factory();
        if (driver == nullptr) return nullptr;
        // Set before Initialize, so that start-up code asking for the current driver gets this one
        // instead of making a second.
        current = driver;
        if (!driver->Initialize())
        {
            Debug::Error("Failed to initialize graphics.  Please ensure your graphics hardware is compatible and install new graphics drivers.");
        }
        return driver;
    }

    GraphicsDriver* GraphicsDriver::Peek()
    {
        return current;
    }

    void GraphicsDriver::SetCurrent(GraphicsDriver* driver)
    {
        current = driver;
    }

    void GraphicsDriver::SetFactory(Factory function)
    {
        factory = function;
    }

    GraphicsDriver::Factory GraphicsDriver::GetFactory()
    {
        return factory;
    }

    std::string GraphicsDriver::GetName()
    {
        return name;
    }

    void* GraphicsDriver::GetReserved0()
    {
        return reserved[0];
    }

    void* GraphicsDriver::GetReserved1()
    {
        return reserved[1];
    }

    void GraphicsDriver::SetColor(float r, float g, float b)
    {
        // The three-component form keeps the present alpha.
        plaincolor = Vec4(r, g, b, plaincolor.w);
    }

    void GraphicsDriver::SetColor(float r, float g, float b, float a)
    {
        plaincolor = Vec4(r, g, b, a);
    }

    Vec4 GraphicsDriver::GetColor()
    {
        return plaincolor;
    }

    int GraphicsDriver::GetMemoryUsage()
    {
        // Larger totals wrap: 5 GiB reads as 1 GiB, and 3 GiB comes out negative.
        return int(uint32_t(uint64_t(graphicsmemory) & 0xFFFFFFFFu));
    }

    void GraphicsDriver::SetBlendMode(int mode)
    {
        blendmode = mode;
    }

    void GraphicsDriver::SetColor(float r, float g, float b, float a, int index)
    {
        if (index < 0 || index > 1) return;
        drawcolor[index] = Vec4(r, g, b, a);
    }

    // The type of the last argument picks the overload: SetColor(1, 0, 0, 1) changes drawing
    // colour 1 and keeps its alpha, while a last argument of 1.0f sets the plain colour's alpha.
    void GraphicsDriver::SetColor(float r, float g, float b, int index)
    {
        if (index < 0 || index > 1) return;
        drawcolor[index] = Vec4(r, g, b, drawcolor[index].w);
    }

    Vec4 GraphicsDriver::GetDrawColor(int index) const
    {
        if (index < 0 || index > 1) return drawcolor[0];
        return drawcolor[index];
    }

    void GraphicsDriver::SetTranslation(float x, float y)
    {
        translation.x = x;
        translation.y = y;
        UpdateDrawMatrix();
    }

    void GraphicsDriver::SetRotation(float angle)
    {
        // 2D drawing turns about the z axis alone.
        rotation.z = angle;
        UpdateDrawMatrix();
    }

    void GraphicsDriver::SetScale(float x, float y)
    {
        scale.x = x;
        scale.y = y;
        UpdateDrawMatrix();
    }

    void GraphicsDriver::PrepareDefaultFramebuffer(int, int)
    {
    }

    void GraphicsDriver::Finish()
    {
    }

    void GraphicsDriver::CheckError()
    {
    }

    unsigned int GraphicsDriver::CreateFeedbackBuffer(int) { return 0; }

    void GraphicsDriver::DeleteFeedbackBuffer(unsigned int) {}

    const void* GraphicsDriver::GetFeedbackContext() { return nullptr; }

    unsigned int GraphicsDriver::CreateFeedbackQuery() { return 0; }

    void GraphicsDriver::DeleteFeedbackQuery(unsigned int) {}

    void GraphicsDriver::SetRasterizerDiscard(bool) {}

    void GraphicsDriver::SetAlphaBlending(bool) {}

    void GraphicsDriver::BeginFeedback(unsigned int, unsigned int) {}

    void GraphicsDriver::EndFeedback() {}

    unsigned int GraphicsDriver::GetFeedbackCount(unsigned int) { return 0; }

    void GraphicsDriver::SetInstanceAttribute(unsigned int) {}

    // Builds the matrix afresh from all three parts, so the order of the setter calls does not
    // matter. Code that writes the public fields directly does not trigger it.
    void GraphicsDriver::UpdateDrawMatrix()
    {
        drawmatrix.SetTransform(translation, Quat(rotation), scale);
    }
}
