#pragma once

#include <QDialog>
#include <QUrl>

class QWebView;

// A dialog showing one web page (help, licence), application-modal and
// deleting itself when closed.
class PageDialog : public QDialog
{
    Q_OBJECT

public:
    PageDialog(const QString &title, const QUrl &url, QWidget *parent = nullptr);

    QWebView *view() const { return m_view; }

private:
    QWebView *m_view;
};
