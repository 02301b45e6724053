// gzip files made in memory (RFC 1952), for fixtures and data.
#pragma once

#include <string>

struct GzipOptions {
    std::string file_name;   // FNAME field when not empty
    std::string comment;     // FCOMMENT field when not empty
    std::string extra;       // FEXTRA field when not empty
    bool header_crc = false; // FHCRC field
    int level = 6;
};

// The gzip file of bytes: header, raw deflate stream, CRC-32 and size.
std::string gzip_compress(const std::string &bytes, const GzipOptions &options = {});
