/*
 * Packs each bike shape file, stopping at the first failed add.
 */
#include "tools/datagen/datagen.h"

#include "tools/lib/bike_shapes.h"

bool datagen_write_shapes(Datagen &g) {
    for (const ShapeFile &f : bike_shape_files())
        if (!dpk_add(g.pack, f.name, f.text)) return false;
    return true;
}
