// The floor: the same window and frame as color-and-shading, with raw Xlib and
// GLX and no toolkit, as the least any program can cost on the same X server
// and OpenGL library. It is the benchmark's reference, not a second product:
// s toggles the shading, Escape quits, and it redraws on exposure, on a change
// of size and after s, double-buffered like the real thing. Its title, window
// and frame come from the tests' statement of the program (contract.h), so it
// draws what they check the program draws.
#include "contract.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        return 1;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    if (visual == nullptr) {
        return 1;
    }
    const Window root = RootWindow(dpy, visual->screen);
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(dpy, root, visual->visual, AllocNone);
    wa.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask;
    const Window window =
        XCreateWindow(dpy, root, harness::kWindowX, harness::kWindowY, harness::kWindowWidth,
                      harness::kWindowHeight, 0, visual->depth, InputOutput, visual->visual,
                      CWColormap | CWEventMask, &wa);
    XStoreName(dpy, window, harness::kTitle);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    XSetWMNormalHints(dpy, window, &hints);
    XMapWindow(dpy, window);

    GLXContext context = glXCreateContext(dpy, visual, nullptr, True);
    glXMakeCurrent(dpy, window, context);
    const auto grey = static_cast<GLfloat>(harness::kClearGrey);
    glClearColor(grey, grey, grey, 0.0F);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_FLAT);

    bool smooth = false;
    for (;;) {
        // Handle everything that is waiting, then draw at most once.
        bool redraw = false;
        do {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == Expose) {
                redraw = true;
            } else if (event.type == ConfigureNotify) {
                glViewport(0, 0, event.xconfigure.width, event.xconfigure.height);
                redraw = true;
            } else if (event.type == KeyPress) {
                char text[4];
                const int n = XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr);
                if (n == 1 && text[0] == 27) {
                    std::exit(1);
                }
                if (n == 1 && text[0] == 's') {
                    smooth = !smooth;
                    glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
                    redraw = true;
                }
            }
        } while (XPending(dpy) > 0);
        if (redraw) {
            glClear(GL_COLOR_BUFFER_BIT);
            glBegin(GL_TRIANGLES);
            for (const harness::Corner& c : harness::kTriangle) {
                glColor3ub(static_cast<GLubyte>(c.colour.r), static_cast<GLubyte>(c.colour.g),
                           static_cast<GLubyte>(c.colour.b));
                glVertex3d(c.x, c.y, 0.0);
            }
            glEnd();
            glXSwapBuffers(dpy, window);
        }
    }
}
