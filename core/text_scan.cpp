#include "core/text_scan.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The mantissa is gathered as a decimal integer in long double and scaled by
// a power of ten once, like the file reader does.
int scan_number(const char *text, long double *out, const char **end) {
    if (!text) return 0;
    const char *p = text;
    while (is_space(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long double mantissa = 0;
    int scale = 0; // power of ten to apply
    int digits = 0;
    bool point = false;
    for (;; ++p) {
        if (is_digit(*p)) {
            ++digits;
            // Past 30 significant digits further ones only shift the scale.
            if (mantissa < 1e30L) {
                mantissa = mantissa * 10 + (*p - '0');
                if (point) --scale;
            } else if (!point) {
                ++scale;
            }
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return 0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        bool exp_negative = false;
        if (*q == '+' || *q == '-') exp_negative = *q++ == '-';
        if (is_digit(*q)) {
            long exponent = 0;
            for (; is_digit(*q); ++q) {
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            }
            scale += static_cast<int>(exp_negative ? -exponent : exponent);
            p = q;
        }
    }
    if (end) *end = p;
    long double value = mantissa;
    if (value != 0 && scale != 0) value *= std::pow(10.0L, static_cast<long double>(scale));
    *out = negative ? -value : value;
    return 1;
}

} // namespace

int text_scan_int(const char *text, int *out, const char **end) {
    if (!text) return 0;
    const char *p = text;
    while (is_space(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!is_digit(*p)) return 0;
    int64_t value = 0;
    for (; is_digit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // A number that does not fit is no number: it would wrap silently.
        if (value > static_cast<int64_t>(INT_MAX) + 1) return 0;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return 0;
    *out = static_cast<int>(value);
    if (end) *end = p;
    return 1;
}

int text_scan_float(const char *text, float *out, const char **end) {
    long double value = 0;
    if (!scan_number(text, &value, end)) return 0;
    // Range checked before narrowing: an out-of-range conversion is undefined.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<long double>(FLT_MAX)) return 0;
    *out = static_cast<float>(value);
    return 1;
}

int text_scan_double(const char *text, double *out) {
    long double value = 0;
    if (!scan_number(text, &value, nullptr)) return 0;
    if (!std::isfinite(value) || std::fabs(value) > static_cast<long double>(DBL_MAX)) return 0;
    *out = static_cast<double>(value);
    return 1;
}
