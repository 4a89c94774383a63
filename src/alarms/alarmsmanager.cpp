#include "alarms/alarmsmanager.h"

#include <QCursor>
#include <QDebug>
#include <QJsonDocument>
#include <QMessageBox>
#include <QMouseEvent>
#include <QQuickItem>
#include <QtMath>
#include <QQuickWidget>
#include <QSettings>

#include "alarms/alarmcancelsender.h"
#include "alarms/alarmdetailsexchange.h"
#include "alarms/alarmrowvalues.h"
#include "alarms/alarmsound.h"
#include "alarms/alarmswidget.h"
#include "general/commondata.h"
#include "general/quickloader.h"
#include "general/utils.h"
#include "geocoder/geocoder.h"
#include "packet.pb.h"
#include "device.pb.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "shell/shellhost.h"
#include "websocketclient/mywebsocketclient.h"
#include "widgets/hintlayout.h"

using namespace AlarmRowValues;

namespace {

QStringList guardGroupNamesOf(const ShellServices &services)
{
    const QStringList defaultGroups{QStringLiteral("ГБР")};
    return services.settings
        ? services.settings->value(QStringLiteral("ModSecurity/GuardsGroupNames"), defaultGroups).toStringList()
        : defaultGroups;
}

} // namespace

AlarmsManager::AlarmsManager(const ShellServices &services)
    : m_services(services)
    , m_sound(std::make_unique<SirenSound>())
    , m_cancelSender(services.host ? services.host->mainWidget() : nullptr)
    , m_crews(guardGroupNamesOf(services))
{
    m_client = services.client;
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(alarmslist);
    m_alarmModel = new QmlTreeProxyModel(this);
    m_alarmModel->setSourceModel(nullptr);
    m_details = new AlarmDetailsExchange(alarms(), this);
    m_details->setClient(services.client);
    m_details->setAddressLookup(
        [this](int idDev, double lon, double lat, const QString &key) { lookUpAddress(idDev, lon, lat, key); });
    // May run inside the call that freed the exchange; it only ever adds rows.
    m_details->setTakeNext([this](int idDev) { addAlarm(idDev); });
    m_cancelSender.setClient(services.client);
    // Details asked for a report show in the row as well.
    m_cancelSender.setDetailsSeen([this](int idDev, const PBTableRow &cells) {
        if (QmlTreeModelItem *row = rowOf(alarms(), idDev))
            m_details->apply(row, cells);
    });
    connect(&m_cancelSender, &AlarmCancelSender::cancelSent, this, [this](int idDev) {
        if (QmlTreeModelItem *object = rowOf(tree(), idDev))
            m_reportAtCancel.insert(idDev, reportOf(object));
    });
    connect(&m_cancelSender, &AlarmCancelSender::cancelConfirmed, this, &AlarmsManager::endCancelledAlarm);
    m_quickWidget = std::make_unique<QQuickWidget>();
    m_quickWidget->setObjectName(QStringLiteral("alarmsList"));
    // The header and two whole rows at least.
    m_quickWidget->setMinimumHeight(ListMinimumHeight);
    // The pointer over the list, presses on it, and the list moving on screen.
    m_quickWidget->installEventFilter(this);
    m_operator.setPointerProbe([this] {
        QWidget *list = m_quickWidget.get();
        return list->isVisible() && list->rect().contains(list->mapFromGlobal(QCursor::pos()));
    });
    loadList();

    connect(m_alarmModel, qOverload<const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked), this,
            &AlarmsManager::onBtnClick);
    connect(m_alarmModel, qOverload<int, const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked), this,
            &AlarmsManager::onLeftClicked);
    connect(alarms(), &QmlTreeModel::currentItemChanged, this, &AlarmsManager::onRowChanged);
    connect(alarms(), &QmlTreeModel::currentItemChangedQML, this, &AlarmsManager::onRowChanged);

    m_selectTimer.setObjectName(QStringLiteral("alarmSelect"));
    m_devicesRefreshTimer.setObjectName(QStringLiteral("alarmObjectsRefresh"));
    m_selectTimer.setSingleShot(true);
    m_selectTimer.setInterval(1000);
    connect(&m_selectTimer, &QTimer::timeout, this, [this] {
        m_newestWaiting = true;
        bringNewestIntoView();
    });
    // A row the operator is working on stays where it is until the action
    // has ended; then the newest alarm follows.
    connect(m_alarmModel, qOverload<const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked), &m_operator,
            &OperatorBusyWatch::noteAction);
    connect(m_alarmModel, qOverload<int, const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked), &m_operator,
            &OperatorBusyWatch::noteAction);
    connect(&m_operator, &OperatorBusyWatch::idle, this, [this] { bringNewestIntoView(); });
    connect(&m_operator, &OperatorBusyWatch::pointerHoldChanged, this, [this](bool held) {
        if (QQuickItem *root = m_quickWidget->rootObject())
            root->setProperty("pointerHold", held);
    });
    m_devicesRefreshTimer.setSingleShot(true);
    m_devicesRefreshTimer.setInterval(1500);
    qDebug() << "GuardsGroupNames" << m_crews.groupNames();
}

