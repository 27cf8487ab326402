#pragma once
// The engine's expression language: index keys such as UPPER(NAME)+DTOS(BORN),
// index FOR conditions and table filters. A TxbExpHandler compiles a text once
// into a tree of nodes and evaluates the tree as often as needed against the
// current record, delivering a typed result.
//
// Names in a text are resolved through a TxbExpUserLink: first against the
// engine-wide registry of built-in functions (xbBuiltinFunctions), then against
// the functions and field variables the link's owner registered with
// AddFunction / AddFieldVar, and last through the link's UnknownFunction hook.
// A table plugs in by deriving from TxbExpUserLink (to answer UnknownFunction),
// from TxbUserDefFunction (its own functions, which read their arguments with
// TxbExpFunction::FetchArgument) and from TxbUserDefFieldVar (one per field,
// with its own VarKind so that CollectNames can list the fields a key uses).
//
// Errors: every compile and evaluation error of the language is an
// EXBaseExpression (division by zero and integers out of range included). A
// text that does not read as a number or a date where one is computed raises
// EXBaseConvertError, the engine's conversion error, as every other
// conversion of the engine does.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/BasicTypes.h"
#include "xbase/Common.h"

// Every compile and evaluation error of the expression language.
// An EXBaseError, as every error of the engine.
class EXBaseExpression : public EXBaseError {
public:
    using EXBaseError::EXBaseError;
};

// Result types: one byte carried by every node and every evaluation.
enum : std::uint8_t {
    xbrtNone = 0,       // nothing evaluated (no tree, or an unusable result)
    xbrtNoValue = 1,    // a missing argument, a function that did not deliver
    xbrtAny = 2,        // expected type of an argument that takes anything
    xbrtText = 3,
    xbrtNumber = 4,
    xbrtDate = 6,       // Julian day in a double; xbBlankDate is the blank date
    xbrtBoolean = 8,
    xbrtUnknownField = 9, // a field type the language does not know, as its text
};

// The blank date of the language.
inline constexpr double xbBlankDate = 1e100;

// Codes 4 to 7 (Number, Date and the two codes nothing produces) are
// compatible with each other in operators and argument checks.
inline bool xbIsNumericType(std::uint8_t type) { return type >= 4 && type <= 7; }
// "Text", "Number", "Date", "Boolean", else "Unknown Value".
const char *xbExpTypeName(std::uint8_t type);

// Node kinds.
enum : std::uint8_t {
    xbnkGroup = 0,
    xbnkOperator = 2,        // an operator with its operands bound
    xbnkOpenOperator = 3,    // an operator not yet bound
    xbnkFunction = 4,
    xbnkFieldVar = 5,
    xbnkTextLit = 6,
    xbnkNumLit = 7,
    xbnkDateLit = 8,
    xbnkBlnLit = 9,
};

// Operator codes.
enum : std::uint8_t {
    xbopEqual = 129,
    xbopNotEqual = 130,
    xbopGreater = 131,
    xbopLess = 132,
    xbopGreaterEqual = 133,
    xbopLessEqual = 134,
    xbopInString = 135,
    xbopExactlyEqual = 136,
    xbopPlus = 137,
    xbopMinus = 138,
    xbopTimes = 139,
    xbopDivide = 140,
    xbopPower = 141,
    xbopAnd = 144,
    xbopOr = 145,
    xbopNot = 146,
};

// Message ids of the language and their texts.
enum : int {
    xbeExpNoFunction = 65056,        // name
    xbeExpArgumentType = 65057,      // type name, argument position, function
    xbeExpMissingOperand = 65058,    // operator display name
    xbeExpSidesDiffer = 65059,
    xbeExpInvalidValue = 65060,      // what was required
    xbeExpUnknownField = 65061,      // name
    xbeExpCannotEvaluate = 65062,
    xbeExpNoClosingParen = 65063,
    xbeExpNoClosingPeriod = 65064,
    xbeExpNoClosingQuote = 65065,    // the opening character
    xbeExpBadLogical = 65066,
    xbeExpSyntax = 65067,            // the expression text
    xbeExpTooDeep = 65068,           // the most levels allowed
};

// The deepest an expression may be, counting each operator, call and group
// as a level (so a chain of 600 additions is too deep as well as 600 nested
// parentheses): compiling and evaluating recurse once per level, and this
// keeps them far from the end of the stack.
inline constexpr int xbMaxExpressionDepth = 512;
// The text of a message id ("%s" and "%d" still in it); empty for another id.
const char *xbExpMessageText(int id);
// Raises EXBaseExpression with the id's text, each "%s" / "%d" replaced in
// order by the next argument.
[[noreturn]] void xbExpError(int id, std::initializer_list<std::string_view> args = {});

