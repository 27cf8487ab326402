/*
 * Password scrambling of buffers; EncryptCopy forwards to xbEncryptBuffer unchanged.
 */
#include "xbase/Encryption.h"

#include <cstring>

int xbEncryptBuffer(const std::string &password, const void *source, void *destination, int mode,
                    std::int32_t count)
{
    const auto *src = static_cast<const unsigned char *>(source);
    auto *dst = static_cast<unsigned char *>(destination);
    // No password: the bytes are moved as they are; memmove allows overlapping buffers.
    if (password.empty()) {
        if (count > 0 && src != dst)
            std::memmove(dst, src, static_cast<size_t>(count));
        return 0;
    }
    const size_t len = password.size();
    size_t j = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // i counts from this call's first byte, so the key depends on position in the buffer, not
        // in the file; j wraps to reuse the password.
        const unsigned char key = static_cast<unsigned char>((i & 0xFF) | static_cast<unsigned char>(password[j]));
        dst[i] = static_cast<unsigned char>(key ^ src[i]);
        if (++j == len)
            j = 0;
    }
    return mode != 0 ? 1 : -1;
}

int EncryptCopy(const std::string &password, const void *source, void *destination, int mode,
                std::int32_t count)
{
    return xbEncryptBuffer(password, source, destination, mode, count);
}
