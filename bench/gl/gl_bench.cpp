// What the Direct3D layer on OpenGL costs, against a minimal OpenGL program
// drawing the same scene with the same calls. One frame of the benchmark is
// recorded as the device hands it to its rasterizer (every draw with its
// texture, vertices and indices) and then drawn, in turns, three ways:
//
//   minimal  the recorded frame in plain OpenGL 3.3, with the device's
//            shaders: per draw a texture bind
//            where it changes, the vertices and indices streamed into one
//            buffer through an unsynchronized mapping (orphaned when full),
//            one glDrawElementsBaseVertex; three frames queued and, within
//            a frame, fences as the device sets them;
//   layer    the recorded frame through the Direct3D 9 calls the renderer
//            makes (SetTexture, both buffers locked with D3DLOCK_DISCARD,
//            DrawIndexedPrimitive, Present) on --device gl;
//   program  the application's own frame (scene, batching and all) on
//            --device gl.
//
// And a texture rewritten every frame (TextureRewrite): what a lock of a
// small rectangle costs against a lock of the whole level.
//
// A turn runs all three, in an order that rotates from turn to turn. Each
// first draws twice as many frames as may be queued, untimed: the previous
// one's queued frames are done by the time it has waited for its own first
// ones. Then it times a block of frames, on the clock and in the calling
// thread's processor time. The counters are medians over the turns of one
// run: milliseconds a frame; layer/minimal and program/minimal, on the clock
// and in the drawing thread's time, each the median of the turns' own
// ratios; and the layer's own processor time per draw call and per sprite
// ((layer - minimal) / draws or sprites, the thread's time, which the
// driver's rasterizer threads do not blur).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device_control.h"
#include "gl_context.h"
#include "gl_rasterizer.h"
#include "headless_scene.h"
#include "spread.h"

#include "benchmark.h"
#include "renderer.h"

