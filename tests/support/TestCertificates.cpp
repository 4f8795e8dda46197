/*
 * Makes the test certificates in memory with OpenSSL: an authority, a server certificate it signs,
 * and a self-signed one outside that chain. Each key and certificate passes through makeKey,
 * makeCertificate and toPem, and the resulting PEM text is held by one static object. That object
 * also writes the authority's PEM into a temporary folder of its own, which its destructor
 * deletes. The authority has to be built first, because its name and key go into the server
 * certificate.
 */
#include "support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace
{
struct FreeKey
{
    void operator() (EVP_PKEY* key) const { EVP_PKEY_free (key); }
};
struct FreeCertificate
{
    void operator() (X509* certificate) const { X509_free (certificate); }
};
struct FreeBio
{
    void operator() (BIO* bio) const { BIO_free (bio); }
};

using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Certificate = std::unique_ptr<X509, FreeCertificate>;

// Turns a failed step into an exception. The OpenSSL objects held by the smart pointers above are
// freed as the stack unwinds.
void check (bool ok, const char* what)
{
    if (! ok)
        throw std::runtime_error (std::string ("test certificates: ") + what);
}

Key makeKey()
{
    Key key (EVP_EC_gen ("P-256"));
    check (key != nullptr, "key generation");
    return key;
}

void addExtension (X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb (&context);
    // The certificate is passed as the subject because the value "hash" is computed from its
    // public key. That key must therefore be set before this runs.
    X509V3_set_ctx (&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);
    check (extension != nullptr, "extension");
    // The certificate stores its own copy, appended at the end because of the -1, so the local
    // extension is still ours to free.
    X509_add_ext (certificate, extension, -1);
    X509_EXTENSION_free (extension);
}

/** Issues a certificate for subjectKey; a null issuer makes it self-signed. */
Certificate makeCertificate (EVP_PKEY* subjectKey, const char* commonName, long serial, bool authority, X509* issuer, EVP_PKEY* issuerKey)
{
    Certificate certificate (X509_new());
    X509* x = certificate.get();
    // X.509 versions count from zero: 2 means version 3, the one that allows extensions.
    X509_set_version (x, 2);
    ASN1_INTEGER_set (X509_get_serialNumber (x), serial);
    // Valid from 3600 seconds ago until 604800 seconds (seven days) ahead, so a peer whose clock
    // runs slightly behind still accepts it.
    X509_gmtime_adj (X509_getm_notBefore (x), -3600);
    X509_gmtime_adj (X509_getm_notAfter (x), 7L * 24 * 3600);
    X509_set_pubkey (x, subjectKey);

    // This pointer belongs to the certificate: the entries added below change it in place, and it
    // must not be freed.
    X509_NAME* name = X509_get_subject_name (x);
    X509_NAME_add_entry_by_txt (name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("Auralith tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> (commonName), -1, -1, 0);

    // A self-signed certificate copies its own subject as the issuer name, so the subject must be
    // complete by this point.
    X509* signer = issuer != nullptr ? issuer : x;
    X509_set_issuer_name (x, X509_get_subject_name (signer));

    addExtension (x, signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension (x, signer, NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension (x, signer, NID_subject_key_identifier, "hash");
    if (! authority)
    {
        // Clients that connect by address compare it with the IP entry, those that use a name with
        // the DNS entry.
        addExtension (x, signer, NID_ext_key_usage, "serverAuth");
        addExtension (x, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }

    // Signing comes last because the signature covers every field above. X509_sign returns the
    // signature's length, or zero on failure.
    check (X509_sign (x, issuerKey != nullptr ? issuerKey : subjectKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

std::string toPem (X509* certificate)
{
    std::unique_ptr<BIO, FreeBio> bio (BIO_new (BIO_s_mem()));
    check (PEM_write_bio_X509 (bio.get(), certificate) == 1, "certificate PEM");
    char* data = nullptr;
    const long length = BIO_get_mem_data (bio.get(), &data);
    // The bytes belong to the BIO and carry no terminator, so they are copied by length before it
    // is freed.
    return std::string (data, static_cast<size_t> (length));
}

std::string toPem (EVP_PKEY* key)
{
    std::unique_ptr<BIO, FreeBio> bio (BIO_new (BIO_s_mem()));
    // With no cipher given, the key is written unencrypted and can be loaded without a password.
    check (PEM_write_bio_PrivateKey (bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    char* data = nullptr;
    const long length = BIO_get_mem_data (bio.get(), &data);
    return std::string (data, static_cast<size_t> (length));
}

struct Made
{
    TestCertificates certificates;
    std::filesystem::path folder;

    Made()
    {
        const auto authorityKey = makeKey();
        const auto authority = makeCertificate (authorityKey.get(), "Auralith test authority", 1, true, nullptr, nullptr);

        const auto serverKey = makeKey();
        const auto server = makeCertificate (serverKey.get(), "127.0.0.1", 2, false, authority.get(), authorityKey.get());

        // Has the server's common name but no issuer, so its own key signs it and no chain leads
        // to the authority.
        const auto strangerKey = makeKey();
        const auto stranger = makeCertificate (strangerKey.get(), "127.0.0.1", 3, false, nullptr, nullptr);

        certificates.authorityCertificate = toPem (authority.get());
        certificates.serverCertificate = toPem (server.get());
        certificates.serverKey = toPem (serverKey.get());
        certificates.untrustedCertificate = toPem (stranger.get());
        certificates.untrustedKey = toPem (strangerKey.get());

        std::string templ = (std::filesystem::temp_directory_path() / "auralith-ca-XXXXXX").string();
        // mkdtemp creates the folder and replaces the six X characters in place, so the string
        // then holds the real path.
        check (mkdtemp (templ.data()) != nullptr, "folder");
        folder = templ;
        certificates.authorityFile = (folder / "test-authority.pem").string();
        std::ofstream (certificates.authorityFile) << certificates.authorityCertificate;
    }

    ~Made()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }
};
} // namespace

const TestCertificates& TestCertificates::get()
{
    // Built by the first caller, with others waiting meanwhile. If the constructor throws, the
    // next call tries again.
    static const Made made;
    return made.certificates;
}