AlarmsManager::~AlarmsManager()
{
    qDebug().noquote() << Q_FUNC_INFO;
    delete m_question.data();
    clear();
}

QQuickWidget *AlarmsManager::quickWidget() const
{
    return m_quickWidget.get();
}

AlarmsWidget *AlarmsManager::dock() const
{
    return m_dock;
}

QMessageBox *AlarmsManager::questionBox() const
{
    return m_question;
}

void AlarmsManager::loadList()
{
    const int offset = m_services.commonData ? m_services.commonData->timeOffset : 0;
    QuickLoader::load(m_quickWidget.get(), QUrl(QStringLiteral("qrc:/qml/alarmslist/List.qml")),
                      {{QStringLiteral("alarmModel"), QVariant::fromValue<QObject *>(m_alarmModel)},
                       {QStringLiteral("pressSettle"), QVariant::fromValue<QObject *>(&m_press)},
                       {QStringLiteral("customTimeZoneOffset"), offset}});
    // Rows grow with their wrapped texts; the list keeps room for two whole
    // rows. Queued: a taller list resizes the view at once, and done while a
    // row is still settling its height it brings the scroll bar, narrower
    // rows and new heights within that same change (a binding loop).
    if (QQuickItem *root = m_quickWidget->rootObject()) {
        connect(root, SIGNAL(twoRowsHeightChanged()), this, SLOT(fitListHeight()), Qt::QueuedConnection);
        connect(root, SIGNAL(operatorScrolled()), &m_operator, SLOT(noteAction()));
        connect(root, SIGNAL(showWaitingAlarms()), this, SLOT(showWaitingAlarms()));
    }
}

bool AlarmsManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_quickWidget.get()) {
        QQuickItem *root = m_quickWidget->rootObject();
        switch (event->type()) {
        case QEvent::Enter:
            if (root)
                root->setProperty("pointerY", static_cast<QEnterEvent *>(event)->pos().y());
            m_operator.setPointerOver(true);
            break;
        case QEvent::MouseMove:
            if (root)
                root->setProperty("pointerY", static_cast<QMouseEvent *>(event)->pos().y());
            break;
        case QEvent::Leave:
            m_operator.setPointerOver(false);
            if (root)
                root->setProperty("pointerY", -1);
            break;
        case QEvent::Hide:
            m_operator.setPressing(false);
            m_operator.setPointerOver(false);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_operator.setPressing(true);
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
                m_operator.setPressing(false);
            break;
        case QEvent::Move:
            // Everything in it moved on screen.
            m_press.standAll();
            break;
        default:
            break;
        }
    } else if (watched == m_dock.data() && event->type() == QEvent::Move) {
        m_press.standAll();
    }
    return QObject::eventFilter(watched, event);
}

void AlarmsManager::fitListHeight()
{
    QQuickItem *root = m_quickWidget->rootObject();
    const int rows = root ? qCeil(root->property("twoRowsHeight").toReal()) : 0;
    m_quickWidget->setMinimumHeight(qMax(ListMinimumHeight, rows));
}

