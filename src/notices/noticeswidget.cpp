#include "notices/noticeswidget.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QHash>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QSound>
#include <QTimer>

#include "general/appinfo.h"
#include "general/displayformat.h"
#include "general/quickloader.h"
#include "general/commondata.h"
#include "general/sharednames.h"
#include "general/utils.h"
#include "notices/importantnoticepopups.h"
#include "notices/noticesmanager.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "stores/noticestore.h"
#include "widgets/hintlayout.h"

namespace {

const QString ArrivalHint = QStringLiteral("Получено новое уведомление");
const QString TitlePrefix = QStringLiteral("Уведомлений: ");
const QString ImportantKey = QStringLiteral("\"important\":");
const QString FilterNewOnlyKey = QStringLiteral("Notices/FilterNewOnly");
const QString FilterTypesKey = QStringLiteral("Notices/FilterTypes");
const QString RiseOnNewKey = QStringLiteral("Notices/RiseOnNew");
const QString SoundKey = QStringLiteral("Notices/Sound");

// Where a row keeps its search text (not part of its JSON).
constexpr int SearchRole = Qt::UserRole + 100;
constexpr int TypeBits = 8;
constexpr int CloseButton = 0;
constexpr int TitleButton = 1;

void playSound(const QString &file)
{
    QSound::play(file);
}

} // namespace

class NoticesWidgetPrivate
{
public:
    NoticesManager *manager = nullptr;
    QmlTreeModel model;
    QmlTreeProxyModel proxy;
    QQuickWidget *quickWidget = nullptr;
    QLineEdit *searchEdit = nullptr;
    QPointer<QPushButton> button;
    QPointer<QSettings> settings;
    QPointer<HintLayout> hintLayout;
    QPointer<CommonData> commonData;
    QPointer<QWidget> anchor;
    QString databaseName = SharedNames::MainDatabase;
    ImportantNoticePopups *popups = nullptr;
    bool filterNewOnly = false;
    int filterTypes = 0;
    QList<int> typeList;
    QStringList searchWords;
    QTimer soundTimer;
    QTimer refreshTimer;
    NoticesWidget::SoundPlayer soundPlayer = &playSound;
    // The display uid of each shown notice id: a notice sent again replaces its row.
    QHash<int, int> uidById;

    int timeOffset() const { return commonData ? commonData->timeOffset : 0; }
    bool setting(const QString &key) const { return settings && settings->value(key, false).toBool(); }
};

NoticesWidget::NoticesWidget(WebSocketClient *client, UserAccount *account, QSettings *settings,
                             CommonData *commonData, HintLayout *hintLayout, QWidget *parent)
    : QDockWidget(parent)
    , d(new NoticesWidgetPrivate)
{
    d->settings = settings;
    d->commonData = commonData;
    d->hintLayout = hintLayout;
    // The list and the shared components it imports live in the library's resources.
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(notices);
    Q_INIT_RESOURCE(img);
    setObjectName(QStringLiteral("NoticesWidget"));
    d->manager = new NoticesManager(client, account, this);
    d->popups = new ImportantNoticePopups(this);
    d->popups->setOwner(parent);
    hide();

    setMinimumSize(350, 240);
    setFloating(true);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setAllowedAreas(Qt::RightDockWidgetArea);
    setWindowTitle(TitlePrefix + QStringLiteral(" 0"));

    auto *content = new QWidget(this);
    auto *layout = new QGridLayout(content);
    d->searchEdit = new QLineEdit(content);
    d->searchEdit->setObjectName(QStringLiteral("searchEdit"));
    d->searchEdit->setPlaceholderText(QStringLiteral("Поиск"));
    d->searchEdit->setClearButtonEnabled(true);
    connect(d->searchEdit, &QLineEdit::textChanged, this, &NoticesWidget::setSearchText);
    layout->addWidget(d->searchEdit, 0, 0);
    d->quickWidget = new QQuickWidget(content);
    d->quickWidget->setObjectName(QStringLiteral("quickWidget"));
    d->quickWidget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    d->quickWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(d->quickWidget, 1, 0);
    setWidget(content);

    d->button = new QPushButton(QIcon(QStringLiteral(":/img/mail-16.png")), QStringLiteral(" 0"));
    d->button->setObjectName(QStringLiteral("noticesButton"));
    d->button->setMinimumWidth(50);
    d->button->setCheckable(true);
    d->button->setStyleSheet(QStringLiteral("color: gray"));
    d->button->setEnabled(false);
    connect(d->button.data(), &QPushButton::toggled, this, &NoticesWidget::onButtonToggled);

    d->soundTimer.setSingleShot(true);
    d->soundTimer.setInterval(SoundIntervalMs);
    d->refreshTimer.setInterval(RefreshIntervalMs);
}

