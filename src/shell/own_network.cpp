/*
 * Judges an address by its text alone, with no name lookup: the parsed host type picks a byte test
 * or a name test, and the frame rule applies the result to the target, then to the page shown.
 */
#include "shell/own_network.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <boost/url/parse.hpp>

namespace vq::shell {
namespace {

bool own_ipv4(const std::array<unsigned char, 4>& a) {
    return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
           (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168);
}

bool own_ipv6(const std::array<unsigned char, 16>& a) {
    bool zero_to_ten = true;
    for (std::size_t i = 0; i < 10; ++i)
        zero_to_ten = zero_to_ten && a[i] == 0;
    if (zero_to_ten && a[10] == 0xff && a[11] == 0xff)
        return own_ipv4({a[12], a[13], a[14], a[15]});
    const bool zero_to_fifteen =
        zero_to_ten && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0;
    if (zero_to_fifteen && (a[15] == 0 || a[15] == 1))
        return true;  // :: and ::1
    // fd00:: matches since 0xfd & 0xfe is 0xfc; febf:: matches but fec0:: does not.
    return (a[0] & 0xfe) == 0xfc || (a[0] == 0xfe && (a[1] & 0xc0) == 0x80);
}

bool own_name(std::string name) {
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // "localhost." is the same name written fully qualified.
    if (name.ends_with('.'))
        name.pop_back();
    // The leading dot keeps "notlocalhost" out.
    return name == "localhost" || name.ends_with(".localhost");
}

}  // namespace

bool on_own_network(std::string_view address) {
    const auto url = boost::urls::parse_uri(address);
    if (!url || !url->has_authority())
        return false;
    switch (url->host_type()) {
        case boost::urls::host_type::ipv4:
            return own_ipv4(url->host_ipv4_address().to_bytes());
        case boost::urls::host_type::ipv6:
            return own_ipv6(url->host_ipv6_address().to_bytes());
        case boost::urls::host_type::name:
            return own_name(url->host_name());
        default:
            return false;
    }
}

bool frame_reaches_own_network(std::string_view target, std::string_view shown_page) {
    if (!on_own_network(target))
        return false;
    // Only a web page is served from there; the program's own local page is not.
    const auto shown = boost::urls::parse_uri(shown_page);
    // A shown page that does not parse counts as no web page, so the load is still reported.
    const bool web_page = shown && (shown->scheme_id() == boost::urls::scheme::http ||
                                    shown->scheme_id() == boost::urls::scheme::https);
    return !(web_page && on_own_network(shown_page));
}

}  // namespace vq::shell
