#include "notices/importantnoticepopups.h"

#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickWidget>
#include <QVBoxLayout>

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
    if (m_current) {
        m_waiting.append(notice);
        return;
    }
    open(notice);
}

void ImportantNoticePopups::clear()
{
    m_waiting.clear();
    if (m_current) {
        QDialog *dialog = m_current;
        m_current = nullptr;
        dialog->disconnect(this);
        dialog->close();
        dialog->deleteLater();
    }
}

void ImportantNoticePopups::open(const QJsonObject &notice)
{
    auto *dialog = new QDialog(m_owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Title);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFixedSize(350, 200);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(5, 5, 5, 5);
    auto *view = new QQuickWidget(dialog);
    view->setObjectName(QStringLiteral("importantNoticeView"));
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    QQmlContext *context = view->rootContext();
    context->setContextProperty(QStringLiteral("brandColorA"), QStringLiteral("#0C457D"));
    context->setContextProperty(QStringLiteral("brandColorB"), QStringLiteral("#E8702A"));
    context->setContextProperty(QStringLiteral("brandColorC"), QStringLiteral("#4169E1"));
    context->setContextProperty(QStringLiteral("fontSizeNormal"), 8);
    context->setContextProperty(QStringLiteral("customTimeZoneOffset"), m_timeOffset);
    context->setContextProperty(QStringLiteral("jsonObject"), notice);
    view->setSource(QUrl(QStringLiteral("qrc:/qml/notices/ImportantNotice.qml")));
    if (!view->errors().isEmpty())
        qWarning() << "[NoticesWidget] The important notice did not load:" << view->errors();
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    connect(dialog, &QDialog::finished, this, &ImportantNoticePopups::onFinished);
    m_current = dialog;
    dialog->show();
    if (m_anchor)
        alignPopup(Qt::AlignHCenter | Qt::AlignVCenter, m_anchor->parentWidget() ? m_anchor->parentWidget() : m_anchor.data(),
                   m_anchor, dialog);
    emit opened(dialog);
}

void ImportantNoticePopups::onFinished()
{
    m_current = nullptr;
    if (!m_waiting.isEmpty())
        open(m_waiting.takeFirst());
}
