// The device on OpenGL when the driver fails: each failure is put into the
// driver's answers (libepoxy's dispatch pointers, global on Linux, swapped
// for the few entry points the failures come from) or into the window
// system (contexts taken). The call then returns the Direct3D error, the
// draw is not counted, no frame is shown or counted, the window system is
// told what failed, and a screenshot is not written from pixels that were
// not read.
#include "device_control.h"
#include "gl_scene.h"
#include "scratch_folder.h"

#include <epoxy/gl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace {

using namespace velmora::gltest;

// The faults, all off until asked for; the entry points are restored when
// the object goes. A fake that passes a call through puts itself back
// afterwards: epoxy's first call of an entry point replaces the pointer.
class DriverFaults {
public:
    DriverFaults()
        : getError(epoxy_glGetError), mapRange(epoxy_glMapBufferRange), unmap(epoxy_glUnmapBuffer),
          texImage(epoxy_glTexImage2D), bufferData(epoxy_glBufferData) {
        self = this;
        epoxy_glGetError = fakeGetError;
    }
    ~DriverFaults() {
        epoxy_glGetError = getError;
        epoxy_glMapBufferRange = mapRange;
        epoxy_glUnmapBuffer = unmap;
        epoxy_glTexImage2D = texImage;
        epoxy_glBufferData = bufferData;
        self = nullptr;
    }

    // glMapBufferRange gives no memory and notes GL_OUT_OF_MEMORY.
    void failMaps() { epoxy_glMapBufferRange = fakeMapRange; }
    // glUnmapBuffer reports the contents lost.
    void failUnmaps() { epoxy_glUnmapBuffer = fakeUnmap; }
    // glTexImage2D allocates nothing and notes GL_OUT_OF_MEMORY.
    void failTextureAllocations() { epoxy_glTexImage2D = fakeTexImage; }
    // glBufferData allocates nothing and notes GL_OUT_OF_MEMORY.
    void failBufferAllocations() { epoxy_glBufferData = fakeBufferData; }
    // The driver notes `error` now, as if the last call had failed.
    void note(GLenum error) { pending = error; }

private:
    static GLenum fakeGetError() {
        if (self->pending != GL_NO_ERROR) return std::exchange(self->pending, GLenum(GL_NO_ERROR));
        const GLenum error = self->getError();
        epoxy_glGetError = fakeGetError;
        return error;
    }
    static void* fakeMapRange(GLenum, GLintptr, GLsizeiptr, GLbitfield) {
        self->pending = GL_OUT_OF_MEMORY;
        return nullptr;
    }
    static GLboolean fakeUnmap(GLenum target) {
        self->unmap(target);
        epoxy_glUnmapBuffer = fakeUnmap;
        return GL_FALSE;
    }
    static void fakeTexImage(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {
        self->pending = GL_OUT_OF_MEMORY;
    }
    static void fakeBufferData(GLenum, GLsizeiptr, const void*, GLenum) { self->pending = GL_OUT_OF_MEMORY; }

    static inline DriverFaults* self = nullptr;
    GLenum pending = GL_NO_ERROR;
    decltype(epoxy_glGetError) getError;
    decltype(epoxy_glMapBufferRange) mapRange;
    decltype(epoxy_glUnmapBuffer) unmap;
    decltype(epoxy_glTexImage2D) texImage;
    decltype(epoxy_glBufferData) bufferData;
};

class GlFailures : public ::testing::Test {
protected:
    void SetUp() override {
        startGlDevices();
        velmora::mutablePlatformOptions().quiet = true;
    }
    void TearDown() override { velmora::resetWindowSystem(); }

    // After a failure: later draws and clears return `error` too, Present
    // returns it, nothing is shown, the frame counts only the `drawn` draws
    // made before, and the report names `named`.
    static void expectStopped(Scene& s, HRESULT error, const std::string& named, int drawn = 0) {
        velmora::deliverPendingFrames();
        const int shown = velmora::presentedFrameCount();
        EXPECT_EQ(s.tryDraw(quad(10, 10, 50, 50)), error);
        EXPECT_EQ(s.device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), error);
        s.device->EndScene();
        EXPECT_EQ(s.device->Present(nullptr, nullptr, nullptr, nullptr), error);
        velmora::deliverPendingFrames();
        EXPECT_EQ(velmora::presentedFrameCount(), shown);
        EXPECT_EQ(velmora::lastFrameStats().drawCalls, drawn);
        EXPECT_NE(velmora::deviceFailure().find(named), std::string::npos) << velmora::deviceFailure();
    }
};

