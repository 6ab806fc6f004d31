/* Prints one line "bell" for every bell rung on the X display: the system's
   default beep of a Windows program under Wine rings the X bell. */
#include <X11/XKBlib.h>
#include <stdio.h>

int main(void) {
    int event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0, reason = 0;
    Display* display = XkbOpenDisplay(NULL, &event, &error, &major, &minor, &reason);
    if (!display) {
        fprintf(stderr, "bellwatch: cannot open the display (%d)\n", reason);
        return 2;
    }
    (void)opcode;
    XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    setvbuf(stdout, NULL, _IONBF, 0);
    printf("ready\n");
    for (;;) {
        XEvent received;
        XNextEvent(display, &received);
        if (received.type == event && ((XkbEvent*)&received)->any.xkb_type == XkbBellNotify) printf("bell\n");
    }
}
