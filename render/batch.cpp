// The vertex batch: quads collect in the renderer's record and go to the
// device as one indexed triangle list per flush.
#include <cstring>
#include <utility>

#include "renderer.h"
#include "texture.h"

namespace {

// A buffer that cannot be locked has nowhere to take the quads: they are
// dropped rather than copied to memory the device did not hand out.
template <typename Buffer>
bool copyToBuffer(Buffer* buffer, const void* source, size_t bytes) {
    void* memory = nullptr;
    if (FAILED(buffer->Lock(0, UINT(bytes), &memory, D3DLOCK_DISCARD))) {
        return false;
    }
    if (memory != nullptr) {
        std::memcpy(memory, source, bytes);
    }
    buffer->Unlock();
    return memory != nullptr;
}

}  // namespace

void Renderer::setTexture(boost::shared_ptr<Texture> texture) {
    // Identity of the Texture object, not of the Direct3D texture inside it.
    if (texture == data->currentTexture) {
        return;
    }
    flush();
    if (texture) {
        texture->bind();
    } else {
        data->device->SetTexture(0, nullptr);
    }
    data->currentTexture = std::move(texture);
}

void Renderer::flush() {
    const int32_t vertexCount = data->batchVertexCount;
    const int32_t indexCount = data->batchIndexCount;
    data->batchVertexCount = 0;
    data->batchIndexCount = 0;
    if (indexCount == 0 || vertexCount == 0) {
        return;
    }

    if (!copyToBuffer(data->vertexBuffer, data->batchVertices, size_t(vertexCount) * sizeof(Vertex)) ||
        !copyToBuffer(data->indexBuffer, data->batchIndices, size_t(indexCount) * sizeof(uint16_t))) {
        return;
    }
    data->device->SetFVF(vertexFormat);
    data->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(vertexCount), 0, UINT(indexCount) / 3);
}