void AlarmsManager::setDevicesModel(QmlTreeProxyModel *model)
{
    if (m_devicesModel) {
        disconnect(m_devicesModel, nullptr, this, nullptr);
        if (m_devicesModel->treeModel())
            disconnect(m_devicesModel->treeModel(), nullptr, this, nullptr);
    }
    m_devicesModel = model;
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &AlarmsManager::onTreeReset);
    connect(&m_devicesRefreshTimer, &QTimer::timeout, model, &QmlTreeProxyModel::refresh, Qt::UniqueConnection);
    if (QmlTreeModel *source = model->treeModel()) {
        connect(source, &QAbstractItemModel::dataChanged, this, &AlarmsManager::onDevicesListDataChanged);
        // Rows that arrive after a reset (the rebuilt tree, a moved object)
        // are looked at as a change of each: alarms still set come back.
        connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                if (tree())
                    onObjectRow(tree()->item(row));
        });
    }
}

void AlarmsManager::setGeocoder(Geocoder *geocoder)
{
    m_geocoder = geocoder;
    m_cancelSender.setGeocoder(geocoder);
}

void AlarmsManager::setPluginsManager(PluginExecute execute)
{
    m_pluginExecute = std::move(execute);
}

void AlarmsManager::setSoundForTest(std::unique_ptr<AlarmSound> sound)
{
    if (m_sound)
        m_sound->stop();
    m_sound = std::move(sound);
    playAlarmSound();
}

void AlarmsManager::setDetailsTimeoutForTest(int ms)
{
    m_details->setTimeoutForTest(ms);
    m_cancelSender.setReplyTimeoutForTest(ms);
}

void AlarmsManager::setSelectDelayForTest(int ms)
{
    m_selectTimer.setInterval(ms);
}

void AlarmsManager::setOperatorHoldForTest(int ms)
{
    m_operator.setHoldForTest(ms);
}

QmlTreeModel *AlarmsManager::tree() const
{
    return m_devicesModel ? m_devicesModel->treeModel() : nullptr;
}

QmlTreeModel *AlarmsManager::alarms() const
{
    return m_alarmModel->treeModel();
}

// ---------------------------------------------------------------------------
// The object tree

void AlarmsManager::onDevicesListDataChanged(const QModelIndex &startIndex, const QModelIndex &endIndex)
{
    Q_UNUSED(endIndex)
    if (tree())
        onObjectRow(tree()->itemFromIndex(startIndex));
}

void AlarmsManager::onTreeReset()
{
    for (int row = 0; row < alarms()->rowCount(); ++row)
        m_listedBeforeReset.insert(objectId(alarms()->item(row)));
    clear();
    // Whatever the rebuilt tree already holds is looked at at once; later rows
    // come through rowsInserted.
    QmlTreeModel *objects = tree();
    for (int row = 0; objects && row < objects->rowCount(); ++row)
        onObjectRow(objects->item(row));
}

void AlarmsManager::onObjectRow(QmlTreeModelItem *object)
{
    const int idDev = objectId(object);
    if (idDev == 0)
        return;
    m_favourites.follow(object);
    if (flagOf(field(object, "f_alarm"))) {
        addAlarm(idDev);
    } else {
        m_listedBeforeReset.remove(idDev);
        if (m_alarmModel->rowCount() > 0)
            removeAlarm(idDev);
    }

    // The row may be gone after the steps above only if the tree removed it.
    if ((object = rowOf(tree(), idDev)))
        m_crews.follow(alarms(), object);
}

// ---------------------------------------------------------------------------
// Alarm rows

