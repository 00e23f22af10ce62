#pragma once

#include <QObject>

// What other apps' Services menus would offer to save a selection into Orbelle. The Linux desktop
// has no Services menu: the provider exists so that the start-up can install it, and asking for
// the menu to be refreshed does nothing.
class ServicesProvider final : public QObject
{
    Q_OBJECT
public:
    static ServicesProvider &shared();
    // Installs the provider as the app's; the refresh of a system Services menu is a no-op here.
    void install();
    bool isInstalled() const { return m_installed; }

private:
    bool m_installed = false;
};
