// TLS trust where libcurl speaks TLS through Windows' own TLS (Schannel): the system's
// certificate store, or the extra PEM file through CURLOPT_CAINFO. Schannel has no hook that
// hands it a certificate store of ours (CURLOPT_SSL_CTX_FUNCTION is not built), and libcurl
// verifies against the file's certificates alone when one is named.
#include <string>

#include "download/curl_handles.h"
#include "util/file_io.h"

namespace vh::download {

struct TlsTrust::Certificates {
    std::string pemFile;  // empty: the system store
};

TlsTrust::TlsTrust() : certificates_(std::make_unique<Certificates>()) {}
TlsTrust::~TlsTrust() = default;

bool TlsTrust::LoadExtraCertificates(const std::string& pemFile, std::string* problem) {
    certificates_->pemFile.clear();
    if (pemFile.empty())
        return true;
    // libcurl reads the file again for each connection; checked here once so that a file that
    // is too large, not a regular file or holds no certificate is reported as on the OpenSSL side.
    std::string pem, why = "it holds no PEM certificate";
    if (!util::ReadBoundedFile(pemFile, kMaxCertificateFileBytes, pem, why) ||
        pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        if (problem != nullptr)
            *problem = why;
        return false;
    }
    certificates_->pemFile = pemFile;
    return true;
}

bool TlsTrust::Apply(CURL* handle) const {
    EasyOptions options(handle);
    // Only HTTP(S), for the request and every redirect (see the OpenSSL side for why).
    options.Set(CURLOPT_PROTOCOLS_STR, "http,https")
        .Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        .Set(CURLOPT_SSL_VERIFYPEER, 1L)
        .Set(CURLOPT_SSL_VERIFYHOST, 2L)
        // Schannel asks for the revocation status of every certificate and fails when nobody
        // can answer, as for a private CA without a revocation list. The OpenSSL side checks no
        // revocation at all; here a known revocation still refuses the connection.
        .Set(CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_REVOKE_BEST_EFFORT});
    if (!certificates_->pemFile.empty())
        options.Set(CURLOPT_CAINFO, certificates_->pemFile.c_str());
    return options.Ok();
}

}  // namespace vh::download
