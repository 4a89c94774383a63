// bench_quicksearch [OBJECTS] [ROUNDS]
// The quick search of the object list as the operator meets it, over a tree
// shaped like the demo server's generated account (OBJECTS objects, default
// 80000, in fleets of three nested groups, names like "КАМАЗ А123ВЕ116"):
// the real controller (DevicesList) with its proxy, the QML object list in a
// Quick widget (offscreen, software Quick) and the map's marker layer (WebMap
// over a runner stub that only counts: the page's own time is not in here),
// wired as the main window wires them. Types the digits "123456" one at a
// time into the controller and takes them away again, ROUNDS times (default
// 2), and after each key lets the event loop run until the search, the list
// and the map have settled.
//
// Every event delivery of the window thread is timed (the application's
// notify), and for each key the longest single delivery of each step is
// printed, which is what the operator feels as the window standing still:
//   verdict     the controller's search events that judged rows only;
//   write       the controller's events that wrote the result into the rows
//               (less the share below);
//   proxy+view  inside those events, the proxy and the list's view taking the
//               change (from the model announcing it until it has been taken);
//   frames      the list's own events (the Quick widget's frames, its items,
//               rows made afterwards);
//   map         the marker layer's events (the set following the filter);
//   longest     the longest delivery of any kind;
// the longest frame is split into its phases (ms into it when the list's
// rows were polished, the scene synced, drawn);
// with the wall time from the key to the result ("Найдено") and to the map's
// set being sent. Times are wall-clock milliseconds of the window thread.
#include "deviceslist/deviceslist.h"
#include "deviceslist/devicesfilters.h"
#include "deviceslist/objectrow.h"
#include "devicestab/deviceslistview.h"
#include "devicestab/devicestabmessages.h"
#include "logging/eventlooplagprobe.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "webmap/webmap.h"
#include "scriptrunnerstub.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

enum Step { Verdict, Write, ProxyView, Frames, Map, Longest, Steps };
const char *const StepNames[Steps] = {"verdict", "write", "proxy+view", "frames", "map", "longest"};

// The longest delivery of each step since the last reset.
struct Stretches
{
    double longest[Steps] = {};
    QByteArray what[Steps];
    int deliveries = 0;

    void reset() { *this = Stretches(); }
    void take(Step step, double ms, const QByteArray &by = QByteArray())
    {
        if (ms <= longest[step])
            return;
        longest[step] = ms;
        what[step] = by;
    }
};

// Times every outermost event delivery on the window thread. While a
// delivery runs, the model's announcements of a change (begun and ended by
// the hooks) are summed apart.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    Stretches stretches;

    // Milliseconds into the current delivery.
    double inDelivery() const { return m_clock.isValid() ? m_clock.nsecsElapsed() / 1e6 : -1; }
    QByteArray framePhases;
    QByteArray longestFramePhases;
    double longestFrame = 0;

    void announceBegin()
    {
        if (m_depth > 0 && !m_announcing.isValid())
            m_announcing.start();
    }
    void announceEnd()
    {
        if (m_announcing.isValid()) {
            m_announced += m_announcing.nsecsElapsed() / 1e6;
            m_announcing.invalidate();
        }
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const Step step = stepOf(receiver);
        const QByteArray what = EventLoopLagProbe::describe(
            receiver->metaObject()->className(), receiver->objectName(),
            receiver->parent() ? receiver->parent()->metaObject()->className() : nullptr, int(event->type()));
        ++m_depth;
        m_announced = 0;
        framePhases.clear();
        m_clock.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = m_clock.nsecsElapsed() / 1e6;
        m_clock.invalidate();
        if (step == Frames && ms > longestFrame && !framePhases.isEmpty()) {
            longestFrame = ms;
            longestFramePhases = framePhases + " end " + QByteArray::number(ms, 'f', 1);
        }
        announceEnd();
        --m_depth;
        ++stretches.deliveries;
        stretches.take(Longest, ms, what);
        if (step == Verdict && m_announced > 0) {
            stretches.take(Write, ms - m_announced, what);
            stretches.take(ProxyView, m_announced, what);
        } else if (step != Longest) {
            stretches.take(step, ms, what);
        }
        return result;
    }

