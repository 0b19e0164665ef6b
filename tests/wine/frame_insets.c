/* Prints the frame that Windows puts around a window of GLUT's style
 * (WS_OVERLAPPEDWINDOW): its left, top, right and bottom widths in pixels.
 * The tests read them to find the Windows frame around the drawable area. */
#include <stdio.h>
#include <windows.h>

int main(void)
{
    RECT r = {0, 0, 0, 0};
    if (!AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0)) {
        return 1;
    }
    printf("%ld %ld %ld %ld\n", -r.left, -r.top, r.right, r.bottom);
    return 0;
}
