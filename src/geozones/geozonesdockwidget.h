#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QTimer>

#include "geozones/geozonesprompts.h"
#include "widgets/qtwaitingspinner.h"

class GeoZonesClient;
class GeoZonesLayer;
class PageGeozones;
class PageRoutes;
class QMainWindow;
class QTabWidget;

// The inner widget of the manager dock.
class GeoZonesWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GeoZonesWidget(QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

// The geozone and route manager "Менеджер геозон/маршрутов": the tabs
// "Геозоны" and "Маршруты" with their editing pages, and a busy spinner
// over a page while one of its editing requests runs. Closing the dock
// destroys it; unsaved edits of a page are asked about first, as moving to
// another geozone or route asks.
class GeoZonesDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    static constexpr int SpinnerTimeoutMs = 10000;

    // client: what the pages show and save; may be null.
    explicit GeoZonesDockWidget(GeoZonesClient *client, QMainWindow *parent = nullptr);
    ~GeoZonesDockWidget() override;

    // Before init(): the pages' questions and the cache connection their
    // dialogs read (SharedNames::MainDatabase).
    void setPrompts(const GeoZonesPrompts &prompts);
    void setConnectionName(const QString &name);

    void init();
    void setLayer(GeoZonesLayer *layer);

    PageGeozones *pageGeozones() const { return m_pageGeozones; }
    PageRoutes *pageRoutes() const { return m_pageRoutes; }
    QTabWidget *tabWidget() const { return m_tabs; }
    // The spinner while one is shown, else null.
    QtWaitingSpinner *spinner() const { return m_spinner; }
    // Tests shorten the cap of a spinner whose request is never answered.
    void setSpinnerTimeout(int ms) { m_spinnerTimer.setInterval(ms); }

signals:
    // A request to reload the geozones and routes.
    void refresh();

public slots:
    void stopSpinner();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void startSpinner(QWidget *widget);
    void spinnerTimeout();

private:
    void closeWhenSaved();

    GeoZonesWidget *m_inner = nullptr;
    QTabWidget *m_tabs = nullptr;
    QMainWindow *m_mainWindow = nullptr;
    PageGeozones *m_pageGeozones = nullptr;
    PageRoutes *m_pageRoutes = nullptr;
    QPointer<GeoZonesClient> m_client;
    QPointer<GeoZonesLayer> m_layer;
    QPointer<QtWaitingSpinner> m_spinner;
    // Armed for the shown spinner only, so an earlier spinner's time-out
    // never ends a later one early.
    QTimer m_spinnerTimer;
    GeoZonesPrompts m_prompts = GeoZonesPrompts::standard();
    // The operator answered the question about unsaved edits.
    bool m_closeConfirmed = false;
    // Yes was the answer: the dock closes once the saved lists are back.
    bool m_closeAfterSave = false;
};
