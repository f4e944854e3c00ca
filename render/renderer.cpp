// The renderer's device, frame cycle and frame-rate meter, and the global
// access to them.
#include "renderer.h"

#include <cstring>
#include <string_view>

#include "main_window.h"
#include "texture.h"

// Sets up the Direct3D 9 device with one dynamic vertex and one index buffer, then runs each frame
// as clear, states, scene, flush and present. Construction stops at the first failure and leaves
// the later pointers null, which the destructor allows for. A depth counter in the shared record
// lets frames nest. createRenderer has to run before getDevice, which reaches the device through
// this pointer.
boost::shared_ptr<Renderer> globalRenderer;

namespace {

// D3D_SDK_VERSION as it reads with the debug-information interfaces compiled in.
constexpr UINT sdkVersionWithDebugInfo = 0x80000000u | D3D_SDK_VERSION;

// The batch locks its buffers with D3DLOCK_DISCARD, which Direct3D accepts only on dynamic
// buffers; nothing reads them back, so they can be write-only.
constexpr DWORD dynamicWriteOnly = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

D3DPRESENT_PARAMETERS presentParameters(int width, int height) {
    D3DPRESENT_PARAMETERS d3dpp;
    std::memset(&d3dpp, 0, sizeof d3dpp);
    d3dpp.BackBufferWidth = UINT(width);
    d3dpp.BackBufferHeight = UINT(height);
    d3dpp.BackBufferFormat = D3DFMT_A8R8G8B8;
    d3dpp.BackBufferCount = 3;
    d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    d3dpp.MultiSampleQuality = 0;
    d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    d3dpp.hDeviceWindow = nullptr;
    d3dpp.Windowed = TRUE;
    // No depth buffer is made, which is why beginFrame clears the colour target alone and turns
    // the depth test off: later quads cover earlier ones.
    d3dpp.EnableAutoDepthStencil = FALSE;
    d3dpp.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    d3dpp.Flags = 0;
    d3dpp.FullScreen_RefreshRateInHz = 0;
    // Present does not wait for the vertical retrace, so the measured frame rate is not held to
    // the display's refresh rate.
    d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return d3dpp;
}

}  // namespace

RendererData::RendererData() { timer.start(); }

Renderer::Renderer(int width, int height, bool usePerfHud) : data(new RendererData) {
    data->direct3d = Direct3DCreate9(sdkVersionWithDebugInfo);
    if (data->direct3d == nullptr) {
        failStartup("Direct3D 9 is not available: Direct3DCreate9 returned no object.");
        return;
    }

    D3DPRESENT_PARAMETERS d3dpp = presentParameters(width, height);
    setClientSize(width, height);

    UINT adapter = D3DADAPTER_DEFAULT;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    // The first adapter whose description contains the text is opened as a reference device;
    // without a match the default adapter and HAL stay.
    if (usePerfHud) {
        for (UINT i = 0; i < data->direct3d->GetAdapterCount(); ++i) {
            D3DADAPTER_IDENTIFIER9 identifier;
            std::memset(&identifier, 0, sizeof identifier);
            data->direct3d->GetAdapterIdentifier(i, 0, &identifier);
            // The description need not be terminated; never read past its end.
            std::string_view description(identifier.Description,
                                         strnlen(identifier.Description, sizeof identifier.Description));
            if (description.find("PerfHUD") != std::string_view::npos) {
                adapter = i;
                deviceType = D3DDEVTYPE_REF;
                break;
            }
        }
    }

    if (data->direct3d->CreateDevice(adapter, deviceType, mainWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &d3dpp,
                                     &data->device) != D3D_OK) {
        if (data->direct3d->CreateDevice(adapter, deviceType, mainWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                         &d3dpp, &data->device) != D3D_OK ||
            data->device == nullptr) {
            failStartup("Could not create the Direct3D 9 device, with hardware or with software vertex processing.");
            return;
        }
    }

    // As large as the record's array, 65535 * 32 = 2097120 bytes, so a full batch fits in one
    // flush. Dynamic buffers cannot live in the managed pool, hence D3DPOOL_DEFAULT.
    if (data->device->CreateVertexBuffer(batchCapacity * sizeof(Vertex), dynamicWriteOnly, vertexFormat,
                                         D3DPOOL_DEFAULT, &data->vertexBuffer, nullptr) != D3D_OK ||
        data->vertexBuffer == nullptr) {
        failStartup("Could not create the dynamic vertex buffer of the Direct3D 9 device.");
        return;
    }
    if (data->device->CreateIndexBuffer(batchCapacity * sizeof(uint16_t), dynamicWriteOnly, D3DFMT_INDEX16,
                                        D3DPOOL_DEFAULT, &data->indexBuffer, nullptr) != D3D_OK ||
        data->indexBuffer == nullptr) {
        failStartup("Could not create the dynamic index buffer of the Direct3D 9 device.");
        return;
    }
}

