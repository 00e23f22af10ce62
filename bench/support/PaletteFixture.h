#pragma once

#include <QDateTime>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include "App/Island/StripScrollAnimator.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Shell/PasteAccessWatcher.h"

class AppState;
class AppStateIslandHost;
class ClipboardFullExpandedView;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class PermissionsManager;
class QWidget;

// The palette's collaborators as the island gives them, on fakes, a temporary folder and a clock
// the benchmark moves: the history store, the island's state and the presenter whose model the
// palette shows. The application object must exist first.
struct PaletteFixture
{
    // Puts the history into the new store, before the presenter first reads it.
    using Fill = std::function<void(PaletteFixture &)>;

    // Over `count` sample items (fillSampleHistory), the store's cap set to `count`.
    explicit PaletteFixture(int count);
    explicit PaletteFixture(const Fill &fill);
    ~PaletteFixture();

    // A palette over the presenter's model, owned by `parent` (by the caller when null).
    ClipboardFullExpandedView *makePalette(QWidget *parent = nullptr);
    // A palette at the size the island gives it (984 x 252), shown.
    std::unique_ptr<ClipboardFullExpandedView> showPalette();

    QTemporaryDir folder;
    UserDefaults defaults;
    FakeScheduler scheduler;
    StripScrollAnimator scroller{scheduler};
    FakeWorkspace workspace;
    FakeEventPoster poster;
    FakeKeyboardGrab keyboard;
    PasteAccessWatcher watcher{poster, scheduler};
    FrontmostAppTracker tracker{workspace};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<AppStateIslandHost> host;
    std::unique_ptr<ClipboardIslandPresenter> presenter;

private:
    PaletteFixture(std::optional<int> maxItems, const Fill &fill);
};
