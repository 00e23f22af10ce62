#pragma once

#include <QList>

#include <compare>
#include <cstddef>
#include <iterator>
#include <utility>

#include "Kit/Model/ClipboardItem.h"

// Some items of a list, in an order of their own, read through the list they belong to: the view
// shares that list's storage and keeps one index per item. Making, copying and dropping a view
// touches none of its items, so a search that finds every item of a large history costs an index
// per hit, not a reference taken (and later given back) on each item. A read-only list otherwise:
// size, indexing, iteration, equality; `removeIf` drops entries from the view, not from the list.
class ClipboardItemsView
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ClipboardItem;
        using difference_type = qsizetype;
        using pointer = const ClipboardItem *;
        using reference = const ClipboardItem &;

        const_iterator() = default;
        reference operator*() const { return m_view->at(m_position); }
        pointer operator->() const { return &m_view->at(m_position); }
        reference operator[](difference_type offset) const { return m_view->at(m_position + offset); }

        const_iterator &operator++() { ++m_position; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_position; return was; }
        const_iterator &operator--() { --m_position; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_position; return was; }
        const_iterator &operator+=(difference_type by) { m_position += by; return *this; }
        const_iterator &operator-=(difference_type by) { m_position -= by; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type by) { return it += by; }
        friend const_iterator operator+(difference_type by, const_iterator it) { return it += by; }
        friend const_iterator operator-(const_iterator it, difference_type by) { return it -= by; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return a.m_position - b.m_position;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_position == b.m_position;
        }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b)
        {
            return a.m_position <=> b.m_position;
        }

    private:
        friend class ClipboardItemsView;
        const_iterator(const ClipboardItemsView *view, qsizetype position)
            : m_view(view), m_position(position) {}
        const ClipboardItemsView *m_view = nullptr;
        qsizetype m_position = 0;
    };
    using iterator = const_iterator;
    using value_type = ClipboardItem;
    using size_type = qsizetype;

    ClipboardItemsView() = default;
    // Every item of the list, in its order.
    explicit ClipboardItemsView(QList<ClipboardItem> items)
        : m_items(std::move(items))
    {
        m_indices.resize(m_items.size());
        for (qsizetype i = 0; i < m_indices.size(); ++i)
            m_indices[i] = i;
    }
    // The list's items at `indices` (each within the list), in that order.
    ClipboardItemsView(QList<ClipboardItem> items, QList<qsizetype> indices)
        : m_items(std::move(items)), m_indices(std::move(indices)) {}

    qsizetype size() const { return m_indices.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return m_indices.isEmpty(); }
    bool empty() const { return isEmpty(); }

    const ClipboardItem &at(qsizetype i) const { return m_items.at(m_indices.at(i)); }
    const ClipboardItem &operator[](qsizetype i) const { return at(i); }
    const ClipboardItem &first() const { return at(0); }
    const ClipboardItem &last() const { return at(size() - 1); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Drops from the view the items for which `predicate` holds; gives how many.
    template <typename Predicate>
    qsizetype removeIf(Predicate predicate)
    {
        return m_indices.removeIf([&](qsizetype index) { return predicate(m_items.at(index)); });
    }

    // The items as a list of their own (a reference taken on each).
    QList<ClipboardItem> toList() const
    {
        QList<ClipboardItem> list;
        list.reserve(size());
        for (qsizetype index : m_indices)
            list.append(m_items.at(index));
        return list;
    }

    // Equal when they hold equal items in the same order. Two views of one list with the same
    // indices are equal without reading an item.
    friend bool operator==(const ClipboardItemsView &a, const ClipboardItemsView &b)
    {
        if (a.size() != b.size())
            return false;
        if (a.m_items.constData() == b.m_items.constData() && a.m_indices == b.m_indices)
            return true;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!(a.at(i) == b.at(i)))
                return false;
        }
        return true;
    }

private:
    QList<ClipboardItem> m_items;
    QList<qsizetype> m_indices;
};
