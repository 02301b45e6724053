// The skin choices of the setup menus, made from the list of data names.
#pragma once

#include "core/grow_array.h"

#include <span>

// Clears and fills paths and display names pair by pair: first (null,
// "default"), then every name of file_names (all data names, sorted) that
// ends in ".png" but not "_norm.png" or "_spec.png" and whose last path
// component begins with prefix (case-sensitive): path "@" + name, display
// name the component without the prefix and ".png". All texts interned.
void tex_list_choices(GrowArray<const char *> &paths, GrowArray<const char *> &names,
                      const char *prefix, std::span<const char *const> file_names);
