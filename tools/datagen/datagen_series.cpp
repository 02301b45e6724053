/*
 * Builds the text of two race series and adds them to the pack. series_text writes a header with
 * the title, rider numbers and total moto count, then one block per moto, whose points tables come
 * from points_line. The novice series is added first, and a failure there skips the expert one.
 */
#include "tools/datagen/datagen.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Moto points by finishing position, 25 for a win down to 1 for 20th; the
// round points of a round's last moto are twice that.
std::string points_line(int scale) {
    static constexpr int kMoto[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11,
                                      10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
    std::string s;
    // Forty places in two rows of 20; those past 20th score 0, and scale 2 turns 25 22 20 into 50
    // 44 40.
    for (int i = 0; i < 40; ++i) s += std::to_string(i < 20 ? kMoto[i] * scale : 0) + (i % 20 == 19 ? "\n" : " ");
    return s;
}

std::string series_text(const char *title, const char *difficulty, const std::vector<int> &numbers,
                        int rounds, int motos, int minutes, int laps) {
    std::string s = std::string("\"") + title + "\"\n" + std::to_string(numbers.size()) + " " + difficulty + "\n";
    for (size_t i = 0; i < numbers.size(); ++i) s += std::to_string(numbers[i]) + (i % 13 == 12 ? "\n" : " ");
    s += "\n" + std::to_string(rounds * motos) + "\n";
    for (int r = 1; r <= rounds; ++r) {
        for (int m = 1; m <= motos; ++m) {
            char head[200];
            std::snprintf(head, sizeof head, "\n\"Round %d Moto %d\" rabbithill %d %d\n", r, m, minutes, laps);
            s += head;
            s += points_line(1);
            // Motos before the round's last get a table of zeros, so each block keeps the same
            // four rows of points.
            s += m == motos ? points_line(2) : std::string(points_line(0));
        }
    }
    return s;
}

} // namespace

bool datagen_write_series(Datagen &g) {
    // Nine riders of the roster for the novices; the experts race 39.
    const std::vector<int> novice = {23, 31, 38, 42, 47, 55, 61, 68, 74};
    std::vector<int> expert;
    // Even numbers from 20 to 96, which makes the 39.
    for (int n = 20; n < 98; n += 2) expert.push_back(n);
    return dpk_add(g.pack, "series/rabbithill-novice.series",
                   series_text("Rabbit Hill Novice Cup", "Novice", novice, 3, 2, 0, 2)) &&
           dpk_add(g.pack, "series/rabbithill-expert.series",
                   series_text("Rabbit Hill Expert Series", "Expert", expert, 3, 3, 0, 4));
}
