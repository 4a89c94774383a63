#pragma once

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSemaphore>
#include <QThread>
#include <QToolButton>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "cachedatabase.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/threadconnection.h"
#include "general/useraccount.h"
#include "elidedlabel.h"
#include "notices/importantnoticeband.h"
#include "shell/floatingwindows.h"
#include "shell/presssettle.h"
#include "notices/noticesfiltermodel.h"
#include "notices/noticesmanager.h"
#include "notices/noticesmodel.h"
#include "notices/noticeswidget.h"
#include "notices/settlebar.h"
#include "noticesfixture.h"
#include "quickitems.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "quiet.h"

using namespace NoticesFixture;

namespace NoticesWidgetSteps {

using NoticeMap = QMap<int, QByteArray>;

// The band shows in its window (which a test may leave hidden).
inline bool shown(const QWidget *band)
{
    return band->isVisibleTo(band->window());
}

// A notice JSON as a load delivers it.
inline QByteArray noticeText(int id, int type = 0, const QString &title = QString(), const QString &senderData = QString(),
                             const QString &channel = QStringLiteral("ovlex.speed"), const QString &message = QString())
{
    QJsonObject json{{"id", id},
                     {"idUpdate", id},
                     {"time", 1700000000 + id},
                     {"channel", channel},
                     {"type", type},
                     {"title", title.isEmpty() ? QStringLiteral("Уведомление %1").arg(id) : title},
                     {"message", message.isEmpty() ? QStringLiteral("Текст %1").arg(id) : message},
                     {"TTL", 0}};
    if (!senderData.isEmpty())
        json.insert("senderData", senderData);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// The notice a load delivers under uid, from its notice JSON.
inline NoticeRecord recordOf(int uid, const QByteArray &text, bool isNew)
{
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    NoticeRecord notice;
    notice.uid = uid;
    notice.id = json.value("id").toInt();
    // One server life: the cache's row of a notice is its id (as insertRow makes it).
    notice.localId = notice.id;
    notice.idUpdate = json.value("idUpdate").toInt();
    notice.time = qint64(json.value("time").toDouble());
    notice.channel = json.value("channel").toString();
    notice.type = json.value("type").toInt();
    notice.title = json.value("title").toString();
    notice.message = json.value("message").toString();
    notice.senderData = json.value("senderData").toString();
    notice.receiverData = json.value("receiverData").toString();
    notice.ttl = json.value("TTL").toInt();
    notice.isNew = isNew;
    notice.readSenderData();
    return notice;
}

} // namespace NoticesWidgetSteps

using namespace NoticesWidgetSteps;

Q_DECLARE_METATYPE(QList<QList<int>>)

// The notices dock in a window of its own with a map area and its toasts, on
// a cache of its own: what the tests of the dock and of the important
// notice's band share.
class NoticesWidgetFixture : public QObject
{
protected:
    void initFixtureCase();
    void initFixture();
    void cleanupFixture();

    // restore: the notices come from the cache as the list starts (read);
    // otherwise the server pushed them (new).
    void deliver(const NoticeMap &notices, bool restore = true);
    void deliverRecords(const NoticeRecords &notices);
    QList<int> shownIds() const;
    QList<QQuickItem *> items(const QString &name) const
    {
        return QuickItems::find(m_widget->quickWidget()->rootObject(), name);
    }
    void click(QQuickItem *item);
    // A key as the operator types it: to the window that has the focus.
    void type(char key);
    // An important notice pushed by the server, under uid = id.
    void pushImportant(int id);
    // Shows the window with the "Быстрый поиск" line focused in it.
    QLineEdit *focusQuickSearch();
    // Waits until the rows stand still (they grow in when they arrive).
    void waitForRows(int rows);
    static QList<QQuickItem *> sortedByY(QList<QQuickItem *> list);
    QQuickItem *listView() const { return items("noticesListView").first(); }
    // The rows the list view shows, top down, as "id@y": the notice each
    // delegate in the view (wholly or in part) shows and its place in the view.
    QStringList rowsInView() const;
    // Until no row grows in and the view stands still.
    void waitUntilStill();
    // Every notice shown once, in order: read from the rows on the screen,
    // the list scrolled from its top to its bottom a view at a time.
    void readThroughTheList(const QList<int> &expected);
    void createWidget();

    QTemporaryDir *m_dir = nullptr;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QWidget> m_window;
    QWidget *m_map = nullptr;
    HintLayout *m_hints = nullptr;
    // The shell's placement over the map, as the main window has it.
    FloatingWindows *m_floating = nullptr;
    CommonData m_common;
    UserAccount m_account;
    NoticesWidget *m_widget = nullptr;
    QStringList m_played;
    // The clock of the important-notice band in the tests that set it.
    qint64 m_now = 0;
};
