#pragma once
// Evaluating an expression text in the tests of the expression language.
#include <cstdint>
#include <string>

#include "xbase/Common.h"
#include "xbase/Expression.h"

// The value of an evaluated expression and its result type.
struct Result {
    TxbExpValue Value;
    std::uint8_t Type = xbrtNone;
};

inline Result Eval(const std::string &text, TxbExpUserLink *link = nullptr)
{
    TxbExpHandler h(link, false, text);
    Result r;
    h.Evaluate(r.Value);
    r.Type = h.ResultType();
    return r;
}

// The message of the expression error that compiling and evaluating text
// raises; empty when none is raised.
inline std::string ErrorOf(const std::string &text, TxbExpUserLink *link = nullptr)
{
    try {
        Eval(text, link);
    } catch (const EXBaseExpression &e) {
        return e.Message();
    }
    return std::string();
}
