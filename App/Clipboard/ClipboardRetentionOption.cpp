#include "App/Clipboard/ClipboardRetentionOption.h"

int rawValue(ClipboardRetentionOption option)
{
    return int(option);
}

std::optional<ClipboardRetentionOption> clipboardRetentionOption(int rawValue)
{
    for (ClipboardRetentionOption option : allClipboardRetentionOptions()) {
        if (int(option) == rawValue)
            return option;
    }
    return std::nullopt;
}

QString title(ClipboardRetentionOption option)
{
    switch (option) {
    case ClipboardRetentionOption::day:
        return QStringLiteral("1 day");
    case ClipboardRetentionOption::week:
        return QStringLiteral("1 week");
    case ClipboardRetentionOption::month:
        return QStringLiteral("1 month");
    case ClipboardRetentionOption::quarter:
        return QStringLiteral("3 months");
    case ClipboardRetentionOption::forever:
        return QStringLiteral("Forever");
    }
    return {};
}

const QList<ClipboardRetentionOption> &allClipboardRetentionOptions()
{
    static const QList<ClipboardRetentionOption> options{
        ClipboardRetentionOption::day,     ClipboardRetentionOption::week,
        ClipboardRetentionOption::month,   ClipboardRetentionOption::quarter,
        ClipboardRetentionOption::forever,
    };
    return options;
}
