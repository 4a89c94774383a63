#include "devicecmd/devicecmdwidget.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include "devicecmd/devicecmdform.h"
#include "devicecmd/mylineedit.h"
#include "devicecmd/mytextbrowser.h"
#include "devicecmd/smslog.h"
#include "deviceslist/deviceslist.h"
#include "device.pb.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/sharednames.h"
#include "modem.pb.h"
#include "packet.pb.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "websocketclient/websocketclient.h"

namespace {
constexpr int HistorySize = 32;
const QString SmsPlaceholder = QStringLiteral("SMS команда");
const QString GprsPlaceholder = QStringLiteral("Данные");
}

DeviceCmdWidget::DeviceCmdWidget(CommonData *commonData, WebSocketClient *client, QWidget *parent)
    : QDockWidget(parent)
    , m_client(client)
    , m_commonData(commonData)
    // Beside the program like every file delivered with it: started from
    // another working folder, the console keeps its macros.
    , m_macroFile(AppInfo::programFile(QStringLiteral("sms.ini")))
{
    setObjectName(QStringLiteral("DeviceCmdWidget"));
    setWindowTitle(QStringLiteral("SMS/GPRS команды"));
    m_form = new DeviceCmdForm(this);
    setWidget(m_form);

    m_log = new MyTextBrowser(m_form);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setOpenLinks(false);
    m_smsLog = std::make_unique<SmsLog>(m_log->document());
    m_form->verticalLayout->removeItem(m_form->horizontalLayout);
    m_form->verticalLayout->addWidget(m_log);
    m_form->verticalLayout->addLayout(m_form->horizontalLayout);
    connect(m_log, &QTextBrowser::anchorClicked, m_log, &MyTextBrowser::setSource);

    m_line = new MyLineEdit(m_form);
    m_line->setObjectName(QStringLiteral("commandLine"));
    connect(m_line, &QLineEdit::returnPressed, this, &DeviceCmdWidget::sendCommand);
    connect(m_form->btnSend, &QPushButton::clicked, this, &DeviceCmdWidget::sendCommand);
    // A command that takes no data leaves the keys on the send button (the
    // command line is disabled then): Return there sends it, as Return in the
    // line sends the others. Outside a dialog a button answers only Space
    // unless it is told to.
    m_form->btnSend->setAutoDefault(true);

    m_menu = new QMenu(this);
    QMenu *journal = m_menu->addMenu(QStringLiteral("Журнал"));
    journal->addAction(QIcon(QStringLiteral(":/img/clock-16.png")), QStringLiteral("Загрузить историю"), this,
                       &DeviceCmdWidget::getHistory);
    journal->addAction(QIcon(QStringLiteral(":/img/window-close-12.png")), QStringLiteral("Очистить лог"), this,
                       [this] { m_smsLog->clear(); });
    QAction *autoScroll = journal->addAction(QStringLiteral("Автопрокрутка"));
    autoScroll->setCheckable(true);
    autoScroll->setChecked(true);
    connect(autoScroll, &QAction::toggled, this, [this](bool on) { m_autoScroll = on; });
    buildMacroMenus();

    connect(m_form->btnMenu, &QPushButton::released, this, [this] {
        const QPoint at = m_form->btnMenu->mapTo(this, QPoint(0, 0)) + QPoint(0, m_form->btnMenu->height());
        // Shown without a nested event loop.
        m_menu->popup(mapToGlobal(at));
    });

    connect(m_form->chBoxGPRS, &QCheckBox::toggled, this, &DeviceCmdWidget::onGprsToggled);
    m_form->chBoxGPRS->setChecked(false);

    m_history = new QStandardItemModel(0, 1, this);
    m_completer = new QCompleter(m_history, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // The console starts in SMS mode and says so as it does after a GPRS
    // command.
    m_line->setPlaceholderText(SmsPlaceholder);
    m_line->setClearButtonEnabled(true);
    m_line->setCompleter(m_completer);
    // Enter in the history pop-up is ours: left to the completer it sends
    // the entry and then completes it into the line again, and the next
    // command is glued to it. The completer's own filter on the pop-up was
    // installed first, so this one sees the key before it.
    m_completer->popup()->installEventFilter(this);
    // Up in the line opens the history at the newest command.
    m_line->installEventFilter(this);
    connect(m_line, &MyLineEdit::focused, m_completer, [this] { m_completer->complete(); });
    m_form->ltMessage->addWidget(m_line);

    connect(commonData, &CommonData::idDevTypeChanged, this, &DeviceCmdWidget::onDevTypeChanged);
    connect(commonData, &CommonData::idDevChanged, this, &DeviceCmdWidget::onIdDevChanged);
}

DeviceCmdWidget::~DeviceCmdWidget()
{
    qDebug().noquote() << "[DeviceCmd]" << objectName() << "deleted";
    delete m_gprsMenu;
}

void DeviceCmdWidget::buildMacroMenus()
{
    delete m_smsMenu.data();
    m_macros = SmsMacros::read(m_macroFile);
    if (!m_macros.sms.isEmpty()) {
        m_smsMenu = m_menu->addMenu(QIcon(QStringLiteral(":/img/message-16.png")), QStringLiteral("SMS"));
        for (const SmsMacros::Group &group : qAsConst(m_macros.sms)) {
            QMenu *sub = m_smsMenu->addMenu(group.name);
            connect(sub, &QMenu::triggered, this, &DeviceCmdWidget::setSMSMacro);
            for (const QString &text : group.texts)
                sub->addAction(text);
        }
        m_line->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_line, &QWidget::customContextMenuRequested, this, &DeviceCmdWidget::editSMSCustomMenu,
                Qt::UniqueConnection);
    } else {
        m_line->setContextMenuPolicy(Qt::DefaultContextMenu);
    }
    if (!m_gprsAction) {
        m_gprsAction = m_menu->addAction(QIcon(QStringLiteral(":/img/chart-12.png")), QStringLiteral("GPRS"));
        m_gprsAction->setEnabled(false);
    } else {
        // The SMS submenu stands before the GPRS action.
        m_menu->removeAction(m_gprsAction);
        m_menu->addAction(m_gprsAction);
    }
}

