#include "notices/importantnoticewindow.h"

#include <QApplication>
#include <QChildEvent>
#include <QDateTime>
#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "general/displayformat.h"
#include "general/theme.h"
#include "notices/settlebar.h"
#include "shell/floatingwindows.h"
#include "shell/presssettle.h"

namespace {

const QString Title = QStringLiteral("Важное уведомление");
constexpr int WindowWidth = 380;
constexpr int MinimumHeight = 200;
constexpr int WaitingListHeight = 140;
constexpr int MessageLines = 4;
// The least room between the two buttons: a click aimed at one that lands a little off misses the other.
constexpr int ButtonGap = 40;

// The settle keys: the notice in front, and each held notice by its local id.
const QString FrontKey = QStringLiteral("front");

QString heldKey(int localId)
{
    return QStringLiteral("held:%1").arg(localId);
}

// A widget hidden for now whose room the layout keeps, so that nothing moves when it appears.
void keepRoomWhenHidden(QWidget *widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QString levelColor(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("mediumseagreen");
    case 2:
        return QStringLiteral("orange");
    case 3:
        return QStringLiteral("firebrick");
    default:
        return QStringLiteral("steelblue");
    }
}

QString eventIcon(const QString &idEvent)
{
    if (idEvent == QLatin1String("500") || idEvent == QLatin1String("501"))
        return QStringLiteral(":/qml/assets/compass-3-12.png");
    if (idEvent == QLatin1String("505"))
        return QStringLiteral(":/qml/assets/speed-12.png");
    if (idEvent == QLatin1String("906"))
        return QStringLiteral(":/qml/assets/arrow-fill-12.png");
    if (idEvent == QLatin1String("908"))
        return QStringLiteral(":/qml/assets/arrow-drain-12.png");
    return QString();
}

// Texts from the server are shown as they are, never as rich text.
QLabel *plainLabel(QWidget *parent, const QString &objectName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// How long the window says that a press was not taken.
constexpr int RefusalShownMs = 4000;

QFrame *line(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFixedHeight(1);
    frame->setStyleSheet(QStringLiteral("background: lightgray;"));
    return frame;
}

} // namespace

ImportantNoticeWindow::ImportantNoticeWindow(QWidget *owner)
    : QDialog(owner)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("importantNoticeWindow"));
    setWindowTitle(Title);
    // A tool window of the main window: kept above it, never minimized or
    // maximized on its own, never modal, and never taking the keyboard focus
    // (the window manager neither gives it when the window is shown nor when
    // it is clicked), so the operator's typing stays where it was.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowDoesNotAcceptFocus);
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedWidth(WindowWidth);
    setMinimumHeight(MinimumHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);

    auto *card = new QFrame(this);
    m_card = card;
    card->setObjectName(QStringLiteral("importantNoticeCard"));
    card->setStyleSheet(QStringLiteral("#importantNoticeCard { background: lemonchiffon; border: 1px solid lightgray;"
                                       " border-radius: 3px; }"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(4, 3, 4, 3);
    cardLayout->setSpacing(3);

    auto *header = new QHBoxLayout;
    m_badge = plainLabel(card, QStringLiteral("importantNoticeSender"));
    header->addWidget(m_badge, 0, Qt::AlignTop);
    m_title = plainLabel(card, QStringLiteral("importantNoticeTitle"));
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(Theme::BrandColorA));
    header->addWidget(m_title, 1);
    cardLayout->addLayout(header);
    QFrame *underTitle = line(card);
    cardLayout->addWidget(underTitle);

    auto *body = new QHBoxLayout;
    m_icon = new QLabel(card);
    m_icon->setObjectName(QStringLiteral("importantNoticeIcon"));
    body->addWidget(m_icon, 0, Qt::AlignTop);
    m_message = plainLabel(card, QStringLiteral("importantNoticeMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for a usual message, so that the window keeps its size (and its
    // buttons their place under the mouse) from one notice to the next.
    m_message->setMinimumHeight(m_message->fontMetrics().lineSpacing() * MessageLines);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(m_message, 1);
    cardLayout->addLayout(body, 1);
    QFrame *underMessage = line(card);
    cardLayout->addWidget(underMessage);

    auto *footer = new QHBoxLayout;
    m_time = plainLabel(card, QStringLiteral("importantNoticeTime"));
    m_time->setStyleSheet(QStringLiteral("color: #757575;"));
    footer->addWidget(m_time);
    footer->addStretch(1);
    m_channel = plainLabel(card, QStringLiteral("importantNoticeChannel"));
    m_channel->setStyleSheet(QStringLiteral("color: lightsteelblue;"));
    footer->addWidget(m_channel);
    cardLayout->addLayout(footer);
    layout->addWidget(card, 1);
    // What the compact form leaves out: the notice's text and its foot (the
    // title says what it is; its tool tip holds the text).
    m_details = {underTitle, m_message, underMessage, m_time, m_channel};

    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("importantNoticeMore"));
    m_more->setCheckable(true);
    m_more->setAutoRaise(true);
    m_more->setArrowType(Qt::RightArrow);
    m_more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_more->setToolTip(QStringLiteral("Ожидающие подтверждения"));
    m_more->setFocusPolicy(Qt::NoFocus);
    // Hidden while nothing else waits, its room (for its text) kept.
    m_more->setText(QStringLiteral("ещё 0"));
    m_more->setVisible(false);
    keepRoomWhenHidden(m_more);
    connect(m_more, &QToolButton::toggled, this, [this](bool open) {
        m_more->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_waiting->setVisible(open);
        updateWaitingList();
        fitHeight(true);
    });
    layout->addWidget(m_more, 0, Qt::AlignLeft);

    m_waiting = new QListWidget(this);
    m_waiting->setObjectName(QStringLiteral("importantNoticeWaiting"));
    m_waiting->setFixedHeight(WaitingListHeight);
    m_waiting->setVisible(false);
    m_waiting->setFocusPolicy(Qt::NoFocus);
    connect(m_waiting, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        showNotice(item->data(Qt::UserRole).toInt());
        // The clicked row left the list: no mark on the row that took its place.
        m_waiting->setCurrentRow(-1);
        m_waiting->clearSelection();
    });
    layout->addWidget(m_waiting);

    // Both buttons always hold their places, at opposite ends of the row: a
    // click aimed at one never lands on the other, however many notices come.
    auto *buttons = new QHBoxLayout;
    m_acknowledgeAll = new QPushButton(QStringLiteral("Подтвердить все (0)"), this);
    m_acknowledgeAll->setObjectName(QStringLiteral("importantNoticeAcknowledgeAll"));
    m_acknowledgeAll->setAutoDefault(false);
    m_acknowledgeAll->setFocusPolicy(Qt::NoFocus);
    // Room for a count of thousands: the button keeps its size while notices keep coming.
    m_acknowledgeAll->setMinimumWidth(m_acknowledgeAll->fontMetrics().horizontalAdvance(
                                          QStringLiteral("Подтвердить все (0000)"))
                                      + 2 * m_acknowledgeAll->fontMetrics().averageCharWidth());
    m_acknowledgeAll->setVisible(false);
    keepRoomWhenHidden(m_acknowledgeAll);
    connect(m_acknowledgeAll, &QPushButton::pressed, this, [this] { m_pressedAt = now(); });
    connect(m_acknowledgeAll, &QPushButton::clicked, this, [this] { acknowledgeAllAt(m_pressedAt); });
    buttons->addWidget(m_acknowledgeAll);
    buttons->addSpacing(ButtonGap);
    buttons->addStretch(1);
    m_acknowledge = new QPushButton(QStringLiteral("Подтвердить"), this);
    m_acknowledge->setObjectName(QStringLiteral("importantNoticeAcknowledge"));
    m_acknowledge->setDefault(true);
    m_acknowledge->setFocusPolicy(Qt::NoFocus);
    connect(m_acknowledge, &QPushButton::pressed, this, [this] { m_pressedAt = now(); });
    connect(m_acknowledge, &QPushButton::clicked, this, [this] { acknowledgeCurrentAt(m_pressedAt); });
    buttons->addWidget(m_acknowledge);
    layout->addLayout(buttons);
    // Along each button, while what it takes settles, a line fills; a press
    // that came sooner is answered over the card's foot, just above the
    // buttons, for a few seconds. Neither takes room: nothing moves.
    m_acknowledgeAllBar = new SettleBar(QStringLiteral("importantNoticeAcknowledgeAllSettle"), m_acknowledgeAll);
    m_acknowledgeBar = new SettleBar(QStringLiteral("importantNoticeAcknowledgeSettle"), m_acknowledge);
    // Under the buttons, a line of its own (its room kept, so nothing moves
    // when it speaks) says why a press was not taken.
    m_refusal = plainLabel(this, QStringLiteral("importantNoticeRefusal"));
    m_refusal->setStyleSheet(QStringLiteral("color: firebrick;"));
    m_refusal->setAlignment(Qt::AlignCenter);
    m_refusal->setVisible(false);
    keepRoomWhenHidden(m_refusal);
    layout->addWidget(m_refusal);
    m_refusalTimer = new QTimer(this);
    m_refusalTimer->setSingleShot(true);
    m_refusalTimer->setInterval(RefusalShownMs);
    connect(m_refusalTimer, &QTimer::timeout, this, [this] {
        m_refusal->clear();
        m_refusal->hide();
    });
    // Wider where the buttons need it (a large font) than they can have apart.
    setFixedWidth(qMax(WindowWidth, layout->minimumSize().width()));

    m_settle = new PressSettle(this);
    connect(m_settle, &PressSettle::settled, this, &ImportantNoticeWindow::updateButtons);

    // Every modal dialog blocks the main window: its blocking and unblocking
    // tell when a question opens and closes.
    if (owner) {
        owner->installEventFilter(this);
        // The main window's own windows (floating docks, dialogs) tell when
        // they come forward, so that it stays above them.
        for (QWidget *child : owner->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child != this)
                child->installEventFilter(this);
        }
    }
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ImportantNoticeWindow::onFocusWindowChanged);
    m_operatorFocus = QGuiApplication::focusWindow();
}

