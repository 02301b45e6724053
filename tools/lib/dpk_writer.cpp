/*
 * Gathers named byte strings and lays them out as one archive. dpk_add refuses names that would
 * break the line-based header or occur twice, and dpk_build relies on that when it sorts and
 * writes. The file writer is independent of both and takes any bytes.
 */
#include "tools/lib/dpk_writer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

bool dpk_add(DpkWriter &w, const std::string &name, const std::string &bytes) {
    if (name.empty() || name.find('\n') != std::string::npos) return false;
    for (const DpkMember &m : w.members)
        if (m.name == name) return false;
    w.members.push_back({name, bytes});
    return true;
}

std::string dpk_build(const DpkWriter &w) {
    std::vector<const DpkMember *> order;
    for (const DpkMember &m : w.members)
        order.push_back(&m);
    // Names added through dpk_add are unique, so no two compare equal and the order of adding
    // leaves no trace in the output.
    std::sort(order.begin(), order.end(),
              [](const DpkMember *a, const DpkMember *b) { return a->name < b->name; });
    std::string out;
    for (const DpkMember *m : order)
        out += std::to_string(m->bytes.size()) + " " + m->name + "\n";
    out += "-\n";
    for (const DpkMember *m : order)
        out += m->bytes;
    return out;
}

bool dpk_write_file_if_changed(const std::string &path, const std::string &bytes) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == bytes) return true;
        }
    }
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing before the test flushes buffered bytes, so a full disk shows up here and not
        // after the rename.
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
