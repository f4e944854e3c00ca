// Prints what a program sees of the window system and of Direct3D 9 and
// D3DX 9 when it does what the benchmark does: the messages a window gets
// from its creation to its end, its rectangles, the adapters, the device's
// creation, the textures' sizes, levels and formats, lock pitches and flags,
// and the reference counts at teardown. Built against the stand-ins and,
// in the Windows build, against the real headers; the two outputs side by
// side show where the implementations differ (docs/windows.md).
// Run in a folder with the benchmark's tex/ images.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>
#include <cstdint>
#include <cstring>

namespace {

// The messages worth naming, by their documented numbers (the stand-in
// defines only those it sends).
const struct {
    // Rows are matched by equality from the top, so their order is free; a number listed twice
    // would show its first name.
    UINT number;
    const char* name;
} messageNames[] = {
    {0x0001, "WM_CREATE"}, {0x0002, "WM_DESTROY"}, {0x0003, "WM_MOVE"}, {0x0005, "WM_SIZE"},
    {0x0006, "WM_ACTIVATE"}, {0x0007, "WM_SETFOCUS"}, {0x0008, "WM_KILLFOCUS"}, {0x000C, "WM_SETTEXT"},
    {0x000F, "WM_PAINT"}, {0x0010, "WM_CLOSE"}, {0x0014, "WM_ERASEBKGND"}, {0x0018, "WM_SHOWWINDOW"},
    {0x001C, "WM_ACTIVATEAPP"}, {0x0024, "WM_GETMINMAXINFO"}, {0x0046, "WM_WINDOWPOSCHANGING"},
    {0x0047, "WM_WINDOWPOSCHANGED"}, {0x0081, "WM_NCCREATE"}, {0x0082, "WM_NCDESTROY"},
    {0x0083, "WM_NCCALCSIZE"}, {0x0085, "WM_NCPAINT"}, {0x0086, "WM_NCACTIVATE"}, {0x0102, "WM_CHAR"},
};

// A number without a row in the table is printed as at least four hex digits, so 0x0113 comes out
// as " 0x0113". No line end is written, because windowProc may add a size after the name.
void printMessage(UINT message) {
    for (const auto& m : messageNames)
        if (m.number == message) {
            std::printf(" %s", m.name);
            return;
        }
    std::printf(" 0x%04x", message);
}

// The label windowProc puts before each message. Messages arrive while a window or device call is
// still running, so WinMain has to set this before the call, or they are credited to the previous
// step.
const char* step = "";

// WinMain has no message loop of its own, so what is printed here was delivered from inside one of
// the calls it makes.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::printf("message during %s:", step);
    printMessage(message);
    // WM_SIZE packs the client width into the low 16 bits of lParam and the height into the next
    // 16: 0x02580320 prints as 800 x 600.
    if (message == 0x0005) std::printf(" %d x %d", int(lParam & 0xffff), int((lParam >> 16) & 0xffff));
    std::printf("\n");
    // The default handling is needed even for messages that are only observed: WM_NCCREATE must be
    // answered with TRUE, and a plain 0 here would make CreateWindowExA fail.
    return DefWindowProcA(window, message, wParam, lParam);
}

// The client rectangle is in its own coordinates, the window's in screen coordinates. Only the
// window's size is printed, since CW_USEDEFAULT leaves its position to the system.
void printRects(const char* when, HWND window) {
    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    std::printf("%s: client %ld,%ld %ld x %ld; window %ld x %ld\n", when, long(client.left), long(client.top),
                long(client.right - client.left), long(client.bottom - client.top),
                long(frame.right - frame.left), long(frame.bottom - frame.top));
}