ImportantNoticeWindow::~ImportantNoticeWindow() = default;

void ImportantNoticeWindow::setFloatingWindows(FloatingWindows *floating)
{
    if (m_floating && m_floating != floating && m_floating->standing() == this)
        m_floating->setStanding(nullptr);
    m_floating = floating;
    if (floating)
        floating->setStanding(this, this);
}

qint64 ImportantNoticeWindow::now()
{
    return PressSettle::now();
}

int ImportantNoticeWindow::indexOf(int localId) const
{
    for (int i = 0; i < m_held.size(); ++i) {
        if (m_held.at(i).localId == localId)
            return i;
    }
    return -1;
}

const NoticeRecord *ImportantNoticeWindow::current() const
{
    const int i = indexOf(m_currentId);
    return i >= 0 ? &m_held.at(i) : nullptr;
}

int ImportantNoticeWindow::currentId() const
{
    const NoticeRecord *notice = current();
    return notice ? notice->id : 0;
}

QList<int> ImportantNoticeWindow::heldIds() const
{
    QList<int> ids;
    ids.reserve(m_held.size());
    for (const NoticeRecord &notice : m_held)
        ids.append(notice.id);
    return ids;
}

int ImportantNoticeWindow::waitingCount() const
{
    return m_currentId != 0 ? m_held.size() - 1 : m_held.size();
}

