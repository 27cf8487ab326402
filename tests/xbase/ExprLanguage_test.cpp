// The expression language without a table: field variables come from a map
// held by a small user link.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

#include "xbase/Dates.h"
#include "xbase/Common.h"
#include "xbase/Expression.h"

#include "ExprEval.h"

namespace {

// A field variable whose value the test sets.
class MapFieldVar : public TxbUserDefFieldVar {
public:
    MapFieldVar(const std::string &name, int kind) : TxbUserDefFieldVar(name), FKind(kind) {}
    int VarKind() const override { return FKind; }
    bool GetValue(TxbExpValue &value, std::uint8_t &type) override
    {
        ++Reads;
        if (Type == xbrtNoValue)
            return false;
        value = Value;
        type = Type;
        return true;
    }
    // Typed: the variable says its type ahead (numbers, dates, Booleans).
    std::uint8_t StaticType() const override { return Typed ? Type : 0; }
    TxbExpValue Value;
    std::uint8_t Type = xbrtNoValue;
    int Reads = 0;
    bool Typed = false;

private:
    int FKind;
};

// The test evaluator's link: field variables by name from a map.
class MapLink : public TxbExpUserLink {
public:
    MapFieldVar &Var(const std::string &name, int kind = 17)
    {
        auto it = FVars.find(name);
        if (it != FVars.end())
            return *it->second;
        auto *v = new MapFieldVar(name, kind);
        AddFieldVar(v);
        FVars[name] = v;
        return *v;
    }
    void Text(const std::string &name, const std::string &s)
    {
        Var(name).Value.SetText(s);
        Var(name).Type = xbrtText;
        Var(name).Width = static_cast<std::int32_t>(s.size());
    }
    void Number(const std::string &name, double v)
    {
        Var(name).Value.SetNumber(v);
        Var(name).Type = xbrtNumber;
    }
    void Date(const std::string &name, double day)
    {
        Var(name).Value.SetNumber(day);
        Var(name).Type = xbrtDate;
    }
    void Logical(const std::string &name, bool b)
    {
        Var(name).Value.SetBoolean(b);
        Var(name).Type = xbrtBoolean;
    }

private:
    std::map<std::string, MapFieldVar *> FVars;
};

class ExprLanguage : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.Text("NAME", "SMITH     ");
        link.Number("YEAR", 2024);
        link.Number("P1", 12);
        link.Logical("A", true);
        link.Logical("B", false);
        born = xbDBFDate().FromText("19900315");
        link.Date("BORN", born);
    }
    MapLink link;
    double born = 0;
};

