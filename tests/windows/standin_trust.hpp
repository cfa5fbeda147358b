#pragma once

#include <string>

namespace vq::testing {

// Puts the certificate authority in the PEM file `ca_file` into the machine's Root store, as an
// administrator would; the message says why when it cannot.
bool trust_authority(const std::string& ca_file, std::string& message);

}  // namespace vq::testing
