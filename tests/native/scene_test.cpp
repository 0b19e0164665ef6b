// The suite's model of the frame, checked against what the picture must show,
// so that the model and the program cannot be wrong in the same way unseen.
#include "harness.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

using namespace harness;

namespace {

struct Point {
    const char* where;
    Scene scene;     // a Shading, where that is all there is to say
    int w, h, x, y;  // pixel (x, y) from the lower-left of a w x h window
    std::optional<Rgb> colour;
};

}  // namespace

class SceneModel : public ::testing::TestWithParam<Point> {};

TEST_P(SceneModel, GivesTheColourThePictureMustShow)
{
    const Point& p = GetParam();
    const auto got = expectedColour(p.scene, p.w, p.h, p.x, p.y, 2.0);
    ASSERT_EQ(got.has_value(), p.colour.has_value()) << p.where;
    if (got) {
        EXPECT_TRUE(got->near(*p.colour, 6)) << p.where << ": " << got->str();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, SceneModel,
    ::testing::Values(
        // Red at the right angle (lower left), green at the lower right, blue
        // at the upper left; the long edge runs from green to blue.
        Point{"right angle", Shading::Smooth, 500, 500, 128, 128, Rgb{249, 3, 3}},
        Point{"lower right", Shading::Smooth, 500, 500, 360, 130, Rgb{9, 240, 6}},
        Point{"upper left", Shading::Smooth, 500, 500, 130, 360, Rgb{9, 6, 240}},
        Point{"middle of the long edge", Shading::Smooth, 500, 500, 248, 248, Rgb{2, 126, 126}},
        Point{"flat inside", Shading::Flat, 500, 500, 200, 200, kBlue},
        Point{"outside, upper right", Shading::Flat, 500, 500, 400, 400, kBackground},
        Point{"outside, below", Shading::Smooth, 500, 500, 200, 100, kBackground},
        Point{"on the left edge", Shading::Flat, 500, 500, 125, 200, std::nullopt},
        // A wide window stretches the triangle: the unit square fills it.
        Point{"stretched, inside", Shading::Flat, 800, 300, 300, 100, kBlue},
        Point{"stretched, outside", Shading::Flat, 800, 300, 100, 100, kBackground}),
    [](const auto& info) {
        std::string name = info.param.where;
        name.erase(std::remove_if(name.begin(), name.end(),
                                  [](unsigned char c) { return std::isalnum(c) == 0; }),
                   name.end());
        return name;
    });
