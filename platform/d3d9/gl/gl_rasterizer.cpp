// The OpenGL rasterizer: a state cache in front of OpenGL 3.3 core, so that
// a state already set is not sent again while every draw stays a draw.
//
// Failures: the first thing the driver fails at (a context that cannot be
// made current, a mapping or an allocation not had, an error it reports)
// stops the rasterizer for good; the call returns the Direct3D error for it
// and the window system is told, which ends the run. The driver's errors
// are collected where asking costs little: after set-up, at each Present,
// after uploads, after growing the stream buffer and after reading a frame
// back, never per draw (asking makes a threaded driver wait for its thread).
#include "gl_rasterizer.h"

#include "gl_context.h"
#include "present.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velmora::d3d9 {

// Filters are the texture's own parameters rather than a sampler object's:
// Mesa revalidates a bound sampler object at every texture bind, which costs
// about a microsecond a draw on llvmpipe.
struct RasterizerTexture {
    GLuint name = 0;
    uint64_t version = 0;  // of the texels uploaded; 0: none yet
    int filters = -1;      // filterIndex the parameters are set for
};

namespace gl {

const char* const vertexShader = R"(#version 330 core
layout(location = 0) in vec4 position;  // x, y, z, rhw
layout(location = 1) in vec4 diffuse;   // bytes blue, green, red, alpha
layout(location = 2) in vec2 coordinate;
uniform vec2 scale;                     // 2 / width, 2 / height
out vec4 colour;
out vec2 texcoord;
void main() {
    // A reciprocal w that is not positive or not finite draws affine, as on
    // the reference; otherwise OpenGL interpolates with perspective.
    float w = position.w > 0.0 && !isinf(position.w) ? 1.0 / position.w : 1.0;
    // OpenGL leaves open which of two triangles owns a pixel centre on their
    // shared edge; Direct3D gives it to the left one of a sloped or upright
    // edge and the upper one of a level edge (softpipe gives both to the
    // other one). A shift of 1/1024 pixel left and 1/8192 up puts such
    // centres inside left and top edges and outside the others whatever the
    // driver's rule. The shifts stay below the 1/256 pixel grid that drivers
    // with 8 sub-pixel bits (llvmpipe, GPUs) snap to, so these keep their
    // own rule, which is Direct3D's; and the up shift is an eighth of the
    // left one, the least float keeps at 1024 pixels, so that only edges
    // within 1 in 8 of level are taken for level ones.
    gl_Position = vec4(((position.xy + vec2(0.5 - 1.0 / 1024.0, 0.5 - 1.0 / 8192.0)) * scale - 1.0) * w, 0.0, w);
    colour = diffuse.zyxw;
    texcoord = coordinate;
}
)";

const char* const fragmentShader = R"(#version 330 core
in vec4 colour;
in vec2 texcoord;
uniform sampler2D texels;
out vec4 result;
void main() { result = texture(texels, texcoord) * colour; }
)";

namespace {

// The on-screen display's image over the window: a strip of four corners
// made from the vertex number, `rect` its left, top, right and bottom in
// clip coordinates, row 0 of the image at the top.
const char* const overlayVertexShader = R"(#version 330 core
uniform vec4 rect;
out vec2 texcoord;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    texcoord = corner;
    gl_Position = vec4(mix(rect.xy, rect.zw, corner), 0.0, 1.0);
}
)";

const char* const overlayFragmentShader = R"(#version 330 core
in vec2 texcoord;
uniform sampler2D image;
out vec4 result;
void main() { result = texture(image, texcoord); }
)";

// Vertex and index bytes of a few frames at the largest sprite count; a full
// buffer is orphaned, which costs the driver a fresh allocation. A draw
// larger than the buffer makes it larger.
constexpr size_t streamSize = size_t(16) << 20;

GLuint compile(GLenum type, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("the OpenGL driver rejects a shader: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The program of two shaders; 0 after naming in `error` what the driver refused.
GLuint link(const char* vertex, const char* fragment, std::string& error) {
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex, error);
    if (!vs) return 0;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        error = "the OpenGL driver cannot link the shaders";
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

std::string glErrorName(GLenum error) {
    switch (error) {
    case GL_NO_ERROR: return "no error reported";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "GL error 0x%04X", unsigned(error));
        return text;
    }
    }
}

