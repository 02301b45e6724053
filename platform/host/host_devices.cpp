/*
 * Turns SDL mouse and joystick events into device records with axes and buttons that the input
 * layer reads through a table of operations. A roll call creates the devices, and
 * host_devices_event then stores axis values at once but puts button changes into a small ring per
 * device. Polling a device empties its ring, drops changes that alter nothing and pushes the rest,
 * with their times, onto the window's queue. Both sides hold the window's event_mutex while they
 * touch this state. The cursor is a simpler device that asks SDL for its position on each read.
 */
#include "platform/host/host_devices.h"

#include "platform/host/host_clock.h"
#include "platform/velk_device.h"
#include "platform/velk_input.h"
#include "platform/velk_log.h"
#include "platform/velk_window_record.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kBufferSize = 25; // button changes kept between polls
constexpr int kMaxAxes = 100;
constexpr int kMaxButtons = 500;
constexpr int kMouseAxes = 3;    // x, y, wheel
constexpr int kMouseButtons = 5; // left, right, middle, X1, X2

struct ButtonChange {
    int index;
    int value;
    uint32_t ms; // platform clock, milliseconds mod 2^32
};

} // namespace

// A device's SDL side and its ring of waiting button changes: head is the oldest entry, and the
// next one goes to (head + count) % kBufferSize. An opened joystick belongs to this record until
// velk_di_destroy closes it.
struct HostJoystick {
    SDL_Joystick *joystick; // null for the mouse
    SDL_JoystickID instance;
    ButtonChange buffer[kBufferSize];
    int head, count;
};

namespace {

// Shared by all windows: the joystick subsystem is tried once, and its outcome holds for every
// later roll call.
struct DevicesState {
    bool joysticks_tried = false;
    bool joysticks_ready = false;
    bool clock_synced = false;
    int64_t stamp_offset_ms = 0; // platform clock minus SDL ticks
};

DevicesState g_devices;

uint32_t stamp_ms(uint32_t sdl_stamp) { return static_cast<uint32_t>(host_sdl_stamp_ms(sdl_stamp)); }

// The record and its name share one zeroed block, so freeing the device frees the name too. Null
// when memory is short.
VelkDevice *device_alloc(const char *name, int axes, int buttons) {
    const size_t n = std::strlen(name) + 1;
    VelkDevice *d = static_cast<VelkDevice *>(std::calloc(1, sizeof(VelkDevice) + n));
    if (!d) return nullptr;
    char *stored = reinterpret_cast<char *>(d + 1);
    std::memcpy(stored, name, n);
    d->name = stored;
    d->axis_count = axes;
    d->button_count = buttons;
    return d;
}

// ---- the cursor

int cursor_open(VelkDevice *) {
    return 1;
}
void cursor_close(VelkDevice *) {}
void cursor_poll(VelkDevice *) {}
// The position inside the window, read directly and without a buffer; every axis but 1 gives x.
int cursor_read(VelkDevice *, int axis) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return axis == 1 ? y : x;
}
void cursor_destroy(VelkDevice *d) {
    std::free(d);
}

// ---- joysticks and the mouse

int velk_di_acquire(VelkDevice *) {
    return 1;
} // SDL devices need no acquiring
void velk_di_close(VelkDevice *) {}

// Moves the waiting button changes to the window's queue, oldest first. Events from SDL only fill
// the ring, so buttons reach the queue only through a poll or an axis read.
void velk_di_poll(VelkDevice *d) {
    VelkWindow *w = d->window;
    std::lock_guard lock(w->event_mutex);
    HostJoystick *h = d->host;
    const int64_t now = host_clock_ms();
    while (h->count > 0) {
        const ButtonChange c = h->buffer[h->head];
        h->head = (h->head + 1) % kBufferSize;
        --h->count;
        const unsigned char value = c.value ? 1 : 0;
        // Skips a button beyond the device's count and a change to the state already held, so a
        // repeated press is not reported twice.
        if (c.index < 0 || c.index >= d->button_count || d->button_states[c.index] == value)
            continue;
        d->button_states[c.index] = value;
        const uint32_t t = velk_di_stamp(d, c.ms, static_cast<uint32_t>(now));
        // Widens the 32-bit stamp by its distance from now, which stays right when the low half
        // wraps. If now is 4294967301, its low half is 5; a stamp of 4294967290 is then 11 behind,
        // not far ahead. A stamp later than now would land some 49 days back.
        const int64_t t64 = now - static_cast<int64_t>(static_cast<uint32_t>(now) - t);
        // The time goes in as seconds and microseconds: 12345 ms becomes 12 and 345000.
        velk_queue_push(&w->queue, d->id | c.index, value, static_cast<int>(t64 / 1000),
                        static_cast<int>(t64 % 1000) * 1000);
    }
}

