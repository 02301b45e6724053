// Writer of ".dpk" archives: the base data pack and test fixtures.
#pragma once

#include <string>
#include <vector>

struct DpkMember {
    std::string name;  // data name without "@"
    std::string bytes; // the member's contents
};

struct DpkWriter {
    std::vector<DpkMember> members;
};

// Adds a member; false (and nothing added) when the name is empty, holds a
// line feed or is already in the writer.
bool dpk_add(DpkWriter &w, const std::string &name, const std::string &bytes);

// The archive bytes: one header line "<size> <name>\n" per member in name
// order, the end line "-\n", then the members' bytes in the same order.
// The same members always give the same bytes.
std::string dpk_build(const DpkWriter &w);

// Writes bytes to path through a temporary file renamed into place; leaves
// an existing file with the same contents untouched. false on failure.
bool dpk_write_file_if_changed(const std::string &path, const std::string &bytes);
