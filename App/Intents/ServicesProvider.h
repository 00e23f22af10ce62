#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppSettings;
class ClipboardHistoryStore;
class ImageTextRecognizer;
class Scheduler;
class Workspace;
class PasteboardSource;
class SelectionReader;

// "Save the selection": stores the text (or files, or picture) selected in any app as a copy from
// the app in front, files it into Favorites when it is in no board yet, and opens the island's peek
// for it. The desktop has no Services menu: the automation surface (the bus service and the
// `orbelle save-selection` command) calls it, and the desktop's key bindings can run that command.
//
// The selection is read by the clipboard's own reader (off the main thread, under the same limits)
// and handled under the same capture rules, with the store's secret setting and ignored apps: a
// selection served while an ignored app is in front is not saved. Main thread only.
class ServicesProvider final : public QObject
{
    Q_OBJECT
public:
    // The one answer for every selection that was not saved, whatever the reason.
    static QString couldNotSaveMessage() { return QStringLiteral("Orbelle couldn't save this selection."); }

    struct Environment
    {
        ClipboardHistoryStore *store = nullptr;   // required
        AppSettings *settings = nullptr;          // required: secrets and ignored apps
        Scheduler *scheduler = nullptr;           // required: the date of the copy
        Workspace *workspace = nullptr;           // the app in front; none: no app
        ImageTextRecognizer *recognizer = nullptr;   // reads a saved picture's text; none: no reading
        SelectionReader *selection = nullptr;     // none: nothing is ever selected
        std::function<void()> presentNewItem;     // opens the island's peek, with its auto-dismiss
    };
    explicit ServicesProvider(Environment environment, QObject *parent = nullptr);

    // Marks the provider as the app's. Nothing else to register on this desktop.
    void install();
    bool isInstalled() const { return m_installed; }

    using Done = std::function<void(const std::optional<QString> &error)>;
    // Reads the selection and saves it; `done` gets none when it was saved, else
    // couldNotSaveMessage(). Called once, later, on the main thread (not after the provider is gone).
    void saveSelection(Done done);
    // Saves what `selection` offers, at once (see saveSelection).
    std::optional<QString> save(const PasteboardSource &selection);

private:
    Environment m_environment;
    bool m_installed = false;
};
