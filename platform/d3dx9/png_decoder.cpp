// PNG decoding through libspng. Every colour type and bit depth, palettes
// with transparency and interlaced files decode to 8-bit straight RGBA, row
// by row into the B,G,R,A image, so that a 16-bit file never needs a buffer
// of twice the image. The size in the header is checked against
// D3DX_MAX_IMAGE_SIDE and the loader's byte budget before anything is
// allocated from it; every failure says why in lastImageFileFault.
#include "image.h"

#include "input_file.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>

namespace velmora::d3dx {
namespace {

// Ancillary chunks (text, colour profiles, unknown chunks) are held in memory
// while decoding; these bounds keep a hostile file from making that large.
// Image data is streamed and is not subject to them.
constexpr size_t kChunkSizeLimit = size_t{4} << 20;
constexpr size_t kChunkCacheLimit = size_t{16} << 20;

thread_local std::string lastFault;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct ContextFreer {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// The open file and how its last read ended, so that a failure can be told
// apart: the file cut short, a read error, or a fault libspng found in data
// that was there.
struct Stream {
    std::unique_ptr<std::FILE, FileCloser> file;
    bool cutShort = false;
    int readError = 0;
};

// Every read must be complete. libspng accepts end-of-file inside the end
// marker's checksum, so a short read is reported as an error, not as the end
// of the file: that is what rejects a file cut anywhere.
int readExactly(spng_ctx*, void* user, void* destination, size_t length) {
    auto& stream = *static_cast<Stream*>(user);
    if (std::fread(destination, 1, length, stream.file.get()) == length) return 0;
    if (std::ferror(stream.file.get()))
        stream.readError = errno ? errno : EIO;
    else
        stream.cutShort = true;
    return SPNG_IO_ERROR;
}

HRESULT fail(HRESULT result, std::string fault) {
    lastFault = std::move(fault);
    return result;
}

// The type of the chunk that holds byte `offset` of the file ("iCCP"), found
// by walking the chunks' lengths from the signature on; empty if none does.
std::string chunkAt(std::FILE* file, long offset) {
    if (std::fseek(file, 8, SEEK_SET) != 0) return {};
    for (long at = 8;;) {
        uint8_t header[8];
        if (std::fread(header, 1, sizeof header, file) != sizeof header) return {};
        const uint32_t length = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
        const long end = at + 12 + long(length);
        if (offset < end) return std::string(reinterpret_cast<const char*>(header + 4), 4);
        if (length > 0x7FFFFFFFu || std::fseek(file, end, SEEK_SET) != 0) return {};
        at = end;
    }
}

// A file refused because its ancillary chunks would take more memory than
// kChunkSizeLimit or kChunkCacheLimit: the chunk being read when the decoder
// stopped, and what it holds where that is known.
std::string chunkLimitFault(const Stream& stream) {
    const long reached = std::ftell(stream.file.get());
    const std::string type = reached > 0 ? chunkAt(stream.file.get(), reached - 1) : std::string();
    std::string what = "its ancillary chunks";
    if (!type.empty()) {
        what = "its " + type + " chunk";
        if (type == "iCCP") what += " (a colour profile)";
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") what += " (text)";
    }
    constexpr size_t mebibyte = size_t{1} << 20;
    return "the PNG file is refused for its size: " + what +
           " would take more memory than the loader allows for the chunks beside the image (" +
           std::to_string(kChunkSizeLimit / mebibyte) + " MiB a chunk, " + std::to_string(kChunkCacheLimit / mebibyte) +
           " MiB in all, decompressed)";
}

HRESULT decodeFailure(const Stream& stream, int error) {
    if (error == SPNG_EMEM) return fail(E_OUTOFMEMORY, "out of memory");
    if (error == SPNG_ECHUNK_LIMITS) return fail(D3DXERR_INVALIDDATA, chunkLimitFault(stream));
    if (stream.readError) return fail(D3DXERR_INVALIDDATA, std::string("cannot read it: ") + std::strerror(stream.readError));
    if (stream.cutShort) return fail(D3DXERR_INVALIDDATA, "the PNG file is damaged: it is cut short");
    return fail(D3DXERR_INVALIDDATA, std::string("the PNG file is damaged: ") + spng_strerror(error));
}

// A decoder on the file at `path` with its header read. The stream must
// outlive the context, which reads through it.
HRESULT openPng(const char* path, Stream& stream, std::unique_ptr<spng_ctx, ContextFreer>& context,
                spng_ihdr& header) {
    lastFault.clear();
    if (!path) return D3DERR_INVALIDCALL;
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');

    std::string fault;
    const int fd = velmora::openInputFile(name, fault);
    if (fd < 0) return fail(D3DXERR_INVALIDDATA, fault);
    stream.file.reset(fdopen(fd, "rb"));
    if (!stream.file) {
        ::close(fd);
        return fail(E_OUTOFMEMORY, "out of memory");
    }

    // Looked at before libspng reads in larger pieces, so that a short file
    // of some other kind is not taken for a PNG file cut short.
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t start[sizeof signature];
    const size_t got = std::fread(start, 1, sizeof start, stream.file.get());
    if (std::ferror(stream.file.get()))
        return fail(D3DXERR_INVALIDDATA, std::string("cannot read it: ") + std::strerror(errno));
    if (got != sizeof start || std::memcmp(start, signature, sizeof signature) != 0)
        return fail(D3DXERR_INVALIDDATA, "it is not a PNG file");
    std::rewind(stream.file.get());

    context.reset(spng_ctx_new(0));
    if (!context) return fail(E_OUTOFMEMORY, "out of memory");
    spng_set_chunk_limits(context.get(), kChunkSizeLimit, kChunkCacheLimit);
    if (int error = spng_set_png_stream(context.get(), readExactly, &stream)) return decodeFailure(stream, error);
    // libspng's own limits stay at the format's maximum so that a size beyond
    // ours is still read and can be named.
    if (int error = spng_get_ihdr(context.get(), &header)) return decodeFailure(stream, error);
    return D3D_OK;
}

std::string sizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " texels";
}

// Empty when an image of this size may be loaded.
std::string sizeFault(uint32_t width, uint32_t height) {
    if (width > D3DX_MAX_IMAGE_SIDE || height > D3DX_MAX_IMAGE_SIDE)
        return "the image is " + sizeText(width, height) + ", more than " + std::to_string(D3DX_MAX_IMAGE_SIDE) +
               " on a side";
    const uint64_t bytes = loadingBytes(width, height);
    if (bytes > D3DX_MAX_IMAGE_BYTES) {
        constexpr uint64_t mebibyte = uint64_t{1} << 20;
        return "the image is " + sizeText(width, height) + ": with its mip chain it needs " +
               std::to_string((bytes + mebibyte - 1) / mebibyte) + " MiB, more than the limit of " +
               std::to_string(D3DX_MAX_IMAGE_BYTES / mebibyte) + " MiB";
    }
    return {};
}

// 16 bits to 8 with rounding to nearest (value / 257): 0xFF00 gives 0xFE,
// where dropping the low byte would give 0xFF.
uint8_t narrow16(uint16_t value) {
    return static_cast<uint8_t>((value * 255u + 32767u) / 65535u);
}

// Where the pixels of each Adam7 pass lie in a row: the first column and the
// step between columns. A file without interlacing has one pass, every column.
struct Columns {
    uint32_t first;
    uint32_t step;
};
constexpr Columns kAdam7Columns[7] = {{0, 8}, {4, 8}, {0, 4}, {2, 4}, {0, 2}, {1, 2}, {0, 1}};

// Moves the pass's pixels of one decoded RGBA row (8 or 16 bits a sample,
// host-endian, each pixel at its place in the full row) into the image as
// B,G,R,A.
void storeRow(const uint8_t* row, bool deep, Columns columns, uint32_t width, uint8_t* out) {
    for (uint32_t x = columns.first; x < width; x += columns.step) {
        uint8_t rgba[4];
        if (deep) {
            for (int c = 0; c < 4; ++c) {
                uint16_t value;
                std::memcpy(&value, row + (size_t{x} * 4 + c) * 2, sizeof value);
                rgba[c] = narrow16(value);
            }
        } else {
            std::memcpy(rgba, row + size_t{x} * 4, 4);
        }
        uint8_t* texel = out + size_t{x} * 4;
        texel[0] = rgba[2];
        texel[1] = rgba[1];
        texel[2] = rgba[0];
        texel[3] = rgba[3];
    }
}

HRESULT decode(spng_ctx* context, const Stream& stream, const spng_ihdr& header, Image& image) {
    const bool deep = header.bit_depth == 16;
    const int format = deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    if (int error = spng_decode_image(context, nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return decodeFailure(stream, error);

    std::vector<uint8_t> texels(size_t{header.width} * header.height * 4);
    std::vector<uint8_t> row(size_t{header.width} * (deep ? 8 : 4));
    int error = 0;
    do {
        spng_row_info info;
        error = spng_get_row_info(context, &info);
        if (error) break;
        error = spng_decode_row(context, row.data(), row.size());
        // The last row comes with SPNG_EOI.
        if (error && error != SPNG_EOI) break;
        const Columns columns = header.interlace_method ? kAdam7Columns[info.pass] : Columns{0, 1};
        storeRow(row.data(), deep, columns, header.width, &texels[size_t{info.row_num} * header.width * 4]);
    } while (!error);
    // Reading on to IEND checks the CRC of the last image data chunk and
    // rejects a file cut short after its image data.
    if (error == SPNG_EOI) error = spng_decode_chunks(context);
    if (error) return decodeFailure(stream, error);

    image.width = header.width;
    image.height = header.height;
    image.texels = std::move(texels);
    return D3D_OK;
}

// Opens the file, reads its header and hands the decoder to `use`. Running
// out of memory anywhere gives E_OUTOFMEMORY; whatever was allocated by then
// goes with the stack.
template <class Use>
HRESULT withPngHeader(const char* path, Use use) {
    try {
        Stream stream;
        std::unique_ptr<spng_ctx, ContextFreer> context;
        spng_ihdr header;
        const HRESULT result = openPng(path, stream, context, header);
        if (FAILED(result)) return result;
        return use(context.get(), stream, header);
    } catch (const std::bad_alloc&) {
        return fail(E_OUTOFMEMORY, "out of memory");
    }
}

}  // namespace

HRESULT readImageFile(const char* path, Image& image) {
    image = Image{};
    return withPngHeader(path, [&](spng_ctx* context, const Stream& stream, const spng_ihdr& header) {
        const std::string fault = sizeFault(header.width, header.height);
        if (!fault.empty()) return fail(D3DXERR_INVALIDDATA, fault);
        return decode(context, stream, header, image);
    });
}

HRESULT readImageSize(const char* path, uint32_t& width, uint32_t& height) {
    width = height = 0;
    return withPngHeader(path, [&](spng_ctx*, const Stream&, const spng_ihdr& header) {
        width = header.width;
        height = header.height;
        return D3D_OK;
    });
}

}  // namespace velmora::d3dx

namespace velmora {

const std::string& lastImageFileFault() { return d3dx::lastFault; }

}  // namespace velmora
