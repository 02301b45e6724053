/*
 * Builds the two parallel lists behind a skin menu, where entry i of paths belongs to entry i of
 * names. The lists are created on first use and cleared on later calls, so a caller can pass the
 * same pair again.
 */
#include "core/skin_list.h"

#include "core/intern.h"
#include "core/mem.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

void tex_list_choices(GrowArray<const char *> &paths, GrowArray<const char *> &names,
                      const char *prefix, std::span<const char *const> file_names) {
    if (!paths.data && !grow_create(paths)) mem_out_of_memory_exit();
    if (!names.data && !grow_create(names)) mem_out_of_memory_exit();
    grow_clear(paths);
    grow_clear(names);

    // The null path stands for the "default" entry, so index 0 is present even when no file
    // matches.
    grow_append(paths, static_cast<const char *>(nullptr));
    grow_append(names, intern_string("default"));

    const std::string_view pre = prefix ? prefix : "";
    for (const char *file : file_names) {
        if (!file) continue;
        const std::string_view name = file;
        if (!ends_with(name, ".png") || ends_with(name, "_norm.png") ||
            ends_with(name, "_spec.png")) {
            continue;
        }
        const size_t slash = name.rfind('/');
        const std::string_view component =
            slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (component.substr(0, pre.size()) != pre) continue;

        const std::string path = "@" + std::string(name);
        // A prefix that reaches into ".png" leaves an empty display name.
        const size_t stem = component.size() >= pre.size() + 4 ? component.size() - pre.size() - 4 : 0;
        // With prefix "rider_", "x/rider_red.png" has a 13-character component, so stem is 13 - 6
        // - 4 = 3: path "@x/rider_red.png", name "red".
        const std::string display(component.substr(pre.size(), stem));
        // Interned because path and display die at the end of each pass.
        grow_append(paths, intern_string(path.c_str()));
        grow_append(names, intern_string(display.c_str()));
    }
}