// Takes the result of the creating call along with the texture; after a failure, or with a null
// texture, only the result is printed and the texture is not touched.
void printTexture(const char* what, HRESULT hr, IDirect3DTexture9* texture) {
    // Going through uint32_t keeps a failure code at eight digits where long has 64 bits:
    // 0x8876086c would otherwise be sign-extended to 0xffffffff8876086c.
    std::printf("%s: result 0x%08lx", what, static_cast<unsigned long>(uint32_t(hr)));
    if (hr == D3D_OK && texture) {
        std::printf(", %lu levels,", static_cast<unsigned long>(texture->GetLevelCount()));
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc;
            // Cleared for each level, so that a failed GetLevelDesc prints zeros and not leftover
            // values.
            std::memset(&desc, 0, sizeof desc);
            texture->GetLevelDesc(level, &desc);
            std::printf(" %ux%u", desc.Width, desc.Height);
            if (level == 0) std::printf(" (format %d, pool %d)", int(desc.Format), int(desc.Pool));
        }
        D3DLOCKED_RECT locked;
        // A null rectangle locks the whole level. From here hr holds the lock's result, no longer
        // the creation's, and the pitch is read only if the lock succeeded, since locked is not
        // initialised.
        hr = texture->LockRect(0, &locked, nullptr, 0);
        std::printf("; lock 0x%08lx pitch %d", static_cast<unsigned long>(uint32_t(hr)), hr == D3D_OK ? locked.Pitch : 0);
        if (hr == D3D_OK) texture->UnlockRect(0);
    }
    std::printf("\n");
}

// Offset 0 with size 0 locks the whole buffer. Nothing is written through the pointer, and the
// buffer is unlocked before returning, so each flag is tried on an unlocked buffer.
void lockBuffer(const char* what, IDirect3DVertexBuffer9* buffer, DWORD flags) {
    void* data = nullptr;
    HRESULT hr = buffer->Lock(0, 0, &data, flags);
    // "(no memory)" follows a failed lock as well as a successful one that left the pointer null;
    // the result code tells the two apart.
    std::printf("vertex buffer lock %s: 0x%08lx%s\n", what, static_cast<unsigned long>(uint32_t(hr)),
                hr == D3D_OK && data ? "" : " (no memory)");
    if (hr == D3D_OK) buffer->Unlock();
}

}  // namespace

