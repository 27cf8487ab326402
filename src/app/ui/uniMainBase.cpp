#include "app/ui/uniMainBase.h"

#include <stdexcept>

// The readers and writers over the draw table are joined in here as the
// draw-table layer provides them.
void TMainBaseFormats::ReadBase(int, const std::string &, const std::vector<std::string> &)
{
    open_ = true;
    throw std::runtime_error("reader not available");
}

bool TMainBaseFormats::WriteBase(int, const std::string &) { return false; }
