#include "notices/importantnoticeband.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "elidedlabel.h"
#include "general/displayformat.h"
#include "general/theme.h"
#include "notices/settlebar.h"
#include "shell/presssettle.h"

namespace {

const QString Title = QStringLiteral("Важное уведомление");
// The lines of the text the band shows.
constexpr int MessageLines = 2;
// The least room between the two buttons: a click aimed at one that lands a little off misses the other.
constexpr int ButtonGap = 40;
// How long the band says that a press was not taken.
constexpr int RefusalShownMs = 4000;
// The whole text's pop-up: its least width, and its room from the edges.
constexpr int WholeTextMinimumWidth = 360;
constexpr int WholeTextGap = 4;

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

QToolButton *linkButton(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; text-decoration: underline; border: none;"
                                         " padding: 0px 2px; }")
                              .arg(Theme::BrandColorA));
    return button;
}

// The box of the buttons: as wide as the widest answer to a press where
// the band has room, as narrow as the buttons where it has not; its width
// follows the window's, never what it shows.
class ActionsBox : public QWidget
{
public:
    using QWidget::QWidget;
    void setWantedWidth(int width)
    {
        m_wanted = width;
        updateGeometry();
    }
    QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(QSize(m_wanted, 0)); }

private:
    int m_wanted = 0;
};

QStringList refusalTexts()
{
    return {QStringLiteral("Окно только что открылось: нажмите ещё раз."),
            QStringLiteral("Уведомление только что сменилось: нажмите ещё раз."),
            QStringLiteral("Уведомления только что пришли: нажмите ещё раз.")};
}

} // namespace

