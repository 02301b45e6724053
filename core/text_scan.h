// Numbers read from short texts (settings values, command-line values) by the
// same rules as the formatted file reader: leading white space skipped, the
// longest prefix that forms a number taken, the rest ignored.
#pragma once

// "%d": optional sign, decimal digits. 1 and the value, or 0 (out unchanged)
// when no digit follows or the number does not fit in an int. end, when
// given, receives the first character after the number.
int text_scan_int(const char *text, int *out, const char **end = nullptr);

// "%f": optional sign, digits with at most one '.', optional exponent ('e' or
// 'E', optional sign, digits). Rounded to single precision as "%f" stores a
// float. 1 and the value, or 0 (out unchanged) when no digit is found or the
// value is not finite as a float (no "nan" or "inf" spellings are read).
// end, when given, receives the first character after the number.
int text_scan_float(const char *text, float *out, const char **end = nullptr);

// The same number in double precision ("%lf"): 0 when not finite.
int text_scan_double(const char *text, double *out);
