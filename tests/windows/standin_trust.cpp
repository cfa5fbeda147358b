#include "standin_trust.hpp"

#include <windows.h>
// After windows.h, which it builds on.
#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace vq::testing {

bool trust_authority(const std::string& ca_file, std::string& message) {
    std::ifstream in(ca_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    DWORD size = 0;
    if (pem.empty() ||
        !::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        message = "cannot read the authority in " + ca_file;
        return false;
    }
    std::vector<BYTE> der(size);
    ::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                           der.data(), &size, nullptr, nullptr);
    HCERTSTORE root =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (root == nullptr) {
        message = "cannot open the Root store: " + std::to_string(::GetLastError());
        return false;
    }
    const BOOL added = ::CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = ::GetLastError();
    ::CertCloseStore(root, 0);
    if (!added) {
        message = "cannot add the authority to the Root store: " + std::to_string(error);
    }
    return added != FALSE;
}

}  // namespace vq::testing