void ImportantNoticeWindow::enqueue(const NoticeRecord &notice)
{
    enqueue(NoticeRecords{notice});
}

void ImportantNoticeWindow::enqueue(const NoticeRecords &notices)
{
    if (notices.isEmpty())
        return;
    // A window that holds nothing chooses its front anew.
    if (m_held.isEmpty()) {
        m_ruleFront = 0;
        m_toldFront = 0;
    }
    const qint64 takenAt = now();
    for (const NoticeRecord &notice : notices) {
        const int i = indexOf(notice.localId);
        if (i >= 0) {
            // The version held already (the list read again after a
            // reconnect): it has been on screen all along.
            if (m_held.at(i).version() == notice.version()) {
                m_held[i] = notice;
                continue;
            }
            // Another version of the shown notice is another text under the operator's eyes.
            if (notice.localId == m_shownId)
                m_shownId = 0;
            m_held.remove(i);
        }
        // In the order of their times: a repeated alarm goes where its new time puts it.
        m_held.insert(insertionIndex(notice), notice);
        m_settle->standSince(heldKey(notice.localId), takenAt);
    }
    // The notice it had in front when the program was last closed comes to
    // the front again (the list is read from the cache in batches: also when
    // it comes after the front was chosen by the rule below, as long as the
    // operator has not changed that front meanwhile).
    int marked = 0;
    for (const NoticeRecord &notice : notices) {
        if (notice.front && indexOf(notice.localId) >= 0)
            marked = notice.localId;
    }
    if (marked != 0 && (m_currentId == 0 || m_currentId == m_ruleFront)) {
        m_currentId = marked;
        m_ruleFront = 0;
    } else if (m_currentId == 0) {
        // A window that shows nothing yet shows the newest; one that shows a
        // notice keeps it until the operator acknowledges it.
        m_currentId = m_held.last().localId;
        m_ruleFront = m_currentId;
    }
    updateView();
    present();
}

