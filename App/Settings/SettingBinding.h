#pragma once

#include <QVariant>

#include <functional>

#include "App/Platform/AppSettings.h"

// A setting as its owner holds it: `get` reads the owner's value afresh, `set` hands a new value
// to the owner, which stores it and reacts. Rows keep no copy of their own.
template <typename T>
struct SettingBinding
{
    std::function<T()> get;
    std::function<void(T)> set;
};

// A row bound to an item of the settings: it reads and writes the item itself.
template <typename T>
SettingBinding<T> bindingOf(Setting<T> &item)
{
    return {[&item] { return item.value(); }, [&item](T value) { item.set(value); }};
}

// A picker bound to an item: its options' values are the item's values.
template <typename T>
SettingBinding<QVariant> choiceBindingOf(Setting<T> &item)
{
    return {[&item] { return QVariant::fromValue(item.value()); },
            [&item](const QVariant &value) { item.set(value.value<T>()); }};
}
