/*
 * Queues key and button events for the window and translates between event codes and their names.
 * Events go in with a time stamp under the window's event mutex; the getters pump messages, take
 * the oldest event, and poll the devices when they got none. A name passes through its alias, then
 * the key tables, then the devices' buttons, and velk_code_name goes from a code back to a name.
 * Aliases and interned texts live in one state shared by all windows; interned texts are not
 * freed, so their pointers may be kept and compared.
 */
#include "platform/velk_input.h"

#include "platform/velk_device.h"
#include "platform/velk_log.h"
#include "platform/velk_time.h"
#include "platform/velk_window_record.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// These are whole event codes, while the rows of velk_key_table hold scan codes to which
// VELK_CODE_KEY is added.
const std::array<VelkKeyName, 4> velk_special_keys = {{
    {VELK_CODE_CLOSE, "Close"},
    {VELK_CODE_MOUSE_LEFT, "Mouse Left"},
    {VELK_CODE_MOUSE_MIDDLE, "Mouse Middle"},
    {VELK_CODE_MOUSE_RIGHT, "Mouse Right"},
}};

// PC set-1 scan codes, extended keys with 0x100. N is 0x31 and M 0x32 as on
// every PC keyboard, so the lean keys "n" and "m" sit where players expect.
const std::array<VelkKeyName, 119> velk_key_table = {{
    {0x01, "Esc"},
    {0x0b, "0"},
    {0x02, "1"},
    {0x03, "2"},
    {0x04, "3"},
    {0x05, "4"},
    {0x06, "5"},
    {0x07, "6"},
    {0x08, "7"},
    {0x09, "8"},
    {0x0a, "9"},
    {0x1e, "A"},
    {0x30, "B"},
    {0x2e, "C"},
    {0x20, "D"},
    {0x12, "E"},
    {0x21, "F"},
    {0x22, "G"},
    {0x23, "H"},
    {0x17, "I"},
    {0x24, "J"},
    {0x25, "K"},
    {0x26, "L"},
    {0x32, "M"},
    {0x31, "N"},
    {0x18, "O"},
    {0x19, "P"},
    {0x10, "Q"},
    {0x13, "R"},
    {0x1f, "S"},
    {0x14, "T"},
    {0x16, "U"},
    {0x2f, "V"},
    {0x11, "W"},
    {0x2d, "X"},
    {0x15, "Y"},
    {0x2c, "Z"},
    {0x0c, "-"},
    {0x0d, "="},
    {0x1a, "["},
    {0x1b, "]"},
    {0x27, ";"},
    {0x28, "'"},
    {0x29, "`"},
    {0x2b, "\\"},
    {0x33, ","},
    {0x34, "."},
    {0x35, "/"},
    {0x0e, "Backspace"},
    {0x0f, "Tab"},
    {0x1c, "Enter"},
    {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"},
    {0x36, "Right Shift"},
    {0x39, "Space"},
    {0x39, " "},
    {0x3a, "Caps Lock"},
    {0x11d, "Right Ctrl"},
    {0x152, "Insert"},
    {0x153, "Delete"},
    {0x147, "Home"},
    {0x14f, "End"},
    {0x149, "Page Up"},
    {0x151, "Page Down"},
    {0x148, "Up"},
    {0x150, "Down"},
    {0x14b, "Left"},
    {0x14d, "Right"},
    {0x3b, "F1"},
    {0x3c, "F2"},
    {0x3d, "F3"},
    {0x3e, "F4"},
    {0x3f, "F5"},
    {0x40, "F6"},
    {0x41, "F7"},
    {0x42, "F8"},
    {0x43, "F9"},
    {0x44, "F10"},
    {0x57, "F11"},
    {0x58, "F12"},
    {0x45, "Pause"},
    {0x145, "Num Lock"},
    {0x135, "Keypad /"},
    {0x37, "Keypad *"},
    {0x4a, "Keypad -"},
    {0x47, "Keypad 7"},
    {0x48, "Keypad 8"},
    {0x49, "Keypad 9"},
    {0x4e, "Keypad +"},
    {0x4b, "Keypad 4"},
    {0x4c, "Keypad 5"},
    {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"},
    {0x50, "Keypad 2"},
    {0x51, "Keypad 3"},
    {0x11c, "Keypad Enter"},
    {0x52, "Keypad 0"},
    {0x53, "Keypad ."},
    // Keys the rows above leave without a name.
    {0x38, "Left Alt"},
    {0x138, "Right Alt"},
    {0x46, "Scroll Lock"},
    {0x137, "Print Screen"},
    {0x15b, "Left Super"},
    {0x15c, "Right Super"},
    {0x15d, "Menu"},
    {0x59, "Keypad ="},
    {0x56, "Non-US \\"},
    {0x64, "F13"},
    {0x65, "F14"},
    {0x66, "F15"},
    {0x67, "F16"},
    {0x68, "F17"},
    {0x69, "F18"},
    {0x6a, "F19"},
    {0x6b, "F20"},
    {0x6c, "F21"},
    {0x6d, "F22"},
    {0x6e, "F23"},
    {0x76, "F24"},
}};

namespace {

// One place for each scan code from 0 to 0x1ff, the same limit velk_key_code_lookup sets for
// hexadecimal names.
constexpr int kLayoutNames = 512;

// The text runs on past the struct's end in the same allocation, so one block holds link and text.
struct InternNode {
    InternNode *next;
    char text[1];
};

// Owns both texts; they are copies made by velk_alias_add.
struct AliasNode {
    AliasNode *next;
    char *name;
    char *target;
};

struct InputState {
    InternNode *interned = nullptr; // ascending strcmp order
    AliasNode *aliases = nullptr;   // newest first
    const char *layout_names[kLayoutNames] = {};
    bool layout_ready = false;
};

InputState g_input;

char *copy_text(const char *text) {
    const size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// Folds blanks, tabs and underscores into one character and ignores case. The argument is unsigned
// because isspace and tolower are undefined for negative values other than EOF.
int loose_char(unsigned char c) {
    if (std::isspace(c) || c == '_') c = ' ';
    return std::tolower(c);
}

using Compare = int (*)(const char *, const char *);

// One pass of the name lookup: specials, layout names (never an empty one),
// then the key table.
int lookup_pass(const char *name, Compare compare, int *code) {
    for (const VelkKeyName &k : velk_special_keys) {
        if (compare(k.name, name) == 0) {
            *code = k.code;
            return 1;
        }
    }
    const char *const *layout = velk_key_names();
    for (int s = 0; s < kLayoutNames; ++s) {
        // The position in the layout list is the scan code itself.
        if (layout[s] && layout[s][0] && compare(layout[s], name) == 0) {
            *code = VELK_CODE_KEY + s;
            return 1;
        }
    }
    for (const VelkKeyName &k : velk_key_table) {
        if (compare(k.name, name) == 0) {
            *code = VELK_CODE_KEY + k.code;
            return 1;
        }
    }
    return 0;
}

int strict_compare(const char *a, const char *b) {
    return std::strcmp(a, b);
}

// The list is newest first, so of two devices with one name the later added is found. A null
// window gives null.
VelkDevice *device_by_name(VelkWindow *window, const char *name) {
    for (VelkDevice *d = velk_device_list(window); d; d = d->next) {
        if (std::strcmp(d->name, name) == 0) return d;
    }
    return nullptr;
}

} // namespace

void velk_queue_push(VelkEventQueue *queue, int code, int pressed, int seconds, int microseconds) {
    // A full queue drops the new event and keeps the older ones.
    if (queue->count >= VELK_QUEUE_SIZE) return;
    // The queue is a ring: with head on the last slot and 2 events waiting, the new one goes to
    // slot 1.
    const int i = (queue->head + queue->count) % VELK_QUEUE_SIZE;
    uint32_t c = static_cast<uint32_t>(code);
    // Press and release share one word: the top bit marks a release, so a code must leave it
    // clear. velk_queue_pop_timed takes the two apart again.
    if (!pressed) c |= VELK_CODE_RELEASED;
    queue->codes[i] = c;
    queue->seconds[i] = seconds;
    queue->microseconds[i] = microseconds;
    ++queue->count;
}

void velk_queue_push_now(VelkEventQueue *queue, int code, int pressed) {
    int s = 0, us = 0;
    velk_time(&s, &us);
    velk_queue_push(queue, code, pressed, s, us);
}

int velk_queue_pop_timed(VelkEventQueue *queue, int *code, int *pressed, int *seconds,
                         int *microseconds) {
    if (queue->count <= 0) return 0;
    const int i = queue->head;
    const uint32_t c = queue->codes[i];
    // Each output may be null when the caller does not want it; the event is removed all the same.
    if (code) *code = static_cast<int>(c & ~VELK_CODE_RELEASED);
    if (pressed) *pressed = (c & VELK_CODE_RELEASED) ? 0 : 1;
    if (seconds) *seconds = queue->seconds[i];
    if (microseconds) *microseconds = queue->microseconds[i];
    queue->head = (queue->head + 1) % VELK_QUEUE_SIZE;
    --queue->count;
    return 1;
}

int velk_queue_pop(VelkEventQueue *queue, int *code, int *pressed) {
    return velk_queue_pop_timed(queue, code, pressed, nullptr, nullptr);
}

int velk_queue_pop_due(VelkEventQueue *queue, int *code, int *pressed, int seconds,
                       int microseconds) {
    if (queue->count <= 0) return 0;
    const int i = queue->head;
    // An event stamped exactly at the limit is due. With the limit at 5 s 200 us, a head at 5 s
    // 300 us stays and one at 4 s 900 us is taken. Just the head is looked at, so a later event
    // holds back those behind it.
    const bool later = queue->seconds[i] > seconds ||
                       (queue->seconds[i] == seconds && queue->microseconds[i] > microseconds);
    if (later) return 0;
    return velk_queue_pop(queue, code, pressed);
}

void velk_event_push(VelkWindow *window, int code, int pressed, int seconds, int microseconds) {
    if (!window) return;
    std::lock_guard lock(window->event_mutex);
    velk_queue_push(&window->queue, code, pressed, seconds, microseconds);
}

void velk_event_push_now(VelkWindow *window, int code, int pressed) {
    int s = 0, us = 0;
    // Stamped before waiting for the mutex, so the event carries the time of the call.
    velk_time(&s, &us);
    velk_event_push(window, code, pressed, s, us);
}

namespace {

// The getters' shared steps: pump, pop, and when nothing was there poll the
// devices and pop once more.
template <typename Pop> int event_get(VelkWindow *window, Pop pop) {
    if (!window) return 0;
    // Pumped with the mutex free, because velk_event_push takes it for each event.
    velk_pump_messages(window);
    {
        std::lock_guard lock(window->event_mutex);
        // A pop limited by time also gives 0 when the head is not yet due, and the devices are
        // polled then too.
        if (pop(&window->queue)) return 1;
    }
    // The inner block has released the mutex by now, so a device's poll operation can push through
    // velk_event_push.
    velk_devices_poll(window->devices);
    std::lock_guard lock(window->event_mutex);
    return pop(&window->queue);
}

} // namespace

int velk_event_get_due(VelkWindow *window, int *code, int *pressed, int seconds, int microseconds) {
    return event_get(window, [&](VelkEventQueue *q) {
        return velk_queue_pop_due(q, code, pressed, seconds, microseconds);
    });
}

int velk_event_get(VelkWindow *window, int *code, int *pressed) {
    return event_get(window, [&](VelkEventQueue *q) { return velk_queue_pop(q, code, pressed); });
}

int velk_event_get_timed(VelkWindow *window, int *code, int *pressed, int *seconds,
                         int *microseconds) {
    return event_get(window, [&](VelkEventQueue *q) {
        return velk_queue_pop_timed(q, code, pressed, seconds, microseconds);
    });
}

const char *const *velk_key_names() {
    if (!g_input.layout_ready) {
        // Fixed English names only: the layout contributes none.
        const char *empty = velk_intern("");
        // No entry stays null: if interning runs out of memory, the literal is used instead.
        for (const char *&n : g_input.layout_names)
            n = empty ? empty : "";
        g_input.layout_ready = true;
    }
    return g_input.layout_names;
}

int velk_key_code_lookup(int *code, const char *name) {
    if (!name) return 0;
    int found = 0;
    // The strict pass runs through all the tables before the loose one starts, so an exact name in
    // the last table wins over a loose match in the first. The caller's code is written only on
    // success.
    if (lookup_pass(name, strict_compare, &found) || lookup_pass(name, velk_name_compare, &found)) {
        *code = found;
        return 1;
    }
    unsigned value = 0;
    int used = 0;
    // Reads the form velk_code_name gives to keys without a name: "0x1e" is scan code 0x1e. %n
    // stores how many characters were used, so "0x1e!" is refused for the text left over.
    if (std::sscanf(name, "0x%x%n", &value, &used) == 1 && name[used] == '\0' && value <= 0x1ff) {
        *code = VELK_CODE_KEY + static_cast<int>(value);
        return 1;
    }
    return 0;
}

int velk_code_from_name(VelkWindow *window, int *code, const char *name) {
    if (!name) return 0;
    // One step only: a target that is itself an alias is not looked up again.
    name = velk_alias_lookup(name);
    if (velk_key_code_lookup(code, name)) return 1;
    char device_name[64];
    int index = -1;
    // Takes "Joystick1.key[3]" or "Joystick1 button 3". The width 63 leaves room for the
    // terminating zero.
    if (std::sscanf(name, "%63[^.].key[%d]", device_name, &index) != 2 &&
        std::sscanf(name, "%63s button %d", device_name, &index) != 2) {
        return 0;
    }
    // The cast makes a negative index huge, so one test covers both ends of the range.
    if (static_cast<unsigned>(index) > 255) return 0;
    VelkDevice *device = device_by_name(window, device_name);
    if (!device || index >= device->button_count) return 0;
    // Looking up a button also opens the device's buttons, and the result becomes the flag that
    // makes velk_devices_poll visit the device.
    device->poll = device->open_buttons(device);
    *code = device->id | index;
    return 1;
}

// The text belongs to a table or to the intern list; the caller must not free it.
const char *velk_code_name(VelkWindow *window, int code) {
    for (const VelkKeyName &k : velk_special_keys) {
        if (k.code == code) return k.name;
    }
    if (code < VELK_CODE_KEY || code > VELK_CODE_KEY_LAST) {
        // The upper half is the device's id and the lower half the button: 0x62610003 is button 3
        // of device 0x62610000. No device has id 0, as velk_device_id gives that for failure.
        const int id = static_cast<int>(static_cast<uint32_t>(code) & 0xffff0000u);
        if (id == 0) return nullptr;
        for (VelkDevice *d = velk_device_list(window); d; d = d->next) {
            if (d->id == id) return velk_button_name(d, code & 0xffff);
        }
        return nullptr;
    }
    const int scan = code - VELK_CODE_KEY;
    const char *layout = velk_key_names()[scan];
    if (layout && layout[0]) return layout;
    // The first row for a scan code gives the name: 0x39 reads as "Space", though " " is accepted
    // as input too.
    for (const VelkKeyName &k : velk_key_table) {
        if (k.code == scan) return k.name;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", scan);
    return velk_intern(text);
}

const char *velk_button_name(const VelkDevice *device, int button) {
    // Buttons above 255 have no name: their names would not read back.
    if (!device || button < 0 || button > 255) return nullptr;
    char text[1100];
    // The device name is cut at 1000 characters, which leaves room in the buffer for the button
    // part.
    std::snprintf(text, sizeof text, "%.1000s button %d", device->name, button);
    return velk_intern(text);
}

const char *velk_alias_lookup(const char *name) {
    if (!name) return name;
    for (const AliasNode *a = g_input.aliases; a; a = a->next) {
        if (std::strcmp(a->name, name) == 0) return a->target;
    }
    // Hands back the caller's own pointer when there is no alias; velk_alias_add relies on that to
    // tell the two cases apart.
    return name;
}

int velk_alias_add(const char *name, const char *target) {
    if (!name || !target) return 0;
    // Compares pointers, not texts: a found alias gives its stored copy of the target. The first
    // alias of a name stays in force.
    if (velk_alias_lookup(name) != name) {
        velk_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    AliasNode *node = static_cast<AliasNode *>(std::malloc(sizeof(AliasNode)));
    char *n = node ? copy_text(name) : nullptr;
    char *t = n ? copy_text(target) : nullptr;
    // Each allocation is tried only if the one before worked, so a null t covers all three
    // failures, and free accepts the nulls among them.
    if (!t) {
        std::free(n);
        std::free(node);
        velk_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    *node = AliasNode{g_input.aliases, n, t};
    g_input.aliases = node;
    return 1;
}

// Targets handed out earlier by velk_alias_lookup become invalid here.
void velk_aliases_reset_for_tests() {
    while (AliasNode *a = g_input.aliases) {
        g_input.aliases = a->next;
        std::free(a->name);
        std::free(a->target);
        std::free(a);
    }
}

const char *velk_intern(const char *text) {
    if (!text) return nullptr;
    // Walks the links rather than the nodes, so a new first node is put in like any other.
    InternNode **at = &g_input.interned;
    while (*at) {
        const int c = std::strcmp((*at)->text, text);
        if (c == 0) return (*at)->text;
        // The first greater text marks the place for the new one, which keeps the list in
        // ascending order.
        if (c > 0) break;
        at = &(*at)->next;
    }
    const size_t n = std::strlen(text);
    // The terminating zero has its place in text[1], so n more bytes are enough.
    InternNode *node = static_cast<InternNode *>(std::malloc(sizeof(InternNode) + n));
    if (!node) return nullptr;
    std::memcpy(node->text, text, n + 1);
    node->next = *at;
    *at = node;
    return node->text;
}

int velk_name_compare(const char *a, const char *b) {
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(*a);
        const unsigned char cb = static_cast<unsigned char>(*b);
        // Equal only when both texts end together: "F1" against "F12" stops at 0 - '2' and gives
        // -50.
        if (ca == 0 || cb == 0) return ca - cb;
        // "PAGE_UP" matches "Page Up", while "PageUp" does not, because the blank is compared like
        // any other character.
        const int ma = loose_char(ca), mb = loose_char(cb);
        if (ma != mb) return ma - mb;
    }
}