int ImportantNoticeWindow::insertionIndex(const NoticeRecord &notice) const
{
    const auto later = std::upper_bound(m_held.cbegin(), m_held.cend(), notice,
                                        [](const NoticeRecord &a, const NoticeRecord &b) {
                                            return a.time != b.time ? a.time < b.time : a.localId < b.localId;
                                        });
    return int(later - m_held.cbegin());
}

void ImportantNoticeWindow::remove(int localId)
{
    const int i = indexOf(localId);
    if (i < 0)
        return;
    m_held.remove(i);
    m_settle->forget(heldKey(localId));
    if (localId == m_currentId)
        m_currentId = m_held.isEmpty() ? 0 : m_held.last().localId;
    if (m_held.isEmpty()) {
        m_steppedAside = false;
        hide();
        return;
    }
    updateView();
}

void ImportantNoticeWindow::clear()
{
    m_held.clear();
    m_settle->clear();
    m_currentId = 0;
    m_steppedAside = false;
    hide();
}

QList<int> ImportantNoticeWindow::listedIds() const
{
    QList<int> ids;
    for (int localId : listedLocalIdsAt(now()))
        ids.append(m_held.at(indexOf(localId)).id);
    return ids;
}

QList<int> ImportantNoticeWindow::listedLocalIdsAt(qint64 pressedAt) const
{
    QList<int> ids;
    for (const NoticeRecord &notice : m_held) {
        if (m_settle->takes(heldKey(notice.localId), pressedAt))
            ids.append(notice.localId);
    }
    return ids;
}

bool ImportantNoticeWindow::currentListed() const
{
    return indexOf(m_currentId) >= 0 && m_settle->takesNow(FrontKey);
}

void ImportantNoticeWindow::acknowledgeCurrent()
{
    acknowledgeCurrentAt(now());
}

void ImportantNoticeWindow::acknowledgeAll()
{
    acknowledgeAllAt(now());
}

void ImportantNoticeWindow::acknowledgeCurrentAt(qint64 pressedAt)
{
    const int i = indexOf(m_currentId);
    if (i < 0)
        return;
    // Shown in the very moment of the press: the operator aimed at what was there before.
    if (!m_settle->takes(FrontKey, pressedAt)) {
        qDebug() << "[ImportantNoticeWindow] Notice" << m_currentId << "was shown less than"
                 << PressSettle::settleMs() << "ms before the press: not acknowledged";
        tellNotTaken(notTakenWhy(false, pressedAt));
        return;
    }
    m_refusal->clear();
    m_refusal->hide();
    const NoticeVersion version = m_held.at(i).version();
    m_held.remove(i);
    m_settle->forget(heldKey(version.localId));
    // The newest of the waiting ones comes next.
    m_currentId = m_held.isEmpty() ? 0 : m_held.last().localId;
    emit acknowledged({version});
    if (m_held.isEmpty()) {
        hide();
        return;
    }
    updateView();
}

void ImportantNoticeWindow::acknowledgeAllAt(qint64 pressedAt)
{
    const QList<int> listed = listedLocalIdsAt(pressedAt);
    if (listed.isEmpty() && !m_held.isEmpty()) {
        qDebug() << "[ImportantNoticeWindow] every notice came less than" << PressSettle::settleMs()
                 << "ms before the press: none acknowledged";
        tellNotTaken(notTakenWhy(true, pressedAt));
        return;
    }
    m_refusal->clear();
    m_refusal->hide();
    if (listed.size() < m_held.size()) {
        qDebug() << "[ImportantNoticeWindow]" << m_held.size() - listed.size() << "notices came less than"
                 << PressSettle::settleMs() << "ms before the press: they wait";
    }
    NoticeVersions versions;
    for (int localId : listed) {
        const int i = indexOf(localId);
        versions.append(m_held.at(i).version());
        m_held.remove(i);
        m_settle->forget(heldKey(localId));
    }
    if (m_held.isEmpty()) {
        m_currentId = 0;
        hide();
    } else if (indexOf(m_currentId) < 0) {
        m_currentId = m_held.last().localId;
    }
    if (!m_held.isEmpty())
        updateView();
    if (!versions.isEmpty())
        emit acknowledged(versions);
}

