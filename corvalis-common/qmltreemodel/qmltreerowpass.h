#pragma once

#include <QList>
#include <QVector>

#include <functional>

class QmlTreeModelItem;

// Passes over the row list of a tree model that leave the rows as they are.
namespace QmlTreeRowPass {

using Filter = std::function<bool(const QmlTreeModelItem *)>;

// The verdict of filters on rows first..last (clamped to the list): a true
// in rejected (sized to the list) for each row without children that a
// filter rejects, the filters asked in order until one rejects.
void verdict(const QList<Filter> &filters, const QVector<QmlTreeModelItem *> &rows, int first, int last,
             QVector<bool> &rejected);

// Which rows a view is shown (visible and not filtered), taken before a
// change, so that the rows the change shows or hides can be counted after it.
class ShownRows
{
public:
    void take(const QVector<QmlTreeModelItem *> &rows);
    bool isTaken() const { return m_taken; }
    void clear();
    // The rows whose shown state differs now from when taken; -1 when the
    // list holds another number of rows, or nothing was taken.
    int changedRows(const QVector<QmlTreeModelItem *> &rows) const;

private:
    QVector<bool> m_shown;
    bool m_taken = false;
};

}
