#pragma once

#include <functional>

// A setting as its owner holds it: `get` reads the owner's value afresh, `set` hands a new value
// to the owner, which stores it and reacts. Rows keep no copy of their own.
template <typename T>
struct SettingBinding
{
    std::function<T()> get;
    std::function<void(T)> set;
};
