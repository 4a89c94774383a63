/*
 * Splits a table's available width among its columns. share raises each wanted width to its least
 * and compares the sum with the room: too little room sends it to narrowed, which searches for one
 * cap on the wide columns, otherwise the spare pixels are dealt out to the growing ones. Both
 * functions work on plain numbers and keep no state.
 */
#include "columnshare.h"

#include <QtGlobal>

namespace ColumnShare {

namespace {

// The widest give way to a common width (never below their floor); the few
// pixels short of one more common step go to the narrowed columns.
QVector<int> narrowed(const QVector<int> &wanted, const QVector<int> &floor, int available)
{
    const int count = wanted.size();
    const auto total = [&](int cap) {
        int width = 0;
        for (int column = 0; column < count; ++column)
            width += qMin(wanted.at(column), qMax(cap, floor.at(column)));
        return width;
    };
    int widest = 0;
    for (int width : wanted)
        widest = qMax(widest, width);
    // Searches the largest cap whose total fits; rounding the middle up keeps the loop moving when
    // high is low + 1. If not even cap 0 fits, low stays 0 and each column gets its floor.
    int low = 0;
    int high = widest;
    while (low < high) {
        const int cap = (low + high + 1) / 2;
        if (total(cap) <= available)
            low = cap;
        else
            high = cap - 1;
    }
    QVector<int> widths(count);
    int leftOver = available;
    for (int column = 0; column < count; ++column) {
        widths[column] = qMin(wanted.at(column), qMax(low, floor.at(column)));
        leftOver -= widths.at(column);
    }
    // Wanted 100, 90 and 20 with 151 available and low floors: cap 65 takes 150, cap 66 would take
    // 152, so the first column gets the odd pixel.
    for (int column = 0; column < count && leftOver > 0; ++column) {
        if (widths.at(column) < wanted.at(column)) {
            ++widths[column];
            --leftOver;
        }
    }
    return widths;
}

} // namespace

QVector<int> share(const QVector<int> &needed, const QVector<int> &least, const QVector<int> &words,
                   const QVector<bool> &grows, int available)
{
    const int count = needed.size();
    QVector<int> wanted(count);
    QVector<int> floor(count);
    QVector<int> wordFloor(count);
    int sum = 0;
    int wordSum = 0;
    for (int column = 0; column < count; ++column) {
        floor[column] = least.value(column);
        wanted[column] = qMax(needed.at(column), floor.at(column));
        wordFloor[column] = qMin(wanted.at(column), qMax(floor.at(column), words.value(column)));
        sum += wanted.at(column);
        wordSum += wordFloor.at(column);
    }
    if (sum > available)
        return narrowed(wanted, wordSum <= available ? wordFloor : floor, available);
    QVector<int> takers;
    for (int column = 0; column < count; ++column) {
        if (grows.value(column))
            takers.append(column);
    }
    const int spare = available - sum;
    // Spare 11 over 3 takers adds 4, 4 and 3; without takers the loop, and so the division, does
    // not run.
    for (int i = 0; i < takers.size(); ++i)
        wanted[takers.at(i)] += spare / takers.size() + (i < spare % takers.size() ? 1 : 0);
    return wanted;
}

} // namespace ColumnShare
