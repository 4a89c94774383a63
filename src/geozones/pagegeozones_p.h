#pragma once

#include <QByteArray>
#include <QMenu>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "geozones.pb.h"
#include "general/sharednames.h"
#include "geozones/geozonesprompts.h"

class GeoZonesClient;
class GeoZonesLayer;
class PageGeozones;
class SimpleGeozonesTreeView;
class SimpleGeozonesWidget;

namespace Ui {
class PageGeozones;
}

// The state of the geozone page and its steps, shared by the page's sources.
class PageGeozonesPrivate
{
public:
    explicit PageGeozonesPrivate(PageGeozones *page);

    SimpleGeozonesTreeView &tree();
    // The record of the geozone with this id from the cache; what a new
    // geozone starts from when there is none (or no client).
    void readRecord(int id);
    QByteArray recordJson() const;
    // Whether the record differs from what was loaded into the form.
    bool hasEdits() const;
    // The same, and the save and cancel buttons follow it.
    bool isModified();
    void clearForm();
    void fillForm(bool keepSnapshot);
    // Writes one limit into the data object; a limit of 0 is not kept, and
    // without limits the field is absent.
    void setDataValue(const QString &key, int value);
    void setNoticeBit(bool in, int bit, bool checked);
    // Makes the item current without the question of a changed selection.
    void moveTo(const QModelIndex &index);
    // Loads the item into the form (the selection has moved to it).
    void loadItem(const QModelIndex &cur);
    // Puts the stored drawing back on the map (or removes the unsaved one).
    void restoreDrawing();
    // Sends the record; false when there is nothing to send or it was
    // refused here. then names the item to make current once the saved
    // lists are back.
    bool save(const QVariant &then = QVariant());
    // keepEdits: a reload of the lists that lands on the edited item keeps
    // the record (Cancel passes false).
    void reloadTree(bool keepEdits);
    // Takes a geometry from the map into the record.
    void finishEdit(int id, const QString &geoJson, float radius);

    PageGeozones *q;
    Ui::PageGeozones *ui;
    GeoZonesPrompts prompts;
    QString connectionName = SharedNames::MainDatabase;
    SimpleGeozonesWidget *geozonesWidget = nullptr;
    QMenu addMenu;
    QPointer<GeoZonesClient> client;
    QPointer<GeoZonesLayer> layer;
    PBGeozone geozone;
    int currentId = -1;
    int pendingId = -1;
    QByteArray snapshot;
    bool loading = false;
    // The item the operator chose before answering Yes to the save question.
    QVariant selectAfterSave;
    bool settingCurrent = false;
    bool keepRecord = false;
};
