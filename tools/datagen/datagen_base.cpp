#include "tools/datagen/datagen.h"

bool datagen_write_base(DpkWriter &pack) {
    return dpk_add(pack, "base/version", "Skorvan base data 1\n");
}
