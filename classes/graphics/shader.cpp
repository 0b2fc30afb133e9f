/*
 * Holds the part of a shader that does not depend on the graphics device: cached loading,
 * splitting a file into stage sources, and feeding built-in uniforms. Load hands Asset::Load a
 * request whose key includes the prefix, and ParseSections picks out one driver's stages.
 * GetUniformLocations then fills the builtins table by name, and UpdateUniforms writes through
 * that table from the current buffer, world and camera. A null slot means there is nothing to
 * write, so GetUniformLocations has to run before UpdateUniforms has any effect on the built-ins.
 */
#include "graphics/shader.h"

#include "core/stream.h"
#include "core/string.h"
#include "core/system.h"
#include "core/time.h"
#include "filesystem/filesystem.h"
#include "graphics/buffer.h"
#include "graphics/graphicsdriver.h"
#include "graphics/rendercamera.h"
#include "graphics/renderworld.h"
#include "graphics/uniform.h"
#include "math/mat3.h"

namespace Orvane
{
    namespace
    {
        // Not owned and not reference-counted: SetCurrent and UpdateUniforms just store the
        // pointer, and the destructor clears it.
        Shader* currentshader = nullptr;

        // Indexed by Shader::Builtin, so both lists must keep the same order. Slot 32,
        // IsBackBuffer, is the entry right after the 32 textures. The six clip planes take up the
        // gap between ClipPlane0 and CameraVelocity. An entry added to just one list shifts the
        // slots after it.
        const char* const BuiltinNames[Shader::BuiltinCount] = {
            "texture0", "texture1", "texture2", "texture3", "texture4", "texture5", "texture6", "texture7",
            "texture8", "texture9", "texture10", "texture11", "texture12", "texture13", "texture14", "texture15",
            "texture16", "texture17", "texture18", "texture19", "texture20", "texture21", "texture22", "texture23",
            "texture24", "texture25", "texture26", "texture27", "texture28", "texture29", "texture30", "texture31",
            "isbackbuffer", "entitymatrix", "currenttime", "buffersize", "drawmatrix", "drawcolor", "drawcolor2",
            "projectionmatrix", "cameramatrix", "projectioncameramatrix", "ameradrawmode", "cameraprojectionmode",
            "lighting_ambient", "cameraposition", "camerarange", "camerazoom", "cameratheta",
            "prevprojectioncameramatrix", "camerainversematrix", "cameranormalmatrix", "camerainversenormalmatrix",
            "lightrange", "lightquality", "lightingconeanglescos", "lightdirection", "lightposition", "lightcolor",
            "lightspecular", "ambientlight", "projectedshadowmappingmatrix", "tessstrength", "clipplane0",
            "clipplane1", "clipplane2", "clipplane3", "clipplane4", "clipplane5", "cameravelocity", "cameraomega",
            "cameramotionblurmode", "prevrendermatrix"};

        // The uniforms of the camera whose frame is being drawn.
        void WriteCameraUniforms(Uniform* const* builtins, RenderCamera* camera)
        {
            // All values are fetched in one call, so the uniforms written below describe the same
            // state of the camera.
            RenderCamera::ShaderValues values;
            camera->GetShaderValues(values);
            if (Uniform* u = builtins[Shader::ProjectionCameraMatrix]) u->SetMat4(values.projectioncamera);
            if (Uniform* u = builtins[Shader::CameraPosition]) u->SetVec3(values.position);
            if (Uniform* u = builtins[Shader::CameraDrawMode]) u->SetInt(values.drawmode);
            if (Uniform* u = builtins[Shader::CameraProjectionMode]) u->SetInt(values.projectionmode);
            if (Uniform* u = builtins[Shader::LightingAmbient]) u->SetVec4(values.ambient);
            if (Uniform* u = builtins[Shader::CameraRange]) u->SetVec2(values.range);
            if (Uniform* u = builtins[Shader::CameraZoom]) u->SetFloat(values.zoom);
            if (Uniform* u = builtins[Shader::CameraTheta]) u->SetFloat(values.theta);
            if (Uniform* u = builtins[Shader::CameraMatrix]) u->SetMat4(values.camera);
            if (Uniform* u = builtins[Shader::PrevProjectionCameraMatrix]) u->SetMat4(values.prevprojectioncamera);
            if (Uniform* u = builtins[Shader::CameraNormalMatrix]) u->SetMat3(Mat3(values.camera));
            Uniform* inverse = builtins[Shader::CameraInverseMatrix];
            Uniform* inversenormal = builtins[Shader::CameraInverseNormalMatrix];
            // The inverse is worked out once for both uniforms, and not at all when the shader
            // uses neither.
            if (inverse != nullptr || inversenormal != nullptr)
            {
                const Mat4 matrix = values.camera.Inverse();
                if (inverse != nullptr) inverse->SetMat4(matrix);
                if (inversenormal != nullptr) inversenormal->SetMat3(Mat3(matrix));
            }
            if (Uniform* u = builtins[Shader::CameraVelocity]) u->SetVec3(values.velocity);
            if (Uniform* u = builtins[Shader::CameraOmega]) u->SetVec3(values.omega);
            if (Uniform* u = builtins[Shader::CameraMotionBlurMode]) u->SetInt(values.motionblur);
            if (Uniform* u = builtins[Shader::PrevRenderMatrix]) u->SetMat4(values.prevrender);
        }