void AlarmsManager::addAlarm(int idDev)
{
    if (m_details->isBusy()) {
        m_details->enqueue(idDev);
        return;
    }
    m_details->setBusy(true);
    QmlTreeModelItem *object = rowOf(tree(), idDev);
    if (!object) {
        m_details->setBusy(false);
        return;
    }
    showAlarmsWidget();

    QmlTreeModelItem *row = rowOf(alarms(), idDev);
    bool isNew = false;
    if (!row) {
        row = new QmlTreeModelItem(idDev, object->name());
        alarms()->appendItem(row);
        m_favourites.mark(object);
        m_devicesRefreshTimer.start();
        isNew = true;
    }
    updateDeviceFields(row, object);

    if (m_details->needs(row, object)) {
        m_details->ask(row, object);
    } else {
        // May take the next queued id at once; it only ever adds rows.
        m_details->setBusy(false);
    }

    // Only an alarm the operator has not seen takes the selection (and with it
    // the object list's current row and the information card). A timer that
    // runs already is not put off: alarms in quick succession would otherwise
    // keep the newest out of sight.
    if (isNew && !m_listedBeforeReset.remove(idDev)) {
        m_newSinceShown.insert(idDev);
        if (!m_selectTimer.isActive())
            m_selectTimer.start();
        updateWaitingSign();
    }
    if (isNew && !m_crews.isOff() && rowOf(alarms(), idDev) == row)
        m_crews.find(row, tree());
    updateTitle();
    playAlarmSound();
}

void AlarmsManager::removeAlarm(int idDev)
{
    // An id still waiting for its details raises no row once its alarm is over.
    m_details->forget(idDev);
    QmlTreeModelItem *row = rowOf(alarms(), idDev);
    if (!row)
        return;
    const int current = m_alarmModel->rowIndex();
    const bool wasCurrent = alarms()->currentItem() == row;
    if (m_newSinceShown.remove(idDev))
        updateWaitingSign();
    alarms()->removeItem(row, true);
    // The alarm is over: the crews' tasks for it go with it. (A reset of the
    // tree clears the rows without ending their alarms.)
    tellAlarmEnded(idDev);
    // The object's row takes back the operator's own mark.
    if (m_favourites.restore(idDev, rowOf(tree(), idDev)))
        m_devicesRefreshTimer.start();
    if (m_alarmModel->rowCount() == 0) {
        clear();
        return;
    }
    updateTitle();
    if (current >= 0) {
        const int next = qMin(current, alarms()->rowCount() - 1);
        alarms()->setCurrentItem(alarms()->item(next), true);
        showCurrentRow(wasCurrent);
    }
}

// Made current as from the view, the row reaches neither the proxy's row
// index nor the view by the model: both are told here. The row that took
// the place of the current one is brought wholly into view, also under a
// resting pointer (the rows there moved with the removal anyway).
void AlarmsManager::showCurrentRow(bool evenUnderThePointer)
{
    QmlTreeModelItem *current = alarms()->currentItem();
    const int row = current ? m_alarmModel->mapFromSource(alarms()->indexOfItem(current)).row() : -1;
    if (row < 0)
        return;
    m_alarmModel->setRowIndex(row);
    if (QQuickItem *root = m_quickWidget->rootObject())
        QMetaObject::invokeMethod(root, "takeCurrentRow", Q_ARG(QVariant, row), Q_ARG(QVariant, evenUnderThePointer));
}

void AlarmsManager::updateDeviceFields(QmlTreeModelItem *row, const QmlTreeModelItem *object)
{
    row->setData(QStringLiteral("devTime"), QString::number(quint64(qMax<qint64>(0, integerOf(field(object, "tm_event"))))));
    row->setData(QStringLiteral("devIsEngineLock"), flagOf(field(object, "f_engine_lock")) ? 1 : 0);
    row->setData(QStringLiteral("devSpeed"), int(integerOf(field(object, "speed"))));
    row->setData(QStringLiteral("devIsGuard"), flagOf(field(object, "f_guard")) ? 1 : 0);
    row->setData(QStringLiteral("devIsIgnition"), flagOf(field(object, "f_ignition")) ? 1 : 0);
    const double lon = realOf(field(object, "lon"));
    const double lat = realOf(field(object, "lat"));
    row->update();
    const QJsonObject &json = row->jsonObject();
    if (json.value(QStringLiteral("devLon")).toDouble() != lon || json.value(QStringLiteral("devLat")).toDouble() != lat) {
        row->setData(QStringLiteral("devLon"), lon);
        row->setData(QStringLiteral("devLat"), lat);
        row->update();
        lookUpAddress(objectId(row), lon, lat, QStringLiteral("devAddress"));
    }
}

