// The texture cache's front door: textures found by file name, handed out as
// GL texture names. Loaders call only these, never GL.
#pragma once

#include <cstdint>

// The GL texture name for the file, loading it on first use; 0 when it
// cannot be loaded. A name beginning with "!" skips the level-of-detail
// skip; its cache key is the name without "!".
uint32_t tex_load(const char *name);

// The name the cache knows a texture by (its key), or null for 0 and for
// names it never handed out.
const char *tex_name(uint32_t texture);

// Bytes of texture memory in use (the debug read-outs report it).
unsigned long tex_memory_used();

// Forgets every entry and restarts the names. For tests.
void tex_reset();