        // Ordered by the stage constants, Vertex = 0 to Control = 4. ParseSections builds its
        // headers from these words, so their spelling and case are part of the file format.
        const char* const StageWords[Shader::StageCount] = {"Vertex", "Fragment", "Geometry", "Evaluation", "Control"};

        // A key suffix that survives the cache's lower-casing of keys unchanged,
        // so prefixes that differ only in case stay apart.
        std::string EncodePrefix(const std::string& prefix)
        {
            // Each byte becomes two lower-case hex digits, high half first: "A" (0x41) gives "41"
            // and "a" (0x61) gives "61". The loop reads unsigned char because a negative char
            // would index before the digits.
            static const char* digits = "0123456789abcdef";
            std::string text;
            text.reserve(prefix.size() * 2);
            for (unsigned char c : prefix)
            {
                text.push_back(digits[c >> 4]);
                text.push_back(digits[c & 15]);
            }
            return text;
        }
    }

    Shader::Shader()
    {
        classid = ShaderClass;
        // Qualified because virtual dispatch does not reach a derived class from a constructor; a
        // derived Reset does not run here.
        Shader::Reset();
    }

    Shader::~Shader()
    {
        // A shader without a path, such as one made by Create, goes without a message.
        if (!path.empty()) System::Print("Deleting shader \"" + path + "\"");
        // Without this, GetCurrent would go on returning a deleted object.
        if (currentshader == this) currentshader = nullptr;
    }

    int Shader::GetClass() { return ShaderClass; }

    std::string Shader::GetClassName() { return "Shader"; }

    const char* Shader::GetBuiltinName(int slot)
    {
        if (slot < 0 || slot >= BuiltinCount) return "";
        return BuiltinNames[slot];
    }

    Shader* Shader::Create()
    {
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;
        Shader* shader = graphics->CreateShader();
        if (shader != nullptr) shader->driver = graphics;
        return shader;
    }

    Shader* Shader::Load(const std::string& path, int flags, const std::string& prefix, uint64_t workshopid)
    {
        if (path.empty()) return nullptr;
        GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
        if (graphics == nullptr) return nullptr;

        Asset::LoadRequest request;
        request.driver = graphics;
        // For a Workshop item the path goes through StripDir first; with id 0 it is used as given.
        request.path = workshopid != 0 ? FileSystem::StripDir(path) : path;
        // Shaders read their file whatever the load flags say.
        request.flags = flags & (Unmanaged | CreateNew);
        request.workshopid = workshopid;
        request.kind = "shader";
        request.keysuffix = EncodePrefix(prefix);
        // The prefix is captured by value, so the callback does not depend on the lifetime of the
        // caller's string. It is stored on the new shader before that shader is handed back to
        // Asset::Load.
        request.make = [graphics, prefix]() -> Asset* {
            Shader* shader = graphics->CreateShader();
            if (shader != nullptr) shader->prefix = prefix;
            return shader;
        };
        return Asset::Load<Shader>(request);
    }

    Shader* Shader::GetCurrent() { return currentshader; }

    void Shader::SetCurrent(Shader* shader) { currentshader = shader; }

    // Goes through the file line by line with one state, the stage being collected, where -1 means
    // skip. With drivername "D", the line "@D.Vertex" starts stage 0 and "@E.Vertex" stops
    // collecting. A stage without a section leaves the caller's string untouched.
    bool Shader::ParseSections(Stream* stream, const std::string& drivername, std::string (&stages)[StageCount])
    {
        if (stream == nullptr) return false;
        bool found = false;
        std::string headers[StageCount];
        for (int i = 0; i < StageCount; ++i) headers[i] = "@" + drivername + "." + StageWords[i];
        int stage = -1;
        while (!stream->IsEOF())
        {
            // Remembered so that a read which does not advance the stream ends the loop below
            // instead of repeating forever.
            int before = stream->GetPos();
            std::string line = stream->ReadLine();
            std::string trimmed = String::Trim(line);
            if (!trimmed.empty() && trimmed[0] == '@')
            {
                // Every line starting with "@" ends the running section, whether or not it names a
                // stage of this driver.
                stage = -1;
                for (int i = 0; i < StageCount; ++i)
                {
                    if (trimmed != headers[i]) continue;
                    stage = i;
                    found = true;
                    // When a header occurs twice, the later section replaces the earlier one.
                    stages[i].clear();
                }
            }
            else if (stage >= 0)
            {
                // The newline goes between lines, not after them. Blank lines at the top of a
                // section therefore vanish, and line numbers within the source count from its
                // first line with content.
                if (!stages[stage].empty()) stages[stage] += "\n";
                // The untrimmed line is kept, so indentation survives. The opening bracket is part
                // of the search, so a call such as texture2DLod( is left alone.
                stages[stage] += String::Replace(line, "texture2D(", "texture(");
            }
            if (stream->GetPos() == before) break;
        }
        return found;
    }

