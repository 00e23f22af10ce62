// The app's dark look on a real X server (Xvfb with openbox) over a light desktop: the pieces Qt
// draws itself in separate windows (a settings picker's popup, the card's context menu, the "Reset
// Settings" question) are dark once the app's style is installed, as the app's start installs it.
// Built in this process with the app's own widgets over fakes; the screen is read back from the X
// server and sampled.

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Island/AppStyle.h"
#include "App/Settings/AdvancedSettingsView.h"
#include "App/Settings/GeneralSettingsView.h"
#include "App/Settings/SettingPicker.h"
#include "App/Settings/SettingsView.h"
#include "tests/App/Palette/CardFixture.h"
#include "tests/App/Settings/SettingsFixture.h"
#include "tests/support/AppProcess.h"

using namespace Qt::StringLiterals;

namespace {

// A white window over the whole screen, below everything the test opens: the light desktop.
class DarkLookBackdrop final : public QWidget
{
public:
    DarkLookBackdrop()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// Installs the app's style for one test and puts the process's own back afterwards; keeps the
// white backdrop up meanwhile; reads the screen.
class DarkLookScene
{
public:
    DarkLookScene()
        : m_styleName(QApplication::style()->name())
        , m_palette(QApplication::palette())
    {
        AppStyle::install();
        m_backdrop.show();
        static_cast<void>(QTest::qWaitForWindowExposed(&m_backdrop));
    }
    ~DarkLookScene()
    {
        m_backdrop.hide();
        if (QStyle *style = QStyleFactory::create(m_styleName))
            QApplication::setStyle(style);
        QApplication::setPalette(m_palette);
    }

    // The share of a grid of points inside `area` (in screen coordinates, 4 pixels in from its
    // edges) whose lightness passes `test`. Text, icons and a highlighted row take some of them.
    template <typename Test>
    static double share(const QImage &shot, const QRect &area, Test test)
    {
        const QRect inner = area.adjusted(4, 4, -4, -4) & shot.rect();
        int passing = 0;
        int all = 0;
        for (int y = inner.top(); y <= inner.bottom(); y += 3) {
            for (int x = inner.left(); x <= inner.right(); x += 3) {
                ++all;
                if (test(QColor(shot.pixel(x, y)).lightness()))
                    ++passing;
            }
        }
        return all == 0 ? 0 : double(passing) / all;
    }
    // Mostly dark, and hardly anything as light as Qt's own light look.
    static void expectDark(const QImage &shot, const QRect &area, const char *what)
    {
        EXPECT_GT(share(shot, area, [](int lightness) { return lightness < 80; }), 0.5) << what;
        EXPECT_LT(share(shot, area, [](int lightness) { return lightness > 200; }), 0.1) << what;
    }

    // The screen once `area` shows what was drawn there: no longer mostly the white backdrop, and
    // no longer changing.
    static QImage drawnScreen(const QRect &area)
    {
        QImage shot;
        static_cast<void>(QTest::qWaitFor([&] {
            shot = settledScreen(area);
            return share(shot, area, [](int lightness) { return lightness < 255; }) > 0.5;
        }, 5000));
        return shot;
    }

    // The desktop around is light: a point of the backdrop away from every window.
    static bool desktopIsLight(const QImage &shot)
    {
        return QColor(shot.pixel(shot.width() - 3, shot.height() - 3)).lightness() > 230;
    }

    // The popup Qt has open now (a menu or a picker's list), once it is on screen.
    static QWidget *openPopup()
    {
        QWidget *popup = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            popup = QApplication::activePopupWidget();
            return popup && popup->isVisible() && QTest::qWaitForWindowExposed(popup, 100);
        }, 5000);
        return shown ? popup : nullptr;
    }

private:
    QString m_styleName;
    QPalette m_palette;
    DarkLookBackdrop m_backdrop;
};

bool darkLookHasDisplay()
{
    return QGuiApplication::platformName() == u"xcb";
}

class DarkLookSettingsDisplayTest : public SettingsFixture
{
protected:
    void SetUp() override
    {
        if (!darkLookHasDisplay())
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        ASSERT_FALSE(QFontDatabase::families().isEmpty()) << "no font installed";
    }

    SettingsNavigation navigation;
};

TEST_F(DarkLookSettingsDisplayTest, PickerPopupAndResetQuestionAreDarkOnALightDesktop)
{
    DarkLookScene scene;
    SettingsView view(SettingsPane::general, navigation, environment());
    view.move(40, 40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto *pane = qobject_cast<GeneralSettingsView *>(view.paneContent());
    ASSERT_NE(pane, nullptr);
    auto *picker = pane->findChild<SettingPicker *>();
    ASSERT_NE(picker, nullptr);
    picker->showPopup();
    QWidget *popup = DarkLookScene::openPopup();
    ASSERT_NE(popup, nullptr) << "the picker's list opens";
    QImage shot = DarkLookScene::drawnScreen(popup->frameGeometry());
    EXPECT_TRUE(DarkLookScene::desktopIsLight(shot));
    DarkLookScene::expectDark(shot, popup->frameGeometry(), "the picker's list");
    picker->hidePopup();

    // "Reset Settings", from the Advanced pane.
    navigation.setRequested(SettingsPane::advanced);
    auto *advanced = qobject_cast<AdvancedSettingsView *>(view.paneContent());
    ASSERT_NE(advanced, nullptr);
    advanced->confirmReset();
    QMessageBox *question = advanced->resetAlert();
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
    shot = DarkLookScene::drawnScreen(question->frameGeometry());
    EXPECT_TRUE(DarkLookScene::desktopIsLight(shot));
    DarkLookScene::expectDark(shot, question->frameGeometry(), "the question");
    question->close();
}

class DarkLookCardDisplayTest : public CardFixture
{
protected:
    void SetUp() override
    {
        if (!darkLookHasDisplay())
            GTEST_SKIP() << "needs an X display (DISPLAY is not set); scripts/test runs Xvfb";
        ASSERT_FALSE(QFontDatabase::families().isEmpty()) << "no font installed";
    }
};

TEST_F(DarkLookCardDisplayTest, ContextMenuIsDarkOnALightDesktop)
{
    DarkLookScene scene;
    const ClipboardItem shown = item(ClipboardItemKind::text, u"a card with a menu"_s);
    load({shown});
    auto view = card(shown);
    view->setWindowFlag(Qt::FramelessWindowHint);
    view->move(60, 60);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    const QPoint middle = view->rect().center();
    QContextMenuEvent press(QContextMenuEvent::Mouse, middle, view->mapToGlobal(middle));
    QApplication::sendEvent(view.get(), &press);
    QWidget *menu = DarkLookScene::openPopup();
    ASSERT_NE(menu, nullptr) << "the card's menu opens";
    ASSERT_TRUE(qobject_cast<QMenu *>(menu));
    const QImage shot = DarkLookScene::drawnScreen(menu->frameGeometry());
    EXPECT_TRUE(DarkLookScene::desktopIsLight(shot));
    DarkLookScene::expectDark(shot, menu->frameGeometry(), "the card's menu");
    menu->close();
}

} // namespace
