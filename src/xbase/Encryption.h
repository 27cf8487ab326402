#pragma once
// Password scrambling of table data (descriptors, records, memo data, index
// pages). The transformation undoes itself: byte i of a call becomes
// ((i mod 256) OR password character) XOR byte, the password characters
// taken in turn from the first for byte 0 of every call.
#include <cstdint>
#include <string>

// Result: 1 when mode is not 0 (scrambling), -1 when mode is 0
// (unscrambling), 0 for an empty password (the bytes are copied unchanged).
// Source and destination may be the same buffer; a count <= 0 changes nothing.
int xbEncryptBuffer(const std::string &password, const void *source, void *destination, int mode,
                    std::int32_t count);

int EncryptCopy(const std::string &password, const void *source, void *destination, int mode,
                std::int32_t count);
