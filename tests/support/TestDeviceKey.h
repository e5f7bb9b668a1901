// A fresh RSA public key as a device reports it (PKCS#1 DER, Base64), made once
// per test program.
#ifndef BRAMBLE_TESTS_SUPPORT_TESTDEVICEKEY_H
#define BRAMBLE_TESTS_SUPPORT_TESTDEVICEKEY_H

#include "device/Base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

inline std::string TestDeviceKey()
{
    static std::string key;
    if (key.empty()) {
        EVP_PKEY* pkey = EVP_RSA_gen(1024);
        unsigned char* der = nullptr;
        int len = i2d_PublicKey(pkey, &der);
        key = Base64Encode(der, (unsigned)len);
        OPENSSL_free(der);
        EVP_PKEY_free(pkey);
    }
    return key;
}

#endif
