// The expression compiler: any text is compiled, with a link that knows a few
// fields of each type, and what compiles is evaluated and turned back into
// text. The only errors are the engine's own.
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "xbase/Common.h"
#include "xbase/Expression.h"
#include "xbase/BasicTypes.h"

namespace {

// A field variable that answers every read with the type and value it was built with, at the given
// width.
class FixedVar : public TxbUserDefFieldVar {
public:
    FixedVar(const char *name, std::uint8_t type, TxbExpValue value, std::int32_t width)
        : TxbUserDefFieldVar(name, width), FType(type), FValue(std::move(value))
    {
    }
    // 17 is also the kind this fuzzer passes to CollectNames after evaluating.
    int VarKind() const override { return 17; }
    // Never fails: each read copies the stored value and type out.
    bool GetValue(TxbExpValue &value, std::uint8_t &type) override
    {
        value = FValue;
        type = FType;
        return true;
    }

private:
    std::uint8_t FType;
    TxbExpValue FValue;
};

TxbExpValue Text(const char *s)
{
    TxbExpValue v;
    v.SetText(s);
    return v;
}

TxbExpValue Number(double d)
{
    TxbExpValue v;
    v.SetNumber(d);
    return v;
}

TxbExpValue Boolean(bool b)
{
    TxbExpValue v;
    v.SetBoolean(b);
    return v;
}

TxbExpUserLink &Link()
{
    // Built on the first call and kept for the whole run, so every input compiles against the same
    // six fields.
    static TxbExpUserLink *link = [] {
        auto *l = new TxbExpUserLink;
        // The text is padded with two blanks to fill the width of 12 exactly.
        l->AddFieldVar(new FixedVar("NAME", xbrtText, Text("Lotto 6/49  "), 12));
        l->AddFieldVar(new FixedVar("YEAR", xbrtNumber, Number(2024), 9));
        l->AddFieldVar(new FixedVar("P1", xbrtNumber, Number(17), 15));
        l->AddFieldVar(new FixedVar("AMOUNT", xbrtNumber, Number(-12.75), 10));
        l->AddFieldVar(new FixedVar("BORN", xbrtDate, Number(2451545), 8));
        l->AddFieldVar(new FixedVar("ACTIVE", xbrtBoolean, Boolean(true), 1));
        return l;
    }();
    return *link;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        // The low bit of the first byte sets the handler's boolean argument; empty input passes
        // false.
        TxbExpHandler handler(&Link(), size > 0 && (data[0] & 1), text);
        // Text that did not compile leaves no tree and nothing to evaluate.
        if (!handler.HasTree())
            return 0;
        (void)handler.ExpressionText();
        TxbExpValue value;
        handler.Evaluate(value);
        TxbVariant variant;
        handler.EvaluateTo(variant);
        (void)handler.CollectNames(17);
    } catch (const EXBaseExpression &) {
        return 0;
    } catch (const EXBaseError &) {
        return 0;
    }
    return 0;
}
