#pragma once

#include <QVector>

// How the columns of a table share its width. Where every column's texts
// fit on one line, each column gets what its texts need, and the room left
// over goes evenly to the columns that may grow (those whose texts vary in
// length): a column of fixed texts, such as a time, takes no room it does
// not use. Where they do not fit, the widest give way first, down to a
// common width, so that the shorter texts stay whole: never below their
// least (a heading, a whole time), nor below their longest word while the
// words of every column fit (a text then goes on over more lines).
namespace ColumnShare {

// needed: what each column's texts (and heading) need on one line; least:
// what each must keep; words: the longest word of each column's texts;
// grows: whether a column takes room left over. The widths sum to available
// (where some column grows, or some gives way), unless the least widths
// alone need more.
QVector<int> share(const QVector<int> &needed, const QVector<int> &least, const QVector<int> &words,
                   const QVector<bool> &grows, int available);

} // namespace ColumnShare