void ImportantNoticeWindow::showNotice(int localId)
{
    if (indexOf(localId) < 0 || localId == m_currentId)
        return;
    m_currentId = localId;
    updateView();
}

void ImportantNoticeWindow::updateView()
{
    const NoticeRecord *notice = current();
    if (!notice)
        return;
    if (notice->localId != m_shownId) {
        m_shownId = notice->localId;
        m_settle->stand(FrontKey);
    }
    if (notice->localId != m_toldFront) {
        m_toldFront = notice->localId;
        emit frontChanged(m_toldFront);
    }
    m_badge->setVisible(!notice->senderData.isEmpty());
    m_badge->setText(notice->senderName);
    m_badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 3px; padding: 0px 4px;")
                               .arg(levelColor(notice->type)));
    m_title->setText(notice->title);
    const QString icon = eventIcon(notice->idEvent);
    m_icon->setVisible(!icon.isEmpty() && !m_compactForm);
    if (!icon.isEmpty())
        m_icon->setPixmap(QPixmap(icon));
    m_message->setText(notice->message);
    // The compact form shows the title alone: the text is in its tool tip.
    m_title->setToolTip(notice->message);
    m_time->setText(DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(notice->time + m_timeOffset),
                                            QStringLiteral("hh:mm dd MMM yyyy")));
    m_channel->setText(QStringLiteral("#") + notice->channel);

    const int waiting = waitingCount();
    // The compact form counts them on "Подтвердить все (N)" alone.
    m_more->setVisible(waiting > 0 && !m_compactForm);
    m_more->setText(QStringLiteral("ещё %1").arg(waiting));
    if (waiting == 0)
        m_more->setChecked(false);
    // Its room is kept while it is hidden: "Подтвердить" stays where it is.
    m_acknowledgeAll->setVisible(waiting > 0);
    updateButtons();
    updateWaitingList();
    fitHeight(false);
}

void ImportantNoticeWindow::updateButtons()
{
    if (m_held.isEmpty())
        return;
    const int listed = listedLocalIdsAt(now()).size();
    // The buttons take presses at any time; a line under each fills while
    // what it takes settles, and a press sooner than that is answered.
    m_acknowledgeBar->settleIn(indexOf(m_currentId) >= 0 ? qMax(0, m_settle->remainingMs(FrontKey)) : 0);
    int soonest = 0;
    if (listed == 0) {
        for (const NoticeRecord &notice : qAsConst(m_held)) {
            const int left = m_settle->remainingMs(heldKey(notice.localId));
            if (left > 0 && (soonest == 0 || left < soonest))
                soonest = left;
        }
    }
    m_acknowledgeAllBar->settleIn(m_acknowledgeAll->isVisibleTo(this) ? soonest : 0);
    // What a press takes now; while it takes nothing, what waits.
    m_acknowledgeAll->setText(QStringLiteral("Подтвердить все (%1)").arg(listed > 0 ? listed : m_held.size()));
}

QString ImportantNoticeWindow::notTakenText() const
{
    return m_refusal->isVisibleTo(this) ? m_refusal->property("said").toString() : QString();
}

void ImportantNoticeWindow::tellNotTaken(const QString &text)
{
    // One line, whole in its tool tip where the window is too narrow for it.
    m_refusal->setToolTip(text);
    m_refusal->setText(m_refusal->fontMetrics().elidedText(text, Qt::ElideRight, m_refusal->width()));
    m_refusal->setProperty("said", text);
    m_refusal->show();
    m_refusalTimer->start();
}

QString ImportantNoticeWindow::notTakenWhy(bool all, qint64 pressedAt) const
{
    // Opened a moment ago: whatever it shows came with it.
    if (m_shownAt > 0 && pressedAt - m_shownAt < PressSettle::settleMs())
        return QStringLiteral("Окно только что открылось: нажмите ещё раз.");
    return all ? QStringLiteral("Уведомления только что пришли: нажмите ещё раз.")
               : QStringLiteral("Уведомление только что сменилось: нажмите ещё раз.");
}

