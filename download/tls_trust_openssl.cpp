// TLS trust where libcurl speaks TLS through OpenSSL: one certificate store, the system's and
// the extra certificates, shared by every TLS context.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

#include "download/curl_handles.h"
#include "util/file_io.h"

namespace vh::download {

struct TlsTrust::Certificates {
    struct X509Deleter {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    struct StoreDeleter {
        void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    };
    std::vector<std::unique_ptr<X509, X509Deleter>> list;
    std::mutex storeLock;
    std::unique_ptr<X509_STORE, StoreDeleter> store;  // built by the first TLS connection

    // The system store as libcurl would read it (its built-in bundle file and folder), then
    // the extra certificates. Null only when no store can be made at all.
    X509_STORE* SharedStore(CURL* handle) {
        std::lock_guard lock(storeLock);
        if (store)
            return store.get();
        store.reset(X509_STORE_new());
        if (!store)
            return nullptr;
        const char* bundle = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr &&
            *bundle != '\0')
            X509_STORE_load_file(store.get(), bundle);
        const char* folder = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &folder) == CURLE_OK && folder != nullptr &&
            *folder != '\0')
            X509_STORE_load_path(store.get(), folder);
        for (const auto& certificate : list) {
            X509_STORE_add_cert(store.get(), certificate.get());  // already present is fine
        }
        // As libcurl sets on the stores it builds: an intermediate in the store may end a chain.
        X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
        ERR_clear_error();  // a missing bundle only means fewer trusted roots
        return store.get();
    }

    static CURLcode UseSharedStore(CURL* handle, void* sslContext, void* self) {
        X509_STORE* shared = static_cast<Certificates*>(self)->SharedStore(handle);
        // Without a store the connection is refused: nothing is trusted unverified.
        if (shared == nullptr)
            return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), shared);
        return CURLE_OK;
    }
};

TlsTrust::TlsTrust() : certificates_(std::make_unique<Certificates>()) {}
TlsTrust::~TlsTrust() = default;

bool TlsTrust::LoadExtraCertificates(const std::string& pemFile, std::string* problem) {
    certificates_->list.clear();
    {
        std::lock_guard lock(certificates_->storeLock);
        certificates_->store.reset();
    }
    if (pemFile.empty())
        return true;
    std::string pem, why = "it holds no PEM certificate";
    if (!util::ReadBoundedFile(pemFile, kMaxCertificateFileBytes, pem, why)) {
        if (problem != nullptr)
            *problem = why;
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio)
        return false;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates_->list.emplace_back(certificate);
    }
    ERR_clear_error();  // the reader ends every file with a "no start line" error
    if (certificates_->list.empty() && problem != nullptr)
        *problem = why;
    return !certificates_->list.empty();
}

bool TlsTrust::Apply(CURL* handle) const {
    EasyOptions options(handle);
    // Whatever address a gate answer or a redirect names, only HTTP(S) is spoken: another
    // scheme (gopher, dict, file, ...) would let a server make the launcher send arbitrary
    // bytes to a local service or read local files.
    options.Set(CURLOPT_PROTOCOLS_STR, "http,https")
        .Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        .Set(CURLOPT_SSL_VERIFYPEER, 1L)
        .Set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Left to itself, libcurl parses the whole system bundle into every new TLS context: about
    // 30 ms of CPU for 144 certificates with OpenSSL 3, paid by each request of an update check
    // and by each connection of a download. The callback hands every context one store instead,
    // the system's and ours, so a private CA extends the trust rather than replacing it.
    options.Set(CURLOPT_CAINFO, nullptr)
        .Set(CURLOPT_CAPATH, nullptr)
        .Set(CURLOPT_SSL_CTX_FUNCTION, &Certificates::UseSharedStore)
        .Set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(certificates_.get()));
    return options.Ok();
}

}  // namespace vh::download
