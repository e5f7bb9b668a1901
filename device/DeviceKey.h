// The device's RSA public key, prepared once and used to encrypt passwords.
#ifndef BRAMBLE_DEVICE_DEVICEKEY_H
#define BRAMBLE_DEVICE_DEVICEKEY_H

#include <wx/string.h>

#include <string>

typedef struct evp_pkey_st EVP_PKEY;

class DeviceKey
{
public:
    DeviceKey();
    ~DeviceKey();

    // Base64 of a DER PKCS#1 RSAPublicKey; NDU_OK or NDU_ERR_NO_DEVICE_KEY.
    int Load(const wxString& keyText);
    // Base64 of RSA-OAEP(SHA-1) over the password's UTF-8 bytes and one NUL.
    int Encrypt(const wxString& password, std::string& result) const;
    // Ciphertext size in bytes (the modulus length); 0 without a key.
    size_t Size() const;

private:
    DeviceKey(const DeviceKey&) = delete;
    DeviceKey& operator=(const DeviceKey&) = delete;

    EVP_PKEY* m_key;
};

#endif