// What the device makes of each failure of a draw: the Direct3D error,
// the draw not counted, the device stopped with the failure named.
TEST_F(GlFailures, DrawFailuresStopTheDevice) {
    struct Case {
        const char* name;
        void (*inject)(DriverFaults&);
        bool textured;
        HRESULT error;
        const char* named;
    };
    const Case cases[] = {
        {"map", [](DriverFaults& f) { f.failMaps(); }, false, D3DERR_OUTOFVIDEOMEMORY,
         "glMapBufferRange of the stream buffer gave no memory (GL_OUT_OF_MEMORY)"},
        {"unmap", [](DriverFaults& f) { f.failUnmaps(); }, false, D3DERR_DRIVERINTERNALERROR, "glUnmapBuffer"},
        {"texture allocation", [](DriverFaults& f) { f.failTextureAllocations(); }, true, D3DERR_OUTOFVIDEOMEMORY,
         "GL_OUT_OF_MEMORY uploading a texture"},
        {"error before a draw", [](DriverFaults& f) { f.note(GL_INVALID_OPERATION); }, true,
         D3DERR_DRIVERINTERNALERROR, "GL_INVALID_OPERATION uploading a texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::resetWindowSystem();
        Scene s(D3DDEVTYPE_HAL);
        ASSERT_NE(s.device, nullptr);
        s.draw(quad(60, 10, 100, 50));  // one draw that works first
        if (c.textured)
            s.device->SetTexture(0, s.texture(8, 8, 1, [](int, int, int) { return 0xFFFF0000u; }));
        DriverFaults faults;
        c.inject(faults);
        EXPECT_EQ(s.tryDraw(quad(10, 10, 50, 50)), c.error);
        expectStopped(s, c.error, c.named, 1);
    }
}

// A draw larger than the stream buffer makes the buffer larger; when that
// allocation fails, so does the draw.
TEST_F(GlFailures, StreamBufferThatCannotGrow) {
    Scene s(D3DDEVTYPE_HAL);
    ASSERT_NE(s.device, nullptr);
    constexpr UINT stride = 300, count = 65003;  // 19.5 MB of vertices
    IDirect3DVertexBuffer9* wide = nullptr;
    ASSERT_EQ(s.device->CreateVertexBuffer(stride * count, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x1C4,
                                           D3DPOOL_DEFAULT, &wide, nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(s.indices->Lock(0, 6, &data, D3DLOCK_DISCARD), D3D_OK);
    const uint16_t indices[3] = {0, 1, uint16_t(count - 1)};
    std::memcpy(data, indices, sizeof indices);
    s.indices->Unlock();
    s.device->SetStreamSource(0, wide, 0, stride);
    DriverFaults faults;
    faults.failBufferAllocations();
    EXPECT_EQ(s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, count, 0, 1), D3DERR_OUTOFVIDEOMEMORY);
    s.device->SetStreamSource(0, s.vertices, 0, sizeof(Vertex));
    wide->Release();
    expectStopped(s, D3DERR_OUTOFVIDEOMEMORY, "GL_OUT_OF_MEMORY orphaning the stream buffer");
}

// An error the driver notes during a frame, found at Present: the frame is
// not shown, and Present returns the error.
TEST_F(GlFailures, ErrorFoundAtPresent) {
    for (const GLenum error : {GLenum(GL_OUT_OF_MEMORY), GLenum(GL_INVALID_VALUE), GLenum(GL_CONTEXT_LOST)}) {
        SCOPED_TRACE(error);
        velmora::resetWindowSystem();
        Scene s(D3DDEVTYPE_HAL);
        ASSERT_NE(s.device, nullptr);
        s.draw(quad(10, 10, 50, 50));
        s.device->EndScene();
        ASSERT_EQ(s.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        velmora::deliverPendingFrames();
        ASSERT_EQ(velmora::presentedFrameCount(), 1);
        s.device->BeginScene();
        s.draw(quad(10, 10, 50, 50));
        DriverFaults faults;
        faults.note(error);
        const HRESULT expected = error == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY
                                 : error == GL_CONTEXT_LOST ? D3DERR_DEVICELOST
                                                            : D3DERR_DRIVERINTERNALERROR;
        s.device->EndScene();
        EXPECT_EQ(s.device->Present(nullptr, nullptr, nullptr, nullptr), expected);
        velmora::deliverPendingFrames();
        EXPECT_EQ(velmora::presentedFrameCount(), 1);
        EXPECT_NE(velmora::deviceFailure().find("drawing a frame"), std::string::npos) << velmora::deviceFailure();
        s.device->BeginScene();
        expectStopped(s, expected, "drawing a frame", 0);
    }
}

// Contexts taken away mid-run: every call returns D3DERR_DEVICELOST, the
// last frame's pixels cannot be read, and the screenshot is not written.
TEST_F(GlFailures, ContextLost) {
    Scene s(D3DDEVTYPE_HAL);
    ASSERT_NE(s.device, nullptr);
    s.draw(quad(10, 10, 50, 50));
    s.device->EndScene();
    ASSERT_EQ(s.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    s.device->BeginScene();
    velmora::loseGlContexts();

    const velmora::test::ScratchFolder folder;
    const std::string screenshot = (folder.path() / "frame.png").string();
    EXPECT_FALSE(velmora::writeLastFrame(screenshot.c_str()));
    EXPECT_FALSE(std::filesystem::exists(screenshot)) << "a screenshot was written from pixels not read";
    EXPECT_TRUE(velmora::lastPresentedFrame().pixels.empty());

    expectStopped(s, D3DERR_DEVICELOST, "OpenGL: the context cannot be made current");
}

LRESULT CALLBACK closingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

// A device failure ends the run: the window system closes the window at the
// next look at the message queue, as a close by the user would.
TEST_F(GlFailures, FailureEndsTheRun) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = closingProc;
    wc.lpszClassName = "GlFailures";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowExA(0, "GlFailures", "GlFailures", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Scene s(D3DDEVTYPE_HAL, window);
    ASSERT_NE(s.device, nullptr);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // nothing yet
    {
        DriverFaults faults;
        faults.failMaps();
        EXPECT_EQ(s.tryDraw(quad(10, 10, 50, 50)), D3DERR_OUTOFVIDEOMEMORY);
    }
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_QUIT));
}

}  // namespace
