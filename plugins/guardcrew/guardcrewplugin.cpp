/*
 * Keeps a dock with a table of the crews sent to alarmed objects, in step with the list the server
 * holds. Commands come in through execute; a new task goes from takeTask through askToSend and the
 * operator's answer to sendTask, and server calls leave through callServer and come back to a
 * callback. m_tasks and the table run in parallel, entry i belonging to row i, so rows are added
 * and removed in both together. Answers about one task find it by its id, since rows move. init
 * uses the window, button and settings, so they are set before it.
 */
#include "guardcrewplugin.h"

#include "columnshare.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QDateTime>
#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include "qmltreemodel/qmltreeproxymodel.h"

namespace {

const char *const Tag = "[GuardCrewPlugin]";
// Whether the dock was open when the operator last left it (options.ini).
const char *const DockShownKey = "GuardCrew/TasksShown";
// The order is repeated in the header labels, in the texts of sendTask, in the lists of
// columnWidths and in the 4 of TaskTable's constructor; a new column has to go into all of them.
enum Column { ObjectColumn, AlarmColumn, CrewColumn, TimeColumn };

// columnWidths measures a sample moment through this same function, so a changed format also
// changes the room kept for a time.
QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// The tasks' table asks for the width it is given (room for ordinary
// entries), whatever its rows hold.
class TaskTable : public QTableWidget
{
public:
    explicit TaskTable(QWidget *parent)
        : QTableWidget(0, 4, parent)
    {
    }
    QSize sizeHint() const override
    {
        QSize hint = QTableWidget::sizeHint();
        // Only ever widens the table's own hint: while widthHint is 0 the base class decides
        // alone.
        hint.setWidth(qMax(hint.width(), widthHint));
        return hint;
    }
    int widthHint = 0;
};

} // namespace

// Holds the callback of one server call. As a child of the plug-in it is destroyed with it, so a
// callback that captured the plug-in cannot outlive it; a reply that gets no answer stays until
// then.
GuardCrewReply::GuardCrewReply(QObject *parent, std::function<void(int, const QVariantList &, const QString &)> done)
    : QObject(parent)
    , m_done(std::move(done))
{
}

// Called by its name, which callServer hands over as text, so renaming it here means renaming it
// there. Deletion is deferred because the caller may still be using the object when this returns.
void GuardCrewReply::answered(int errorCode, const QVariantList &rows, const QString &errorText)
{
    m_done(errorCode, rows, errorText);
    deleteLater();
}

GuardCrewPlugin::GuardCrewPlugin() = default;

GuardCrewPlugin::~GuardCrewPlugin()
{
    // The dock lives in the main window; it goes with the plug-in.
    delete m_dock;
}

void GuardCrewPlugin::setDockWidget(QDockWidget *) {}
// Stored for init, which makes the window the dock's parent and docks it there; a window set later
// would not move the dock.
void GuardCrewPlugin::setMainWindow(QMainWindow *window) { m_window = window; }

void GuardCrewPlugin::setContext(WebSocketClient *client, const QString &, UserAccount *, CommonData *)
{
    // The connection is reached only through its meta-object: the plug-in
    // links none of the program's code.
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    // The cast leaves the address as it is, so it relies on QObject being the first base of
    // WebSocketClient.
    m_client = reinterpret_cast<QObject *>(client);
    if (m_client)
        connect(m_client, SIGNAL(authChanged()), this, SLOT(onAuthChanged()));
}

void GuardCrewPlugin::onAuthChanged()
{
    // A check of the server's tasks in flight was answered with the failure
    // of the connection, if at all.
    m_checking = false;
    // Stays false without a connection or when the call cannot be made, so the server is then not
    // asked. Logging out leaves the listed tasks as they are.
    bool authorized = false;
    if (m_client)
        QMetaObject::invokeMethod(m_client, "isAuth", Q_RETURN_ARG(bool, authorized));
    if (authorized)
        readServerTasks();
}

void GuardCrewPlugin::setDevicesModel(QmlTreeProxyModel *model) { m_devices = model; }
void GuardCrewPlugin::setEventsModel(QmlTreeProxyModel *) {}
void GuardCrewPlugin::setNoticesInterface(NoticesInterface *) {}
void GuardCrewPlugin::setStatusButton(QPushButton *button, int) { m_button = button; }
void GuardCrewPlugin::setSettings(QSettings *settings) { m_settings = settings; }
void GuardCrewPlugin::setWebScriptsManager(AbstractWebScriptsManager *) {}

