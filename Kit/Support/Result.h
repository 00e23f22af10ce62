/*
 * Holds a value or an error in one variant and tells them apart by position, not by type, so T and
 * E may be the same type.
 */
#pragma once

#include <utility>
#include <variant>

// A value or an error, until std::expected is available here.
template <typename T, typename E>
class Result
{
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Reading the side that is not held throws std::bad_variant_access, so ask ok() before calling
    // value(), error() or the operators.
    const T &value() const & { return std::get<0>(m_data); }
    T &value() & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    const E &error() const { return std::get<1>(m_data); }

    const T *operator->() const { return &value(); }
    const T &operator*() const { return value(); }

private:
    template <std::size_t I, typename U>
    Result(std::in_place_index_t<I> index, U &&u) : m_data(index, std::forward<U>(u)) {}
    std::variant<T, E> m_data;
};
