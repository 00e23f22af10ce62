#pragma once

#include "App/Platform/ShareService.h"

// Offers its targets for any content that has something in it (or none at all when emptied) and
// records what was shared.
class FakeShareService final : public ShareService
{
public:
    QList<Target> targets(const Content &content) const override
    {
        if (content.urls.isEmpty() && (!content.text || content.text->isEmpty()))
            return {};
        return offered;
    }
    bool share(const Content &content, const QString &targetID) override
    {
        shared.append({content, targetID});
        return true;
    }

    QList<Target> offered{Target{QStringLiteral("email"), QStringLiteral("Email"), QStringLiteral("envelope")}};
    QList<std::pair<Content, QString>> shared;
};
