/*
 * Builds a list of usable display modes ended by an all-zero entry, and picks from such a list the
 * smallest mode that holds a wanted size. The desktop's mode goes in first, so a later duplicate
 * of it is dropped.
 */
#include "platform/velk_log.h"
#include "platform/velk_window_record.h"

namespace {

bool listed_depth(int bits) {
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace

// Refresh rates are not compared: one size and depth found at 60 and at 75 Hz is listed once.
int velk_mode_seen(std::span<const VelkDisplayMode> list, const VelkDisplayMode &mode) {
    for (const VelkDisplayMode &m : list) {
        if (m.width == mode.width && m.height == mode.height && m.bits == mode.bits) return 1;
    }
    return 0;
}

std::vector<VelkDisplayMode> velk_display_modes_build(const VelkModeSeen *desktop,
                                                      std::span<const VelkModeSeen> modes) {
    std::vector<VelkDisplayMode> list;
    // Two places more than the modes found, for the desktop's mode and the closing entry.
    list.reserve(modes.size() + 2);
    if (desktop) {
        const VelkDisplayMode &d = desktop->mode;
        if (listed_depth(d.bits) && d.width > 0 && d.height > 0) {
            list.push_back(d);
            velk_log("Registry mode is %dx%dx%d@%dhz\n", d.width, d.height, d.bits,
                     desktop->refresh);
        } else {
            velk_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", d.width, d.height, d.bits,
                     desktop->refresh);
        }
    }
    for (const VelkModeSeen &s : modes) {
        const VelkDisplayMode &m = s.mode;
        // A zero-size mode would end the list early.
        if (!listed_depth(m.bits) || m.width <= 0 || m.height <= 0) {
            velk_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits, s.refresh);
            continue;
        }
        if (velk_mode_seen(list, m)) continue;
        list.push_back(m);
        velk_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, s.refresh);
    }
    list.push_back(VelkDisplayMode{0, 0, 0});
    return list;
}

void velk_display_mode_choose(const VelkDisplayMode *list, int width, int height, int desktop_width,
                              int desktop_height, int *out_width, int *out_height) {
    const VelkDisplayMode *best = nullptr;
    // A null or empty list leaves best null, and the desktop size is given.
    for (const VelkDisplayMode *m = list; m && (m->width || m->height || m->bits); ++m) {
        if (m->width < width || m->height < height) continue;
        // For 800x600, 1024x768 (sum 1792) beats 1280x720 (sum 2000). On equal sums the earlier
        // entry stays; depth plays no part.
        if (!best || m->width + m->height < best->width + best->height) best = m;
    }
    *out_width = best ? best->width : desktop_width;
    *out_height = best ? best->height : desktop_height;
}