// What Direct3D 9 says for what the driver says.
HRESULT direct3dError(GLenum error) {
    if (error == GL_OUT_OF_MEMORY) return D3DERR_OUTOFVIDEOMEMORY;
    if (error == GL_CONTEXT_LOST) return D3DERR_DEVICELOST;
    return D3DERR_DRIVERINTERNALERROR;
}

// The filters of a draw state: min filter, mag filter, mip filter (none,
// nearest, linear) as one number, 0 to 11.
int filterIndex(const DrawState& s) {
    const int mip = s.mipFilter == D3DTEXF_NONE ? 0 : s.mipFilter == D3DTEXF_POINT ? 1 : 2;
    return (isPointFilter(s.minFilter) ? 0 : 1) + 2 * (isPointFilter(s.magFilter) ? 0 : 1) + 4 * mip;
}

GLenum minFilter(int index) {
    const bool linear = index & 1;
    switch (index / 4) {
    case 0: return linear ? GL_LINEAR : GL_NEAREST;
    case 1: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    default: return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

// A texture of ours with the storage that it copies, so that the texture
// can be deleted once the storage is gone.
struct CachedTexture {
    std::weak_ptr<const TexelStorage> owner;  // expired: the storage is gone, the address may be reused
    RasterizerTexture texture;
};

class GlRasterizer final : public Rasterizer, public FrameSource {
public:
    GlRasterizer(const RenderTarget& target, std::unique_ptr<win32::GlContext> context, int backBuffers)
        : target(target),
          context(std::move(context)),
          colourBuffers(size_t(backBuffers) + 1),
          framebuffers(size_t(backBuffers) + 1),
          fences(size_t(backBuffers) + 1) {}

    ~GlRasterizer() override {
        releaseFrameSource(*this);
        // At the process's end the window system may have taken the context.
        if (!makeCurrent()) return;
        for (GLsync fence : fences)
            if (fence) glDeleteSync(fence);
        for (GLsync fence : paced) glDeleteSync(fence);
        for (auto& [storage, cached] : textures) glDeleteTextures(1, &cached.texture.name);
        glDeleteTextures(1, &white);
        glDeleteBuffers(1, &stream);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        glDeleteRenderbuffers(GLsizei(colourBuffers.size()), colourBuffers.data());
        glDeleteTextures(1, &overlayTexture);
        glDeleteVertexArrays(1, &overlayVertices);
        glDeleteProgram(overlayProgram);
        glDeleteProgram(program);
    }

    bool setUp(std::string& error) {
        if (epoxy_gl_version() < 33) {
            error = "the OpenGL context is older than 3.3";
            return false;
        }
        renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // "4.5 (Core Profile) Mesa 22.3.6": the driver's release, which the
        // figures depend on as much as the renderer.
        if (const GLubyte* version = glGetString(GL_VERSION))
            renderer += ", OpenGL " + std::string(reinterpret_cast<const char*>(version));
        program = link(vertexShader, fragmentShader, error);
        if (!program) return false;
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "scale"), 2.0f / float(target.width),
                    2.0f / float(target.height));
        glUniform1i(glGetUniformLocation(program, "texels"), 0);

        glGenRenderbuffers(GLsizei(colourBuffers.size()), colourBuffers.data());
        glGenFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        for (size_t i = 0; i < framebuffers.size(); ++i) {
            glBindRenderbuffer(GL_RENDERBUFFER, colourBuffers[i]);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, target.width, target.height);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffers[i]);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                error = "the OpenGL driver cannot draw into an RGBA8 framebuffer of the back buffer's size";
                return false;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[drawing]);
        glViewport(0, 0, target.width, target.height);

        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &stream);
        glBindBuffer(GL_ARRAY_BUFFER, stream);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stream);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamCapacity), nullptr, GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);

        glActiveTexture(GL_TEXTURE0);

        const uint32_t opaqueWhite = 0xFFFFFFFFu;
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &opaqueWhite);
        boundTexture = white;

        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glFrontFace(GL_CCW);  // positive area on the back buffer's coordinates: clockwise with y down
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (glGetError() != GL_NO_ERROR) {
            error = "the OpenGL driver failed to set up the device";
            return false;
        }
        return true;
    }

    HRESULT clear(uint32_t colour) override {
        if (const HRESULT ready = prepare(); FAILED(ready)) return ready;
        drawnSinceCapture = true;
        glClearColor(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                     float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return D3D_OK;
    }

    HRESULT draw(const DrawCommand& command) override {
        if (const HRESULT ready = prepare(); FAILED(ready)) return ready;
        drawnSinceCapture = true;
        try {
            const HRESULT streamed = streamGeometry(command);
            if (streamed != D3D_OK) return FAILED(streamed) ? streamed : D3D_OK;  // S_FALSE: nothing to draw
            applyState(command.state);
            if (const HRESULT bound = bindTexture(command.texture, filterIndex(command.state)); FAILED(bound))
                return bound;
        } catch (const std::bad_alloc&) {
            return fail(E_OUTOFMEMORY, "out of memory for a draw");
        }
        glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(drawIndexCount), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(indexOffset), baseVertex);
        if (++drawsUnfenced < fenceDraws) return D3D_OK;
        drawsUnfenced = 0;
        return pace();
    }

    HRESULT failure() const override { return failed; }

    // The frame stays in its framebuffer, one of a ring of one more than the
    // back buffers, as the device's frames in flight are; the fence says when
    // the driver is done with it. The device hands a frame to the window
    // system before the application draws into its framebuffer again.
    uint64_t capture(uint32_t*) override {
        const uint64_t ticket = nextTicket++;
        drawnSinceCapture = false;
        // A frame the driver failed at is not handed over: the device asks
        // failure() first.
        if (FAILED(prepare()) || FAILED(checkErrors("drawing a frame"))) return ticket;
        fences[drawing] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (!fences[drawing]) {
            if (SUCCEEDED(checkErrors("setting a frame's fence")))
                fail(D3DERR_DRIVERINTERNALERROR, "glFenceSync made no fence");
            return ticket;
        }
        glFlush();  // the driver starts on this frame while the application builds the next
        drawing = (drawing + 1) % framebuffers.size();
        // The window system may still hold the frame last handed over here,
        // unread: it is read before it is drawn over.
        if (handedOver && *handedOver % framebuffers.size() == drawing) releaseFrameSource(*this);
        if (makeCurrent()) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[drawing]);
            forgetDeadTextures();
        }
        return ticket;
    }

    bool captured(uint64_t ticket, bool wait) override {
        GLsync& fence = fences[ticket % fences.size()];
        if (fence && SUCCEEDED(prepare())) {
            const GLuint64 timeout = wait ? 1000000000 : 0;
            GLenum state = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, timeout);
            while (wait && state == GL_TIMEOUT_EXPIRED) state = glClientWaitSync(fence, 0, timeout);
            if (state == GL_TIMEOUT_EXPIRED) return false;
            glDeleteSync(fence);
            if (state == GL_WAIT_FAILED && SUCCEEDED(checkErrors("waiting for a frame")))
                fail(D3DERR_DRIVERINTERNALERROR, "glClientWaitSync failed");
        }
        fence = nullptr;
        handedOver = ticket;
        return true;
    }

    // The target is read back only when something was drawn into it since
    // the last Present: what a Present leaves behind is undefined, and a
    // device released at the process's end (after the driver's own exit
    // handlers have stopped its threads) must not ask the driver for work.
    void finish() override {
        std::string error;
        if (drawnSinceCapture)
            readFramebuffer(framebuffers[drawing], reinterpret_cast<uint32_t*>(target.pixels), error);
    }

    FrameSource* frameSource() override { return this; }

    bool readFrame(uint64_t ticket, std::vector<uint32_t>& pixels, std::string& error) override {
        return readFramebuffer(framebuffers[ticket % framebuffers.size()], pixels.data(), error);
    }

    void showFrame(uint64_t ticket, const Overlay* overlay) override {
        if (!context->onWindow() || FAILED(failed) || !makeCurrent()) return;
        int width = 0, height = 0;
        context->windowSize(width, height);
        if (width > 0 && height > 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[ticket % framebuffers.size()]);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // Row 0 of the back buffer is the top of the window.
            glBlitFramebuffer(0, 0, target.width, target.height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                              GL_LINEAR);
            if (overlay) drawOverlay(*overlay, width, height);
        }
        context->swap();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[drawing]);
    }

    std::string description() const override { return "gl, " + renderer; }
    Fidelity fidelity() const override { return Fidelity::close; }

