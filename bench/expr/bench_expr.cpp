// Evaluations per second of an index key and of a filter condition, each
// beside a hand-written function doing the same work: reading the same field
// variables and computing the same result.
#include <benchmark/benchmark.h>

#include <string>

#include "xbase/SysXBase.h"
#include "xbase/xb_Date.h"
#include "xbase/xb_sql.h"

namespace {

// A field variable reading one member of the current record.
template <class Read>
class RecordVar : public TxbUserDefFieldVar {
public:
    RecordVar(const char *name, std::uint8_t type, Read read) : TxbUserDefFieldVar(name), FType(type), FRead(read) {}
    int VarKind() const override { return 17; }
    bool GetValue(TxbExpValue &value, std::uint8_t &type) override
    {
        FRead(value);
        type = FType;
        return true;
    }

private:
    std::uint8_t FType;
    Read FRead;
};

struct Record {
    std::string Name;
    double Born = 0;
    double Year = 0;
    double P1 = 0;
};

class RecordLink : public TxbExpUserLink {
public:
    explicit RecordLink(Record &r)
    {
        Add("NAME", xbrtText, [&r](TxbExpValue &v) { v.SetText(r.Name); });
        Add("BORN", xbrtDate, [&r](TxbExpValue &v) { v.SetNumber(r.Born); });
        Add("YEAR", xbrtNumber, [&r](TxbExpValue &v) { v.SetNumber(r.Year); });
        Add("P1", xbrtNumber, [&r](TxbExpValue &v) { v.SetNumber(r.P1); });
    }

private:
    template <class Read>
    void Add(const char *name, std::uint8_t type, Read read)
    {
        AddFieldVar(new RecordVar<Read>(name, type, read));
    }
};

// Ten records the loops walk through, so no result is a constant.
std::vector<Record> Records()
{
    std::vector<Record> rs;
    const char *names[] = {"Smith     ", "Ivanov    ", "Lee       ", "Petrova   ", "O'Neil    "};
    for (int i = 0; i < 10; ++i)
        rs.push_back({names[i % 5], xbDBFDate().FromText("19900315") + i * 97.0, 2020.0 + i % 6, 5.0 + i * 3});
    return rs;
}

void RunExpression(benchmark::State &state, const char *text)
{
    const std::vector<Record> records = Records();
    Record current;
    RecordLink link(current);
    TxbExpHandler h(&link, false, text);
    TxbExpValue v;
    size_t i = 0;
    for (auto _ : state) {
        current = records[i++ % records.size()];
        h.Evaluate(v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

void RunHand(benchmark::State &state, bool (*work)(TxbExpUserLink &, TxbExpValue &))
{
    const std::vector<Record> records = Records();
    Record current;
    RecordLink link(current);
    TxbExpValue v;
    size_t i = 0;
    for (auto _ : state) {
        current = records[i++ % records.size()];
        benchmark::DoNotOptimize(work(link, v));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

// UPPER(NAME)+DTOS(BORN) by hand.
bool HandKey(TxbExpUserLink &link, TxbExpValue &out)
{
    std::uint8_t t;
    TxbExpValue name, born;
    link.FieldVars()[0]->GetValue(name, t);
    link.FieldVars()[1]->GetValue(born, t);
    out.SetText(SysUpperCase(name.text) + xbDBFDate().ToStorage(static_cast<std::int32_t>(born.number)));
    return true;
}

// (YEAR = 2024) .AND. (P1 > 10) by hand.
bool HandFilter(TxbExpUserLink &link, TxbExpValue &out)
{
    std::uint8_t t;
    TxbExpValue year, p1;
    link.FieldVars()[2]->GetValue(year, t);
    link.FieldVars()[3]->GetValue(p1, t);
    out.SetBoolean(year.number == 2024 && p1.number > 10);
    return out.boolean;
}

void BM_Expr_UpperDtos(benchmark::State &state) { RunExpression(state, "UPPER(NAME)+DTOS(BORN)"); }
void BM_Expr_YearAndP1(benchmark::State &state) { RunExpression(state, "(YEAR = 2024) .AND. (P1 > 10)"); }
void BM_Hand_UpperDtos(benchmark::State &state) { RunHand(state, HandKey); }
void BM_Hand_YearAndP1(benchmark::State &state) { RunHand(state, HandFilter); }

// Compiling: done once per index or filter, measured for completeness.
void BM_Expr_Compile(benchmark::State &state)
{
    Record current;
    RecordLink link(current);
    TxbExpHandler h(&link);
    for (auto _ : state) {
        h.Compile("UPPER(NAME)+DTOS(BORN)");
        h.Compile("(YEAR = 2024) .AND. (P1 > 10)");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

BENCHMARK(BM_Expr_UpperDtos);
BENCHMARK(BM_Hand_UpperDtos);
BENCHMARK(BM_Expr_YearAndP1);
BENCHMARK(BM_Hand_YearAndP1);
BENCHMARK(BM_Expr_Compile);

} // namespace

BENCHMARK_MAIN();