int velk_di_read_axis(VelkDevice *d, int axis) {
    // The poll takes and releases the mutex itself, so it must finish before the lock below.
    velk_di_poll(d);
    std::lock_guard lock(d->window->event_mutex);
    if (axis < 0 || axis >= d->axis_count) return 0;
    const int v = d->axis_values[axis];
    // Relative motion is handed out once: moves of 3 and 4 read as 7, and the next read gives 0.
    // Joystick axes keep their position.
    if (d->relative) d->axis_values[axis] = 0;
    return v;
}

void velk_di_destroy(VelkDevice *d) {
    // Logged first, as the name lies in the block freed last.
    velk_log("Killing %s\n", d->name);
    if (d->stamp_adjust > 0) velk_log("Timestamp adjustment was %d\n", d->stamp_adjust);
    if (d->host && d->host->joystick) SDL_JoystickClose(d->host->joystick);
    std::free(d->host);
    std::free(d->axis_values);
    std::free(d->button_states);
    std::free(d);
}

// A device kind's six operations, in the record's order.
struct Operations {
    int (*open_buttons)(VelkDevice *);
    int (*open_axes)(VelkDevice *);
    void (*close)(VelkDevice *);
    int (*read_axis)(VelkDevice *, int);
    void (*poll_events)(VelkDevice *);
    void (*destroy)(VelkDevice *);
};

constexpr Operations kCursorOperations = {cursor_open, cursor_open, cursor_close,
                                          cursor_read, cursor_poll, cursor_destroy};
constexpr Operations kJoystickOperations = {velk_di_acquire,   velk_di_acquire, velk_di_close,
                                            velk_di_read_axis, velk_di_poll,    velk_di_destroy};

void set_operations(VelkDevice *d, const Operations &o) {
    d->open_buttons = o.open_buttons;
    d->open_axes = o.open_axes;
    d->close = o.close;
    d->read_axis = o.read_axis;
    d->poll_events = o.poll_events;
    d->destroy = o.destroy;
}

// The caller must hold event_mutex. The stamp is converted here, so the ring holds platform times.
void buffer_change(VelkDevice *d, int index, int value, uint32_t sdl_stamp) {
    HostJoystick *h = d->host;
    if (h->count >= kBufferSize) return; // a full buffer keeps the older changes
    h->buffer[(h->head + h->count) % kBufferSize] = ButtonChange{index, value, stamp_ms(sdl_stamp)};
    ++h->count;
}

// Events name a joystick by instance id, not by its place in the roll call. The cursor has no host
// and the mouse no joystick, so neither can match.
VelkDevice *joystick_by_instance(VelkWindow *w, SDL_JoystickID instance) {
    for (VelkDevice *d = w->devices; d; d = d->next) {
        if (d->host && d->host->joystick && d->host->instance == instance) return d;
    }
    return nullptr;
}

// The cleaned instance name, "#2", "#3" ... added while it is taken.
std::string device_name(VelkWindow *w, const char *instance_name) {
    std::string clean;
    for (const char *p = instance_name; *p; ++p) {
        // "Joystick 1" becomes "Joystick1", the form the aliases use; a dot would clash with the
        // one before axis or key.
        if (*p != ' ' && *p != '.') clean += *p;
    }
    std::string name = clean;
    // Tries the plain name first, then "Mouse#2", "Mouse#3" and so on until no device of the
    // window has it.
    for (int n = 2;; ++n) {
        bool taken = false;
        for (VelkDevice *d = w->devices; d && !taken; d = d->next)
            taken = name == d->name;
        if (!taken) return name;
        name = clean + "#" + std::to_string(n);
    }
}