namespace {

constexpr int backBufferWidth = 800, backBufferHeight = 600;
constexpr int queuedFrames = 3;

struct RecordedTexture {
    int width = 0, height = 0;
    std::vector<std::vector<uint32_t>> levels;
};

struct RecordedDraw {
    int texture = -1;  // into Frame::textures; -1: none
    std::vector<uint8_t> vertices;  // 32-byte vertices
    std::vector<uint16_t> indices;  // into `vertices`
};

struct Frame {
    std::vector<RecordedTexture> textures;
    std::vector<RecordedDraw> draws;
    std::map<const velmora::d3d9::TexelStorage*, int> textureIndex;
};

void record(const velmora::d3d9::DrawCommand& command, void* context) {
    Frame& frame = *static_cast<Frame*>(context);
    RecordedDraw draw;
    if (command.texture) {
        auto [it, added] = frame.textureIndex.emplace(command.texture, int(frame.textures.size()));
        if (added) {
            RecordedTexture t;
            t.width = command.texture->level(0).width;
            t.height = command.texture->level(0).height;
            for (int l = 0; l < command.texture->levelCount(); ++l) {
                const velmora::d3d9::TexelLevel& level = command.texture->level(l);
                const uint32_t* texels = command.texture->levelTexels(l);
                t.levels.emplace_back(texels, texels + size_t(level.width) * size_t(level.height));
            }
            frame.textures.push_back(std::move(t));
        }
        draw.texture = it->second;
    }
    const auto* indices = reinterpret_cast<const uint16_t*>(command.indices->data()) + command.startIndex;
    const size_t count = size_t(command.triangleCount) * 3;
    const uint16_t low = *std::min_element(indices, indices + count);
    const uint16_t high = *std::max_element(indices, indices + count);
    for (size_t i = 0; i < count; ++i) draw.indices.push_back(uint16_t(indices[i] - low));
    for (int v = low; v <= high; ++v) {
        const uint8_t* vertex =
            command.vertices->data() + command.streamOffset + size_t(command.baseVertex + v) * command.stride;
        draw.vertices.insert(draw.vertices.end(), vertex, vertex + 32);
    }
    frame.draws.push_back(std::move(draw));
}

// The calling thread's processor time in milliseconds.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// ---- The minimal program ----------------------------------------------------

class MinimalProgram {
public:
    explicit MinimalProgram(const Frame& frame) : frame(frame) {
        std::string error;
        context = velmora::win32::createSurfacelessGlContext(error);
        if (!context) return;
        program = glCreateProgram();
        for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, velmora::d3d9::gl::vertexShader},
                                    std::pair{GL_FRAGMENT_SHADER, velmora::d3d9::gl::fragmentShader}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "scale"), 2.0f / backBufferWidth, 2.0f / backBufferHeight);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, backBufferWidth, backBufferHeight);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glViewport(0, 0, backBufferWidth, backBufferHeight);
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &stream);
        glBindBuffer(GL_ARRAY_BUFFER, stream);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stream);
        glBufferData(GL_ARRAY_BUFFER, streamSize, nullptr, GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 32, reinterpret_cast<const void*>(16));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(24));
        for (const RecordedTexture& t : frame.textures) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.levels.size()) - 1);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            for (size_t l = 0; l < t.levels.size(); ++l)
                glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, std::max(1, t.width >> l), std::max(1, t.height >> l),
                             0, GL_BGRA, GL_UNSIGNED_BYTE, t.levels[l].data());
            textures.push_back(name);
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glFrontFace(GL_CCW);
        glEnable(GL_CULL_FACE);
    }

    bool ready() const { return context && glGetError() == GL_NO_ERROR; }

    void drawFrame() {
        context->makeCurrent();
        glClearColor(0.25f, 0.5f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        GLuint bound = 0;
        for (const RecordedDraw& draw : frame.draws) {
            const GLuint texture = draw.texture < 0 ? 0 : textures[size_t(draw.texture)];
            if (texture != bound) glBindTexture(GL_TEXTURE_2D, bound = texture);
            const size_t vertexBytes = draw.vertices.size(), indexBytes = draw.indices.size() * 2;
            size_t start = (used + 31) / 32 * 32;
            if (start + vertexBytes + indexBytes > size_t(streamSize)) {
                glBufferData(GL_ARRAY_BUFFER, streamSize, nullptr, GL_STREAM_DRAW);
                start = 0;
            }
            auto* memory = static_cast<uint8_t*>(
                glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(start), GLsizeiptr(vertexBytes + indexBytes),
                                 GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT));
            std::memcpy(memory, draw.vertices.data(), vertexBytes);
            std::memcpy(memory + vertexBytes, draw.indices.data(), indexBytes);
            glUnmapBuffer(GL_ARRAY_BUFFER);
            used = start + vertexBytes + indexBytes;
            glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(draw.indices.size()), GL_UNSIGNED_SHORT,
                                     reinterpret_cast<const void*>(start + vertexBytes), GLint(start / 32));
            if (++drawsUnfenced == velmora::d3d9::gl::fenceDraws) {
                drawsUnfenced = 0;
                fenceAndWait(paced, velmora::d3d9::gl::fencesAhead);
            }
        }
        fenceAndWait(fences, size_t(queuedFrames));
    }

private:
    // A fence after the work so far, then a wait until at most `ahead` of
    // `queue`'s fences are unpassed: as the device paces the driver.
    static void fenceAndWait(std::deque<GLsync>& queue, size_t ahead) {
        queue.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        glFlush();
        while (queue.size() > ahead) {
            while (glClientWaitSync(queue.front(), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000) == GL_TIMEOUT_EXPIRED) {
            }
            glDeleteSync(queue.front());
            queue.pop_front();
        }
    }

    static constexpr GLsizeiptr streamSize = GLsizeiptr(16) << 20;

    const Frame& frame;
    std::unique_ptr<velmora::win32::GlContext> context;
    GLuint program = 0, colour = 0, framebuffer = 0, vertexArray = 0, stream = 0;
    size_t used = 0;
    std::vector<GLuint> textures;
    std::deque<GLsync> fences, paced;
    int drawsUnfenced = 0;
};

// ---- The recorded frame through the Direct3D layer ----------------------------

