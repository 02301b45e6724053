// Asks a window politely to close, as a window manager's Close button does:
// a WM_DELETE_WINDOW message to every top-level window with the given name.
// Usage: x_close_window NAME. Status 0 when a window got the message, 1 when
// none was found, 2 without a display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

int close_named(Display *d, Window w, const char *name, Atom protocols, Atom del) {
    int sent = 0;
    char *title = nullptr;
    if (XFetchName(d, w, &title) && title) {
        if (std::strcmp(title, name) == 0) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(del);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &e);
            sent = 1;
        }
        XFree(title);
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) sent += close_named(d, children[i], name, protocols, del);
        if (children) XFree(children);
    }
    return sent;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_close_window NAME\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x_close_window: no display\n");
        return 2;
    }
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    const int sent = close_named(d, DefaultRootWindow(d), argv[1], protocols, del);
    XSync(d, False);
    XCloseDisplay(d);
    return sent ? 0 : 1;
}
