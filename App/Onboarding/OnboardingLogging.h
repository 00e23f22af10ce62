#pragma once

#include <QLoggingCategory>

// The first-run setup: its steps and its window ("com.orbelle.Orbelle.onboarding").
Q_DECLARE_LOGGING_CATEGORY(lcOnboarding)
