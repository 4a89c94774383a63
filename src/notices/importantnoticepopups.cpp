/*
 * Builds a modal dialog around a QML view for each notice and tracks the dialogs in a list of
 * guarded pointers, oldest first. The owner, anchor and time offset are read at each show, so a
 * later change leaves open dialogs as they are. A dialog leaves the list when it is destroyed, or
 * earlier when the limit or a clear closes it.
 */
#include "notices/importantnoticepopups.h"

#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QQmlError>
#include <QQuickWidget>
#include <QVBoxLayout>

#include "general/quickloader.h"
#include "general/utils.h"

namespace {
const QString Title = QStringLiteral("Важное уведомление");
}

ImportantNoticePopups::ImportantNoticePopups(QObject *parent)
    : QObject(parent)
{
}

ImportantNoticePopups::~ImportantNoticePopups()
{
    // The dialogs are children of the owner, not of this object, so they would otherwise stay open
    // after it.
    clear();
}

void ImportantNoticePopups::setOwner(QWidget *owner)
{
    m_owner = owner;
}

void ImportantNoticePopups::setAnchor(QWidget *anchor)
{
    m_anchor = anchor;
}

void ImportantNoticePopups::show(const QJsonObject &notice)
{
    m_open.removeAll(nullptr);
    // With five open, one is taken off, leaving four, and the append below makes five again.
    while (m_open.size() >= MaxOpen) {
        const QPointer<QDialog> oldest = m_open.takeFirst();
        if (!oldest)
            continue;
        qInfo() << "[NoticesWidget]" << MaxOpen << "important notices are open: the oldest pop-up closes, its notice stays in the list";
        oldest->disconnect(this);
        oldest->close();
    }
    auto *dialog = new QDialog(m_owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(350, 200);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(5, 5, 5, 5);
    auto *view = new QQuickWidget(dialog);
    view->setObjectName(QStringLiteral("importantNoticeView"));
    QuickLoader::load(view, QUrl(QStringLiteral("qrc:/qml/notices/ImportantNotice.qml")),
                      {{QStringLiteral("customTimeZoneOffset"), m_timeOffset},
                       {QStringLiteral("jsonObject"), notice}});
    // A failed load is only logged: the dialog still opens, with its OK button.
    if (!view->errors().isEmpty())
        qWarning() << "[NoticesWidget] The important notice did not load:" << view->errors();
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    m_open.append(dialog);
    // QPointers are already null when destroyed is emitted, so removing the nulls drops this
    // dialog.
    connect(dialog, &QObject::destroyed, this, [this] { m_open.removeAll(nullptr); });
    dialog->show();
    if (m_anchor)
        alignPopup(Qt::AlignHCenter | Qt::AlignVCenter, m_anchor->parentWidget() ? m_anchor->parentWidget() : m_anchor.data(),
                   m_anchor, dialog);
    emit opened(dialog);
}

void ImportantNoticePopups::clear()
{
    // Works on a copy, so the member list is already empty while the dialogs close.
    const QList<QPointer<QDialog>> dialogs = m_open;
    m_open.clear();
    for (const QPointer<QDialog> &dialog : dialogs) {
        if (!dialog)
            continue;
        dialog->disconnect(this);
        dialog->close();
        dialog->deleteLater();
    }
}

QList<QDialog *> ImportantNoticePopups::open() const
{
    // Deletion on close is deferred, so a dialog just closed with OK can still be listed until the
    // event loop deletes it.
    QList<QDialog *> dialogs;
    for (const QPointer<QDialog> &dialog : m_open) {
        if (dialog)
            dialogs.append(dialog);
    }
    return dialogs;
}
