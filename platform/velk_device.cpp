/*
 * Keeps the window's linked list of input devices and turns names into device ids and axis
 * handles. Devices join at the front of the list and stay until velk_devices_close detaches and
 * destroys them all. The first axis opened on a device opens the device and the last one closed
 * closes it, counted in refs. An axis handle points straight at its device, so it must be closed
 * before the list is.
 */
#include "platform/velk_device.h"

#include "platform/velk_input.h"
#include "platform/velk_log.h"
#include "platform/velk_window_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

VelkDevice *velk_device_list(VelkWindow *window) {
    return window ? window->devices : nullptr;
}

const char *const *velk_axis_names(VelkWindow *window) {
    static const char *const kNone[] = {nullptr};
    if (!window || window->axis_name_list.empty()) return kNone;
    // Points into the vector's own storage: a later velk_axis_name_add may move it, so fetch the
    // list again after adding.
    return window->axis_name_list.data();
}

int velk_device_id(VelkWindow *window, const char *name) {
    // Bytes taken unsigned: a signed sum could make the id negative, and bit
    // 31 of an event code marks a release.
    unsigned even = 0, odd = 0;
    for (size_t i = 0; name && name[i]; ++i) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (i % 2 == 0)
            even += b;
        else
            odd += b;
    }
    // "ab" sums to even 97 and odd 98: 98 * 256 + 97 = 25185, so the id is 0x62610000.
    uint32_t candidate = ((odd * 256u + even) % 32768u) * 65536u;
    for (int tries = 0; tries < 65535; ++tries) {
        // 0 counts as taken because it is the failure result. The step below wraps from 0x7fff0000
        // to 0, and 65535 tries cover all 32768 candidates.
        bool taken = candidate == 0;
        for (VelkDevice *d = velk_device_list(window); d && !taken; d = d->next) {
            taken = static_cast<uint32_t>(d->id) == candidate;
        }
        if (!taken) return static_cast<int>(candidate);
        candidate = (candidate + 0x10000u) % 0x80000000u;
    }
    return 0;
}

void velk_device_add(VelkWindow *window, VelkDevice *device) {
    // A window thread may be handing device events over already.
    std::lock_guard lock(window->event_mutex);
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

void velk_devices_poll(VelkDevice *first) {
    for (VelkDevice *d = first; d; d = d->next) {
        if (d->poll && d->poll_events) d->poll_events(d);
    }
}

void velk_devices_close(VelkWindow *window) {
    VelkDevice *d = nullptr;
    {
        // The list is detached under the lock and taken down outside it; whoever takes the mutex
        // next finds no devices.
        std::lock_guard lock(window->event_mutex);
        d = window->devices;
        window->devices = nullptr;
        window->mouse_device = nullptr;
    }
    while (d) {
        // Read before destroy frees the record.
        VelkDevice *next = d->next;
        // One close serves however many axis handles are still counted.
        if (d->refs > 0) {
            d->refs = 0;
            d->close(d);
        }
        d->destroy(d);
        d = next;
    }
}

void velk_axis_name_add(VelkWindow *window, const char *name) {
    const char *interned = velk_intern(name);
    if (!interned) return;
    auto &list = window->axis_name_list;
    // The list is kept null-terminated throughout.
    if (!list.empty() && list.back() == nullptr) list.pop_back();
    // Comparing pointers is enough, as velk_intern gives equal texts the same pointer.
    if (std::find(list.begin(), list.end(), interned) == list.end()) list.push_back(interned);
    list.push_back(nullptr);
}

VelkAxis *velk_axis_open(VelkWindow *window, const char *name) {
    if (!window || !name) return nullptr;
    name = velk_alias_lookup(name);
    char device_name[64];
    int index = -1;
    if (std::sscanf(name, "%63[^.].axis[%d]", device_name, &index) != 2 &&
        std::sscanf(name, "%63s axis %d", device_name, &index) != 2) {
        return nullptr;
    }
    if (index < 0) return nullptr;
    VelkDevice *device = nullptr;
    for (VelkDevice *d = window->devices; d; d = d->next) {
        if (std::strcmp(d->name, device_name) == 0) {
            device = d;
            break;
        }
    }
    if (!device || index >= device->axis_count) return nullptr;
    // Allocated before the device is opened, so running out of memory leaves no device to close
    // again.
    VelkAxis *axis = static_cast<VelkAxis *>(std::malloc(sizeof(VelkAxis)));
    if (!axis) return nullptr;
    *axis = VelkAxis{device, index};
    if (device->refs > 0) {
        ++device->refs;
    } else if (device->open_axes(device)) {
        device->refs = 1;
    } else {
        std::free(axis);
        return nullptr;
    }
    return axis;
}

int velk_axis_read(VelkAxis *axis) {
    if (!axis) return 0;
    return axis->device->read_axis(axis->device, axis->index);
}

void velk_axis_close(VelkAxis *axis) {
    if (!axis) return;
    VelkDevice *d = axis->device;
    if (--d->refs <= 0) {
        d->close(d);
        d->refs = 0;
    }
    std::free(axis);
}

uint32_t velk_di_stamp(VelkDevice *device, uint32_t element_ms, uint32_t now_ms) {
    // With adjustment 0, an element at 1050 and now at 1000 raise the adjustment to 50 and give
    // 1000; an element at 1070 with now at 1030 then gives 1020.
    uint32_t t = element_ms - static_cast<uint32_t>(device->stamp_adjust);
    // "Later than now" on a wrapping millisecond clock: ahead by less than
    // half its range.
    if (t != now_ms && static_cast<int32_t>(t - now_ms) > 0) {
        device->stamp_adjust = static_cast<int>(element_ms - now_ms);
        t = now_ms;
    }
    return t;
}