void DeviceCmdWidget::setMacroFile(const QString &path)
{
    m_macroFile = path;
    buildMacroMenus();
}

void DeviceCmdWidget::setErrorHook(const std::function<void(const QString &, const QString &)> &hook)
{
    m_errorHook = hook;
}

MyTextBrowser *DeviceCmdWidget::log() const { return m_log; }
MyLineEdit *DeviceCmdWidget::commandLine() const { return m_line; }
QMenu *DeviceCmdWidget::commandMenu() const { return m_menu; }
QStandardItemModel *DeviceCmdWidget::history() const { return m_history; }
DeviceCmdForm *DeviceCmdWidget::form() const { return m_form; }
int DeviceCmdWidget::subscriptionUid() const { return m_uid; }

void DeviceCmdWidget::setDevicesList(const QSharedPointer<DevicesList> &devicesList)
{
    m_devicesList = devicesList;
    if (devicesList && devicesList->model())
        connect(m_log, &MyTextBrowser::linkClicked, devicesList->model(), &QmlTreeModel::setCurrentItemByTag);
}

void DeviceCmdWidget::init()
{
    subscribe();
    onDevTypeChanged();
}

void DeviceCmdWidget::setOnline(bool online)
{
    if (online == m_online)
        return;
    m_online = online;
    if (online) {
        subscribe();
        onDevTypeChanged();
    } else {
        unsubscribe();
    }
    onIdDevChanged();
}

void DeviceCmdWidget::onIdDevChanged()
{
    m_form->btnSend->setEnabled(m_online && m_commonData && m_commonData->idDev > 0);
}

// ---------------------------------------------------------------------------
// GPRS mode and the menus

void DeviceCmdWidget::onGprsToggled(bool checked)
{
    QCheckBox *box = m_form->chBoxGPRS;
    box->setVisible(checked);
    if (m_line)
        m_line->setPlaceholderText(checked ? GprsPlaceholder : SmsPlaceholder);
    if (!checked) {
        if (m_line) {
            m_line->setEnabled(true);
            m_line->clear();
        }
        box->setProperty("id", QVariant());
        box->setProperty("payload_mode", QVariant());
    }
}