private:
    // What a delivery belongs to, by its receiver; Longest for anything else.
    static Step stepOf(QObject *receiver)
    {
        const QString name = receiver->objectName();
        QObject *parent = receiver->parent();
        if (name.startsWith(QLatin1String("quickSearch")))
            return Verdict;
        if ((parent && parent->inherits("WebMap")) || receiver->inherits("WebMap"))
            return Map;
        for (QObject *o = receiver; o; o = o->parent()) {
            if (o->inherits("QQuickItem") || o->inherits("QQuickWindow") || o->inherits("QQuickWidget")
                || o->inherits("QQmlComponent") || o->inherits("QQmlEngine"))
                return Frames;
        }
        return Longest;
    }

    int m_depth = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_announcing;
    double m_announced = 0;
};

// A map page that is always there and does nothing: what the marker layer
// costs the window thread itself.
class CountingRunner : public ScriptRunnerStub
{
public:
    using ScriptRunnerStub::runScript;

    void runScript(const QString &script, bool, bool, const ResultCallback &callback) override
    {
        ++scripts;
        bytes += script.size();
        if (callback)
            QTimer::singleShot(0, this, [callback] { callback(QVariant()); });
    }
    void runScript(const QString &script) override { runScript(script, false, false, ResultCallback()); }

    int scripts = 0;
    qint64 bytes = 0;
};

// A tree of the demo server's generated account (--generate OBJECTS): fleets
// of three nested groups, every tenth object without a group, a quarter of
// them people ("Сотрудник <id>"), with the state, sensor and tag keys that
// the object list's rows carry after the first load.
void fill(QmlTreeModel &model, int objects)
{
    std::mt19937 rng(1);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const QStringList makes = {"КАМАЗ", "ГАЗель", "Лада", "ПАЗ", "МАЗ", "УАЗ"};
    const QStringList letters = {"А", "В", "Е", "К", "М", "Н", "О", "Р", "С", "Т", "У", "Х"};
    const QStringList fleetNames = {"Автопарк", "Доставка", "Такси", "Сервис", "Охрана"};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const int fleets = qMax(1, objects / 500);

    model.beginPrepare();
    auto *root = ObjectRow::newGroupRow(ObjectRow::RootTag, ObjectRow::rootName(), ObjectRow::RootTag, 0);
    model.addPreparedItems({root});
    QList<QmlTreeModelItem *> leaves;
    for (int f = 0; f < fleets; ++f) {
        const QString name = QStringLiteral("%1 %2").arg(fleetNames[f % fleetNames.size()]).arg(f / fleetNames.size() + 1);
        auto *top = ObjectRow::newGroupRow(-(3 * f + 1), name, 3 * f + 1, 1);
        auto *sub = ObjectRow::newGroupRow(-(3 * f + 2), QStringLiteral("Грузовые"), 3 * f + 2, 2);
        auto *subsub = ObjectRow::newGroupRow(-(3 * f + 3), QStringLiteral("Рефрижераторы"), 3 * f + 3, 3);
        model.addPreparedItems({top}, root);
        model.addPreparedItems({sub}, top);
        model.addPreparedItems({subsub}, sub);
        leaves << top << sub << subsub;
    }
    auto *noGroup = ObjectRow::newGroupRow(ObjectRow::NoGroupTag, ObjectRow::noGroupName(), 0, 1);
    model.addPreparedItems({noGroup}, root);
    leaves << noGroup;
    QVector<QList<QmlTreeModelItem *>> objectsOf(leaves.size());
    for (int i = 1; i <= objects; ++i) {
        const int type = pick(4);
        const QString plate = QStringLiteral("%1%2%3%4116").arg(letters[pick(12)]).arg(100 + pick(900))
                                  .arg(letters[pick(12)]).arg(letters[pick(12)]);
        const QString name = type == 3 ? QStringLiteral("Сотрудник %1").arg(i)
                                       : QStringLiteral("%1 %2").arg(makes[pick(makes.size())], plate);
        auto *item = new QmlTreeModelItem(i, name);
        const bool moving = pick(4) != 0;
        QJsonArray sensors{
            QJsonObject{{"name", "Топливо"}, {"type", 1}, {"units", "л"}, {"value", 20 + pick(180)},
                        {"iconSource", "/images/sensors/fuel.svg"}},
            QJsonObject{{"name", "Зажигание"}, {"type", 2}, {"units", ""}, {"value", 1},
                        {"iconSource", "/images/sensors/ignition.svg"}},
            QJsonObject{{"name", "Температура"}, {"type", 5}, {"units", "°"}, {"value", pick(13) - 5},
                        {"iconSource", "/images/sensors/temperature.svg"}},
            QJsonObject{{"name", "Бортовая сеть"}, {"type", 6}, {"units", "в"}, {"value", 12.6},
                        {"iconSource", "/images/sensors/voltage.svg"}}};
        QJsonObject row{{"level", 1}, {"id_icon", i % 25 == 0 ? 0 : type + 1}, {"f_block", 0},
                        {"id_dev_type", type == 3 ? 3 : 1 + pick(2)}, {"sim1", QStringLiteral("+7917%1").arg(1000000 + i)},
                        {"sim2", ""}, {"f_repair", pick(25) == 0 ? 1 : 0}, {"f_downtime", 0},
                        {"f_favorite", i % 1000 == 0 ? 1 : 0}, {"perms", 7}, {"tm_event", double(now - pick(60))},
                        {"f_offline", pick(8) == 0 ? 1 : 0},
                        {"lon", QString::number(49.1064 + (pick(24000) - 12000) * 1e-5)},
                        {"lat", QString::number(55.7963 + (pick(14000) - 7000) * 1e-5)},
                        {"speed", QString::number(moving ? 20 + pick(50) : 0)}, {"a_inputs", ""},
                        {"a_inputs_raw", ""}, {"d_inputs", "1"}, {"d_outputs", "0"}, {"sat", "11"},
                        {"power", "27.6"}, {"battery", "4.1"}, {"gsm", "4"}, {"curs", QString::number(pick(360))},
                        {"status", "0"}, {"f_ignition", "1"}, {"f_guard", "0"}, {"f_alarm", "0"},
                        {"f_engine_lock", "0"}, {"tm_move", QString::number(now - 600)},
                        {"is_moving", moving ? "true" : "false"}, {"odometer", "12345.6"}, {"motometer", "7200"},
                        {"id_update", QString::number(i)}, {"sensors", sensors}};
        if (pick(5) == 0)
            row.insert("tagsList", QJsonArray{QJsonObject{{"name", "Смена А"}, {"color", 0x2e7d32}}});
        item->setJsonObject(row, true);
        objectsOf[i % 10 == 0 ? leaves.size() - 1 : pick(leaves.size() - 1)].append(item);
    }
    for (int g = 0; g < leaves.size(); ++g) {
        std::sort(objectsOf[g].begin(), objectsOf[g].end(),
                  [](const QmlTreeModelItem *a, const QmlTreeModelItem *b) { return a->name() < b->name(); });
        model.addPreparedItems(objectsOf[g], leaves.at(g));
    }
    model.endPrepare();
}