ImportantNoticeBand::ImportantNoticeBand(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("importantNoticeBand"));
    setAccessibleName(Title);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#importantNoticeBand { background: lemonchiffon;"
                                 " border-top: 1px solid #d8c98a; }"));
    // One height for every notice; as wide as the window gives it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 1, 6, 0);
    root->setSpacing(8);

    // The notice's level along its left edge, as the list colours its sender.
    m_level = new QWidget(this);
    m_level->setObjectName(QStringLiteral("importantNoticeLevel"));
    m_level->setFixedWidth(6);
    root->addWidget(m_level);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(0, 4, 0, 4);
    content->setSpacing(2);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    // Each gives way where the window is narrow, the title first.
    m_badge = new ElidedLabel(1, this);
    m_badge->setObjectName(QStringLiteral("importantNoticeSender"));
    m_badge->setContentsMargins(4, 0, 4, 0);
    header->addWidget(m_badge);
    m_title = new ElidedLabel(1, this);
    m_title->setObjectName(QStringLiteral("importantNoticeTitle"));
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(Theme::BrandColorA));
    header->addWidget(m_title, 1);
    m_time = new ElidedLabel(1, this);
    m_time->setObjectName(QStringLiteral("importantNoticeTime"));
    m_time->setStyleSheet(QStringLiteral("color: #757575;"));
    header->addWidget(m_time);
    m_channel = new ElidedLabel(1, this);
    m_channel->setObjectName(QStringLiteral("importantNoticeChannel"));
    m_channel->setStyleSheet(QStringLiteral("color: steelblue;"));
    header->addWidget(m_channel);
    content->addLayout(header);

    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("importantNoticeIcon"));
    m_icon->setFixedWidth(12);
    keepRoomWhenHidden(m_icon);
    body->addWidget(m_icon, 0, Qt::AlignTop);
    m_message = new ElidedLabel(MessageLines, this);
    m_message->setObjectName(QStringLiteral("importantNoticeMessage"));
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    body->addWidget(m_message, 1);
    // The whole text one click away where the band cuts it.
    m_wholeText = linkButton(this, QStringLiteral("importantNoticeWholeText"), QStringLiteral("Весь текст"));
    m_wholeText->setToolTip(QStringLiteral("Показать весь текст уведомления"));
    m_wholeText->setVisible(false);
    keepRoomWhenHidden(m_wholeText);
    connect(m_wholeText, &QToolButton::clicked, this, &ImportantNoticeBand::showWholeText);
    connect(m_message, &ElidedLabel::elidedChanged, m_wholeText, &QWidget::setVisible);
    body->addWidget(m_wholeText, 0, Qt::AlignBottom);
    content->addLayout(body);
    root->addLayout(content, 1);

    // The buttons at the right end, always at the same place: "ещё N" above
    // "Подтвердить все (N)", the line that answers a press under them.
    auto *actionsBox = new ActionsBox(this);
    actionsBox->setObjectName(QStringLiteral("importantNoticeActions"));
    auto *actions = new QGridLayout(actionsBox);
    actions->setContentsMargins(0, 3, 0, 2);
    actions->setHorizontalSpacing(0);
    actions->setVerticalSpacing(2);
    m_more = new QToolButton(actionsBox);
    m_more->setObjectName(QStringLiteral("importantNoticeMore"));
    m_more->setAutoRaise(true);
    m_more->setFocusPolicy(Qt::NoFocus);
    m_more->setArrowType(Qt::UpArrow);
    m_more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_more->setToolTip(QStringLiteral("Ожидающие подтверждения"));
    m_waitingMenu = new QMenu(m_more);
    m_waitingMenu->setObjectName(QStringLiteral("importantNoticeWaiting"));
    m_waitingMenu->setToolTipsVisible(true);
    connect(m_more, &QToolButton::clicked, this, &ImportantNoticeBand::showWaiting);
    // Hidden while nothing else waits, its room kept.
    m_more->setText(QStringLiteral("ещё 0"));
    m_more->setVisible(false);
    keepRoomWhenHidden(m_more);
    actions->addWidget(m_more, 0, 0, Qt::AlignLeft | Qt::AlignBottom);

    m_acknowledgeAll = new QPushButton(QStringLiteral("Подтвердить все (0)"), actionsBox);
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
    actions->addWidget(m_acknowledgeAll, 1, 0);
    actions->setColumnMinimumWidth(1, ButtonGap);
    actions->setColumnStretch(1, 1);
    m_acknowledge = new QPushButton(QStringLiteral("Подтвердить"), actionsBox);
    m_acknowledge->setObjectName(QStringLiteral("importantNoticeAcknowledge"));
    m_acknowledge->setAutoDefault(false);
    m_acknowledge->setFocusPolicy(Qt::NoFocus);
    connect(m_acknowledge, &QPushButton::pressed, this, [this] { m_pressedAt = now(); });
    connect(m_acknowledge, &QPushButton::clicked, this, [this] { acknowledgeCurrentAt(m_pressedAt); });
    actions->addWidget(m_acknowledge, 1, 2);
    // Along each button, while what it takes settles, a line fills; it takes
    // no room: nothing moves.
    m_acknowledgeAllBar = new SettleBar(QStringLiteral("importantNoticeAcknowledgeAllSettle"), m_acknowledgeAll);
    m_acknowledgeBar = new SettleBar(QStringLiteral("importantNoticeAcknowledgeSettle"), m_acknowledge);
    // Under the buttons, a line of its own (its room kept, so nothing moves
    // when it speaks) says why a press was not taken.
    m_refusal = plainLabel(actionsBox, QStringLiteral("importantNoticeRefusal"));
    m_refusal->setStyleSheet(QStringLiteral("color: firebrick;"));
    m_refusal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_refusal->setVisible(false);
    // What it says changes nothing of the buttons' places, nor the band's
    // height: it is as high empty as with a line (an empty label is a
    // little lower where the font's leading is negative).
    m_refusal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_refusal->setFixedHeight(qMax(m_refusal->fontMetrics().height(), m_refusal->fontMetrics().lineSpacing()));
    keepRoomWhenHidden(m_refusal);
    actions->addWidget(m_refusal, 2, 0, 1, 3);
    // Wide enough for every answer to a press where there is room, so none
    // is cut; never narrower than the buttons.
    int refusalWidth = 0;
    for (const QString &text : refusalTexts())
        refusalWidth = qMax(refusalWidth, m_refusal->fontMetrics().horizontalAdvance(text));
    actionsBox->setWantedWidth(refusalWidth + 8);
    root->addWidget(actionsBox);

    m_refusalTimer = new QTimer(this);
    m_refusalTimer->setSingleShot(true);
    m_refusalTimer->setInterval(RefusalShownMs);
    connect(m_refusalTimer, &QTimer::timeout, this, &ImportantNoticeBand::clearNotTaken);

    m_settle = new PressSettle(this);
    connect(m_settle, &PressSettle::settled, this, &ImportantNoticeBand::updateButtons);
    hide();
}