void AlarmsManager::lookUpAddress(int idDev, double lon, double lat, const QString &key)
{
    if (!m_geocoder)
        return;
    QPointer<AlarmsManager> self(this);
    m_geocoder->reverse(lon, lat, [self, idDev, key](const QString &address) {
        if (!self)
            return;
        if (QmlTreeModelItem *row = rowOf(self->alarms(), idDev)) {
            row->setData(key, address);
            row->update();
        }
    });
}

// ---------------------------------------------------------------------------
// The end of an alarm

void AlarmsManager::askDetailsAgain()
{
    QList<int> listed;
    for (int r = 0; r < alarms()->rowCount(); ++r)
        listed.append(objectId(alarms()->item(r)));
    for (int idDev : listed) {
        m_details->markStale(idDev);
        addAlarm(idDev);
    }
}

void AlarmsManager::endCancelledAlarm(int idDev)
{
    qDebug().noquote() << Q_FUNC_INFO << idDev;
    const QPair<qint64, qint64> reportAtCancel = m_reportAtCancel.take(idDev);
    m_listedBeforeReset.remove(idDev);
    if (rowOf(alarms(), idDev))
        removeAlarm(idDev);
    else
        tellAlarmEnded(idDev);
    // A state the object reported after the cancel went that still shows an
    // alarm is a new alarm; one from before is the cancelled alarm, and the
    // object's next state tells.
    QmlTreeModelItem *object = rowOf(tree(), idDev);
    if (object && flagOf(field(object, "f_alarm")) && reportOf(object) != reportAtCancel)
        onObjectRow(object);
}

void AlarmsManager::tellAlarmEnded(int idDev)
{
    if (m_pluginExecute)
        m_pluginExecute(QStringLiteral("mod_lgs"), QStringLiteral("alarmEnded"),
                        QVariant(QJsonObject{{QStringLiteral("targetIdDev"), idDev}}));
}

// ---------------------------------------------------------------------------
// The operator's actions

void AlarmsManager::onRowChanged()
{
    QmlTreeModelItem *current = alarms()->currentItem();
    const int idDev = objectId(current);
    if (idDev == 0)
        return;
    qDebug().noquote() << Q_FUNC_INFO << idDev;
    m_pendingIdDev = idDev;
    emit showObjectInfo(idDev);
    if (tree() && rowOf(tree(), idDev)) {
        QTimer::singleShot(200, this, [this, idDev] {
            if (QmlTreeModelItem *object = rowOf(tree(), idDev))
                tree()->setCurrentItem(object);
        });
    }
}

void AlarmsManager::showWaitingAlarms()
{
    qDebug().noquote() << Q_FUNC_INFO << m_newSinceShown.size();
    bringNewestIntoView(true);
}

int AlarmsManager::waitingAlarms() const
{
    return m_newestWaiting ? m_newSinceShown.size() : 0;
}

// The list counts those of them out of view below: it knows where the rows stand.
void AlarmsManager::updateWaitingSign()
{
    QQuickItem *root = m_quickWidget->rootObject();
    if (!root)
        return;
    QVariantList ids;
    if (m_newestWaiting) {
        for (int idDev : qAsConst(m_newSinceShown))
            ids.append(idDev);
    }
    root->setProperty("waitingIds", ids);
}

void AlarmsManager::bringNewestIntoView(bool now)
{
    if (!m_newestWaiting)
        return;
    if (!now && m_operator.isBusy()) {
        m_operator.notifyWhenIdle();
        updateWaitingSign();
        return;
    }
    m_newestWaiting = false;
    m_newSinceShown.clear();
    updateWaitingSign();
    QmlTreeModelItem *last = alarms()->lastItem();
    const int row = last ? m_alarmModel->mapFromSource(alarms()->indexOfItem(last)).row() : -1;
    if (row < 0)
        return;
    if (alarms()->currentItem() != last)
        alarms()->setCurrentItem(last);
    // The proxy's current row and the view follow also when the model's
    // current item was the newest already (set from the view, or kept
    // across a removal).
    m_alarmModel->setRowIndex(row);
    if (QQuickItem *root = m_quickWidget->rootObject())
        QMetaObject::invokeMethod(root, "showRow", Q_ARG(QVariant, row));
}