TEST_F(ExprLanguage, ValuesAndTypesOfOperators)
{
    struct Case {
        const char *text;
        std::uint8_t type;
        const char *text_value; // for Text results
        double number;          // for Number and Date results, 1/0 for Boolean
    };
    const Case cases[] = {
        {"1 + 2 * 3", xbrtNumber, nullptr, 7},
        {"(1 + 2) * 3", xbrtNumber, nullptr, 9},
        {"10 - 4 - 3", xbrtNumber, nullptr, 3},   // left to right
        {"7 / 2", xbrtNumber, nullptr, 3.5},
        {"2 ^ 3", xbrtNumber, nullptr, 8},
        {"2 ** 3", xbrtNumber, nullptr, 8},
        {"2 ^ 1", xbrtNumber, nullptr, 2},
        {"2 ^ 3.9", xbrtNumber, nullptr, 8},
        {"2 ^ 0", xbrtNumber, nullptr, 1},       // was the base itself
        {"2 ^ -2", xbrtNumber, nullptr, 0.25},
        {"2 * 3 ^ 2", xbrtNumber, nullptr, 18},  // ^ binds tighter than *
        {"(-2) ^ 3", xbrtNumber, nullptr, -8},
        {"2 ^ 2000000000", xbrtNumber, nullptr, HUGE_VAL},        // stops once out of range
        {"(-2) ^ 2000000001", xbrtNumber, nullptr, -HUGE_VAL},
        {"0.5 ^ 2000000000", xbrtNumber, nullptr, 0},
        {"-5 + +3", xbrtNumber, nullptr, -2},
        {"1.25", xbrtNumber, nullptr, 1.25},
        {"(1 = 1) .AND. (2 = 2)", xbrtBoolean, nullptr, 1},
        {"(1 = 1) .and. (2 = 3)", xbrtBoolean, nullptr, 0},
        {"(1 = 2) OR (2 = 2)", xbrtBoolean, nullptr, 1},
        {"NOT .T.", xbrtBoolean, nullptr, 0},
        {"!.T.", xbrtBoolean, nullptr, 0},
        {".NOT. 1 = 2", xbrtBoolean, nullptr, 1}, // NOT takes the whole comparison
        {".T. = .T.", xbrtBoolean, nullptr, 1},
        {".T. # .F.", xbrtBoolean, nullptr, 1},
        {"3 >= 3", xbrtBoolean, nullptr, 1},
        {"3 => 4", xbrtBoolean, nullptr, 0},
        {"3 =< 4", xbrtBoolean, nullptr, 1},
        {"3 <> 4", xbrtBoolean, nullptr, 1},
        {"3 != 3", xbrtBoolean, nullptr, 0},
        {"3 GT 2", xbrtBoolean, nullptr, 1},
        {"3 .lt. 2", xbrtBoolean, nullptr, 0},
        {"'ab ' + 'cd'", xbrtText, "ab cd", 0},
        {"'ab ' - 'cd'", xbrtText, "abcd ", 0},
        {"'' + 'x'", xbrtText, "x", 0},
        {"\"dq\" + [sq]", xbrtText, "dqsq", 0},
        {"'B' $ 'ABC'", xbrtBoolean, nullptr, 1},
        {"'ABC' $ 'B'", xbrtBoolean, nullptr, 0},
        {"'ABC   ' = 'ABC'", xbrtBoolean, nullptr, 1},
        {"'ABC' = 'AB'", xbrtBoolean, nullptr, 0},
        {"'ABC' > 'AB'", xbrtBoolean, nullptr, 1},
        {"'abc' = 'ABC'", xbrtBoolean, nullptr, 0}, // case counts by default
        {"'' < 'A'", xbrtBoolean, nullptr, 1},
        {"'' = ''", xbrtBoolean, nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Result r = Eval(c.text);
        ASSERT_EQ(r.Type, c.type);
        if (c.type == xbrtText)
            EXPECT_EQ(r.Value.text, c.text_value);
        else if (c.type == xbrtBoolean)
            EXPECT_EQ(r.Value.boolean, c.number != 0);
        else
            EXPECT_DOUBLE_EQ(r.Value.number, c.number);
    }
}

TEST_F(ExprLanguage, PowersOfNumbersNearOneEndQuickly)
{
    // Multiplied out step by step these stay in range for two thousand
    // million steps: a filter using one hung on every record.
    const std::pair<const char *, double> cases[] = {
        {"1.0000001 ^ 2000000000", std::pow(1.0000001, 2e9)},
        {"(-1.0000001) ^ 2000000001", -std::pow(1.0000001, 2000000001.0)},
        {"0.9999999 ^ 2000000000", std::pow(0.9999999, 2e9)},
        {"1.0000001 ^ -2000000000", 1 / std::pow(1.0000001, 2e9)},
    };
    for (const auto &[text, expected] : cases) {
        const Result r = Eval(text);
        ASSERT_EQ(r.Type, xbrtNumber) << text;
        EXPECT_NEAR(r.Value.number / expected, 1.0, 1e-9) << text;
    }
}

TEST_F(ExprLanguage, WildcardComparison)
{
    struct Case {
        const char *left;
        const char *right;
        bool equal;
    };
    const Case cases[] = {
        {"ABC", "AB*", true},
        {"ABC", "*", true},
        {"ABC", "*BC", true},
        {"ABC", "*B*", true},
        {"ABC", "*X*", false},
        {"ABC", "B*", false},    // must begin with the pattern
        {"ABC", "*B", false},    // must end with it
        {"SONSON", "*SON", true}, // the last occurrence counts, not the first
        {"SONSONX", "SON*", true},
        {"XSONSON", "*SONX", false},
        {"", "A*", false},
        {"AB?", "AB?", true},    // '?' is an ordinary character
        {"ABC", "AB?", false},
        {"A*C", "A*C", true},    // a wildcard in the middle is literal
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.left) + " = " + c.right);
        link.Text("L", c.left);
        const Result r = Eval(std::string("L = '") + c.right + "'", &link);
        ASSERT_EQ(r.Type, xbrtBoolean);
        EXPECT_EQ(r.Value.boolean, c.equal);
        EXPECT_EQ(Eval(std::string("L # '") + c.right + "'", &link).Value.boolean, !c.equal);
    }
    // Field text with trailing blanks against a prefix pattern.
    EXPECT_TRUE(Eval("NAME = 'SM*'", &link).Value.boolean);
    EXPECT_TRUE(Eval("NAME = '*TH'", &link).Value.boolean);

    // Off, '*' is literal; ignore-case folds both sides (Cyrillic too).
    TxbExpHandler plain(&link);
    plain.Wildcards = false;
    plain.Compile("NAME = 'SM*'");
    TxbExpValue v;
    plain.Evaluate(v);
    EXPECT_FALSE(v.boolean);
    TxbExpHandler folded(&link);
    folded.IgnoreCase = true;
    folded.Compile("'smith' = 'SM*'");
    folded.Evaluate(v);
    EXPECT_TRUE(v.boolean);
    folded.Compile("'\xEF\xF0\xE8\xE2\xE5\xF2' = '\xCF\xD0\xC8\xC2\xC5\xD2'");
    folded.Evaluate(v);
    EXPECT_TRUE(v.boolean);

    // SQL-style handlers take '%' as the wildcard.
    TxbExpHandler sql(&link, true, "NAME = 'SM%'");
    sql.Evaluate(v);
    EXPECT_TRUE(v.boolean);
}