// Builds the widgets first and wires them after. The table has to exist before onAuthChanged is
// called, or the server's tasks would not be asked for, and the stored open state is read last,
// when the button and the dock already follow each other.
void GuardCrewPlugin::init()
{
    m_dock = new QDockWidget(QStringLiteral("Задачи экипажей"), m_window);
    m_dock->setObjectName(QStringLiteral("guardCrewDock"));
    auto *page = new QWidget(m_dock);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    auto *table = new TaskTable(page);
    m_table = table;
    m_table->setObjectName(QStringLiteral("guardCrewTasks"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Объект"), QStringLiteral("Тревога"), QStringLiteral("Экипаж"), QStringLiteral("Время")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    // A name longer than its column has room for goes on over more lines
    // rather than being cut: each row as tall as its texts need.
    m_table->setWordWrap(true);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);
    // The table asks for room for an ordinary entry in every column and
    // needs room for the headings and a whole time; neither follows the
    // rows, so neither does the dock's width: the columns share the width
    // the dock has, a long text elided.
    m_table->ensurePolished();
    // The ordinary widths are a wish, the least ones a hard minimum below which the table cannot
    // be squeezed. Both are measured with the table's font and style, which are settled only once
    // it is polished.
    table->widthHint = tableWidth(columnWidths(true));
    m_table->setMinimumWidth(tableWidth(columnWidths(false)));
    // The viewport is watched rather than the table, because a vertical scroll bar that comes or
    // goes changes the width left for columns without resizing the table.
    m_table->viewport()->installEventFilter(this);
    fitColumns();
    m_removeButton = new QPushButton(QStringLiteral("Снять задачу"), page);
    m_removeButton->setObjectName(QStringLiteral("guardCrewRemove"));
    m_removeButton->setToolTip(QStringLiteral("Снять задачу с экипажа (Delete)"));
    m_removeButton->setEnabled(false);
    m_status = new QLabel(page);
    m_status->setObjectName(QStringLiteral("guardCrewStatus"));
    m_status->setWordWrap(true);
    // removed puts crew and object names into this text; as plain text they cannot be read as
    // markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setStyleSheet(QStringLiteral("color: #6d4c00;"));
    m_status->hide();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_removeButton, 0, Qt::AlignRight | Qt::AlignTop);
    layout->addLayout(bottom);
    m_dock->setWidget(page);
    // The same command from the keyboard and the table's context menu.
    auto *remove = new QAction(QStringLiteral("Снять задачу"), m_table);
    remove->setShortcut(QKeySequence::Delete);
    // Delete acts only while the table itself has the focus, so the key keeps its meaning in the
    // window's other widgets.
    remove->setShortcutContext(Qt::WidgetShortcut);
    m_table->addAction(remove);
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(remove, &QAction::triggered, this, &GuardCrewPlugin::removeSelectedTask);
    connect(m_removeButton, &QPushButton::clicked, this, &GuardCrewPlugin::removeSelectedTask);
    // Already logged in (the plug-in came late): the server's tasks now.
    onAuthChanged();
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        m_removeButton->setEnabled(!m_table->selectedItems().isEmpty());
    });
    if (m_window)
        m_window->addDockWidget(Qt::RightDockWidgetArea, m_dock);
    // Hidden before the connections below are made: otherwise this hiding could reach
    // rememberShown and overwrite the stored state before it is read at the end.
    m_dock->hide();
    if (m_button)
        connect(m_button, &QPushButton::toggled, this, &GuardCrewPlugin::onWidgetToggled);
    // Closed by its own button or opened from the window's menu of docks,
    // the dock ticks the status button as it is, and stores that. (A window
    // that closes hides its docks without hiding them itself: the dock
    // stays as the operator left it.)
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this] {
        if (!m_dock)
            return;
        // isHidden is asked instead of taking the signal's own value, because visibilityChanged
        // also reports a dock covered by another tab, which the operator has not closed.
        const bool shown = !m_dock->isHidden();
        if (m_button)
            m_button->setChecked(shown);
        else
            rememberShown(shown);
    });
    // Open as the operator left it when the program last ran.
    if (m_settings && m_settings->value(QLatin1String(DockShownKey), false).toBool())
        showDock();
}

// Showing the dock from here brings visibilityChanged, whose handler sets the button to the state
// it already has. setChecked emits toggled only on a change, so button and dock do not call each
// other endlessly.
void GuardCrewPlugin::onWidgetToggled(bool toggled)
{
    if (m_dock)
        m_dock->setVisible(toggled);
    rememberShown(toggled);
    AbstractWidgetPlugin::onWidgetToggled(toggled);
}

