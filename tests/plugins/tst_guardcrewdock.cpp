#include <QDockWidget>
#include <QHeaderView>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QtTest>

#include <memory>

#include "pluginfolder.h"
#include "plugins/pluginsmanager.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quiet.h"
#include "xvfbrun.h"

// The guard-crew plug-in's dock "Задачи экипажей" in a main window, with
// the fonts of a real display (the test runs itself under Xvfb): its width
// is the one it opened with or the operator gave it, whatever its rows hold,
// and its columns share that width by what their texts need.
class TestGuardCrewDock : public QObject
{
    Q_OBJECT

private slots:
    void keepsItsWidth_data();
    void keepsItsWidth();
    void theRoomGoesToTheColumnsThatNeedIt_data();
    void theRoomGoesToTheColumnsThatNeedIt();
};

namespace {

// A main window of 1280x720 with the guard-crew plug-in loaded, over an
// object list of the objects named (ids from 100) and their crews (ids
// from 200, named "ГБР " and the object's name unless crews are given).
struct CrewDock
{
    QmlTreeProxyModel devices;
    PluginFolder folder;
    QMainWindow window;
    std::unique_ptr<PluginsManager> manager;
    QDockWidget *dock = nullptr;
    QTableWidget *tasks = nullptr;

    bool load(const QStringList &names, const QStringList &crews = {})
    {
        devices.setSourceModel(nullptr);
        for (int i = 0; i < names.size(); ++i) {
            devices.treeModel()->appendItem(new QmlTreeModelItem(100 + i, names.at(i)));
            devices.treeModel()->appendItem(
                new QmlTreeModelItem(200 + i, crews.value(i, QStringLiteral("ГБР ") + names.at(i))));
        }
        if (!folder.fill({QStringLiteral(GUARD_CREW_PLUGIN)}))
            return false;
        window.setCentralWidget(new QWidget(&window));
        window.resize(1280, 720);
        manager = std::make_unique<PluginsManager>(&window);
        manager->setDevicesModel(&devices);
        manager->setApplicationFolder(folder.programPath());
        if (!manager->loadPlugins())
            return false;
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        dock = window.findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
        tasks = dock ? dock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks")) : nullptr;
        return tasks != nullptr;
    }

    // The operator opens the dock by its button in the status bar.
    bool open()
    {
        QPushButton *button = window.statusBar()->findChild<QPushButton *>();
        if (!button)
            return false;
        button->setChecked(true);
        if (!QTest::qWaitFor([this] { return dock->isVisible(); }, 2000))
            return false;
        Quiet::wait(Quiet::events);
        return true;
    }

    // The operator drags the dock's edge by that much (wider or narrower).
    bool widen(int by)
    {
        if (by == 0)
            return true;
        const int before = dock->width();
        window.resizeDocks({dock}, {dock->width() + by}, Qt::Horizontal);
        const bool resized = QTest::qWaitFor(
            [&] { return by > 0 ? dock->width() > before : dock->width() >= dock->minimumSizeHint().width(); }, 2000);
        Quiet::wait(Quiet::events);
        return resized;
    }

    // The crew of the i-th object sent to its alarm: no server here, so the
    // task stays listed, marked as not taken.
    void send(int i)
    {
        const QVariant task = QVariant(QJsonObject{{"guardIdDev", 200 + i}, {"targetIdDev", 100 + i}});
        QCOMPARE(manager->execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmTask"), task).toBool(), true);
        QMessageBox *question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 2000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[GuardCrewPlugin\\] the server did not take")));
        question->button(QMessageBox::Yes)->click();
        QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), nullptr, 2000);
    }
};

} // namespace

