#pragma once

#include <QtTest>

#include "settings/dialogsettings.h"
#include "settingsdialogfixture.h"

// The settings dialog against a settings file of its own: what it shows of
// each key and writes back, the proxy and server choices, the system page's
// tools, the report templates, the update source and the menu component.
class TstDialogSettings : public QObject, protected SettingsDialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyTableRoundTrip();
    void cancelWritesNothing();
    void emptyFieldsRemoveOrDefault();
    void absentKeysShowWhatTheirReadersUse();
    void savingUnchangedWritesNothing_data();
    void savingUnchangedWritesNothing();
    void onlyTheChangedKeyIsWritten_data();
    void onlyTheChangedKeyIsWritten();
    void proxyPasswordIsProtected();
    void emptyProxyFieldIsTheDefault_data();
    void emptyProxyFieldIsTheDefault();
    void storedEmptyProxyValueIsTheDefault();
    void serverChoice_data();
    void serverChoice();
    void restartNotice_data();
    void restartNotice();
    void systemPageOnceAndItsTools();
    void defaultReportsFolderChooser();
    void templatePackagesAddAndDelete();
    void refusedPackageIsSaid_data();
    void refusedPackageIsSaid();
    void updateSourceUsesTheLastAddress();

    void ownBoxesShowTheirWholeTitle_data();
    void ownBoxesShowTheirWholeTitle();
    void proxyCheckedBeforeSaving_data();
    void proxyCheckedBeforeSaving();
    void serverRowsStayInPlace();
    void logToolsSayWhyTheAreaIsEmpty_data();
    void logToolsSayWhyTheAreaIsEmpty();

    void componentOpensTheDialog();

private:
    QString m_oldCurrent;
    int m_zips = 0;
};
