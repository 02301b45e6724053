/*
 * Stamps the pack with one newline-ended line of text.
 */
#include "tools/datagen/datagen.h"

bool datagen_write_base(Datagen &g) {
    return dpk_add(g.pack, "base/version", "Skorvan base data 1\n");
}