TEST_F(ExprLanguage, PrecedenceOfAndOrAgainstComparisons)
{
    // .AND. binds tighter than '=': 1 = 1 .AND. 2 = 2 is (1 = (1 .AND. 2)) = 2.
    TxbExpHandler h(nullptr, false, "1 = 1 .AND. 2 = 2");
    EXPECT_EQ(h.ExpressionText(), "1=1.AND.2=2");
    EXPECT_EQ(ErrorOf("1 = 1 .AND. 2 = 2"), "A assigned value is required but invalid");

    // The three spellings of AND give the same tree.
    for (const char *text : {"A.and.B", "A AND B", "A .AND. B", "A .AND.B"}) {
        SCOPED_TRACE(text);
        TxbExpHandler w(&link, false, text);
        EXPECT_EQ(w.ExpressionText(), "A.AND.B");
        TxbExpValue v;
        w.Evaluate(v);
        EXPECT_EQ(w.ResultType(), xbrtBoolean);
        EXPECT_FALSE(v.boolean);
    }
    EXPECT_EQ(ErrorOf("A .AND. .NOT. B", &link), "Expression cannot be evaluated");
    EXPECT_TRUE(Eval("A .AND. (.NOT. B)", &link).Value.boolean);
    EXPECT_TRUE(Eval("(YEAR = 2024) .AND. (P1 > 10)", &link).Value.boolean);
    EXPECT_FALSE(Eval("(YEAR = 2024) .AND. (P1 > 12)", &link).Value.boolean);
}

TEST_F(ExprLanguage, RightOperandFirstAndGivesTheType)
{
    // BORN + 30 has the type of 30; 30 + BORN is a Date.
    Result r = Eval("BORN + 30", &link);
    EXPECT_EQ(r.Type, xbrtNumber);
    EXPECT_DOUBLE_EQ(r.Value.number, born + 30);
    r = Eval("30 + BORN", &link);
    EXPECT_EQ(r.Type, xbrtDate);
    r = Eval("BORN - BORN", &link);
    EXPECT_DOUBLE_EQ(r.Value.number, 0);
    EXPECT_TRUE(Eval("BORN < {16.03.1990}", &link).Value.boolean);
    EXPECT_TRUE(Eval("BORN = CTOD('15.03.1990')", &link).Value.boolean);
    EXPECT_TRUE(Eval("CTOD('') = CTOD('')").Value.boolean); // blank dates equal

    // Evaluation order: when the right side fails the left is never read.
    MapFieldVar &year = link.Var("YEAR");
    year.Reads = 0;
    EXPECT_EQ(ErrorOf("YEAR + MOD(1, 0)", &link), "Division by zero");
    EXPECT_EQ(year.Reads, 0);
    EXPECT_EQ(ErrorOf("MOD(1, 0) + YEAR", &link), "Division by zero");
    EXPECT_EQ(year.Reads, 1);
}

