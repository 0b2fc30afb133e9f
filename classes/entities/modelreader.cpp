/*
 * Sends model loading through one replaceable reader, by default one that passes both path and
 * stream loads on to ModelFactory.
 */
#include "entities/modelreader.h"

#include "entities/modelfactory.h"

namespace Orvane
{
    namespace
    {
        // Model files through the model asset and its cache.
        class FileModelReader : public ModelReader
        {
        public:
            Model* Load(const std::string& resolvedpath, int flags, uint64_t workshopid) override
            {
                return ModelFactory::LoadInstance(resolvedpath, flags, workshopid);
            }
            Model* Load(Stream* stream, int flags) override { return ModelFactory::ReadInstance(stream, flags); }
        };

        FileModelReader defaultreader;
        ModelReader* currentreader = &defaultreader;
    }

    // The reader stays the caller's, so it must outlive its use here or be replaced by
    // Set(nullptr) first.
    void ModelReader::Set(ModelReader* reader) { currentreader = reader != nullptr ? reader : &defaultreader; }

    ModelReader* ModelReader::Get() { return currentreader; }
}
