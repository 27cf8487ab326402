// RTF, as the text-editor window opens it: a file of any bytes is read into a
// document (the reader never fails; it takes what it can), and the document
// written and read again is the same document.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "components/RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const TRichDocument read = ReadRtf(input);
    const std::string written = WriteRtf(read);
    fuzz::Check(IsRtf(written), "what the writer wrote is not RTF");
    for (const char c : written)
        fuzz::Check(static_cast<unsigned char>(c) < 0x80, "the writer wrote a byte outside 7 bits");
    fuzz::Check(ReadRtf(written) == read, "the document changed on its way through the file");
    return 0;
}