NoticesWidget::~NoticesWidget()
{
    qDebug() << Q_FUNC_INFO;
    // The thread first: its results must not reach a list being destroyed.
    delete d->manager;
    d->manager = nullptr;
    // The QML list reads the model to the end.
    delete d->quickWidget;
    d->quickWidget = nullptr;
    // The status bar owns the button once it is placed there.
    if (d->button && !d->button->parent())
        delete d->button;
    delete d;
}

QSize NoticesWidget::sizeHint() const
{
    return QSize(400, 150);
}

void NoticesWidget::setNoticesInterface(NoticesInterface *holder)
{
    d->manager->setNoticesInterface(holder);
}

void NoticesWidget::setAnchorWidget(QWidget *anchor)
{
    d->anchor = anchor;
    d->popups->setAnchor(anchor);
}

void NoticesWidget::setDatabaseName(const QString &connectionName)
{
    d->databaseName = connectionName;
    d->manager->setDatabaseName(connectionName);
}

QPushButton *NoticesWidget::button() const
{
    return d->button;
}

NoticesManager *NoticesWidget::manager() const
{
    return d->manager;
}

QmlTreeModel *NoticesWidget::model() const
{
    return &d->model;
}

QmlTreeProxyModel *NoticesWidget::proxy() const
{
    return &d->proxy;
}

QQuickWidget *NoticesWidget::quickWidget() const
{
    return d->quickWidget;
}

ImportantNoticePopups *NoticesWidget::importantPopups() const
{
    return d->popups;
}

void NoticesWidget::setSoundPlayer(SoundPlayer player)
{
    d->soundPlayer = player ? std::move(player) : SoundPlayer(&playSound);
}

void NoticesWidget::setSoundInterval(int ms)
{
    d->soundTimer.setInterval(ms);
}

bool NoticesWidget::filterNewOnly() const
{
    return d->filterNewOnly;
}

int NoticesWidget::filterTypes() const
{
    return d->filterTypes;
}

bool NoticesWidget::init()
{
    d->proxy.setSourceModel(&d->model);
    connect(&d->proxy, qOverload<const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked), this,
            &NoticesWidget::onViewLeftClicked);
    connect(&d->refreshTimer, &QTimer::timeout, &d->proxy, &QmlTreeProxyModel::refresh);
    d->refreshTimer.start();
    connect(d->manager, &NoticesManager::threadStarted, this, [] { qDebug() << "Notices manager thread started"; });
    connect(d->manager, &NoticesManager::threadFinished, this, [] { qDebug() << "Notices manager thread finished"; });
    connect(d->manager, &NoticesManager::newNotices, this, &NoticesWidget::addNotices);
    connect(d->manager, &NoticesManager::removeNotice, this, &NoticesWidget::removeNotice);
    connect(d->manager, &NoticesManager::taskComplited, this, [this](int task, bool updated) {
        if (task == NoticesTask::Load && updated)
            updateFilters();
    });
    connect(d->manager, &NoticesManager::restarted, this, &NoticesWidget::emptyList);
    if (d->settings) {
        setFilterNewOnly(d->settings->value(FilterNewOnlyKey, false).toBool());
        setFilterTypes(d->settings->value(FilterTypesKey, 0).toInt());
    }
    connect(this, &QDockWidget::visibilityChanged, this, &NoticesWidget::onVisibilityChanged);
    initQuickWidget();
    return true;
}

void NoticesWidget::initQuickWidget()
{
    QQuickWidget *view = d->quickWidget;
    QuickLoader::load(view, QUrl(QStringLiteral("qrc:/qml/notices/List.qml")),
                      {{QStringLiteral("myModel"), QVariant::fromValue<QObject *>(&d->proxy)},
                       {QStringLiteral("parentWidget"), QVariant::fromValue<QObject *>(this)},
                       {QStringLiteral("customTimeZoneOffset"), d->timeOffset()}});
    if (!view->errors().isEmpty())
        qWarning() << "[NoticesWidget] The notices list did not load:" << view->errors();
    if (QQuickItem *root = view->rootObject()) {
        // Signals declared in QML are reached by name only.
        connect(root, SIGNAL(clearAll()), this, SLOT(clearAll()));
        connect(root, SIGNAL(restoreAll()), this, SLOT(restoreAll()));
        connect(root, SIGNAL(showOnMapClicked(QVariant)), this, SLOT(onShowOnMapClicked(QVariant)));
    }
}

void NoticesWidget::start()
{
    qDebug() << Q_FUNC_INFO;
    emptyList();
    d->popups->setTimeOffset(d->timeOffset());
    d->manager->startManager();
    if (d->button)
        d->button->setEnabled(true);
    emit buttonEnabledChanged(true);
}

