// The pictures of the models (bike, wheels, rider body, head) with their
// skins, the HUD pictures, the title picture and the three font images.
#include "tools/datagen/art.h"
#include "tools/datagen/datagen.h"

#include "tools/lib/font_image.h"
#include "tools/lib/image_writers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Channels are doubles on the 0..255 scale and may leave that range while shades are worked out;
// clamp_byte brings them back when paint stores them. Three values alone give an opaque colour.
struct Rgba {
    double r, g, b, a = 255;
};

// A shade above 1 brightens and may overshoot: 235 at 1.15 gives 270.25, which paint later stores
// as 255.
Rgba rgb(const Rgb8 &c, double shade = 1) {
    return {c.r * shade, c.g * shade, c.b * shade};
}

// Linear in all four channels, alpha too: t = 0 gives a, t = 1 gives b. t is not clamped, so
// callers keep it in 0..1.
Rgba mix(const Rgba &a, const Rgba &b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

using Canvas = FontImage;

// Square, four bytes per pixel. The fill is cast without clamp_byte, so its channels must already
// lie in 0..255; it stays visible wherever no later rectangle covers it.
Canvas canvas(int size, const Rgba &fill) {
    Canvas c;
    c.width = c.height = size;
    c.rgba.resize(size_t(size) * size_t(size) * 4);
    for (size_t i = 0; i < c.rgba.size(); i += 4) {
        c.rgba[i] = uint8_t(fill.r), c.rgba[i + 1] = uint8_t(fill.g), c.rgba[i + 2] = uint8_t(fill.b);
        c.rgba[i + 3] = uint8_t(fill.a);
    }
    return c;
}

uint8_t clamp_byte(double v) {
    // Adding a half before the cast rounds to nearest: 151.6 becomes 152. The clamp has to come
    // first, since converting an out-of-range double to a byte is undefined.
    return uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
}

// Paints a rectangle pixel by pixel; (s, t) run 0..1 across it, t from the top.
void paint(Canvas &c, const UvRect &r, const std::function<Rgba(double, double)> &f) {
    // The edges are truncated to whole pixels, with x1 and y1 exclusive. Nothing checks them
    // against the canvas, so the rectangle must lie inside it.
    for (int y = int(r.y0); y < int(r.y1); ++y)
        for (int x = int(r.x0); x < int(r.x1); ++x) {
            // Sampling at pixel centres keeps s and t strictly between 0 and 1 for whole-number
            // edges: a rectangle 4 pixels wide gives s = 0.125, 0.375, 0.625, 0.875.
            const Rgba v = f((x + 0.5 - r.x0) / (r.x1 - r.x0), (y + 0.5 - r.y0) / (r.y1 - r.y0));
            uint8_t *p = &c.rgba[(size_t(y) * size_t(c.width) + size_t(x)) * 4];
            // The pixel is replaced, alpha included, not blended. Text therefore has to be drawn
            // after the area under it is painted.
            p[0] = clamp_byte(v.r), p[1] = clamp_byte(v.g), p[2] = clamp_byte(v.b), p[3] = clamp_byte(v.a);
        }
}

// A deterministic grain in -1..1.
double grain(int x, int y, int seed) {
    // Unsigned arithmetic wraps by definition, so the same x, y and seed give the same grain on
    // every machine.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 16 bits, 0..65535, are scaled so that 0 gives -1 and 65535 gives 1.
    return ((h ^ (h >> 16)) & 0xffff) / 32767.5 - 1;
}

// Drops the alpha channel, so it suits only pictures that are opaque throughout, such as the
// skins.
std::string png_rgb(const Canvas &c) {
    std::vector<uint8_t> rgb(size_t(c.width) * size_t(c.height) * 3);
    for (size_t i = 0, j = 0; i < c.rgba.size(); i += 4, j += 3)
        rgb[j] = c.rgba[i], rgb[j + 1] = c.rgba[i + 1], rgb[j + 2] = c.rgba[i + 2];
    return imgw_png(rgb.data(), c.width, c.height, 3, {{"Software", "Skorvan datagen"}});
}

// Keeps the alpha for the HUD pictures and font images, whose surroundings are transparent; the
// title travels inside the PNG as a text entry.
std::string png_rgba(const Canvas &c, const std::string &title) {
    return imgw_png(c.rgba.data(), c.width, c.height, 4,
                    {{"Title", title}, {"Software", "Skorvan datagen"}});
}

const Rgb8 kWhite{235, 235, 235}, kBlack{28, 28, 30}, kRed{205, 25, 25}, kGreen{70, 175, 45},
    kYellow{245, 205, 20}, kBlue{25, 65, 195}, kOrange{240, 110, 10}, kSilver{175, 178, 185},
    kGold{205, 160, 60};

// ---- Bikes -----------------------------------------------------------------

std::string brand_text(const std::string &base) {
    std::string out;
    for (char c : base) {
        // Cuts the year and edition off the lettering: "yz250f_se(2006)" becomes "YZ250F".
        if (c == '_' || c == '(') break;
        // toupper is undefined for negative values, which a plain char can hold, hence the cast.
        out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string bike_texture(const std::string &name) {
    using namespace bike_uv;
    // The full file name goes in, because the part after the hyphen selects the skin's colours.
    const BikeColours c = bike_colours(name);
    Canvas px = canvas(kArtTextureSize, {60, 60, 60});
    paint(px, kPlastic, [&](double s, double t) {
        // A slanted stripe 0.14 wide: centred on s = 0.45 at the top, on 0.75 halfway down, and
        // running off the right edge near the bottom.
        const bool stripe = std::fabs((s - t * 0.6) - 0.45) < 0.07;
        return stripe ? rgb(c.secondary) : rgb(c.main, 0.92 + 0.08 * t);
    });
    paint(px, kShroud, [&](double s, double t) {
        // Slopes the bands down to the right. At s = 0 the graphic covers t = 0.35..0.53 with a
        // thin line under it to 0.59; at s = 1 both sit 0.25 lower.
        const double band = t - 0.35 - 0.25 * s;
        if (band > 0 && band < 0.18) return rgb(c.graphic);
        if (band >= 0.18 && band < 0.24) return rgb(c.secondary);
        return rgb(c.main, 0.95 + 0.05 * s);
    });
    // The model's name on the shroud graphics, as on the real thing.
    const std::string base = name.substr(0, name.find_first_of("-."));
    const uint8_t ink[4] = {c.secondary.r, c.secondary.g, c.secondary.b, 255};
    // Comes after the shroud is painted, as paint would wipe the letters out.
    font_text_draw(SKORVAN_FONT_SANS_BOLD, 0, 44, brand_text(base), &px, 384, 60, ink, 1);
    paint(px, kSecondary, [&](double, double t) { return rgb(c.secondary, 0.93 + 0.07 * t); });
    paint(px, kSeat, [&](double, double t) {
        // Twelve ribs along t, the first fifth of each darkened.
        return rgb(c.seat, std::fmod(t * 12, 1.0) < 0.2 ? 0.6 : 1.0);
    });
    // The sine is 0 at both edges and 1 in the middle, so the shade runs 0.8, 1.15, 0.8 and a flat
    // strip looks like a round tube. The chrome, fork and rim use the same trick.
    paint(px, kFrame, [&](double, double t) { return rgb(c.frame, 0.8 + 0.35 * std::sin(t * kPi)); });
    paint(px, kEngine, [&](double s, double t) {
        const double fin = std::fmod(t * 10, 1.0) < 0.3 ? 0.75 : 1.0;
        // The grain goes into red alone, so the metal varies slightly between warm and cool, by at
        // most 10 either way.
        return Rgba{150 * fin + 10 * grain(int(s * 500), int(t * 500), 3), 152 * fin, 158 * fin};
    });
    paint(px, kDark, [&](double s, double t) { return Rgba{32 + 6 * grain(int(s * 99), int(t * 99), 1), 32, 34}; });
    paint(px, kPlateBack, [&](double s, double t) {
        const bool edge = s < 0.06 || s > 0.94 || t < 0.08 || t > 0.92;
        return edge ? rgb(c.main) : Rgba{22, 22, 28};
    });
    paint(px, kSpring, [&](double s, double t) {
        // Diagonal bands make six coils down the height. s = 0 and s = 1 have the same fraction,
        // so the coils join up where the texture wraps round.
        return rgb(c.spring, std::fmod(s + t * 6, 1.0) < 0.5 ? 1.0 : 0.55);
    });
    paint(px, kChrome, [&](double, double t) {
        const double v = 170 + 70 * std::sin(t * kPi);
        return Rgba{v, v, v + 8};
    });
    paint(px, kForkOuter, [&](double, double t) { return rgb(c.fork, 0.85 + 0.25 * std::sin(t * kPi)); });
    paint(px, kRadiator, [&](double s, double t) {
        const bool grid = std::fmod(s * 24, 1.0) < 0.25 || std::fmod(t * 24, 1.0) < 0.25;
        return grid ? Rgba{70, 70, 72} : Rgba{30, 30, 32};
    });
    return png_rgb(px);
}

// ---- Wheels ----------------------------------------------------------------

std::string wheels_texture(const Rgb8 &rim) {
    using namespace wheel_uv;
    Canvas px = canvas(kArtTextureSize, {40, 40, 40});
    paint(px, kTyre, [&](double s, double t) {
        // Around the tube's inner side the rim shows; outside it, knobs in
        // staggered rows across the tread.
        if (t > 0.4 && t < 0.6) return rgb(rim, 0.8 + std::fabs(t - 0.5) * 2);
        const int row = int(s * 48);
        // Four blocks across t, moved half a block on odd rows. The row count, 48, is even, so odd
        // row 47 meets even row 0 and the stagger holds across the seam.
        const double across = std::fmod(t * 4 + (row % 2) * 0.5, 1.0);
        const bool knob = std::fmod(s * 48, 1.0) < 0.55 && across > 0.2 && across < 0.8;
        return knob ? Rgba{52, 52, 50} : Rgba{18, 18, 18};
    });
    paint(px, kRim, [&](double, double t) { return rgb(rim, 0.85 + 0.2 * std::sin(t * kPi)); });
    paint(px, kHub, [&](double, double t) { return Rgba{140 + 40 * t, 142 + 40 * t, 148 + 40 * t}; });
    paint(px, kSpoke, [&](double, double) { return Rgba{190, 190, 195}; });
    paint(px, kDisc, [&](double s, double t) {
        const double r = std::hypot(s - 0.5, t - 0.5);
        // The angle times 12 / pi spans -12..12, and adding 12 makes it 0..24, one unit per hole.
        // Without that, fmod would return negative values for half the circle and all of its ring
        // would count as hole.
        const bool hole = std::fmod(std::atan2(t - 0.5, s - 0.5) * 12 / kPi + 12, 1.0) < 0.3 && r > 0.3 && r < 0.38;
        return hole ? Rgba{20, 20, 20} : Rgba{165, 165, 170};
    });
    return png_rgb(px);
}

// ---- Rider -----------------------------------------------------------------

struct RiderColours {
    // kRiders fills these by position, so a change of order here must be made there too.
    Rgb8 jersey, stripe, pants, gloves, boots, helmet, helmet_stripe, peak;
};

// The index decides the file name in datagen_write_art: entry 0 is the plain rider, entries 1 to 3
// are the skins alt1 to alt3.
const RiderColours kRiders[4] = {
    {kBlue, kWhite, {40, 40, 60}, kBlack, kWhite, kWhite, kBlue, kBlue},
    {kRed, kBlack, kBlack, kRed, kBlack, kRed, kWhite, kBlack},
    {kYellow, kBlack, {60, 60, 60}, kYellow, kWhite, kBlack, kYellow, kYellow},
    {kGreen, kWhite, kWhite, kGreen, kBlack, kGreen, kBlack, kWhite},
};

std::string rider_body_texture(const RiderColours &c) {
    using namespace rider_uv;
    Canvas px = canvas(kArtTextureSize, rgb(c.jersey));
    paint(px, kJersey, [&](double s, double t) {
        // Tested before the two upright stripes, so the chest band runs unbroken across them.
        if (t > 0.55 && t < 0.68) return rgb(c.stripe);
        if (std::fabs(s - 0.25) < 0.04 || std::fabs(s - 0.75) < 0.04) return rgb(c.stripe, 0.9);
        return rgb(c.jersey, 0.92 + 0.08 * t);
    });
    paint(px, kSleeve, [&](double, double t) {
        return std::fmod(t * 3, 1.0) < 0.15 ? rgb(c.stripe) : rgb(c.jersey);
    });
    paint(px, kPants, [&](double s, double t) {
        return t > 0.45 && t < 0.62 ? rgb(c.stripe, 0.9) : rgb(c.pants, 0.9 + 0.1 * s);
    });
    paint(px, kGloves, [&](double, double t) { return rgb(c.gloves, 0.8 + 0.2 * t); });
    paint(px, kBoots, [&](double, double t) {
        return std::fmod(t * 4, 1.0) < 0.18 ? rgb(kBlack) : rgb(c.boots);
    });
    paint(px, kPlateBack, [&](double, double) { return Rgba{22, 22, 28}; });
    return png_rgb(px);
}

std::string rider_head_texture(const RiderColours &c) {
    using namespace head_uv;
    Canvas px = canvas(kArtTextureSize, rgb(c.helmet));
    paint(px, kHelmet, [&](double s, double t) {
        // Distance from the middle of one of four repeats. The stripes centre on s = 0.094, 0.344,
        // 0.594 and 0.844, each 0.04 wide.
        const double stripe = std::fabs(std::fmod(s * 4 + 0.125, 1.0) - 0.5);
        if (stripe < 0.08 && t < 0.6) return rgb(c.helmet_stripe);
        return rgb(c.helmet, 1.0 - 0.25 * t);
    });
    paint(px, kPeak, [&](double, double) { return rgb(c.peak); });
    paint(px, kStrap, [&](double s, double) {
        return std::fmod(s * 8, 1.0) < 0.5 ? rgb(kBlack) : rgb(c.helmet_stripe);
    });
    paint(px, kLens, [&](double, double t) { return Rgba{40 + 60 * t, 50 + 60 * t, 80 + 80 * t}; });
    paint(px, kChin, [&](double, double t) { return rgb(c.helmet_stripe, 0.85 + 0.15 * t); });
    return png_rgb(px);
}

// ---- HUD, title --------------------------------------------------------------

std::string tach_picture() {
    const int n = 256;
    const double c = n / 2.0, radius = n / 2.0 - 4;
    Canvas px = canvas(n, {255, 255, 255, 0});
    paint(px, {0, 0, double(n), double(n)}, [&](double s, double t) {
        const double x = s * n - c, y = t * n - c, r = std::hypot(x, y);
        if (r > radius) return Rgba{255, 255, 255, 0};
        if (r > radius - 5) return Rgba{190, 190, 195};
        // Angle clockwise from straight up, and the rpm there.
        const double a = std::atan2(x, -y);
        // The dial sweeps 270 degrees: -135 gives 0 rpm, straight up 8000, +135 gives 16000. Due
        // right, 90 degrees, is about 13333.
        const double rpm = 8000 + a / (1.5 * kPi) * 16000;
        const bool band = r > radius - 22 && r < radius - 8;
        // The upper limit keeps the red out of the gap at the bottom, where the formula runs on to
        // about 18667. Being tested before the ticks, the band covers them except at their ends.
        if (band && rpm > 12500 && rpm <= 16000) return Rgba{200, 20, 20};
        // One tick per 500 rpm; even k are the full thousands and get longer, thicker marks.
        for (int k = 0; k <= 32; ++k) {
            const double tick = -0.75 * kPi + 1.5 * kPi * k / 32;
            // Angle times radius is a length in pixels, so a tick keeps its width along its length
            // instead of tapering toward the centre.
            const double d = std::fabs(a - tick) * r;
            if (d < (k % 2 ? 1.2 : 2.2) && r > radius - (k % 2 ? 16 : 26) && r < radius - 6)
                return Rgba{240, 240, 240};
        }
        return Rgba{22, 22, 26, 235};
    });
    const uint8_t white[4] = {240, 240, 240, 255};
    for (int k = 0; k <= 16; k += 2) {
        // The same sweep as the ticks in 16 steps, so label k stands at tick 2k. For k = 8 the
        // angle is 0 and the point is x = 128, y = 50.
        const double a = -0.75 * kPi + 1.5 * kPi * k / 16;
        const int x = int(c + std::sin(a) * (radius - 46)), y = int(c - std::cos(a) * (radius - 46));
        font_text_draw(SKORVAN_FONT_SANS_BOLD, 0, 22, std::to_string(k), &px, x, y + 8, white, 1);
    }
    font_text_draw(SKORVAN_FONT_SANS, 0, 13, "x1000 rpm", &px, int(c), int(c + 62), white, 1);
    return png_rgba(px, "tachometer");
}

std::string shifter_picture() {
    const int n = 256, cell = n / 3;
    Canvas px = canvas(n, {255, 255, 255, 0});
    const uint8_t ink[4] = {250, 250, 250, 255};
    for (int g = 0; g < 6; ++g) {
        // Two rows of three cells, 85 pixels each: gear 5 (g = 4) starts at 85, 85. The bottom
        // third of the picture stays transparent.
        const int cx = (g % 3) * n / 3, cy = (g / 3) * n / 3;
        paint(px, {double(cx), double(cy), double(cx + cell), double(cy + cell)}, [](double s, double t) {
            const double r = std::hypot(s - 0.5, t - 0.5);
            return r < 0.46 ? Rgba{15, 15, 18, 220} : Rgba{255, 255, 255, 0};
        });
        font_text_draw(SKORVAN_FONT_SANS_BOLD, 0, 56, std::to_string(g + 1), &px, cx + cell / 2,
                       cy + cell / 2 + 20, ink, 1);
    }
    return png_rgba(px, "gears");
}

std::string pitboard_picture() {
    const int n = 256;
    Canvas px = canvas(n, {255, 255, 255, 0});
    // Rows 48 and 224 of 256; what lies above and below the board stays transparent.
    const double top = 0.1875 * n, bottom = 0.875 * n;
    paint(px, {0, top, double(n), bottom}, [&](double s, double t) {
        // Back to pixels, because the board is 256 by 176: a border measured in s and t would be
        // thicker on one pair of sides.
        const double x = s * n, y = top + t * (bottom - top);
        const bool frame = x < 8 || x > n - 8 || y < top + 8 || y > bottom - 8;
        return frame ? Rgba{45, 45, 50} : Rgba{232, 230, 218};
    });
    return png_rgba(px, "pit board");
}

std::string title_picture() {
    const int n = 512;
    Canvas px = canvas(n, {0, 0, 0});
    paint(px, {0, 0, double(n), double(n)}, [&](double s, double t) {
        // Evening sky over rolling dirt with a jump's face in the middle.
        const double hill = 0.62 + 0.05 * std::sin(s * 7) + 0.03 * std::sin(s * 19 + 1);
        const double jump = 0.56 + std::max(0.0, 0.12 - std::fabs(s - 0.5) * 0.5);
        // t runs down from the top, so the smaller value is the higher outline. It never falls
        // below 0.54, which keeps the division by it valid.
        const double ground = std::min(hill, jump);
        if (t < ground) return mix(Rgba{40, 70, 140}, Rgba{250, 160, 80}, t / ground);
        // The dirt reaches its darkest colour a third of the picture's height below the skyline.
        const double d = (t - ground) * 3;
        return mix(Rgba{150, 100, 55}, Rgba{70, 45, 25}, std::min(1.0, d)) ;
    });
    const uint8_t shadow[4] = {0, 0, 0, 160}, name[4] = {250, 245, 235, 255};
    // The shadow goes first, 4 pixels right and down, so that the name covers it.
    font_text_draw(SKORVAN_FONT_SANS_BOLD, 0, 88, "Skorvan", &px, n / 2 + 4, 196, shadow, 1);
    font_text_draw(SKORVAN_FONT_SANS_BOLD, 0, 88, "Skorvan", &px, n / 2, 192, name, 1);
    const uint8_t sub[4] = {250, 230, 200, 255};
    font_text_draw(SKORVAN_FONT_SANS, 0, 26, "motocross", &px, n / 2, 236, sub, 1);
    // The PPM writer is given three bytes per pixel, so the alpha is left out; the picture is
    // opaque anyway.
    std::vector<uint8_t> rgb(size_t(n) * size_t(n) * 3);
    for (size_t i = 0, j = 0; i < px.rgba.size(); i += 4, j += 3)
        rgb[j] = px.rgba[i], rgb[j + 1] = px.rgba[i + 1], rgb[j + 2] = px.rgba[i + 2];
    return imgw_ppm(rgb.data(), n, n);
}

bool font_png(Datagen &g, const char *name, const FontImageSpec &request) {
    FontImage img;
    std::string error;
    // A failed render is reported with the member's name and adds nothing to the pack.
    if (!font_image_render(request, &img, &error)) {
        std::fprintf(stderr, "datagen: %s: %s\n", name, error.c_str());
        return false;
    }
    return dpk_add(g.pack, name, png_rgba(img, name));
}

} // namespace

BikeColours bike_colours(const std::string &texture) {
    // Split at the first hyphen or dot: "kx125-alt1.png" has the base "kx125" and the variant
    // "alt1.png". The extension stays on the variant, so skins are matched by prefix.
    const std::string base = texture.substr(0, texture.find_first_of("-."));
    const std::string variant =
        texture.find('-') == std::string::npos ? "" : texture.substr(texture.find('-') + 1);
    // What a stem matching no branch below keeps.
    BikeColours c{kRed, kWhite, kSilver, kBlack, kBlack, kRed, kGold};
    if (base.rfind("crf", 0) == 0 || base.rfind("cr", 0) == 0) {
        c = {kRed, kWhite, base == "cr125" ? Rgb8{170, 25, 25} : kSilver, kBlack, kBlack, kRed, kGold};
    } else if (base.rfind("kx", 0) == 0) {
        c = {kGreen, kBlack, base == "kx125" ? kGreen : kBlack, kBlack, kWhite, kGreen, kBlack};
    } else if (base.rfind("rm", 0) == 0) {
        c = {kYellow, kBlue, kSilver, kBlue, kBlue, kYellow, kBlue};
    } else if (base.rfind("yz250f_se", 0) == 0) {
        // This branch has to stand before the plain "yz" one, whose prefix would match these names
        // as well.
        c = {kWhite, kBlue, kBlue, kBlue, kYellow, kYellow, kGold};
    } else if (base.rfind("yz", 0) == 0) {
        c = {kBlue, kWhite, kBlue, kBlue, kWhite, kBlue, kGold};
    } else if (base == "125sx") {
        c = {kOrange, kWhite, kOrange, kBlack, kBlack, kOrange, kOrange};
    }
    // Skins: the main colour goes dark, or trades places with the second.
    if (variant.rfind("alt1", 0) == 0) {
        // Saved before main is overwritten: a red bike turns black with red graphics. In the other
        // order the graphics would go black too.
        c.graphic = c.main;
        c.main = kBlack;
    } else if (variant.rfind("alt2", 0) == 0) {
        std::swap(c.main, c.secondary);
        // Read after the swap, so this is the old main colour: a blue and white bike turns white
        // with blue graphics.
        c.graphic = c.secondary;
    }
    return c;
}

// datagen_write_art adds the skins in the order returned here, so this order is also their order
// in the pack.
std::vector<std::string> bike_texture_names() {
    std::vector<std::string> names;
    for (const BikeStem &s : kBikeStems) {
        const std::string stem = s.stem;
        names.push_back(stem + ".png");
        if (stem == "125sx") continue; // no skins name it
        names.push_back(stem + "-alt1.png");
        names.push_back(stem + "-alt2.png");
    }
    // The special edition is listed by hand, apart from the stem table; its 2006 form has only the
    // two skins and no plain texture.
    for (const char *n : {"yz250f_se.png", "yz250f_se-alt1.png", "yz250f_se-alt2.png",
                          "yz250f_se(2006)-alt1.png", "yz250f_se(2006)-alt2.png"})
        names.push_back(n);
    return names;
}

bool datagen_write_art(Datagen &g) {
    // Each step runs only while ok holds. After the first failure nothing more is drawn or added,
    // and members already in the pack stay there.
    bool ok = true;
    for (const std::string &name : bike_texture_names())
        ok = ok && dpk_add(g.pack, name, bike_texture(name));
    ok = ok && dpk_add(g.pack, "wheels.png", wheels_texture(kSilver));
    ok = ok && dpk_add(g.pack, "wheels-alt1.png", wheels_texture({45, 45, 48}));
    ok = ok && dpk_add(g.pack, "wheels-alt2.png", wheels_texture(kGold));
    for (int i = 0; i < 4; ++i) {
        // 0 gives ".png", 2 gives "-alt2.png".
        const std::string suffix = i ? "-alt" + std::to_string(i) + ".png" : ".png";
        ok = ok && dpk_add(g.pack, "rider_body" + suffix, rider_body_texture(kRiders[i]));
        ok = ok && dpk_add(g.pack, "rider_head" + suffix, rider_head_texture(kRiders[i]));
    }
    ok = ok && dpk_add(g.pack, "tach.png", tach_picture());
    ok = ok && dpk_add(g.pack, "shifter.png", shifter_picture());
    ok = ok && dpk_add(g.pack, "pitboard.png", pitboard_picture());
    ok = ok && dpk_add(g.pack, "title.ppm", title_picture());

    std::string printable;
    // The 94 visible ASCII characters; the space, just before '!', is left out.
    for (int c = '!'; c <= '~'; ++c)
        printable += char(c);
    FontImageSpec text{SKORVAN_FONT_SANS, 0, 36, printable, 1024, false};
    FontImageSpec numbers{SKORVAN_FONT_SANS_BOLD, 0, 72, "0123456789", 1024, true};
    // Differs from the numbers request only in its second value, 54 instead of 0.
    FontImageSpec condensed{SKORVAN_FONT_SANS_BOLD, 54, 72, "0123456789", 1024, true};
    ok = ok && font_png(g, "font.png", text) && font_png(g, "numbers.png", numbers) &&
         font_png(g, "numbers-condensed.png", condensed);
    return ok;
}
