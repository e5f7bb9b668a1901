/*
 * Encrypts passwords with a device's RSA public key. Load decodes the Base64 key text and keeps
 * the parsed key; Encrypt needs that key, can be called repeatedly and returns Base64 text.
 * EncryptWithDeviceKey does both steps for a single password with a temporary key object.
 */
#include "device/DeviceKey.h"
#include "device/Base64.h"
#include "device/NDUPacket.h"
#include "platform/Utf8Text.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <vector>

DeviceKey::DeviceKey() : m_key(NULL) {}

DeviceKey::~DeviceKey()
{
    EVP_PKEY_free(m_key);
}

int DeviceKey::Load(const wxString& keyText)
{
    // The old key goes first, so a failed Load leaves the object without a key rather than with
    // the previous one. Freeing NULL is allowed.
    EVP_PKEY_free(m_key);
    m_key = NULL;
    // Decoding never yields more bytes than characters, and the extra byte keeps the buffer
    // non-empty for an empty text.
    std::vector<unsigned char> der(keyText.length() + 1);
    unsigned char* buf = der.data();
    long n = Base64Decode(&buf, keyText);
    if (n <= 0)
        return NDU_ERR_NO_DEVICE_KEY;
    // d2i_PublicKey moves the pointer it is given past the bytes it read, so it gets a separate
    // one.
    const unsigned char* p = der.data();
    m_key = d2i_PublicKey(EVP_PKEY_RSA, NULL, &p, n);
    return m_key ? NDU_OK : NDU_ERR_NO_DEVICE_KEY;
}

size_t DeviceKey::Size() const
{
    return m_key ? (size_t)EVP_PKEY_get_size(m_key) : 0;
}

int DeviceKey::Encrypt(const wxString& password, std::string& result) const
{
    result.clear();
    if (!m_key)
        return NDU_ERR_NO_DEVICE_KEY;
    std::string plain = TextToUtf8(password);
    plain += '\0';
    // OAEP with SHA-1 leaves room for the size of the modulus less 42 bytes.
    size_t size = Size();
    // A 2048-bit key has a size of 256 and takes 214 bytes, so 213 for the password beside its
    // NUL. The test for 42 comes first because the unsigned subtraction would wrap.
    if (size < 42 || plain.size() > size - 42)
        return NDU_ERR_PASSWORD_TOO_LONG;

    int rc = NDU_ERR_CRYPTO;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(m_key, NULL);
    std::vector<unsigned char> out(size);
    size_t outLen = out.size();
    if (ctx && EVP_PKEY_encrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) > 0 &&
        EVP_PKEY_encrypt(ctx, out.data(), &outLen, reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) >
            0) {
        result = Base64Encode(out.data(), (unsigned int)outLen);
        rc = NDU_OK;
    }
    EVP_PKEY_CTX_free(ctx);
    // The plaintext held a password; do not leave it in freed memory.
    OPENSSL_cleanse(&plain[0], plain.size());
    return rc;
}

int EncryptWithDeviceKey(const wxString& keyText, const wxString& password, std::string& result)
{
    DeviceKey key;
    int rc = key.Load(keyText);
    if (rc != NDU_OK) {
        result.clear();
        return rc;
    }
    return key.Encrypt(password, result);
}