int ImportantNoticeWindow::neededHeight(bool compact) const
{
    // Measured with the fonts and margins its style sheets give it (a bold
    // title wraps sooner): a window not shown yet is not polished, and a
    // height asked for only once it is mapped may lose to the size the
    // window manager maps it at.
    ensurePolished();
    QLayout *layout = this->layout();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width())
                                                   : layout->totalSizeHint().height();
    if (compact)
        return needed;
    // The whole form no lower than its minimum (while compact, its fixed
    // height stands in the minimum's place).
    return qMax(m_compactForm ? MinimumHeight : minimumHeight(), needed);
}

void ImportantNoticeWindow::fitHeight(bool shrink)
{
    const int needed = neededHeight(m_compactForm);
    if (m_compactForm) {
        // Told to the window manager as its only height: a size it settles
        // late (a configuration it sent before) cannot stand.
        if (needed != minimumHeight() || needed != maximumHeight())
            setFixedHeight(needed);
        return;
    }
    if (maximumHeight() != QWIDGETSIZE_MAX || minimumHeight() != MinimumHeight) {
        setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(MinimumHeight);
    }
    // While it is open the window only grows: what the operator is about to
    // click stays where it was.
    const int height = shrink || !isVisible() ? needed : qMax(needed, this->height());
    // The shell keeps it within the screen as it grows.
    if (height != this->height())
        resize(width(), height);
}

QSize ImportantNoticeWindow::formSize(bool compact) const
{
    // The compact form is as high as it needs; the whole one only grows while it is open.
    if (compact == m_compactForm)
        return QSize(width(), isVisible() && !compact ? height() : neededHeight(compact));
    // Measured in that form and back, within this call: nothing of it is
    // drawn meanwhile.
    auto *self = const_cast<ImportantNoticeWindow *>(this);
    self->showForm(compact);
    const int height = neededHeight(compact);
    self->showForm(m_compactForm);
    return QSize(width(), height);
}

void ImportantNoticeWindow::showForm(bool compact)
{
    for (QWidget *detail : qAsConst(m_details))
        detail->setVisible(!compact);
    // "ещё N" and its list take no room in the compact form.
    QSizePolicy more = m_more->sizePolicy();
    more.setRetainSizeWhenHidden(!compact);
    m_more->setSizePolicy(more);
    m_more->setVisible(!compact && waitingCount() > 0);
    const NoticeRecord *notice = current();
    m_icon->setVisible(!compact && notice && !eventIcon(notice->idEvent).isEmpty());
    // The layouts keep what they measured until they are told.
    m_card->layout()->activate();
    m_card->updateGeometry();
    layout()->invalidate();
}

bool ImportantNoticeWindow::isCompact() const
{
    return m_compactForm;
}

void ImportantNoticeWindow::setCompact(bool compact)
{
    if (compact == m_compactForm)
        return;
    m_compactForm = compact;
    if (compact)
        m_more->setChecked(false);
    showForm(compact);
    fitHeight(true);
    qDebug() << "[ImportantNoticeWindow]" << (compact ? "compact" : "whole") << "form," << height() << "pixels high";
}

void ImportantNoticeWindow::updateWaitingList()
{
    // Filled only while it is open: a storm costs a count, not a list.
    if (!m_waiting->isVisibleTo(this)) {
        if (m_waiting->count() > 0)
            m_waiting->clear();
        return;
    }
    // In the order they came: a new one goes below, so the rows under the
    // mouse stay where they are; the list is updated in place, keeping its
    // scroll position.
    QSet<int> waiting;
    for (const NoticeRecord &notice : qAsConst(m_held)) {
        if (notice.localId != m_currentId)
            waiting.insert(notice.localId);
    }
    int row = 0;
    for (const NoticeRecord &notice : qAsConst(m_held)) {
        if (notice.localId == m_currentId)
            continue;
        while (row < m_waiting->count() && m_waiting->item(row)->data(Qt::UserRole).toInt() != notice.localId
               && !waiting.contains(m_waiting->item(row)->data(Qt::UserRole).toInt()))
            delete m_waiting->takeItem(row);
        QString text = DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(notice.time + m_timeOffset),
                                               QStringLiteral("hh:mm"))
            + QStringLiteral("  ") + notice.title;
        if (!notice.senderName.isEmpty())
            text += QStringLiteral(" — ") + notice.senderName;
        QListWidgetItem *item = row < m_waiting->count() ? m_waiting->item(row) : nullptr;
        if (!item || item->data(Qt::UserRole).toInt() != notice.localId) {
            item = new QListWidgetItem;
            item->setData(Qt::UserRole, notice.localId);
            m_waiting->insertItem(row, item);
        }
        if (item->text() != text)
            item->setText(text);
        if (item->toolTip() != notice.message)
            item->setToolTip(notice.message);
        ++row;
    }
    while (m_waiting->count() > row)
        delete m_waiting->takeItem(row);
}

