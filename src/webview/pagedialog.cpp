#include "webview/pagedialog.h"

#include <QVBoxLayout>
#include <QWebView>

PageDialog::PageDialog(const QString &title, const QUrl &url, QWidget *parent)
    : QDialog(parent)
    , m_view(new QWebView(this))
{
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    m_view->load(url);
}
