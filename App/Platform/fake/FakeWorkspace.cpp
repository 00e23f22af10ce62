#include "App/Platform/fake/FakeWorkspace.h"

bool FakeWorkspace::open(const QUrl &url)
{
    m_opened.append(url);
    return !m_failOpens;
}