private:
    // Copies the command's vertices and indices into the stream buffer and
    // sets where the draw finds them; false when nothing is to be drawn.
    HRESULT streamGeometry(const DrawCommand& command) {
        const auto* source = reinterpret_cast<const uint16_t*>(command.indices->data()) + command.startIndex;
        size_t count = size_t(command.triangleCount) * 3;
        uint16_t low = 0xFFFF, high = 0;
        for (size_t i = 0; i < count; ++i) {
            low = std::min(low, source[i]);
            high = std::max(high, source[i]);
        }
        // A triangle with a vertex outside the buffer draws nothing; the
        // others of its draw still do.
        const auto inside = [&](int64_t index) {
            const int64_t vertex = int64_t(command.baseVertex) + index;
            return vertex >= 0 && uint64_t(command.streamOffset) + uint64_t(vertex) * command.stride + vertexSize <=
                                      command.vertices->size();
        };
        if (!inside(low) || !inside(high)) {
            kept.clear();
            for (size_t t = 0; t < count; t += 3)
                if (inside(source[t]) && inside(source[t + 1]) && inside(source[t + 2]))
                    kept.insert(kept.end(), source + t, source + t + 3);
            if (kept.empty()) return S_FALSE;
            source = kept.data();
            count = kept.size();
            low = *std::min_element(kept.begin(), kept.end());
            high = *std::max_element(kept.begin(), kept.end());
        }
        const uint8_t* vertices = command.vertices->data() + command.streamOffset +
                                  size_t(int64_t(command.baseVertex) + low) * command.stride;
        const size_t vertexBytes = size_t(high - low) * command.stride + vertexSize;
        const size_t indexBytes = count * 2;

        if (command.stride != attributeStride) {
            attributeStride = command.stride;
            const GLsizei stride = GLsizei(attributeStride);
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
            glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(16));
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(24));
        }
        // The vertices start on a whole stride from the buffer's start, where
        // the attributes point, and the draw's base vertex counts from there.
        size_t start = (streamUsed + attributeStride - 1) / attributeStride * attributeStride;
        size_t indexStart = (start + vertexBytes + 3) & ~size_t(3);
        if (indexStart + indexBytes > streamCapacity) {
            streamCapacity = std::max(streamCapacity, vertexBytes + 4 + indexBytes);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamCapacity), nullptr, GL_STREAM_DRAW);
            if (const HRESULT grown = checkErrors("orphaning the stream buffer"); FAILED(grown)) return grown;
            start = 0;
            indexStart = (vertexBytes + 3) & ~size_t(3);
        }
        auto* memory = static_cast<uint8_t*>(
            glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(start), GLsizeiptr(indexStart + indexBytes - start),
                             GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT));
        if (!memory) {
            const GLenum error = glGetError();
            return fail(error == GL_NO_ERROR ? D3DERR_DRIVERINTERNALERROR : direct3dError(error),
                        "glMapBufferRange of the stream buffer gave no memory (" + glErrorName(error) + ")");
        }
        std::memcpy(memory, vertices, vertexBytes);
        std::memcpy(memory + (indexStart - start), source, indexBytes);
        if (!glUnmapBuffer(GL_ARRAY_BUFFER))
            return fail(D3DERR_DRIVERINTERNALERROR, "glUnmapBuffer: the stream buffer's contents were lost");
        streamUsed = indexStart + indexBytes;
        indexOffset = indexStart;
        drawIndexCount = count;
        baseVertex = GLint(start / attributeStride) - GLint(low);
        return D3D_OK;
    }

    void applyState(const DrawState& state) {
        if (state.alphaBlend != blending) {
            blending = state.alphaBlend;
            blending ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        }
        if (state.cullMode != cullMode) {
            cullMode = state.cullMode;
            if (cullMode == D3DCULL_NONE) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
                glCullFace(cullMode == D3DCULL_CW ? GL_FRONT : GL_BACK);
            }
        }
    }

    // Binds the storage's texture (white without one), uploaded as its texels
    // are now and filtering as `filters` says.
    HRESULT bindTexture(const TexelStorage* storage, int filters) {
        if (!storage) {
            bind(white);
            return D3D_OK;
        }
        RasterizerTexture* texture = storage->rasterizerTexture();
        if (!texture) texture = &adopt(*storage);
        bind(texture->name);
        if (texture->version != storage->version()) {
            upload(*storage, texture->version == 0);
            if (const HRESULT uploaded = checkErrors("uploading a texture"); FAILED(uploaded)) return uploaded;
            texture->version = storage->version();
        }
        if (texture->filters != filters) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter(filters)));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (filters & 2) ? GL_LINEAR : GL_NEAREST);
            texture->filters = filters;
        }
        return D3D_OK;
    }

    // A texture of ours for the storage, kept in it; one left by a storage
    // gone from the same address is taken over.
    RasterizerTexture& adopt(const TexelStorage& storage) {
        CachedTexture& cached = textures[&storage];
        if (cached.texture.name == 0) glGenTextures(1, &cached.texture.name);
        cached.owner = storage.weak_from_this();
        cached.texture.version = 0;
        cached.texture.filters = -1;
        storage.keepRasterizerTexture(&cached.texture);
        return cached.texture;
    }

    void bind(GLuint name) {
        if (name == boundTexture) return;
        glBindTexture(GL_TEXTURE_2D, name);
        boundTexture = name;
    }

    // The bound texture made from every level of the device's chain when
    // `fresh`, else given again what changed since: of each level the
    // rectangle its locks covered, rows read out of the level's own.
    static void upload(const TexelStorage& storage, bool fresh) {
        if (fresh) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, storage.levelCount() - 1);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
        for (int i = 0; i < storage.levelCount(); ++i) {
            const TexelLevel& level = storage.level(i);
            const TexelRect changed = storage.takeChange(i);
            if (fresh) {
                glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, level.width, level.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                             storage.levelTexels(i));
            } else if (!changed.empty()) {
                glPixelStorei(GL_UNPACK_ROW_LENGTH, level.width);
                glTexSubImage2D(GL_TEXTURE_2D, i, changed.left, changed.top, changed.right - changed.left,
                                changed.bottom - changed.top, GL_BGRA, GL_UNSIGNED_BYTE,
                                storage.levelTexels(i) + size_t(changed.top) * size_t(level.width) +
                                    size_t(changed.left));
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            }
        }
    }

    void forgetDeadTextures() {
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.owner.expired()) {
                if (boundTexture == it->second.texture.name) boundTexture = 0;
                glDeleteTextures(1, &it->second.texture.name);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The overlay over the window's framebuffer, its colours multiplied by
    // their alpha already, with a program and state of its own; the draws'
    // state is put back after.
    void drawOverlay(const Overlay& overlay, int width, int height) {
        if (!overlayProgram && !setUpOverlay()) return;
        glUseProgram(overlayProgram);
        glBindVertexArray(overlayVertices);
        glBindTexture(GL_TEXTURE_2D, overlayTexture);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, overlay.pitch / 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, overlay.width, overlay.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     overlay.pixels);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glViewport(0, 0, width, height);
        // Pixel for pixel at its place; y runs up in clip coordinates.
        const float left = float(overlay.x), top = float(overlay.y);
        glUniform4f(overlayRect, 2.0f * left / float(width) - 1.0f, 1.0f - 2.0f * top / float(height),
                    2.0f * (left + float(overlay.width)) / float(width) - 1.0f,
                    1.0f - 2.0f * (top + float(overlay.height)) / float(height));
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (!blending) glDisable(GL_BLEND);
        if (cullMode != D3DCULL_NONE) glEnable(GL_CULL_FACE);
        glViewport(0, 0, target.width, target.height);
        glBindTexture(GL_TEXTURE_2D, boundTexture);
        glBindVertexArray(vertexArray);
        glUseProgram(program);
    }

    bool setUpOverlay() {
        std::string error;
        overlayProgram = link(overlayVertexShader, overlayFragmentShader, error);
        if (!overlayProgram) return false;
        glUseProgram(overlayProgram);
        overlayRect = glGetUniformLocation(overlayProgram, "rect");
        glUniform1i(glGetUniformLocation(overlayProgram, "image"), 0);
        glGenVertexArrays(1, &overlayVertices);
        glGenTextures(1, &overlayTexture);
        glBindTexture(GL_TEXTURE_2D, overlayTexture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, boundTexture);
        glUseProgram(program);
        return true;
    }

    // Each device has a context of its own, and other code may make its own
    // current in between. False: the context is gone, and nothing is drawn.
    bool makeCurrent() { return context->makeCurrent(); }

    // A fence after the draws so far, the driver started on them, and a wait
    // while more than fencesAhead of these fences are unpassed.
    HRESULT pace() {
        const GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (!fence) {
            const HRESULT error = checkErrors("setting a fence");
            return FAILED(error) ? error : fail(D3DERR_DRIVERINTERNALERROR, "glFenceSync made no fence");
        }
        paced.push_back(fence);
        glFlush();
        while (paced.size() > fencesAhead) {
            GLenum state;
            while ((state = glClientWaitSync(paced.front(), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000)) ==
                   GL_TIMEOUT_EXPIRED) {
            }
            glDeleteSync(paced.front());
            paced.pop_front();
            if (state == GL_WAIT_FAILED) {
                const HRESULT error = checkErrors("waiting for a fence");
                return FAILED(error) ? error : fail(D3DERR_DRIVERINTERNALERROR, "glClientWaitSync failed");
            }
        }
        return D3D_OK;
    }

    // D3D_OK when the context is current and nothing has failed; the error
    // that stopped the rasterizer otherwise.
    HRESULT prepare() {
        if (FAILED(failed)) return failed;
        if (!makeCurrent()) return fail(D3DERR_DEVICELOST, "the context cannot be made current any more");
        return D3D_OK;
    }

    // Stops the rasterizer with `code` for `what`, once; returns the error
    // it stopped with.
    HRESULT fail(HRESULT code, const std::string& what) {
        if (FAILED(failed)) return failed;
        failed = code;
        failedAt = what;
        reportDeviceFailure("OpenGL: " + what);
        return failed;
    }

    // The errors the driver has noted since it was last asked (one flag per
    // kind, so a few at most), as a failure `during` what was done.
    HRESULT checkErrors(const char* during) {
        const GLenum first = glGetError();
        if (first == GL_NO_ERROR) return D3D_OK;
        std::string names = glErrorName(first);
        for (int more = 0; more < 8; ++more) {
            const GLenum next = glGetError();
            if (next == GL_NO_ERROR || next == first) break;
            names += ", " + glErrorName(next);
        }
        return fail(direct3dError(first), names + " " + during);
    }

    // False, with the reason in `error`, when the pixels could not be read.
    // A context gone is not reported as the device failing here: the window
    // system takes the contexts when the program ends, before the last
    // device goes; a draw or a Present reports it during the run.
    // A frame shown before the device stopped is still read: its pixels are
    // as they were drawn.
    bool readFramebuffer(GLuint framebuffer, uint32_t* pixels, std::string& error) {
        if (!makeCurrent()) {
            error = "the OpenGL context cannot be made current any more";
            return false;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glReadPixels(0, 0, target.width, target.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
            error = glErrorName(e) + " reading a frame back";
            fail(direct3dError(e), error);
            return false;
        }
        return true;
    }

    RenderTarget target;
    const std::unique_ptr<win32::GlContext> context;
    std::string renderer;
    std::deque<GLsync> paced;  // within frames, one after every fenceDraws draws
    int drawsUnfenced = 0;
    HRESULT failed = D3D_OK;  // the error that stopped the rasterizer
    std::string failedAt;     // what failed

    GLuint program = 0;
    // A framebuffer for each frame in flight, frame n (its ticket) in n
    // modulo their number, with the fence of its drawing until it is done.
    std::vector<GLuint> colourBuffers;
    std::vector<GLuint> framebuffers;
    std::vector<GLsync> fences;
    size_t drawing = 0;  // the framebuffer the frame is drawn into
    bool drawnSinceCapture = false;
    uint64_t nextTicket = 0;
    std::optional<uint64_t> handedOver;  // the last frame handed to the window system

    GLuint overlayProgram = 0;  // made when an overlay is first shown
    GLint overlayRect = -1;
    GLuint overlayVertices = 0;
    GLuint overlayTexture = 0;

    GLuint vertexArray = 0;
    GLuint stream = 0;
    size_t streamCapacity = streamSize;
    size_t streamUsed = 0;
    uint32_t attributeStride = 0;
    std::vector<uint16_t> kept;  // indices of the triangles inside the buffer, when some are not
    uintptr_t indexOffset = 0;
    size_t drawIndexCount = 0;
    GLint baseVertex = 0;

    bool blending = false;
    DWORD cullMode = D3DCULL_CCW;
    GLuint white = 0;
    GLuint boundTexture = 0;
    std::unordered_map<const TexelStorage*, CachedTexture> textures;
};

}  // namespace

std::unique_ptr<Rasterizer> createGlRasterizer(const RenderTarget& target, HWND window, int backBuffers,
                                               std::string& error) {
    std::unique_ptr<win32::GlContext> context = win32::createGlContext(window, error);
    if (!context) return nullptr;
    auto rasterizer = std::make_unique<GlRasterizer>(target, std::move(context), backBuffers);
    if (!rasterizer->setUp(error)) return nullptr;
    return rasterizer;
}

}  // namespace gl
}  // namespace velmora::d3d9
