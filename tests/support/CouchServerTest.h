#pragma once

#include <QString>

#include <memory>

#include <gtest/gtest.h>

#include "tests/support/ApplicationTest.h"
#include "tests/support/CouchTestServer.h"

// A suite against one pouchdb-server started for the whole suite, each test with an account and a
// database of its own on it, named from the suite's prefixes and a counter. A server that could not
// start fails every test loudly: these suites are the backend's proof.
class CouchServerTest : public ApplicationTest
{
protected:
    CouchServerTest(QString databasePrefix, QString userPrefix, QString password)
        : password(std::move(password))
        , m_databasePrefix(std::move(databasePrefix))
        , m_userPrefix(std::move(userPrefix))
    {
    }

    static void SetUpTestSuite()
    {
        ApplicationTest::SetUpTestSuite();
        s_server = std::make_unique<CouchTestServer>();
        s_startFailure = s_server->start();
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        ApplicationTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_startFailure.isEmpty()) << qPrintable(s_startFailure);
        static int counter = 0;
        ++counter;
        databaseName = m_databasePrefix + QString::number(counter);
        user = m_userPrefix + QString::number(counter);
        ASSERT_TRUE(s_server->addUser(user, password));
        ASSERT_TRUE(s_server->addDatabase(databaseName, {user}));
    }

    static CouchTestServer &server() { return *s_server; }

    QString databaseName;
    QString user;
    const QString password;

    static inline std::unique_ptr<CouchTestServer> s_server;
    static inline QString s_startFailure;

private:
    QString m_databasePrefix;
    QString m_userPrefix;
};