// One device of the roll call: false only when memory ran out.
bool device_step(VelkWindow *w, const char *instance_name, const char *product,
                 int joystick_index) {
    velk_log("%s (%s)\n", instance_name, product);
    const std::string name = device_name(w, instance_name);
    const int id = velk_device_id(w, name.c_str());
    if (id == 0) {
        // Buttons of id 0 would be characters.
        velk_log("Can't create \"%s\"\n", name.c_str());
        return true;
    }
    SDL_Joystick *joystick = nullptr;
    int axes = kMouseAxes, buttons = kMouseButtons;
    // Index -1 means the mouse, which has no SDL joystick and keeps the fixed counts.
    if (joystick_index >= 0) {
        joystick = SDL_JoystickOpen(joystick_index);
        if (!joystick) {
            velk_log("Can't create \"%s\"\n", name.c_str());
            // A device that cannot be opened is skipped; true lets the roll call go on to the next
            // one.
            return true;
        }
        axes = SDL_JoystickNumAxes(joystick);
        buttons = SDL_JoystickNumButtons(joystick);
        if (axes < 0 || buttons < 0) {
            velk_log("Can't get device caps\n");
            SDL_JoystickClose(joystick);
            return true;
        }
        if (axes > kMaxAxes) {
            velk_log(
                "Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n",
                ("Axis " + std::to_string(kMaxAxes)).c_str());
            axes = kMaxAxes;
        }
        if (buttons > kMaxButtons) {
            velk_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called "
                     "\"%s\"\n",
                     ("Button " + std::to_string(kMaxButtons)).c_str());
            buttons = kMaxButtons;
        }
    }
    // Each allocation is tried only when the one before it succeeded, so a null states covers
    // every failure.
    VelkDevice *d = device_alloc(name.c_str(), axes, buttons);
    HostJoystick *h =
        d ? static_cast<HostJoystick *>(std::calloc(1, sizeof(HostJoystick))) : nullptr;
    // The extra element keeps the size above zero; calloc of nothing may return null, which would
    // look like lack of memory.
    int *values =
        h ? static_cast<int *>(std::calloc(static_cast<size_t>(axes) + 1, sizeof(int))) : nullptr;
    unsigned char *states =
        values ? static_cast<unsigned char *>(std::calloc(static_cast<size_t>(buttons) + 1, 1))
               : nullptr;
    if (!states) {
        velk_log("Out of memory\n");
        // Those never allocated are null, which free accepts.
        std::free(values);
        std::free(h);
        std::free(d);
        if (joystick) SDL_JoystickClose(joystick);
        return false;
    }
    h->joystick = joystick;
    h->instance = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    d->id = id;
    d->host = h;
    d->axis_values = values;
    d->button_states = states;
    // The mouse reports motion since the last read, a joystick its position.
    d->relative = joystick ? 0 : 1;
    set_operations(d, kJoystickOperations);
    velk_log("%d axes, %d keys\n", axes, buttons);
    for (int i = 0; i < axes; ++i)
        velk_log("axis %d is %s\n", i, d->relative ? "relative" : "absolute");
    if (!d->relative) {
        for (int i = 0; i < axes; ++i) {
            char axis_name[256];
            std::snprintf(axis_name, sizeof axis_name, "%.200s axis %d", d->name, i);
            velk_log("Adding axis \"%s\"\n", axis_name);
            velk_axis_name_add(w, axis_name);
        }
    }
    // Added last, once the record is complete, because events and polls find devices through this
    // list.
    velk_device_add(w, d);
    return true;
}

} // namespace

void host_devices_clock_sync() {
    // Measured only once, so all stamps share one offset.
    if (g_devices.clock_synced) return;
    g_devices.clock_synced = true;
    // Both clocks are cut to whole milliseconds, so their difference is off
    // by up to one either way: one less keeps every stamp from lying ahead.
    g_devices.stamp_offset_ms = host_clock_ms() - static_cast<int64_t>(SDL_GetTicks64()) - 1;
}

// With the platform clock at 5000 and SDL at 200 during the sync, the offset is 4799 and a stamp
// of 200 becomes 4999. Before the sync the offset is 0.
int64_t host_sdl_stamp_ms(uint32_t sdl_stamp) {
    return static_cast<int64_t>(sdl_stamp) + g_devices.stamp_offset_ms;
}

