// Helpers for the reply tables: the 8-bit form of a 7-bit reply and a readable form of bytes.
#pragma once

#include "TerminalFixture.h"

#include <string>
#include <string_view>
#include <vector>

namespace kolvo::term::testing {

// The reply with every 7-bit introducer (ESC [, ESC P, ESC ], ESC \) replaced by its C1 byte.
inline std::string eightBit(std::string_view reply)
{
    std::string out;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == '\x1b' && i + 1 < reply.size()) {
            const char next = reply[i + 1];
            const char* c1 = next == '['    ? "\x9b"
                             : next == 'P'  ? "\x90"
                             : next == ']'  ? "\x9d"
                             : next == '\\' ? "\x9c"
                                            : nullptr;
            if (c1) {
                out += c1;
                ++i;
                continue;
            }
        }
        out += reply[i];
    }
    return out;
}

// Bytes as text for failure messages: printable ASCII as is, the rest as <XX>.
inline std::string visible(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            out += '<';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
            out += '>';
        }
    }
    return out;
}

inline std::vector<std::string> visible(const std::vector<std::string>& replies)
{
    std::vector<std::string> out;
    for (const std::string& reply : replies) {
        out.push_back(visible(reply));
    }
    return out;
}

} // namespace kolvo::term::testing