void NoticesWidget::reset()
{
    qDebug() << Q_FUNC_INFO;
    d->manager->reset();
    d->manager->waitStopped(d->manager->joinTimeout());
    d->popups->clear();
    emptyList();
    if (d->button)
        d->button->setEnabled(false);
    emit buttonEnabledChanged(false);
}

void NoticesWidget::emptyList()
{
    d->model.clear();
    d->uidById.clear();
    updateNoticesCount();
}

bool NoticesWidget::isImportant(const QString &senderData)
{
    return senderData.contains(ImportantKey);
}

QString NoticesWidget::searchText(const QJsonObject &notice)
{
    const QJsonObject sender =
        QJsonDocument::fromJson(notice.value(QStringLiteral("senderData")).toString().toUtf8()).object();
    return QStringList{sender.value(QStringLiteral("name")).toString(), notice.value(QStringLiteral("title")).toString(),
                       notice.value(QStringLiteral("message")).toString(),
                       notice.value(QStringLiteral("channel")).toString()}
        .join(QLatin1Char('|'))
        .toLower();
}

void NoticesWidget::addNotices(const QMap<int, QByteArray> &notices, bool restore)
{
    QList<QmlTreeModelItem *> items;
    items.reserve(notices.size());
    for (auto it = notices.constBegin(); it != notices.constEnd(); ++it) {
        auto *item = new QmlTreeModelItem(it.key());
        item->setJson(it.value());
        const QJsonObject &json = item->jsonObject();
        if (!json.contains(QStringLiteral("id"))) {
            qWarning() << "[NoticesWidget] Dropped a notice that does not parse:" << it.value().left(200);
            delete item;
            continue;
        }
        const bool important = isImportant(json.value(QStringLiteral("senderData")).toString());
        item->setData(QStringLiteral("isNew"), restore ? 0 : 1);
        item->setData(QStringLiteral("important"), important ? 1 : 0);
        item->setRoleData(SearchRole, searchText(json));
        // The same notice again (changed on the server, or delivered twice
        // across a restart of the list): its new row replaces the old one.
        const int id = json.value(QStringLiteral("id")).toInt();
        const auto shown = d->uidById.constFind(id);
        if (shown != d->uidById.constEnd()) {
            QmlTreeModelItem *old = d->model.itemByTag(shown.value());
            if (old && old->model())
                d->model.removeItem(old, true);
            for (auto pending = items.begin(); pending != items.end(); ++pending) {
                if ((*pending)->tag().toInt() == shown.value()) {
                    delete *pending;
                    items.erase(pending);
                    break;
                }
            }
        }
        d->uidById.insert(id, it.key());
        items.append(item);
        onNoticeAdded(item, important);
    }
    if (!items.isEmpty())
        d->model.insertItems(items, 0);
    updateNoticesCount();
}

void NoticesWidget::onNoticeAdded(QmlTreeModelItem *item, bool isImportant)
{
    if (isImportant) {
        d->popups->setTimeOffset(d->timeOffset());
        d->popups->show(item->jsonObject());
    }
    // The pop-up already asks for the operator's attention: a dock the
    // operator closed opens again only when the settings ask for it.
    if (isHidden() && d->setting(RiseOnNewKey))
        raiseDock();
    if (d->soundTimer.isActive())
        return;
    d->soundTimer.start();
    if (d->setting(SoundKey))
        d->soundPlayer(AppInfo::programFile(QStringLiteral("sounds/notify.wav")));
    if (d->hintLayout)
        d->hintLayout->addHint(ArrivalHint, 0, HintShowMs, 200);
}

void NoticesWidget::raiseDock()
{
    show();
    if (d->button)
        d->button->setChecked(true);
}

void NoticesWidget::updateFilters()
{
    d->model.clearFilters();
    if (d->filterNewOnly) {
        d->model.addFilter([](const QmlTreeModelItem *item) {
            return item->data(QStringLiteral("important")).toInt() != 0 || item->data(QStringLiteral("isNew")).toInt() > 0;
        });
    }
    if (!d->typeList.isEmpty()) {
        const QList<int> types = d->typeList;
        d->model.addFilter([types](const QmlTreeModelItem *item) {
            return item->data(QStringLiteral("important")).toInt() != 0
                || types.contains(item->data(QStringLiteral("type")).toInt());
        });
    }
    if (!d->searchWords.isEmpty()) {
        const QStringList words = d->searchWords;
        d->model.addFilter([words](const QmlTreeModelItem *item) {
            const QString text = item->roleData(SearchRole).toString();
            for (const QString &word : words) {
                if (!text.contains(word))
                    return false;
            }
            return true;
        });
    }
    d->model.applyFilters();
    updateNoticesCount();
}

