#include "url_percent.hpp"

#include <array>
#include <cstdint>

namespace velmora::platform::url_detail {
namespace {

// One bit per set, so that each byte's membership is one table look-up.
constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<int>(set)); }

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    auto add = [&](EncodeSet set, std::string_view chars) {
        for (char c : chars) {
            table[static_cast<unsigned char>(c)] |= bit(set);
        }
    };
    auto include = [&](EncodeSet set, EncodeSet smaller) {
        for (auto& entry : table) {
            if ((entry & bit(smaller)) != 0) {
                entry |= bit(set);
            }
        }
    };
    for (std::size_t b = 0; b < table.size(); ++b) {
        if (b < 0x20 || b > 0x7E) {
            table[b] |= bit(EncodeSet::c0_control);
        }
    }
    include(EncodeSet::fragment, EncodeSet::c0_control);
    add(EncodeSet::fragment, " \"<>`");
    include(EncodeSet::query, EncodeSet::c0_control);
    add(EncodeSet::query, " \"#<>");
    include(EncodeSet::special_query, EncodeSet::query);
    add(EncodeSet::special_query, "'");
    include(EncodeSet::path, EncodeSet::query);
    add(EncodeSet::path, "?^`{}");
    include(EncodeSet::userinfo, EncodeSet::path);
    add(EncodeSet::userinfo, "/:;=@[\\]|");
    return table;
}

constexpr std::array<std::uint8_t, 256> table = make_table();
constexpr char upper_hex[] = "0123456789ABCDEF";

} // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (table[byte] & bit(set)) != 0; }

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
    if (in_encode_set(byte, set)) {
        out += '%';
        out += upper_hex[byte >> 4];
        out += upper_hex[byte & 0x0F];
    } else {
        out += static_cast<char>(byte);
    }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char c : text) {
        append_encoded(out, static_cast<unsigned char>(c), set);
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// Reads the UTF-8 sequence at the start of `text`. Returns its length and
// whether it is valid; an invalid one is the longest prefix that could have
// begun a valid sequence (at least one byte), which stands for one U+FFFD.
struct Utf8Step {
    std::size_t length;
    bool valid;
};

Utf8Step utf8_step(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size() || byte(i) < low || byte(i) > high) {
            return {i, false};
        }
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

} // namespace

std::string utf8_with_replacement(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text.substr(i));
        if (step.valid) {
            out.append(text.substr(i, step.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += step.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step(text.substr(i));
        if (!step.valid) {
            return false;
        }
        i += step.length;
    }
    return true;
}

} // namespace velmora::platform::url_detail