// Goes through the button when there is one, so that dock, button and stored state change
// together. An already checked button makes this do nothing, which relies on the visibilityChanged
// handler keeping the button equal to the dock.
void GuardCrewPlugin::showDock()
{
    if (m_button) {
        m_button->setChecked(true);
    } else if (m_dock) {
        m_dock->show();
        rememberShown(true);
    }
}

void GuardCrewPlugin::rememberShown(bool shown)
{
    // One change can arrive here twice, for instance from showDock and from the visibilityChanged
    // handler when there is no button, so only a differing value is written. A missing key counts
    // as closed.
    if (m_settings && m_settings->value(QLatin1String(DockShownKey), false).toBool() != shown)
        m_settings->setValue(QLatin1String(DockShownKey), shown);
}

QJsonObject GuardCrewPlugin::pluginInfo()
{
    return QJsonObject{{QStringLiteral("name"), name()},
                       {QStringLiteral("server"), QJsonObject{{QStringLiteral("plugins"), QJsonArray{id()}}}}};
}

// pluginInfo lists this among the server's plug-ins, and the calls made through callServer carry
// the same prefix, as in mod_lgs.set_alarm_task; the two have to stay equal.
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
    // Ended by hand, since the painter would otherwise hold the pixmap until the function returns,
    // after the icon has taken it.
    painter.end();
    return QIcon(pixmap);
}

// alarmTask and alarmEnded change something and return whether the pick was taken up and how many
// rows went; the other commands only read. An unknown command, or tasks asked before init, gives
// an invalid QVariant.
QVariant GuardCrewPlugin::execute(const QString &command, const QVariant &args)
{
    if (command == QLatin1String("alarmTask"))
        return takeTask(args);
    if (command == QLatin1String("alarmEnded"))
        return endAlarm(args);
    if (command == QLatin1String("dockVisible"))
        return m_dock && !m_dock->isHidden();
    if (command == QLatin1String("status"))
        return m_status && !m_status->isHidden() ? m_status->text() : QString();
    if (command == QLatin1String("tasks") && m_table) {
        QVariantList rows;
        for (int row = 0; row < m_table->rowCount(); ++row) {
            QStringList texts;
            // Cells are read without a null check: sendTask and takeServerTasks give a new row an
            // item in each column right after inserting it.
            for (int column = 0; column < m_table->columnCount(); ++column)
                texts << m_table->item(row, column)->text();
            rows.append(texts);
        }
        return rows;
    }
    return QVariant();
}

