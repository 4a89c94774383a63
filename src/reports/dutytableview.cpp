/*
 * Shows the shifts as table rows and lets the operator add, edit, delete and reorder them. The
 * model's rows and m_dutyList run in parallel: row i shows shift i, and one extra row for adding
 * stands last, so each change must reach both. Adding and dropping change the list and rebuild the
 * rows through setDutyList, whereas editing and deleting touch a single row and its list entry.
 * Dialogs and questions are answered later, so they hold a persistent index, which a rebuild
 * invalidates, and check it before they act.
 */
#include "reports/dutytableview.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QTime>
#include <QVBoxLayout>
#include <QtDebug>

#include <functional>

#include "general/utils.h"
#include "reports/dutyeditorwidget.h"
#include "reports/reportsmessages.h"

namespace {

constexpr int Day = 86400;
// Stored in the add row under the role where a shift keeps its start. The row itself is recognised
// by its position, in isAddRow.
constexpr int AddRowMark = -1;

// An end or start past midnight, brought into 1..86400.
int wrapped(int seconds)
{
    // 115200 (20:00 plus 12 hours) gives 28799 + 1 = 28800, which is 08:00. Exactly 86400 is left
    // as it is, so a shift ending at midnight does not end at 0.
    if (seconds > Day)
        seconds = int((uint(seconds) - 86401u) % uint(Day)) + 1;
    return seconds;
}

QString clockText(int seconds)
{
    // 86400 would make an invalid time and an empty text; the bound turns it into 23:59.
    return QTime::fromMSecsSinceStartOfDay(qBound(0, seconds, Day - 1) * 1000).toString(QStringLiteral("hh:mm"));
}

// The shift editor's dialog: OK closes it only when the shift may be kept;
// otherwise the reason shows under the editor and the dialog stays.
class DutyEditorDialog : public QDialog
{
public:
    DutyEditorDialog(QWidget *parent, std::function<QString()> refusal)
        : QDialog(parent)
        , m_refusal(std::move(refusal))
    {
    }

    // Must be called before the dialog can be accepted, since a refusal writes to the label
    // without a check.
    void setMessageLabel(QLabel *label) { m_message = label; }

    void accept() override
    {
        const QString refused = m_refusal ? m_refusal() : QString();
        if (refused.isEmpty()) {
            QDialog::accept();
            return;
        }
        m_message->setText(refused);
        m_message->show();
        // The dialog has a fixed size, so it has to be enlarged for the message to fit.
        setFixedHeight(sizeHint().height());
    }

private:
    std::function<QString()> m_refusal;
    QLabel *m_message = nullptr;
};

} // namespace

DutyTableView::DutyTableView(QWidget *parent)
    : QTableView(parent)
{
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_model.setColumnCount(3);
    setModel(&m_model);
    horizontalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(23);
    // Needs an existing section, so the column count and the model are set before it.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(20);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_editDelegate.pixmap.load(QStringLiteral(":/img/edit-12.png"));
    m_deleteDelegate.pixmap.load(QStringLiteral(":/img/x-mark-10.png"));
    // The view does not take ownership of delegates; these are members and live as long as the
    // view.
    setItemDelegateForColumn(1, &m_editDelegate);
    setItemDelegateForColumn(2, &m_deleteDelegate);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    m_model.appendRow(createAddRow());
}

DutyTableView::~DutyTableView()
{
    qDebug().noquote() << Q_FUNC_INFO;
}

QString DutyTableView::dutyText(int time, int duration)
{
    // A start of 72000 with 43200 ends at 115200, wrapped to 28800, and reads 20:00 - 08:00. A
    // start of 0 with 86400 reads 00:00 - 23:59.
    int end = wrapped(time + duration);
    if (end == Day)
        end = Day - 1;
    const QString length = durationText(duration);
    return QStringLiteral(" %1 - %2 [%3]").arg(clockText(time), clockText(end), length);
}

QList<QStandardItem *> DutyTableView::createRow(const Duty &duty) const
{
    auto *text = new QStandardItem(dutyText(duty.time, duty.duration));
    text->setFlags(text->flags() & ~Qt::ItemIsEditable);
    text->setData(duty.time, TimeRole);
    text->setData(duty.duration, DurationRole);
    auto *edit = new QStandardItem;
    edit->setToolTip(QStringLiteral("Редактировать смену"));
    // True makes the delegate draw the picture and the mouse and delete handlers react to the
    // cell.
    edit->setData(true, Qt::UserRole);
    // Without flags the picture cells can be neither selected nor dragged; clicks on them are
    // recognised by position in mousePressEvent.
    edit->setFlags(Qt::NoItemFlags);
    auto *remove = new QStandardItem;
    remove->setToolTip(QStringLiteral("Удалить смену"));
    remove->setData(true, Qt::UserRole);
    remove->setFlags(Qt::NoItemFlags);
    return {text, edit, remove};
}