void host_devices_event(VelkWindow *w, const SDL_Event &e) {
    std::lock_guard lock(w->event_mutex);
    switch (e.type) {
    case SDL_JOYAXISMOTION:
        if (VelkDevice *d = joystick_by_instance(w, e.jaxis.which)) {
            // Axes beyond the stored count are ignored. The clamp turns SDL's -32768 into -32767,
            // so both directions reach equally far.
            if (e.jaxis.axis < d->axis_count)
                d->axis_values[e.jaxis.axis] = std::clamp<int>(e.jaxis.value, -0x7fff, 0x7fff);
        }
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (VelkDevice *d = joystick_by_instance(w, e.jbutton.which))
            buffer_change(d, e.jbutton.button, e.jbutton.state == SDL_PRESSED, e.jbutton.timestamp);
        break;
    case SDL_MOUSEMOTION:
        // Null until a roll call has found the mouse; events before that are dropped. Motion adds
        // up until the axis is read.
        if (VelkDevice *d = w->mouse_device) {
            d->axis_values[0] += e.motion.xrel;
            d->axis_values[1] += e.motion.yrel;
        }
        break;
    case SDL_MOUSEWHEEL:
        if (VelkDevice *d = w->mouse_device) d->axis_values[2] += e.wheel.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (VelkDevice *d = w->mouse_device) {
            // The order of the system mouse: left, right, middle, then X1, X2.
            int index = -1;
            switch (e.button.button) {
            case SDL_BUTTON_LEFT:
                index = 0;
                break;
            case SDL_BUTTON_RIGHT:
                index = 1;
                break;
            case SDL_BUTTON_MIDDLE:
                index = 2;
                break;
            case SDL_BUTTON_X1:
                index = 3;
                break;
            case SDL_BUTTON_X2:
                index = 4;
                break;
            default:
                break;
            }
            // Further mouse buttons keep -1 and are not reported.
            if (index >= 0)
                buffer_change(d, index, e.button.state == SDL_PRESSED, e.button.timestamp);
        }
        break;
    default:
        break;
    }
}

void velk_cursor_device_add(VelkWindow *w) {
    VelkDevice *d = device_alloc("cursor", 2, 0);
    // Without memory the window simply has no cursor device, and its aliases are not added either.
    if (!d) return;
    d->id = velk_device_id(w, "cursor");
    set_operations(d, kCursorOperations);
    velk_device_add(w, d);
    velk_alias_add("cursor-x", "cursor.axis[0]");
    velk_alias_add("cursor-y", "cursor.axis[1]");
}

// Adds the mouse and every joystick SDL lists. Returns 0 only when the joystick subsystem would
// not start; running out of memory ends the listing early but still gives 1.
int velk_di_roll_call(VelkWindow *w) {
    if (!g_devices.joysticks_tried) {
        g_devices.joysticks_tried = true;
        g_devices.joysticks_ready = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        host_devices_clock_sync();
    }
    if (!g_devices.joysticks_ready) {
        velk_log("Can't open direct input library\n");
        return 0;
    }
    velk_log("DirectInput roll call...\n");
    bool go_on = true;
    // The mouse needs a window handle; without one only joysticks are listed.
    if (w->hwnd) {
        go_on = device_step(w, "Mouse", "System mouse", -1);
        // Taken after device_step, for mouse_device alone, which host_devices_event reads under
        // the same mutex.
        std::lock_guard lock(w->event_mutex);
        if (go_on && w->devices && !w->devices->host->joystick) w->mouse_device = w->devices;
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; go_on && i < count; ++i) {
        char instance[32];
        // Named by position from 1, so the joystick aliases fit whatever the product is called.
        std::snprintf(instance, sizeof instance, "Joystick %d", i + 1);
        const char *product = SDL_JoystickNameForIndex(i);
        go_on = device_step(w, instance, product ? product : "", i);
    }
    velk_log("End of DirectInput roll call\n");
    // Added whether or not the devices are present, so a missing second joystick still has its
    // aliases.
    static constexpr const char *kAliases[][2] = {
        {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    for (const auto &a : kAliases)
        velk_alias_add(a[0], a[1]);
    return 1;
}
