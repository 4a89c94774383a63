/*
 * Builds the manager dock around two editing pages and decides when it may close. A page asks for
 * a spinner through its startSpinner signal, and the client's requestDone or a time-out removes
 * it. Closing with unsaved edits is first ignored and turned into a question; its answer arrives
 * later and either calls close() again or starts the saves. After a save, the client's list
 * signals lead to closeWhenSaved(), which closes the dock once neither page has edits left. Two
 * flags, m_closeConfirmed and m_closeAfterSave, carry this state between the calls.
 */
#include "geozones/geozonesdockwidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QMainWindow>
#include <QTabWidget>
#include <QVBoxLayout>

#include "geozones/geozonesclient.h"
#include "geozones/geozoneslayer.h"
#include "geozones/pagegeozones.h"
#include "geozones/pageroutes.h"
#include "widgets/qtwaitingspinner.h"

GeoZonesWidget::GeoZonesWidget(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
}

QSize GeoZonesWidget::sizeHint() const
{
    return QSize(300, 350);
}

GeoZonesDockWidget::GeoZonesDockWidget(GeoZonesClient *client, QMainWindow *parent)
    : QDockWidget(parent)
    , m_mainWindow(parent)
    , m_client(client)
{
    setObjectName(QStringLiteral("GeoZonesDockWidget"));
    setWindowTitle(QStringLiteral("Менеджер геозон/маршрутов"));
    m_inner = new GeoZonesWidget(this);
    auto *layout = new QVBoxLayout(m_inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabWidget(m_inner);
    layout->addWidget(m_tabs);
    m_pageGeozones = new PageGeozones(client, m_tabs);
    m_pageRoutes = new PageRoutes(client, m_tabs);
    if (client) {
        connect(client, &GeoZonesClient::requestDone, this, &GeoZonesDockWidget::stopSpinner);
        // The pages follow the lists first (they connected before the dock).
        connect(client, &GeoZonesClient::geozonesLoaded, this, &GeoZonesDockWidget::closeWhenSaved);
        connect(client, &GeoZonesClient::routesLoaded, this, &GeoZonesDockWidget::closeWhenSaved);
        // A refused command cancels the pending close, so a later reload does not shut the dock on
        // edits that were not stored.
        connect(client, &GeoZonesClient::requestFailed, this, [this] { m_closeAfterSave = false; });
    }
    m_tabs->addTab(m_pageGeozones, QStringLiteral("Геозоны"));
    m_tabs->addTab(m_pageRoutes, QStringLiteral("Маршруты"));
    setWidget(m_inner);

    m_spinnerTimer.setSingleShot(true);
    m_spinnerTimer.setTimerType(Qt::CoarseTimer);
    m_spinnerTimer.setInterval(SpinnerTimeoutMs);
    connect(&m_spinnerTimer, &QTimer::timeout, this, &GeoZonesDockWidget::spinnerTimeout);
}

GeoZonesDockWidget::~GeoZonesDockWidget()
{
    qDebug() << "GeoZonesDockWidget::~GeoZonesDockWidget";
    if (m_spinner) {
        m_spinner->stop();
        m_spinner->deleteLater();
    }
}

void GeoZonesDockWidget::setPrompts(const GeoZonesPrompts &prompts)
{
    // The dock keeps its own copy for the question in closeEvent(); the pages ask theirs
    // separately.
    m_prompts = prompts;
    m_pageGeozones->setPrompts(prompts);
    m_pageRoutes->setPrompts(prompts);
}

void GeoZonesDockWidget::setConnectionName(const QString &name)
{
    m_pageGeozones->setConnectionName(name);
}

void GeoZonesDockWidget::init()
{
    connect(m_pageGeozones, &PageGeozones::startSpinner, this, &GeoZonesDockWidget::startSpinner);
    connect(m_pageRoutes, &PageRoutes::startSpinner, this, &GeoZonesDockWidget::startSpinner);
    m_pageGeozones->init();
    m_pageRoutes->init();
}

void GeoZonesDockWidget::setLayer(GeoZonesLayer *layer)
{
    m_layer = layer;
    m_pageGeozones->setLayer(layer);
}

void GeoZonesDockWidget::startSpinner(QWidget *widget)
{
    // One spinner at a time: a second request while one is shown neither moves it nor restarts the
    // timer.
    if (m_spinner || !widget)
        return;
    m_spinner = new QtWaitingSpinner(Qt::WindowModal, widget, true);
    m_spinner->setColor(QColor(12, 69, 125));
    // Centred over the page: a 400x300 page and a 100x100 spinner give the position (150, 100).
    m_spinner->move((widget->width() - m_spinner->width()) / 2, (widget->height() - m_spinner->height()) / 2);
    m_spinner->start();
    m_spinnerTimer.start();
}

void GeoZonesDockWidget::stopSpinner()
{
    m_spinnerTimer.stop();
    if (!m_spinner)
        return;
    m_spinner->stop();
    // Deleted at once rather than later, so the QPointer is null on return and the next
    // startSpinner() is not turned away.
    delete m_spinner;
}

void GeoZonesDockWidget::spinnerTimeout()
{
    // Only the spinner goes; the request is not cancelled and m_closeAfterSave stays, so a late
    // reply can still close the dock.
    stopSpinner();
}

void GeoZonesDockWidget::closeEvent(QCloseEvent *event)
{
    const bool geozoneEdited = m_pageGeozones->hasUnsavedChanges();
    const bool routeEdited = m_pageRoutes->isModified();
    if (!m_closeConfirmed && (geozoneEdited || routeEdited)) {
        event->ignore();
        // The saves have been sent and their lists are awaited, so another attempt to close does
        // not ask again.
        if (m_closeAfterSave)
            return;
        m_prompts.question(this, QStringLiteral("Предупреждение"), QStringLiteral("Сохранить изменения?"),
                           [this, geozoneEdited, routeEdited](bool yes) {
                               if (!yes) {
                                   // Set before close(), which re-enters closeEvent(); otherwise
                                   // the same question would come up again.
                                   m_closeConfirmed = true;
                                   close();
                                   return;
                               }
                               // A save refused here (no name, no points) keeps the dock open.
                               bool sent = true;
                               // saveChanges() stands left of && so that both pages are saved even
                               // when the first refuses. A refused geozone and a sent route give
                               // false, and the dock stays open.
                               if (geozoneEdited)
                                   sent = m_pageGeozones->saveChanges() && sent;
                               if (routeEdited)
                                   sent = m_pageRoutes->saveChanges() && sent;
                               m_closeAfterSave = sent;
                           });
        return;
    }
    // Deferred deletion, because close() may have been called from this object's own methods,
    // which still have to return.
    deleteLater();
    QDockWidget::closeEvent(event);
}

void GeoZonesDockWidget::closeWhenSaved()
{
    // Runs after every geozone or route reload. With both pages edited, the first list to return
    // finds the other page still modified and leaves the close to the second.
    if (!m_closeAfterSave || m_pageGeozones->hasUnsavedChanges() || m_pageRoutes->isModified())
        return;
    m_closeAfterSave = false;
    m_closeConfirmed = true;
    close();
}
