#include "App/Intents/ServicesProvider.h"

ServicesProvider &ServicesProvider::shared()
{
    static auto *provider = new ServicesProvider;
    return *provider;
}

void ServicesProvider::install()
{
    m_installed = true;
}