// A value travelling between nodes: unassigned, text (CP1251 bytes), number
// (a date is its day number) or Boolean.
class TxbExpValue {
public:
    enum Kind : std::uint8_t { vkUnassigned, vkText, vkNumber, vkBoolean };

    Kind kind = vkUnassigned;
    bool boolean = false;
    double number = 0.0;
    std::string text;

    void Clear() { kind = vkUnassigned; text.clear(); }
    void SetText(std::string_view s) { kind = vkText; text.assign(s.data(), s.size()); }
    void SetText(std::string &&s) { kind = vkText; text = std::move(s); }
    void SetText(const char *s) { SetText(std::string_view(s)); }
    void SetNumber(double v) { kind = vkNumber; number = v; }
    void SetBoolean(bool v) { kind = vkBoolean; boolean = v; }
    bool Assigned() const { return kind != vkUnassigned; }

    // The conversions every operator and function uses. Text to number reads
    // the number with '.' or the locale's separator and raises
    // EXBaseConvertError when the text is not one; unassigned converts to
    // empty text, 0 and false; a Boolean reads as "True" / "False" and as 1 / 0.
    std::string AsText() const;
    double AsNumber() const;
    bool AsBoolean() const;
};

// -1, 0 or 1: two texts by the user's collation, two Booleans false < true,
// anything else by value as numbers (an unassigned value sorts first).
int xbExpCompareValues(const TxbExpValue &a, const TxbExpValue &b);

class TxbExpHandler;
class TxbExpFunction;
class TxbExpUserLink;

// --------------------------------------------------------------- nodes

class TxbExpBaseObject {
public:
    TxbExpBaseObject() = default;
    TxbExpBaseObject(const TxbExpBaseObject &) = delete;
    TxbExpBaseObject &operator=(const TxbExpBaseObject &) = delete;
    virtual ~TxbExpBaseObject() = default;

    // The node's own text (operator name, literal, function or field name).
    virtual std::string NodeText() const { return std::string(); }
    // Classifies field-variable nodes; -1 for every other node.
    virtual int VarKind() const { return -1; }
    // The subtree as text, without blanks.
    virtual std::string ExpressionText() const;
    // Appends "NAME;" for each node of the subtree whose VarKind is kind.
    virtual void CollectNames(int kind, std::string &names) const;
    // Evaluates the subtree; the base delivers type 0 and leaves value alone.
    virtual void EvaluateNode(TxbExpValue &value, std::uint8_t &type);

    std::uint8_t Kind = xbnkGroup;
    std::uint8_t ResultType = xbrtNone;
    std::int32_t Width = 0;
    std::int32_t Decimals = 0;
    std::int32_t Depth = 1;   // levels of the subtree, this node included
    std::unique_ptr<TxbExpBaseObject> Left;
    std::unique_ptr<TxbExpBaseObject> Right;
};

// A parenthesised group; its inner tree hangs at Right.
class TxbExpContainer : public TxbExpBaseObject {
public:
    TxbExpContainer(TxbExpHandler &handler, std::string_view inner);
    std::string ExpressionText() const override;
    void CollectNames(int kind, std::string &names) const override;
    void EvaluateNode(TxbExpValue &value, std::uint8_t &type) override;
};

// The base of every callable function: the built-ins, a table's functions and
// functions a link's owner registers. FunctionName is upper case (names are
// compared exactly). Execute fetches its arguments through the node, sets the
// value and type and returns true; false means "no value" (type 1).
class TxbUserDefFunction {
public:
    TxbUserDefFunction() = default;
    TxbUserDefFunction(const TxbUserDefFunction &) = delete;
    TxbUserDefFunction &operator=(const TxbUserDefFunction &) = delete;
    virtual ~TxbUserDefFunction() = default;

    virtual std::string FunctionName() const { return std::string(); }
    virtual bool Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type);
};

// VarKind of a field variable that says nothing more of itself.
inline constexpr int xbFieldVarKind = 16;

// The base of every field variable. The name is upper-cased at creation.
// Qualified: a following ".NAME" extends the name in a text (ORDERS.AMOUNT)
// instead of ending it.
class TxbUserDefFieldVar {
public:
    explicit TxbUserDefFieldVar(std::string_view name, std::int32_t width = 0);
    TxbUserDefFieldVar(const TxbUserDefFieldVar &) = delete;
    TxbUserDefFieldVar &operator=(const TxbUserDefFieldVar &) = delete;
    virtual ~TxbUserDefFieldVar() = default;

