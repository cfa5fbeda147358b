#pragma once

// Text as the page channel's messages carry it, in the window and in its web-process extension
// alike: a GVariant string is UTF-8 without NULs, so a NUL (which a page may put into a command
// name) and anything that is not UTF-8 travel as U+FFFD.

#include <glib.h>

namespace vq::shell::gtk::page_channel {

// `length` bytes of `text`, or up to its NUL when `length` is -1; `text` ends with a NUL.
inline GVariant* message_text(const char* text, gssize length) {
    if (g_utf8_validate(text, length, nullptr))
        return g_variant_new_string(text);
    gchar* valid = g_utf8_make_valid(text, length);
    GVariant* variant = g_variant_new_string(valid);
    g_free(valid);
    return variant;
}

}  // namespace vq::shell::gtk::page_channel
