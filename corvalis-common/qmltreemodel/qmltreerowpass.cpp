/*
 * Works out which rows a list of filters turns away, and remembers which rows were shown so that a
 * later call can count those that changed.
 */
#include "qmltreemodel/qmltreerowpass.h"

#include "qmltreemodel/qmltreemodelitem.h"

namespace QmlTreeRowPass {

namespace {

bool isShown(const QmlTreeModelItem *item)
{
    return item->isVisible() && !item->isFiltered();
}

} // namespace

void verdict(const QList<Filter> &filters, const QVector<QmlTreeModelItem *> &rows, int first, int last,
             QVector<bool> &rejected)
{
    if (rejected.size() != rows.size())
        rejected.resize(rows.size());
    first = qMax(0, first);
    // With 5 rows, a range of -1 to 10 becomes 0 to 4; with no rows last is -1 and the loop does
    // not run.
    last = qMin(last, rows.size() - 1);
    for (int row = first; row <= last; ++row) {
        const QmlTreeModelItem *item = rows.at(row);
        bool out = false;
        // A row with children is not put to the filters and is marked as not rejected.
        if (!item->hasChildren()) {
            for (const Filter &filter : filters) {
                if (!filter(item)) {
                    out = true;
                    break;
                }
            }
        }
        rejected[row] = out;
    }
}

void ShownRows::take(const QVector<QmlTreeModelItem *> &rows)
{
    m_shown.resize(rows.size());
    for (int row = 0; row < rows.size(); ++row)
        m_shown[row] = isShown(rows.at(row));
    m_taken = true;
}

void ShownRows::clear()
{
    m_shown = QVector<bool>();
    m_taken = false;
}

int ShownRows::changedRows(const QVector<QmlTreeModelItem *> &rows) const
{
    // Here -1 means that no comparison is possible, while 0 means that nothing changed.
    if (!m_taken || rows.size() != m_shown.size())
        return -1;
    int changed = 0;
    for (int row = 0; row < rows.size(); ++row) {
        if (m_shown.at(row) != isShown(rows.at(row)))
            ++changed;
    }
    return changed;
}

}
