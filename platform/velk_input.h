// Input events and their names: the per-window event queue, the getters that
// pump window messages and poll devices, key names in both directions,
// aliases, interned names and the loose name comparison.
#pragma once

#include <array>
#include <cstdint>

struct VelkWindow;
struct VelkDevice;

// One input event, stamped with the platform clock (seconds and microseconds
// of the millisecond timer).
struct VelkEvent {
    int code;    // see the codes below
    int pressed; // 1 pressed, 0 released
    int seconds;
    int microseconds;
};

// Event codes.
constexpr int VELK_CODE_CHAR_LAST = 0xff; // 0-255: character typed, pressed only
constexpr int VELK_CODE_KEY = 0x1000;     // + scan code 0-0x1ff (bit 8: extended key)
constexpr int VELK_CODE_KEY_LAST = 0x11ff;
constexpr int VELK_CODE_MOUSE_LEFT = 0x2000; // window mouse buttons
constexpr int VELK_CODE_MOUSE_MIDDLE = 0x2001;
constexpr int VELK_CODE_MOUSE_RIGHT = 0x2002;
constexpr int VELK_CODE_CLOSE = 0xDEAD; // the window's Close command, pressed only
// Device buttons: device id (a multiple of 0x10000) | button index 0-499.
constexpr uint32_t VELK_CODE_RELEASED = 0x80000000u; // queue bit for releases

constexpr int VELK_QUEUE_SIZE = 256;

// A ring of events: entry i lies at (head + i) mod 256. Guarded by the
// window's event mutex where it belongs to a window.
struct VelkEventQueue {
    int head;                        // 0-255
    int count;                       // 0-256
    uint32_t codes[VELK_QUEUE_SIZE]; // code | VELK_CODE_RELEASED for releases
    int seconds[VELK_QUEUE_SIZE];
    int microseconds[VELK_QUEUE_SIZE];
};

// The queue operations, without locking. A push into a full queue drops the
// new event; any non-zero pressed counts as pressed. Pops give 1 and the head
// event (code without the release bit, pressed 0 or 1), or 0 when empty. The
// due pop takes the head only when its time is not after (seconds,
// microseconds); it never looks past the head.
void velk_queue_push(VelkEventQueue *queue, int code, int pressed, int seconds, int microseconds);
void velk_queue_push_now(VelkEventQueue *queue, int code, int pressed);
int velk_queue_pop_timed(VelkEventQueue *queue, int *code, int *pressed, int *seconds,
                         int *microseconds);
int velk_queue_pop(VelkEventQueue *queue, int *code, int *pressed);
int velk_queue_pop_due(VelkEventQueue *queue, int *code, int *pressed, int seconds,
                       int microseconds);

// The getters: pump the window's messages, pop under the event mutex, and when
// nothing was there poll the devices that have bound buttons and pop once
// more. 1 with the event, 0 when none (outputs then unchanged).
int velk_event_get_due(VelkWindow *window, int *code, int *pressed, int seconds, int microseconds);
int velk_event_get(VelkWindow *window, int *code, int *pressed);
int velk_event_get_timed(VelkWindow *window, int *code, int *pressed, int *seconds,
                         int *microseconds);

// Queue an event under the window's event mutex, with a given time or now.
void velk_event_push(VelkWindow *window, int code, int pressed, int seconds, int microseconds);
void velk_event_push_now(VelkWindow *window, int code, int pressed);

// Dispatches the pending window events of a window the calling thread runs;
// a window with a thread of its own only yields.
void velk_pump_messages(VelkWindow *window);

// The time of the window event being dispatched (the input's own time where
// the display hands it out, else the time of the pump).
void velk_message_time(int *seconds, int *microseconds);

// A key, special or device-button name (after its alias) to its code: 1, or
// 0 with *code untouched when unknown. A device button name opens the device
// for buttons, so its presses are queued from then on.
int velk_code_from_name(VelkWindow *window, int *code, const char *name);

// A key or special name to its code: exact names first, then the loose
// comparison, then "0x%x" up to 0x1ff. 1 or 0.
int velk_key_code_lookup(int *code, const char *name);

// The interned name of a code; null for characters, for buttons of no listed
// device and for buttons above 255.
const char *velk_code_name(VelkWindow *window, int code);

// Interned "<device> button <n>"; null for a button above 255.
const char *velk_button_name(const VelkDevice *device, int button);

// Aliases: short names for device names, one target each, never removed.
// Add gives 1, or 0 when the name already has one (logged) or memory ran out.
int velk_alias_add(const char *name, const char *target);
// The target of the name's alias (exact match), else the name itself.
const char *velk_alias_lookup(const char *name);

// The one stored copy of a text, kept for the run; null when out of memory.
const char *velk_intern(const char *text);

// strcmp-like, but white space and '_' count as a blank and letters compare
// without case (C locale).
int velk_name_compare(const char *a, const char *b);

// Key name tables.
struct VelkKeyName {
    int code; // special code, or scan code for the key tables
    const char *name;
};
// "Close", "Mouse Left", "Mouse Middle", "Mouse Right".
extern const std::array<VelkKeyName, 4> velk_special_keys;
// The fixed English key names: 98 rows, then names of keys they lack. A scan
// code's name is its first row's.
constexpr int VELK_KEY_TABLE_BASE_ROWS = 98;
extern const std::array<VelkKeyName, 119> velk_key_table;
// The keyboard layout's names per scan code 0-511, interned; all "" on this
// platform, so settings files name keys the same everywhere.
const char *const *velk_key_names();

// Forgets the aliases. For tests (interned names stay for the run).
void velk_aliases_reset_for_tests();
