// The .shader section reader and the source rewriting fed with arbitrary text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/bank.h"
#include "core/bankstream.h"
#include "drivers/opengl/openglshader.h"
#include "fuzzbank.h"

using namespace Orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bank* bank = FuzzBank(data, size);
    if (bank == nullptr) return 0;
    BankStream* stream = BankStream::Create(bank, true);
    std::string sources[Shader::StageCount];
    Shader::ParseSections(stream, "OpenGL4", sources);
    stream->Release();

    // No section can grow beyond the text it came from.
    size_t total = 0;
    for (const std::string& source : sources) total += source.size();
    if (total > size) std::abort();

    // The shader is never given a device object here, so no GL call is made.
    OpenGLShader* shader = new OpenGLShader();
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& source : sources)
    {
        OpenGLShader::ApplyPrefix(source, text.substr(0, 64), 400);
        shader->ConvertToGLSL120(source);
    }
    shader->Release();
    return 0;
}
