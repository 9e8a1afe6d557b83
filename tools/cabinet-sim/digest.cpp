/*
 * Computes MD5, SHA-1 and SHA-256 digests incrementally. add buffers bytes into a 64-byte block
 * and hands each full block to block, which dispatches by kind to the round function that folds it
 * into the state words h. hex feeds the padding through add itself, so the final one or two blocks
 * take the same path, then prints the state words in each algorithm's byte order. After hex the
 * state already holds the padding, so one Digest serves one message.
 */
#include "digest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Rotates left or right by 1 to 31 bits, the only counts the round functions below pass.
uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// SHA words are read big-endian and MD5 words little-endian.
uint32_t bigEndian(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t littleEndian(const unsigned char *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Additive constants indexed by MD5 round number, 0 to 63, in md5Block.
const uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The left rotation for each MD5 round; each group of 16 rounds repeats four counts.
const int kMd5Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// One constant per SHA-256 round, added together with that round's schedule word.
const uint32_t kSha256Rounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

} // namespace

Digest::Digest(DigestKind which) : kind(which) {
    static const uint32_t md5[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    static const uint32_t sha1[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    static const uint32_t sha256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Zeroing first leaves the unused words of h defined for MD5 and SHA-1, which use four and
    // five of the eight.
    std::memset(h, 0, sizeof h);
    switch (kind) {
    case DigestKind::Md5:
        std::memcpy(h, md5, sizeof md5);
        break;
    case DigestKind::Sha1:
        std::memcpy(h, sha1, sizeof sha1);
        break;
    case DigestKind::Sha256:
        std::memcpy(h, sha256, sizeof sha256);
        break;
    }
}

void Digest::add(const char *bytes, size_t count) {
    const unsigned char *in = reinterpret_cast<const unsigned char *>(bytes);
    total += count;
    while (count > 0) {
        // Takes only what fits in the pending block; a block is compressed as soon as it fills, so
        // at most 63 bytes wait between calls.
        const size_t take = std::min(count, sizeof pending - used);
        std::memcpy(pending + used, in, take);
        used += take;
        in += take;
        count -= take;
        if (used == sizeof pending) {
            block(pending);
            used = 0;
        }
    }
}

std::string Digest::hex() {
    // The padding: a one bit, zeros up to 8 bytes short of a block, then the length in bits,
    // little-endian for MD5 and big-endian for the SHA family.
    const uint64_t bits = total * 8;
    // Only the first byte is 0x80 and the rest are zeros; 72 bytes cover the largest pad, which is
    // 64.
    unsigned char tail[72] = {0x80};
    // With 10 bytes pending, zeros is 45, so 46 padding bytes bring used to 56 and the 8 length
    // bytes complete the block. With 60 pending, zeros is 59, and those 60 bytes run past one
    // block to 56 in the next.
    const size_t zeros = (used < 56 ? 56 - used : 120 - used) - 1;
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) {
        // MD5 stores the length least significant byte first, the SHA family most significant byte
        // first.
        const int shift = kind == DigestKind::Md5 ? 8 * i : 8 * (7 - i);
        length[i] = static_cast<unsigned char>(bits >> shift);
    }
    // These adds also raise total, which is why bits is taken before them.
    add(reinterpret_cast<const char *>(tail), zeros + 1);
    add(reinterpret_cast<const char *>(length), sizeof length);

    // The output is 4, 5 or 8 words, that is 32, 40 or 64 hex digits.
    const int words = kind == DigestKind::Md5 ? 4 : kind == DigestKind::Sha1 ? 5 : 8;
    std::string text;
    char byte[3];
    for (int w = 0; w < words; ++w) {
        for (int i = 0; i < 4; ++i) {
            // Each word prints in the same byte order that its algorithm reads words in.
            const int shift = kind == DigestKind::Md5 ? 8 * i : 8 * (3 - i);
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((h[w] >> shift) & 0xff));
            text += byte;
        }
    }
    return text;
}

void Digest::block(const unsigned char *data) {
    switch (kind) {
    case DigestKind::Md5:
        md5Block(data);
        break;
    case DigestKind::Sha1:
        sha1Block(data);
        break;
    case DigestKind::Sha256:
        sha256Block(data);
        break;
    }
}

void Digest::md5Block(const unsigned char *data) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = littleEndian(data + 4 * i);
    // Works on copies of the state; the block's result is added back at the end.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each 16-round quarter has its own mixing function and its own order of message words;
        // for i = 17, the second quarter picks word (5*17+1)%16 = 6.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Rotates the roles: a takes d, d takes c, c takes b, and b gets the new sum.
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kMd5Sines[i] + m[g], kMd5Shifts[i]);
        a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

void Digest::sha1Block(const unsigned char *data) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = bigEndian(data + 4 * i);
    // Expands the 16 message words to 80, each built from four earlier ones and rotated by one.
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        // This is the new a; the other words shift down, with b rotated by 30 into c.
        const uint32_t next = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void Digest::sha256Block(const unsigned char *data) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = bigEndian(data + 4 * i);
    // Extends the 16 message words to 64 schedule words.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, h, sizeof v);
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
        const uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const uint32_t t1 = v[7] + s1 + choose + kSha256Rounds[i] + w[i];
        const uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
        const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        const uint32_t t2 = s0 + majority;
        // Shifting v down one place moves the old d into v[4], so adding t1 there gives the new e,
        // while v[0] becomes t1 + t2.
        for (int j = 7; j > 0; --j)
            v[j] = v[j - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i)
        h[i] += v[i];
}