TEST_F(ExprLanguage, CompileAndEvaluationErrors)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"A +", "Syntax Error in expression \"A +\""},
        {"1 2", "Syntax Error in expression \"1 2\""},
        {"1 AND. 2", "Syntax Error in expression \"1 AND. 2\""},
        {"1 <=> 2", "Syntax Error in expression \"1 <=> 2\""},
        {"1 + )", "Syntax Error in expression \"1 + )\""},
        {"(1 + 2", "Missing closing parentheses"},
        {"UPPER('a'", "Missing closing parentheses"},
        {".T", "Missing closing period"},
        {".X.", "Expecting \".T.\" or \".F.\""},
        {"'abc", "Missing closing \"'\" on literal"},
        {"{01.01.2020", "Missing closing \"{\" on literal"},
        {"[abc", "Missing closing \"[\" on literal"},
        {"NOSUCH", "There is no function for NOSUCH"},
        {"nosuch.part", "There is no function for nosuch.part"},
        {"zz(1)", "There is no function for ZZ"},
        {"1 + 'a'", "The two sides of an operation do not match"},
        {"'a' = 1", "The two sides of an operation do not match"},
        {".T. + .T.", "A number value is required but invalid"},
        {".T. > .F.", "A assigned value is required but invalid"},
        {"1 $ 2", "A assigned value is required but invalid"},
        {"'a' * 'b'", "A assigned value is required but invalid"},
        {"1 == 1", "A assigned value is required but invalid"},
        {".NOT. 5", "A boolean value is required but invalid"},
        {"1 / 0", "Division by zero"},
        {"0 ^ -1", "Division by zero"},
        {"2 ^ 3000000000", "Integer overflow"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text, &link), c.message);
    }
    // Without a link a name cannot be a field at all.
    EXPECT_EQ(ErrorOf("name"), "Field/variable NAME is unknown");
    EXPECT_EQ(ErrorOf("zz(1)"), "There is no function for ZZ");
}

namespace {

// The binding rule as stated, class by class over the token list (tighter
// classes first, equal classes left to right, NOT taking only a right
// operand), rendered fully parenthesised; empty when the list does not end
// as one item.
std::string BindClassByClass(const std::vector<std::string> &tokens)
{
    struct Item {
        std::string text;
        int cls = 0;   // 0: operand or bound operator
    };
    const auto classOf = [](const std::string &t) {
        if (t == "^")
            return 2;
        if (t == "*" || t == "/" || t == ".AND.")
            return 3;
        if (t == "+" || t == "-" || t == ".OR.")
            return 4;
        if (t == ".NOT.")
            return 6;
        if (t == "=" || t == "#" || t == "<" || t == ">" || t == "$")
            return 5;
        return 0;
    };
    std::vector<Item> list;
    for (const std::string &t : tokens)
        list.push_back({t, classOf(t)});
    for (int cls = 2; cls <= 8; ++cls) {
        while (list.size() >= 2) {
            size_t at = list.size();
            for (size_t k = 0; k < list.size(); ++k)
                if (list[k].cls == cls) {
                    at = k;
                    break;
                }
            if (at == list.size())
                break;
            Item op = list[at];
            std::string right = list[at + 1].cls ? "?" : list[at + 1].text;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at + 1));
            std::string left;
            if (cls != 6) {
                left = list[at - 1].text;
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(at - 1));
                --at;
            }
            list[at] = {"(" + left + " " + op.text + " " + right + ")", 0};
        }
    }
    if (list.size() != 1 || list[0].text.find('?') != std::string::npos)
        return std::string();
    return list[0].text;
}