    virtual std::string VarName() const { return FName; }
    // xbFieldVarKind here; a table's fields answer xbTableFieldVarKind
    // (TableLink.h), the kind CollectNames is asked for.
    virtual int VarKind() const { return xbFieldVarKind; }
    // The current value and its type; false when there is none (type 1).
    virtual bool GetValue(TxbExpValue &value, std::uint8_t &type);

    // A variable that always delivers one type says which here (Number,
    // Date or Boolean; 0, the default, for any other or none fixed), and
    // then delivers its value through NumberValue (a Boolean as 1 or 0):
    // handlers evaluate expressions of such variables without checking a
    // type at every step. The default NumberValue goes through GetValue.
    virtual std::uint8_t StaticType() const { return 0; }
    virtual double NumberValue();
    // A Number variable that reads digits written as text in a record (a
    // table's 'N' and 'F' fields) says where they lie: the address of the
    // pointer to the current record, and the offset and width of the text
    // in it. Typed programs then read the digits themselves
    // (xbReadFieldNumber) and call NumberValue only for a text that does not
    // read that way. False, the default, for any other variable.
    virtual bool NumberText(const char *const *&record, std::int32_t &offset, std::int32_t &width) const;

    const std::string &Name() const { return FName; }
    std::int32_t Width = 0;
    bool Qualified = false;

protected:
    std::string FName;
};

// A call: the function object (not owned) and its argument trees.
class TxbExpFunction : public TxbExpBaseObject {
public:
    TxbExpFunction(TxbExpHandler &handler, TxbUserDefFunction &function);

    std::string NodeText() const override;
    std::string ExpressionText() const override;
    void CollectNames(int kind, std::string &names) const override;
    void EvaluateNode(TxbExpValue &value, std::uint8_t &type) override;

    // Evaluates argument index (from 0) into value and reports its type; a
    // missing argument reports type 1 and leaves value as it was. Raises
    // 65057 when a Number or Date is given where expected (not 2, "any")
    // asks for a Text or a Boolean; other mismatches are left to the
    // conversions of TxbExpValue.
    void FetchArgument(int index, std::uint8_t expected, TxbExpValue &value, std::uint8_t &type);
    int ArgumentCount() const { return static_cast<int>(FArguments.size()); }

    TxbExpHandler &Handler() const { return FHandler; }
    TxbUserDefFunction &Function() const { return FFunction; }
    // Called while compiling: appends an argument tree.
    void AddArgument(std::unique_ptr<TxbExpBaseObject> argument);

private:
    TxbExpHandler &FHandler;
    TxbUserDefFunction &FFunction;
    std::vector<std::unique_ptr<TxbExpBaseObject>> FArguments;
};

// A field variable (not owned) of the handler's link.
class TxbExpFieldvar : public TxbExpBaseObject {
public:
    TxbExpFieldvar(TxbExpHandler &handler, TxbUserDefFieldVar &variable);
    std::string NodeText() const override;
    int VarKind() const override;
    void EvaluateNode(TxbExpValue &value, std::uint8_t &type) override;
    TxbUserDefFieldVar &Variable() const { return FVariable; }

private:
    [[maybe_unused]] TxbExpHandler &FHandler;
    TxbUserDefFieldVar &FVariable;
};

class TxbExpOperator : public TxbExpBaseObject {
public:
    TxbExpOperator(std::uint8_t code, std::uint8_t opClass);
    std::string NodeText() const override;
    void EvaluateNode(TxbExpValue &value, std::uint8_t &type) override;

    std::uint8_t Code;
    std::uint8_t Class;
    bool IgnoreCase = false;
    bool Wildcards = true;
    // Off: the many-characters wildcard is an ordinary character, so a text
    // matches only as a whole (filters that ask for no partial compare).
    bool PartialCompare = true;
    char ManyWildcard = '*';
    char OneWildcard = '?';

private:
    int CompareText(const TxbExpValue &left, const TxbExpValue &right) const;
    // The right-hand operand's value is kept between evaluations so that
    // text operands reuse their buffers.
    TxbExpValue FRightValue;
};

class TxbExpTextLit : public TxbExpBaseObject {
public:
    explicit TxbExpTextLit(std::string_view text);
    std::string NodeText() const override;
    void EvaluateNode(TxbExpValue &value, std::uint8_t &type) override;
    std::string Text;
};

class TxbExpNumLit : public TxbExpBaseObject {
public:
    explicit TxbExpNumLit(std::string_view text);
    std::string NodeText() const override;
    void EvaluateNode(TxbExpValue &value, std::uint8_t &type) override;
    double Value = 0.0;
};

