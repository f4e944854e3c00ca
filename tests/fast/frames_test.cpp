// Whole benchmark frames: the program renders the same frame with
// --device ref and with --device fast at several thread counts, and the
// screenshots must be the same bytes (the same encoder writes them, so equal
// pixels give equal files and any differing pixel a differing file).
#include "benchmark_frames.h"

namespace {

using namespace velmora::testing;

class BenchmarkFrames : public BenchmarkFrameTest {
protected:
    BenchmarkFrames() : BenchmarkFrameTest(VELMORA_PROGRAM, VELMORA_IMAGES) {}
};

TEST_P(BenchmarkFrames, FastDrawsTheReferenceBytesAtEveryThreadCount) {
    const std::string reference = readFile(render("--device ref"));
    ASSERT_GT(reference.size(), 1000u);
    for (const char* threads : {"1", "2", "7"})
        EXPECT_TRUE(readFile(render(std::string("--device fast --threads ") + threads)) == reference)
            << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(Modes, BenchmarkFrames, ::testing::ValuesIn(frameCases()), frameCaseName);

}  // namespace
