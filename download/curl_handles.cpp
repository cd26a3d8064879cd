#include "download/curl_handles.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

#include "util/file_io.h"

namespace vh::download {

void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TlsTrust::Certificates {
    struct X509Deleter {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    std::vector<std::unique_ptr<X509, X509Deleter>> list;
};

TlsTrust::TlsTrust() : certificates_(std::make_unique<Certificates>()) {}
TlsTrust::~TlsTrust() = default;

bool TlsTrust::LoadExtraCertificates(const std::string& pemFile) {
    certificates_->list.clear();
    if (pemFile.empty())
        return true;
    std::string pem;
    if (!util::ReadWholeFile(pemFile, pem))
        return false;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio)
        return false;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates_->list.emplace_back(certificate);
    }
    ERR_clear_error();  // the reader ends every file with a "no start line" error
    return !certificates_->list.empty();
}

void TlsTrust::Apply(CURL* handle) const {
    // Whatever address a gate answer or a redirect names, only HTTP(S) is spoken: another
    // scheme (gopher, dict, file, ...) would let a server make the launcher send arbitrary
    // bytes to a local service or read local files.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (certificates_->list.empty())
        return;
    // libcurl loads the system store into each new TLS context; the callback then adds ours,
    // so a private CA extends the trust instead of replacing it.
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &TlsTrust::AddToContext);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<TlsTrust*>(this));
}

CURLcode TlsTrust::AddToContext(CURL*, void* sslContext, void* self) {
    auto* trust = static_cast<TlsTrust*>(self);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    for (const auto& certificate : trust->certificates_->list) {
        X509_STORE_add_cert(store, certificate.get());  // a certificate already present is fine
    }
    ERR_clear_error();
    return CURLE_OK;
}

}  // namespace vh::download
