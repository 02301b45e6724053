// The layout the generated models and their textures share: where each
// material lies in the 512 x 512 bike, wheels, rider body and head
// textures, and the colour schemes of the bikes and riders.
#pragma once

#include "tools/datagen/mesh_build.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int kArtTextureSize = 512;

// Bike texture.
namespace bike_uv {
constexpr UvRect kPlastic{0, 0, 256, 128};       // main colour with a stripe
constexpr UvRect kShroud{256, 0, 512, 128};      // main colour with the side graphics
constexpr UvRect kSecondary{0, 128, 128, 192};   // fenders and side panels
constexpr UvRect kSeat{128, 128, 256, 192};      // ribbed black cover
constexpr UvRect kFrame{256, 128, 384, 192};     // frame tubes
constexpr UvRect kEngine{384, 128, 512, 192};    // cast aluminium
constexpr UvRect kDark{0, 192, 128, 256};        // rubber and black plastic
constexpr UvRect kPlateBack{128, 192, 256, 256}; // behind the number plates
constexpr UvRect kSpring{256, 192, 384, 256};    // shock spring
constexpr UvRect kChrome{384, 192, 512, 256};    // fork tubes and exhaust
constexpr UvRect kForkOuter{0, 256, 128, 320};   // anodised outer fork tubes
constexpr UvRect kRadiator{128, 256, 256, 320};  // radiator core
} // namespace bike_uv

// Wheels texture.
namespace wheel_uv {
constexpr UvRect kTyre{0, 0, 512, 128};
constexpr UvRect kRim{0, 128, 256, 192};
constexpr UvRect kHub{256, 128, 384, 192};
constexpr UvRect kSpoke{384, 128, 512, 192};
constexpr UvRect kDisc{0, 192, 128, 256};
} // namespace wheel_uv

// Rider body texture.
namespace rider_uv {
constexpr UvRect kJersey{0, 0, 256, 256};
constexpr UvRect kSleeve{256, 0, 512, 128};
constexpr UvRect kPants{256, 128, 512, 256};
constexpr UvRect kGloves{0, 256, 128, 320};
constexpr UvRect kBoots{128, 256, 256, 320};
constexpr UvRect kPlateBack{256, 256, 384, 384};
} // namespace rider_uv

// Head texture.
namespace head_uv {
constexpr UvRect kHelmet{0, 0, 512, 256};
constexpr UvRect kPeak{0, 256, 256, 320};
constexpr UvRect kStrap{256, 256, 512, 320};
constexpr UvRect kLens{0, 320, 256, 384};
constexpr UvRect kChin{256, 320, 512, 384};
} // namespace head_uv

struct Rgb8 {
    uint8_t r, g, b;
};

struct BikeColours {
    Rgb8 main, secondary, frame, seat, graphic, spring, fork;
};

struct BikeStem {
    const char *stem;
    bool two_stroke;
};

// The bike file stems of the model table.
extern const BikeStem kBikeStems[9];

// The colours of a bike texture by its file name without "@" ("crf250.png",
// "kx125-alt1.png", "yz250f_se.png" ...).
BikeColours bike_colours(const std::string &texture);

// Every bike texture datagen writes: the stems' defaults, "yz250f_se.png",
// and the skins the roster and the bike choices' prefixes name.
std::vector<std::string> bike_texture_names();
