// A fixture for tests that run once with each pixel loop of this build: the
// loop is chosen for the fast rasterizers the test makes, and a loop this
// processor lacks is reported as skipped, with the reason, rather than
// passing unseen.
#pragma once

#include "fast_rasterizer.h"
#include "span_kernels.h"

#include <gtest/gtest.h>

#include <string>

class EachPixelLoop : public testing::TestWithParam<velmora::fast::PixelLoop> {
protected:
    void SetUp() override {
        const velmora::fast::PixelLoop& loop = GetParam();
        if (!loop.processorHas())
            GTEST_SKIP() << "this processor has no " << loop.name << ": the " << loop.name
                         << " loop is tested only on processors that have it";
        std::string error;
        ASSERT_TRUE(velmora::fast::choosePixelLoop(loop.option, "the test", error)) << error;
    }
    // Back to the process's own choice for the tests after.
    void TearDown() override {
        std::string error;
        velmora::fast::choosePixelLoop("", "", error);
    }
};

// Instantiates the suite `fixture` (derived from EachPixelLoop) once per
// loop, each named by its option ("EachLoop/Fixture.Test/avx2").
#define VELMORA_EACH_PIXEL_LOOP(fixture)                                                                     \
    INSTANTIATE_TEST_SUITE_P(EachLoop, fixture,                                                                \
                             testing::ValuesIn(velmora::fast::pixelLoops().begin(),                           \
                                               velmora::fast::pixelLoops().end()),                            \
                             [](const testing::TestParamInfo<velmora::fast::PixelLoop>& info) {               \
                                 return std::string(info.param.option);                                       \
                             })
