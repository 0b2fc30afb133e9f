#include "scene/graphicsservice.h"

namespace Orvane
{
    namespace
    {
        // Null until one is installed, so that installing from another
        // file's static initialisation never depends on the order.
        GraphicsService* current = nullptr;
    }

    void GraphicsService::SetCurrent(GraphicsService* service) { current = service; }

    GraphicsService* GraphicsService::GetCurrent()
    {
        // Never destroyed: worlds may still ask at exit.
        static GraphicsService* none = new GraphicsService();
        return current != nullptr ? current : none;
    }
}
