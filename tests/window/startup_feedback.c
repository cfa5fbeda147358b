// What a desktop launcher does around a launch, on the X display of the environment:
//   startup_feedback time             prints the X server's current time (a fresh user action)
//   startup_feedback new ID NAME      announces a launch's startup feedback, as a launcher does
//   startup_feedback watch            prints each startup-notification message, one a line
//   startup_feedback window TITLE     shows a plain window with that title until killed, which
//                                     records the time of each click in it as toolkits do
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Window plain_window(Display* display, const char* title) {
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 50, 50, 400, 300,
                                        0, BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, title);
    XSelectInput(display, window, PropertyChangeMask | ButtonPressMask);
    return window;
}

static int print_time(Display* display) {
    Window window = plain_window(display, "startup-feedback-clock");
    Atom atom = XInternAtom(display, "VQ_TEST_CLOCK", False);
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeReplace,
                    (const unsigned char*)"t", 1);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == atom) {
            printf("%lu\n", event.xproperty.time);
            return 0;
        }
    }
}

// The message in 20-byte pieces to the root window, the first of type _BEGIN.
static int announce(Display* display, const char* id, const char* name) {
    char text[1024];
    snprintf(text, sizeof text, "new: ID=\"%s\" NAME=\"%s\" SCREEN=%d", id, name,
             DefaultScreen(display));
    const size_t length = strlen(text) + 1;
    Window sender = plain_window(display, "startup-feedback-sender");
    Window root = DefaultRootWindow(display);
    Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    for (size_t at = 0; at < length; at += 20) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = sender;
        event.xclient.message_type = at == 0 ? begin : more;
        event.xclient.format = 8;
        memcpy(event.xclient.data.b, text + at, length - at < 20 ? length - at : 20);
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    XSync(display, False);
    return 0;
}

static _Noreturn void watch(Display* display) {
    Window root = DefaultRootWindow(display);
    Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    XSelectInput(display, root, PropertyChangeMask);
    printf("watching\n");
    fflush(stdout);
    // Messages of different senders may interleave; a few at a time is all a test makes.
    struct {
        Window sender;
        char text[4096];
        size_t length;
    } pending[16];
    memset(pending, 0, sizeof pending);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.format != 8 ||
            (event.xclient.message_type != begin && event.xclient.message_type != more))
            continue;
        int slot = -1;
        for (int i = 0; i < 16 && slot < 0; ++i) {
            if (pending[i].sender == event.xclient.window)
                slot = i;
        }
        for (int i = 0; i < 16 && slot < 0; ++i) {
            if (pending[i].sender == 0)
                slot = i;
        }
        if (slot < 0)
            continue;
        if (event.xclient.message_type == begin)
            pending[slot].length = 0;
        pending[slot].sender = event.xclient.window;
        for (int i = 0; i < 20; ++i) {
            const char c = event.xclient.data.b[i];
            if (c == '\0') {
                pending[slot].text[pending[slot].length] = '\0';
                printf("%s\n", pending[slot].text);
                fflush(stdout);
                pending[slot].sender = 0;
                pending[slot].length = 0;
                break;
            }
            if (pending[slot].length + 1 < sizeof pending[slot].text)
                pending[slot].text[pending[slot].length++] = c;
        }
    }
}

// As a toolkit does, the window tells the window manager the time of the user's last action in
// it (a click), by which focus requests of other windows are judged.
static _Noreturn void show_window(Display* display, const char* title) {
    Window window = plain_window(display, title);
    Atom user_time = XInternAtom(display, "_NET_WM_USER_TIME", False);
    XMapWindow(display, window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ButtonPress) {
            const unsigned long time = event.xbutton.time;
            XChangeProperty(display, window, user_time, XA_CARDINAL, 32, PropModeReplace,
                            (const unsigned char*)&time, 1);
            XFlush(display);
        }
    }
}

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "startup_feedback: no display\n");
        return 1;
    }
    if (argc == 2 && strcmp(argv[1], "time") == 0)
        return print_time(display);
    if (argc == 4 && strcmp(argv[1], "new") == 0)
        return announce(display, argv[2], argv[3]);
    if (argc == 2 && strcmp(argv[1], "watch") == 0)
        watch(display);
    if (argc == 3 && strcmp(argv[1], "window") == 0)
        show_window(display, argv[2]);
    fprintf(stderr, "usage: startup_feedback time | new ID NAME | watch | window TITLE\n");
    return 2;
}
