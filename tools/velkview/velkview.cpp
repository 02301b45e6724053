// velkview: opens the game window through the platform layer and prints the
// display modes, input devices, axes and every input event with its code,
// name, state and time. Escape ends it.
//
//   velkview [--fullscreen WxH] [--size WxH]
#include "platform/velk_device.h"
#include "platform/velk_input.h"
#include "platform/velk_time.h"
#include "platform/velk_window.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The trailing %c catches leftovers: "640x480" converts two values and passes, while "640x480p"
// converts three and is refused. Zero is accepted for either side, and 16384 is the upper limit.
// The outputs may already be overwritten when this returns false, so a caller must not go on with
// them; main exits in that case.
bool parse_size(const char *text, int *w, int *h) {
    char tail = 0;
    return text && std::sscanf(text, "%dx%d%c", w, h, &tail) == 2 && *w >= 0 && *h >= 0 &&
           *w <= 16384 && *h <= 16384;
}

void print_event(VelkWindow *window, int code, int pressed, int s, int us) {
    const char *name = velk_code_name(window, code);
    char character[16] = "";
    // Codes 0 to 255 also get a character column: 65 adds " 'A'", while 10, which would break the
    // line, adds " char 10". Higher codes leave the column empty.
    if (code >= 0 && code <= 255) {
        if (code >= 32 && code < 127)
            std::snprintf(character, sizeof character, " '%c'", code);
        else
            std::snprintf(character, sizeof character, " char %d", code);
    }
    std::printf("event 0x%x %s%s %s %d.%06d\n", code, name ? name : "-", character,
                pressed ? "pressed" : "released", s, us);
}

} // namespace

int main(int argc, char **argv) {
    int width = 640, height = 480, flags = 24;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fullscreen") == 0 && i + 1 < argc &&
            parse_size(argv[i + 1], &width, &height)) {
            flags |= VELK_OPEN_FULLSCREEN;
            ++i;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
                   parse_size(argv[i + 1], &width, &height)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: velkview [--fullscreen WxH] [--size WxH]\n");
            return 2;
        }
    }
    // Line buffering lets each event show up at once even when stdout is a pipe or file. It has to
    // be set before anything is written to stdout.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The mode list has no count; an entry with width 0 ends it.
    for (const VelkDisplayMode *m = velk_display_modes(); m && m->width; ++m)
        std::printf("mode %dx%dx%d\n", m->width, m->height, m->bits);

    VelkWindow *window = velk_gl_window_open("velkview", width, height, flags, 0, 16, 0, 0);
    if (!window) {
        std::fprintf(stderr, "velkview: Can't create window!\n");
        return 1;
    }

    // Every device's buttons are bound, so their presses print.
    for (VelkDevice *d = velk_device_list(window); d; d = d->next) {
        std::printf("device %s id 0x%x axes %d buttons %d\n", d->name, d->id, d->axis_count,
                    d->button_count);
        for (int b = 0; b < d->button_count && b < 256; ++b) {
            char name[128];
            // The name is cut to 100 characters so that the suffix, at most " button 255", still
            // fits in the buffer.
            std::snprintf(name, sizeof name, "%.100s button %d", d->name, b);
            int code = 0;
            velk_code_from_name(window, &code, name);
        }
    }
    // These three run in parallel: index i means the same axis in each, so add to them together.
    // Axes that fail to open are listed but not entered here.
    std::vector<VelkAxis *> axes;
    std::vector<const char *> axis_names;
    std::vector<int> last;
    for (const char *const *n = velk_axis_names(window); *n; ++n) {
        std::printf("axis %s\n", *n);
        if (VelkAxis *a = velk_axis_open(window, *n)) {
            axes.push_back(a);
            axis_names.push_back(*n);
            // Starting from the current reading means that only later movement is printed, not the
            // resting position.
            last.push_back(velk_axis_read(a));
        }
    }

    bool running = true, drawing = false;
    while (running) {
        VelkFrameInfo *f = velk_gl_frame_begin(window);
        // No frame means nothing may be drawn this round, but events and axes are still polled
        // below. The drawing flag limits the messages to the moments when frames start or stop.
        if (f) {
            if (!drawing) std::printf("frames %dx%d\n", f->width, f->height);
            drawing = true;
            glViewport(0, 0, f->width, f->height);
            glClearColor(0.196078f, 0.6f, 0.8f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (!velk_gl_frame_end(window)) break;
        } else {
            if (drawing) std::printf("frames stopped\n");
            drawing = false;
            velk_sleep(0, 10000);
        }
        int code = 0, pressed = 0, s = 0, us = 0;
        while (velk_event_get_timed(window, &code, &pressed, &s, &us)) {
            print_event(window, code, pressed, s, us);
            // Clearing the flag does not leave at once: the rest of the queue is still printed and
            // the axes are read once more.
            if (code == VELK_CODE_KEY + 0x01 && pressed) running = false;
        }
        for (size_t i = 0; i < axes.size(); ++i) {
            const int v = velk_axis_read(axes[i]);
            // The comparison is with the last printed value, not the last reading, so slow drift
            // adds up: from 0, a reading of 1500 is silent and 2100 prints and becomes the new
            // base.
            if (v - last[i] > 2000 || last[i] - v > 2000) {
                std::printf("axis %s %d\n", axis_names[i], v);
                last[i] = v;
            }
        }
        velk_sleep(0, 5000);
    }
    // Axes were opened through the window, so they are closed before it.
    for (VelkAxis *a : axes)
        velk_axis_close(a);
    velk_gl_window_close(window);
    return 0;
}
