/*
 * Turns GLSL sources into a GL program and gives access to its uniforms by name. Reload splits a
 * file into stage sources, compiles them through GL, links them and lists the active uniforms in a
 * table that the setters and getters search. A separate validating route runs the same sources
 * through glslang and leaves the GL program alone. Program 0 means that nothing usable is linked,
 * and setters then answer false and getters a zero or default value. Stages must be compiled
 * before a link, and a new GL compile throws away the old program and its uniforms.
 */
#include "drivers/opengl/openglshader.h"

#include <glslang/Include/ResourceLimits.h>
#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/ShaderLang.h>

#include <vector>

#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "drivers/opengl/openglerror.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "filesystem/filesystem.h"
#include "graphics/uniform.h"

namespace Orvane
{
    namespace
    {
        // This table and the three after it are indexed by stage number, in the order vertex,
        // fragment, geometry, evaluation, control. The language table in LinkWithGlslang follows
        // the same order, so a change to the stage numbers has to be made in all of them.
        const GLenum StageTypes[Shader::StageCount] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER,
                                                       GL_TESS_EVALUATION_SHADER, GL_TESS_CONTROL_SHADER};
        const EShLanguage StageLanguages[Shader::StageCount] = {EShLangVertex, EShLangFragment, EShLangGeometry,
                                                                EShLangTessEvaluation, EShLangTessControl};
        const char* const ReaderWords[Shader::StageCount] = {"vertex", "fragment", "geometry", "tess evaluation",
                                                             "tess control"};
        const char* const CompileWords[Shader::StageCount] = {"vertex", "fragment", "geometry", "evaluation",
                                                              "control"};

        // The limits glslang checks a shader against in both validating steps. They are fixed
        // numbers and are not read from the GL context, so validation gives the same answer on any
        // machine. The table is built on the first call and shared from then on.
        const TBuiltInResource& Limits()
        {
            static const TBuiltInResource limits = [] {
                // The braces zero the whole struct, so a limit that is not listed below is 0 and
                // not garbage.
                TBuiltInResource r{};
                r.maxLights = 32;
                r.maxClipPlanes = 6;
                r.maxTextureUnits = 32;
                r.maxTextureCoords = 32;
                r.maxVertexAttribs = 64;
                r.maxVertexUniformComponents = 4096;
                r.maxVaryingFloats = 64;
                r.maxVertexTextureImageUnits = 32;
                r.maxCombinedTextureImageUnits = 80;
                r.maxTextureImageUnits = 32;
                r.maxFragmentUniformComponents = 4096;
                r.maxDrawBuffers = 32;
                r.maxVertexUniformVectors = 128;
                r.maxVaryingVectors = 8;
                r.maxFragmentUniformVectors = 16;
                r.maxVertexOutputVectors = 16;
                r.maxFragmentInputVectors = 15;
                r.minProgramTexelOffset = -8;
                r.maxProgramTexelOffset = 7;
                r.maxClipDistances = 8;
                r.maxComputeWorkGroupCountX = r.maxComputeWorkGroupCountY = r.maxComputeWorkGroupCountZ = 65535;
                r.maxComputeWorkGroupSizeX = 1024;
                r.maxComputeWorkGroupSizeY = 1024;
                r.maxComputeWorkGroupSizeZ = 64;
                r.maxComputeUniformComponents = 1024;
                r.maxComputeTextureImageUnits = 16;
                r.maxComputeImageUniforms = 8;
                r.maxComputeAtomicCounters = 8;
                r.maxComputeAtomicCounterBuffers = 1;
                r.maxVaryingComponents = 60;
                r.maxVertexOutputComponents = 64;
                r.maxGeometryInputComponents = 64;
                r.maxGeometryOutputComponents = 128;
                r.maxFragmentInputComponents = 128;
                r.maxImageUnits = 8;
                r.maxCombinedImageUnitsAndFragmentOutputs = 8;
                r.maxCombinedShaderOutputResources = 8;
                r.maxImageSamples = 0;
                r.maxVertexImageUniforms = 0;
                r.maxTessControlImageUniforms = 0;
                r.maxTessEvaluationImageUniforms = 0;
                r.maxGeometryImageUniforms = 0;
                r.maxFragmentImageUniforms = 8;
                r.maxCombinedImageUniforms = 8;
                r.maxGeometryTextureImageUnits = 16;
                r.maxGeometryOutputVertices = 256;
                r.maxGeometryTotalOutputComponents = 1024;
                r.maxGeometryUniformComponents = 1024;
                r.maxGeometryVaryingComponents = 64;
                r.maxTessControlInputComponents = 128;
                r.maxTessControlOutputComponents = 128;
                r.maxTessControlTextureImageUnits = 16;
                r.maxTessControlUniformComponents = 1024;
                r.maxTessControlTotalOutputComponents = 4096;
                r.maxTessEvaluationInputComponents = 128;
                r.maxTessEvaluationOutputComponents = 128;
                r.maxTessEvaluationTextureImageUnits = 16;
                r.maxTessEvaluationUniformComponents = 1024;
                r.maxTessPatchComponents = 120;
                r.maxPatchVertices = 32;
                r.maxTessGenLevel = 64;
                r.maxViewports = 16;
                r.maxVertexAtomicCounters = 0;
                r.maxTessControlAtomicCounters = 0;
                r.maxTessEvaluationAtomicCounters = 0;
                r.maxGeometryAtomicCounters = 0;
                r.maxFragmentAtomicCounters = 8;
                r.maxCombinedAtomicCounters = 8;
                r.maxAtomicCounterBindings = 1;
                r.maxVertexAtomicCounterBuffers = 0;
                r.maxTessControlAtomicCounterBuffers = 0;
                r.maxTessEvaluationAtomicCounterBuffers = 0;
                r.maxGeometryAtomicCounterBuffers = 0;
                r.maxFragmentAtomicCounterBuffers = 1;
                r.maxCombinedAtomicCounterBuffers = 1;
                r.maxAtomicCounterBufferSize = 16384;
                r.maxTransformFeedbackBuffers = 4;
                r.maxTransformFeedbackInterleavedComponents = 64;
                r.maxCullDistances = 8;
                r.maxCombinedClipAndCullDistances = 8;
                r.maxSamples = 4;
                r.limits.nonInductiveForLoops = true;
                r.limits.whileLoops = true;
                r.limits.doWhileLoops = true;
                r.limits.generalUniformIndexing = true;
                r.limits.generalAttributeMatrixVectorIndexing = true;
                r.limits.generalVaryingIndexing = true;
                r.limits.generalSamplerIndexing = true;
                r.limits.generalVariableIndexing = true;
                r.limits.generalConstantMatrixVectorIndexing = true;
                return r;
            }();
            return limits;
        }