std::string Outcome(const std::string &text)
{
    try {
        TxbExpHandler h(nullptr, false, text);
        TxbExpValue v;
        h.Evaluate(v);
        return std::to_string(h.ResultType()) + ":" + v.AsText();
    } catch (const EXBaseExpression &e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

TEST_F(ExprLanguage, BindingFollowsTheClassesOfTheOperators)
{
    // Random operator chains, with NOTs in front of operands here and there,
    // compile to the tree the class-by-class rule gives: the text compiled
    // as it is and fully parenthesised by the rule evaluate alike, and a text
    // the rule cannot bind into one item fails to compile.
    std::mt19937 rng(31);
    const char *ops[] = {"^", "*", "/", ".AND.", "+", "-", ".OR.", "=", "#", "<", ">"};
    const char *operands[] = {"1", "2", "3", "0.5", ".T.", ".F."};
    int bound = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> tokens;
        const int n = 1 + static_cast<int>(rng() % 7);
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                tokens.push_back(ops[rng() % std::size(ops)]);
            if (rng() % 6 == 0)
                tokens.push_back(".NOT.");
            tokens.push_back(operands[rng() % std::size(operands)]);
        }
        std::string text;
        for (const std::string &t : tokens)
            text += (text.empty() ? "" : " ") + t;
        SCOPED_TRACE(text);
        const std::string full = BindClassByClass(tokens);
        if (full.empty()) {
            EXPECT_EQ(Outcome(text), "error: Expression cannot be evaluated");
        } else {
            EXPECT_EQ(Outcome(text), Outcome(full));
            ++bound;
        }
    }
    EXPECT_GT(bound, 1000);
}

TEST_F(ExprLanguage, TypedProgramsEvaluateAsTheTreeDoes)
{
    // The same random expressions over numbers, dates and Booleans, once
    // with variables of unknown type (the tree checks types at each step)
    // and once with variables that say their type (a typed program).
    MapLink typed;
    typed.Number("YEAR", 2024);
    typed.Number("P1", 12);
    typed.Number("Z", 0);
    typed.Logical("A", true);
    typed.Logical("B", false);
    typed.Date("BORN", born);
    link.Number("Z", 0);
    for (const char *name : {"YEAR", "P1", "Z", "A", "B", "BORN"})
        typed.Var(name).Typed = true;
    const auto outcome = [](const std::string &text, TxbExpUserLink &l, bool &isTyped) {
        try {
            TxbExpHandler h(&l, false, text);
            isTyped = h.IsTyped();
            TxbExpValue v;
            h.Evaluate(v);
            return std::to_string(h.ResultType()) + ":" + v.AsText();
        } catch (const std::exception &e) {
            return std::string("error: ") + e.what();
        }
    };
    std::mt19937 rng(5);
    const char *operands[] = {"YEAR", "P1", "Z", "BORN", "A", "B", "2024", "10", "2.5", "0", ".T.", ".F.", "-3"};
    const char *ops[] = {"=", "#", ">", "<", ">=", "<=", "+", "-", "*", "/", ".AND.", ".OR."};
    int typedRuns = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                text += std::string(" ") + ops[rng() % std::size(ops)] + " ";
            const bool group = rng() % 3 == 0;
            std::string operand = operands[rng() % std::size(operands)];
            if (group)
                operand = "(" + operand + " " + ops[rng() % std::size(ops)] + " " +
                          operands[rng() % std::size(operands)] + ")";
            if (rng() % 8 == 0)
                operand = ".NOT. " + operand;
            text += operand;
        }
        SCOPED_TRACE(text);
        bool treeTyped = false, programTyped = false;
        const std::string want = outcome(text, link, treeTyped);
        EXPECT_EQ(outcome(text, typed, programTyped), want);
        typedRuns += programTyped && !treeTyped;   // literals alone are typed either way
    }
    EXPECT_GT(typedRuns, 400);

    // Text, functions and "^" stay with the tree.
    typed.Text("NAME", "SMITH");
    for (const char *text : {"NAME = 'SMITH'", "INT(P1) > 1", "P1 ^ 2 > 3", "YEAR $ P1"}) {
        TxbExpHandler h(&typed, false, text);
        EXPECT_FALSE(h.IsTyped()) << text;
    }
    TxbExpHandler h(&typed, false, "(YEAR = 2024) .AND. (P1 > 10)");
    EXPECT_TRUE(h.IsTyped());
}

