/*
 * Checks the password prompt: where it opens, what its field is called, and how it asks, answers
 * and ends. Placement and naming are static and run from tables. The rest puts the dialog over two
 * plain widgets standing in for the preview and the island, with a fake keyboard grab that records
 * who holds it. Each question goes in through ask() and comes back through a callback, with bytes
 * for an answer and null for a cancel. The grab runs alongside: the dialog takes it from the
 * island when it asks and hands it back when it ends, unless it was lost in between.
 */
#include "App/Preview/PasswordPromptDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "App/Island/AppStyle.h"
#include "App/Island/Symbols.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

// The prompt is centred on the panel, or on the screen without one, and then pushed back inside
// the screen. On the panel, x is 280 + (720 - 380) / 2 = 450 and y is 320 + (220 - 200) / 2 = 330.
// At the right edge centring gives x = 1000, which is cut to 1280 - 380 = 900. Above the screen y
// would be -290 and becomes 0.
TEST(PasswordPromptPlacementTest, CentredOnThePanelAndKeptOnScreen)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(380, 200);
    struct Case { const char *name; std::optional<QRect> anchor; QRect expected; };
    const Case cases[] = {
        {"OnThePanel", QRect(280, 320, 720, 220), QRect(450, 330, 380, 200)},
        {"NoPanel", std::nullopt, QRect(450, 300, 380, 200)},
        {"PanelAtTheRightEdge", QRect(1100, 320, 180, 220), QRect(900, 330, 380, 200)},
        {"PanelAtTheBottom", QRect(280, 700, 720, 100), QRect(450, 600, 380, 200)},
        {"PanelAboveTheScreen", QRect(280, -300, 720, 220), QRect(450, 0, 380, 200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PasswordPromptDialog::placement(c.anchor, size, screen), c.expected);
    }
    // Larger than the screen: its top left part shows (the reason and the field).
    EXPECT_EQ(PasswordPromptDialog::placement(std::nullopt, QSize(1400, 900), screen).topLeft(), QPoint(0, 0));
}

// The trailing colon and the spaces around it are cut off. When nothing is left, as with "   :  ",
// the name falls back to "Password", so the field never goes unnamed for accessibility tools.
TEST(PasswordPromptNamesTest, FieldIsNamedAfterTheStacksPrompt)
{
    struct Case { QString prompt; QString name; };
    const Case cases[] = {
        {u"Password: "_s, u"Password"_s},
        {u""_s, u"Password"_s},
        {u"PIN:"_s, u"PIN"_s},
        {u"   :  "_s, u"Password"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PasswordPromptDialog::fieldName(c.prompt), c.name) << c.prompt.toStdString();
}

// The prompt over a stand-in preview panel, while a stand-in island holds the keyboard grab.
class PasswordPromptDialogTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        island.setGeometry(100, 0, 600, 60);
        island.show();
        preview.setGeometry(120, 120, 560, 300);
        preview.show();
        // Both windows have to be on screen first: the grab below needs the island's window
        // handle, and the dialog is placed over the preview.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&island));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
        // The island holds the grab before the dialog exists, so the tests can see it taken away
        // and given back.
        keyboard.grab(island.windowHandle());
        PasswordPromptDialog::Environment env;
        env.keyboard = &keyboard;
        env.anchor = [this] { return &preview; };
        dialog = std::make_unique<PasswordPromptDialog>(env);
    }

    // Asks once; what the answer brought lands in `typed` (nullopt: cancelled).
    void ask(const QString &notice = {})
    {
        // Cleared before each question, so that an answer left from an earlier ask() cannot
        // satisfy a later check.
        answered = false;
        typed.reset();
        dialog->ask({u"show a hidden clipboard item"_s, u"Password: "_s, true, notice}, [this](QByteArray *bytes) {
            answered = true;
            // A null pointer means cancelled. An empty answer would still come as a pointer, so
            // the two stay distinct in `typed`.
            if (bytes) {
                typed = QString::fromUtf8(*bytes);
                // Overwritten before it is cleared, as clearing alone would release the memory
                // with the password still in it.
                bytes->fill('\0');
                bytes->clear();
            }
        });
    }

    QWidget island;
    QWidget preview;
    FakeKeyboardGrab keyboard;
    // Declared after the widgets and the fake grab, so it is destroyed before them: its
    // environment holds pointers to them.
    std::unique_ptr<PasswordPromptDialog> dialog;
    bool answered = false;
    std::optional<QString> typed;
};

