#include "tools/lib/image_writers.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string pnm(const char *magic, const uint8_t *samples, int width, int height, int per_pixel,
                bool binary, int maximum) {
    char header[64];
    std::snprintf(header, sizeof header, "%s\n%d %d\n%d\n", magic, width, height, maximum);
    std::string out = header;
    const size_t count = static_cast<size_t>(width) * height * per_pixel;
    if (binary) {
        out.append(reinterpret_cast<const char *>(samples), count);
        return out;
    }
    for (size_t i = 0; i < count; ++i) {
        out += std::to_string(samples[i]);
        out += (i + 1) % 12 == 0 ? '\n' : ' ';
    }
    out += '\n';
    return out;
}

} // namespace

std::string imgw_ppm(const uint8_t *rgb, int width, int height, bool binary, int maximum) {
    return pnm(binary ? "P6" : "P3", rgb, width, height, 3, binary, maximum);
}

std::string imgw_pgm(const uint8_t *grey, int width, int height, bool binary, int maximum) {
    return pnm(binary ? "P5" : "P2", grey, width, height, 1, binary, maximum);
}

std::string imgw_q6(const uint8_t *pixels, int width, int height, int channels) {
    char header[64];
    std::snprintf(header, sizeof header, "%s\n%d %d\n", channels == 4 ? "Q7" : "Q6", width,
                  height);
    std::string out = header;
    const size_t row = static_cast<size_t>(width) * channels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < channels; ++k) {
                const uint8_t *p = pixels + row * y + static_cast<size_t>(x) * channels + k;
                int prediction;
                if (x == 0 && y == 0) prediction = 0;
                else if (y == 0) prediction = p[-channels];
                else if (x == 0) prediction = p[-static_cast<long>(row)];
                else
                    prediction = std::clamp(p[-channels] + p[-static_cast<long>(row)] -
                                                p[-static_cast<long>(row) - channels],
                                            0, 255);
                out += static_cast<char>(static_cast<uint8_t>(*p - prediction));
            }
        }
    }
    return out;
}