void DeviceCmdWidget::onDevTypeChanged()
{
    if (m_gprsMenu) {
        m_gprsAction->setMenu(nullptr);
        m_gprsAction->setEnabled(false);
        delete m_gprsMenu;
        m_gprsMenu = nullptr;
    }
    m_form->chBoxGPRS->setChecked(false);
    if (!m_commonData)
        return;
    const QList<GprsCommand> commands = gprsCommandsOfType(SharedNames::MainDatabase, m_commonData->idDevType);
    for (const GprsCommand &command : commands) {
        if (!m_gprsMenu) {
            m_gprsMenu = new QMenu;
            connect(m_gprsMenu, &QMenu::triggered, this, &DeviceCmdWidget::setGPRSTemplate);
        }
        const auto macros = m_macros.gprs.constFind(command.id);
        if (macros != m_macros.gprs.constEnd()) {
            QMenu *sub = m_gprsMenu->addMenu(command.name);
            for (const QString &payload : *macros) {
                QAction *action = sub->addAction(payload);
                action->setProperty("id", command.id);
                action->setProperty("name", command.name);
                action->setProperty("payload", payload);
                action->setProperty("payload_mode", command.payloadMode);
            }
        } else {
            QAction *action = m_gprsMenu->addAction(command.name);
            action->setProperty("id", command.id);
            action->setProperty("name", command.name);
            action->setProperty("payload_mode", command.payloadMode);
        }
    }
    if (m_gprsMenu) {
        m_gprsAction->setMenu(m_gprsMenu);
        m_gprsAction->setEnabled(true);
    }
}

void DeviceCmdWidget::setGPRSTemplate(QAction *act)
{
    QCheckBox *box = m_form->chBoxGPRS;
    box->setText(QStringLiteral("GPRS [%1]: %2").arg(act->property("id").toInt()).arg(act->property("name").toString()));
    box->setProperty("id", act->property("id"));
    box->setProperty("payload_mode", act->property("payload_mode"));
    box->setChecked(true);
    m_line->setEnabled(act->property("payload_mode").toInt() > 0);
    m_line->setText(act->property("payload").toString());
    focusCommand();
}

void DeviceCmdWidget::setSMSMacro(QAction *act)
{
    m_form->chBoxGPRS->setChecked(false);
    m_line->setText(act->text());
    focusCommand();
}

void DeviceCmdWidget::focusCommand()
{
    // After a pick from the menu the operator goes on typing or presses
    // Return; a command without data has only the send button left, which
    // answers Return too.
    if (m_line->isEnabled()) {
        m_line->setFocus(Qt::OtherFocusReason);
        m_line->end(false);
    } else {
        m_form->btnSend->setFocus(Qt::OtherFocusReason);
    }
}

void DeviceCmdWidget::editSMSCustomMenu(const QPoint &point)
{
    if (m_smsMenu)
        m_smsMenu->popup(m_line->mapToGlobal(point));
}

// ---------------------------------------------------------------------------
// Server traffic

void DeviceCmdWidget::subscribe()
{
    if (!m_client)
        return;
    PBGetSMSList params;
    params.set_subscribe(true);
    params.set_idupdate(0);
    m_uid = m_client->subscribe(PTGetSMSList, params, this,
                                [this](const PBPacket &packet) { onSmsList(packet, true); });
}

void DeviceCmdWidget::unsubscribe()
{
    if (!m_client || m_uid == 0)
        return;
    PBGetSMSList params;
    params.set_subscribe(false);
    m_client->request(PTGetSMSList, params);
    m_client->unsubscribe(this, m_uid);
    m_uid = 0;
}

void DeviceCmdWidget::getHistory()
{
    if (!m_online || !m_client || !m_commonData || m_commonData->idDev <= 0)
        return;
    PBGetSMSList params;
    params.set_idupdate(0);
    params.set_iddev(m_commonData->idDev);
    m_client->request(PTGetSMSList, params, this, [this](const PBPacket &packet) { onSmsList(packet, false); });
}

void DeviceCmdWidget::onSmsList(const PBPacket &packet, bool replace)
{
    PBSMSList list;
    if (!list.ParseFromString(packet.data())) {
        qWarning() << "[DeviceCmd] An SMS list that does not parse was ignored";
        return;
    }
    if (!replace)
        qDebug() << "[DeviceCmd] History:" << list.sms_size();
    for (int i = list.sms_size() - 1; i >= 0; --i)
        appendToLog(&list.sms(i), replace);
}

