#pragma once

#include <QLoggingCategory>

// One category per area, named "com.orbelle.Orbelle.<area>". App names, counts and states may be
// logged; clipboard content never.
Q_DECLARE_LOGGING_CATEGORY(lcIsland)
Q_DECLARE_LOGGING_CATEGORY(lcPaste)
Q_DECLARE_LOGGING_CATEGORY(lcStack)
Q_DECLARE_LOGGING_CATEGORY(lcOcr)
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
// The history store: its files, quarantine and save queue.
Q_DECLARE_LOGGING_CATEGORY(lcClipboard)
// Settings files.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
// The release check and the installer.
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)
// Device-owner authentication: outcomes and errors of the stack, never what was typed.
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
