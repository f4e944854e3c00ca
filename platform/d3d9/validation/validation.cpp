// The frames kept for --validate, and their check once the run is over.
#include "validation.h"

#include "immediate.h"
#include "meter.h"
#include "output.h"
#include "present.h"

#include <velmora/platform.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

namespace velmora::validation {
namespace {

struct KeptFrame {
    std::unique_ptr<FrameRecording> recording;
    int width = 0;
    int height = 0;
    bool exact = true;
    std::vector<uint32_t> devicePixels;  // filled by the window system
    std::string notChecked;              // why, for a frame that cannot be checked
};

struct Kept {
    std::map<std::string, KeptFrame> byTitle;  // nodes stay put: the window system writes into them
    std::string recordingTitle;                // of the frame being recorded
};

Kept& kept() {
    static Kept k;
    return k;
}

// "64000 sprites, atlas" as a file name: "64000-sprites-atlas".
std::string fileNamePart(const std::string& name) {
    std::string out;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain)
            out += c;
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "untitled" : out;
}

}  // namespace

std::unique_ptr<FrameRecording> framePresented(std::unique_ptr<FrameRecording> presented, PresentInfo& info,
                                               int width, int height, Fidelity fidelity) {
    // Without --validate nothing was recorded and nothing will be: the
    // Present of every frame costs this one test.
    if (!presented && !platformOptions().validate) return nullptr;
    Kept& k = kept();
    const std::string title = info.title;
    // A key between the two Presents changed the setting: the recorded
    // frame belongs to neither, and is dropped.
    if (presented && title == k.recordingTitle && !k.byTitle.count(title)) {
        KeptFrame& frame = k.byTitle[title];
        frame.width = width;
        frame.height = height;
        frame.exact = fidelity == Fidelity::exact;
        if (presented->replayable()) {
            frame.recording = std::move(presented);
            info.keepPixels = &frame.devicePixels;
        } else {
            frame.notChecked = "the frame does not begin with a clear";
        }
    }
    if (k.byTitle.count(title) || !meterMeasuring(title.c_str())) return nullptr;
    if (fidelity == Fidelity::drawsNothing) {
        k.byTitle[title].notChecked = "the device draws nothing";
        return nullptr;
    }
    k.recordingTitle = title;
    return std::make_unique<FrameRecording>();
}

Checks checkRecordedFrames(const std::string& imageFolder, std::string (*settingName)(const std::string&)) {
    std::vector<std::pair<const std::string*, KeptFrame*>> frames;
    for (auto& [title, frame] : kept().byTitle) frames.push_back({&title, &frame});
    std::vector<std::string> texts(frames.size());
    std::vector<std::vector<uint32_t>> references(frames.size());
    std::vector<FrameDifference> differences(frames.size());

    // The reference rasterizer works on the calling thread: one setting a
    // thread, the largest first so that the last to finish is a small one.
    std::vector<size_t> order(frames.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto work = [&](size_t i) { return frames[i].second->recording ? frames[i].second->devicePixels.size() : 0; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return work(a) > work(b); });
    std::atomic<size_t> next{0};
    auto checkSome = [&] {
        for (size_t n; (n = next.fetch_add(1)) < order.size();) {
            const size_t i = order[n];
            KeptFrame& frame = *frames[i].second;
            if (!frame.recording) continue;
            if (frame.devicePixels.empty()) {
                frame.notChecked = "the device's frame never reached the window";
                continue;
            }
            std::vector<uint32_t>& pixels = references[i];
            pixels.assign(size_t(frame.width) * size_t(frame.height), 0u);
            d3d9::RenderTarget target{reinterpret_cast<uint8_t*>(pixels.data()), frame.width, frame.height,
                                      frame.width * 4};
            frame.recording->replay(*d3d9::createReferenceRasterizer(target));
            differences[i] = compareFrames(pixels, frame.devicePixels);
        }
    };
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(order.size(), 1));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(checkSome);
    checkSome();
    for (std::thread& t : pool) t.join();

    Checks checks;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string& title = *frames[i].first;
        KeptFrame& frame = *frames[i].second;
        if (!frame.notChecked.empty()) {
            checks.byTitle[title] = "not checked: " + frame.notChecked;
            continue;
        }
        const FrameDifference& d = differences[i];
        std::string image;
        if (judge(d, frame.exact) == Verdict::wrong) {
            checks.anyWrong = true;
            image = "wrong-frame-" + fileNamePart(settingName(title)) + ".png";
            const std::string path = imageFolder.empty() ? image : imageFolder + "/" + image;
            const std::vector<uint8_t> rgba = differenceImage(references[i], frame.devicePixels);
            std::string error;
            if (!writePngFile(path, rgba.data(), frame.width, frame.height, error)) {
                std::cerr << "velmora: cannot write the difference image \"" << path << "\": " << error << std::endl;
                checks.imagesWritten = false;
                image.clear();
            }
        }
        checks.byTitle[title] = verdictText(d, frame.exact, image);
    }
    return checks;
}

void resetRecordedFrames() { kept() = Kept{}; }

}  // namespace velmora::validation
