/*
 * Defines the logging categories under their dotted names, by which Qt's logging rules can switch
 * the messages of one area on or off without touching the others.
 */
#include "App/Platform/Logging.h"

Q_LOGGING_CATEGORY(lcIsland, "com.orbelle.Orbelle.island")
Q_LOGGING_CATEGORY(lcPaste, "com.orbelle.Orbelle.paste")
Q_LOGGING_CATEGORY(lcStack, "com.orbelle.Orbelle.stack")
Q_LOGGING_CATEGORY(lcOcr, "com.orbelle.Orbelle.ocr")
Q_LOGGING_CATEGORY(lcServices, "com.orbelle.Orbelle.services")
Q_LOGGING_CATEGORY(lcSync, "com.orbelle.Orbelle.sync")
Q_LOGGING_CATEGORY(lcClipboard, "com.orbelle.Orbelle.clipboard")
Q_LOGGING_CATEGORY(lcSettings, "com.orbelle.Orbelle.settings")
Q_LOGGING_CATEGORY(lcUpdates, "com.orbelle.Orbelle.updates")
Q_LOGGING_CATEGORY(lcAuth, "com.orbelle.Orbelle.auth")
