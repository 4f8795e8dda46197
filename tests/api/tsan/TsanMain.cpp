#include <gtest/gtest.h>
#include <openssl/crypto.h>

int main (int argc, char** argv)
{
    // cpprestsdk's I/O threads live until the process ends and may still be
    // releasing a TLS connection when OpenSSL's exit handler frees its locks;
    // leave OpenSSL's clean-up to the operating system so only races of the
    // client itself are reported.
    OPENSSL_init_crypto (OPENSSL_INIT_NO_ATEXIT, nullptr);

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
