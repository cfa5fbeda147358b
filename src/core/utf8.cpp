#include "core/utf8.hpp"

namespace vq {

namespace {

// At the start of `bytes`: the length of a well-formed sequence (valid), or of the maximal
// invalid subsequence (not valid) that one replacement character stands for.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence sequence_at(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return {1, true};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    }
    std::size_t seen = 1;
    while (length != 0 && seen < length && seen < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[seen]);
        const unsigned char min = seen == 1 ? low : 0x80;
        const unsigned char max = seen == 1 ? high : 0xBF;
        if (next < min || next > max)
            break;
        ++seen;
    }
    return {seen, length != 0 && seen == length};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const Sequence sequence = sequence_at(text);
        if (!sequence.valid)
            return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Sequence sequence = sequence_at(text);
        if (sequence.valid) {
            out.append(text.substr(0, sequence.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        text.remove_prefix(sequence.length);
    }
    return out;
}

}  // namespace vq
