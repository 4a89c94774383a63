#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QtTest>

#include <memory>

#include "alarmhandlers.h"
#include "demoserver.h"
#include "guardconsole.h"
#include "operatorhand.h"
#include "quiet.h"

// The guard console as an operator works it under a window manager: the
// window maximized on the screen, the pointer moved and pressed by the X
// server (OperatorHand).
namespace OperatorConsole {

using namespace GuardConsole;

// The guard console maximized on the screen, with alarms of the objects,
// the last of them current and its details in.
struct Console
{
    AppFixture app;
    std::unique_ptr<MainWindow> window;
    AlarmsManager *manager = nullptr;
    QQuickWidget *view = nullptr;
    QmlTreeProxyModel *model = nullptr;
    QQuickItem *list = nullptr;

    void open(const QList<int> &ids)
    {
        openGuardConsole(app, {}, &window);
        if (QTest::currentTestFailed())
            return;
        window->showMaximized();
        const QSize screen = QGuiApplication::primaryScreen()->availableSize();
        QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().size() == screen, 5000);
        QVERIFY(OperatorHand::moveAway());
        manager = alarmsManager(*window);
        QVERIFY(manager);
        // The hold after a click (the engine question) is short here.
        manager->setOperatorHoldForTest(100);
        for (int idDev : ids)
            QVERIFY(AlarmHandlers::raiseAlarm(app.server, idDev, QStringLiteral("Тревога %1").arg(idDev)));
        QTRY_VERIFY_WITH_TIMEOUT(manager->dock() && manager->dock()->isVisible(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(manager->dock()->windowTitle(),
                                  QStringLiteral("Активные тревоги [%1]").arg(ids.size()), 15000);
        view = manager->quickWidget();
        model = manager->alarmModel();
        list = QuickItems::find(view->rootObject(), QStringLiteral("alarmsListView")).first();
        QTRY_COMPARE_WITH_TIMEOUT(currentTag(model), ids.last(), 15000);
        // Every row's details and addresses in: the rows have their heights.
        for (int idDev : ids) {
            QmlTreeModelItem *row = model->treeModel()->itemByTag(idDev);
            QTRY_VERIFY_WITH_TIMEOUT(row->data(QStringLiteral("alarmName")).toString()
                                             == QStringLiteral("Тревога %1").arg(idDev)
                                         && !row->data(QStringLiteral("alarmAddress")).toString().isEmpty()
                                         && !row->data(QStringLiteral("devAddress")).toString().isEmpty(),
                                     15000);
        }
        Quiet::wait(Quiet::animations);
    }

    // The delegate of the alarm row of the object, null when none is made.
    QQuickItem *rowOf(int idDev) const
    {
        for (QQuickItem *row : QuickItems::find(view->rootObject(), QStringLiteral("alarmDelegate"))) {
            if (row->property("settleKey").toString() == QStringLiteral("row:%1").arg(idDev))
                return row;
        }
        return nullptr;
    }

    QQuickItem *itemOf(int idDev, const QString &name) const
    {
        QQuickItem *row = rowOf(idDev);
        const QList<QQuickItem *> found = row ? QuickItems::find(row, name) : QList<QQuickItem *>();
        return found.isEmpty() ? nullptr : found.first();
    }

    // Where the list shows the item, in the list's terms.
    QRectF inList(QQuickItem *item) const
    {
        return item ? item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height())) : QRectF();
    }

    // The row of the object is made, in place and wholly in the list's view.
    bool rowWhole(int idDev) const
    {
        QQuickItem *row = rowOf(idDev);
        const QRectF place = inList(row);
        return row && row->x() == 0 && place.top() >= -0.5 && place.bottom() <= list->height() + 0.5;
    }

    QString where(int idDev) const
    {
        const QRectF place = inList(rowOf(idDev));
        return QStringLiteral("row %1 from %2 to %3, the view %4 high")
            .arg(idDev)
            .arg(place.top())
            .arg(place.bottom())
            .arg(list->height());
    }
};

// The screen as it is, into QUILLMAR_SCREENS_DIR when that is set, for a
// person to look at.
inline void shoot(const QString &name)
{
    const QString folder = qEnvironmentVariable("QUILLMAR_SCREENS_DIR");
    if (folder.isEmpty())
        return;
    // What changed last is drawn.
    Quiet::wait(Quiet::animations);
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace OperatorConsole
