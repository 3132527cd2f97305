// Runs the real host and ends the process at the first paint of the login screen, or, with
// "--bare", shows an empty window made the same way and ends at its first paint. The startup
// benchmark times these processes from their start to their end.
#include "host_runner.h"
#include "host_window.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(const char* className) : className_(className) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->inherits(className_)) {
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    const char* className_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
        QApplication application(argc, argv);
        nidora::host::HostWindow window;
        window.setWindowTitle(QStringLiteral("ORMELA | BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER"));
        window.move(10, 10);
        window.resize(1320, 820);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Bejelentkezés")));
        FirstPaint probe("QLabel");
        application.installEventFilter(&probe);
        window.show();
        return application.exec();
    }
    static FirstPaint probe("nidora::LoginScreen");
    return nidora::host::runHost(argc, argv, [](QApplication& application, nidora::host::HostWindow&) {
        application.installEventFilter(&probe);
    });
}