// The hardware device both Direct3D benchmarks draw with: the window's back
// buffers, as many as frames may queue, presented without waiting; false
// when it cannot be had.
bool createDevice(IDirect3D9*& direct3d, IDirect3DDevice9*& device) {
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = backBufferWidth;
    p.BackBufferHeight = backBufferHeight;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = queuedFrames;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return direct3d &&
           direct3d->CreateDevice(0, D3DDEVTYPE_HAL, mainWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device) ==
               D3D_OK;
}

class LayerReplay {
public:
    explicit LayerReplay(const Frame& frame) : frame(frame) {
        if (!createDevice(direct3d, device)) return;
        const DWORD dynamic = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
        device->CreateVertexBuffer(batchCapacity * 32, dynamic, vertexFormat, D3DPOOL_DEFAULT, &vertices, nullptr);
        device->CreateIndexBuffer(batchCapacity * 2, dynamic, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr);
        for (const RecordedTexture& t : frame.textures) {
            IDirect3DTexture9* texture = nullptr;
            device->CreateTexture(UINT(t.width), UINT(t.height), UINT(t.levels.size()), 0, D3DFMT_A8R8G8B8,
                                  D3DPOOL_MANAGED, &texture, nullptr);
            for (size_t l = 0; l < t.levels.size(); ++l) {
                D3DLOCKED_RECT locked;
                texture->LockRect(UINT(l), &locked, nullptr, 0);
                std::memcpy(locked.pBits, t.levels[l].data(), t.levels[l].size() * 4);
                texture->UnlockRect(UINT(l));
            }
            textures.push_back(texture);
        }
    }
    ~LayerReplay() {
        for (IDirect3DTexture9* t : textures) t->Release();
        if (vertices) vertices->Release();
        if (indices) indices->Release();
        if (device) device->Release();
        if (direct3d) direct3d->Release();
    }

    bool ready() const { return device && vertices && indices; }

    // The calls Renderer::beginFrame, flush and endFrame make.
    void drawFrame() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080FFu, 1.0f, 0);
        device->SetStreamSource(0, vertices, 0, 32);
        device->SetIndices(indices);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MIPFILTER, D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
            device->SetSamplerState(0, s, D3DTEXF_LINEAR);
        device->BeginScene();
        int bound = -2;
        for (const RecordedDraw& draw : frame.draws) {
            if (draw.texture != bound)
                device->SetTexture(0, draw.texture < 0 ? nullptr : textures[size_t(draw.texture)]);
            bound = draw.texture;
            void* memory = nullptr;
            vertices->Lock(0, UINT(draw.vertices.size()), &memory, D3DLOCK_DISCARD);
            std::memcpy(memory, draw.vertices.data(), draw.vertices.size());
            vertices->Unlock();
            indices->Lock(0, UINT(draw.indices.size() * 2), &memory, D3DLOCK_DISCARD);
            std::memcpy(memory, draw.indices.data(), draw.indices.size() * 2);
            indices->Unlock();
            device->SetFVF(vertexFormat);
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(draw.vertices.size() / 32), 0,
                                         UINT(draw.indices.size() / 3));
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    const Frame& frame;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    std::vector<IDirect3DTexture9*> textures;
};

