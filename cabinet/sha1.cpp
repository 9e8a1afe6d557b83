/*
 * Computes a SHA-1 digest of a whole buffer in one call. sha1Text feeds each full 64-byte block to
 * addBlock, which mixes it into a five-word state, then pads the remainder into one or two final
 * blocks and prints the state as hexadecimal.
 */
#include "cabinet/sha1.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t rotated(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

void addBlock(uint32_t state[5], const unsigned char *block) {
    uint32_t words[80];
    // Each block is read as sixteen big-endian words, which are then stretched to eighty.
    for (int i = 0; i < 16; i++)
        words[i] = static_cast<uint32_t>(block[4 * i]) << 24 |
                   static_cast<uint32_t>(block[4 * i + 1]) << 16 |
                   static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 80; i++)
        words[i] = rotated(words[i - 3] ^ words[i - 8] ^ words[i - 14] ^ words[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t mixed;
        uint32_t constant;
        // The four twenty-round stages use the standard SHA-1 functions and constants: choose,
        // parity, majority, then parity again.
        if (i < 20) {
            mixed = (b & c) | (~b & d);
            constant = 0x5a827999;
        } else if (i < 40) {
            mixed = b ^ c ^ d;
            constant = 0x6ed9eba1;
        } else if (i < 60) {
            mixed = (b & c) | (b & d) | (c & d);
            constant = 0x8f1bbcdc;
        } else {
            mixed = b ^ c ^ d;
            constant = 0xca62c1d6;
        }
        const uint32_t next = rotated(a, 5) + mixed + e + constant + words[i];
        e = d;
        d = c;
        c = rotated(b, 30);
        b = a;
        a = next;
    }
    // Adding the block's result to the previous state chains each block to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

} // namespace

void sha1Text(const void *bytes, uint64_t size, char *text) {
    uint32_t state[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    const unsigned char *data = static_cast<const unsigned char *>(bytes);
    uint64_t done = 0;
    for (; size - done >= 64; done += 64)
        addBlock(state, data + done);
    // The last bytes, the bit 1, zeros, and the length in bits: one block or two.
    unsigned char tail[128] = {};
    const size_t left = static_cast<size_t>(size - done);
    if (left > 0)
        memcpy(tail, data + done, left);
    tail[left] = 0x80;
    // With 55 bytes left, the data, the 0x80 byte and eight length bytes fill exactly 64; at 56
    // the length no longer fits, so a second block is needed.
    const size_t tailSize = left < 56 ? 64 : 128;
    const uint64_t bits = size * 8;
    // The bit count goes big-endian into the last eight bytes: 3 bytes give 24, stored as 0x18 in
    // the final byte.
    for (int i = 0; i < 8; i++)
        tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t at = 0; at < tailSize; at += 64)
        addBlock(state, tail + at);
    // Each call writes eight digits and a NUL that the next call overwrites; the last NUL lands at
    // text[40].
    for (int i = 0; i < 5; i++)
        snprintf(text + 8 * i, 9, "%08x", state[i]);
}