class TxbExpDateLit : public TxbExpBaseObject {
public:
    // inner: the text between the braces, read in the current date format.
    explicit TxbExpDateLit(std::string_view inner);
    std::string NodeText() const override;
    void EvaluateNode(TxbExpValue &value, std::uint8_t &type) override;
    double Value = 0.0;
};

class TxbExpBlnLit : public TxbExpBaseObject {
public:
    // text: ".T." or ".F." in any case.
    explicit TxbExpBlnLit(std::string_view text);
    std::string NodeText() const override;
    void EvaluateNode(TxbExpValue &value, std::uint8_t &type) override;
    bool Value = false;
};

// --------------------------------------------------------------- registries

// Ordered lists that own their functions and field variables.
class TxbFunctionReg : public TxbCollection<TxbUserDefFunction> {};
class TxbFieldVarReg : public TxbCollection<TxbUserDefFieldVar> {};

// The 37 built-in functions, in their registry order; built on first use and
// only read afterwards.
const TxbFunctionReg &xbBuiltinFunctions();
// The built-in of that (upper-case) name, or null.
TxbUserDefFunction *xbFindBuiltin(std::string_view name);

// What names in an expression resolve to beyond the built-ins.
class TxbExpUserLink {
public:
    TxbExpUserLink() = default;
    TxbExpUserLink(const TxbExpUserLink &) = delete;
    TxbExpUserLink &operator=(const TxbExpUserLink &) = delete;
    virtual ~TxbExpUserLink() = default;

    // The first registered function whose FunctionName is name; null if none.
    virtual TxbUserDefFunction *FindFunction(const std::string &name) const;
    // The first field variable whose VarName is name; failing that, for a
    // qualified name, the first one named by the part after the first ".".
    virtual TxbUserDefFieldVar *FindFieldVar(const std::string &name) const;
    // Called for a name that no function has anywhere; raises 65056. A
    // descendant may instead register a function for it and return it.
    virtual TxbUserDefFunction *UnknownFunction(const std::string &name);

    // Both take ownership; a null function is ignored.
    void AddFunction(TxbUserDefFunction *function);
    void AddFieldVar(TxbUserDefFieldVar *variable);

    const TxbFunctionReg &Functions() const { return FFunctions; }
    const TxbFieldVarReg &FieldVars() const { return FFieldVars; }

    // The width STR gives a number when the call names none.
    std::int32_t DefaultWidth = 10;

private:
    TxbFunctionReg FFunctions;
    TxbFieldVarReg FFieldVars;
};

// --------------------------------------------------------------- handler

class TxbExpHandler {
public:
    // sqlStyle selects '%' and '_' as the wildcards instead of '*' and '?'.
    explicit TxbExpHandler(TxbExpUserLink *link = nullptr, bool sqlStyle = false, std::string_view text = {});
    TxbExpHandler(const TxbExpHandler &) = delete;
    TxbExpHandler &operator=(const TxbExpHandler &) = delete;
    virtual ~TxbExpHandler();

    // Replaces the tree by text's (no tree for empty text). On an error the
    // handler is left without a tree and the EXBaseExpression propagates.
    void Compile(std::string_view text);
    bool HasTree() const { return FRoot != nullptr; }

    virtual std::string ExpressionText() const;
    // Evaluates into value and stores the result type (0 without a tree).
    virtual void Evaluate(TxbExpValue &value);
    // Evaluates into a TxbVariant: text, number, date (day number; the blank
    // date is stored as 0, "no date") or Boolean. Any other result, or no
    // value, sets the result type to 0 and leaves variant as it was; without
    // a tree the variant becomes empty text.
    virtual void EvaluateTo(TxbVariant &variant);
    std::uint8_t ResultType() const { return FResultType; }
    // "NAME;BORN;": the names of the nodes whose VarKind is kind.
    std::string CollectNames(int kind) const;

    TxbExpUserLink *Link() const { return FLink; }
    // Set before Compile: the operators copy them when they are built.
    // PartialCompare off makes '*' an ordinary character of the texts
    // compared, whatever Wildcards says.
    bool IgnoreCase = false;
    bool Wildcards = true;
    bool PartialCompare = true;
    char ManyWildcard = '*';
    char OneWildcard = '?';

    // Compiles one expression text into a tree (null for empty text);
    // used for the whole text, groups and call arguments. A text deeper than
    // xbMaxExpressionDepth raises 65068.
    std::unique_ptr<TxbExpBaseObject> CompileText(std::string_view text);
    // Sets node's Depth from its children; raises 65068 past the limit.
    void Deepen(TxbExpBaseObject &node) const;

