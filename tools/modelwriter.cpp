// Writes model files made in code: the starter's animated arm at build time,
// and the seeds of the model reader's fuzz corpus.
//
//   orvane_modelwriter <path> [arm|quad|tree|pine]

#include <cstdio>
#include <string>

#include "tools/modelwriter.h"

namespace MW = Orvane::ModelWriter;

namespace
{
    MW::Chunk Quad()
    {
        MW::Chunk root = MW::Root(2);
        MW::Chunk& model = MW::AddModel(root);
        MW::AddProperties(model, {{"name", "quad"}});
        MW::Chunk& surface = MW::AddQuadSurface(model);
        MW::AddProperties(surface, {{"material", "Materials/quad.mat"}});
        return root;
    }

    MW::Chunk Tree()
    {
        MW::Chunk root = MW::Root(1);
        MW::Chunk& top = MW::AddModel(root);
        MW::Chunk& child = MW::AddModel(top, MW::Matrix::Translation(1, 0, 0));
        MW::AddProperties(child, {{"name", "collisionmesh"}});
        MW::AddQuadSurface(child, 2.0f);
        MW::AddAnimation(child, std::vector<MW::Key>(3), "", 1);
        return root;
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <path> [arm|quad|tree|pine]\n", argv[0]);
        return 2;
    }
    const std::string kind = argc > 2 ? argv[2] : "arm";
    MW::Chunk root;
    if (kind == "arm")
        // A longer, slower wave for the starter: 31 frames over the elbow's quarter turn.
        root = MW::Arm(31, 9, 0.3f);
    else if (kind == "quad")
        root = Quad();
    else if (kind == "tree")
        root = Tree();
    else if (kind == "pine")
        // The starter's vegetation: its materials carry the vegetation shaders.
        root = MW::Pine("Materials/Vegetation/pinetrunk.mat", "Materials/Vegetation/pineleaves.mat");
    else
    {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    if (!MW::Save(root, argv[1]))
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