void TestGuardCrewDock::keepsItsWidth_data()
{
    // names: the objects the tasks are for, one task each (its crew named
    // like it), sent one after another and then ended in the same order;
    // widen: how much wider the operator makes the dock once it is open.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("widen");
    const QString longName = QStringLiteral("КАМАЗ 65115 самосвал участка дорожного строительства Х779ХМ16");
    QTest::newRow("short-names") << QStringList{"ВАЗ", "ГАЗ", "ПАЗ", "МАЗ"} << 0;
    QTest::newRow("long-names") << QStringList{"ВАЗ", longName, longName + QStringLiteral(" прицеп"), "ПАЗ"} << 0;
    QTest::newRow("a-very-long-name-first") << QStringList{longName + longName, "ВАЗ"} << 0;
    QTest::newRow("more-rows-than-the-dock-shows")
        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
                       "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30"}
        << 0;
    QTest::newRow("operator-made-it-wider") << QStringList{"ВАЗ", longName, "ПАЗ"} << 150;
    QTest::newRow("operator-made-it-narrower") << QStringList{"ВАЗ", longName, "ПАЗ"} << -60;
    QTest::newRow("operator-made-it-as-narrow-as-it-goes") << QStringList{"ВАЗ", longName, "ПАЗ"} << -1000;
}

