#include "guardcrewplugin.h"

#include <QDateTime>
#include <QDockWidget>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QtDebug>

#include "qmltreemodel/qmltreeproxymodel.h"

namespace {

const char *const Tag = "[GuardCrewPlugin]";
enum Column { ObjectColumn, AlarmColumn, CrewColumn, TimeColumn };

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

GuardCrewReply::GuardCrewReply(GuardCrewPlugin *plugin, int row,
                               std::function<void(int, int, const QVariantList &)> done)
    : QObject(plugin)
    , m_row(row)
    , m_done(std::move(done))
{
}

void GuardCrewReply::answered(int errorCode, const QVariantList &rows)
{
    m_done(m_row, errorCode, rows);
    deleteLater();
}

GuardCrewPlugin::GuardCrewPlugin() = default;

GuardCrewPlugin::~GuardCrewPlugin()
{
    // The dock lives in the main window; it goes with the plug-in.
    delete m_dock;
}

void GuardCrewPlugin::setDockWidget(QDockWidget *) {}
void GuardCrewPlugin::setMainWindow(QMainWindow *window) { m_window = window; }

void GuardCrewPlugin::setContext(WebSocketClient *client, const QString &, UserAccount *, CommonData *)
{
    // The connection is reached only through its meta-object: the plug-in
    // links none of the program's code.
    m_client = reinterpret_cast<QObject *>(client);
}

void GuardCrewPlugin::setDevicesModel(QmlTreeProxyModel *model) { m_devices = model; }
void GuardCrewPlugin::setEventsModel(QmlTreeProxyModel *) {}
void GuardCrewPlugin::setNoticesInterface(NoticesInterface *) {}
void GuardCrewPlugin::setStatusButton(QPushButton *button, int) { m_button = button; }
void GuardCrewPlugin::setSettings(QSettings *) {}
void GuardCrewPlugin::setWebScriptsManager(AbstractWebScriptsManager *) {}

void GuardCrewPlugin::init()
{
    m_dock = new QDockWidget(QStringLiteral("Задачи экипажей"), m_window);
    m_dock->setObjectName(QStringLiteral("guardCrewDock"));
    m_table = new QTableWidget(0, 4, m_dock);
    m_table->setObjectName(QStringLiteral("guardCrewTasks"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Объект"), QStringLiteral("Тревога"), QStringLiteral("Экипаж"), QStringLiteral("Время")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_dock->setWidget(m_table);
    if (m_window)
        m_window->addDockWidget(Qt::RightDockWidgetArea, m_dock);
    m_dock->hide();
    if (m_button)
        connect(m_button, &QPushButton::toggled, this, &GuardCrewPlugin::onWidgetToggled);
    // Closed by its own button, the dock unticks the status button.
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (m_button && !visible && m_dock && m_dock->isHidden())
            m_button->setChecked(false);
    });
}

void GuardCrewPlugin::onWidgetToggled(bool toggled)
{
    if (m_dock)
        m_dock->setVisible(toggled);
    AbstractWidgetPlugin::onWidgetToggled(toggled);
}

QJsonObject GuardCrewPlugin::pluginInfo()
{
    return QJsonObject{{QStringLiteral("name"), name()},
                       {QStringLiteral("server"), QJsonObject{{QStringLiteral("plugins"), QJsonArray{id()}}}}};
}

QString GuardCrewPlugin::id() { return QStringLiteral("mod_lgs"); }
QString GuardCrewPlugin::title() { return QStringLiteral("Экипажи"); }
QString GuardCrewPlugin::name() { return QStringLiteral("Экипажи ГБР"); }
QString GuardCrewPlugin::toolTip() { return QStringLiteral("Задачи экипажей ГБР"); }
QString GuardCrewPlugin::ifaceVersion() { return QStringLiteral("2.4"); }
QString GuardCrewPlugin::version() { return QStringLiteral("1.0"); }

QIcon GuardCrewPlugin::icon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1e, 0x88, 0xe5));
    painter.drawRoundedRect(1, 4, 14, 9, 2, 2);
    painter.setBrush(QColor(0xe5, 0x39, 0x35));
    painter.drawRect(6, 1, 4, 3);
    painter.end();
    return QIcon(pixmap);
}

