// What the program promises, as every suite checks it: its title, its window,
// its colours and triangle, the keys it answers (with what each does to the
// picture) and the keys it ignores, with their X, Windows and browser names. Each fact is written
// here once for the tests, the benchmark's floor (bench/floor.cpp) and the fresh-system check
// (read-window --check); src/main.cpp and the page state them for themselves.
// Plain values only, so that anything can include it.
#pragma once

#include <ostream>
#include <string>

namespace harness {

// Where these facts are kept, for the messages of tests that find the program
// saying otherwise.
constexpr const char* kContractFile = "tests/harness/contract.h";

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
    bool near(const Rgb& o, int tolerance) const;
    std::string str() const;
};
// How GoogleTest prints a colour in a failed assertion: "(255, 0, 0)".
inline void PrintTo(const Rgb& c, std::ostream* out)
{
    *out << c.str();
}

// A colour channel as OpenGL gives it to an 8-bit screen.
constexpr int level(double f)
{
    return static_cast<int>(255.0 * f + 0.5);
}

constexpr const char* kTitle = "08 - Color and Shading";

// The normal window: its client area at (50, 50) with no window manager, and
// the frame's corner there under one.
constexpr int kWindowX = 50;
constexpr int kWindowY = 50;
constexpr int kWindowWidth = 500;
constexpr int kWindowHeight = 500;

// glClearColor's grey, and what it is on screen.
constexpr double kClearGrey = 0.93;
constexpr Rgb kBackground{level(kClearGrey), level(kClearGrey), level(kClearGrey)};
// The two corners' colours that the tests name: the flat triangle's blue, and
// the red of the lesson's exercise that draws red last.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr int kTolerance = 3;  // per channel, out of 255

// The triangle in the unit square that fills the window, corner by corner in
// the order drawn, red, green and blue; flat shading gives it the last
// corner's colour.
struct Corner {
    double x;
    double y;
    Rgb colour;
};
constexpr Corner kTriangle[3] = {
    {0.25, 0.25, kRed}, {0.75, 0.25, Rgb{0, 255, 0}}, {0.25, 0.75, kBlue}};
constexpr Rgb kFlatColour = kTriangle[2].colour;

// Keys as a user presses them, in each platform's words: the X keysym's name
// (for XStringToKeysym; the Windows build under Wine gets the same X keys),
// the Windows virtual key, and the browser's KeyboardEvent.code with its
// modifiers as the web driver spells them ("Shift+KeyS"). An empty name: that
// suite does not press it.
enum Modifier : unsigned { NoModifier = 0, Shift = 1, CapsLock = 2, Control = 4, Alt = 8 };

struct Key {
    const char* name;  // as the tests name their cases
    const char* x11;
    unsigned modifiers;  // with x11
    const char* windows;
    const char* browser;
};
// How GoogleTest prints a key, as a failed case of a table of keys names it.
inline void PrintTo(const Key& k, std::ostream* out)
{
    *out << k.name;
}

// The keys the program answers.
constexpr Key kShadingKey{"S", "s", NoModifier, "VK_S", "KeyS"};
constexpr Key kFullScreenKey{"F1", "F1", NoModifier, "VK_F1", "F1"};
constexpr Key kQuitKey{"Escape", "Escape", NoModifier, "VK_ESCAPE", "Escape"};
// The exit status that Escape ends the program with.
constexpr int kQuitStatus = 1;

// The state of the picture that a key changes: a field of the scene model
// (Scene in tests/harness/scene.h), which steps it to its next value. Nothing:
// the key changes no field of the picture (F1 changes the window, Escape ends
// the program), and has tests of its own.
enum class Field { Nothing, Shading };

