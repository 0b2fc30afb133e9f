/*
 * Keeps a GL framebuffer with colour and depth textures that can be drawn into, cleared, copied
 * and saved as an image. The framebuffer lives in the driver's background context, because GL does
 * not share framebuffer objects between contexts, while textures can be shared. Methods that bind
 * it for a moment remember the driver's current buffer and enable it again afterwards. Once
 * Initialize has made the framebuffer, changed attachments are tested for completeness and rolled
 * back when GL rejects them. Copies between two such buffers use glBlitFramebuffer, whereas a copy
 * to a window draws a textured rectangle.
 */
#include "drivers/opengl/openglbuffer.h"

#include "core/debug.h"
#include "core/system.h"
#include "drivers/opengl/openglclear.h"
#include "drivers/opengl/openglcontext.h"
#include "drivers/opengl/openglgraphicsdriver.h"
#include "drivers/opengl/opengltexturename.h"
#include "graphics/context.h"
#include "graphics/screenshotfile.h"
#include "graphics/shader.h"
#include "graphics/texture.h"

namespace Orvane
{
    namespace
    {
        // GL numbers the six cube faces in a row from positive X, so face 2 gives positive Y. A
        // texture that is not 2D is taken for a cube map, and a 2D one ignores face.
        GLenum AttachTarget(Texture* texture, int face)
        {
            if (texture->GetTarget() == Texture::Texture2D)
                return texture->GetMultisampleMode() > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
            return GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        }

        // Null for a status outside the list makes CheckComplete fall back on its general message.
        const char* IncompleteMessage(GLenum status)
        {
            switch (status)
            {
                case GL_FRAMEBUFFER_UNDEFINED: return "Framebuffer incomplete: GL_FRAMEBUFFER_UNDEFINED";
                case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "Framebuffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
                case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
                    return "Framebuffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
                case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "Framebuffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
                case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "Framebuffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
                case GL_FRAMEBUFFER_UNSUPPORTED: return "Framebuffer incomplete: GL_FRAMEBUFFER_UNSUPPORTED";
                case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "Framebuffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
                case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS:
                    return "Framebuffer incomplete: GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
                default: return nullptr;
            }
        }
    }

    OpenGLBuffer::OpenGLBuffer(OpenGLGraphicsDriver* graphics) : opengl(graphics)
    {
        driver = graphics;
    }

    // When this buffer is the current one, the driver falls back to its current context. Without a
    // framebuffer or a background context there is nothing to delete in GL, and only the driver's
    // pointer is corrected.
    OpenGLBuffer::~OpenGLBuffer()
    {
        if (opengl == nullptr) return;
        Buffer* previous = opengl->currentbuffer;
        if (previous == this) previous = opengl->currentcontext;
        if (framebuffer != 0 && opengl->GetBackgroundContext() != nullptr)
        {
            CheckOpenGLError();
            // A framebuffer name has a meaning only in the context that made it; in a window's
            // context the same number could be another object or none.
            opengl->EnableBackgroundContext();
            glDeleteFramebuffers(1, &framebuffer);
            CheckOpenGLError();
            framebuffer = 0;
            // Cleared before the restore: with no previous buffer to enable, the driver would
            // otherwise go on pointing at this object.
            opengl->currentbuffer = nullptr;
            RestoreBuffer(previous);
            CheckOpenGLError();
            return;
        }
        if (opengl->currentbuffer == this) opengl->currentbuffer = previous;
    }

    Texture* OpenGLBuffer::MakeTexture(int width, int height, int format, int samples)
    {
        Texture* texture = Texture::Create(width, height, format, 0, 1, samples);
        if (texture == nullptr) return nullptr;
        texture->SetClampMode(true, true, true);
        texture->SetFilter(Texture::Pixel);
        return texture;
    }