// Runs the event loop until done() holds and then quiet for settleMs more
// (the list's late frames); false after timeoutMs.
bool settle(const std::function<bool()> &done, int settleMs, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) {
            quiet.invalidate();
            continue;
        }
        if (!quiet.isValid())
            quiet.start();
        if (quiet.elapsed() >= settleMs)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    TimedApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type >= QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const int objects = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 80000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 2;

    QTemporaryDir data;
    // The rows' icons, so that the list draws them as in the program.
    QDir().mkpath(data.filePath(QStringLiteral("images/devices")));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::darkGreen);
    for (int i = 0; i < 5; ++i)
        icon.save(data.filePath(QStringLiteral("images/devices/%1.png").arg(i)));
    QSharedPointer<DevicesList> list(new DevicesList);
    list->init();
    fill(*list->model(), objects);
    list->setFilter(DevicesFilterAll);
    QmlTreeModel *model = list->model();
    // The model's announcements of a change, timed from before the proxy
    // hears of it (the proxy is given its source again after the first
    // hooks) until it and the view behind it have taken it.
    const auto begin = [&app] { app.announceBegin(); };
    const auto end = [&app] { app.announceEnd(); };
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, &app, begin);
    QObject::connect(model, &QAbstractItemModel::dataChanged, &app, begin);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, &app, begin);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, &app, begin);
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, &app, begin);
    list->proxyModel()->setSourceModel(nullptr);
    list->proxyModel()->setSourceModel(model);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &app, end);
    QObject::connect(model, &QAbstractItemModel::dataChanged, &app, end);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &app, end);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &app, end);
    QObject::connect(model, &QAbstractItemModel::modelReset, &app, end);

    DevicesTabMessages messages;
    messages.setDeviceStatusMask(DevicesTabMessages::DefaultStatusMask);
    QQuickWidget widget;
    widget.resize(400, 900);
    DevicesListView::Context context;
    context.model = list->proxyModel();
    context.messages = &messages;
    context.dataFolder = data.path();
    DevicesListView::load(&widget, context);
    widget.show();
    {
        // Where the list's longest frame went: its polish (the rows laid
        // out, new ones made), the scene's sync and its drawing.
        QQuickWindow *window = widget.quickWindow();
        const auto phase = [&app](const char *name) {
            return [&app, name] { app.framePhases += QByteArray(" ") + name + ' ' + QByteArray::number(app.inDelivery(), 'f', 1); };
        };
        QObject::connect(window, &QQuickWindow::afterAnimating, &app, phase("animated"), Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, &app, phase("polished"), Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::afterSynchronizing, &app, phase("synced"), Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::afterRendering, &app, phase("rendered"), Qt::DirectConnection);
    }

    CountingRunner runner;
    WebMap map(&runner, nullptr);
    map.setDevicesList(list);
    QObject::connect(list.data(), &DevicesList::filterApplied, &map, &WebMap::reloadDeviceLabels);
    emit runner.ready();

    const auto idle = [&] { return !list->isSearchPending() && !map.isReloadPending(); };
    settle(idle, 500, 120000);

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().split(' ').value(0) : "-";
    std::printf("%d objects, %d rows (load average %s); the longest single delivery of the window thread per key, ms\n",
                objects, model->rowCount(), load.constData());
    std::printf("%-8s %7s", "text", "shown");
    for (int step = 0; step < Steps; ++step)
        std::printf(" %10s", StepNames[step]);
    std::printf(" %9s %9s\n", "result", "map sent");
    QStringList texts;
    const QString digits = QStringLiteral("123456");
    for (int i = 1; i <= digits.size(); ++i)
        texts << digits.left(i);
    for (int i = digits.size() - 1; i >= 0; --i)
        texts << digits.left(i);

    Stretches worst;
    qint64 slowestResult = 0;
    qint64 resultAt = -1;
    QElapsedTimer keyClock;
    QObject::connect(list.data(), &DevicesList::filterApplied, &app, [&] {
        if (keyClock.isValid())
            resultAt = keyClock.elapsed();
    });
    for (int round = 0; round < rounds; ++round) {
        for (const QString &text : qAsConst(texts)) {
            app.stretches.reset();
            resultAt = -1;
            keyClock.start();
            list->setSearchText(text);
            qint64 mapAt = -1;
            const bool settled = settle(
                [&] {
                    if (!idle())
                        return false;
                    if (mapAt < 0)
                        mapAt = keyClock.elapsed();
                    return true;
                },
                400, 60000);
            const Stretches &s = app.stretches;
            std::printf("%-8s %7d", qPrintable(text.isEmpty() ? QStringLiteral("(none)") : text),
                        list->proxyModel()->rowCount());
            for (int step = 0; step < Steps; ++step) {
                std::printf(" %10.1f", s.longest[step]);
                worst.take(Step(step), s.longest[step], s.what[step] + " at " + text.toUtf8());
            }
            std::printf(" %9lld %9lld%s\n", resultAt, mapAt, settled ? "" : " (not settled)");
            slowestResult = std::max(slowestResult, resultAt);
        }
    }
    std::printf("%-16s", "longest of all");
    for (int step = 0; step < Steps; ++step)
        std::printf(" %10.1f", worst.longest[step]);
    std::printf(" %9lld\n", slowestResult);
    for (int step = 0; step < Steps; ++step)
        std::printf("  %-10s %6.1f ms in %s\n", StepNames[step], worst.longest[step], worst.what[step].constData());
    if (!app.longestFramePhases.isEmpty())
        std::printf("  the longest frame, ms into it:%s\n", app.longestFramePhases.constData());
    std::printf("root caption: %s; map scripts %d, %lld kB\n",
                qPrintable(model->itemByTag(ObjectRow::RootTag)->name()), runner.scripts, runner.bytes * 2 / 1024);
    return 0;
}
