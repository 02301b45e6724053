// The exhaust files of the engine sound: the two defaults and one per bike
// graphics stem of the bike table, so the models sound apart. Skins
// ("@kx125-alt1.png") reach their model's file by the engine sound's dash rule.
#include "tools/datagen/datagen.h"

#include "bike/bike_info.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

struct PipeFile {
    const char *stem;
    const char *text;
};

constexpr PipeFile kPipes[] = {
    {"default250f",
     "# Four-stroke exhaust: the built-in resonator.\n"
     "# pipe <length ft> <spread ft> <reflection> <first tap> <last tap>\n"
     "pipe 5.0 0.9182072 -0.85 0 15\n"},
    {"default125",
     "# Two-stroke exhaust: the built-in expansion chamber.\n"
     "# pipe <length ft> <spread ft> <reflection> <first tap> <last tap>\n"
     "pipe 1.75 0.3 -0.75 0 15\n"},
    // Four-strokes: a long header and silencer, deeper for the longer pipes.
    {"crf250",
     "# Long header, tight silencer.\n"
     "pipe 5.4 0.8 -0.86 0 11\n"
     "pipe 2.1 0.2 -0.5 12 15\n"},
    {"kx250f",
     "# Open silencer: a brighter, barking note.\n"
     "pipe 4.6 1.1 -0.83\n"},
    {"rmz250",
     "# Short header with a wide spread of reflections.\n"
     "pipe 4.9 1.6 -0.88 0 13\n"
     "pipe 1.2 0.1 -0.4 14 15\n"},
    {"yz250f",
     "# Long pipe, strong reflection: a deep thump.\n"
     "pipe 5.8 0.7 -0.9\n"},
    {"yz250f_se",
     "# Special edition: the long pipe with a shorter silencer core.\n"
     "pipe 5.6 0.9 -0.87 0 9\n"
     "pipe 3.0 0.4 -0.6 10 15\n"},
    // Two-strokes: the expansion chamber's length sets the ring.
    {"cr125",
     "# Short chamber: a high, tinny ring.\n"
     "pipe 1.6 0.25 -0.77\n"},
    {"kx125",
     "# Long chamber, soft reflection.\n"
     "pipe 1.95 0.35 -0.72\n"},
    {"rm125",
     "# Narrow chamber: a hollow ring.\n"
     "pipe 1.8 0.15 -0.8\n"},
    {"yz125",
     "# The chamber with a short stinger.\n"
     "pipe 1.7 0.3 -0.74 0 12\n"
     "pipe 0.6 0.1 -0.35 13 15\n"},
    {"125sx",
     "# Wide cone: a broad, raspy note.\n"
     "pipe 1.85 0.55 -0.76\n"},
};

const char *pipe_text(const std::string &stem) {
    for (const PipeFile &p : kPipes)
        if (stem == p.stem) return p.text;
    return nullptr;
}

// "@kx125.png" -> "kx125".
std::string graphics_stem(const char *texture) {
    std::string s = texture ? texture : "";
    if (!s.empty() && s[0] == '@') s.erase(0, 1);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos) s.erase(dot);
    return s;
}

} // namespace

bool datagen_write_sounds(Datagen &g) {
    std::set<std::string> stems = {"default250f", "default125"};
    for (int i = 0; const BikeInfo *b = bike_info_at(i); ++i)
        stems.insert(graphics_stem(b->files.bike_texture));
    for (const std::string &stem : stems) {
        const char *text = pipe_text(stem);
        if (!text) {
            std::fprintf(stderr, "datagen: no exhaust file for the bike graphics '%s'\n",
                         stem.c_str());
            return false;
        }
        if (!dpk_add(g.pack, stem + ".pipeinfo", text)) return false;
    }
    return true;
}
