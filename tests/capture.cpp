// Draws the README's pictures with the real program: its 500 x 500 client area
// right after start (flat) and after one s (smooth), as PNG files in DIR.
//   capture DIR        (docs/capture.sh runs it)
#include "harness.h"

#include <exception>
#include <iostream>
#include <string>

using namespace harness;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: capture DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    try {
        TempDir home;
        XServer x;
        App app(x, home);
        for (const Shading s : {Shading::Flat, Shading::Smooth}) {
            if (s == Shading::Smooth) {
                app.press(XK_s);
            }
            const auto shown = app.waitForScene(s);
            const std::string path = dir + "/" + name(s) + ".png";
            if (!shown || !app.grab().write(path)) {
                std::cerr << "capture: no " << name(s) << " picture: " << shown.message() << "\n";
                return 1;
            }
            std::cout << path << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "capture: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
