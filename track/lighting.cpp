/*
 * Holds the one lighting record, set to its defaults when the program starts, so a reader gets
 * usable values before a track has filled it.
 */
#include "track/lighting.h"

namespace {

Lighting make_defaults() {
    Lighting l{};
    lighting_set_defaults(l);
    return l;
}

Lighting g_lighting = make_defaults();

} // namespace

Lighting &track_lighting() { return g_lighting; }

void lighting_set_defaults(Lighting &l) {
    l = Lighting{};
    for (int i = 0; i < 3; ++i) {
        l.sun_vector[i] = 1.0f;
        l.sun_color[i] = 1.0f;
        l.ambient[i] = 0.5f;
        l.global_ambient[i] = 0.2f;
    }
    for (float &c : l.fog_color) c = 1.0f;
}