ImportantNoticeBand::~ImportantNoticeBand() = default;

qint64 ImportantNoticeBand::now()
{
    return PressSettle::now();
}

int ImportantNoticeBand::indexOf(int localId) const
{
    for (int i = 0; i < m_held.size(); ++i) {
        if (m_held.at(i).localId == localId)
            return i;
    }
    return -1;
}

const NoticeRecord *ImportantNoticeBand::current() const
{
    const int i = indexOf(m_currentId);
    return i >= 0 ? &m_held.at(i) : nullptr;
}

int ImportantNoticeBand::currentId() const
{
    const NoticeRecord *notice = current();
    return notice ? notice->id : 0;
}

QList<int> ImportantNoticeBand::heldIds() const
{
    QList<int> ids;
    ids.reserve(m_held.size());
    for (const NoticeRecord &notice : m_held)
        ids.append(notice.id);
    return ids;
}

int ImportantNoticeBand::waitingCount() const
{
    return m_currentId != 0 ? m_held.size() - 1 : m_held.size();
}

void ImportantNoticeBand::enqueue(const NoticeRecord &notice)
{
    enqueue(NoticeRecords{notice});
}

void ImportantNoticeBand::enqueue(const NoticeRecords &notices)
{
    if (notices.isEmpty())
        return;
    // A band that holds nothing chooses its front anew.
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
        // A band that shows nothing yet shows the newest; one that shows a
        // notice keeps it until the operator acknowledges it.
        m_currentId = m_held.last().localId;
        m_ruleFront = m_currentId;
    }
    present();
    updateView();
}

int ImportantNoticeBand::insertionIndex(const NoticeRecord &notice) const
{
    const auto later = std::upper_bound(m_held.cbegin(), m_held.cend(), notice,
                                        [](const NoticeRecord &a, const NoticeRecord &b) {
                                            return a.time != b.time ? a.time < b.time : a.localId < b.localId;
                                        });
    return int(later - m_held.cbegin());
}

void ImportantNoticeBand::remove(int localId)
{
    const int i = indexOf(localId);
    if (i < 0)
        return;
    m_held.remove(i);
    m_settle->forget(heldKey(localId));
    if (localId == m_currentId)
        m_currentId = m_held.isEmpty() ? 0 : m_held.last().localId;
    present();
    updateView();
}

void ImportantNoticeBand::clear()
{
    m_held.clear();
    m_settle->clear();
    m_currentId = 0;
    present();
}

QList<int> ImportantNoticeBand::listedIds() const
{
    QList<int> ids;
    for (int localId : listedLocalIdsAt(now()))
        ids.append(m_held.at(indexOf(localId)).id);
    return ids;
}

QList<int> ImportantNoticeBand::listedLocalIdsAt(qint64 pressedAt) const
{
    QList<int> ids;
    for (const NoticeRecord &notice : m_held) {
        if (m_settle->takes(heldKey(notice.localId), pressedAt))
            ids.append(notice.localId);
    }
    return ids;
}

bool ImportantNoticeBand::currentListed() const
{
    return indexOf(m_currentId) >= 0 && m_settle->takesNow(FrontKey);
}

void ImportantNoticeBand::acknowledgeCurrent()
{
    acknowledgeCurrentAt(now());
}

void ImportantNoticeBand::acknowledgeAll()
{
    acknowledgeAllAt(now());
}

void ImportantNoticeBand::acknowledgeCurrentAt(qint64 pressedAt)
{
    const int i = indexOf(m_currentId);
    if (i < 0)
        return;
    // Shown in the very moment of the press: the operator aimed at what was there before.
    if (!m_settle->takes(FrontKey, pressedAt)) {
        qDebug() << "[ImportantNoticeBand] Notice" << m_currentId << "was shown less than"
                 << PressSettle::settleMs() << "ms before the press: not acknowledged";
        tellNotTaken(notTakenWhy(false, pressedAt));
        return;
    }
    clearNotTaken();
    const NoticeVersion version = m_held.at(i).version();
    m_held.remove(i);
    m_settle->forget(heldKey(version.localId));
    // The newest of the waiting ones comes next.
    m_currentId = m_held.isEmpty() ? 0 : m_held.last().localId;
    emit acknowledged({version});
    present();
    updateView();
}

