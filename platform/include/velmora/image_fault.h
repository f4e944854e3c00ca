// Why an image file could not be loaded. The D3DX calls answer with an
// HRESULT only (D3DXERR_INVALIDDATA for every fault of the file), which is
// too little for a message a user can act on; this names the fault.
#pragma once

#include <string>

namespace velmora {

// Why the last D3DXCreateTextureFromFileA or D3DXGetImageInfoFromFileA of this
// thread that opened a file could not use it, as a phrase to follow the file's
// name and a colon: the system's reason ("No such file or directory",
// "Permission denied"), "it is a FIFO, not a regular file", "it is not a PNG
// file", "the PNG file is damaged: " with the decoder's reason, "the image is
// 8192 x 8192 texels: with its mip chain it needs ... MiB, more than the limit
// of 64 MiB", "the PNG file is refused for its size: its iCCP chunk ..." (a
// colour profile or text too large to hold), "out of memory". Empty when the file was read; a failure of the
// device or a null argument leaves it as it was. Windows' own D3DX gives no
// reason: there it is always empty.
const std::string& lastImageFileFault();

}  // namespace velmora
