// The exported entry point, alone in its file. A linker pulls an archive
// member in for any symbol it defines, inline ones included; kept apart, this
// one comes in only for Direct3DCreate9 itself, so a test that brings its own
// Direct3DCreate9 can still link the device library.
#include "controls.h"

IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) { return velmora::d3d9::createDirect3D(SDKVersion); }