// Tries the display text, then the name in the object's JSON, and falls back to the number, so 17
// without a name becomes "#17". The result is therefore never empty and can go straight into a
// question.
QString GuardCrewPlugin::deviceName(int idDev) const
{
    // The list's own rows: the view hides the objects of collapsed groups.
    QAbstractItemModel *model = m_devices.data();
    if (auto *proxy = qobject_cast<QAbstractProxyModel *>(model); proxy && proxy->sourceModel())
        model = proxy->sourceModel();
    if (model) {
        // The roles are looked up by name, with -1 for a model that lacks them. Without the tag
        // role no search is made. The match does not descend into children, so the objects have to
        // be top-level rows of the source model.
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

namespace {

// Takes an id sent as a number or as text: 42 and "42" both give 42. Anything unreadable gives 0,
// which takeTask rejects and which matches no task in endAlarm, as listed targets are above 0.
int idOf(const QJsonValue &value)
{
    return value.isString() ? value.toString().toInt() : value.toInt();
}

} // namespace

// Shows at most one box at a time and returns null while another is open, so callers have to check
// the result. The box deletes itself on closing; the pointer is good until its finished handlers
// have run.
QMessageBox *GuardCrewPlugin::openBox(int icon, const QString &title, const QString &text, bool question)
{
    if (m_box)
        return nullptr;
    QWidget *parent = m_window ? static_cast<QWidget *>(m_window) : m_dock.data();
    auto *box = new QMessageBox(QMessageBox::Icon(icon), title, text,
                                question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    box->setObjectName(question ? QStringLiteral("guardCrewQuestion") : QStringLiteral("guardCrewMessage"));
    // Object names come from the server: shown as text.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Enter pressed without reading must not send or take back a crew.
    if (question)
        box->setDefaultButton(QMessageBox::No);
    m_box = box;
    // Answered, the box makes room for the next one before its answer is acted on.
    connect(box, &QMessageBox::finished, this, [this] { m_box = nullptr; });
    // open returns at once, and the caller connects its own finished handler afterwards. Qt runs
    // handlers in the order they were connected, so m_box is already clear when the caller's
    // handler runs, and that one may open a further box.
    box->open();
    return box;
}

// Returns true when the pick leads to a question, a notice or a check with the server, not when a
// crew has been sent: that is settled later by the operator. False means the pick was dropped.
bool GuardCrewPlugin::takeTask(const QVariant &args)
{
    const QJsonObject task = args.toJsonObject();
    const int guard = task.value(QStringLiteral("guardIdDev")).toInt();
    const int target = idOf(task.value(QStringLiteral("targetIdDev")));
    if (!m_table || guard <= 0 || target <= 0) {
        qWarning() << Tag << "alarmTask without a crew or an object:" << task;
        return false;
    }
    // A running check ends in a box of its own, so it blocks a second pick just as an open box
    // does.
    if (m_box || m_checking) {
        qInfo() << Tag << "a question is open; the pick of crew" << guard << "is dropped";
        return false;
    }
    bool listed = false;
    // Only a task the server has confirmed can be out of date in this way. One still being sent or
    // taken back waits for its own answer, and a refused one may simply be sent again.
    for (const Task &t : qAsConst(m_tasks)) {
        if (t.target == target && t.guard == guard && t.state == Task::Taken)
            listed = true;
    }
    if (!listed)
        return askToSend(target, guard);
    // The list may be behind the server (its alarm ended and a new one came
    // before the list heard of it): what the server holds decides.
    m_checking = true;
    // By the time askToSend runs, takeServerTasks has dropped the pair if the server no longer
    // holds it, so the operator gets the question; if it is still held, the notice. After an error
    // the list is unchanged and decides as it stands. m_checking is set before the call, so even
    // an answer given within the call clears it.
    const bool sent = callServer(QStringLiteral("mod_lgs.get_alarm_tasks"), {},
                                 [this, target, guard](int errorCode, const QVariantList &rows, const QString &errorText) {
                                     m_checking = false;
                                     takeServerTasks(errorCode, rows, errorText);
                                     askToSend(target, guard);
                                 });
    // No answer will come, so the flag is cleared here and the local list decides.
    if (!sent) {
        m_checking = false;
        askToSend(target, guard);
    }
    return true;
}

// Ends in one of three ways: a notice that this crew already has this alarm, a question, or false
// when another box is open. Refused tasks count neither as sent nor as keeping the crew busy
// elsewhere.
bool GuardCrewPlugin::askToSend(int target, int guard)
{
    const QString crew = deviceName(guard);
    const QString object = deviceName(target);
    for (const Task &t : qAsConst(m_tasks)) {
        if (t.target == target && t.guard == guard && t.state != Task::Refused) {
            // One crew is sent to one alarm once: a second pick only says so.
            qInfo() << Tag << "crew" << guard << "is already on the alarm of" << target;
            openBox(QMessageBox::Information, QStringLiteral("Экипаж уже направлен"),
                    QStringLiteral("Экипаж «%1» уже направлен на тревогу по объекту «%2».").arg(crew, object), false);
            return true;
        }
    }
    // A crew on another alarm leaves it, or splits its time: the operator
    // decides knowing which alarm it is on.
    QStringList elsewhere;
    for (const Task &t : qAsConst(m_tasks)) {
        const QString other = QStringLiteral("«%1»").arg(deviceName(t.target));
        // Compared by the shown name, so two objects with the same name are listed once.
        if (t.guard == guard && t.target != target && t.state != Task::Refused && !elsewhere.contains(other))
            elsewhere.append(other);
    }
    QString text = QStringLiteral("Направить экипаж «%1» на тревогу по объекту «%2»?").arg(crew, object);
    if (!elsewhere.isEmpty()) {
        const QString busy = elsewhere.size() == 1
            ? QStringLiteral("Экипаж «%1» уже направлен на тревогу по объекту %2.").arg(crew, elsewhere.first())
            : QStringLiteral("Экипаж «%1» уже направлен на тревоги по объектам %2.")
                  .arg(crew, elsewhere.join(QStringLiteral(", ")));
        text = busy + QLatin1Char('\n') + text;
    }
    QMessageBox *question = openBox(QMessageBox::Question, QStringLiteral("Отправка экипажа"), text, true);
    if (!question) {
        qInfo() << Tag << "a question is open; the pick of crew" << guard << "is dropped";
        return false;
    }
    // Anything but Yes, closing the box included, sends nothing. Both ids are captured by value,
    // as the list may change while the question is open.
    connect(question, &QMessageBox::finished, this, [this, question, target, guard](int) {
        if (question->clickedButton() == question->button(QMessageBox::Yes))
            sendTask(target, guard);
    });
    return true;
}

// A target and guard pair has at most one entry. The list is searched again because the server's
// answer may have added the pair while the question was open; then nothing is sent. Only a refused
// entry is reused.
void GuardCrewPlugin::sendTask(int target, int guard)
{
    int row = -1;
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks.at(i).target == target && m_tasks.at(i).guard == guard) {
            if (m_tasks.at(i).state != Task::Refused)
                return;
            row = i;
        }
    }
    const QStringList texts{deviceName(target), QStringLiteral("Ждите..."), deviceName(guard),
                            timeText(QDateTime::currentDateTime())};
    if (row < 0) {
        // Appended at the end of both the table and m_tasks, which keeps their indexes equal.
        row = m_table->rowCount();
        m_table->insertRow(row);
        for (int column = 0; column < texts.size(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem);
        Task task;
        task.target = target;
        task.guard = guard;
        m_tasks.append(task);
    }
    Task &task = m_tasks[row];
    // A refused task sent again keeps its row and gets a new number, so that
    // a late answer to the first try is not taken for the second.
    task.id = m_nextTaskId++;
    task.state = Task::Sending;
    for (int column = 0; column < texts.size(); ++column) {
        QTableWidgetItem *item = m_table->item(row, column);
        item->setText(texts.at(column));
        // Clears the tooltip and the red that confirm gave to a refused row; an empty foreground
        // brings back the normal text colour.
        item->setToolTip(QString());
        item->setData(Qt::ForegroundRole, QVariant());
    }
    m_table->scrollToItem(m_table->item(row, 0));
    fitColumns();
    showDock();
    qInfo() << Tag << "task: crew" << guard << "to the alarm of" << target;

    // The row cannot serve for the answer: if row 0 goes while this task is in row 2, the task
    // moves to row 1, but its id stays.
    const int id = task.id;
    tell(QString());
    // The crew comes first in the arguments, whereas in the server's rows the object's id is cell
    // 0 and the crew's is cell 3.
    const bool sent = callServer(QStringLiteral("mod_lgs.set_alarm_task"), {guard, target},
                                 [this, id](int errorCode, const QVariantList &rows, const QString &errorText) {
                                     confirm(id, errorCode, rows, errorText);
                                 });
    // A call that could not be made takes the same path as a refusal, so the row stays and the
    // task can be sent again.
    if (!sent)
        confirm(id, -1, {}, QStringLiteral("Нет связи с сервером"));
}

// Returns whether the call was made. On true, done runs once the connection calls answered on the
// reply; on false it is dropped without being run, and the caller has to deal with the failure
// itself. Method name and argument types are matched at run time, so a mismatch shows up only as
// false.
bool GuardCrewPlugin::callServer(const QString &name, const QVariantList &arguments,
                                 std::function<void(int, const QVariantList &, const QString &)> done)
{
    auto *reply = new GuardCrewReply(this, std::move(done));
    // The connection is reached only through its meta-object: the plug-in
    // links none of the program's code.
    const bool sent = m_client
        && QMetaObject::invokeMethod(m_client, "callNamed", Q_ARG(QString, name), Q_ARG(QVariantList, arguments),
                                     Q_ARG(QObject *, reply), Q_ARG(QByteArray, QByteArrayLiteral("answered")));
    // The method was not run, so nobody else has the reply and it can be deleted at once.
    if (!sent)
        delete reply;
    return sent;
}

int GuardCrewPlugin::rowOf(int taskId) const
{
    for (int row = 0; row < m_tasks.size(); ++row) {
        if (m_tasks.at(row).id == taskId)
            return row;
    }
    return -1;
}

void GuardCrewPlugin::confirm(int taskId, int errorCode, const QVariantList &rows, const QString &errorText)
{
    const int row = rowOf(taskId);
    // The task was taken away meanwhile (its alarm ended).
    if (!m_table || row < 0)
        return;
    Task &task = m_tasks[row];
    const QVariantList cells = rows.value(0).toList();
    // An answer without an error but with fewer than six cells, or with no row at all, is also a
    // refusal: fillRow reads up to index 5 without checking.
    if (errorCode != 0 || cells.size() < 6) {
        qWarning() << Tag << "the server did not take the task of crew" << task.guard << "to" << task.target
                   << "error" << errorCode << errorText;
        task.state = Task::Refused;
        QTableWidgetItem *alarm = m_table->item(row, AlarmColumn);
        alarm->setText(QStringLiteral("Не принято сервером"));
        alarm->setToolTip(errorText.isEmpty() ? QStringLiteral("Сервер не ответил на задачу") : errorText);
        alarm->setForeground(QColor(0xc6, 0x28, 0x28));
        fitColumns();
        return;
    }
    task.state = Task::Taken;
    fillRow(row, cells);
    fitColumns();
}

// Expects at least six cells, which both callers check: object id, object name, alarm text, crew
// id, crew name and the time in seconds since the epoch, shown in local time. The names replace
// those sendTask took from the device list.
void GuardCrewPlugin::fillRow(int row, const QVariantList &cells)
{
    const QString alarm = cells.at(2).toString();
    m_table->item(row, ObjectColumn)->setText(cells.at(1).toString());
    m_table->item(row, AlarmColumn)->setText(alarm.isEmpty() ? QStringLiteral("Нет активной тревоги") : alarm);
    m_table->item(row, CrewColumn)->setText(cells.at(4).toString());
    m_table->item(row, TimeColumn)->setText(timeText(QDateTime::fromSecsSinceEpoch(cells.at(5).toLongLong())));
    for (int column = 0; column < m_table->columnCount(); ++column) {
        m_table->item(row, column)->setToolTip(QString());
        m_table->item(row, column)->setData(Qt::ForegroundRole, QVariant());
    }
}

void GuardCrewPlugin::readServerTasks()
{
    // A login before init has no table to fill; init calls onAuthChanged again once the table is
    // there.
    if (!m_table)
        return;
    const bool sent = callServer(QStringLiteral("mod_lgs.get_alarm_tasks"), {},
                                 [this](int errorCode, const QVariantList &rows, const QString &errorText) {
                                     takeServerTasks(errorCode, rows, errorText);
                                 });
    if (!sent)
        qWarning() << Tag << "the server's tasks could not be asked for";
}

// Brings the list in line with the server's. Say the list has object 3 with crew 7 taken, 4 with 8
// refused and 5 with 9 being sent, and the server holds 3 with 7 and 6 with 7: the first is
// refreshed, 6 with 7 is added, 4 with 8 goes and 5 with 9 stays.
void GuardCrewPlugin::takeServerTasks(int errorCode, const QVariantList &rows, const QString &errorText)
{
    if (!m_table)
        return;
    if (errorCode != 0) {
        // The list stays as it is; the next login asks again.
        qWarning() << Tag << "the server's tasks were not read:" << errorCode << errorText;
        return;
    }
    QList<QPair<int, int>> held;
    bool changed = false;
    for (const QVariant &value : rows) {
        const QVariantList cells = value.toList();
        const int target = cells.value(0).toInt();
        const int guard = cells.value(3).toInt();
        // value gives 0 for a missing cell, so a short row can be read before its size is checked.
        if (cells.size() < 6 || target <= 0 || guard <= 0) {
            qWarning() << Tag << "a task row of the server was not understood:" << cells;
            continue;
        }
        held.append({target, guard});
        int row = -1;
        for (int i = 0; i < m_tasks.size(); ++i) {
            if (m_tasks.at(i).target == target && m_tasks.at(i).guard == guard)
                row = i;
        }
        if (row < 0) {
            row = m_table->rowCount();
            m_table->insertRow(row);
            for (int column = 0; column < m_table->columnCount(); ++column)
                m_table->setItem(row, column, new QTableWidgetItem);
            Task task;
            task.id = m_nextTaskId++;
            task.target = target;
            task.guard = guard;
            m_tasks.append(task);
            changed = true;
        } else if (m_tasks.at(row).state == Task::Sending || m_tasks.at(row).state == Task::Removing) {
            // Its own answer is on the way.
            continue;
        }
        // A refused task that the server does hold becomes a taken one here, and fillRow removes
        // its red.
        m_tasks[row].state = Task::Taken;
        fillRow(row, cells);
        changed = true;
    }
    // What the server does not hold is not a task (still on their way: they wait for their answers).
    int gone = 0;
    // Runs from the end so that a removal does not shift the rows still to be looked at. task
    // refers into m_tasks and must not be used after removeRow.
    for (int row = m_tasks.size() - 1; row >= 0; --row) {
        const Task &task = m_tasks.at(row);
        if ((task.state == Task::Taken || task.state == Task::Refused) && !held.contains({task.target, task.guard})) {
            removeRow(row);
            ++gone;
        }
    }
    qInfo() << Tag << "the server holds" << held.size() << "tasks;" << gone << "others left the list";
    if (gone > 0)
        tell(gone == 1 ? QStringLiteral("Задача, которой нет на сервере, убрана из списка.")
                       : QStringLiteral("Задачи, которых нет на сервере, убраны из списка: %1.").arg(gone));
    // The dock keeps its width while its rows stay as they were.
    if (changed)
        fitColumns();
}

// The line under the table holds one message at a time; an empty text hides it, which is how a new
// or finished command clears the previous message.
void GuardCrewPlugin::tell(const QString &text)
{
    if (!m_status)
        return;
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

// Removes the object's tasks in whatever state they are and does not call the server. Answers
// still on their way then find no row for their id and are ignored.
int GuardCrewPlugin::endAlarm(const QVariant &args)
{
    const int target = idOf(args.toJsonObject().value(QStringLiteral("targetIdDev")));
    int removedRows = 0;
    for (int row = m_tasks.size() - 1; row >= 0; --row) {
        if (m_tasks.at(row).target == target) {
            removeRow(row);
            ++removedRows;
        }
    }
    if (removedRows > 0)
        qInfo() << Tag << "the alarm of" << target << "ended; its tasks are gone:" << removedRows;
    return removedRows;
}

// Takes the entry out of both lists; removing from one alone would make the rows below point at
// the wrong tasks. The button is set by hand, so it does not depend on the removal announcing a
// changed selection.
void GuardCrewPlugin::removeRow(int row)
{
    m_tasks.removeAt(row);
    m_table->removeRow(row);
    m_removeButton->setEnabled(!m_table->selectedItems().isEmpty());
    fitColumns();
}

void GuardCrewPlugin::removeSelectedTask()
{
    const QList<QTableWidgetItem *> selected = m_table ? m_table->selectedItems() : QList<QTableWidgetItem *>();
    if (selected.isEmpty())
        return;
    // Whole rows are selected, one at a time, so the first item's row is the selected task.
    const int row = selected.first()->row();
    const Task task = m_tasks.value(row);
    if (task.state == Task::Refused) {
        // The server never had it.
        removeRow(row);
        return;
    }
    // A task still being sent or already being taken back has an answer pending; a second command
    // would cross with it.
    if (task.state != Task::Taken)
        return;
    QMessageBox *question = openBox(QMessageBox::Question, QStringLiteral("Снятие задачи"),
                                    QStringLiteral("Снять задачу с экипажа «%1» по тревоге объекта «%2»?")
                                        .arg(m_table->item(row, CrewColumn)->text(),
                                             m_table->item(row, ObjectColumn)->text()),
                                    true);
    if (!question)
        return;
    const int id = task.id;
    connect(question, &QMessageBox::finished, this, [this, question, id](int) {
        const int current = rowOf(id);
        // The state is checked again after the answer: while the box was open the alarm may have
        // ended, which leaves no row, or the row may have moved.
        if (question->clickedButton() != question->button(QMessageBox::Yes) || current < 0
            || m_tasks.at(current).state != Task::Taken)
            return;
        Task &t = m_tasks[current];
        t.state = Task::Removing;
        QTableWidgetItem *alarm = m_table->item(current, AlarmColumn);
        // Keeps the alarm text for removed to put back if the server refuses. takeServerTasks
        // skips rows in this state, so the stored text is not overtaken meanwhile.
        alarm->setData(Qt::UserRole, alarm->text());
        alarm->setText(QStringLiteral("Снимается..."));
        const bool sent = callServer(QStringLiteral("mod_lgs.del_alarm_task"), {t.guard, t.target},
                                     [this, id](int errorCode, const QVariantList &rows, const QString &errorText) {
                                         removed(id, errorCode, rows, errorText);
                                     });
        if (!sent)
            removed(id, -1, {}, QStringLiteral("Нет связи с сервером"));
    });
}

// Handles the end of a removal: on success the row goes, on failure the task returns to the state
// it had before.
void GuardCrewPlugin::removed(int taskId, int errorCode, const QVariantList &rows, const QString &errorText)
{
    const int row = rowOf(taskId);
    if (!m_table || row < 0)
        return;
    if (errorCode == 0) {
        const Task task = m_tasks.at(row);
        // The answer's first cell says whether the server had the task; a
        // server that answers nothing took it back.
        const QVariantList cells = rows.value(0).toList();
        // An empty answer and a first cell of 1 both mean the task was taken back; a first cell of
        // 0 means the server had none, and the operator is told so.
        const bool known = cells.isEmpty() || cells.first().toInt() != 0;
        // Both names are read before the row goes, because the message below needs them.
        const QString crew = m_table->item(row, CrewColumn)->text();
        const QString object = m_table->item(row, ObjectColumn)->text();
        removeRow(row);
        if (known) {
            qInfo() << Tag << "task of crew" << task.guard << "to" << task.target << "taken back";
            tell(QString());
        } else {
            qInfo() << Tag << "the server had no task of crew" << task.guard << "to" << task.target;
            tell(QStringLiteral("Задачи экипажа «%1» по тревоге объекта «%2» на сервере уже нет: она убрана из списка.")
                     .arg(crew, object));
        }
        return;
    }
    qWarning() << Tag << "the task of row" << row << "was not taken back:" << errorCode << errorText;
    // Back to taken, so that the removal can be tried again, with the alarm text that was set
    // aside when it began.
    m_tasks[row].state = Task::Taken;
    QTableWidgetItem *alarm = m_table->item(row, AlarmColumn);
    alarm->setText(alarm->data(Qt::UserRole).toString());
    openBox(QMessageBox::Warning, QStringLiteral("Снятие задачи"),
            QStringLiteral("Задача не снята: %1").arg(errorText.isEmpty() ? QStringLiteral("сервер не ответил")
                                                                          : errorText),
            false);
}

// With a frame margin of 2 pixels this gives 2 * (2 + 1) + 1 = 7.
int GuardCrewPlugin::cellPadding() const
{
    // The item's margins around its text, and the grid line.
    return 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1) + 1;
}

// Gives the widths the dock asks for when ordinary is true, and otherwise the least the columns
// may have. Neither looks at the rows. The sample date only supplies digits to measure: a time in
// this format has 19 characters.
QVector<int> GuardCrewPlugin::columnWidths(bool ordinary) const
{
    const QFontMetrics metrics(m_table->font());
    const int padding = cellPadding();
    // A time is always shown whole.
    const int time = metrics.horizontalAdvance(timeText(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58)))) + padding;
    const QHeaderView *header = m_table->horizontalHeader();
    if (!ordinary)
        return {header->sectionSizeHint(ObjectColumn), header->sectionSizeHint(AlarmColumn),
                header->sectionSizeHint(CrewColumn), qMax(time, header->sectionSizeHint(TimeColumn))};
    // Room for 13, 13 and 19 average characters: with 7 pixels a character and a padding of 7 that
    // is 98, 98 and 140.
    return {metrics.averageCharWidth() * 13 + padding, metrics.averageCharWidth() * 13 + padding,
            metrics.averageCharWidth() * 19 + padding, time};
}

