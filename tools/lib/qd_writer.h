// The ".qd" model writer, for datagen and test fixtures: floats are written
// so that the program's reader gives back exactly the same values.
#pragma once

#include <array>
#include <string>
#include <vector>

struct QdVertex {
    float p[3];
    float n[3];
    float uv[2];              // v as the file stores it (1 = top of the texture)
    std::vector<float> w = {}; // the weights (version 2 only), W of them
};

struct QdPart {
    float shininess = 32;     // -1: reflective
    float reflectivity = 0;   // used when shininess is negative
    float colour[3] = {1, 1, 1};
    std::vector<QdVertex> vertices;
    std::vector<std::array<int, 3>> triangles;
};

// The shortest decimal text that reads back as exactly f.
std::string qd_float(float f);

// "QD1" (W = 0) or "QD2" with W and the word "bones", then every part.
// Vertices carry exactly W weights (missing ones are written as 0).
std::string qd_write(const std::vector<QdPart> &parts, int weights_per_vertex = 0);

// The headerless form: "V T", the vertices and the triangles of one part.
std::string qd_write_headerless(const QdPart &part);

// Triangles and vertices over all parts.
int qd_triangle_count(const std::vector<QdPart> &parts);
