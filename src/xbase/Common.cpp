/*
 * Copies fmt while splicing the next argument in at each "%s" and turning "%%" into "%"; any other
 * "%" sequence, and a "%" that ends fmt, is copied unchanged.
 */
#include "xbase/Common.h"

std::string xbFormat(std::string_view fmt, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(fmt.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size()) {
            if (fmt[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (fmt[i + 1] == 's' && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += fmt[i];
    }
    return out;
}
