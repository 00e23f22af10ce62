// A card dragged into another process's window on a real X server (Xvfb with openbox): the pointer,
// moved by xdotool, carries the card's text into the paste target's text field over XDND.

#include "App/Palette/ClipboardCardView.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include "tests/App/Palette/CardFixture.h"

using namespace Qt::StringLiterals;

namespace {

// A program run to its end (xdotool), by its own process.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class CardDragDisplayTest : public CardFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        ASSERT_FALSE(QFontDatabase::families().isEmpty()) << "no font installed";
    }
};

TEST_F(CardDragDisplayTest, DragsItsTextIntoAnotherAppsTextField)
{
    const ClipboardItem shown = item(ClipboardItemKind::text, u"dragged from a card"_s);
    load({shown});

    QProcess target;
    target.setProgram(QStringLiteral(ORBELLE_PASTE_TARGET_APP));
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start();
    ASSERT_TRUE(target.waitForStarted(5000));
    QStringList lines;
    const auto waitForLine = [&](const QString &line) {
        return QTest::qWaitFor([&] {
            while (target.canReadLine())
                lines.append(QString::fromUtf8(target.readLine()).trimmed());
            return lines.contains(line);
        }, 10000);
    };
    const auto stopTarget = qScopeGuard([&] {
        if (target.state() != QProcess::NotRunning) {
            target.terminate();
            if (!target.waitForFinished(3000)) {
                target.kill();
                target.waitForFinished(3000);
            }
        }
    });
    ASSERT_TRUE(waitForLine(u"ready"_s)) << lines.join(u'|').toStdString();

    // The target's window at a known place, the card beside it.
    QString window;
    ASSERT_TRUE(run(u"xdotool"_s, {u"search"_s, u"--sync"_s, u"--pid"_s, QString::number(target.processId()),
                                   u"--name"_s, u"paste target"_s}, &window));
    window = window.section(u'\n', 0, 0);
    ASSERT_TRUE(run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, window, u"500"_s, u"100"_s}));

    auto view = card(shown);
    view->setWindowFlag(Qt::FramelessWindowHint);
    view->move(100, 100);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QPoint start = view->mapToGlobal(QPoint(102, 102));

    // Press on the card, move out in steps (the drag starts past the drag distance), drop on the field.
    QProcess drag;
    drag.start(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(start.x()), QString::number(start.y()),
                              u"mousedown"_s, u"1"_s,
                              u"mousemove"_s, QString::number(start.x() + 20), QString::number(start.y()),
                              u"sleep"_s, u"0.2"_s,
                              u"mousemove"_s, u"300"_s, u"150"_s, u"sleep"_s, u"0.2"_s,
                              u"mousemove"_s, u"560"_s, u"130"_s, u"sleep"_s, u"0.3"_s,
                              u"mousemove"_s, u"565"_s, u"132"_s, u"sleep"_s, u"0.3"_s,
                              u"mouseup"_s, u"1"_s});
    const auto stopDrag = qScopeGuard([&] {
        if (drag.state() != QProcess::NotRunning) {
            drag.kill();
            drag.waitForFinished(3000);
        }
    });
    // The drag runs its own event loop here until the drop; the target reports the dropped text.
    EXPECT_TRUE(waitForLine(u"text:dragged from a card"_s)) << lines.join(u'|').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return drag.state() == QProcess::NotRunning; }, 10000));
    // A dragged text marks the item used once the drag is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->items().first().lastUsedAt() == scheduler.now(); }, 3000));
}

} // namespace