void ImportantNoticeBand::acknowledgeAllAt(qint64 pressedAt)
{
    const QList<int> listed = listedLocalIdsAt(pressedAt);
    if (listed.isEmpty() && !m_held.isEmpty()) {
        qDebug() << "[ImportantNoticeBand] every notice came less than" << PressSettle::settleMs()
                 << "ms before the press: none acknowledged";
        tellNotTaken(notTakenWhy(true, pressedAt));
        return;
    }
    clearNotTaken();
    if (listed.size() < m_held.size()) {
        qDebug() << "[ImportantNoticeBand]" << m_held.size() - listed.size() << "notices came less than"
                 << PressSettle::settleMs() << "ms before the press: they wait";
    }
    NoticeVersions versions;
    for (int localId : listed) {
        const int i = indexOf(localId);
        versions.append(m_held.at(i).version());
        m_held.remove(i);
        m_settle->forget(heldKey(localId));
    }
    if (m_held.isEmpty())
        m_currentId = 0;
    else if (indexOf(m_currentId) < 0)
        m_currentId = m_held.last().localId;
    present();
    updateView();
    if (!versions.isEmpty())
        emit acknowledged(versions);
}

void ImportantNoticeBand::showNotice(int localId)
{
    if (indexOf(localId) < 0 || localId == m_currentId)
        return;
    m_currentId = localId;
    updateView();
}

void ImportantNoticeBand::present()
{
    if (m_held.isEmpty()) {
        if (m_wholeTextPopup)
            m_wholeTextPopup->close();
        m_waitingMenu->close();
        if (!isHidden())
            hide();
        return;
    }
    if (isHidden()) {
        // Nothing of it was on screen while it was hidden.
        m_settle->standAll();
        m_shownAt = now();
        show();
    }
}

void ImportantNoticeBand::updateView()
{
    const NoticeRecord *notice = current();
    if (!notice)
        return;
    if (notice->localId != m_shownId) {
        m_shownId = notice->localId;
        m_settle->stand(FrontKey);
        // The text open above the band was another notice's.
        if (m_wholeTextPopup)
            m_wholeTextPopup->close();
    }
    if (notice->localId != m_toldFront) {
        m_toldFront = notice->localId;
        emit frontChanged(m_toldFront);
    }
    m_level->setStyleSheet(QStringLiteral("background: %1;").arg(levelColor(notice->type)));
    m_badge->setVisible(!notice->senderName.isEmpty());
    m_badge->setText(notice->senderName);
    m_badge->setToolTip(ElidedLabel::plainToolTip(notice->senderName));
    m_badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 3px;")
                               .arg(levelColor(notice->type)));
    m_title->setText(notice->title);
    m_title->setToolTip(ElidedLabel::plainToolTip(notice->title));
    const QString icon = eventIcon(notice->idEvent);
    m_icon->setVisible(!icon.isEmpty());
    if (!icon.isEmpty())
        m_icon->setPixmap(QPixmap(icon));
    m_message->setText(notice->message);
    m_message->setToolTip(ElidedLabel::plainToolTip(notice->message));
    m_wholeText->setVisible(m_message->isElided());
    m_time->setText(DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(notice->time + m_timeOffset),
                                            QStringLiteral("hh:mm dd MMM yyyy")));
    m_channel->setText(QStringLiteral("#") + notice->channel);

    const int waiting = waitingCount();
    m_more->setVisible(waiting > 0);
    m_more->setText(QStringLiteral("ещё %1").arg(waiting));
    // Its room is kept while it is hidden: "Подтвердить" stays where it is.
    m_acknowledgeAll->setVisible(waiting > 0);
    updateButtons();
}

void ImportantNoticeBand::updateButtons()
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

void ImportantNoticeBand::fillWaitingMenu()
{
    // Built as it opens, in the order the notices came: what the operator
    // reads in it does not move while it is open.
    m_waitingMenu->clear();
    for (const NoticeRecord &notice : qAsConst(m_held)) {
        if (notice.localId == m_currentId)
            continue;
        QString text = DisplayFormat::dateTime(QDateTime::fromSecsSinceEpoch(notice.time + m_timeOffset),
                                               QStringLiteral("hh:mm"))
            + QStringLiteral("  ") + notice.title;
        if (!notice.senderName.isEmpty())
            text += QStringLiteral(" — ") + notice.senderName;
        // A menu reads "&" as a shortcut's mark.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *action = m_waitingMenu->addAction(text);
        action->setToolTip(ElidedLabel::plainToolTip(notice.message));
        const int localId = notice.localId;
        connect(action, &QAction::triggered, this, [this, localId] { showNotice(localId); });
    }
}

