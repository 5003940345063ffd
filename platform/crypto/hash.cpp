/*
 * Computes MD5, SHA-1 and SHA-256 digests through OpenSSL's EVP interface. The constructor cannot
 * return an error, so a failed setup leaves the context null, which Update and Final test before
 * each use. Final also sets a flag that ends the object's use.
 */
#include "platform/crypto/hash.h"

#include <openssl/evp.h>

namespace platform {

namespace {

const EVP_MD* MessageDigest(Hash::Algorithm algorithm) {
    switch (algorithm) {
        case Hash::Algorithm::kMd5: return EVP_md5();
        case Hash::Algorithm::kSha1: return EVP_sha1();
        case Hash::Algorithm::kSha256: return EVP_sha256();
    }
    // Reached only by a value outside the enum; callers treat null as an unknown algorithm.
    return nullptr;
}

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct Hash::Impl {
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context;
    bool finished = false;
};

Hash::Hash(Algorithm algorithm) : impl_(std::make_unique<Impl>()) {
    const EVP_MD* md = MessageDigest(algorithm);
    impl_->context.reset(EVP_MD_CTX_new());
    if (!md || !impl_->context || EVP_DigestInit_ex(impl_->context.get(), md, nullptr) != 1) impl_->context.reset();
}

Hash::~Hash() = default;

bool Hash::Update(std::span<const uint8_t> data) {
    if (!impl_->context || impl_->finished) return false;
    return EVP_DigestUpdate(impl_->context.get(), data.data(), data.size()) == 1;
}

bool Hash::Update(std::string_view text) {
    return Update(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<uint8_t> Hash::Final() {
    if (!impl_->context || impl_->finished) return {};
    // Set before finalising, so a failed attempt cannot be repeated either.
    impl_->finished = true;
    // Sized for the largest digest, then cut to the length OpenSSL reports: SHA-1 keeps 20 bytes.
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(impl_->context.get(), digest.data(), &length) != 1) return {};
    digest.resize(length);
    return digest;
}

size_t Hash::DigestSize(Algorithm algorithm) {
    const EVP_MD* md = MessageDigest(algorithm);
    return md ? static_cast<size_t>(EVP_MD_get_size(md)) : 0;
}

std::vector<uint8_t> Hash::Digest(Algorithm algorithm, std::span<const uint8_t> data) {
    Hash hash(algorithm);
    // A failed setup shows up here, since Update refuses without a context.
    if (!hash.Update(data)) return {};
    return hash.Final();
}

std::vector<uint8_t> Hash::Digest(Algorithm algorithm, std::string_view text) {
    return Digest(algorithm, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace platform
