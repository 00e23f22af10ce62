// What the settings window costs the main thread, offscreen in software: from building the window
// to its first painted frame (goal under 50 ms), and a change of pane, which builds the new pane
// and paints the window again (goal under 16 ms, one frame). Each pane is measured on its own.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <memory>

#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeHapticPerformer.h"
#include "App/Platform/fake/FakeLoginItem.h"
#include "App/Platform/fake/FakeMotionSettings.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeScreenList.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/AppState.h"
#include "App/Updates/UpdateChecker.h"
#include "App/Updates/UpdateServiceClient.h"

namespace {

QApplication &application()
{
    static int argc = 1;
    static char name[] = "orbelle_bench_settings";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct Owners
{
    Owners()
    {
        AppState::Environment environment;
        environment.defaults = &defaults;
        environment.scheduler = &scheduler;
        environment.haptics = &haptics;
        environment.motion = &motion;
        appState = std::make_unique<AppState>(environment);
        DisplayScreen screen;
        screen.id = QStringLiteral("1");
        screen.localizedName = QStringLiteral("Built-in");
        screen.frame = QRectF(0, 0, 1920, 1080);
        screens.setScreens({screen});
    }

    SettingsEnvironment environment()
    {
        SettingsEnvironment env;
        env.appState = appState.get();
        env.defaults = &defaults;
        env.scheduler = &scheduler;
        env.loginItem = &loginItem;
        env.screens = &screens;
        env.updateChecker = &updateChecker;
        env.isAccessibilityTrusted = [] { return false; };
        return env;
    }

    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeHapticPerformer haptics;
    FakeMotionSettings motion;
    std::unique_ptr<AppState> appState;
    FakeLoginItem loginItem;
    FakeScreenList screens;
    // A checker on an address nothing answers: the panes only read its state.
    UpdateServiceClient updateService{UpdateConfiguration{QUrl(QStringLiteral("https://127.0.0.1:9")),
                                                          QUrl(QStringLiteral("https://127.0.0.1:9")),
                                                          QStringLiteral("1.0"), {}, {}},
                                      defaults};
    UpdateChecker updateChecker{defaults, scheduler, updateService, QStringLiteral("1.0")};
};

// Paints the whole window into an image, as the first frame on screen would be painted.
void paintFrame(QWidget &window, QImage &frame)
{
    window.render(&frame);
}

void BM_OpenToFirstFrame(benchmark::State &state)
{
    application();
    Owners owners;
    SettingsNavigation navigation;
    QImage frame(SettingsView::idealSize, QImage::Format_ARGB32_Premultiplied);
    const auto pane = SettingsPane(state.range(0));
    for (auto _ : state) {
        SettingsView view(pane, navigation, owners.environment());
        view.resize(SettingsView::idealSize);
        view.show();
        paintFrame(view, frame);
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
    state.SetLabel(rawValue(pane).toStdString());
}
BENCHMARK(BM_OpenToFirstFrame)
    ->Arg(int(SettingsPane::general))
    ->Arg(int(SettingsPane::appearance))
    ->Arg(int(SettingsPane::advanced))
    ->Unit(benchmark::kMillisecond);

void BM_SwitchPane(benchmark::State &state)
{
    application();
    Owners owners;
    SettingsNavigation navigation;
    SettingsView view(SettingsPane::general, navigation, owners.environment());
    view.resize(SettingsView::idealSize);
    view.show();
    QImage frame(SettingsView::idealSize, QImage::Format_ARGB32_Premultiplied);
    const auto pane = SettingsPane(state.range(0));
    for (auto _ : state) {
        view.selectPane(pane);
        paintFrame(view, frame);
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        view.selectPane(pane == SettingsPane::clipboard ? SettingsPane::general : SettingsPane::clipboard);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetLabel(rawValue(pane).toStdString());
}
BENCHMARK(BM_SwitchPane)
    ->Arg(int(SettingsPane::general))
    ->Arg(int(SettingsPane::appearance))
    ->Arg(int(SettingsPane::advanced))
    ->Unit(benchmark::kMillisecond);

} // namespace