Renderer::~Renderer() {
    // Each resource holds its device, so the buffers may go after the device.
    if (data->device != nullptr) {
        data->device->Release();
        data->device = nullptr;
    }
    if (data->direct3d != nullptr) {
        data->direct3d->Release();
        data->direct3d = nullptr;
    }
    if (data->vertexBuffer != nullptr) {
        data->vertexBuffer->Release();
    }
    if (data->indexBuffer != nullptr) {
        data->indexBuffer->Release();
    }
    delete data;
}

void Renderer::setClearColor(const Color& color) { data->clearColor = color; }

void Renderer::setScene(void (*drawScene)()) { data->scene = drawScene; }

void Renderer::beginFrame() {
    // Two nested pairs take the depth through 1, 2, 1, 0: only the step to 1 sets up the frame,
    // and only the step back to 0 presents it.
    data->frameDepth += 1;
    if (data->frameDepth != 1) {
        return;
    }
    IDirect3DDevice9* device = data->device;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, data->clearColor.toD3DColor(), 1.0f, 0);
    device->SetStreamSource(0, data->vertexBuffer, 0, sizeof(Vertex));
    device->SetIndices(data->indexBuffer);
    // Forgets the texture left from the last frame, so the first textured quad binds its own
    // again.
    setTexture(boost::shared_ptr<Texture>());

    // The quad writers never write rhw.
    for (Vertex& vertex : data->batchVertices) {
        // The array starts uninitialised, so every slot is filled. The same value in all vertices
        // makes Direct3D interpolate colours and texture coordinates without perspective.
        vertex.rhw = 0.5f;
    }

    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // In stage 0 the current colour is the vertex's diffuse colour, so the texture is tinted by
    // it, and its alpha scales the texture's.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->BeginScene();
}

void Renderer::endFrame() {
    data->frameDepth -= 1;
    if (data->frameDepth != 0) {
        return;
    }
    // The last quads must be drawn before EndScene, since drawing is only valid inside the scene.
    flush();
    data->device->EndScene();
    data->device->Present(nullptr, nullptr, nullptr, nullptr);
}

bool Renderer::renderFrame() {
    beginFrame();
    if (data->scene != nullptr) {
        data->scene();
    }
    endFrame();
    data->frameCount += 1;
    float t = data->timer.getElapsed();
    // The frame just presented is already counted: 150 frames in 2.5 seconds give 60. Count and
    // timer then restart together, so each window stands alone.
    if (t > 2.0) {
        data->fps = float(double(data->frameCount) / t);
        data->frameCount = 0;
        data->timer.reset().start();
    }
    return true;
}

float Renderer::getFps() { return data->fps; }

// The global pointer changes only after the constructor returns, so code running inside the
// constructor cannot reach the new renderer through getRenderer.
void createRenderer(int width, int height, bool usePerfHud) {
    globalRenderer = boost::shared_ptr<Renderer>(new Renderer(width, height, usePerfHud));
}

boost::shared_ptr<Renderer> getRenderer() { return globalRenderer; }

// Needs a renderer to exist. The local reference ends on return, so the pointer is good only while
// the renderer lives.
IDirect3DDevice9* getDevice() {
    boost::shared_ptr<Renderer> renderer = getRenderer();
    return renderer->getData()->device;
}
