/*
 * Declares the test class for the object editor, plus two small helpers that build change records
 * and look up table rows. QtTest runs init() and cleanup() around every test function, and a slot
 * ending in _data fills the table of cases for the slot of the same name. The test functions run
 * on one instance of the class, so they share one fixture with its server, client, cache and
 * dialog.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QtTest>

#include "dialogdeviceeditor/infotableview.h"
#include "editorfixture.h"

namespace DeviceEditorTest {

// Puts a single object into an array: changeRecord(5) gives [{"idDev":5,"type":3}].
inline QJsonArray changeRecord(int idDev)
{
    return QJsonArray{QJsonObject{{QStringLiteral("idDev"), idDev}, {QStringLiteral("type"), 3}}};
}

// Scans column 0 from the top and returns the first match, or -1 when no row has the field.
inline int rowOfField(QStandardItemModel *model, int idField)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        // A row without a field id reads as 0 through toInt(), so searching for 0 finds the first
        // such row.
        if (model->index(row, 0).data(InfoTableView::FieldIdRole).toInt() == idField)
            return row;
    }
    return -1;
}

} // namespace DeviceEditorTest

using namespace DeviceEditorTest;

// The object editor over a filled cache against the demo server: modes, the
// administrator's page, what a save sends and when, the questions about
// unsaved edits and the reloads.
class TestDialogDeviceEditor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void terminalPageFollowsAdminFlag_data();
    void terminalPageFollowsAdminFlag();
    void reloginClosesTheDialog();
    void viewAndEditModes();
    void noObjectDisablesTheForm();
    void savingChangedNameSendsDeviceOnly();
    void savedEditsBecomeTheViewedState();
    void iconIsAnObjectIcon();
    void typeBoxShowsWholeNames();
    void emptyQuestionnaireSaysSo();
    void savingRowsAfterDevice();
    void nothingChangedSendsNothing();
    void unknownTypeAndGroupAreKept();
    void fieldDefinedLaterKeepsItsValue();
    void descriptionSentEscapedWithoutId();
    void clearedDescriptionIsDeleted();
    void newObjectIsCreatedOnce();
    void recordRefusedBeforeSending_data();
    void recordRefusedBeforeSending();
    void viewModeNamesTheGroup_data();
    void viewModeNamesTheGroup();
    void errorReplyKeepsTheEdits_data();
    void errorReplyKeepsTheEdits();
    void pushedChangeReloadsTheForm();
    void changeAnnouncedDuringSaveKeepsTheSavedForm();
    void changeAnnouncedBeforeTheSavedRecordKeepsTheSavedForm();
    void pushedChangeAsksAboutUnsavedEdits();
    void movingToAnotherObjectAsks_data();
    void movingToAnotherObjectAsks();
    void cancelReloadsAfterQuestion();
    void groupMenuChoosesGroup();
    void escapeDoesNotClose();
    void frameHoldsTheTitle_data();
    void frameHoldsTheTitle();

private:
    DialogDeviceEditor *editName(const QString &name);
    bool waitSaved();

    EditorFixture f;
};
