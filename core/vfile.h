// VFile: the one file handle of the program. Plain files, members of ".dpk"
// archives and gzip files are all read through it; every file the program
// writes is written through it. How an "@" data name becomes a path or an
// archive member is in core/fs.h.
#pragma once

#include <zlib.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

constexpr int kVFileInputSize = 16384; // compressed bytes read per block
constexpr int kVFileWindowSize = 1024; // decompressed bytes held for delivery

struct VFile {
    FILE *stream;                // the open file (for a member: the archive)
    int32_t base_offset;         // where the member starts; 0 for plain files
    int32_t readable_length;     // bytes that may be delivered (INT_MAX: no limit)
    int32_t delivered;           // bytes delivered so far, the read position
    int32_t pushed_back;         // a byte read ahead (counted in delivered), -1 none
    uint32_t gzip;               // 1: reads go through the gzip member reader
    int32_t compressed_size;     // gzip: readable length before gzip reading began
    int32_t compressed_consumed; // gzip: compressed bytes taken from the stream
    uint32_t stream_end;         // gzip: the deflate stream has ended or failed
    z_stream zstream;            // gzip: inflate state; next_out ends the filled window
    uint8_t input[kVFileInputSize];
    uint8_t window[kVFileWindowSize];
    uint8_t *window_read; // next decompressed byte to deliver
};
// The record holds pointers into itself while a gzip file is open: it must
// not be copied or moved between open and close.

// ---- Opening and closing -------------------------------------------------

// Allocates a record and opens name into it (vfile_open_into: "@" data names
// through the search folders and the file index, anything else as a path).
// The program uses the modes "rb" and "wb". Null when the record cannot be
// allocated or the open fails (nothing is reported: callers say what is
// missing).
VFile *vfile_open(const char *name, const char *mode);

// Opens an operating-system path into a caller's record. A mode that may
// write (anything but "r" without "+") creates every parent folder first. A
// mode beginning with "~" first copies an existing file to the first free
// "<path>.~N~" (N = 1..9999) and then opens with the rest of the mode. A
// read-only open that fails retries "<path>.gz" as a gzip file. Only regular
// files are opened (vfile_fopen_regular). Returns 1, or 0 with the record's
// stream left null.
int vfile_open_path(VFile *file, const char *path, const char *mode);

// fopen for regular files only: a folder, FIFO, device or socket is refused
// (null) without blocking, since the path is opened non-blocking and checked
// before any read. Modes as fopen ("r", "w", "a", "+", "b", "x").
FILE *vfile_fopen_regular(const char *path, const char *mode);

// Ends the gzip state, closes the stream and frees the record. Null does
// nothing. Returns 1 when everything written reached the file, else 0.
int vfile_close(VFile *file);

// The same without freeing the record (for records the caller owns).
int vfile_close_keep(VFile *file);

// ---- Reading -------------------------------------------------------------
// Every read takes the pushed-back byte first and never delivers past the
// readable length; gzip records deliver decompressed bytes.

// The next byte 0..255, or -1 at the end.
int vfile_getc(VFile *file);

// The next byte without consuming it (it becomes the pushed-back byte), or -1.
int vfile_peekc(VFile *file);

// Like fgets: at most size - 1 bytes, stops after a newline (kept), always
// terminates. Null when the end comes before any byte or size < 1.
char *vfile_gets(VFile *file, char *buffer, int size);

// Up to n bytes into buffer; returns the bytes delivered (fewer than n only
// at the end; 0 for n <= 0).
int vfile_read(VFile *file, void *buffer, int n);

// The program's own formatted reader, used by every text format. Returns the
// count of assignments, or -1 when a literal does not match (the byte stays
// unread) or the input ends before the first conversion.
//   white space in the format skips any white space (also none);
//   other characters must match the next byte;
//   %[*][width][h|l|ll|L|q] then one of:
//     %%          a literal "%"
//     %d %i %o %x %X   integers (int; short with h; long / long long with
//                 l / ll); %i takes "0x" hex and "0" octal; 32-bit digits
//     %f          float; double with l; long double with L, q or ll.
//                 "nan", "inf", hex floats and results that do not fit are
//                 refused (the conversion fails, nothing is stored)
//     %s          bytes up to white space, plus a terminator
//     %c          exactly width bytes (default 1), no terminator
//     %[set]      bytes of the set ("^" negates, "a-z" ranges, "]" first is a
//                 member), plus a terminator
//     %n          int (short with h): bytes consumed since the call began
// An assigning %s or %[ must carry a width, at most the buffer's size - 1:
// one without a width is refused and ends the call. Suppressed ones without
// a width take at most 1000000 bytes. The byte that stopped a conversion is
// the next byte read by any call. Reads in the C locale whatever the process
// locale is.
int vfile_scanf(VFile *file, const char *format, ...) __attribute__((format(scanf, 2, 3)));
int vfile_vscanf(VFile *file, const char *format, va_list args);

// The value of one "%d", or INT_MIN when it fails.
int vfile_read_int(VFile *file);

// Passes over lines made of optional white space, "#" and a comment.
void vfile_skip_comments(VFile *file);

// Positions a plain file or archive member at position (0 = its first byte)
// and drops the pushed-back byte. 0 for gzip records and for a position
// outside [0, readable length); 1 when the stream could be positioned.
int vfile_seek(VFile *file, int32_t position);

// ---- Writing (straight to the stream; there is no gzip writing) -----------

int vfile_putc(VFile *file, int byte);                 // 1 on success, 0 on failure
int vfile_puts(VFile *file, const char *text);         // the fputs result
int vfile_write(VFile *file, const void *data, int n); // bytes written
int vfile_printf(VFile *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
int vfile_flush(VFile *file); // the fflush result

// ---- Gzip member reader (for the file layer) -----------------------------

// Turns an open record into a gzip reader of its current readable length
// (a whole file, or exactly one archive member: nothing past its end is read).
// Parses the gzip header; 0 when it is not gzip or inflate cannot start.
int gz_begin(VFile *file);

// Up to n decompressed bytes; fewer only at the end of the deflate stream,
// which also comes early for a corrupt or cut file (never blocks).
int gz_read(VFile *file, void *buffer, int n);
