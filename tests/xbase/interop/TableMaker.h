#pragma once
// Writes small DBF and memo files byte by byte, as another program would,
// for the table and memo tests (and the corrupt variants they need).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tablemaker {

struct Field {
    std::string name;
    char type;
    int length;
    int decimals = 0;
};

inline int Width(const Field &f)
{
    return f.length;   // 'C' lengths above 255 are split on output
}

inline void PutLE16(std::string &s, size_t at, std::uint32_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void PutLE32(std::string &s, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint16_t GetLE16(const std::string &s, size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

inline std::uint32_t GetLE32(const std::string &s, size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

inline std::uint32_t GetBE32(const std::string &s, size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

inline int RecordLength(const std::vector<Field> &fields)
{
    int n = 1;
    for (const Field &f : fields)
        n += Width(f);
    return n;
}

// Header, descriptors and terminator of a table with the given records
// (each record's bytes, deletion flag included), then one 0x1A.
inline std::string TableBytes(std::uint8_t version, const std::vector<Field> &fields,
                              const std::vector<std::string> &records, std::uint8_t flags = 0)
{
    const size_t backlink = version == 0x30 ? 263 : 0;
    const size_t headerLength = 32 + 32 * fields.size() + 1 + backlink;
    std::string s(headerLength, '\0');
    s[0] = static_cast<char>(version);
    s[1] = 26;
    s[2] = 1;
    s[3] = 2;
    PutLE32(s, 4, static_cast<std::uint32_t>(records.size()));
    PutLE16(s, 8, static_cast<std::uint32_t>(headerLength));
    PutLE16(s, 10, static_cast<std::uint32_t>(RecordLength(fields)));
    s[28] = static_cast<char>(flags);
    std::uint32_t offset = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field &f = fields[i];
        const size_t at = 32 + 32 * i;
        if (version == 0x30)   // this flavour stores each field's place in the record
            PutLE32(s, at + 12, offset);
        offset += static_cast<std::uint32_t>(Width(f));
        std::memcpy(&s[at], f.name.data(), std::min<size_t>(f.name.size(), 10));
        s[at + 11] = f.type;
        if (f.type == 'C') {
            s[at + 16] = static_cast<char>(f.length % 256);
            s[at + 17] = static_cast<char>(f.length / 256);
        } else {
            s[at + 16] = static_cast<char>(f.length);
            s[at + 17] = static_cast<char>(f.decimals);
        }
    }
    s[32 + 32 * fields.size()] = 0x0D;
    for (const std::string &r : records)
        s += r;
    s += '\x1A';
    return s;
}

inline void WriteFile(const std::filesystem::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes in one read (empty when it cannot be read): tests read
// whole files after every step, and a read byte by byte dominated them.
inline std::string ReadFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Empty memo files as the table builders write them.
inline std::string EmptyDbt3(const std::string &stem)
{
    std::string s(513, '\0');
    PutLE32(s, 0, 1);
    std::memcpy(&s[8], stem.data(), std::min<size_t>(stem.size(), 8));
    s[512] = 0x1A;
    return s;
}

inline std::string EmptyDbt4(const std::string &stem, std::uint16_t blockSize = 512)
{
    std::string s(24, '\0');
    PutLE32(s, 0, 1);
    std::memcpy(&s[8], stem.data(), std::min<size_t>(stem.size(), 8));
    s[18] = 2;
    s[19] = 1;
    PutLE16(s, 20, blockSize);
    return s;
}

inline std::string EmptyFpt(std::uint16_t blockSize = 64)
{
    std::string s(512, '\0');
    const std::uint32_t next = blockSize ? static_cast<std::uint32_t>((512 + blockSize - 1) / blockSize) : 8;
    s[0] = static_cast<char>(next >> 24);
    s[1] = static_cast<char>(next >> 16);
    s[2] = static_cast<char>(next >> 8);
    s[3] = static_cast<char>(next);
    s[6] = static_cast<char>(blockSize >> 8);
    s[7] = static_cast<char>(blockSize & 0xFF);
    return s;
}

// A fresh folder per test, removed with the object.
class TempDir {
public:
    explicit TempDir(const std::string &tag)
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("prognovik_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace tablemaker
