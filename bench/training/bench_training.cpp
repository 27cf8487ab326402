// Training a 6-6-6 network on 2,000 patterns, runs of 20 and 200 epochs: once
// with no epoch handler at all, once begun from the main window's button, so
// that every epoch goes through the window's handler (epoch display with its
// repaint throttle, the option reads, draining pending events). The second
// should cost less than 10% more than the first; a short run also pays for
// locking and unlocking the window's controls once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>
#include <random>

#include "app/model/MainBaseFormats.h"
#include "app/ui/uniMain.h"
#include "components/FormTranslator.h"
#include "components/ui/FormTranslatorQt.h"
#include "platform/Events.h"
#include "platform/Random.h"

namespace {

constexpr int Patterns = 2000;

void FillNetwork(TNeuralNetBP &net)
{
    net.NeuronsInLayer.SetCommaText("6,6,6");
    net.ClearPatterns();
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int p = 0; p < Patterns; ++p) {
        TVectorFloat in(6), out(6);
        for (double &v : in)
            v = u(rng);
        for (double &v : out)
            v = u(rng) < 0.5 ? 0.0 : 1.0;
        net.AddPattern(in, out);
    }
    net.Epoch = true;
}

// No language file beside the program: no dialog asking for one.
struct NoLanguageDialogs : TTranslatorDialogs {
    void ShowChooseLanguage(QWidget *) override {}
    bool SelectLanguageFile(QWidget *, const QString &, const QString &, QString &) override { return false; }
};

// The main window with a small base open, its network holding the patterns.
struct Window {
    NoLanguageDialogs dialogs;
    QTemporaryDir dir;
    TMainBaseFormats formats;
    std::unique_ptr<TFormMain> main;

    Window()
    {
        SetProgramFileName(dir.filePath(QStringLiteral("prognovik")).toStdString());
        TQtFormTranslator::SetDialogs(&dialogs);
        QDir(dir.path()).mkdir(QStringLiteral("Database"));
        main = std::make_unique<TFormMain>(dir.path(), formats);
        const QString base = dir.filePath(QStringLiteral("bench.pgv"));
        QFile f(base);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("[Options Start]\r\n[GameName=Bench]\r\n[NumberOfBalls1=6]\r\n[NumberOfBalls2=0]\r\n"
                    "[EndOfBalls1=49]\r\n[Options End]\r\n[Game Data Start]\r\n"
                    "3.1.2004;2004;1;1;2;3;4;5;6\r\n7.1.2004;2004;2;7;8;9;10;11;12\r\n[Game Data End]\r\n");
            f.close();
        }
        main->OpenBase(base);
        FillNetwork(main->Neuro().Net);
        main->btnBeginTeach->setEnabled(true);
        main->show();
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<Window> window;

void BM_TeachNoHandler(benchmark::State &state)
{
    const int Epochs = static_cast<int>(state.range(0));
    TNeuralNetBP net;
    FillNetwork(net);
    net.SetEpochCount(Epochs);
    for (auto _ : state) {
        net.StopTeach = false;
        net.ContinueTeach = false;
        net.Teach();
        benchmark::DoNotOptimize(net.TeachErrorSum);
    }
    state.SetItemsProcessed(state.iterations() * Epochs);
}
BENCHMARK(BM_TeachNoHandler)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_TeachWindowHandler(benchmark::State &state)
{
    const int Epochs = static_cast<int>(state.range(0));
    if (!window)
        window = std::make_unique<Window>();
    window->main->speEpochCount->setValue(Epochs);
    for (auto _ : state) {
        window->main->btnBeginTeachClick();
        benchmark::DoNotOptimize(window->main->Neuro().Net.TeachErrorSum);
    }
    state.SetItemsProcessed(state.iterations() * Epochs);
}
BENCHMARK(BM_TeachWindowHandler)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    // Weights and pattern orders the same on every run.
    platform::FixSeed(20040101);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.reset();
    platform::SetProcessMessagesHook(nullptr);
    return 0;
}
