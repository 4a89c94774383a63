#include "charts/plotterdockwidget.h"
#include "ui_plotterdockwidget.h"

#include "appsettings/appsettings.h"
#include "charts/chartseries.h"
#include "charts/chartssource.h"
#include "charts/plotterwidget.h"
#include "shell/shellhost.h"

#include "configs.pb.h"
#include "events-tree.pb.h"

#include <QDebug>
#include <QHideEvent>
#include <QLayoutItem>
#include <QShowEvent>
#include <QStyle>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace {

const char HeightKey[] = "PlotterHeight";
const int ShrinkDelayMs = 500;
const int ShrunkHeight = 35;

} // namespace

class PlotterDockWidgetPrivate
{
public:
    CommonData *commonData = nullptr;
    QSharedPointer<ChartsSource> source;
    QSettings *settings = nullptr;
    QMap<QString, PlotterWidget *> charts;
    QMap<QString, QByteArray> splitterStates;
    QMap<QString, QMap<int, bool>> graphVisibilities;
    int lastIdDev = 0;
    // The height it had when last hidden, docked; 0 before its first opening.
    int lastHeight = 0;
    ShellHost *host = nullptr;
};

PlotterDockWidget::PlotterDockWidget(CommonData *commonData, QSettings *settings, QWidget *parent)
    : QDockWidget(parent)
    , d(new PlotterDockWidgetPrivate)
    , ui(new Ui::PlotterDockWidget)
{
    d->commonData = commonData;
    d->settings = settings ? settings : AppSettings::shared();
    setMinimumHeight(200);
    ui->setupUi(this);
}

PlotterDockWidget::~PlotterDockWidget()
{
    qDebug() << Q_FUNC_INFO;
    clearCharts();
    delete d;
    delete ui;
}

QSettings *PlotterDockWidget::settings()
{
    return d->settings;
}

void PlotterDockWidget::setEventsList(const QSharedPointer<EventsList> &list)
{
    setSource(ChartsSource::fromEventsList(list));
}

void PlotterDockWidget::setSource(const QSharedPointer<ChartsSource> &source)
{
    if (d->source)
        d->source->disconnect(this);
    d->source = source;
    if (!source)
        return;
    connect(source.data(), &ChartsSource::dataCleared, this, &PlotterDockWidget::clearCharts);
    connect(source.data(), &ChartsSource::updated, this, &PlotterDockWidget::onEventsListUpdated);
}

QTabWidget *PlotterDockWidget::tabWidget() const
{
    return ui->tabWidget;
}

QStringList PlotterDockWidget::groupNames() const
{
    QStringList names;
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (auto *chart = qobject_cast<PlotterWidget *>(ui->tabWidget->widget(i)))
            names.append(chart->groupName());
    }
    return names;
}

PlotterWidget *PlotterDockWidget::chart(const QString &groupName) const
{
    return d->charts.value(groupName);
}

void PlotterDockWidget::clearCharts()
{
    if (!d->charts.isEmpty()) {
        d->splitterStates.clear();
        d->graphVisibilities.clear();
        for (PlotterWidget *chart : qAsConst(d->charts)) {
            d->splitterStates.insert(chart->groupName(), chart->splitterState());
            d->graphVisibilities.insert(chart->groupName(), chart->graphVisibility());
        }
    }
    ui->tabWidget->clear();
    qDeleteAll(d->charts);
    d->charts.clear();
}

void PlotterDockWidget::onEventsListUpdated()
{
    clearCharts();
    PBEventsTree *tree = d->source ? d->source->eventsTree() : nullptr;
    if (!tree)
        return;
    if (int(tree->iddev()) != d->lastIdDev) {
        d->splitterStates.clear();
        d->graphVisibilities.clear();
    }

    const QString mainGroup = QString::fromUtf8(ChartSeries::MainGroup);
    QStringList groups;
    for (PBSensorConfig &config : *tree->mutable_sensorsconfig()) {
        if (config.groupname().empty()) {
            config.set_groupname(ChartSeries::MainGroup);
            continue;
        }
        // A group literally named as the main one is the main tab, not a second one.
        const QString name = QString::fromStdString(config.groupname());
        if (name != mainGroup && !groups.contains(name))
            groups.append(name);
    }
    groups.sort();
    groups.prepend(mainGroup);

    for (const QString &name : qAsConst(groups)) {
        auto *chart = new PlotterWidget(d->commonData, settings());
        chart->initLayout();
        chart->setGroupName(name);
        if (d->splitterStates.contains(name))
            chart->setSplitterState(d->splitterStates.value(name));
        if (d->graphVisibilities.contains(name))
            chart->setGraphVisibility(d->graphVisibilities.value(name));
        chart->setSource(d->source);
        d->charts.insert(name, chart);
        ui->tabWidget->addTab(chart, name);
        connect(chart, &PlotterWidget::currentTracerPointChanged, this, &PlotterDockWidget::currentTracerPointChanged);
        connect(chart, &PlotterWidget::graphVisibleToggled, this, &PlotterDockWidget::onGraphVisibleToggled);
        chart->onEventsListCurrentItemChanged();
    }
    d->lastIdDev = int(tree->iddev());
}

