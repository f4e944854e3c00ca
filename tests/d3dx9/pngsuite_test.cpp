// The decoder against the PNG test suite: every valid file decodes to the same
// texels as libpng, every file whose name starts with x is rejected.
#include "image.h"
#include "png_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace velmora::d3dx {
namespace {

std::vector<std::string> suiteFiles(bool broken) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(VELMORA_PNGSUITE, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".png" && (name[0] == 'x') == broken) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string suitePath(const std::string& name) { return std::string(VELMORA_PNGSUITE) + "/" + name; }

std::string testName(const testing::TestParamInfo<std::string>& info) {
    return info.param.substr(0, info.param.size() - 4);
}

// Guards the parameterised tests below against an empty or missing suite
// folder, which would otherwise pass by running nothing.
TEST(PngSuite, FolderHoldsValidAndBrokenFiles) {
    EXPECT_FALSE(suiteFiles(false).empty()) << VELMORA_PNGSUITE;
    EXPECT_FALSE(suiteFiles(true).empty()) << VELMORA_PNGSUITE;
}

class ValidSuiteFile : public testing::TestWithParam<std::string> {};

// Both decoders ignore gamma, chromaticity and colour-profile chunks and
// round 16-bit samples to the nearest 8-bit value, so the texels must agree
// exactly.
TEST_P(ValidSuiteFile, DecodesLikeLibpng) {
    const std::string path = suitePath(GetParam());
    uint32_t width = 0, height = 0;
    test::Bytes expected;
    ASSERT_TRUE(test::referenceDecode(path, width, height, expected));

    Image image;
    ASSERT_EQ(readImageFile(path.c_str(), image), D3D_OK);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    ASSERT_EQ(image.texels.size(), expected.size());
    const auto mismatch = std::mismatch(image.texels.begin(), image.texels.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == image.texels.end())
        << "first difference at byte " << (mismatch.first - image.texels.begin());
}

INSTANTIATE_TEST_SUITE_P(PngSuite, ValidSuiteFile, testing::ValuesIn(suiteFiles(false)), testName);

class BrokenSuiteFile : public testing::TestWithParam<std::string> {};

TEST_P(BrokenSuiteFile, IsRejected) {
    Image image;
    EXPECT_EQ(readImageFile(suitePath(GetParam()).c_str(), image), D3DXERR_INVALIDDATA);
    EXPECT_EQ(image.width, 0u);
    EXPECT_TRUE(image.texels.empty());
}

INSTANTIATE_TEST_SUITE_P(PngSuite, BrokenSuiteFile, testing::ValuesIn(suiteFiles(true)), testName);

}  // namespace
}  // namespace velmora::d3dx
