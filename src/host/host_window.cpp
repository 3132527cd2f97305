#include "host_window.h"

#include "platform/title_bar_theme.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>

namespace nidora::host {

HostWindow::HostWindow()
    : channel_([this] {
          // "forceClose" arrives from application code that is still running on this window's
          // widgets: close once that code has returned.
          QMetaObject::invokeMethod(
              this, [this] { close(); }, Qt::QueuedConnection);
      }) {}

HostWindow::~HostWindow() {
    // The application's widgets may still talk to the channel while they go (the shell turns the
    // close guard off): delete them while the channel, a member, is still alive.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    channel_.detach();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    if (!channel_.handleCloseRequest()) {
        event->ignore();
        return;
    }
    event->accept();
    channel_.detach();
    // Windows the application opened on its own must not keep the program alive.
    QCoreApplication::quit();
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (eventType == "windows_generic_MSG" && isSystemThemeChange(message))
        applySystemTheme(reinterpret_cast<void*>(winId()));
    return QWidget::nativeEvent(eventType, message, result);
}

} // namespace nidora::host
