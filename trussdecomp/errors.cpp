/*
 * Ends the program with a one-line message on stderr whose bytes cannot disturb a terminal. The
 * message is formatted first and then escaped as a whole, so control characters from arguments and
 * from the format alike come out as \x and two hex digits. Well-formed UTF-8 from U+00A0 up passes
 * unchanged.
 */
#include "errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Length of the well-formed UTF-8 sequence at s (at most len bytes) that
// encodes a character at or above U+00A0, or 0.
std::size_t utf8_printable(const unsigned char* s, std::size_t len) {
    const unsigned c = s[0];
    std::size_t need;
    unsigned cp;
    if (c >= 0xc2 && c <= 0xdf) {
        need = 2;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        need = 3;
        cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        need = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off at the end of the text is never read past
    // len.
    if (len < need) return 0;
    for (std::size_t i = 1; i < need; ++i) {
        if ((s[i] & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3f);
    }
    // Smallest code point allowed per length, indexed by need: e0 80 80 decodes to 0, below 0x800,
    // and is rejected.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[need] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;  // overlong, surrogate
    return cp < 0xa0 ? 0 : need;  // U+0080 .. U+009F are C1 controls
}

}  // namespace

std::string printable(const char* s, std::size_t len) {
    static const char kHex[] = "0123456789abcdef";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    std::string out;
    out.reserve(len);
    for (std::size_t i = 0; i < len;) {
        const unsigned c = p[i];
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (const std::size_t k = c >= 0x80 ? utf8_printable(p + i, len - i) : 0) {
            out.append(s + i, k);
            i += k;
            continue;
        }
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        // Only one byte is consumed, so decoding resumes right after a bad lead byte and following
        // text survives.
        ++i;
    }
    return out;
}

void fatal(int status, const char* fmt, ...) {
    std::fflush(stdout);
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int len = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string text;
    if (len >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<std::size_t>(len) + 1);
        // The first vsnprintf used up ap, so it must be started again.
        va_start(ap, fmt);
        std::vsnprintf(&text[0], text.size(), fmt, ap);
        va_end(ap);
        text.resize(static_cast<std::size_t>(len));
    } else if (len > 0) {
        text.assign(small, static_cast<std::size_t>(len));
    }
    const std::string shown = "trussdecomp: " + printable(text) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
    std::exit(status);
}
