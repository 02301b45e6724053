// The track lighting: sun, ambient, sky and fog. The terrain's lit colours
// read it; the track loader fills it from the track's "lighting" file.
#pragma once

#include <cstdint>

struct Lighting {
    float sun_vector[3];     // toward the sun, unit length once loaded
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    uint32_t sky_n, sky_e, sky_s, sky_w, sky_u, sky_env; // GL texture names
    float fog_color[4];
    float fog_density; // 0: no fog
};

// The lighting of the loaded track.
Lighting &track_lighting();

// Sun (1, 1, 1), sun colour (1, 1, 1), ambient (0.5, 0.5, 0.5), global
// ambient (0.2, 0.2, 0.2), no sky textures, fog colour (1, 1, 1, 1), no fog.
void lighting_set_defaults(Lighting &lighting);
