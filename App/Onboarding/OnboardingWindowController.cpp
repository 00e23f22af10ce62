#include "App/Onboarding/OnboardingWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "App/Settings/SettingsView.h"

using namespace Qt::StringLiterals;

OnboardingWindowController::OnboardingWindowController(std::function<void()> onComplete,
                                                       std::function<void()> onOpenSettings,
                                                       QObject *parent)
    : QObject(parent)
    , m_onComplete(std::move(onComplete))
    , m_onOpenSettings(std::move(onOpenSettings))
{
    m_window = new QWidget;
    m_window->setWindowTitle(u"Welcome to Orbelle"_s);
    m_window->resize(680, 560);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, AppPalette::background());
    palette.setColor(QPalette::WindowText, Qt::white);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);

    auto *text = new QLabel(u"<h2>Orbelle keeps what you copy</h2>"
                            u"<p>Texts, links, colours, images and files you copy are kept in a "
                            u"searchable history. Press Super+Alt+V to open it over the app you "
                            u"work in, pick an item and press Return to paste it.</p>"_s, m_window);
    text->setWordWrap(true);
    auto *settings = new QPushButton(u"Open Settings"_s, m_window);
    auto *done = new QPushButton(u"Get Started"_s, m_window);
    done->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(settings);
    buttons->addStretch(1);
    buttons->addWidget(done);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(40, 40, 40, 32);
    layout->addWidget(text, 1);
    layout->addLayout(buttons);
    connect(settings, &QPushButton::clicked, this, [this] {
        if (m_onOpenSettings)
            m_onOpenSettings();
    });
    connect(done, &QPushButton::clicked, this, &OnboardingWindowController::complete);
}

OnboardingWindowController::~OnboardingWindowController()
{
    delete m_window;
}

void OnboardingWindowController::complete()
{
    if (m_completed)
        return;
    m_completed = true;
    if (m_onComplete)
        m_onComplete();
}