QString DeviceCmdWidget::objectHtml(const PBSMS &sms) const
{
    if (!m_devicesList || !m_devicesList->model())
        return QString();
    // The model answers an unknown tag with its empty item (invalid tag).
    const QmlTreeModelItem *item = m_devicesList->model()->itemByTag(sms.iddev());
    if (item && item->tag().isValid())
        return SmsLog::objectLink(sms.iddev(), item->name());
    return QString::fromStdString(sms.phone()).toHtmlEscaped();
}

void DeviceCmdWidget::appendToLog(const PBSMS *sms, bool replace)
{
    if (!sms)
        return;
    m_smsLog->append(*sms, replace, objectHtml(*sms));
    if (m_autoScroll)
        m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------------------
// Sending

void DeviceCmdWidget::rememberInput(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_history->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        m_history->insertRow(0, new QStandardItem(text));
    while (m_history->rowCount() > HistorySize)
        m_history->removeRow(m_history->rowCount() - 1);
}

void DeviceCmdWidget::showError(const QString &text)
{
    const QString title = QStringLiteral("Ошибка");
    if (m_errorHook) {
        m_errorHook(title, text);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void DeviceCmdWidget::sendCommand()
{
    // Between two logins the command stays in the line.
    if (!m_online)
        return;
    const QString text = m_line->text().trimmed();
    rememberInput(text);
    if (!m_client || !m_commonData || m_commonData->idDev <= 0)
        return;
    QCheckBox *box = m_form->chBoxGPRS;
    if (box->isChecked()) {
        const int id = box->property("id").toInt();
        if (id == 0)
            return;
        if (box->property("payload_mode").toInt() == 1 && text.isEmpty()) {
            showError(QStringLiteral("Для данной команды данные обязательны"));
            return;
        }
        PBRunDevSendSMS command;
        command.set_iddev(m_commonData->idDev);
        command.set_idgprs(id);
        if (!text.isEmpty())
            command.set_payload(text.toStdString());
        m_client->request(PTRunDevSendSMS, command);
        m_line->clear();
        box->setChecked(false);
        return;
    }
    if (text.isEmpty())
        return;
    PBRunDevSendSMS command;
    command.set_iddev(m_commonData->idDev);
    command.set_text(text.toStdString());
    m_client->request(PTRunDevSendSMS, command);
    m_line->clear();
}

bool DeviceCmdWidget::eventFilter(QObject *watched, QEvent *event)
{
    QAbstractItemView *popup = m_completer ? m_completer->popup() : nullptr;
    if (popup && (watched == popup || watched == m_line) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == popup && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // The line shows the highlighted entry already, or what was typed.
            popup->hide();
            sendCommand();
            return true;
        }
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && stepHistory(key == Qt::Key_Up ? 1 : -1))
            return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

// As in every command line: Up recalls the newest command first and then
// older ones, Down goes back toward the newest and then to the line as it
// was typed. The newest command is the history's first row; the pop-up
// lists it first, so Up moves down the list.
bool DeviceCmdWidget::stepHistory(int older)
{
    QAbstractItemView *popup = m_completer->popup();
    const int count = popup->model() ? popup->model()->rowCount() : 0;
    const QModelIndexList selected = popup->isVisible() ? popup->selectionModel()->selectedIndexes() : QModelIndexList();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    const int next = qBound(-1, row + older, count - 1);
    if (m_history->rowCount() == 0 || next == row)
        return popup->isVisible();
    if (row < 0)
        m_typedLine = m_line->text();
    if (!popup->isVisible())
        m_completer->complete();
    if (next < 0) {
        popup->selectionModel()->clear();
        m_line->setText(m_typedLine);
        return true;
    }
    const QModelIndex index = popup->model()->index(next, m_completer->completionColumn());
    popup->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    popup->scrollTo(index);
    return true;
}

void DeviceCmdWidget::closeEvent(QCloseEvent *event)
{
    unsubscribe();
    event->accept();
    deleteLater();
}

void DeviceCmdWidget::showEvent(QShowEvent *event)
{
    QDockWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    // The console opens with its log at the height the log asks for, which
    // makes its place in the column; once placed, the log gives way down to
    // two lines (it scrolls) to the docks stacked with it, the command line
    // under it staying whole.
    QTimer::singleShot(0, this, [this] {
        m_log->setMinimumHeight(2 * m_log->fontMetrics().lineSpacing() + 2 * m_log->frameWidth()
                                + 2 * int(m_log->document()->documentMargin()));
    });
}