void ImportantNoticeWindow::present()
{
    if (!isVisible()) {
        // Back from stepping aside it comes to where it stood; otherwise it
        // appears where the rule (or the operator) says.
        const bool comingBack = m_steppedAside;
        if (!comingBack) {
            fitHeight(true);
            place();
        }
        // An open question keeps the operator's attention: the notice waits
        // beside it and comes with the answer.
        if (questionOpen()) {
            m_steppedAside = true;
            return;
        }
        m_steppedAside = false;
        show();
        // Measured again as shown (a layout counts the children of a window
        // never shown as hidden), in the same turn, before it is drawn.
        fitHeight(true);
        if (!comingBack)
            place();
    }
    scheduleRaise();
}

void ImportantNoticeWindow::scheduleRaise()
{
    // Shown and raised, never activated, once for everything that came
    // forward in one turn of the event loop.
    if (m_raiseScheduled || !isVisible())
        return;
    m_raiseScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_raiseScheduled = false;
        if (isVisible())
            raise();
    });
}

void ImportantNoticeWindow::place()
{
    if (m_floating && m_floating->standing() == this)
        m_floating->placeStanding();
}

bool ImportantNoticeWindow::questionOpen() const
{
    QWindow *modal = QGuiApplication::modalWindow();
    if (!modal || modal == windowHandle() || !modal->isVisible())
        return false;
    // A question beside it is seen as it is: the window stays.
    const QRect frame = m_floating && m_floating->standing() == this ? m_floating->standingFrame() : frameGeometry();
    return frame.intersects(modal->frameGeometry());
}

void ImportantNoticeWindow::scheduleStanding()
{
    if (m_standingScheduled)
        return;
    m_standingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_standingScheduled = false;
        updateStanding();
    });
}

void ImportantNoticeWindow::updateStanding()
{
    if (m_held.isEmpty())
        return;
    if (isVisible()) {
        if (questionOpen()) {
            m_steppedAside = true;
            hide();
        }
        return;
    }
    if (m_steppedAside)
        present();
}

void ImportantNoticeWindow::onFocusWindowChanged(QWindow *focused)
{
    if (!focused)
        return;
    if (focused != windowHandle()) {
        m_operatorFocus = focused;
        // A dialog that opened or closed: a question may stand now, or no
        // more; a window that came forward does not stay above it.
        scheduleStanding();
        scheduleRaise();
        return;
    }
    // The window manager takes no focus request from this window; a platform
    // that activates every window it shows does: the focus goes back, to the
    // main window when the operator's window has closed meanwhile.
    QWindow *back = m_operatorFocus && m_operatorFocus->isVisible() ? m_operatorFocus.data() : nullptr;
    if (!back && m_owner && m_owner->window()->isVisible())
        back = m_owner->window()->windowHandle();
    if (back)
        back->requestActivate();
}

void ImportantNoticeWindow::showEvent(QShowEvent *event)
{
    // Nothing of it was on screen while it was hidden.
    m_settle->standAll();
    m_shownAt = now();
    m_refitted = false;
    QDialog::showEvent(event);
    updateButtons();
}

bool ImportantNoticeWindow::event(QEvent *event)
{
    // The window manager may map it at the height asked for before it was
    // shown (a window never shown measures its children as hidden) after the
    // height asked for as it showed: it is asked again, once per showing, so
    // that nothing of its content is cut.
    if (event->type() == QEvent::Resize && isVisible() && !m_refitted && height() < neededHeight(m_compactForm)) {
        m_refitted = true;
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                fitHeight(false);
        });
    }
    if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked)
        scheduleStanding();
    return QDialog::event(event);
}

bool ImportantNoticeWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_owner && (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked))
        scheduleStanding();
    const QEvent::Type type = event->type();
    if (watched == m_owner && type == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child != this && child->isWidgetType())
            child->installEventFilter(this);
    }
    // Another window of the program came forward (a floating dock, a
    // dialog): it stays above it, where it is.
    if ((type == QEvent::Show || type == QEvent::WindowActivate) && watched != m_owner && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow())
        scheduleRaise();
    return QDialog::eventFilter(watched, event);
}
