#include "deviceslist/deviceslist.h"
#include "deviceslist/deviceslist_p.h"

#include "logging/eventlooplagprobe.h"

// The filter path: the status filter and the quick search (after a pause in
// typing, its verdict in time slices, one per event, and its result written
// in an event of its own), the list's view state and the clicks on a row's
// signs.

using namespace DevicesListParts;

int DevicesList::filter() const
{
    return d->filter;
}

QString DevicesList::searchText() const
{
    return d->searchText;
}

void DevicesList::setSearchPause(int msec)
{
    d->searchTimer.setInterval(msec);
}

void DevicesList::setSearchSliceBudget(int msec)
{
    d->searchSliceMs = qMax(0, msec);
}

bool DevicesList::isSearchPending() const
{
    return d->searchTimer.isActive() || d->search.running;
}

int DevicesList::searchProgress() const
{
    return d->search.running ? d->search.next : -1;
}

void DevicesList::setSearchText(const QString &text)
{
    d->searchText = text;
    cancelSearchPass();
    d->searchTimer.start();
}

void DevicesList::setFilter(DevicesFilter deviceFilter)
{
    d->filter = deviceFilter;
    applyFilter();
}

void DevicesList::applyFilter()
{
    d->searchTimer.stop();
    cancelSearchPass();
    DevicesFilters::apply(d->model, d->filter, d->searchText, !d->clauseSql().isEmpty());
    filterDone(d->searchText);
}

void DevicesList::startSearchPass()
{
    DevicesListPrivate::SearchPass &pass = d->search;
    pass.running = true;
    pass.text = d->searchText;
    pass.filter = d->filter;
    pass.predicates = DevicesFilters::predicates(pass.filter, pass.text);
    pass.next = 0;
    runSearchSlice();
}

void DevicesList::runSearchSlice()
{
    DevicesListPrivate::SearchPass &pass = d->search;
    if (!pass.running)
        return;
    const int rows = d->model.rowCount();
    if (pass.next < rows) {
        // Judged by the clock, not by a count of rows: how long a row takes
        // depends on the text, the rows and how busy the machine is.
        const TimeSlice slice(d->searchSliceMs);
        do {
            const int end = qMin(rows, pass.next + SearchRowsPerStep);
            d->model.evaluateFilters(pass.predicates, pass.next, end - 1, pass.verdict);
            pass.next = end;
        } while (pass.next < rows && !slice.isSpent());
        // The result is written in a turn of its own, so that the last slice
        // of the verdict and the writing never make one long stretch.
        d->searchSliceTimer.start();
        return;
    }
    pass.running = false;
    if (!DevicesFilters::finish(d->model, pass.verdict, pass.filter, pass.text, !d->clauseSql().isEmpty())) {
        applyFilter();
        return;
    }
    const QString text = pass.text;
    cancelSearchPass();
    filterDone(text);
}

void DevicesList::cancelSearchPass()
{
    d->searchSliceTimer.stop();
    // The predicates and the verdict of a big tree are let go at once.
    d->search = DevicesListPrivate::SearchPass();
}

void DevicesList::judgeRowsAgain()
{
    // The slices judged before the rows changed are judged again.
    if (d->search.running)
        d->search.next = 0;
    {
        QmlTreeBulkChange bulk(d->model, QmlTreeBulkChange::Relayout);
        d->model.applyFilters();
        QmlTreeModelItem *root = d->root();
        if (isRow(root) && d->narrowed()) {
            root->setName(DevicesFilters::rootCaption(d->model, true));
            root->update();
        }
    }
    // The map shows what the list shows.
    emit filterApplied();
}

void DevicesList::filterDone(const QString &searchText)
{
    d->shownSearchText = searchText;
    EventLoopLagProbe::note("quick-search", searchText);
    emit filterApplied();
}

void DevicesList::onRowClicked(const QVariant &tag)
{
    const QString what = tag.toString();
    if (what == QLatin1String("favorite"))
        changeFavorite();
    else if (what == QLatin1String("info"))
        emit showObjectInfo(tagOf(d->model.currentItem()));
}

void DevicesList::changeFavorite()
{
    QmlTreeModelItem *item = d->model.currentItem();
    // Only object rows carry the flag; an empty group row has no children either.
    if (!isRow(item) || item->hasChildren() || tagOf(item) <= 0)
        return;
    const int favorite = DevicesFilters::readBool(item->value(QStringLiteral("f_favorite"))) ? 0 : 1;
    item->setData(QStringLiteral("f_favorite"), favorite);
    item->update();
    emit favoriteChanged(tagOf(item), favorite);
}

void DevicesList::saveViewState()
{
    // A tree emptied by a reset has no view of its own: the one saved before
    // is kept for the tree the next start rebuilds.
    if (d->model.rowCount() == 0 && d->state.contains(ExpandedTagsKey))
        return;
    QJsonArray expanded;
    const int rows = d->proxy.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QmlTreeModelItem *item = d->model.itemFromIndex(d->proxy.mapToSource(d->proxy.index(row, 0)));
        if (item->hasChildren() && !item->isCollapsed())
            expanded.append(tagOf(item));
    }
    d->state.insert(ExpandedTagsKey, expanded);
    const QmlTreeModelItem *current = d->model.currentItem();
    d->state.insert(CurrentTagKey, isRow(current) ? tagOf(current) : ObjectRow::RootTag);
    d->state.insert(ContentYKey, d->proxy.contentY());
}

void DevicesList::restoreViewState()
{
    if (d->state.contains(ClauseKey) && !d->state.contains(ExpandedTagsKey)) {
        QmlTreeModelItem *root = d->root();
        if (isRow(root))
            DevicesFilters::expandAll(d->model, d->model.indexOfItem(root));
        d->model.setCurrentItemByTag(ObjectRow::RootTag);
        return;
    }
    const QJsonArray expanded = d->state.value(ExpandedTagsKey).toArray();
    if (!expanded.isEmpty()) {
        QSet<int> tags;
        for (const QJsonValue &tag : expanded)
            tags.insert(tag.toInt());
        // Every row the view shows, top down, as the view would list it: a
        // row expanded here shows its children to the rows after it. One
        // change for all of them, not a signal (and a proxy pass) per group.
        QmlTreeBulkChange bulk(d->model);
        for (int row = 0; row < d->model.rowCount(); ++row) {
            QmlTreeModelItem *item = d->model.item(row);
            if (item->isVisible() && !item->isFiltered() && item->isCollapsed() && tags.contains(tagOf(item)))
                d->model.expandItem(d->model.index(row));
        }
    }
    const int currentTag = d->state.value(CurrentTagKey).toInt();
    QmlTreeModelItem *current = d->model.itemByTag(currentTag == 0 ? ObjectRow::RootTag : currentTag);
    if (isRow(current))
        d->model.setCurrentItem(current, false);
    if (currentTag == 0 || currentTag == ObjectRow::RootTag)
        d->proxy.expandItem(d->proxy.index(0, 0));
    d->proxy.setContentY(d->state.value(ContentYKey).toDouble(), false);
}

QJsonObject DevicesList::state()
{
    saveViewState();
    return d->state;
}

void DevicesList::setState(const QJsonObject &state)
{
    d->state = state;
    reload(false);
    QmlTreeModelItem *root = d->root();
    if (isRow(root) && !d->clauseSql().isEmpty()) {
        root->setName(DevicesFilters::rootCaption(d->model, true));
        root->update();
    }
}