        // Tells whether a uniform of this type may be given a texture unit number. Plain GL_INT is
        // accepted too, so an int named like a texture slot gets its number as well. A sampler
        // type missing from this list is skipped by BindTextureUnits and keeps unit 0, the value
        // GL gives it at link.
        bool SamplesAUnit(GLenum type)
        {
            switch (type)
            {
            case GL_INT:
            case GL_SAMPLER_1D:
            case GL_SAMPLER_2D:
            case GL_SAMPLER_3D:
            case GL_SAMPLER_CUBE:
            case GL_SAMPLER_2D_SHADOW:
            case GL_SAMPLER_BUFFER:
            case GL_SAMPLER_CUBE_SHADOW:
            case GL_INT_SAMPLER_2D:
            case GL_INT_SAMPLER_2D_RECT:
            case GL_INT_SAMPLER_BUFFER:
            case GL_UNSIGNED_INT_SAMPLER_2D:
            case GL_UNSIGNED_INT_SAMPLER_2D_RECT:
            case GL_UNSIGNED_INT_SAMPLER_BUFFER:
            case GL_SAMPLER_2D_MULTISAMPLE: return true;
            default: return false;
            }
        }

        // GL cuts the text to the buffer, so a log longer than 102399 characters loses its end.
        // The length it reports leaves out the closing zero, which keeps that zero out of the
        // string.
        std::string ShaderLog(GLuint object)
        {
            std::vector<char> buffer(102400, 0);
            GLsizei length = 0;
            glGetShaderInfoLog(object, GLsizei(buffer.size()), &length, buffer.data());
            return std::string(buffer.data(), size_t(length > 0 ? length : 0));
        }

