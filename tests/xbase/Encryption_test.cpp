/*
 * Checks the byte scrambling of xbEncryptBuffer and EncryptCopy. It covers the exact output for a
 * two-character password, in-place round trips and repeatability. It also covers the 256-byte
 * index wrap and the empty-password and zero-count cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xbase/Encryption.h"

TEST(XbEncrypt, KnownBytesAndRoundTrip)
{
    // Byte i: ((i mod 256) | password char) ^ source, password chars in turn.
    const std::string pw = "Ab";   // 0x41, 0x62
    const unsigned char src[4] = {0x00, 0x00, 0xFF, 0x10};
    unsigned char out[4];
    // With a non-empty password and direction 1, the call returns 1.
    EXPECT_EQ(xbEncryptBuffer(pw, src, out, 1, 4), 1);
    EXPECT_EQ(out[0], 0x41);            // (0 | 0x41) ^ 0
    EXPECT_EQ(out[1], 0x63);            // (1 | 0x62) ^ 0
    EXPECT_EQ(out[2], 0xFF ^ 0x43);     // (2 | 0x41)
    EXPECT_EQ(out[3], 0x10 ^ 0x63);     // (3 | 0x62)

    std::vector<unsigned char> data(700);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + 3);
    std::vector<unsigned char> work = data;
    // Source and destination may be the same buffer, and 700 bytes run past the 256-byte wrap.
    EXPECT_EQ(EncryptCopy("secret", work.data(), work.data(), 1, 700), 1);   // in place
    EXPECT_NE(work, data);
    // Direction 0 returns -1 and restores the data. XORing again with the same key byte, which
    // depends only on index and password, undoes the first pass.
    EXPECT_EQ(EncryptCopy("secret", work.data(), work.data(), 0, 700), -1);
    EXPECT_EQ(work, data);
}

TEST(XbEncrypt, EqualRecordsScrambleAlikeAndEveryCallStartsAfresh)
{
    const std::string rec = " 2024010112345";
    std::string a(rec.size(), '\0'), b(rec.size(), '\0');
    xbEncryptBuffer("key", rec.data(), a.data(), 1, static_cast<int>(rec.size()));
    xbEncryptBuffer("key", rec.data(), b.data(), 1, static_cast<int>(rec.size()));
    EXPECT_EQ(a, b);
    // Index i wraps at 256: bytes 256 apart with the same password position
    // scramble alike.
    std::vector<unsigned char> zeros(3 * 256 + 1, 0), out(zeros.size());
    xbEncryptBuffer("k", zeros.data(), out.data(), 1, static_cast<int>(zeros.size()));
    // With a one-character password, every byte uses password position 0, so indexes 5, 261 and
    // 517 share one key byte.
    EXPECT_EQ(out[5], out[5 + 256]);
    EXPECT_EQ(out[5], out[5 + 512]);
}

TEST(XbEncrypt, EmptyPasswordCopiesAndZeroCountChangesNothing)
{
    const std::string src = "plain";
    std::string dst(5, '*');
    // An empty password returns 0 and copies the source unchanged.
    EXPECT_EQ(xbEncryptBuffer("", src.data(), dst.data(), 1, 5), 0);
    EXPECT_EQ(dst, "plain");
    std::string untouched = "zzzzz";
    EXPECT_EQ(xbEncryptBuffer("pw", src.data(), untouched.data(), 1, 0), 1);
    EXPECT_EQ(xbEncryptBuffer("pw", src.data(), untouched.data(), 0, 0), -1);
    EXPECT_EQ(untouched, "zzzzz");
}