void AlarmsManager::onBtnClick(const QVariant &tag)
{
    const int type = tag.isValid() ? tag.toInt() : 0;
    qDebug().noquote() << Q_FUNC_INFO << type;
    const int proxyRow = m_alarmModel->rowIndex();
    const QModelIndex source = m_alarmModel->mapToSource(m_alarmModel->index(proxyRow, 0));
    QmlTreeModelItem *row = source.isValid() ? alarms()->item(source.row()) : nullptr;
    if (!row)
        return;
    const int idDev = objectId(row);
    const QString name = row->name().toHtmlEscaped();
    QString title;
    QString question;
    switch (type) {
    case EngineLock:
        title = QStringLiteral("Блокировка двигателя");
        question = QStringLiteral("Отправить команду <font style=\"font-weight: 600; color:'red'\">блокировки</font> "
                                  "двигателя на объект<br><b>[%1] %2</b>?");
        break;
    case EngineUnlock:
        title = QStringLiteral("Разблокировка двигателя");
        question = QStringLiteral("Отправить команду <font style=\"font-weight: 600; color:'green'\">разблокировки</font> "
                                  "двигателя на объект<br><b>[%1] %2</b>?");
        break;
    case AlarmCancel:
        m_pendingIdDev = idDev;
        if (m_dock)
            m_dock->showDialogReport(idDev, QStringLiteral("Отбой тревоги по объекту<br><b>[%1] %2</b>?").arg(idDev).arg(name));
        return;
    default:
        qDebug().noquote() << Q_FUNC_INFO << "Unknown button type" << type;
        return;
    }
    m_pendingIdDev = idDev;
    if (m_question) {
        qDebug().noquote() << Q_FUNC_INFO << "a question is already open";
        return;
    }
    QWidget *parent = m_dock ? static_cast<QWidget *>(m_dock) : (m_services.host ? m_services.host->mainWidget() : nullptr);
    auto *box = new QMessageBox(QMessageBox::Question, title, question.arg(idDev).arg(name),
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setTextFormat(Qt::RichText);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_question = box;
    // The target is the row's object at the time of asking, whatever rows
    // come, go or get selected while the question is open.
    connect(box, &QMessageBox::finished, this, [this, box, type, idDev](int) {
        onMsgBoxResult(type, idDev, box->standardButton(box->clickedButton()));
        box->deleteLater();
    });
    box->open();
}

void AlarmsManager::onMsgBoxResult(int type, int idDev, int res)
{
    if (res != QMessageBox::Yes)
        return;
    if (type == EngineLock) {
        qDebug().noquote() << Q_FUNC_INFO << "Motor lock" << idDev;
        sendMotorBlock(idDev, true);
    } else if (type == EngineUnlock) {
        qDebug().noquote() << Q_FUNC_INFO << "Motor unlock" << idDev;
        sendMotorBlock(idDev, false);
    }
}

void AlarmsManager::sendMotorBlock(int idDev, bool isOn)
{
    const QString what = isOn ? QStringLiteral("блокировки") : QStringLiteral("разблокировки");
    QPointer<HintLayout> hints = m_services.hintLayout;
    if (!m_client) {
        if (hints)
            hints->addHint(QStringLiteral("Команда %1 двигателя [%2] не отправлена: нет соединения").arg(what).arg(idDev), 1,
                           5000, 230);
        return;
    }
    PBRunMotorBlock command;
    command.set_iddev(idDev);
    command.set_ison(isOn);
    m_client->request(PTRunMotorBlock, command, this, [hints, what, idDev](const PBPacket &reply) {
        if (reply.errorcode() == 0) {
            qDebug() << "[AlarmsManager] engine command done for" << idDev;
            return;
        }
        const QString error = QString::fromStdString(reply.errorstring());
        qWarning() << "[AlarmsManager] engine command failed for" << idDev << reply.errorcode() << error;
        if (hints)
            hints->addHint(QStringLiteral("Команда %1 двигателя [%2] не выполнена: %3").arg(what).arg(idDev).arg(error), 1,
                           5000, 230);
    });
}

void AlarmsManager::onCancelAlarm(int idDev, QJsonObject &result)
{
    qDebug().noquote() << Q_FUNC_INFO << "Cancel alarm" << idDev << result;
    QmlTreeModelItem *row = rowOf(alarms(), idDev);
    QmlTreeModelItem *object = row ? nullptr : rowOf(tree(), idDev);
    const QString name = row ? row->name() : (object ? object->name() : QString());
    m_cancelSender.cancel(idDev, name,
                          row && AlarmDetailsExchange::knowsAlarm(row) ? row->jsonObject() : QJsonObject(), result);
}

void AlarmsManager::onLeftClicked(int rowIndex, const QVariant &payload)
{
    const QJsonObject task = QJsonDocument::fromJson(payload.toString().toUtf8()).object();
    qDebug().noquote() << Q_FUNC_INFO << rowIndex << "empty:" << task.isEmpty();
    if (task.isEmpty())
        return;
    if (tree())
        tree()->setCurrentItemByTag(task.value(QStringLiteral("guardIdDev")).toInt());
    if (m_pluginExecute)
        m_pluginExecute(QStringLiteral("mod_lgs"), QStringLiteral("alarmTask"), QVariant(task));
}

// ---------------------------------------------------------------------------
// Dock, siren, mute

void AlarmsManager::clear()
{
    qDebug().noquote() << Q_FUNC_INFO;
    if (m_dock) {
        m_quickWidget->setParent(nullptr);
        delete m_dock.data();
    }
    m_pendingIdDev = -1;
    alarms()->clear();
    // The rows go with the object list's (rebuilt from the cache) or with
    // the last alarm, which gave its object's mark back.
    m_favourites.clear();
    settleHiddenList();
    playAlarmSound();
    m_mute = false;
    playAlarmSound();
    emit muteSoundChanged(false);
    m_details->clear();
    m_selectTimer.stop();
    m_newestWaiting = false;
    m_newSinceShown.clear();
    updateWaitingSign();
    m_press.clear();
}

void AlarmsManager::setMuteSound(bool mute)
{
    m_mute = mute;
    playAlarmSound();
    emit muteSoundChanged(mute);
}

// The list is out of sight once its dock is gone: the view takes the model's
// changes only when it draws again, so the rows that left would still be there
// when the next alarm shows the list, sliding out above it. They are laid out
// now, and go while the list is hidden.
void AlarmsManager::settleHiddenList()
{
    QQuickItem *root = m_quickWidget ? m_quickWidget->rootObject() : nullptr;
    if (QObject *list = root ? root->findChild<QObject *>(QStringLiteral("alarmsListView")) : nullptr)
        QMetaObject::invokeMethod(list, "forceLayout");
}

void AlarmsManager::showAlarmsWidget()
{
    ShellHost *host = m_services.host;
    if (!m_dock) {
        m_dock = new AlarmsWidget(host ? host->mainWidget() : nullptr, m_services.settings);
        m_dock->setWidget(m_quickWidget.get());
        m_dock->installEventFilter(this);
        connect(m_dock, &AlarmsWidget::cancelAlarm, this, &AlarmsManager::onCancelAlarm, Qt::DirectConnection);
        if (host)
            host->addDock(Qt::TopDockWidgetArea, m_dock);
    }
    if (m_dock->isHidden()) {
        m_dock->show();
        // Docked, the window's layout places it: moved to a point over the
        // map it stood there, over the monitoring dock, until the next layout.
        if (m_dock->isFloating() && host && host->centralArea())
            alignPopup(Qt::AlignTop | Qt::AlignHCenter, host->mainWidget(), host->centralArea(), m_dock);
    }
}

void AlarmsManager::updateTitle()
{
    if (m_dock)
        m_dock->setWindowTitle(QStringLiteral("Активные тревоги [%1]").arg(m_alarmModel->rowCount()));
}

void AlarmsManager::playAlarmSound()
{
    if (!m_sound)
        return;
    if (!m_mute && m_alarmModel->rowCount() > 0) {
        if (m_sound->isPlaying())
            return;
        qDebug() << "Siren on";
        m_sound->start();
    } else if (m_sound->isPlaying()) {
        qDebug() << "Siren off";
        m_sound->stop();
    }
}