// A key the program answers, as every suite tests it and the docs and the page
// name it: its names on each platform; its name for people (the page's
// KeyboardEvent.key, the first column of README.md's table of keys); the words
// after that name in the page's line of the keys (#keys) and on its button;
// and what it does to the picture, the field it steps and how many presses
// bring that field back to where it was.
struct ProgramKey {
    Key key;
    const char* label;   // "s", as the page and README.md name it
    const char* does;    // in the keys line: "s flat or smooth shading"
    const char* button;  // on its button, after the key: "s smooth shading"
    Field field;
    int values;  // presses that bring the field back; 0 with Field::Nothing
};
inline void PrintTo(const ProgramKey& k, std::ostream* out)
{
    *out << k.label;
}

// Every key the program answers, in the order the page and the docs list them.
constexpr ProgramKey kKeys[] = {
    {kShadingKey, "s", "flat or smooth shading", "smooth shading", Field::Shading, 2},
    {kFullScreenKey, "F1", "full screen", "full screen", Field::Nothing, 0},
    {kQuitKey, "Escape", "end the program", "end", Field::Nothing, 0},
};

// Keys that must change nothing. X GLUT reports Alt+s as an s (with a modifier
// the program does not ask about), so the X suites leave it out; the browser
// keeps F3, F4 and F6 to F10 for itself, so the page's suite leaves those out.
// "caps-lock S" is Caps Lock on with s: the character S without Shift.
constexpr Key kIgnoredKeys[] = {
    {"ShiftS", "s", Shift, "VK_S", "Shift+KeyS"},
    {"CapsLockS", "s", CapsLock, "VK_S", "caps-lock S"},
    {"ControlS", "s", Control, "VK_S", "Control+KeyS"},
    {"AltS", "", NoModifier, "VK_S", "Alt+KeyS"},
    {"Left", "Left", NoModifier, "VK_LEFT", "ArrowLeft"},
    {"Right", "Right", NoModifier, "VK_RIGHT", "ArrowRight"},
    {"Up", "Up", NoModifier, "VK_UP", "ArrowUp"},
    {"Down", "Down", NoModifier, "VK_DOWN", "ArrowDown"},
    {"Home", "Home", NoModifier, "VK_HOME", "Home"},
    {"End", "End", NoModifier, "VK_END", "End"},
    {"PageUp", "Prior", NoModifier, "VK_PRIOR", "PageUp"},
    {"PageDown", "Next", NoModifier, "VK_NEXT", "PageDown"},
    {"Insert", "Insert", NoModifier, "VK_INSERT", "Insert"},
    {"F2", "F2", NoModifier, "VK_F2", "F2"},
    {"F3", "F3", NoModifier, "VK_F3", ""},
    {"F4", "F4", NoModifier, "VK_F4", ""},
    {"F5", "F5", NoModifier, "VK_F5", "F5"},
    {"F6", "F6", NoModifier, "VK_F6", ""},
    {"F7", "F7", NoModifier, "VK_F7", ""},
    {"F8", "F8", NoModifier, "VK_F8", ""},
    {"F9", "F9", NoModifier, "VK_F9", ""},
    {"F10", "F10", NoModifier, "VK_F10", ""},
    {"F11", "F11", NoModifier, "VK_F11", "F11"},
    {"F12", "F12", NoModifier, "VK_F12", "F12"},
    {"A", "a", NoModifier, "VK_A", "KeyA"},
    {"D", "d", NoModifier, "VK_D", "KeyD"},
    {"Q", "q", NoModifier, "VK_Q", "KeyQ"},
    {"Digit0", "0", NoModifier, "VK_0", "Digit0"},
    {"Digit1", "1", NoModifier, "VK_1", "Digit1"},
    {"Space", "space", NoModifier, "VK_SPACE", "Space"},
    {"Return", "Return", NoModifier, "VK_RETURN", "Enter"},
    {"Tab", "Tab", NoModifier, "VK_TAB", "Tab"},
    {"Backspace", "BackSpace", NoModifier, "VK_BACK", "Backspace"},
    {"Delete", "Delete", NoModifier, "VK_DELETE", "Delete"},
};

}  // namespace harness
