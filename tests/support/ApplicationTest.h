#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

// A fixture base for tests that need an application object (event loop, queued signals, timers).
// Each suite makes one unless the process already has one, and removes only what it made.
class ApplicationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

private:
    static std::unique_ptr<QCoreApplication> s_application;
};