    void Shader::Reset()
    {
        // Sources, log and prefix stay. The slots are not owned, so they are just cleared, and
        // GetUniformLocations must fill them again before built-ins are written.
        bonematrices = false;
        instancing = true;
        for (Uniform*& slot : builtins) slot = nullptr;
    }

    std::string Shader::GetLog() { return log; }

    void Shader::GetUniformLocations()
    {
        // The pointers refer to entries of the device shader's uniform table, so the lookup has to
        // be repeated whenever that table is rebuilt.
        for (int i = 0; i < BuiltinCount; ++i) builtins[i] = GetUniform(BuiltinNames[i]);
    }

    void Shader::SetSource(const std::string& source, int stage)
    {
        // An unknown stage is ignored here, and GetSource answers it with an empty string.
        if (!ValidStage(stage)) return;
        sources[stage] = source;
    }

    std::string Shader::GetSource(int stage)
    {
        if (!ValidStage(stage)) return "";
        return sources[stage];
    }

    // The base class answers no; a device shader has to override this to report anything else.
    bool Shader::Validate() { return false; }

    void Shader::UpdateUniforms(bool drawmatrix)
    {
        currentshader = this;
        // Matrices and clip planes come from the driver this shader belongs to, while the draw
        // colours come from the one Peek returns. Either may be null, so each is tested on its
        // own.
        GraphicsDriver* graphics = dynamic_cast<GraphicsDriver*>(driver);
        GraphicsDriver* current = GraphicsDriver::Peek();
        Buffer* buffer = Buffer::GetCurrent();

        if (builtins[CurrentTime] != nullptr) builtins[CurrentTime]->SetFloat(float(Time::GetCurrent()));
        if (builtins[BufferSize] != nullptr && buffer != nullptr)
            builtins[BufferSize]->SetVec2(Vec2(float(buffer->GetWidth()), float(buffer->GetHeight())));
        if (drawmatrix && graphics != nullptr && builtins[DrawMatrix] != nullptr) builtins[DrawMatrix]->SetMat4(graphics->drawmatrix);
        if (current != nullptr)
        {
            if (builtins[DrawColor] != nullptr) builtins[DrawColor]->SetVec4(current->GetDrawColor(0));
            if (builtins[DrawColor2] != nullptr) builtins[DrawColor2]->SetVec4(current->GetDrawColor(1));
        }
        if (graphics != nullptr && builtins[ProjectionMatrix] != nullptr)
            builtins[ProjectionMatrix]->SetMat4(graphics->projectionmatrix);
        if (builtins[IsBackBuffer] != nullptr && buffer != nullptr)
            builtins[IsBackBuffer]->SetInt(buffer->IsBackBuffer() ? 1 : 0);
        // Without a driver the planes are written as zeros rather than left at their last values.
        for (int i = 0; i < 6; ++i)
        {
            if (builtins[ClipPlane0 + i] == nullptr) continue;
            builtins[ClipPlane0 + i]->SetVec4(graphics != nullptr ? graphics->clipplanes[i] : Vec4(0, 0, 0, 0));
        }
        // Fetched before the world block because the tessellation strength there depends on the
        // projection mode.
        RenderCamera* camera = RenderCamera::GetCurrent();
        if (RenderWorld* world = RenderWorld::GetCurrent())
        {
            if (builtins[LightQuality] != nullptr) builtins[LightQuality]->SetFloat(float(world->GetLightQuality()));
            if (builtins[AmbientLight] != nullptr) builtins[AmbientLight]->SetVec4(world->GetAmbientLight());
            // Orthographic views are flat: tessellated displacement would show.
            const bool flat = camera != nullptr && camera->GetProjectionMode() == 2;
            if (builtins[TessStrength] != nullptr)
                builtins[TessStrength]->SetFloat(flat ? 0.0f : world->GetTessellationQuality());
        }
        // A camera supplies its own combined matrix. Without one, the driver's matrix takes its
        // place and the other camera uniforms keep their previous values.
        if (camera != nullptr) WriteCameraUniforms(builtins, camera);
        else if (graphics != nullptr && builtins[ProjectionCameraMatrix] != nullptr)
            builtins[ProjectionCameraMatrix]->SetMat4(graphics->projectioncameramatrix);
    }
}