// Goes through a full conversation: first question, wrong answer, second question with a notice,
// and the end of the check. The keyboard has to stay with the dialog from the first question to
// the close.
TEST_F(PasswordPromptDialogTest, OpensOverThePanelAsAWindowOfItsKindAndTakesTheKeyboard)
{
    ask();
    ASSERT_TRUE(dialog->isVisible());
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::BypassWindowManagerHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    // Not modal to the toolkit, which would move the X focus to it and away from the app in front.
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    ASSERT_NE(dialog->windowHandle(), nullptr);
    // Being transient for the preview ties the prompt to the panel it covers.
    EXPECT_EQ(dialog->windowHandle()->transientParent(), preview.windowHandle());
    EXPECT_EQ(dialog->frameGeometry().center(), preview.frameGeometry().center());
    EXPECT_EQ(keyboard.heldWindow(), dialog->windowHandle());
    EXPECT_EQ(dialog->field()->accessibleName(), u"Password"_s);
    EXPECT_EQ(dialog->reasonLabel()->text(), u"Orbelle wants to show a hidden clipboard item."_s);
    EXPECT_FALSE(dialog->noticeLabel()->isVisible());

    // Typed keys reach the field though the window is not focused; Return answers.
    QTest::keyClicks(dialog->field(), u"wrong one"_s);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(answered);
    EXPECT_EQ(typed, u"wrong one"_s);
    // The password does not stay in the field once it has been handed over, and the next question
    // starts empty.
    EXPECT_TRUE(dialog->field()->text().isEmpty());

    // The stack asks again: the error line shows and the prompt keeps the keyboard.
    ask(u"Sorry, try again."_s);
    EXPECT_TRUE(dialog->noticeLabel()->isVisible());
    EXPECT_EQ(dialog->noticeLabel()->text(), u"Sorry, try again."_s);
    EXPECT_EQ(keyboard.heldWindow(), dialog->windowHandle());
    // The same dialog is used for the repeated question, so its field has to accept typing again
    // after the first answer.
    EXPECT_TRUE(dialog->field()->isEnabled());

    // The check is over: the island has the keyboard again.
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    // The grab returns to the island even after two questions. The second ask() must therefore not
    // take the dialog itself for the earlier holder.
    EXPECT_EQ(keyboard.heldWindow(), island.windowHandle());
}

TEST_F(PasswordPromptDialogTest, EndsAndHandsTheKeyboardOn)
{
    // Escape cancels and gives the grab back; a loss of the grab (a click in another app) cancels
    // and takes nothing back; without a grab before, closing lets go of the one it took.
    {
        SCOPED_TRACE("Escape");
        ask();
        QTest::keyClick(dialog->field(), Qt::Key_Escape);
        EXPECT_TRUE(answered);
        EXPECT_FALSE(typed.has_value());
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(keyboard.heldWindow(), island.windowHandle());
    }
    {
        SCOPED_TRACE("GrabLost");
        ask();
        ASSERT_EQ(keyboard.heldWindow(), dialog->windowHandle());
        // Noted before the loss, so that any attempt to grab again, even a failed one, shows up as
        // a higher count.
        const int requests = keyboard.grabRequests();
        keyboard.loseGrab();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(typed.has_value());
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(keyboard.isHeld());
        EXPECT_EQ(keyboard.grabRequests(), requests) << "nothing takes the keyboard back for a window gone";
    }
    {
        SCOPED_TRACE("NoGrabBefore");
        // Relies on the block above, which ends with the grab lost and nobody holding it; the
        // order of these blocks matters.
        ASSERT_FALSE(keyboard.isHeld());
        ask();
        EXPECT_EQ(keyboard.heldWindow(), dialog->windowHandle());
        dialog->close();
        EXPECT_FALSE(keyboard.isHeld());
        // close() is called by the side that runs the check, so the callback stays silent. Escape
        // and a lost grab do report a cancel.
        EXPECT_FALSE(answered) << "closing by the check is no cancel";
    }
}