QList<QStandardItem *> DutyTableView::createAddRow() const
{
    auto *text = new QStandardItem(QStringLiteral(" Добавить.."));
    text->setFlags(text->flags() & ~Qt::ItemIsEditable);
    text->setData(AddRowMark, Qt::UserRole);
    text->setData(QColor(QStringLiteral("#E8702A")), Qt::ForegroundRole);
    QList<QStandardItem *> row{text};
    for (int column = 1; column < 3; ++column) {
        auto *empty = new QStandardItem;
        // False keeps the picture cells blank and makes clicks on them do nothing.
        empty->setData(false, Qt::UserRole);
        empty->setFlags(Qt::NoItemFlags);
        row.append(empty);
    }
    return row;
}

// Relies on the add row being last, so whoever rebuilds the rows must append it at the end. The
// check for row >= 0 matters in an empty model, where rowCount() - 1 is -1 and would match an
// invalid index.
bool DutyTableView::isAddRow(int row) const
{
    return row >= 0 && row == m_model.rowCount() - 1;
}

void DutyTableView::setDutyList(const QList<Duty> &list)
{
    if (&list != &m_dutyList)
        m_dutyList = list;
    // This invalidates the persistent indexes held by an open editor or question, which then
    // change nothing in an existing row.
    m_model.removeRows(0, m_model.rowCount());
    for (const Duty &duty : qAsConst(m_dutyList))
        m_model.appendRow(createRow(duty));
    m_model.appendRow(createAddRow());
}

