// The settings file on disk: read line by line with the program's reader,
// written whole through a temporary file.
#include "game/config.h"

#include "core/fs.h"
#include "core/vfile.h"

#include <string>

namespace {

// Longer lines keep their first part; the rest of such a line is dropped
// rather than read as a line of its own.
constexpr size_t kLineMax = 1023;

} // namespace

std::span<const char *const> config_data_names() {
    const char *const *names = fs_name_list();
    if (!names) return {};
    return {names, static_cast<size_t>(fs_name_count())};
}

void config_load() {
    VFile *file = vfile_open("@config", "rb");
    if (!file) return;
    std::string line;
    bool more = true;
    while (more) {
        line.clear();
        int c;
        while ((c = vfile_getc(file)) != -1 && c != '\n') {
            if (line.size() < kLineMax) line.push_back(static_cast<char>(c));
        }
        more = c != -1;
        // A NUL inside a line ends its text, as for any C string.
        config_read_line(line.c_str());
    }
    vfile_close(file);
}

void config_save() {
    FsSafeWrite w{};
    if (!fs_safe_write_open(&w, "@config")) return;
    const std::string text = config_write_text();
    if (vfile_write(w.file, text.data(), static_cast<int>(text.size())) !=
        static_cast<int>(text.size())) {
        fs_safe_write_abort(&w);
        return;
    }
    fs_safe_write_commit(&w);
}