    // True when the tree is evaluated as a typed program (every type known
    // when it was compiled).
    bool IsTyped() const { return FTyped; }

    // Whether TestRecords can take records of the table whose current record
    // is kept at slot (see TxbUserDefFieldVar::NumberText): the expression is
    // a typed condition whose every step compares a number field of that
    // table, read in place, with a constant, the steps joined by .AND. and
    // .OR. (the usual filter, (YEAR = 2024) .AND. (P1 > 10)).
    bool TestsRecordsAt(const char *const *slot) const { return FTestSlot && FTestSlot == slot; }
    // Tests up to 64 records lying stride bytes apart from first, as
    // Evaluate would on each as the current record: bit k of passed is set
    // when record k passes. The answer is how many were tested: fewer than
    // count when a field of the next one does not read in place (that record
    // is for Evaluate, as the current record).
    std::int32_t TestRecords(const char *first, std::int32_t stride, std::int32_t count, std::uint64_t &passed) const;

private:
    using ExpNode = std::unique_ptr<TxbExpBaseObject>;
    // One step of a typed program: a stack machine over doubles (Booleans as
    // 1 and 0). Operands are pushed right first, as the tree evaluates them.
    struct Step {
        std::uint8_t Op;
        double Value;
        TxbUserDefFieldVar *Var;
        // A field read in place (see TxbUserDefFieldVar::NumberText).
        const char *const *Record = nullptr;
        std::int32_t Offset = 0;
        std::int32_t Width = 0;
        std::int32_t Jump = 0;     // the step a decided .AND. / .OR. goes on at
        std::uint8_t Cmp = 0;      // a comparison's code
        std::uint8_t Then = 0;     // what follows a comparison
        // How TestRecords compares a field of 1 to 16 bytes (Fast) holding a
        // whole number of up to eight digits without reading it as one: the
        // bytes of the field before its last eight must be blanks (Head),
        // the bytes before a narrower field count as blanks (Before), and
        // the digits, zero-padded to eight and read as a big-endian word,
        // pass when they lie in Low..Low + Span (outside it when Outside).
        bool Fast = false;
        bool Outside = false;
        std::uint64_t Head = 0;
        std::uint64_t Before = 0;
        std::uint64_t Low = 0;
        std::uint64_t Span = 0;
    };
    // Sets the Fast members of a step TestRecords takes.
    static void PrepareFast(Step &step);
    // Adds node's steps to the program; false when some type is not known
    // when compiling, or the node is one the program does not do.
    bool EmitTyped(const TxbExpBaseObject &node, std::uint8_t &type);
    void MakeTyped();
    void RunTyped(TxbExpValue &value);
    std::vector<Step> FProgram;
    std::vector<double> FStack;
    std::uint8_t FTypedResult = 0;
    bool FTyped = false;
    // The record slot of the fields of a program TestRecords runs; null for
    // any other program.
    const char *const *FTestSlot = nullptr;
    // What ReadOperand found: an operand it added to the list, or a group
    // (its inner text) or call (its function; the argument texts in args)
    // that the caller compiles.
    struct Operand {
        enum { Done, Group, Call } Kind = Done;
        std::string_view Inner;
        TxbUserDefFunction *Function = nullptr;
    };
    ExpNode CompileWhole(std::string_view text);
    ExpNode CompilePart(std::string_view text);
    [[gnu::noinline]] Operand ReadOperand(std::string_view text, std::string_view &rest, std::vector<ExpNode> &list,
                                          std::vector<std::string_view> &args);
    [[gnu::noinline]] void ReadOperator(std::string_view text, std::string_view &rest,
                                        std::vector<ExpNode> &list) const;
    [[gnu::noinline]] ExpNode Bind(std::vector<ExpNode> &list) const;
    void AddOperator(std::vector<ExpNode> &list, std::uint8_t code) const;
    void MatchBrackets(std::string_view text);
    size_t ScanParentheses(std::string_view s, size_t at, std::vector<std::string_view> *args) const;

    // The text being compiled and, for each "(" and opening quote in it, the
    // position of its closer (-1 for none); levels of groups and calls open.
    std::string_view FSource;
    std::vector<std::int32_t> FMatch;
    int FNesting = 0;

    TxbExpUserLink *FLink;
    std::uint8_t FResultType = xbrtNone;
    std::unique_ptr<TxbExpBaseObject> FRoot;
    TxbExpValue FValue;
};

// Shared helpers of the built-ins and of table functions.
// Truncates toward zero into a 32-bit integer; NaN or a value outside the
// range raises EXBaseExpression.
std::int32_t xbExpTrunc(double v);