void DutyTableView::editDuty(QStandardItem *item)
{
    if (!item)
        return;
    const int row = item->row();
    const bool adding = isAddRow(row);
    // 08:00 for 12 hours, used for the first shift of an empty list.
    int start = 28800;
    int duration = 43200;
    if (!adding) {
        start = item->data(TimeRole).toInt();
        duration = item->data(DurationRole).toInt();
    } else if (row > 0) {
        const QStandardItem *previous = m_model.item(row - 1, 0);
        duration = previous->data(DurationRole).toInt();
        // A new shift continues the previous one with the same length: after 08:00 - 20:00 the
        // editor proposes 20:00 - 08:00.
        start = wrapped(previous->data(TimeRole).toInt() + duration);
    }

    auto *editor = new DutyEditorWidget;
    // Follows the shift if rows before it are removed while the dialog is open, where a plain row
    // number would point at another shift.
    const QPersistentModelIndex target(item->index());
    // Another shift with the same start and length would count its hours twice.
    const auto refusal = [this, editor, target, adding]() -> QString {
        const int newStart = editor->startTime();
        const int newDuration = editor->duration();
        // A length of 0 is let through: on accepting, it means that the edited shift is removed or
        // that no new one is added.
        if (newDuration == 0)
            return QString();
        for (int i = 0; i < m_dutyList.size(); ++i) {
            // The edited shift may keep its own values; without this, pressing OK with nothing
            // changed would be refused.
            if (!adding && target.isValid() && i == target.row())
                continue;
            const Duty &other = m_dutyList.at(i);
            if (other.time == newStart && other.duration == newDuration)
                return QStringLiteral("Такая смена уже есть в списке: %1")
                    .arg(dutyText(newStart, newDuration).section(QStringLiteral(" ["), 0, 0).trimmed());
        }
        return QString();
    };
    auto *dialog = new DutyEditorDialog(this, refusal);
    dialog->setWindowTitle(QStringLiteral("Редактор смены"));
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(4);
    layout->addWidget(editor);
    editor->setDuty(start, duration);
    auto *message = new QLabel(dialog);
    message->setObjectName(QStringLiteral("dutyRefusedLabel"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setStyleSheet(QStringLiteral("color: #C0392B;"));
    message->hide();
    layout->addWidget(message);
    dialog->setMessageLabel(message);
    // A changed shift is a new question: the old answer goes.
    connect(editor, &DutyEditorWidget::dutyChanged, message, [dialog, message] {
        if (message->isHidden())
            return;
        message->hide();
        dialog->setFixedHeight(110);
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    // accept is virtual, so this reaches DutyEditorDialog::accept and its check.
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dialog->setFixedSize(250, 110);

    // Runs only after the check has passed. The dialog's deletion on close is deferred to the
    // event loop, so the editor can still be read here.
    connect(dialog, &QDialog::accepted, this, [this, editor, target, adding] {
        const int newStart = editor->startTime();
        const int newDuration = editor->duration();
        if (adding) {
            if (newDuration != 0) {
                m_dutyList.append(Duty{0, newStart, newDuration});
                setDutyList(m_dutyList);
            }
            return;
        }
        if (!target.isValid())
            return;
        // Read before any removal, because removing the row invalidates the persistent index.
        const int shiftRow = target.row();
        if (newDuration == 0) {
            // Row and list entry go together, otherwise the later shifts would no longer match
            // their rows.
            m_model.removeRow(shiftRow);
            if (shiftRow < m_dutyList.size())
                m_dutyList.removeAt(shiftRow);
            return;
        }
        QStandardItem *text = m_model.item(shiftRow, 0);
        text->setData(newStart, TimeRole);
        text->setData(newDuration, DurationRole);
        text->setText(dutyText(newStart, newDuration));
        // Only start and length are replaced; the shift keeps its id.
        if (shiftRow < m_dutyList.size()) {
            m_dutyList[shiftRow].time = newStart;
            m_dutyList[shiftRow].duration = newDuration;
        }
    });
    dialog->show();
}

void DutyTableView::removeDuty(int row)
{
    // Column 2 holds true only in shift rows, so the add row is refused here, as is a row that
    // does not exist, for which item() gives null.
    const QStandardItem *remove = m_model.item(row, 2);
    if (!remove || !remove->data(Qt::UserRole).toBool())
        return;
    const QPersistentModelIndex target(m_model.index(row, 0));
    ReportsMessages::ask(this, QStringLiteral("Удаление"), QStringLiteral("Удалить смену?"), [this, target] {
        // The rows may have changed before the answer arrives; an index that no longer points at a
        // shift deletes nothing.
        if (!target.isValid() || isAddRow(target.row()))
            return;
        const int shiftRow = target.row();
        m_model.removeRow(shiftRow);
        if (shiftRow < m_dutyList.size())
            m_dutyList.removeAt(shiftRow);
    });
}

void DutyTableView::mousePressEvent(QMouseEvent *event)
{
    // A press on a shift's text only goes on to the base class, which selects it and can start a
    // drag; that shift is opened by a double click or Return.
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid()) {
            if (index.column() == 0 && isAddRow(index.row()))
                editDuty(m_model.itemFromIndex(index));
            else if (index.column() == 1 && index.data(Qt::UserRole).toBool())
                editDuty(m_model.item(index.row(), 0));
            else if (index.column() == 2)
                removeDuty(index.row());
        }
    }
    QTableView::mousePressEvent(event);
}

void DutyTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && index.column() == 0)
        editDuty(m_model.itemFromIndex(index));
}

void DutyTableView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Key_Return is the main key; the keypad's Enter has a code of its own and does not open the
    // editor.
    if (event->key() == Qt::Key_Return && current.isValid() && current.column() == 0)
        editDuty(m_model.itemFromIndex(current));
    else if (event->key() == Qt::Key_Delete && current.isValid())
        removeDuty(current.row());
    QTableView::keyPressEvent(event);
}

void DutyTableView::dropEvent(QDropEvent *event)
{
    // Empty space below the rows gives -1, which counts as the end of the list.
    const int target = indexAt(event->pos()).row();
    const int dragged = currentIndex().row();
    qDebug().noquote() << Q_FUNC_INFO << dragged << target;
    // A drag from the add row, or with no current row, carries no shift.
    if (dragged < 0 || dragged >= m_dutyList.size()) {
        event->ignore();
        return;
    }
    const bool toEnd = target < 0 || isAddRow(target);
    // The shift is taken out first and then inserted at the target's old row number. In A, B, C,
    // dragging A onto C gives B, C, A, and dragging C onto A gives C, A, B.
    const Duty duty = m_dutyList.takeAt(dragged);
    if (toEnd)
        m_dutyList.append(duty);
    else
        m_dutyList.insert(qMin(target, m_dutyList.size()), duty);
    setDutyList(m_dutyList);
    // Not a move for the drag's source: Qt would otherwise clear the
    // dragged cell after the rows were rebuilt here.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