// The scroll bar is counted even while it is not shown, so that its appearance does not eat into
// the columns. Columns of 98, 98, 140 and 140 with a frame of 1 and a scroll bar of 16 need 2 + 16
// + 476 = 494.
int GuardCrewPlugin::tableWidth(const QVector<int> &columns) const
{
    int width = 2 * m_table->frameWidth() + m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_table);
    for (int column : columns)
        width += column;
    return width;
}

// Measures the texts as they stand and hands the figures to ColumnShare::share, so it has to be
// called after cells have been rewritten.
void GuardCrewPlugin::fitColumns()
{
    if (!m_table)
        return;
    const QVector<int> least = columnWidths(false);
    QVector<int> needed(m_table->columnCount());
    const QHeaderView *header = m_table->horizontalHeader();
    // The view's own measure of a column's texts (public on the base class).
    const QAbstractItemView *view = m_table;
    for (int column = 0; column < needed.size(); ++column)
        needed[column] = qMax(view->sizeHintForColumn(column), header->sectionSizeHint(column));
    // A name wraps at its words, the longest of which it keeps whole.
    QVector<int> words(needed.size(), 0);
    const QFontMetrics metrics(m_table->font());
    const int padding = cellPadding();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        for (int column = 0; column < words.size(); ++column) {
            // A row that is inserted but not yet filled has no items; such a cell counts as having
            // no words.
            const QTableWidgetItem *item = m_table->item(row, column);
            const QStringList parts = item ? item->text().split(QRegularExpression(QStringLiteral("\\s+")),
                                                                Qt::SkipEmptyParts)
                                           : QStringList();
            // A text without spaces counts as one word. In the time column the longest word is
            // just the date, but least still keeps the whole time.
            for (const QString &word : parts)
                words[column] = qMax(words.at(column), metrics.horizontalAdvance(word) + padding);
        }
    }
    // A time is as long as any other: the room left over goes to the names.
    QVector<bool> grows(needed.size(), true);
    grows[TimeColumn] = false;
    // The viewport's width already leaves out the frame and a visible scroll bar, so the columns
    // can fill it exactly.
    const QVector<int> widths = ColumnShare::share(needed, least, words, grows, m_table->viewport()->width());
    for (int column = 0; column < widths.size(); ++column)
        m_table->setColumnWidth(column, widths.at(column));
}

bool GuardCrewPlugin::eventFilter(QObject *watched, QEvent *event)
{
    // The operator (or the window) gave the table another width: the
    // columns share it anew.
    if (m_table && watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    // The event is passed on, so the viewport still handles its own resize; its width was already
    // the new one when fitColumns read it.
    return AbstractWidgetPlugin::eventFilter(watched, event);
}