void NoticesWidget::setSearchText(const QString &text)
{
    d->searchWords = text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    updateFilters();
}

void NoticesWidget::setFilterNewOnly(bool enable)
{
    d->filterNewOnly = enable;
    updateFilters();
    if (d->settings)
        d->settings->setValue(FilterNewOnlyKey, enable);
    emit filterNewOnlyChanged(enable ? 1 : 0);
}

void NoticesWidget::setFilterTypes(int types)
{
    if (types == d->filterTypes)
        return;
    d->filterTypes = types;
    d->typeList.clear();
    for (int bit = 0; bit < TypeBits; ++bit) {
        if (types & (1 << bit))
            d->typeList.append(bit);
    }
    if (d->settings)
        d->settings->setValue(FilterTypesKey, types);
    updateFilters();
    emit filterTypesChanged(types);
}

void NoticesWidget::updateNoticesCount()
{
    const int shown = d->proxy.rowCount();
    const QString text = QStringLiteral(" %1").arg(shown);
    setWindowTitle(TitlePrefix + text);
    if (!d->button)
        return;
    d->button->setText(text);
    if (d->model.rowCount() > 0) {
        // Filters or a search that match nothing keep the dock open, so
        // that the operator can change them; the list says so itself.
        d->button->setStyleSheet(QStringLiteral("color: black;"));
        return;
    }
    d->button->setStyleSheet(QStringLiteral("color: gray;"));
    hide();
    d->button->setChecked(false);
}

void NoticesWidget::markReadAll()
{
    bool changed = false;
    for (int row = 0; row < d->model.rowCount(); ++row) {
        QmlTreeModelItem *item = d->model.item(row);
        if (item->data(QStringLiteral("isNew")).toInt() != 0) {
            item->setData(QStringLiteral("isNew"), 0);
            changed = true;
        }
    }
    if (!changed)
        return;
    if (d->filterNewOnly)
        d->model.applyFilters();
    else
        d->proxy.refresh();
}

void NoticesWidget::onButtonToggled(bool checked)
{
    if (checked) {
        show();
        return;
    }
    markReadAll();
    updateNoticesCount();
    hide();
}

void NoticesWidget::closeEvent(QCloseEvent *event)
{
    if (d->button)
        d->button->setChecked(false);
    QDockWidget::closeEvent(event);
}

void NoticesWidget::onVisibilityChanged(bool visible)
{
    if (visible && isFloating() && d->anchor)
        alignPopup(Qt::AlignRight | Qt::AlignBottom,
                   d->anchor->parentWidget() ? d->anchor->parentWidget() : d->anchor.data(), d->anchor, this);
}

bool NoticesWidget::removeNotice(int uid, bool updateDB)
{
    if (uid == -1) {
        d->model.clear();
        d->uidById.clear();
        if (updateDB)
            NoticeStore(d->databaseName).closeAll();
        updateNoticesCount();
        return true;
    }
    QmlTreeModelItem *item = d->model.itemByTag(uid);
    if (!item || !item->model())
        return false;
    const int id = item->data(QStringLiteral("id")).toInt();
    // Closed by the notice's id: a display uid may have been handed out again.
    if (updateDB)
        NoticeStore(d->databaseName).close(id);
    if (d->uidById.value(id) == uid)
        d->uidById.remove(id);
    d->model.removeItem(item, true);
    updateNoticesCount();
    return true;
}

void NoticesWidget::clearAll()
{
    removeNotice(-1, true);
}

void NoticesWidget::restoreAll()
{
    emptyList();
    NoticeStore(d->databaseName).reopenAll();
    // A push stored meanwhile is kept: the server does not send it again.
    d->manager->clearQueue(true);
    d->manager->addTask(NoticesTask::Load, true);
}

void NoticesWidget::onViewLeftClicked(const QVariant &tag)
{
    QmlTreeModelItem *item = d->model.currentItem();
    if (!item || !item->model() || !item->tag().isValid())
        return;
    switch (tag.toInt()) {
    case CloseButton:
        removeNotice(item->tag().toInt(), true);
        break;
    case TitleButton:
        emit onNoticeClicked(item->jsonObject());
        break;
    default:
        qDebug() << "Unknow button type" << tag;
        break;
    }
}

void NoticesWidget::onShowOnMapClicked(const QVariant &json)
{
    QJsonObject notice = QJsonDocument::fromJson(json.toString().toUtf8()).object();
    const qint64 time = notice.value(QStringLiteral("time")).toVariant().toLongLong();
    notice.insert(QStringLiteral("timeString"),
                  DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(time + d->timeOffset()), QStringLiteral("hh:mm dd.MM.yy")));
    emit showNoticePopup(notice);
}
