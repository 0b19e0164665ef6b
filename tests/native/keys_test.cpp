// The keyboard: every key of contract.h that changes the picture, stepped
// through its values and back (KeyRow), and in bursts (KeyBurst); Escape
// quits; everything else is ignored; and closing the window through the
// window manager.
#include "harness.h"

#include <optional>
#include <string>
#include <vector>

using namespace harness;

// A key whose effect is a field of the scene: each press gives the picture
// the scene model (scene.h) makes of the one before, a picture it did not
// show before the press, and after as many presses as the field has values
// (kKeys in contract.h) the first one again, pixel for pixel; in either
// shading, and in full screen, which it leaves as it is.
class KeyRow : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyRow, StepsThePictureThroughItsValuesAndBack)
{
    const ProgramKey& key = GetParam().key;
    const From from = GetParam().from;
    ASSERT_GT(key.values, 1) << "the key " << key.label << " of kKeys (" << kContractFile
                             << ") must bring its field back after two presses or more";
    TempDir home;
    XServer x;
    std::optional<WindowManager> wm;
    if (from == From::FullScreen) {
        wm.emplace(x, home);
    }
    App app(x, home);
    Scene scene;
    ASSERT_TRUE(app.waitForScene(scene));
    if (from == From::Smooth) {
        app.press(programKey(kShadingKey).key);
        scene = scene.pressed(programKey(kShadingKey));
        ASSERT_TRUE(app.waitForScene(scene));
    }
    if (from == From::FullScreen) {
        app.press(kFullScreenKey);
        ASSERT_TRUE(waitUntil([&] { return app.coversScreen(); }))
            << "client area is " << app.client().str();
        ASSERT_TRUE(app.coverAndUncover(scene));
    }
    const Scene first = scene;
    const Frame before = app.grab();

    for (int press = 1; press <= key.values; ++press) {
        SCOPED_TRACE("the key " + std::string(key.label) + ", press " + std::to_string(press) +
                     " of " + std::to_string(key.values) + " (kKeys, " + kContractFile + ")");
        const Scene next = scene.pressed(key);
        ASSERT_EQ(next == first, press == key.values)
            << "the scene model (Scene::pressed, tests/harness/scene.h) brings the field back "
               "after another number of presses than kKeys says";
        ASSERT_TRUE(sceneMismatch(app.grab(), next).has_value())
            << "the scene model makes the " << next.name() << " scene look as the " << scene.name()
            << " one, so the press could show nothing";
        app.press(key.key);
        scene = next;
        ASSERT_TRUE(app.waitForScene(scene));
    }
    EXPECT_TRUE(waitUntil([&] { return app.grab() == before; }))
        << "the last press should give back the first frame pixel for pixel; frame saved as "
        << app.grab().save("back");
    if (from == From::FullScreen) {
        EXPECT_TRUE(app.fullScreenState()) << "the key left full screen";
        app.press(kFullScreenKey);
        EXPECT_TRUE(waitUntil([&] { return app.inNormalWindow(); }))
            << "client area is " << app.client().str() << ", frame " << app.frame().str();
        EXPECT_TRUE(app.waitForScene(scene));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyRow, ::testing::ValuesIn(keyCases(&Key::x11)),
                         [](const auto& info) { return caseName(info.param); });

// Each press steps the field once, however quickly they come.
struct Burst {
    ProgramKey key;
    int presses;
};

class KeyBurst : public ProgramTestWithParam<Burst> {};

TEST_P(KeyBurst, EndsInTheSceneOfItsCount)
{
    const Burst& burst = GetParam();
    Scene scene;
    for (int i = 0; i < burst.presses; ++i) {
        app.press(burst.key.key);
        scene = scene.pressed(burst.key);
    }
    EXPECT_TRUE(app.settle(scene)) << burst.presses << " presses of " << burst.key.label;
}

// Each key of kKeys that changes the picture, pressed so many times.
std::vector<Burst> bursts()
{
    std::vector<Burst> all;
    for (const KeyCase& c : keyCases(&Key::x11)) {
        if (c.from == From::Flat) {
            for (const int presses : {2, 3, 40, 41}) {
                all.push_back({c.key, presses});
            }
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Presses, KeyBurst, ::testing::ValuesIn(bursts()), [](const auto& info) {
    return std::string(info.param.key.key.name) + "_" + std::to_string(info.param.presses);
});

namespace {

// Every ignored key of contract.h that the X suites press.
std::vector<Key> ignoredXKeys()
{
    std::vector<Key> keys;
    for (const Key& k : kIgnoredKeys) {
        if (*k.x11 != '\0') {
            keys.push_back(k);
        }
    }
    return keys;
}

}  // namespace

class IgnoredKeys : public ProgramTestWithParam<Key> {};

// The key is followed by an s; if the key did nothing, the window shows
// exactly what one s does to the first frame, at the same place and size.
TEST_P(IgnoredKeys, ChangeNeitherShadingNorGeometry)
{
    app.press(GetParam());
    app.press(kShadingKey);
    EXPECT_TRUE(app.waitForScene(Shading::Smooth));
    EXPECT_TRUE(app.inNormalWindow())
        << "client area is " << app.client().str() << ", frame " << app.frame().str();
    EXPECT_TRUE(app.settle(Shading::Smooth));
}

INSTANTIATE_TEST_SUITE_P(Keys, IgnoredKeys, ::testing::ValuesIn(ignoredXKeys()),
                         [](const auto& info) { return std::string(info.param.name); });

// Escape ends the program at once, also in full screen (under a window
// manager, where full screen is real).
class EscapeKey : public ::testing::TestWithParam<bool> {};

TEST_P(EscapeKey, EndsTheProgramWithStatus1)
{
    const bool fullScreen = GetParam();
    TempDir home;
    XServer x;
    std::optional<WindowManager> wm;
    if (fullScreen) {
        wm.emplace(x, home);
    }
    App app(x, home);
    if (fullScreen) {
        app.press(kFullScreenKey);
        ASSERT_TRUE(waitUntil([&] { return app.fullScreenState(); }));
    }
    ASSERT_TRUE(app.waitForScene(Shading::Flat));

    app.press(kQuitKey);
    EXPECT_TRUE(exitedWith(app.process().waitExit(), kQuitStatus)) << app.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Where, EscapeKey, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FullScreen" : "Window"; });

TEST(CloseWindow, ThroughTheWindowManagerEndsWithStatus0)
{
    TempDir home;
    XServer x;
    WindowManager wm(x, home);
    App app(x, home);
    ASSERT_TRUE(app.waitForScene(Shading::Flat));

    app.closeThroughWindowManager();
    EXPECT_TRUE(exitedWith(app.process().waitExit(), 0)) << app.errorOutput();
}
