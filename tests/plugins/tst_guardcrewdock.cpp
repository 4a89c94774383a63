#include <QDockWidget>
#include <QHeaderView>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#include "pluginfolder.h"
#include "plugins/pluginsmanager.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quiet.h"
#include "xvfbrun.h"

// The guard-crew plug-in's dock "Задачи экипажей" in a main window, with
// the fonts of a real display (the test runs itself under Xvfb): its width
// is the one it opened with or the operator gave it, whatever its rows hold.
class TestGuardCrewDock : public QObject
{
    Q_OBJECT

private slots:
    void keepsItsWidth_data();
    void keepsItsWidth();
};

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
    QmlTreeProxyModel devices;
    devices.setSourceModel(nullptr);
    for (int i = 0; i < names.size(); ++i) {
        devices.treeModel()->appendItem(new QmlTreeModelItem(100 + i, names.at(i)));
        devices.treeModel()->appendItem(new QmlTreeModelItem(200 + i, QStringLiteral("ГБР ") + names.at(i)));
    }
    PluginFolder folder;
    QVERIFY(folder.fill({QStringLiteral(GUARD_CREW_PLUGIN)}));
    QMainWindow window;
    window.setCentralWidget(new QWidget(&window));
    window.resize(1280, 720);
    PluginsManager manager(&window);
    manager.setDevicesModel(&devices);
    manager.setApplicationFolder(folder.programPath());
    QVERIFY(manager.loadPlugins());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *dock = window.findChild<QDockWidget *>(QStringLiteral("guardCrewDock"));
    QVERIFY(dock);
    auto *tasks = dock->findChild<QTableWidget *>(QStringLiteral("guardCrewTasks"));
    QVERIFY(tasks);
    const int leastWidth = tasks->minimumWidth();
    const auto send = [&](int i) {
        const QVariant task = QVariant(QJsonObject{{"guardIdDev", 200 + i}, {"targetIdDev", 100 + i}});
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmTask"), task).toBool(), true);
        QMessageBox *question = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((question = window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion"))), 2000);
        // No connection here: the task stays listed, marked as not taken.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[GuardCrewPlugin\\] the server did not take")));
        question->button(QMessageBox::Yes)->click();
        QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QMessageBox *>(QStringLiteral("guardCrewQuestion")), nullptr, 2000);
    };
    const auto columnsInView = [tasks] {
        QHeaderView *header = tasks->horizontalHeader();
        for (int column = 0; column < tasks->columnCount(); ++column) {
            if (header->sectionViewportPosition(column) < 0
                || header->sectionViewportPosition(column) + header->sectionSize(column) > tasks->viewport()->width())
                return false;
        }
        return true;
    };

    // The operator opens the dock by its button in the status bar.
    QPushButton *button = window.statusBar()->findChild<QPushButton *>();
    QVERIFY(button);
    button->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), 2000);
    Quiet::wait(Quiet::events);
    if (widen != 0) {
        const int before = dock->width();
        window.resizeDocks({dock}, {dock->width() + widen}, Qt::Horizontal);
        QTRY_VERIFY_WITH_TIMEOUT(widen > 0 ? dock->width() > before : dock->width() >= dock->minimumSizeHint().width(),
                                 2000);
        Quiet::wait(Quiet::events);
    }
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
        send(i);
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("tasks"), {}).toList().size(), i + 1);
        check(QStringLiteral("task %1").arg(i + 1));
    }
    for (int i = 0; i < names.size(); ++i) {
        const QVariant ended = QVariant(QJsonObject{{"targetIdDev", 100 + i}});
        QCOMPARE(manager.execute(QStringLiteral("mod_lgs"), QStringLiteral("alarmEnded"), ended).toInt(), 1);
        check(QStringLiteral("%1 left").arg(names.size() - 1 - i));
    }
    QVERIFY2(changes.isEmpty(), qPrintable(changes.join(QLatin1Char('\n'))));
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
