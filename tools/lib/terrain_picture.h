// Pictures of a terrain for looking at: the height field as shaded relief
// coloured by height, and the tile map coloured by kind. RGB, first row at
// z = 0 (north up), for img_encode_png_rgb's bottom-row-first order reversed
// by the caller as needed.
#pragma once

#include "track/terrain.h"

#include <cstdint>
#include <vector>

// One pixel per grid sample inside the square [x0, x0 + side) x [z0, z0 +
// side) in grid samples (clamped), scaled to out_side pixels.
void terrain_picture_heights(const Terrain *terrain, int x0, int z0, int side, int out_side,
                             std::vector<uint8_t> &rgb);
// The same square with each pixel the colour of the tile under it.
void terrain_picture_tiles(const Terrain *terrain, int x0, int z0, int side, int out_side,
                           std::vector<uint8_t> &rgb);
