#pragma once

#include <QFile>
#include <QJsonArray>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QStyleHints>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "mappagefixture.h"
#include "mapviewfixture.h"
#include "webmap/mywebview.h"
#include "quiet.h"

// The map page's functions as the program calls them: statements queued on
// the runner, text arguments written by the one literal helper, and what the
// page then holds and reports back on "qtConnector".
// The pause between the events of a person's double click or drag.
inline constexpr int HandPace = 20;

class TestMapScriptInterface : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void everyStatementIsAFunction_data();
    void everyStatementIsAFunction();
    void pageAttachesOncePerLoad();
    void markersAddedUpdatedAndCleared_data();
    void markersAddedUpdatedAndCleared();
    void markersRemovedByIds_data();
    void markersRemovedByIds();
    void clusterChoiceFollowsLabels();
    void plainMarkersHaveElementsOnlyNearTheView();
    void clusteredMarkersHaveElementsOnlyForWhatIsSeen();
    void crowdedPlainViewDrawsDots();
    void manyObjectsHaveElementsOnlyNearTheView_data();
    void clusterUpdatesMatchAFreshLayout_data();
    void clusterUpdatesMatchAFreshLayout();
    void manyObjectsHaveElementsOnlyNearTheView();
    void updatedMarkerShowsItsNewLook_data();
    void updatedMarkerShowsItsNewLook();
    void recordedCallsStayWithinTheirBudget();
    void homeViewSavedAndRestored();
    void homeViewNotStoredGivesFalse();
    void viewKeptAcrossReload();
    void viewChosenBeforeTheObjectsStays_data();
    void viewChosenBeforeTheObjectsStays();
    void centerShowsMarkerOnRequest();
    void trackDrawnAndCleared();
    void geozonesDrawnSelectedRemovedAndCleared();
    void geozoneClickReported();
    void drawingReportsOneGeometry_data();
    void drawingReportsOneGeometry();
    void drawingCancelledWithEscape();
    void editingReportsMovedVertexAndReverts();
    void noticePopupShowsTextAndAddress();
    void noticePopupCentresItsPlace_data();
    void noticePopupCentresItsPlace();
    void hostileTextsArriveUnchanged_data();
    void hostileTextsArriveUnchanged();

private:
    // A new page load; the page's session storage (the view it keeps) is
    // cleared first unless keepSession, so each test starts on a new page.
    void reload(bool keepSession = false);
    void run(const QString &statement);
    QJsonObject page() { return MapPage::dump(*m_manager); }
    QPoint pointOf(double lat, double lon);
    void click(const QPoint &at);
    void doubleClick(const QPoint &at);
    static QString polygonRow(int id, const QString &name);
    static QJsonObject markerRow(int id, double lat, double lon, const QString &textA);
    // count markers from id first on a square grid, step degrees apart.
    static QJsonArray markerGrid(int first, int count, double lat, double lon, double step);
    static int sum(const QJsonArray &counts);
    // The scripts the page's own index.html loads.
    static int pageScripts();
    // The marker elements in the document, as they read.
    QList<QJsonObject> drawn();
    QStringList drawnTexts();

    std::unique_ptr<DemoServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MyWebView> m_view;
    WebKitScriptsManager *m_manager = nullptr;
};