TEST_F(ExprLanguage, DepthIsLimitedAndLongTextsCompileInOnePass)
{
    const std::string tooDeep = "Expression nested too deeply (more than 512 levels)";
    const auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // 30,000 levels of groups, calls or operators: a clear error, no crash.
    EXPECT_EQ(ErrorOf(repeat("(", 30000) + "1" + repeat(")", 30000)), tooDeep);
    EXPECT_EQ(ErrorOf(repeat("UPPER(", 30000) + "'a'" + repeat(")", 30000)), tooDeep);
    EXPECT_EQ(ErrorOf("1" + repeat(" + 1", 30000)), tooDeep);
    EXPECT_EQ(ErrorOf(repeat(".NOT. (", 20000) + ".T." + repeat(")", 20000)), tooDeep);
    EXPECT_EQ(ErrorOf(repeat("(", 30000) + "1"), "Missing closing parentheses");

    // Below the limit they compile and evaluate.
    EXPECT_EQ(Eval(repeat("(", 250) + "7" + repeat(")", 250)).Value.number, 7);
    EXPECT_EQ(Eval(repeat("INT(", 500) + "7.5" + repeat(")", 500)).Value.number, 7);
    EXPECT_EQ(Eval("1" + repeat(" + 1", 500)).Value.number, 501);
    // Wide rather than deep: many groups side by side.
    std::string wide = "(1)";
    for (int i = 0; i < 2000; ++i)
        wide = i % 2 ? "(" + wide + ") + (1)" : wide + " * (1)";
    EXPECT_EQ(ErrorOf(wide), tooDeep);
    std::string balanced = "1";
    for (int i = 0; i < 14; ++i)
        balanced = "(" + balanced + ") + (" + balanced + ")";
    EXPECT_EQ(Eval(balanced).Value.number, 16384);
}

TEST_F(ExprLanguage, QuotesInsideParentheses)
{
    // A closing parenthesis inside a literal does not close the group.
    link.Text("C", ")");
    EXPECT_TRUE(Eval("(C = ')')", &link).Value.boolean);
    EXPECT_EQ(Eval("(')' + \"(\")", &link).Value.text, ")(");
    EXPECT_EQ(Eval("UPPER(',)') + LEFT('a,b', 2)").Value.text, ",)a,");
}

TEST_F(ExprLanguage, NamesAndHandlerState)
{
    // Blanks around names, qualified names, names upper-cased before lookup.
    EXPECT_EQ(Eval("   name   ", &link).Value.text, "SMITH     ");
    EXPECT_EQ(Eval("Orders.Year + 1", &link).Value.number, 2025);
    link.Var("ORDERS.TOTAL").Qualified = false;
    link.Number("ORDERS.TOTAL", 5);
    EXPECT_EQ(Eval("orders.total", &link).Value.number, 5);

    // A qualified field variable takes a following ".NAME" into its name.
    auto *base = new MapFieldVar("T", 17);
    base->Qualified = true;
    auto *whole = new MapFieldVar("T.X", 17);
    whole->Value.SetNumber(42);
    whole->Type = xbrtNumber;
    MapLink own;
    own.AddFieldVar(base);
    own.AddFieldVar(whole);
    EXPECT_EQ(Eval("T.X", &own).Value.number, 42);

    // A name that begins with NOT is still a name.
    link.Logical("NOT_DONE", true);
    EXPECT_TRUE(Eval("not_done", &link).Value.boolean);
    EXPECT_FALSE(Eval("NOT NOT_DONE", &link).Value.boolean);

    TxbExpHandler h(&link);
    EXPECT_FALSE(h.HasTree());
    TxbExpValue v;
    h.Evaluate(v);
    EXPECT_EQ(h.ResultType(), xbrtNone);
    TxbVariant out;
    out.SetAsDouble(5);
    h.EvaluateTo(out);
    EXPECT_EQ(out.Kind(), xbvkCharacter);
    EXPECT_EQ(out.AsString(), "");

    h.Compile("UPPER(NAME)+DTOS(BORN)");
    EXPECT_EQ(h.CollectNames(17), "NAME;BORN;");
    EXPECT_EQ(h.CollectNames(16), "");
    EXPECT_EQ(h.ExpressionText(), "UPPER(NAME)+DTOS(BORN)");
    h.EvaluateTo(out);
    EXPECT_EQ(h.ResultType(), xbrtText);
    EXPECT_EQ(out.AsString(), "SMITH     19900315");

    // A failed compile leaves no tree behind.
    EXPECT_THROW(h.Compile("NAME +"), EXBaseExpression);
    EXPECT_FALSE(h.HasTree());
    h.Evaluate(v);
    EXPECT_EQ(h.ResultType(), xbrtNone);

    // Literal texts as the tree shows them.
    h.Compile("(1.50 + 2) * .t. + 'x' + {}");
    EXPECT_EQ(h.ExpressionText(), "(1.50+2)*.T.+\"x\"+{          }");
    h.Compile("()");
    h.Evaluate(v);
    EXPECT_EQ(h.ResultType(), xbrtNoValue);
}