// Returns 1 if there is no window, Direct3D object or device, as nothing after that could run.
// Later failures are only printed, and the run goes on to the teardown.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wndclass;
    std::memset(&wndclass, 0, sizeof wndclass);
    wndclass.lpfnWndProc = windowProc;
    wndclass.hInstance = instance;
    wndclass.lpszClassName = "VelmoraObserve";
    std::printf("RegisterClassA: %s\n", RegisterClassA(&wndclass) ? "ok" : "failed");

    step = "CreateWindowExA";
    // 200 x 200 is the outer size, frame and caption included, so the client area comes out
    // smaller.
    HWND window = CreateWindowExA(0, "VelmoraObserve", "Velmora", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 200, 200, nullptr, nullptr, instance, nullptr);
    if (!window) {
        std::printf("CreateWindowExA failed\n");
        return 1;
    }
    printRects("after CreateWindowExA 200 x 200", window);
    step = "ShowWindow";
    ShowWindow(window, SW_SHOW);
    step = "UpdateWindow";
    // UpdateWindow sends WM_PAINT straight to the window procedure when part of the window is
    // invalid, so it can show up without a message loop.
    UpdateWindow(window);
    step = "MoveWindow";
    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    // The frame's thickness is the outer size less the client size, and is added to the wanted
    // client size. With a 200 x 200 window and a 184 x 161 client this asks for 816 x 639.
    MoveWindow(window, frame.left, frame.top, frame.right - frame.left + 800 - client.right,
               frame.bottom - frame.top + 600 - client.bottom, TRUE);
    printRects("after MoveWindow to an 800 x 600 client", window);
    step = "SetWindowTextA";
    SetWindowTextA(window, "Velmora: observed");

    IDirect3D9* direct3d = Direct3DCreate9(0x80000000u | D3D_SDK_VERSION);
    std::printf("Direct3DCreate9 with the debug bit: %s\n", direct3d ? "object" : "null");
    if (!direct3d) return 1;
    UINT adapters = direct3d->GetAdapterCount();
    std::printf("adapters: %u\n", adapters);
    for (UINT i = 0; i < adapters; ++i) {
        D3DADAPTER_IDENTIFIER9 identifier;
        std::memset(&identifier, 0, sizeof identifier);
        direct3d->GetAdapterIdentifier(i, 0, &identifier);
        // With the clearing above, this keeps %s inside the array whether the call fails or fills
        // it to the last byte.
        identifier.Description[sizeof identifier.Description - 1] = '\0';
        std::printf("adapter %u: \"%s\"\n", i, identifier.Description);
    }

    D3DPRESENT_PARAMETERS parameters;
    // The fields not set below stay zero: no multisampling, no depth buffer, and no device window,
    // so the focus window passed to CreateDevice is used.
    std::memset(&parameters, 0, sizeof parameters);
    parameters.BackBufferWidth = 800;
    parameters.BackBufferHeight = 600;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 3;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    step = "CreateDevice";
    HRESULT hr = direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
    std::printf("CreateDevice HAL, hardware vertex processing: 0x%08lx\n", static_cast<unsigned long>(uint32_t(hr)));
    if (hr != D3D_OK || !device) return 1;
    // CreateDevice gets the structure by pointer and may change it, so this can differ from the 3
    // asked for.
    std::printf("back buffer count after CreateDevice: %u\n", parameters.BackBufferCount);
    // Release returns the count that is left, so a matched AddRef and Release read it without
    // changing it; the comma makes AddRef run first. A 1 would mean that the device holds no
    // reference.
    std::printf("Direct3D object's count with a device: %lu\n",
                static_cast<unsigned long>((direct3d->AddRef(), direct3d->Release())));
    printRects("after CreateDevice", window);

    IDirect3DTexture9* loaded = nullptr;
    hr = D3DXCreateTextureFromFileA(device, "tex\\0.png", &loaded);
    printTexture("D3DXCreateTextureFromFileA tex\\0.png", hr, loaded);
    IDirect3DTexture9* missing = nullptr;
    // The pointer starts as null, so "set" would show that the failing call wrote to it.
    hr = D3DXCreateTextureFromFileA(device, "tex\\missing.png", &missing);
    std::printf("D3DXCreateTextureFromFileA of a missing file: 0x%08lx, texture %s\n",
                static_cast<unsigned long>(uint32_t(hr)), missing ? "set" : "null");
    IDirect3DTexture9* atlas = nullptr;
    hr = device->CreateTexture(128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &atlas, nullptr);
    printTexture("CreateTexture 128 x 128, 1 level, managed", hr, atlas);
    IDirect3DTexture9* odd = nullptr;
    // 0 levels asks for the full chain, each side halved and rounded down but not below 1. If the
    // size is kept, that is 100x60, 50x30, 25x15, 12x7, 6x3, 3x1 and 1x1.
    hr = device->CreateTexture(100, 60, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &odd, nullptr);
    printTexture("CreateTexture 100 x 60, all levels, managed", hr, odd);

    IDirect3DVertexBuffer9* vertices = nullptr;
    // 131072 bytes. The discard and no-overwrite locks below are meant for dynamic buffers, so the
    // usage flag decides what they test.
    hr = device->CreateVertexBuffer(4096 * 32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                                    D3DPOOL_DEFAULT, &vertices, nullptr);
    std::printf("CreateVertexBuffer dynamic, write-only, default pool: 0x%08lx\n", static_cast<unsigned long>(uint32_t(hr)));
    if (hr == D3D_OK) {
        lockBuffer("flags 0", vertices, 0);
        lockBuffer("D3DLOCK_DISCARD", vertices, D3DLOCK_DISCARD);
        lockBuffer("D3DLOCK_NOOVERWRITE", vertices, D3DLOCK_NOOVERWRITE);
        lockBuffer("D3DLOCK_READONLY", vertices, D3DLOCK_READONLY);
    }

    // The renderer's order: the device first, then the Direct3D object,
    // then the buffers; the textures go last, with the benchmark's scene.
    std::printf("teardown counts: device %lu,", static_cast<unsigned long>(device->Release()));
    // Each figure is the count Release leaves. Separate calls fix the order, which the arguments
    // of a single printf would not; a 0 for the objects below can also mean that they were never
    // created.
    std::printf(" Direct3D object %lu,", static_cast<unsigned long>(direct3d->Release()));
    std::printf(" vertex buffer %lu,", static_cast<unsigned long>(vertices ? vertices->Release() : 0));
    std::printf(" loaded texture %lu,", static_cast<unsigned long>(loaded ? loaded->Release() : 0));
    std::printf(" odd texture %lu,", static_cast<unsigned long>(odd ? odd->Release() : 0));
    std::printf(" atlas texture %lu\n", static_cast<unsigned long>(atlas ? atlas->Release() : 0));

    // DestroyWindow sends its closing messages, WM_DESTROY and WM_NCDESTROY among them, before it
    // returns, so they still carry this label.
    step = "DestroyWindow";
    DestroyWindow(window);
    step = "after DestroyWindow";
    return 0;
}
