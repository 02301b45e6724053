/*
 * Turns model parts into text, in a headed form with or without bone weights and in a headerless
 * form for a single part. Every real number goes through qd_float, which tries each candidate text
 * on the program's own scanner before accepting it. The vertex and triangle rows come from two
 * helpers that both writers share, so the forms differ only in their header and material line.
 */
#include "tools/lib/qd_writer.h"

#include "core/text_scan.h"

#include <cstdio>

std::string qd_float(float f) {
    // Negative zero also compares equal to 0, so it loses its sign here.
    if (f == 0) return "0";
    char text[32];
    // The shortest of 6..9 significant digits that the program's reader
    // turns back into the same float.
    for (int digits = 6; digits <= 9; ++digits) {
        // 0.1f is done at six digits as "0.1"; a third needs eight, "0.33333334", because the
        // shorter texts read back as neighbouring floats.
        std::snprintf(text, sizeof text, "%.*g", digits, double(f));
        float back = 0;
        if (text_scan_float(text, &back) && back == f) return text;
    }
    // Reached when no candidate compared equal, as with NaN, which is unequal even to itself.
    std::snprintf(text, sizeof text, "%.9g", double(f));
    return text;
}

namespace {

void vertex_text(std::string &out, const QdVertex &v, int W) {
    for (float x : v.p)
        out += qd_float(x) + " ";
    for (float x : v.n)
        out += qd_float(x) + " ";
    out += qd_float(v.uv[0]) + " " + qd_float(v.uv[1]);
    // Exactly W columns come out: with W = 4, weights {0.5, 0.25} end the row in "0.5 0.25 0 0",
    // and weights past W are dropped.
    for (int k = 0; k < W; ++k)
        out += " " + qd_float(k < int(v.w.size()) ? v.w[size_t(k)] : 0.0f);
    out += "\n";
}

void triangles_text(std::string &out, const QdPart &part) {
    for (const auto &t : part.triangles)
        out += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
}

} // namespace

std::string qd_write(const std::vector<QdPart> &parts, int W) {
    std::string out = W > 0 ? "QD2\n" + std::to_string(W) + " bones\n" : "QD1\n";
    for (const QdPart &part : parts) {
        out += qd_float(part.shininess) + " " + qd_float(part.reflectivity) + " " +
               qd_float(part.colour[0]) + " " + qd_float(part.colour[1]) + " " +
               qd_float(part.colour[2]) + " " + std::to_string(part.vertices.size()) + " " +
               std::to_string(part.triangles.size()) + "\n";
        for (const QdVertex &v : part.vertices)
            vertex_text(out, v, W);
        triangles_text(out, part);
    }
    return out;
}

std::string qd_write_headerless(const QdPart &part) {
    std::string out =
        std::to_string(part.vertices.size()) + " " + std::to_string(part.triangles.size()) + "\n";
    for (const QdVertex &v : part.vertices)
        vertex_text(out, v, 0);
    triangles_text(out, part);
    return out;
}

int qd_triangle_count(const std::vector<QdPart> &parts) {
    int n = 0;
    for (const QdPart &p : parts)
        n += int(p.triangles.size());
    return n;
}
