/*
 * Seals and opens byte strings with AES-256-GCM, carrying the tag at the end of the sealed text.
 * Both directions get a ready context from Init, feed the additional data, then the body, and
 * finish with the tag. The additional data is authenticated but not part of the output, so the
 * opener must supply the same bytes again. Failures come back as results.
 */
#include "libs/store/security/gcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace zevu::store::security {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* U(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Result<CtxPtr> Init(bool encrypt, std::string_view key, std::string_view nonce) {
  // Must come first: OpenSSL takes the key as a bare pointer and reads 32 bytes from it, whatever
  // the string's size.
  ZEVU_RETURN_IF_ERROR(CheckAesKey(key));
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Fail("cipher: cannot allocate a cipher context");
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  // Three steps in a fixed order: choose the cipher, set the nonce length, then give key and
  // nonce. The nonce is also a bare pointer, so its length has to be known before it is read.
  if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      init(ctx.get(), nullptr, nullptr, U(key), U(nonce)) != 1) {
    return Fail("cipher: incorrect nonce length given to GCM");
  }
  return ctx;
}

}  // namespace

Status CheckAesKey(std::string_view key) {
  if (key.size() != 32) return Fail("crypto/aes: invalid key size " + std::to_string(key.size()));
  return {};
}

Result<std::string> GcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                            std::string_view aad) {
  ZEVU_ASSIGN_OR_RETURN(CtxPtr ctx, Init(true, key, nonce));
  int len = 0;
  // A null output pointer tells OpenSSL that these bytes are additional data. They must go in
  // before any of the body.
  if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) != 1) {
    return Fail("cipher: sealing failed");
  }
  // GCM ciphertext is as long as its plaintext, so 5 bytes of input give 21 of output. An empty
  // plaintext gives just the tag.
  std::string out(plaintext.size() + kGcmTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int total = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), o, &len, U(plaintext), static_cast<int>(plaintext.size())) != 1) {
      return Fail("cipher: sealing failed");
    }
    total = len;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), o + total, &len) != 1) return Fail("cipher: sealing failed");
  total += len;
  // The tag exists only after the final call, and goes right behind the ciphertext.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, o + total) != 1) {
    return Fail("cipher: sealing failed");
  }
  out.resize(total + kGcmTagSize);
  return out;
}

Result<std::string> GcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed,
                            std::string_view aad) {
  ZEVU_ASSIGN_OR_RETURN(CtxPtr ctx, Init(false, key, nonce));
  // Guards the subtraction below, which would wrap around for a shorter text. Exactly 16 bytes is
  // an empty body whose tag is still checked.
  if (sealed.size() < kGcmTagSize) return Fail("cipher: message authentication failed");
  std::string_view body = sealed.substr(0, sealed.size() - kGcmTagSize);
  // Copied because the control call that sets the tag takes a non-const pointer.
  std::string tag(sealed.substr(body.size()));
  int len = 0;
  if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) != 1) {
    return Fail("cipher: message authentication failed");
  }
  std::string out(body.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int total = 0;
  if (!body.empty()) {
    if (EVP_DecryptUpdate(ctx.get(), o, &len, U(body), static_cast<int>(body.size())) != 1) {
      return Fail("cipher: message authentication failed");
    }
    total = len;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1) {
    // Decryption writes plaintext before the tag has been checked, so on a mismatch those
    // unauthenticated bytes are erased and never reach the caller.
    Wipe(out);
    return Fail("cipher: message authentication failed");
  }
  out.resize(total + len);
  return out;
}

void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

}  // namespace zevu::store::security
