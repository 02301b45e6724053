/*
 * Finds the user's data folder and the program's path, creates parent folders and opens a folder
 * on the desktop. The two path functions leave an empty string when a result is unavailable for
 * lack of room.
 */
#include "platform/host/host_folders.h"

#include "platform/velk_log.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

int host_local_app_data(char *out, size_t size) {
    if (!out || size == 0) return 0;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    int n;
    // Relative values are to be ignored, as every desktop program does.
    if (xdg && xdg[0] == '/') {
        n = std::snprintf(out, size, "%s", xdg);
    } else {
        const char *home = std::getenv("HOME");
        if (!home || home[0] == '\0') return 0;
        n = std::snprintf(out, size, "%s/.local/share", home);
    }
    // snprintf returns the length it wanted, so a value of size or more means the path was cut.
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int host_module_path(char *out, size_t size) {
    if (!out || size == 0) return 0;
    const ssize_t n = ::readlink("/proc/self/exe", out, size);
    // readlink neither terminates nor reports truncation; a full buffer counts as too small,
    // leaving room for the terminator.
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return 1;
}

int host_open_folder(const char *folder) {
    if (!folder || folder[0] == '\0') return 0;
    char program[] = "xdg-open";
    std::string arg(folder);
    char *argv[] = {program, arg.data(), nullptr};
    pid_t pid;
    // Returns the error number itself rather than setting errno.
    const int r = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (r != 0) {
        velk_log("Can't start xdg-open (%s)\n", std::strerror(r));
        return 0;
    }
    return 1;
}

void host_make_parent_folders(const char *path) {
    if (!path) return;
    std::string prefix;
    // For "/a/b/c" this makes "/a" and then "/a/b"; the leading "/" is skipped because the prefix
    // is still empty.
    for (const char *p = path; *p; ++p) {
        // Each "/" ends a component; runs of "/" count as one.
        if (*p == '/' && !prefix.empty() && prefix.back() != '/') ::mkdir(prefix.c_str(), 0777);
        prefix.push_back(*p);
    }
}