TEST_F(ExprLanguage, EvaluateToStoresEachType)
{
    TxbVariant out;
    TxbExpHandler h(&link, false, "YEAR * 2");
    h.EvaluateTo(out);
    EXPECT_EQ(out.Kind(), xbvkNumeric);
    EXPECT_DOUBLE_EQ(out.AsDouble(), 4048);

    h.Compile("BORN + 0");
    h.EvaluateTo(out);
    EXPECT_EQ(out.Kind(), xbvkNumeric); // the type of 0
    h.Compile("0 + BORN");
    h.EvaluateTo(out);
    EXPECT_EQ(h.ResultType(), xbrtDate);
    EXPECT_EQ(out.Kind(), xbvkDate);
    EXPECT_EQ(out.AsDate(), static_cast<std::int32_t>(born));

    // The blank date is "no date" in a stored value.
    h.Compile("CTOD('')");
    h.EvaluateTo(out);
    EXPECT_EQ(h.ResultType(), xbrtDate);
    EXPECT_EQ(out.AsDate(), 0);

    h.Compile("A");
    h.EvaluateTo(out);
    EXPECT_EQ(out.Kind(), xbvkLogical);
    EXPECT_TRUE(out.AsBoolean());

    // A field without a value: type 0, the variant untouched.
    link.Var("GONE").Type = xbrtNoValue;
    h.Compile("GONE");
    out.SetAsString("kept");
    h.EvaluateTo(out);
    EXPECT_EQ(h.ResultType(), xbrtNone);
    EXPECT_EQ(out.AsString(), "kept");
}

// A table-like link: a function of its own, and functions it makes up on
// demand for names nothing else knows.
class HookLink : public MapLink {
public:
    class Twice : public TxbUserDefFunction {
    public:
        explicit Twice(std::string name) : FName(std::move(name)) {}
        std::string FunctionName() const override { return FName; }
        bool Execute(TxbExpFunction &node, TxbExpValue &value, std::uint8_t &type) override
        {
            node.FetchArgument(0, xbrtNumber, value, type);
            if (type == xbrtNoValue)
                return false;
            value.SetNumber(value.AsNumber() * 2);
            type = xbrtNumber;
            return true;
        }

    private:
        std::string FName;
    };
    TxbUserDefFunction *UnknownFunction(const std::string &name) override
    {
        if (name != "DYN")
            return TxbExpUserLink::UnknownFunction(name);
        auto *f = new Twice(name);
        AddFunction(f);
        return f;
    }
};

TEST_F(ExprLanguage, UserFunctionsAndHook)
{
    HookLink hook;
    hook.AddFunction(new HookLink::Twice("TWICE"));
    hook.AddFunction(new HookLink::Twice("LEN")); // hidden by the built-in
    hook.AddFunction(nullptr);
    EXPECT_EQ(hook.Functions().Count(), 2);
    EXPECT_EQ(Eval("twice(21)", &hook).Value.number, 42);
    EXPECT_EQ(Eval("LEN('abc')", &hook).Value.number, 3);
    EXPECT_EQ(Eval("dyn(5) + dyn(1)", &hook).Value.number, 12);
    EXPECT_EQ(hook.Functions().Count(), 3); // made once, found afterwards
    EXPECT_EQ(Eval("TWICE()", &hook).Type, xbrtNoValue);
    EXPECT_EQ(ErrorOf("other(1)", &hook), "There is no function for OTHER");
    // 65057: a Number where a Text is expected; the position counts from 1.
    EXPECT_EQ(ErrorOf("UPPER(1)"), "Text needed for Argument 1 of UPPER");
    EXPECT_EQ(ErrorOf("IIF(1, 2, 3)"), "Boolean needed for Argument 1 of IIF");
}

} // namespace