    void OpenGLBuffer::RestoreBuffer(Buffer* previous)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Whatever the caller drew into gets its GL context back, so drawing
        // never falls silently into the background context.
        if (previous != nullptr) previous->Enable();
    }

    // Refused arguments leave GL untouched. A later failure returns false with the caller's buffer
    // enabled again, but keeps the framebuffer name, which the destructor deletes.
    bool OpenGLBuffer::Initialize(int width, int height, int colorcount, bool depth, int samples)
    {
        if (opengl == nullptr || opengl->GetBackgroundContext() == nullptr) return false;
        // Sizes a script may pass are checked before GL sees them.
        if (width < 1 || height < 1 || width > opengl->maxtexturesize || height > opengl->maxtexturesize) return false;
        // The first upper limit protects the texture array, the second is what the device can
        // attach. 0 is accepted for a buffer of depth alone.
        if (colorcount < 0 || colorcount > MaxColorTextures || colorcount > opengl->GetMaxColorAttachments()) return false;
        if (samples < 0 || samples > opengl->GetMaxSamples()) return false;
        Buffer* previous = opengl->currentbuffer;
        opengl->EnableBackgroundContext();
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        CheckOpenGLError();
        for (int i = 0; i < colorcount; ++i)
        {
            Texture* texture = MakeTexture(width, height, Texture::RGBA, samples);
            if (texture == nullptr)
            {
                RestoreBuffer(previous);
                return false;
            }
            colortextures[i] = texture;
            Attach(GLenum(GL_COLOR_ATTACHMENT0 + i), texture, 0, 0);
            CheckOpenGLError();
        }
        if (depth)
        {
            Texture* texture = MakeTexture(width, height, Texture::Depth, samples);
            if (texture == nullptr)
            {
                RestoreBuffer(previous);
                return false;
            }
            depthtexture = texture;
            Attach(GL_DEPTH_ATTACHMENT, texture, 0, 0);
            CheckOpenGLError();
        }
        SetDrawBuffers();
        // Has to run before RestoreBuffer, since the status asked for is that of the framebuffer
        // bound at that moment.
        const bool complete = CheckComplete(true);
        RestoreBuffer(previous);
        return complete;
    }

    // Judges whatever is bound to GL_FRAMEBUFFER, so callers bind their own first. With fatal
    // false the answer comes without a message, which lets the setters try a texture and take it
    // back.
    bool OpenGLBuffer::CheckComplete(bool fatal)
    {
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status == GL_FRAMEBUFFER_COMPLETE) return true;
        if (!fatal) return false;
        const char* message = IncompleteMessage(status);
        if (message != nullptr) Debug::Error(message);
        System::Print("Framebuffer incomplete");
        return false;
    }

    void OpenGLBuffer::Attach(GLenum attachment, Texture* texture, int face, int level)
    {
        if (texture == nullptr)
        {
            // Texture name 0 detaches what the attachment point held; GL then ignores the texture
            // target.
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
            return;
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, AttachTarget(texture, face), GetOpenGLTextureName(texture), level);
    }

    // Attachments 0 to count - 1 are written together: with three colour textures, draw buffers 0,
    // 1 and 2 each go to their own. The selection is stored in the bound framebuffer, so it is
    // made after binding.
    void OpenGLBuffer::SetDrawBuffers()
    {
        const int count = CountColorTextures();
        GLenum buffers[MaxColorTextures];
        for (int i = 0; i < count; ++i) buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
        if (count == 0)
        {
            // A new framebuffer object selects colour attachment 0 for drawing and reading. With
            // depth alone nothing is attached there, and GL can call the framebuffer incomplete
            // for it.
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
            return;
        }
        glDrawBuffers(count, buffers);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }

    void OpenGLBuffer::SetMask(bool red, bool green, bool blue, bool alpha)
    {
        if (opengl != nullptr) opengl->SetColorMask(red, green, blue, alpha);
    }

    // component must be exactly one flag, since it is compared as a whole and not as a mask:
    // Color0 << 2 reads colour texture 2, while Color0 | Depth matches nothing. In that case, or
    // when the texture is missing, destination stays as it was.
    void OpenGLBuffer::GetPixels(char* destination, int component)
    {
        if (destination == nullptr) return;
        if (component == Depth)
        {
            if (depthtexture != nullptr) depthtexture->GetPixels(destination, 0, 0, 0);
            return;
        }
        for (int i = 0; i < MaxColorTextures; ++i)
        {
            if (component != (Color0 << i)) continue;
            if (colortextures[i] != nullptr) colortextures[i]->GetPixels(destination, 0, 0, 0);
            return;
        }
    }

    void OpenGLBuffer::Clear(int mask)
    {
        if (opengl == nullptr) return;
        GLbitfield bits = 0;
        if (mask & Color0) bits |= GL_COLOR_BUFFER_BIT;
        if (mask & Depth) bits |= GL_DEPTH_BUFFER_BIT;
        Buffer* previous = opengl->currentbuffer;
        if (previous != this) Enable();
        ClearOpenGLBuffers(opengl->GetDrawColor(0), bits);
        // With no previous buffer this one stays enabled after the clear.
        if (previous != nullptr && previous != this) Buffer::SetCurrent(previous);
    }

    void OpenGLBuffer::Enable()
    {
        if (opengl == nullptr || framebuffer == 0) return;
        opengl->EnableBackgroundContext();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        SetDrawBuffers();
        const int width = GetWidth();
        const int height = GetHeight();
        // Pixel storage belongs to the context, so it is set after the switch. The alignment of 1
        // matters for three-byte pixels: a row of 5 takes 15 bytes, which the default alignment of
        // 4 would pad to 16.
        glPixelStorei(GL_PACK_ROW_LENGTH, width);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glViewport(0, 0, width, height);
        glFrontFace(GL_CCW);
        // 2D drawing counts in this buffer's own pixels, 0 to width and 0 to height, so the
        // projection has to be remade when a buffer of another size takes over.
        opengl->projectionmatrix.MakeOrtho(0, float(width), float(height), 0, -1, 1);
        Buffer::Enable();
        // Drawing starts without depth test and depth writes; code that wants them must switch
        // them on after Enable, not before.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        opengl->ApplyColorMask();
        CheckOpenGLError();
    }

    // The framebuffer stays bound until another buffer is enabled.
    void OpenGLBuffer::Disable()
    {
    }

    // A depth texture is attached at level 0, so its full size counts, and it goes first. Without
    // one the size is that of the attached mipmap: a colour texture 1024 wide at level 3 gives
    // 128. A buffer with neither gives 0.
    int OpenGLBuffer::GetWidth()
    {
        if (depthtexture != nullptr) return depthtexture->GetWidth(0);
        if (colortextures[0] != nullptr) return colortextures[0]->GetWidth(miplevel);
        return 0;
    }

    int OpenGLBuffer::GetHeight()
    {
        if (depthtexture != nullptr) return depthtexture->GetHeight(0);
        if (colortextures[0] != nullptr) return colortextures[0]->GetHeight(miplevel);
        return 0;
    }

    bool OpenGLBuffer::CanUseTexture(Texture* texture)
    {
        // A texture of another driver, or one the device never allocated,
        // would make the attachment call fail.
        return texture == nullptr || GetOpenGLTextureName(texture) != 0;
    }

    // Tries the texture on the real framebuffer and keeps it only if GL calls the result complete.
    // A null texture detaches. On a rejection the former texture is offered again through this
    // same method, and the result is still false.
    bool OpenGLBuffer::SetColorTexture(Texture* texture, int index, int face, int level)
    {
        if (index < 0 || index >= MaxColorTextures || opengl == nullptr)
        {
            System::Print("Error: Color texture index out of range.");
            return false;
        }
        // Taking away colour texture 0 is allowed only while a depth texture remains to give the
        // buffer its size.
        if (index == 0 && texture == nullptr && depthtexture == nullptr) return false;
        if (!CanUseTexture(texture) || face < 0 || face > 5 || level < 0 || (texture != nullptr && level >= texture->CountMipmaps()))
            return false;
        Buffer* previous = opengl->currentbuffer;
        Texture* old = colortextures[index];
        // Holds the old texture through the swap, so that it can be attached again even if the
        // buffer had the last reference. Both ways out release it.
        if (old != nullptr) old->AddRef();
        if (texture != nullptr) texture->LoadMipmaps();
        opengl->EnableBackgroundContext();
        CheckOpenGLError();
        Debug::Assert(framebuffer != 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        CheckOpenGLError();
        Attach(GLenum(GL_COLOR_ATTACHMENT0 + index), texture, face, level);
        StoreColorTexture(index, texture);
        CheckOpenGLError();
        SetDrawBuffers();
        CheckOpenGLError();
        const int previouslevel = miplevel;
        if (CheckComplete(false))
        {
            RestoreBuffer(previous);
            if (old != nullptr) old->Release();
            miplevel = level;
            return true;
        }
        // The slot is emptied first, so the nested call below finds no old texture of its own and
        // cannot nest any further.
        StoreColorTexture(index, nullptr);
        if (old == nullptr)
        {
            // With no old texture to take its place, the rejected one has to be detached here, and
            // the draw buffers are selected again without it.
            Attach(GLenum(GL_COLOR_ATTACHMENT0 + index), nullptr, 0, 0);
            SetDrawBuffers();
        }
        RestoreBuffer(previous);
        if (old != nullptr)
        {
            SetColorTexture(old, index, face, previouslevel);
            old->Release();
        }
        return false;
    }

    // Follows the same course of trying and rolling back as SetColorTexture, with the mip level
    // fixed at 0. The draw buffers need no new selection, because only colour attachments enter
    // into it.
    bool OpenGLBuffer::SetDepthTexture(Texture* texture, int face)
    {
        if (opengl == nullptr) return false;
        if (texture == nullptr && colortextures[0] == nullptr) return false;
        if (!CanUseTexture(texture) || face < 0 || face > 5) return false;
        Buffer* previous = opengl->currentbuffer;
        Texture* old = depthtexture;
        if (old != nullptr) old->AddRef();
        opengl->EnableBackgroundContext();
        CheckOpenGLError();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        Attach(GL_DEPTH_ATTACHMENT, texture, face, 0);
        StoreDepthTexture(texture);
        CheckOpenGLError();
        if (CheckComplete(false))
        {
            RestoreBuffer(previous);
            if (old != nullptr) old->Release();
            return true;
        }
        StoreDepthTexture(nullptr);
        if (old == nullptr) Attach(GL_DEPTH_ATTACHMENT, nullptr, 0, 0);
        RestoreBuffer(previous);
        if (old != nullptr)
        {
            SetDepthTexture(old, face);
            old->Release();
        }
        return false;
    }

    void OpenGLBuffer::Blit(Buffer* destination, int mask)
    {
        if (destination == nullptr || opengl == nullptr) return;
        Buffer* previous = opengl->currentbuffer;
        // Equal sizes map pixel to pixel, so GL_NEAREST copies exactly; GL_LINEAR smooths colour
        // that is scaled.
        const GLenum filter =
            GetWidth() == destination->GetWidth() && GetHeight() == destination->GetHeight() ? GL_NEAREST : GL_LINEAR;
        if (destination->IsBackBuffer())
        {
            // glBlitFramebuffer works within one context, and this framebuffer does not exist in
            // the window's, so the window gets a drawn copy of the textures instead.
            BlitToWindow(destination, mask);
            if (previous != nullptr) previous->Enable();
            return;
        }
        OpenGLBuffer* target = dynamic_cast<OpenGLBuffer*>(destination);
        if (target == nullptr) return;
        // GL copies samples only between buffers of one size: resolved into a
        // plain buffer, or copied as they are into one with as many samples.
        // Any other pairing would be refused with a GL error.
        const int sourcesamples = colortextures[0] != nullptr ? colortextures[0]->GetMultisampleMode()
            : depthtexture != nullptr ? depthtexture->GetMultisampleMode() : 0;
        const int targetsamples = target->colortextures[0] != nullptr ? target->colortextures[0]->GetMultisampleMode()
            : target->depthtexture != nullptr ? target->depthtexture->GetMultisampleMode() : 0;
        const bool samesize = GetWidth() == target->GetWidth() && GetHeight() == target->GetHeight();
        const bool plain = sourcesamples == 0 && targetsamples == 0;
        // At equal sizes, 4 samples into 0 resolves and 4 into 4 copies, while 0 into 4 and 8 into
        // 4 are refused. Two buffers without samples pass at any size.
        if (!plain && !(samesize && (targetsamples == 0 || targetsamples == sourcesamples)))
        {
            System::Print("Error: A multisampled buffer can only be blit to a buffer of its size without samples.");
            return;
        }
        opengl->EnableBackgroundContext();
        CheckOpenGLError();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->framebuffer);
        // No colour attachment is selected at first, since either buffer may have none; each
        // colour copy below selects its own pair.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        const int sw = GetWidth();
        const int sh = GetHeight();
        const int dw = target->GetWidth();
        const int dh = target->GetHeight();
        // Depth is only ever copied with GL_NEAREST (GL refuses any other filter).
        const bool depthok = sw == dw && sh == dh;
        auto blit = [&](GLbitfield bits, GLenum usedfilter) {
            glBlitFramebuffer(0, 0, sw, sh, 0, 0, dw, dh, bits, usedfilter);
        };
        const bool bothdepth = depthtexture != nullptr && target->depthtexture != nullptr;
        const bool bothcolor0 = colortextures[0] != nullptr && target->colortextures[0] != nullptr;
        GLbitfield further = GL_COLOR_BUFFER_BIT;
        // One call can serve both only without scaling, because its single filter has to be
        // GL_NEAREST as soon as depth takes part. Otherwise each goes by itself, so that scaled
        // colour can still use GL_LINEAR.
        if ((mask & Depth) && (mask & Color0) && bothdepth && bothcolor0 && depthok)
        {
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            blit(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        }
        else
        {
            if ((mask & Depth) && bothdepth) blit(GL_DEPTH_BUFFER_BIT, GL_NEAREST);
            if ((mask & Color0) && bothcolor0)
            {
                glReadBuffer(GL_COLOR_ATTACHMENT0);
                glDrawBuffer(GL_COLOR_ATTACHMENT0);
                blit(GL_COLOR_BUFFER_BIT, filter);
            }
        }
        // A blit reads one colour buffer at a time, so the further attachments are copied singly.
        // Index i pairs with index i, and a texture missing on either side skips that pair.
        for (int i = 1; i < MaxColorTextures; ++i)
        {
            if (!(mask & (Color0 << i)) || colortextures[i] == nullptr || target->colortextures[i] == nullptr) continue;
            glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + i));
            glDrawBuffer(GLenum(GL_COLOR_ATTACHMENT0 + i));
            blit(further, filter);
        }
        CheckOpenGLError();
        if (previous != nullptr) previous->Enable();
        // A window is read from its back buffer and a framebuffer object from an attachment;
        // neither name is valid for the other.
        if (opengl->currentbuffer != nullptr && opengl->currentbuffer->IsBackBuffer())
        {
            glReadBuffer(GL_BACK);
        }
        else if (opengl->currentbuffer != nullptr && opengl->currentbuffer->CountColorTextures() > 0)
        {
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
        }
        CheckOpenGLError();
    }

    // Fills the window with a rectangle whose shader takes its values from the textures; colour
    // comes from texture 0 alone. When the blit shader is not to be had nothing is drawn, yet the
    // state at the end is still set.
    void OpenGLBuffer::BlitToWindow(Buffer* destination, int mask)
    {
        Texture* color = colortextures[0];
        const bool withcolor = (mask & Color) != 0 && color != nullptr;
        const bool withdepth = (mask & Depth) != 0 && depthtexture != nullptr;
        if (!withcolor && !withdepth) return;
        // A shader samples single-sample textures only.
        if ((withcolor && color->GetMultisampleMode() > 0) || (withdepth && depthtexture->GetMultisampleMode() > 0))
        {
            System::Print("Error: A multisampled buffer can not be blit to a window.");
            return;
        }
        Shader* previousshader = Shader::GetCurrent();
        if (withcolor && withdepth)
        {
            Shader* shader = opengl->GetBlitShader(OpenGLGraphicsDriver::BlitColorAndDepth);
            if (shader != nullptr)
            {
                destination->Enable();
                // GL writes depth only while the depth test is on, so the test is enabled and
                // GL_ALWAYS lets each pixel through whatever depth the window held. These calls
                // act on the current context, hence their place after destination->Enable().
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glDepthMask(GL_TRUE);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_ALWAYS);
                DrawBlit(destination, shader, color, depthtexture);
            }
        }
        else
        {
            Shader* shader = withdepth ? opengl->GetBlitShader(OpenGLGraphicsDriver::BlitDepth) : nullptr;
            if (shader != nullptr)
            {
                destination->Enable();
                // For depth alone the colour mask shields the picture already in the window.
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                glDepthMask(GL_TRUE);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_ALWAYS);
                DrawBlit(destination, shader, depthtexture, nullptr);
            }
            // At most one of the two draws in this branch takes place, since a request for both
            // was taken above.
            shader = withcolor ? opengl->GetBlitShader(OpenGLGraphicsDriver::BlitColor) : nullptr;
            if (shader != nullptr)
            {
                destination->Enable();
                DrawBlit(destination, shader, color, nullptr);
            }
        }
        // Left in force, GL_ALWAYS and the open depth mask would let later draws overwrite depth
        // regardless of what lies in front.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_DEPTH_TEST);
        opengl->SetShader(previousshader);
        CheckOpenGLError();
    }

    // Expects destination to be enabled already. The first texture goes to unit 0 and the second
    // to unit 1, so in a copy of depth alone the depth texture sits in unit 0. The rectangle spans
    // the destination, which stretches a source of another size.
    void OpenGLBuffer::DrawBlit(Buffer* destination, Shader* shader, Texture* first, Texture* second)
    {
        opengl->SetShader(shader);
        first->Bind(0);
        if (second != nullptr) second->Bind(1);
        // A blit copies pixels: the script's 2D transform and blend mode stay out of it.
        const Mat4 drawmatrix = opengl->drawmatrix;
        const int blendmode = opengl->blendmode;
        opengl->drawmatrix = Mat4();
        opengl->blendmode = Blend::Solid;
        opengl->DrawRect(0, 0, float(destination->GetWidth()), float(destination->GetHeight()), 0);
        opengl->drawmatrix = drawmatrix;
        opengl->blendmode = blendmode;
    }

    bool OpenGLBuffer::Screenshot(const std::string path)
    {
        // Only the engine's own numbered path gets its folder made; a path a
        // script gives is written where it says or fails to open.
        const std::string target = path.empty() ? NextScreenshotPath() : path;
        const int width = GetWidth();
        const int height = GetHeight();
        if (opengl != nullptr && opengl->currentbuffer != this) Enable();
        // Set here as well, because Enable is skipped when this buffer is already current. The
        // reader below delivers rows of width * 3 bytes without padding.
        glPixelStorei(GL_PACK_ROW_LENGTH, width);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        Texture* texture = colortextures[0];
        // The lambda refers to local variables, so it may run only during this call. It fills
        // width * height * 3 bytes, 921600 for 640 by 480; without a colour texture or framebuffer
        // it leaves pixels untouched.
        return WriteScreenshot(target, width, height, [&](unsigned char* pixels) {
            if (texture == nullptr || framebuffer == 0) return;
            // Read through the framebuffer: it gives RGB of any colour format,
            // and a multisampled texture cannot be read directly.
            const int samples = texture->GetMultisampleMode();
            GLuint resolved = 0;
            GLuint renderbuffer = 0;
            if (samples > 0)
            {
                // glReadPixels refuses a multisampled framebuffer, so the samples are first
                // resolved into a temporary one. Its storage has the same size, because a
                // resolving blit cannot scale.
                glGenFramebuffers(1, &resolved);
                glGenRenderbuffers(1, &renderbuffer);
                glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
                glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
                glReadBuffer(GL_COLOR_ATTACHMENT0);
                glDrawBuffer(GL_COLOR_ATTACHMENT0);
                glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
            }
            else
            {
                glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            }
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
            if (samples > 0)
            {
                glDeleteFramebuffers(1, &resolved);
                glDeleteRenderbuffers(1, &renderbuffer);
            }
            // Deleting a bound framebuffer resets its binding to 0, so reading and drawing are
            // both pointed back here. SetDrawBuffers then selects the attachments again after the
            // changes made for reading.
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            SetDrawBuffers();
            CheckOpenGLError();
        });
    }
}
