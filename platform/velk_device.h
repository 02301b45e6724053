// Input devices: the mouse pointer ("cursor"), the system mouse and every
// joystick attached at window open. Axes are opened and read by name; button
// changes become events in the window's queue.
#pragma once

#include <cstdint>

struct VelkWindow;
struct HostJoystick; // the joystick stand-in's state (platform/host)

// One device, in the window's list (newest first).
struct VelkDevice {
    VelkDevice *next;
    VelkWindow *window;
    const char *name; // stored behind the record; no blanks or dots
    int id;           // multiple of 0x10000 in 0x10000..0x7fff0000, unique per window
    int refs;         // open VelkAxis handles; open for axes while above 0
    int poll;         // polled by the event getters (one of its buttons is bound)
    int button_count;
    int axis_count;
    // Operations, in this order.
    int (*open_buttons)(VelkDevice *device); // non-zero on success; becomes the poll flag
    int (*open_axes)(VelkDevice *device);    // non-zero on success
    void (*close)(VelkDevice *device);
    int (*read_axis)(VelkDevice *device, int axis);
    void (*poll_events)(VelkDevice *device);
    void (*destroy)(VelkDevice *device); // frees the record
    // Joystick and mouse devices only.
    HostJoystick *host;
    int *axis_values;
    unsigned char *button_states; // last known state per button
    int stamp_adjust;             // milliseconds; only grows
    int relative;                 // relative axes (the mouse): motion since the last read
};

// An open axis. Values: joystick axes -0x7fff..0x7fff; the mouse the motion
// counted since the previous read; the cursor the pointer position in client
// pixels.
struct VelkAxis {
    VelkDevice *device;
    int index;
};

// Opens "<device>.axis[<n>]" or "<device> axis <n>" (after its alias): the
// handle, or null for an unknown name, device or index, or a failed open.
VelkAxis *velk_axis_open(VelkWindow *window, const char *name);
// The current value through the device's read operation.
int velk_axis_read(VelkAxis *axis);
// Drops the device reference (closing the device at zero) and frees the
// handle. Null does nothing.
void velk_axis_close(VelkAxis *axis);

// The null-terminated names "<device> axis <n>" of every absolute axis.
const char *const *velk_axis_names(VelkWindow *window);
// The head of the window's device list.
VelkDevice *velk_device_list(VelkWindow *window);
// A free id for a device of that name, 0 when none is free.
int velk_device_id(VelkWindow *window, const char *name);
// Puts the device at the front of the window's list.
void velk_device_add(VelkWindow *window, VelkDevice *device);
// Polls every device of the list whose poll flag is set.
void velk_devices_poll(VelkDevice *first);
// Closes every device open for axes, destroys every device, empties the list.
void velk_devices_close(VelkWindow *window);
// Adds the "cursor" device and the aliases cursor-x and cursor-y.
void velk_cursor_device_add(VelkWindow *window);
// Lists the attached joysticks ("Joystick1", "Joystick2" ...) and the system
// mouse ("Mouse") and adds the mouse and joystick aliases: 1, or 0 when
// joysticks are unavailable.
int velk_di_roll_call(VelkWindow *window);
// Adds an interned name to the window's axis-name list unless present.
void velk_axis_name_add(VelkWindow *window, const char *name);

// The stamp of a buffered button change: the element's millisecond stamp less
// the adjustment, never later than now; a stamp ahead of now raises the
// adjustment. Compared as unsigned 32-bit milliseconds.
uint32_t velk_di_stamp(VelkDevice *device, uint32_t element_ms, uint32_t now_ms);
