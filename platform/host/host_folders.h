// Stand-ins for the shell's per-user data folder, the program's own path and
// opening a folder in the desktop's file browser.
#pragma once

#include <cstddef>

// The per-user data root: $XDG_DATA_HOME when set to an absolute path, else
// $HOME/.local/share. 1 with the path in out (no trailing "/"), 0 when there
// is none or it does not fit.
int host_local_app_data(char *out, size_t size);

// The program's own file (/proc/self/exe). 1 with the path in out, 0 when it
// cannot be read or does not fit.
int host_module_path(char *out, size_t size);

// Starts "xdg-open folder" through posix_spawnp, without a shell, and does
// not wait for it. 1 when it started.
int host_open_folder(const char *folder);

// Creates every folder component of path up to its last "/" (and path itself
// when it ends in "/"); existing folders and failures are ignored.
void host_make_parent_folders(const char *path);
