#include "entities/modelreader.h"

namespace Orvane
{
    namespace
    {
        ModelReader defaultreader;
        ModelReader* currentreader = &defaultreader;
    }

    void ModelReader::Set(ModelReader* reader) { currentreader = reader != nullptr ? reader : &defaultreader; }

    ModelReader* ModelReader::Get() { return currentreader; }
}
