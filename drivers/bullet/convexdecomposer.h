#pragma once

#include <vector>

namespace Orvane
{
    class Entity;
    class Mat4;
    class Surface;

    // Turns the triangles of a model hierarchy into convex hulls, one surface
    // per hull, by approximate convex decomposition (HACD). The hulls suit the
    // driver's ConvexHull builder, one call per hull on one target shape.
    class ConvexDecomposer
    {
    public:
        // Called with the overall progress; returning 0 cancels the run.
        typedef int (*Progress)(float progress);

        struct Parameters
        {
            unsigned int resolution = 100000;
            int depth = 20;
            double concavity = 0.0025;
            int planedownsampling = 4;
            int hulldownsampling = 4;
            double alpha = 0.05;
            double beta = 0.05;
            double gamma = 0.00125;
            int pca = 0;
            int mode = 0;
            int maxverticesperhull = 64;
            double minvolumeperhull = 0.0001;
        };

        // A resolution below 64 becomes 0; downsamplings below 1 become 1.
        static Parameters Adjust(const Parameters& parameters);

        // One surface per hull, each with one reference for the caller; empty
        // when nothing was collected, the run failed or was cancelled.
        std::vector<Surface*> Decompose(Entity* model, Progress progress, const Parameters& parameters);
        // Adds the triangles of the hierarchy to the collector, in the root's
        // space; vegetation surfaces are left out.
        void CollectModel(Entity* entity, Entity* root);
        void CollectSurface(Surface* surface, const Mat4& from, const Mat4& to);
        std::vector<Surface*> DecomposeSurface(Surface* surface, Progress progress, const Parameters& parameters);

        Surface* collector = nullptr;
    };
}
