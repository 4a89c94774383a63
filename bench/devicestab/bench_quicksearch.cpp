// bench_quicksearch [OBJECTS] [ROUNDS]
// The quick search of the object list over a tree shaped like the demo
// server's generated account (OBJECTS objects, default 80000, in fleets of
// three nested groups, names like "КАМАЗ А123ВЕ116"), shown by the QML object
// list in a Quick widget (offscreen, software Quick). Types the digits
// "12345" one at a time and clears the field again, ROUNDS times (default 3),
// and prints per step how long the window thread worked: the verdict of the
// predicates over every row (which the object list takes a slice at a time),
// writing it into the rows with the groups opened or closed, the proxy and
// the view taking the change ("finish"), and the first frame drawn after it.
// The longest single stretch is what the operator feels as the window
// standing still. Times are the window thread's CPU time (a busy machine
// stretches the wall clock, not it), the wall clock in brackets.
#include "deviceslist/devicesfilters.h"
#include "deviceslist/objectrow.h"
#include "devicestab/deviceslistview.h"
#include "devicestab/devicestabmessages.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QQuickWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

// CPU time of the calling thread in ms: a busy machine stretches the wall
// clock, not this.
qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void fill(QmlTreeModel &model, int objects)
{
    std::mt19937 rng(1);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const QStringList makes = {"КАМАЗ", "ГАЗель", "Лада", "ПАЗ", "МАЗ", "УАЗ"};
    const QStringList letters = {"А", "В", "Е", "К", "М", "Н", "О", "Р", "С", "Т", "У", "Х"};
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const int fleets = qMax(1, objects / 500);

    model.beginPrepare();
    auto *root = ObjectRow::newGroupRow(ObjectRow::RootTag, ObjectRow::rootName(), ObjectRow::RootTag, 0);
    model.addPreparedItems({root});
    QList<QmlTreeModelItem *> leaves;
    QVector<QList<QmlTreeModelItem *>> objectsOf;
    for (int f = 0; f < fleets; ++f) {
        auto *top = ObjectRow::newGroupRow(-(3 * f + 1), QStringLiteral("Автопарк %1").arg(f + 1), 3 * f + 1, 0);
        auto *sub = ObjectRow::newGroupRow(-(3 * f + 2), QStringLiteral("Грузовые"), 3 * f + 2, 1);
        auto *subsub = ObjectRow::newGroupRow(-(3 * f + 3), QStringLiteral("Рефрижераторы"), 3 * f + 3, 2);
        model.addPreparedItems({top}, root);
        model.addPreparedItems({sub}, top);
        model.addPreparedItems({subsub}, sub);
        leaves << top << sub << subsub;
    }
    objectsOf.resize(leaves.size());
    for (int i = 1; i <= objects; ++i) {
        const QString plate = QStringLiteral("%1%2%3%4116").arg(letters[pick(12)]).arg(100 + pick(900))
                                  .arg(letters[pick(12)]).arg(letters[pick(12)]);
        auto *item = new QmlTreeModelItem(i, QStringLiteral("%1 %2").arg(makes[pick(makes.size())], plate));
        item->setJsonObject({{"level", 1}, {"id_icon", i % 5}, {"f_offline", i % 3 ? 0 : 1},
                             {"tm_event", now - i % 4000}, {"is_moving", i % 2 ? "true" : "false"},
                             {"speed", QString::number(i % 90)}, {"sat", QString::number(i % 12)}},
                            true);
        objectsOf[pick(leaves.size())].append(item);
    }
    for (int g = 0; g < leaves.size(); ++g) {
        std::sort(objectsOf[g].begin(), objectsOf[g].end(),
                  [](const QmlTreeModelItem *a, const QmlTreeModelItem *b) { return a->name() < b->name(); });
        model.addPreparedItems(objectsOf[g], leaves.at(g));
    }
    model.endPrepare();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    const int objects = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 80000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;

    QTemporaryDir data;
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    proxy.setSourceModel(&model);
    DevicesTabMessages messages;
    messages.setDeviceStatusMask(DevicesTabMessages::DefaultStatusMask);
    fill(model, objects);
    DevicesFilters::apply(model, proxy, DevicesFilterAll, QString(), false);

    QQuickWidget widget;
    widget.resize(400, 900);
    DevicesListView::Context context;
    context.model = &proxy;
    context.messages = &messages;
    context.dataFolder = data.path();
    DevicesListView::load(&widget, context);
    widget.show();
    widget.grabFramebuffer();

    std::printf("%d objects, %d rows; times in ms on the window thread\n", objects, model.rowCount());
    std::printf("%-8s %8s %8s %8s %8s %8s\n", "text", "shown", "verdict", "finish", "frame", "total");
    QStringList steps;
    const QString digits = QStringLiteral("12345");
    for (int i = 1; i <= digits.size(); ++i)
        steps << digits.left(i);
    for (int i = digits.size() - 1; i >= 0; --i)
        steps << digits.left(i);
    qint64 longest = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &text : qAsConst(steps)) {
            QElapsedTimer clock;
            clock.start();
            const qint64 cpuStart = threadCpuMs();
            QVector<bool> verdict;
            model.evaluateFilters(DevicesFilters::predicates(DevicesFilterAll, text), 0, model.rowCount() - 1,
                                  verdict);
            const qint64 evaluated = threadCpuMs() - cpuStart;
            DevicesFilters::finish(model, proxy, verdict, DevicesFilterAll, text, false);
            const qint64 finished = threadCpuMs() - cpuStart - evaluated;
            widget.grabFramebuffer();
            const qint64 frame = threadCpuMs() - cpuStart - evaluated - finished;
            // The verdict may go a slice at a time; the rest is one stretch.
            longest = qMax(longest, finished + frame);
            std::printf("%-8s %8d %8lld %8lld %8lld %8lld (%lld)\n",
                        qPrintable(text.isEmpty() ? QStringLiteral("(none)") : text), proxy.rowCount(), evaluated,
                        finished, frame, evaluated + finished + frame, clock.elapsed());
        }
    }
    std::printf("longest stretch after the verdict (finish and frame): %lld ms\n", longest);
    return 0;
}