TEST_F(PasswordPromptDialogTest, OtherWindowsTakeNoClicksWhileItAsks)
{
    // Added after the preview was shown, so it needs its own show(). The preview owns it and
    // deletes it.
    auto *button = new QPushButton(u"Pin"_s, &preview);
    button->setGeometry(10, 10, 80, 30);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    ask();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0) << "the preview took a click while the prompt asks";
    // The prompt's own buttons still take them: Cancel ends it.
    QPushButton *cancel = nullptr;
    for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
        if (candidate->text() == u"Cancel"_s)
            cancel = candidate;
    }
    // Stops here if no button has that caption, since the click below needs a real widget.
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(dialog->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "the preview takes clicks again once the prompt is gone";
}

// Compares the icons pixel by pixel with the app's own symbols, so a desktop theme's picture for
// OK or Cancel would not pass.
TEST_F(PasswordPromptDialogTest, ButtonsCarryTheAppsSymbols)
{
    ask();
    // The expected symbols are tinted with the dialog's own button text colour; any other colour
    // would make the images differ.
    const QColor color = dialog->palette().color(QPalette::ButtonText);
    const std::pair<QString, QString> expected[] = {{u"OK"_s, u"checkmark"_s}, {u"Cancel"_s, u"xmark"_s}};
    for (const auto &[title, symbol] : expected) {
        SCOPED_TRACE(title.toStdString());
        QPushButton *button = nullptr;
        for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
            if (candidate->text() == title)
                button = candidate;
        }
        ASSERT_NE(button, nullptr);
        // An icon taken from a theme carries its theme name, so an empty name rules that source
        // out.
        EXPECT_TRUE(button->icon().name().isEmpty()) << "a theme's icon: " << button->icon().name().toStdString();
        const QImage shown = button->icon().pixmap(QSize(16, 16)).toImage();
        const QImage own = Symbols::icon(symbol, color).pixmap(QSize(16, 16)).toImage();
        EXPECT_FALSE(shown.isNull());
        EXPECT_EQ(shown, own);
    }
}

TEST_F(PasswordPromptDialogTest, ShowsEveryLineInTheDarkLook)
{
    // A reason long enough to wrap: no line is cut off at the top or bottom.
    answered = false;
    dialog->ask({u"show a hidden clipboard item that was copied from a password manager a while ago"_s,
                 u"Password: "_s, true, u"Sorry, try again."_s},
                [](QByteArray *) {});
    // Sizes are read only after the window is exposed, when the layout has settled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect inside = dialog->rect();
    for (QLabel *label : {dialog->reasonLabel(), dialog->noticeLabel()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_TRUE(inside.contains(label->geometry()));
        // heightForWidth gives the height the wrapped text needs at the label's actual width; a
        // smaller label would cut lines off.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
    // Proves that the reason really wraps; on a single line the checks above would say little.
    EXPECT_GE(dialog->reasonLabel()->height(), 2 * dialog->reasonLabel()->fontMetrics().lineSpacing());
    EXPECT_TRUE(inside.contains(dialog->field()->geometry()));

    const QImage shot = dialog->grab().toImage();
    int dark = 0;
    int all = 0;
    // Samples every fourth pixel in both directions and leaves out a 2 pixel rim, so the window's
    // edge does not count.
    for (int y = 2; y < shot.height() - 2; y += 4) {
        for (int x = 2; x < shot.width() - 2; x += 4) {
            ++all;
            // Lightness runs from 0 to 255, and below 80 counts as dark. More than 60% of the
            // samples must be, which leaves room for text, field and buttons.
            dark += QColor(shot.pixel(x, y)).lightness() < 80 ? 1 : 0;
        }
    }
    EXPECT_GT(double(dark) / all, 0.6);
    EXPECT_EQ(dialog->palette().color(QPalette::Base), AppStyle::colors().fieldBackground);
}

} // namespace