void ImportantNoticeBand::showWaiting()
{
    // Above the button, over what stands above the band; it goes with the
    // next click elsewhere.
    fillWaitingMenu();
    const QPoint corner = m_more->mapToGlobal(QPoint(0, 0));
    m_waitingMenu->popup(QPoint(corner.x(), corner.y() - m_waitingMenu->sizeHint().height()));
}

void ImportantNoticeBand::showWholeText()
{
    const NoticeRecord *notice = current();
    if (!notice)
        return;
    if (m_wholeTextPopup)
        m_wholeTextPopup->close();
    // A pop-up of the band's own: it goes at the next click elsewhere.
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("importantNoticeWholeTextPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::Box);
    popup->setStyleSheet(QStringLiteral("#importantNoticeWholeTextPopup { background: lemonchiffon;"
                                        " border: 1px solid #d8c98a; }"));
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(8, 6, 8, 6);
    // It keeps the place given below: what its contents would like (a
    // scroll area's room for its bars) never grows it over the band.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    QLabel *title = plainLabel(popup, QStringLiteral("importantNoticeWholeTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(Theme::BrandColorA));
    title->setText(notice->title);
    layout->addWidget(title);
    auto *scroll = new QScrollArea(popup);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QLabel *text = plainLabel(scroll, QStringLiteral("importantNoticeWholeMessage"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setText(notice->message);
    scroll->setWidget(text);
    // A line at least; the rest scrolls.
    scroll->setMinimumHeight(text->fontMetrics().height());
    layout->addWidget(scroll, 1);
    m_wholeTextPopup = popup;

    // Above the band, over the map: the docks around it keep their rows in sight.
    const QRect band(mapToGlobal(QPoint(0, 0)), size());
    QRect area = band;
    area.setTop(window()->mapToGlobal(QPoint(0, 0)).y());
    if (m_textArea && m_textArea->isVisible())
        area = QRect(m_textArea->mapToGlobal(QPoint(0, 0)), m_textArea->size());
    area.setBottom(qMin(area.bottom(), band.top() - 1));
    area = area.marginsRemoved(QMargins(WholeTextGap, WholeTextGap, WholeTextGap, WholeTextGap));
    const int width = qMin(area.width(), qMax(WholeTextMinimumWidth, m_message->width()));
    const int frame = layout->contentsMargins().left() + layout->contentsMargins().right() + 2;
    const int textHeight = text->heightForWidth(width - frame) + 2;
    const int height = qMin(area.height(), title->heightForWidth(width - frame) + textHeight
                                               + layout->spacing() + layout->contentsMargins().top()
                                               + layout->contentsMargins().bottom() + 2);
    QRect placed(QPoint(), QSize(width, height));
    placed.moveBottom(area.bottom());
    placed.moveLeft(qBound(area.left(), m_message->mapToGlobal(QPoint(0, 0)).x(), area.right() - width + 1));
    popup->setGeometry(placed);
    popup->show();
}

QString ImportantNoticeBand::notTakenText() const
{
    return m_refusal->isVisibleTo(this) ? m_refusal->property("said").toString() : QString();
}

void ImportantNoticeBand::tellNotTaken(const QString &text)
{
    // One line, whole in its tool tip where the band is too narrow for it.
    m_refusal->setToolTip(text);
    m_refusal->setText(m_refusal->fontMetrics().elidedText(text, Qt::ElideRight, m_refusal->width()));
    m_refusal->setProperty("said", text);
    m_refusal->show();
    m_refusalTimer->start();
}

void ImportantNoticeBand::clearNotTaken()
{
    m_refusalTimer->stop();
    m_refusal->clear();
    m_refusal->hide();
}

QString ImportantNoticeBand::notTakenWhy(bool all, qint64 pressedAt) const
{
    // The band came a moment ago: whatever it shows came with it.
    if (m_shownAt > 0 && pressedAt - m_shownAt < PressSettle::settleMs())
        return refusalTexts().at(0);
    return all ? refusalTexts().at(2) : refusalTexts().at(1);
}
