// Placeholder until the texture cache: a texture "loads" when its file opens
// through the file layer; names come from a counter, nothing is decoded or
// uploaded. The cache replaces this file and keeps the functions.
#include "core/texture.h"

#include "core/vfile.h"

#include <string>
#include <vector>

namespace {

struct TexState {
    std::vector<std::string> names; // name i + 1 is the key of texture i + 1
};

TexState g_tex;

} // namespace

uint32_t tex_load(const char *name) {
    if (!name || !*name) return 0;
    const std::string key = name[0] == '!' ? name + 1 : name;
    for (size_t i = 0; i < g_tex.names.size(); ++i)
        if (g_tex.names[i] == key) return static_cast<uint32_t>(i + 1);
    VFile *file = vfile_open(key.c_str(), "rb");
    if (!file) return 0;
    vfile_close(file);
    g_tex.names.push_back(key);
    return static_cast<uint32_t>(g_tex.names.size());
}

const char *tex_name(uint32_t texture) {
    if (texture == 0 || texture > g_tex.names.size()) return nullptr;
    return g_tex.names[texture - 1].c_str();
}

unsigned long tex_memory_used() { return 0; }

void tex_reset() { g_tex = TexState{}; }
