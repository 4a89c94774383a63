#include "webview/pagedialog.h"

#include <QVBoxLayout>
#include <QWebView>

#include "webscriptsmanager/webstorage.h"

PageDialog::PageDialog(const QString &title, const QUrl &url, QWidget *parent)
    : QDialog(parent)
{
    // Before the view exists, so that it stores nothing in the home folder.
    WebStorage::setUp();
    m_view = new QWebView(this);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    m_view->load(url);
}