void PlotterDockWidget::onGraphVisibleToggled(const QString &name, bool visible)
{
    QString key;
    if (name == QStringLiteral("Движение"))
        key = QStringLiteral("Charts/Move");
    else if (name == QStringLiteral("Скорость"))
        key = QStringLiteral("Charts/Speed");
    else if (name == QStringLiteral("Спутники"))
        key = QStringLiteral("Charts/Satellites");
    if (!key.isEmpty())
        settings()->setValue(key, visible);
}

int PlotterDockWidget::openingHeight(int storedHeight, int centralHeight, int centralLeast)
{
    // The map keeps at least half of its area: a height stored on a larger
    // screen would otherwise leave it a strip (the operator may still drag
    // the charts taller once they are open).
    const int height = std::min({storedHeight, centralHeight - 20, centralHeight / 2});
    const int wanted = height > 0 ? height : centralHeight / 3;
    // And never less than its own least height: the charts take the room
    // that is left, else the window would have to grow past the screen.
    const int room = centralHeight - std::max(centralLeast, 0);
    return std::min(wanted, std::max(room, ShrunkHeight));
}

void PlotterDockWidget::dockInto(ShellHost *host)
{
    if (!host)
        return;
    d->host = host;
    openAt(settings()->value(QLatin1String(HeightKey), 0).toInt());
    host->addDock(Qt::BottomDockWidgetArea, this);
    onEventsListUpdated();
}

int PlotterDockWidget::centralHeight() const
{
    const QWidget *area = centralArea();
    return area ? area->height() : 0;
}

QWidget *PlotterDockWidget::centralArea() const
{
    if (!d->host)
        return nullptr;
    return d->host->centralArea() ? d->host->centralArea() : d->host->mainWidget();
}

int PlotterDockWidget::centralLeast() const
{
    QWidget *area = centralArea();
    if (!area || !d->host->centralArea() || !d->host->mainWidget())
        return 0;
    // The area's least height as the window's layout takes it, and the
    // separator the window puts between it and the charts.
    const QWidget *window = d->host->mainWidget();
    return QWidgetItem(area).minimumSize().height()
        + window->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, window);
}

void PlotterDockWidget::openAt(int height)
{
    // Exactly this high as it opens, whatever its contents would like: the
    // map keeps at least half of its column. Half a second later the
    // operator may make it as small as 35, or taller.
    const int opening = openingHeight(height, centralHeight(), centralLeast());
    setMinimumHeight(opening);
    setMaximumHeight(opening);
    QTimer::singleShot(ShrinkDelayMs, this, [this] {
        // The window keeps the height it has for it: left to its contents'
        // wish, charts added later would take the map's room.
        if (d->host && !isFloating() && isVisible())
            d->host->setDockHeight(this, this->height());
        setMinimumHeight(ShrunkHeight);
        setMaximumHeight(QWIDGETSIZE_MAX);
    });
}

void PlotterDockWidget::showEvent(QShowEvent *event)
{
    // Opened again under the map: at the height it had, at most half of the
    // column it shares with the map now (the window or the docks around the
    // map may have changed meanwhile).
    if (!event->spontaneous() && d->lastHeight > 0 && !isFloating())
        openAt(d->lastHeight);
    QDockWidget::showEvent(event);
}

void PlotterDockWidget::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous() && !isFloating() && height() > 0)
        d->lastHeight = height();
    QDockWidget::hideEvent(event);
}

void PlotterDockWidget::storeHeight()
{
    settings()->setValue(QLatin1String(HeightKey), height());
}