        // Works like ShaderLog with a smaller buffer, so the cut comes at 10239 characters.
        std::string ProgramLog(GLuint object)
        {
            std::vector<char> buffer(10240, 0);
            GLsizei length = 0;
            glGetProgramInfoLog(object, GLsizei(buffer.size()), &length, buffer.data());
            return std::string(buffer.data(), size_t(length > 0 ? length : 0));
        }
    }

    OpenGLShader::OpenGLShader() = default;

    OpenGLShader::~OpenGLShader()
    {
        // Clears the current-shader pointer before the object goes; otherwise it would be left
        // pointing at freed memory.
        if (Shader::GetCurrent() == this) Disable();
        Reset();
    }

    // Answers 0 when no driver is set, which DeleteProgram treats like any vendor other than 3.
    int OpenGLShader::GetVendor()
    {
        GraphicsDriver* graphics = dynamic_cast<GraphicsDriver*>(driver);
        return graphics != nullptr ? graphics->DetectVendor() : 0;
    }

    // Program switches go through the OpenGL driver when one is set, so that it learns of them. A
    // direct GL call behind its back could leave its idea of the program in use out of date.
    void OpenGLShader::UseProgram(unsigned int name)
    {
        if (opengl != nullptr)
            opengl->UseProgram(name);
        else
            glUseProgram(name);
    }

    void OpenGLShader::DeleteProgram()
    {
        if (program == 0) return;
        // For vendor 3 the GL program is left undeleted and only the name is forgotten. The
        // occlusion query spares the same vendor number for its Intel case.
        if (GetVendor() != 3) glDeleteProgram(program);
        program = 0;
    }

    // Gives up the table's reference to each uniform. Pointers handed out earlier by GetUniform or
    // GetQuadUniform must not be used after this, and both kinds of compile and link through GL
    // come here.
    void OpenGLShader::ClearUniforms()
    {
        for (auto& entry : uniforms)
        {
            if (entry.second != nullptr) entry.second->Release();
        }
        uniforms.clear();
        // The slots pointed into the table.
        for (Uniform*& slot : builtins) slot = nullptr;
        for (Uniform*& slot : quaduniforms) slot = nullptr;
    }

    void OpenGLShader::Reset()
    {
        // GL keeps a deleted program alive for as long as it is in use, so it is taken out of use
        // first. The question goes to GL itself, so this also works when the program was bound by
        // other means.
        if (program != 0 && GLuint(GetOpenGLInteger(GL_CURRENT_PROGRAM)) == program) UseProgram(0);
        DeleteProgram();
        for (int i = 0; i < StageCount; ++i)
        {
            // The glslang handles are made by validating compiles and exist apart from the GL
            // stage objects, so a stage may have either, both or none.
            if (glslanghandles[i] != nullptr) ShDestruct(glslanghandles[i]);
            glslanghandles[i] = nullptr;
            if (stages[i] != 0) glDeleteShader(stages[i]);
            stages[i] = 0;
            sources[i].clear();
        }
        ClearUniforms();
        Shader::Reset();
    }

    // The answer tells whether a shader was read, not whether it can draw. False means no path, no
    // file or no shader sections. A compile or link error still gives true, with the program left
    // at 0, so callers that need a working program must look further. The old program is gone in
    // each case where the path is set.
    bool OpenGLShader::Reload(int)
    {
        if (path.empty()) return false;
        Reset();
        CheckOpenGLError();
        if (workshopid != 0)
            System::Print("Loading shader \"" + path + "\" [" + String::ULongToString(workshopid) + "]...");
        else
            System::Print("Loading shader \"" + path + "\"...");
        Stream* stream = FileSystem::ReadFileEx(path, workshopid);
        if (stream == nullptr) return false;
        // ParseSections needs a driver name; without a driver, or with one that has no name, the
        // sections are read as for OpenGL4.
        std::string drivername = driver != nullptr ? driver->GetName() : std::string("OpenGL4");
        if (drivername.empty()) drivername = "OpenGL4";
        const bool shader = ParseSections(stream, drivername, sources);
        // Released before the result is looked at, so the early return below does not leak the
        // stream.
        stream->Release();
        CheckOpenGLError();
        // A font, a sound or a material read as a shader is none.
        if (!shader) return false;

        for (int stage = 0; stage < StageCount; ++stage)
        {
            // A stage the file does not have is no error; its object stays 0 and the link passes
            // over it.
            if (sources[stage].empty()) continue;
            if (Compile(stage, false)) continue;
            System::Print(std::string("Error: Failed to compile ") + ReaderWords[stage] + " shader.");
            // One bad stage ends the load. Stages compiled before it keep their objects until the
            // next Reset or a compile of the same stage.
            DeleteProgram();
            return true;
        }
        CheckOpenGLError();
        // Without a vertex stage no link is tried, so a file that holds only a fragment stage
        // loads but has no program.
        if (stages[Vertex] != 0)
        {
            if (!Link(false)) DeleteProgram();
        }
        else
        {
            DeleteProgram();
        }
        CheckOpenGLError();
        return true;
    }

    // Puts the prefix below the version line, since GLSL wants #version ahead of other statements.
    // With version 400 and the prefix "#define A 1", a source starting with "#version 400" becomes
    // that version line, then the define, then the rest. The search is for the exact text: 400
    // looks for "#version 400", and any other number looks for "#version 210". If the text is not
    // found, the prefix simply goes in front.
    std::string OpenGLShader::ApplyPrefix(const std::string& source, const std::string& prefix, int shaderversion)
    {
        if (prefix.empty()) return source;
        std::string version = shaderversion == 400 ? "#version 400" : "#version 210";
        if (source.find(version) != std::string::npos) return version + "\n" + String::Replace(source, version, prefix);
        return prefix + source;
    }

    // Both routes index the stage tables without a check of their own, so a bad stage number is
    // turned away here.
    bool OpenGLShader::Compile(int stage, bool validate)
    {
        if (!ValidStage(stage)) return false;
        return validate ? CompileWithGlslang(stage) : CompileWithGL(stage);
    }

    // Checks one stage without GL, on the bare source and without the prefix. An empty source
    // fails here, while CompileWithGL accepts it. The log is replaced on success too, so it can
    // hold warnings or be empty.
    bool OpenGLShader::CompileWithGlslang(int stage)
    {
        if (sources[stage].empty()) return false;
        // glslang must be started before its other calls; the static makes that happen once in the
        // process.
        static const bool initialised = (ShInitialize() != 0);
        (void)initialised;
        // The handle is kept for later compiles of the stage. LinkWithGlslang also takes its
        // presence as the sign that the stage has been validated.
        if (glslanghandles[stage] == nullptr) glslanghandles[stage] = ShConstructCompiler(StageLanguages[stage], 0);
        if (glslanghandles[stage] == nullptr) return false;
        const char* text = sources[stage].c_str();
        int length = int(sources[stage].size());
        int ok = ShCompile(glslanghandles[stage], &text, 1, &length, EShOptNone, &Limits(), 0, 400, true, EShMsgDefault);
        const char* info = ShGetInfoLog(glslanghandles[stage]);
        log = info != nullptr ? info : "";
        return ok != 0;
    }

    // Replaces one stage's object and leaves the other stages alone. The linked program and its
    // uniforms go first, because they were built from the old stage, so even a successful compile
    // leaves the shader without a program until Link runs.
    bool OpenGLShader::CompileWithGL(int stage)
    {
        log.clear();
        ClearUniforms();
        if (program != 0) glDeleteProgram(program);
        program = 0;
        if (stages[stage] != 0) glDeleteShader(stages[stage]);
        stages[stage] = 0;
        // An emptied source removes the stage: the old object is already deleted and nothing takes
        // its place, which counts as success.
        if (sources[stage].empty())
        {
            CheckOpenGLError();
            return true;
        }
        CheckOpenGLError();
        GLuint object = glCreateShader(StageTypes[stage]);
        CheckOpenGLError();
        GraphicsDriver* graphics = dynamic_cast<GraphicsDriver*>(driver);
        int version = graphics != nullptr ? graphics->shaderversion : 400;
        std::string text = ApplyPrefix(sources[stage], prefix, version);
        const char* pointer = text.c_str();
        // A null length array tells GL that the text ends at its zero byte, which c_str supplies.
        glShaderSource(object, 1, &pointer, nullptr);
        glCompileShader(object);
        GLint status = GL_FALSE;
        glGetShaderiv(object, GL_COMPILE_STATUS, &status);
        if (status != GL_TRUE)
        {
            log = ShaderLog(object);
            if (!log.empty()) System::Print(String::Trim(log));
            System::Print(std::string("Failed to compile ") + CompileWords[stage] + " shader.");
            // The program deleted above may still be in use, and GL would hold on to it until
            // another one is chosen.
            UseProgram(0);
            glDeleteShader(object);
            return false;
        }
        // Stored only after success, so a nonzero entry in stages is always a compiled object that
        // can be attached.
        stages[stage] = object;
        CheckOpenGLError();
        return true;
    }

    bool OpenGLShader::Link(bool validate)
    {
        return validate ? LinkWithGlslang() : LinkWithGL();
    }

    bool OpenGLShader::LinkWithGlslang()
    {
        // The stages checked by a validating compile, linked as one program. The
        // handle-based linker of the library accepts no real program (it always
        // answers false), so the stages are parsed again into a program object.
        static const glslang_stage_t languages[StageCount] = {GLSLANG_STAGE_VERTEX, GLSLANG_STAGE_FRAGMENT,
                                                              GLSLANG_STAGE_GEOMETRY, GLSLANG_STAGE_TESSEVALUATION,
                                                              GLSLANG_STAGE_TESSCONTROL};
        std::vector<glslang_shader_t*> shaders;
        bool ok = true;
        for (int stage = 0; stage < StageCount && ok; ++stage)
        {
            // Stages that never had a validating compile are left out, so those compiles have to
            // come first.
            if (glslanghandles[stage] == nullptr || sources[stage].empty()) continue;
            glslang_input_t input{};
            input.language = GLSLANG_SOURCE_GLSL;
            input.stage = languages[stage];
            input.client = GLSLANG_CLIENT_NONE;
            input.target_language = GLSLANG_TARGET_NONE;
            input.code = sources[stage].c_str();
            input.default_version = 400;
            input.default_profile = GLSLANG_NO_PROFILE;
            input.forward_compatible = 1;
            input.messages = GLSLANG_MSG_DEFAULT_BIT;
            // The C interface's resource struct has the same layout as TBuiltInResource, which
            // lets both validating steps use one set of limits.
            input.resource = reinterpret_cast<const glslang_resource_t*>(&Limits());
            glslang_shader_t* shader = glslang_shader_create(&input);
            if (shader == nullptr)
            {
                ok = false;
                // Leaves the loop at once; shaders made so far are still freed below.
                break;
            }
            // Added before it is parsed, so that a shader that fails to parse is freed with the
            // rest.
            shaders.push_back(shader);
            if (!glslang_shader_preprocess(shader, &input) || !glslang_shader_parse(shader, &input))
            {
                const char* info = glslang_shader_get_info_log(shader);
                // Copied into the string here because the text belongs to the shader object, which
                // is deleted further down.
                log = info != nullptr ? info : "";
                ok = false;
            }
        }
        // With no validated stage there is nothing to link, and that counts as failure.
        if (shaders.empty()) ok = false;
        if (ok)
        {
            glslang_program_t* linked = glslang_program_create();
            for (glslang_shader_t* shader : shaders) glslang_program_add_shader(linked, shader);
            ok = glslang_program_link(linked, GLSLANG_MSG_DEFAULT_BIT) != 0;
            const char* info = glslang_program_get_info_log(linked);
            log = info != nullptr ? info : "";
            glslang_program_delete(linked);
        }
        // The shaders go after the program that refers to them.
        for (glslang_shader_t* shader : shaders) glslang_shader_delete(shader);
        return ok;
    }

    // Builds the program from whatever stages are compiled. Success leaves it in use, with the
    // uniform table filled, the uniform blocks bound and the texture units set. Failure leaves
    // program 0 and an empty table.
    bool OpenGLShader::LinkWithGL()
    {
        CheckOpenGLError();
        log.clear();
        // A second link replaces the program of the first.
        DeleteProgram();
        ClearUniforms();
        program = glCreateProgram();
        if (program == 0)
        {
            System::Print("Failed to create program.");
            return false;
        }
        // Attribute, output and feedback names take effect only at a link, so they are set before
        // it.
        BindAttributes();
        for (GLuint object : stages)
        {
            if (object != 0) glAttachShader(program, object);
        }
        glLinkProgram(program);
        // Read before the status is checked, so warnings from a good link are kept as well.
        log = ProgramLog(program);
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status != GL_TRUE)
        {
            System::Print("Failed to link shader.");
            glDeleteProgram(program);
            program = 0;
            return false;
        }
        UseProgram(program);
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        GraphicsDriver* graphics = dynamic_cast<GraphicsDriver*>(driver);
        for (GLint i = 0; i < count; ++i)
        {
            char name[1024] = {};
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, GLuint(i), GLsizei(sizeof(name)), &length, &size, &type, name);
            Uniform* uniform = graphics != nullptr ? graphics->CreateUniform() : nullptr;
            // Without a driver no uniform can be made. The program still links, but its table
            // stays empty and the setters find nothing.
            if (uniform == nullptr) break;
            uniform->name.assign(name, size_t(length > 0 ? length : 0));
            uniform->size = size;
            uniform->type = type;
            // Members of uniform blocks are listed as active too and get location -1, which
            // ReadFloats checks for.
            uniform->location = glGetUniformLocation(program, uniform->name.c_str());
            auto found = uniforms.find(uniform->name);
            if (found != uniforms.end())
            {
                // The table holds one uniform per name; the earlier one is released before it is
                // replaced.
                found->second->Release();
                found->second = uniform;
            }
            else
            {
                uniforms[uniform->name] = uniform;
            }
        }
        CheckOpenGLError();
        GetUniformLocations();
        BindTextureUnits();
        return true;
    }

    // Fixes the numbers that vertex data and render targets use, so that meshes can be drawn with
    // different shaders without asking each one. Names the program does not have are ignored by
    // GL.
    void OpenGLShader::BindAttributes()
    {
        // Chosen by the file's path: a shader with "frustum" in it has its transformfeedback0
        // output captured into a buffer.
        if (path.find("frustum") != std::string::npos)
        {
            const char* varyings[] = {"transformfeedback0"};
            glTransformFeedbackVaryings(program, 1, varyings, GL_INTERLEAVED_ATTRIBS);
        }
        // Outputs fragData0 to fragData7 go to colour outputs 0 to 7.
        for (int i = 0; i < 8; ++i)
            glBindFragDataLocation(program, GLuint(i), ("fragData" + std::to_string(i)).c_str());
        glBindAttribLocation(program, 8, "vertex_boneweights");
        glBindAttribLocation(program, 9, "vertex_boneindices");
        for (int i = 0; i < 8; ++i) glBindAttribLocation(program, GLuint(i), ("attribute" + std::to_string(i)).c_str());
        static const char* const names[] = {"vertex_position", "vertex_normal", "vertex_texcoords0", "vertex_texcoords1",
                                            "vertex_texcoords2", "vertex_color", "vertex_binormal", "vertex_tangent",
                                            "vertex_boneweights", "vertex_boneindices"};
        // Locations 0 to 7 answer to two names each: "attribute0" and "vertex_position" both mean
        // 0, "attribute5" and "vertex_color" both mean 5. A shader should use one name of a pair,
        // not both.
        for (int i = 0; i < 10; ++i) glBindAttribLocation(program, GLuint(i), names[i]);
    }

    // Ties the program's uniform blocks to fixed binding points and looks up the uniforms for 2D
    // drawing. It has to follow the filling of the uniform table, as Find searches there.
    void OpenGLShader::GetUniformLocations()
    {
        instancing = true;
        OpenGLGraphicsDriver* graphics = dynamic_cast<OpenGLGraphicsDriver*>(driver);
        // A block needs two links: the driver's buffer is attached to the point, and the program's
        // block is told to read from that point. Answers false for a block the program does not
        // have or does not use.
        auto bind = [&](const char* block, int point) {
            GLuint index = glGetUniformBlockIndex(program, block);
            if (index == GL_INVALID_INDEX) return false;
            if (graphics != nullptr) glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(point), graphics->GetUniformBuffer(point));
            glUniformBlockBinding(program, index, GLuint(point));
            return true;
        };
        if (program != 0)
        {
            // Bones alone turn instancing off. The order matters: a shader with both bones and
            // instance matrices ends with instancing on, because the later checks set it again.
            if (bind("bonematrices", 0))
            {
                instancing = false;
                bonematrices = true;
            }
            if (bind("instancematrices", 1)) instancing = true;
            if (bind("instancevelocity", 2)) instancing = true;
        }
        quaduniforms[QuadDrawMatrix] = Find("drawmatrix", false);
        quaduniforms[QuadOffset] = Find("offset", false);
        // Position and texcoords may be declared as arrays, so "position[0]" is accepted here; the
        // two lookups above want the plain name.
        quaduniforms[QuadPosition] = Find("position", true);
        quaduniforms[QuadTexcoords] = Find("texcoords", true);
        Shader::GetUniformLocations();
    }

    // Gives the sampler "textureN" unit N, so a texture bound to unit 3 is what "texture3" reads.
    // The values are stored in the program and last until it is linked again. With 16 units,
    // texture15 gets unit 15 while texture16 only prints a warning. Without a driver 32 units are
    // assumed.
    void OpenGLShader::BindTextureUnits()
    {
        if (program == 0) return;
        UseProgram(program);
        GraphicsDriver* graphics = dynamic_cast<GraphicsDriver*>(driver);
        int units = graphics != nullptr ? graphics->GetMaxTextureUnits() : 32;
        for (int i = 0; i < 32; ++i)
        {
            Uniform* uniform = GetUniform("texture" + std::to_string(i));
            // A name that is not declared, or is declared as another type such as a float, is
            // passed over.
            if (uniform == nullptr || !SamplesAUnit(uniform->type)) continue;
            if (i < units)
                uniform->SetInt(i);
            else
                System::Print("Warning: Shader texture uniform exceeds hardware maximum.");
        }
    }

    // Works for a shader that failed to link too: its own program is then not put in use, but the
    // uniform update still runs.
    void OpenGLShader::Enable()
    {
        if (program != 0)
            UseProgram(program);
        else if (opengl != nullptr)
            opengl->ReleaseHeldProgram();   // a draw must not find a held 2D program in use
        CheckOpenGLError();
        UpdateUniforms();
    }

    // Program 0 is set even if another shader is current, but the current-shader pointer is
    // cleared only when it points here.
    void OpenGLShader::Disable()
    {
        UseProgram(0);
        if (Shader::GetCurrent() == this) Shader::SetCurrent(nullptr);
    }

    // GL lists an array under its first element, so "offsets" declared as an array is stored as
    // "offsets[0]". With arrays set, asking for "offsets" finds it by the second lookup. Without
    // it, only the exact name matches.
    Uniform* OpenGLShader::Find(const std::string& name, bool arrays)
    {
        auto it = uniforms.find(name);
        if (it != uniforms.end()) return it->second;
        if (!arrays) return nullptr;
        it = uniforms.find(name + "[0]");
        return it != uniforms.end() ? it->second : nullptr;
    }

    Uniform* OpenGLShader::GetUniform(const std::string& name) { return Find(name, true); }

    // Null means an index out of range or a name the linked program does not have.
    Uniform* OpenGLShader::GetQuadUniform(int which) const
    {
        return which >= 0 && which < QuadUniformCount ? quaduniforms[which] : nullptr;
    }

    // Lets a caller who holds uniform pointers write through them, since glUniform calls act on
    // the program in use.
    bool OpenGLShader::SelectProgram()
    {
        if (program == 0) return false;
        UseProgram(program);
        return true;
    }

    // Does the common part of the setters: finds the uniform and puts its program in use. The
    // program is switched only if the name is found, so an unknown name costs a lookup and no GL
    // call. The program stays in use afterwards.
    Uniform* OpenGLShader::Select(const std::string& name, bool arrays)
    {
        if (program == 0) return nullptr;
        Uniform* uniform = Find(name, arrays);
        if (uniform == nullptr) return nullptr;
        UseProgram(program);
        return uniform;
    }

    bool OpenGLShader::SetInt(const std::string& name, int value)
    {
        Uniform* uniform = Select(name, true);
        return uniform != nullptr && uniform->SetInt(value);
    }

    // The array setters also accept the bare name of an array. They answer false when the name is
    // unknown or the uniform refuses the values.
    bool OpenGLShader::SetFloat(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = Select(name, true);
        return uniform != nullptr && uniform->SetFloat(values, count);
    }

    // Wants the exact name: for an array "weights" this form answers false for "weights" but finds
    // "weights[0]".
    bool OpenGLShader::SetFloat(const std::string& name, float value)
    {
        Uniform* uniform = Select(name, false);
        return uniform != nullptr && uniform->SetFloat(value);
    }

    bool OpenGLShader::SetVec2(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = Select(name, true);
        return uniform != nullptr && uniform->SetVec2(values, count);
    }

    bool OpenGLShader::SetVec2(const std::string& name, const Vec2& value)
    {
        Uniform* uniform = Select(name, false);
        return uniform != nullptr && uniform->SetVec2(value);
    }

    bool OpenGLShader::SetVec3(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = Select(name, true);
        return uniform != nullptr && uniform->SetVec3(values, count);
    }

    bool OpenGLShader::SetVec3(const std::string& name, const Vec3& value)
    {
        Uniform* uniform = Select(name, false);
        return uniform != nullptr && uniform->SetVec3(value);
    }

    bool OpenGLShader::SetVec4(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = Select(name, true);
        return uniform != nullptr && uniform->SetVec4(values, count);
    }

    // Unlike the other setters for one vector, this one finds an array by its bare name as well.
    bool OpenGLShader::SetVec4(const std::string& name, const Vec4& value)
    {
        Uniform* uniform = Select(name, true);
        return uniform != nullptr && uniform->SetVec4(value);
    }

    bool OpenGLShader::SetMat3(const std::string& name, const Mat3& value)
    {
        Uniform* uniform = Select(name, false);
        return uniform != nullptr && uniform->SetMat3(value);
    }

    bool OpenGLShader::SetMat4(const std::string& name, const float* values, int count)
    {
        Uniform* uniform = Select(name, true);
        return uniform != nullptr && uniform->SetMat4(values, count);
    }

    // Follows the same steps as Select, with error checks around the program switch.
    bool OpenGLShader::SetMat4(const std::string& name, const Mat4& value)
    {
        if (program == 0) return false;
        Uniform* uniform = Find(name, false);
        if (uniform == nullptr) return false;
        CheckOpenGLError();
        UseProgram(program);
        CheckOpenGLError();
        return uniform->SetMat4(value);
    }

    // Only a single GL_INT is read. A sampler, a bool, an array or an unknown name gives 0, which
    // cannot be told from a stored 0.
    int OpenGLShader::GetInt(const std::string& name)
    {
        if (program == 0) return 0;
        Uniform* uniform = GetUniform(name);
        if (uniform == nullptr || uniform->type != GL_INT || uniform->size != 1) return 0;
        GLint value = 0;
        glGetUniformiv(program, uniform->location, &value);
        return value;
    }

    // The result of ReadFloats can be ignored, as a failed read leaves the starting 0 in place.
    float OpenGLShader::GetFloat(const std::string& name)
    {
        float value = 0.0f;
        ReadFloats(name, &value, 1, GL_FLOAT);
        return value;
    }

    // The shared reader behind the float, vector and matrix getters. The count must be the number
    // of floats in the type, such as 9 for GL_FLOAT_MAT3, because GL writes that many into the
    // buffer. On false, values is untouched.
    bool OpenGLShader::ReadFloats(const std::string& name, float* values, int count, unsigned int type)
    {
        if (program == 0) return false;
        Uniform* uniform = GetUniform(name);
        // Only a plain value of exactly the asked type: GL writes all of it.
        if (uniform == nullptr || uniform->type != type || uniform->size != 1 || uniform->location < 0) return false;
        std::vector<float> buffer(size_t(count), 0.0f);
        glGetUniformfv(program, uniform->location, buffer.data());
        for (int i = 0; i < count; ++i) values[i] = buffer[size_t(i)];
        return true;
    }

    Vec2 OpenGLShader::GetVec2(const std::string& name)
    {
        float v[2] = {0, 0};
        if (!ReadFloats(name, v, 2, GL_FLOAT_VEC2)) return Vec2();
        return Vec2(v[0], v[1]);
    }

    Vec3 OpenGLShader::GetVec3(const std::string& name)
    {
        float v[3] = {0, 0, 0};
        if (!ReadFloats(name, v, 3, GL_FLOAT_VEC3)) return Vec3();
        return Vec3(v[0], v[1], v[2]);
    }

    Vec4 OpenGLShader::GetVec4(const std::string& name)
    {
        float v[4] = {0, 0, 0, 0};
        if (!ReadFloats(name, v, 4, GL_FLOAT_VEC4)) return Vec4();
        return Vec4(v[0], v[1], v[2], v[3]);
    }

    Mat3 OpenGLShader::GetMat3(const std::string& name)
    {
        float v[9] = {};
        Mat3 m;
        if (!ReadFloats(name, v, 9, GL_FLOAT_MAT3)) return m;
        // GL hands a matrix out column by column, so each row of Mat3 holds one GL column: row 1
        // takes floats 3, 4 and 5.
        for (int r = 0; r < 3; ++r) m[r] = Vec3(v[r * 3], v[r * 3 + 1], v[r * 3 + 2]);
        return m;
    }

    Mat4 OpenGLShader::GetMat4(const std::string& name)
    {
        float v[16] = {};
        Mat4 m;
        if (!ReadFloats(name, v, 16, GL_FLOAT_MAT4)) return m;
        // As in GetMat3 with four floats a row: row 3 takes floats 12 to 15.
        for (int r = 0; r < 4; ++r) m[r] = Vec4(v[r * 4], v[r * 4 + 1], v[r * 4 + 2], v[r * 4 + 3]);
        return m;
    }

    // GL objects are not shared with the copy; it gets the sources and compiles and links its own
    // program. The result is never null, but its program is 0 if a step failed, and the messages
    // then stand in the copy's log.
    Asset* OpenGLShader::Copy()
    {
        OpenGLShader* copy = new OpenGLShader();
        copy->driver = driver;
        copy->opengl = opengl;
        copy->path = path;
        for (int i = 0; i < StageCount; ++i) copy->sources[i] = sources[i];
        // An empty source passes here, so only a real compile error in one of these two stages
        // ends the copy before the link.
        if (!copy->Compile(Vertex, false) || !copy->Compile(Fragment, false)) return copy;
        for (int stage : {Geometry, Evaluation, Control})
        {
            // A failure in an optional stage is not checked; that stage's object is then 0 and the
            // link goes on without it.
            if (!sources[stage].empty()) copy->Compile(stage, false);
        }
        copy->Link(false);
        return copy;
    }

    std::string OpenGLShader::ConvertToGLSL120(const std::string& source)
    {
        std::vector<std::string> input = String::Split(source, "\n");
        std::vector<std::string> output = {"#version 120"};
        for (size_t n = 0; n < input.size(); ++n)
        {
            std::string line = input[n];
            size_t comment = line.find("//");
            // Comments are cut first, or a semicolon inside one would be taken for the end of a
            // statement.
            if (comment != std::string::npos) line = line.substr(0, comment);
            if (line.find(';') == std::string::npos)
            {
                output.push_back(line);
                continue;
            }
            for (const std::string& piece : String::Split(line, ";"))
                output.push_back(piece + ";//line:" + std::to_string(n + 1));
        }
        std::string result;
        for (size_t i = 0; i < output.size(); ++i)
        {
            std::string line = String::Trim(output[i]);
            if (i > 0)
            {
                // Drops each # line of the source, defines and conditions included, not just its
                // version line. Entry 0 is the new header and is spared by the check above.
                if (!line.empty() && line[0] == '#') continue;
                // A plain text replacement, so a longer name that contains VertexPosition is
                // changed as well.
                line = String::Replace(line, "VertexPosition", "gl_Position");
            }
            if (!result.empty()) result += "\n";
            result += line;
        }
        return result;
    }
}