// The crews' dock, opened by its button, keeps the width it opened with, or
// the one the operator gave it, whatever its rows hold, as tasks come and
// go: its columns share that width, every column in view; the table's least
// width never follows the rows.
void TestGuardCrewDock::keepsItsWidth()
{
    QFETCH(QStringList, names);
    QFETCH(int, widen);
    CrewDock crews;
    QVERIFY(crews.load(names));
    QDockWidget *dock = crews.dock;
    QTableWidget *tasks = crews.tasks;
    const int leastWidth = tasks->minimumWidth();
    const auto columnsInView = [tasks] {
        QHeaderView *header = tasks->horizontalHeader();
        for (int column = 0; column < tasks->columnCount(); ++column) {
            if (header->sectionViewportPosition(column) < 0
                || header->sectionViewportPosition(column) + header->sectionSize(column) > tasks->viewport()->width())
                return false;
        }
        return true;
    };

    QVERIFY(crews.open());
    QVERIFY(crews.widen(widen));
    const QRect kept = dock->geometry();
    QStringList changes;
    const auto check = [&](const QString &step) {
        Quiet::wait(Quiet::events);
        if (dock->geometry() != kept)
            changes << QStringLiteral("%1: %2 wide at %3").arg(step).arg(dock->width()).arg(dock->x());
        if (tasks->minimumWidth() != leastWidth)
            changes << QStringLiteral("%1: the table at least %2 wide").arg(step).arg(tasks->minimumWidth());
        if (!columnsInView())
            changes << QStringLiteral("%1: a column out of view").arg(step);
    };
    check(QStringLiteral("opened"));
    for (int i = 0; i < names.size(); ++i) {
        crews.send(i);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(crews.manager->execute(QStringLiteral("mod_lgs"), QStringLiteral("tasks"), {}).toList().size(), i + 1);
        check(QStringLiteral("task %1").arg(i + 1));
    }
    for (int i = 0; i < names.size(); ++i) {
        const QVariant ended = QVariant(QJsonObject{{"targetIdDev", 100 + i}});
        QCOMPARE(crews.manager->execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmEnded"), ended).toInt(), 1);
        check(QStringLiteral("%1 left").arg(names.size() - 1 - i));
    }
    QVERIFY2(changes.isEmpty(), qPrintable(changes.join(QLatin1Char('\n'))));
}

void TestGuardCrewDock::theRoomGoesToTheColumnsThatNeedIt_data()
{
    // objects, crews: one task each; widen: how much wider the operator
    // makes the dock once it is open.
    // whole: every text shows whole (on as many lines as it takes).
    QTest::addColumn<QStringList>("objects");
    QTest::addColumn<QStringList>("crews");
    QTest::addColumn<int>("widen");
    QTest::addColumn<bool>("whole");
    const QStringList crews{QStringLiteral("ГБР-3 Экипаж Приволжский"), QStringLiteral("ГБР-1 Экипаж Кремлёвский")};
    const QStringList objects{QStringLiteral("ГАЗель С572ЕН16"), QStringLiteral("ГАЗель Т919ВМ16")};
    QTest::newRow("crew-names-as-opened") << objects << crews << 0 << true;
    QTest::newRow("crew-names-dock-narrowed") << objects << crews << -60 << true;
    // The columns at their headings: a word longer than that is cut.
    QTest::newRow("crew-names-as-narrow-as-it-goes") << objects << crews << -1000 << false;
    QTest::newRow("crew-names-dock-widened") << objects << crews << 150 << true;
    const QString longCrew = QStringLiteral("ГБР-12 Экипаж Ново-Савиновский сменный ночной усиленный");
    QTest::newRow("a-long-crew-name") << QStringList{objects.first()} << QStringList{longCrew} << 0 << true;
    QTest::newRow("a-long-crew-name-widened") << QStringList{objects.first()} << QStringList{longCrew} << 150 << true;
}

// Tasks listed: a column whose texts need more room than they have takes
// it from the columns with room to spare, so that a column is narrower than
// its texts only where no other column has room beyond its own; a time
// always shows whole, and takes no more than it needs then. A text longer
// than its column goes on over more lines.
void TestGuardCrewDock::theRoomGoesToTheColumnsThatNeedIt()
{
    QFETCH(QStringList, objects);
    QFETCH(QStringList, crews);
    QFETCH(int, widen);
    QFETCH(bool, whole);
    CrewDock dock;
    QVERIFY(dock.load(objects, crews));
    QVERIFY(dock.open());
    QVERIFY(dock.widen(widen));
    for (int i = 0; i < objects.size(); ++i) {
        dock.send(i);
        if (QTest::currentTestFailed())
            return;
    }
    QTableWidget *tasks = dock.tasks;
    QTRY_COMPARE_WITH_TIMEOUT(tasks->rowCount(), objects.size(), 2000);
    Quiet::wait(Quiet::events);
    const QHeaderView *header = tasks->horizontalHeader();
    const QAbstractItemView *view = tasks;
    QVector<int> needed;
    QVector<int> widths;
    QStringList columns;
    for (int column = 0; column < tasks->columnCount(); ++column) {
        needed << qMax(view->sizeHintForColumn(column), header->sectionSizeHint(column));
        widths << header->sectionSize(column);
        columns << QStringLiteral("%1: %2 of %3").arg(tasks->horizontalHeaderItem(column)->text()).arg(widths.last()).arg(needed.last());
    }
    const QString shown = columns.join(QStringLiteral(", ")) + QStringLiteral(" in %1").arg(tasks->viewport()->width());
    const int time = tasks->columnCount() - 1;
    QVERIFY2(widths.at(time) >= needed.at(time), qPrintable(shown));
    bool cut = false;
    bool spare = false;
    for (int column = 0; column < widths.size(); ++column) {
        cut = cut || widths.at(column) < needed.at(column);
        spare = spare || widths.at(column) > needed.at(column);
    }
    QVERIFY2(!(cut && spare), qPrintable(shown));
    int sum = 0;
    for (int width : needed)
        sum += width;
    if (sum <= tasks->viewport()->width()) {
        QVERIFY2(!cut, qPrintable(shown));
        QVERIFY2(widths.at(time) == needed.at(time), qPrintable(shown));
    }
    if (!whole)
        return;
    // Each text's lines, broken at its words, within its cell.
    const int margin = tasks->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tasks) + 1;
    for (int row = 0; row < tasks->rowCount(); ++row) {
        for (int column = 0; column < tasks->columnCount(); ++column) {
            const QTableWidgetItem *item = tasks->item(row, column);
            const QRect cell = tasks->visualItemRect(item);
            const QRect text = tasks->fontMetrics().boundingRect(QRect(0, 0, cell.width() - 2 * margin, 100000),
                                                                 Qt::TextWordWrap, item->text());
            QVERIFY2(text.width() <= cell.width() - 2 * margin && text.height() <= cell.height(),
                     qPrintable(QStringLiteral("\"%1\" needs %2x%3 in a cell of %4x%5; %6")
                                    .arg(item->text())
                                    .arg(text.width())
                                    .arg(text.height())
                                    .arg(cell.width())
                                    .arg(cell.height())
                                    .arg(shown)));
        }
    }
}

int main(int argc, char *argv[])
{
    if (const int rerun = rerunUnderXvfb(argc, argv))
        return rerun;
    QApplication application(argc, argv);
    TestGuardCrewDock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guardcrewdock.moc"
