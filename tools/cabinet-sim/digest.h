// The hashes the cabinet's md5sum, sha1sum and sha256sum print, fed a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class DigestKind { Md5, Sha1, Sha256 };

class Digest {
  public:
    explicit Digest(DigestKind kind);
    void add(const char *bytes, size_t count);
    // Lower-case hex, as the tools print it; the digest is spent afterwards.
    std::string hex();

  private:
    void block(const unsigned char *data);
    void md5Block(const unsigned char *data);
    void sha1Block(const unsigned char *data);
    void sha256Block(const unsigned char *data);

    DigestKind kind;
    uint32_t h[8];
    unsigned char pending[64];
    size_t used = 0;
    uint64_t total = 0;
};