void BM_GlDevice(benchmark::State& state) {
    static const bool ready = openHeadlessScene(velmora::DeviceKind::gl, VELMORA_IMAGES);
    if (!ready) {
        state.SkipWithError("the scene could not be set up on --device gl");
        return;
    }
    scene::spritesCount = int(state.range(0));
    scene::singleTexture = state.range(1) != 0;
    scene::useTextureAtlas = state.range(2) != 0;
    boost::shared_ptr<Renderer> renderer = getRenderer();
    renderer->renderFrame();  // textures uploaded, buffers grown

    Frame frame;
    velmora::observeDraws(record, &frame);
    renderer->renderFrame();
    velmora::observeDraws(nullptr, nullptr);

    MinimalProgram minimal(frame);
    LayerReplay layer(frame);
    if (!minimal.ready() || !layer.ready()) {
        state.SkipWithError("the minimal program or the replay could not be set up");
        return;
    }
    const int block = int(state.range(3));
    using Clock = std::chrono::steady_clock;
    // Milliseconds a frame over one block, after the untimed frames: on the
    // clock into `wall`, in this thread's processor time into `cpu`.
    auto time = [&](auto&& drawFrame, std::vector<double>& wall, std::vector<double>& cpu) {
        for (int i = 0; i < 2 * queuedFrames; ++i) drawFrame();
        const Clock::time_point start = Clock::now();
        const double startCpu = threadMs();
        for (int i = 0; i < block; ++i) drawFrame();
        cpu.push_back((threadMs() - startCpu) / block);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / block);
    };
    // Turns take the three in a rotating order, so that none always follows
    // the same one; the ratios are medians of each turn's own ratio, which
    // the machine's slow drifts in speed affect less than medians taken apart.
    enum { minimalRun, layerRun, programRun, runs };
    std::vector<double> ms[runs], cpu[runs];
    std::vector<double> layerRatio, programRatio, layerCpuRatio, programCpuRatio;
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < runs; ++k) {
            switch ((turn + k) % runs) {
            case minimalRun: time([&] { minimal.drawFrame(); }, ms[minimalRun], cpu[minimalRun]); break;
            case layerRun: time([&] { layer.drawFrame(); }, ms[layerRun], cpu[layerRun]); break;
            case programRun: time([&] { renderer->renderFrame(); }, ms[programRun], cpu[programRun]); break;
            }
        }
        ++turn;
        layerRatio.push_back(ms[layerRun].back() / ms[minimalRun].back());
        programRatio.push_back(ms[programRun].back() / ms[minimalRun].back());
        layerCpuRatio.push_back(cpu[layerRun].back() / cpu[minimalRun].back());
        programCpuRatio.push_back(cpu[programRun].back() / cpu[minimalRun].back());
    }
    const double mc = spreadOf(cpu[minimalRun]).median, lc = spreadOf(cpu[layerRun]).median;
    const double draws = double(frame.draws.size());
    state.counters["draws"] = draws;
    state.counters["minimal_ms"] = spreadOf(ms[minimalRun]).median;
    state.counters["layer_ms"] = spreadOf(ms[layerRun]).median;
    state.counters["program_ms"] = spreadOf(ms[programRun]).median;
    state.counters["layer_ratio"] = spreadOf(layerRatio).median;
    state.counters["program_ratio"] = spreadOf(programRatio).median;
    state.counters["minimal_cpu_ms"] = mc;
    state.counters["layer_cpu_ms"] = lc;
    state.counters["program_cpu_ms"] = spreadOf(cpu[programRun]).median;
    state.counters["layer_cpu_ratio"] = spreadOf(layerCpuRatio).median;
    state.counters["program_cpu_ratio"] = spreadOf(programCpuRatio).median;
    state.counters["layer_ns_per_draw"] = (lc - mc) * 1e6 / draws;
    state.counters["layer_ns_per_sprite"] = (lc - mc) * 1e6 / double(scene::spritesCount);
}

// ---- A texture rewritten every frame ------------------------------------------

