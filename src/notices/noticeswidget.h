#pragma once

#include <QByteArray>
#include <QDockWidget>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

#include "stores/noticerecord.h"

class CommonData;
class HintLayout;
class FloatingWindows;
class ImportantNoticeBand;
class NoticesFilterModel;
class NoticesInterface;
class NoticesManager;
class NoticesModel;
class NoticeStore;
class NoticesWidgetPrivate;
class QPushButton;
class QQuickWidget;
class QSettings;
class WebSocketClient;
struct UserAccount;

// The floating dock in which the operator reads notices: a search line, the
// QML list of notice rows with its filter bar, the status-bar button that
// counts the listed rows and shows or hides the dock, a sound and a toast
// when new notices arrive (one per five seconds at most) and the
// important-notice band that takes every important notice the operator has
// not acknowledged yet (the main window gives it its foot: NoticesComponent).
// It owns the notices thread (NoticesManager), shows
// what that thread delivers and writes the operator's closing, reopening and
// acknowledging of notices into the cache. Notices the cache held when the
// list started (a login, a reconnect, "Показать всё") come back quietly, as
// read; only those the server pushed since are announced.
//
// The main window creates it with itself as parent, hands it the services
// through the setters, calls init() once, puts button() into its status bar,
// connects onNoticeClicked (select the notice's object) and showNoticePopup
// (NoticeMapPopup::show), calls start() after every login and reset() when
// it resets. NoticesComponent does so for the main window.
class NoticesWidget : public QDockWidget
{
    Q_OBJECT
    Q_PROPERTY(bool filterNewOnly READ filterNewOnly WRITE setFilterNewOnly NOTIFY filterNewOnlyChanged)
    Q_PROPERTY(int filterTypes READ filterTypes WRITE setFilterTypes NOTIFY filterTypesChanged)

public:
    using SoundPlayer = std::function<void(const QString &file)>;

    static constexpr int SoundIntervalMs = 5000;
    static constexpr int RefreshIntervalMs = 600000;
    static constexpr int HintShowMs = 5000;
    static constexpr int MinimumWidth = 350;
    static constexpr int MinimumHeight = 240;
    // The least height it takes to fit a cramped map area.
    static constexpr int CrampedMinimumHeight = 150;

    // commonData: the time offset of the shown times. Any service may be null.
    NoticesWidget(WebSocketClient *client, UserAccount *account, QSettings *settings, CommonData *commonData,
                  HintLayout *hintLayout, QWidget *parent = nullptr);
    ~NoticesWidget() override;

    QSize sizeHint() const override;
    // The least width it takes to fit a cramped map area: its filters and
    // the links beside them still side by side, without their caption.
    int crampedWidth() const;

    void setNoticesInterface(NoticesInterface *holder);
    // The map area: the dock is placed at its bottom right (again whenever the
    // window or the area changes size or moves); a notice's whole text opens
    // over it.
    void setAnchorWidget(QWidget *anchor);
    // The shell's placement of the windows over the map: the part of the map
    // area the dock may take (above the foot band's strip).
    void setFloatingWindows(FloatingWindows *floating);
    // The GUI thread's connection to the account's cache
    // (SharedNames::MainDatabase unless set).
    void setDatabaseName(const QString &connectionName);

    // The status-bar button; null once it is destroyed.
    QPushButton *button() const;

    bool init();
    // After every login: an empty list, the thread started, the button on.
    void start();
    // Stops the thread (joined for a bounded time), empties the list and
    // turns the button off; a dock that was open opens again at the next
    // start. The important-notice band keeps its notices (the next start
    // of the same account's cache takes them back in place) and takes
    // acknowledgements, stored at that start.
    void reset();
    // (Re)loads the QML list with its context properties.
    void initQuickWidget();

    bool filterNewOnly() const;
    int filterTypes() const;

    NoticesManager *manager() const;
    NoticesModel *model() const;
    NoticesFilterModel *proxy() const;
    QQuickWidget *quickWidget() const;
    ImportantNoticeBand *importantBand() const;

    // How the arrival sound is played (tests observe it); the default plays
    // the file through the system's sound output.
    void setSoundPlayer(SoundPlayer player);
    // Shortens the five seconds between arrival sounds; meant for tests.
    void setSoundInterval(int ms);

    // A notice as the main window receives it: the notice JSON with the
    // row's "tag" (its display uid), "isNew" and "important".
    static QJsonObject noticeJson(const NoticeRecord &notice);

signals:
    // The operator clicked the title of a notice (the row's JSON object).
    void onNoticeClicked(const QJsonObject &notice);
    // The operator asked to see the notice on the map; "timeString" added.
    void showNoticePopup(const QJsonObject &event);
    // The button is enabled by start() and disabled by reset().
    void buttonEnabledChanged(bool enabled);
    void filterNewOnlyChanged(int enabled);
    void filterTypesChanged(int types);

public slots:
    void setFilterTypes(int types);
    void setFilterNewOnly(bool enable);
    void setSearchText(const QString &text);
    void markReadAll();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onVisibilityChanged(bool visible);
    void onButtonToggled(bool checked);
    void clearAll();
    void restoreAll();
    // The row's map link (its display uid).
    void onShowOnMapClicked(const QVariant &uid);
    void updateNoticesCount();
    void addNotices(const NoticeRecords &notices);
    bool removeNotice(int uid, bool updateDB = true);
    // A click on a row's button: code 0 close, 1 title.
    void onRowClicked(int uid, const QVariant &code);
    void onAcknowledged(const NoticeVersions &versions);
    // The important-notice band has another notice (its row) in front.
    void onFrontChanged(int localId);

private:
    void storeAcknowledged(const NoticeVersions &versions);
    // Writes the cache off the window thread (the object list's writer may
    // hold the cache's write lock for long on a big account), one write after
    // another in the order asked; done runs here with the result.
    void writeCache(const QString &what, std::function<bool(NoticeStore &)> write,
                    std::function<void(bool)> done = {});
    void updateFilters();
    void raiseDock();
    void emptyList();
    // The dock closes when the operator or the server emptied the list.
    void closeWhenEmptied();
    // Floating and shown (or about to be): at the bottom right of the map
    // area, within it.
    void place(bool evenHidden = false);
    // Shows the dock at its place.
    void showPlaced();
    void schedulePlace();
    // The arrival sound and toast, at most once per interval.
    void announce();

    NoticesWidgetPrivate *d;
};
