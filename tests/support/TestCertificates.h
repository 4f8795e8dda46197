#pragma once

#include <string>

/** A certificate authority and certificates made fresh for each test process,
    so no key or certificate is ever committed. */
struct TestCertificates
{
    /** The test authority, PEM. */
    std::string authorityCertificate;

    /** A server certificate for 127.0.0.1 and localhost, issued by the test
        authority, and its key. */
    std::string serverCertificate;
    std::string serverKey;

    /** A self-signed certificate for the same names, which no client trusts. */
    std::string untrustedCertificate;
    std::string untrustedKey;

    /** A PEM file holding the test authority, for the client's trust setting. */
    std::string authorityFile;

    /** Made on first use, once per process; the file is removed at exit. */
    static const TestCertificates& get();
};