// A 1024 x 1024 texture with its whole chain (11 levels, 5.6 MB), of which
// each frame rewrites a square of level 0 through LockRect before drawing
// it over the back buffer: what the device uploads again per frame is what
// the frame costs beyond one quad.
class TextureRewrite {
public:
    TextureRewrite() {
        if (!createDevice(direct3d, device)) return;
        const DWORD dynamic = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
        device->CreateVertexBuffer(4 * 32, dynamic, vertexFormat, D3DPOOL_DEFAULT, &vertices, nullptr);
        device->CreateIndexBuffer(6 * 2, dynamic, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr);
        device->CreateTexture(side, side, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        if (!vertices || !indices || !texture) return;
        struct Corner {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u, v;
        };
        const float w = float(backBufferWidth), h = float(backBufferHeight);
        const Corner corners[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0, 0},
                                   {w - 0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 1, 0},
                                   {w - 0.5f, h - 0.5f, 0, 1, 0xFFFFFFFFu, 0, 1, 1},
                                   {-0.5f, h - 0.5f, 0, 1, 0xFFFFFFFFu, 0, 0, 1}};
        const uint16_t order[6] = {0, 1, 2, 2, 3, 0};
        void* data = nullptr;
        vertices->Lock(0, 0, &data, 0);
        std::memcpy(data, corners, sizeof corners);
        vertices->Unlock();
        indices->Lock(0, 0, &data, 0);
        std::memcpy(data, order, sizeof order);
        indices->Unlock();
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) rewrite(level, nullptr);
        made = true;
    }
    ~TextureRewrite() {
        for (IUnknown* object : std::initializer_list<IUnknown*>{texture, vertices, indices, device, direct3d})
            if (object) object->Release();
    }
    bool ready() const { return made; }

    // One frame; `square` texels a side of level 0 rewritten, 0 for all of it.
    void drawFrame(int square) {
        const LONG at = LONG(frames++ * 37 % (side - std::max(square, 1)));
        const RECT part{at, at, at + square, at + square};
        rewrite(0, square ? &part : nullptr);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        device->SetStreamSource(0, vertices, 0, 32);
        device->SetIndices(indices);
        device->SetFVF(vertexFormat);
        device->SetTexture(0, texture);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    static constexpr UINT side = 1024;

    void rewrite(DWORD level, const RECT* part) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        const RECT whole{0, 0, LONG(desc.Width), LONG(desc.Height)};
        const RECT& r = part ? *part : whole;
        D3DLOCKED_RECT locked;
        if (texture->LockRect(level, &locked, part, 0) != D3D_OK) return;
        for (LONG y = 0; y < r.bottom - r.top; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (LONG x = 0; x < r.right - r.left; ++x) row[x] = 0xFF000000u | uint32_t(frames * 7 + x + y * 3);
        }
        texture->UnlockRect(level);
    }

    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;
    int frames = 0;
    bool made = false;
};

// Milliseconds a frame rewriting a square of 32 and of 256 texels a side,
// and all of level 0, in turns of `block` frames each: medians over the
// turns on the clock and in the drawing thread's processor time (where
// llvmpipe copies what is uploaded, and which its rasterizer threads do not
// blur), and each square's thread time as a fraction of the whole level's.
void BM_TextureRewrite(benchmark::State& state) {
    static const bool ready = openHeadlessScene(velmora::DeviceKind::gl, VELMORA_IMAGES);
    TextureRewrite rewrite;
    if (!ready || !rewrite.ready()) {
        state.SkipWithError("the device or its texture could not be set up on --device gl");
        return;
    }
    constexpr int block = 20;
    const int squares[] = {32, 256, 0};
    const char* const names[] = {"square32", "square256", "level0"};
    std::vector<double> ms[3], cpu[3], fraction[2];
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 2 * queuedFrames; ++i) rewrite.drawFrame(squares[k]);
            const auto start = std::chrono::steady_clock::now();
            const double startCpu = threadMs();
            for (int i = 0; i < block; ++i) rewrite.drawFrame(squares[k]);
            cpu[k].push_back((threadMs() - startCpu) / block);
            ms[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                            block);
        }
        for (int k = 0; k < 2; ++k) fraction[k].push_back(cpu[k].back() / cpu[2].back());
    }
    for (int k = 0; k < 3; ++k) {
        state.counters[std::string(names[k]) + "_ms"] = spreadOf(ms[k]).median;
        state.counters[std::string(names[k]) + "_cpu_ms"] = spreadOf(cpu[k]).median;
    }
    state.counters["square32_of_level0_cpu"] = spreadOf(fraction[0]).median;
    state.counters["square256_of_level0_cpu"] = spreadOf(fraction[1]).median;
}

BENCHMARK(BM_TextureRewrite)->Iterations(9)->Unit(benchmark::kMillisecond);

// Arguments: sprite count, singleTexture, useTextureAtlas, frames a block.
template <int sprites, int block>
void sceneArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sprites", "single", "atlas", "block"});
    for (int single : {0, 1})
        for (int atlas : {0, 1}) b->Args({sprites, single, atlas, block});
}

BENCHMARK(BM_GlDevice)->Apply(sceneArguments<1000, 30>)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlDevice)->Apply(sceneArguments<64000, 3>)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
