#pragma once

#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "alarms/alarmscomponent.h"
#include "alarms/alarmsmanager.h"
#include "alarms/alarmswidget.h"
#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"
#include "shell/presssettle.h"

// The guard console in the main window as the window tests drive it.
namespace GuardConsole {

// The main window in guard mode (with the extra settings), logged in to the
// demo server, its object list loaded.
inline void openGuardConsole(AppFixture &app, QVariantMap settings, std::unique_ptr<MainWindow> *window,
                             const QSize &size = QSize())
{
    settings.insert(QStringLiteral("GuardMode"), true);
    QVERIFY(app.prepareOperatorStart(settings));
    *window = AppFixture::openWindow(size);
    QVERIFY(*window);
    const QSharedPointer<DevicesList> list = (*window)->monitoringWidget()->devicesList();
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->itemByTag(53) != nullptr, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(list->isReloading(), false, 15000);
    // The pointer off the alarm list (where the display put it, it might
    // rest on the list and hold the newest alarm back).
    QCursor::setPos((*window)->mapToGlobal(QPoint((*window)->width() - 3, (*window)->height() - 3)));
}

// What a press on the item takes: the keys of its row and of its crew link.
inline QStringList settleKeysOf(QQuickItem *item)
{
    QStringList keys;
    for (QQuickItem *at = item; at; at = at->parentItem()) {
        const QString key = at->property("settleKey").toString();
        if (!key.isEmpty())
            keys << key;
    }
    return keys;
}

inline PressSettle *pressSettleOf(QQuickWidget *view)
{
    return qobject_cast<PressSettle *>(view->rootContext()->contextProperty("pressSettle").value<QObject *>());
}

// Whether a press on the item now would be taken.
inline bool pressTakes(QQuickWidget *view, QQuickItem *item)
{
    PressSettle *settle = pressSettleOf(view);
    const QStringList keys = settleKeysOf(item);
    return settle && !keys.isEmpty()
        && std::all_of(keys.cbegin(), keys.cend(), [settle](const QString &key) { return settle->takesNow(key); });
}

// A click on a row's button or link, as the operator's once the row has
// stood under the pointer long enough for the press to be taken.
inline void click(QQuickWidget *view, QQuickItem *item)
{
    QTRY_VERIFY_WITH_TIMEOUT(pressTakes(view, item), 10000);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

inline AlarmsManager *alarmsManager(const MainWindow &window)
{
    auto *component = window.findChild<AlarmsComponent *>(QStringLiteral("alarms"));
    return component ? component->manager() : nullptr;
}

inline QmlTreeProxyModel *alarmModelOf(QQuickWidget *view)
{
    return qobject_cast<QmlTreeProxyModel *>(view->rootContext()->contextProperty("alarmModel").value<QObject *>());
}

using QuickItems::rowInSight;

// The object id of the current alarm row, 0 for none.
inline int currentTag(QmlTreeProxyModel *model)
{
    QmlTreeModelItem *current = model->treeModel()->currentItem();
    return current && current->tag().isValid() ? current->tag().toInt() : 0;
}

// The cancel button of the row (counted from the top) pressed, and the
// dialog confirmed without a report.
inline void cancelAlarm(QQuickWidget *view, AlarmsWidget *dock, int row)
{
    // A dock that has just opened lays its rows out when it first draws.
    QList<QQuickItem *> rows;
    const auto rowsLaidOut = [&] {
        rows = QuickItems::find(view->rootObject(), QStringLiteral("alarmRow"));
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return view->isVisible() && rows.size() > row;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rowsLaidOut(), 5000);
    click(view, QuickItems::find(rows.at(row), QStringLiteral("btnCancel")).first());
    QTRY_VERIFY_WITH_TIMEOUT(dock->dialog() && dock->dialog()->isVisible(), 5000);
    dock->dialog()->findChild<QCheckBox *>(QStringLiteral("chBoxReport"))->setChecked(false);
    dock->dialog()->findChild<QDialogButtonBox *>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dock->dialog(), 5000);
}

} // namespace GuardConsole