QVariant GuardCrewPlugin::execute(const QString &command, const QVariant &args)
{
    if (command == QLatin1String("alarmTask"))
        return takeTask(args);
    if (command == QLatin1String("dockVisible"))
        return m_dock && !m_dock->isHidden();
    if (command == QLatin1String("tasks") && m_table) {
        QVariantList rows;
        for (int row = 0; row < m_table->rowCount(); ++row) {
            QStringList texts;
            for (int column = 0; column < m_table->columnCount(); ++column)
                texts << m_table->item(row, column)->text();
            rows.append(texts);
        }
        return rows;
    }
    return QVariant();
}

QString GuardCrewPlugin::deviceName(int idDev) const
{
    QAbstractItemModel *model = m_devices.data();
    if (model) {
        const int tagRole = model->roleNames().key("tag", -1);
        const int jsonRole = model->roleNames().key("jsonObject", -1);
        const QModelIndexList found =
            tagRole < 0 ? QModelIndexList() : model->match(model->index(0, 0), tagRole, idDev, 1, Qt::MatchExactly);
        if (!found.isEmpty()) {
            const QString name = found.first().data(Qt::DisplayRole).toString();
            if (!name.isEmpty())
                return name;
            if (jsonRole >= 0) {
                const QString fromJson =
                    found.first().data(jsonRole).toJsonObject().value(QStringLiteral("name")).toString();
                if (!fromJson.isEmpty())
                    return fromJson;
            }
        }
    }
    return QStringLiteral("#%1").arg(idDev);
}

bool GuardCrewPlugin::takeTask(const QVariant &args)
{
    const QJsonObject task = args.toJsonObject();
    const int guard = task.value(QStringLiteral("guardIdDev")).toInt();
    const QJsonValue targetValue = task.value(QStringLiteral("targetIdDev"));
    const int target = targetValue.isString() ? targetValue.toString().toInt() : targetValue.toInt();
    if (!m_table || guard <= 0 || target <= 0) {
        qWarning() << Tag << "alarmTask without a crew or an object:" << task;
        return false;
    }
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QStringList texts{deviceName(target), QStringLiteral("Ждите..."), deviceName(guard),
                            timeText(QDateTime::currentDateTime())};
    for (int column = 0; column < texts.size(); ++column)
        m_table->setItem(row, column, new QTableWidgetItem(texts.at(column)));
    m_table->scrollToBottom();
    fitColumns();
    if (m_button)
        m_button->setChecked(true);
    else if (m_dock)
        m_dock->show();
    qInfo() << Tag << "task: crew" << guard << "to the alarm of" << target;

    auto *reply = new GuardCrewReply(this, row, [this](int r, int errorCode, const QVariantList &rows) {
        confirm(r, errorCode, rows);
    });
    const bool sent = m_client
        && QMetaObject::invokeMethod(m_client, "callNamed", Q_ARG(QString, QStringLiteral("mod_lgs.set_alarm_task")),
                                     Q_ARG(QVariantList, (QVariantList{guard, target})), Q_ARG(QObject *, reply),
                                     Q_ARG(QByteArray, QByteArrayLiteral("answered")));
    if (!sent) {
        delete reply;
        confirm(row, -1, {});
    }
    return true;
}

void GuardCrewPlugin::confirm(int row, int errorCode, const QVariantList &rows)
{
    if (!m_table || row >= m_table->rowCount())
        return;
    const QVariantList cells = rows.value(0).toList();
    if (errorCode != 0 || cells.size() < 6) {
        qWarning() << Tag << "the server did not take the task of row" << row << "error" << errorCode;
        m_table->item(row, AlarmColumn)->setText(QStringLiteral("Не принято сервером"));
        m_table->item(row, AlarmColumn)->setForeground(QColor(0xc6, 0x28, 0x28));
        fitColumns();
        return;
    }
    const QString alarm = cells.at(2).toString();
    m_table->item(row, ObjectColumn)->setText(cells.at(1).toString());
    m_table->item(row, AlarmColumn)->setText(alarm.isEmpty() ? QStringLiteral("Нет активной тревоги") : alarm);
    m_table->item(row, CrewColumn)->setText(cells.at(4).toString());
    m_table->item(row, TimeColumn)->setText(timeText(QDateTime::fromSecsSinceEpoch(cells.at(5).toLongLong())));
    fitColumns();
}

void GuardCrewPlugin::fitColumns()
{
    m_table->resizeColumnsToContents();
    int width = 2 * m_table->frameWidth() + m_table->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < m_table->columnCount(); ++column)
        width += m_table->columnWidth(column);
    // A very long name is elided rather than widening the window without end.
    m_table->setMinimumWidth(qMin(width, 720));
}
