#include "core/network/ui/child_presence_banner.h"
#include "core/network/ui/optimistic_conflict_dialog.h"
#include "support/async_test.h"
#include "support/fake_network_controller.h"
#include "support/ui/installed_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace nidora;
using namespace nidora::test;

namespace {

PresenceEditor editor(const char* session, const char* name, const char* device, const char* child) {
    PresenceEditor e;
    e.sessionId = QString::fromUtf8(session);
    e.username = QString::fromUtf8(name).toLower();
    e.fullName = QString::fromUtf8(name);
    e.deviceName = QString::fromUtf8(device);
    e.childId = QString::fromUtf8(child);
    return e;
}

} // namespace

TEST(ChildPresenceBannerTest, ListsOtherEditorsOfThisChild) {
    FakeNetworkController controller(NetworkMode::Client);
    ChildPresenceBanner banner(controller, QStringLiteral("c1"));
    banner.resize(700, 80);
    struct Case {
        const char* name;
        std::vector<PresenceEditor> editors;
        QString labels; // empty: hidden
    };
    const Case cases[] = {
        {"nobody", {}, {}},
        {"another child", {editor("s1", "Kiss Éva", "IRODA", "c2")}, {}},
        {"one user on two workstations of one name",
         {editor("s1", "Kiss Éva", "IRODA", "c1"), editor("s2", "Kiss Éva", "IRODA", "c1")},
         QStringLiteral("Kiss Éva (IRODA)")},
        {"two users in list order",
         {editor("s3", "Tóth Ödön", "CSOPORT-2", "c1"), editor("local-server", "Nagy Anna", "FOGEP (Főgép)", "c1")},
         QStringLiteral("Tóth Ödön (CSOPORT-2), Nagy Anna (FOGEP (Főgép))")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkRuntimeState s = controller.state();
        s.otherEditors = c.editors;
        controller.publishState(s);
        EXPECT_EQ(banner.isVisibleTo(nullptr) || !banner.isHidden(), !c.labels.isEmpty());
        if (c.labels.isEmpty()) continue;
        EXPECT_EQ(banner.text(),
                  QStringLiteral("Figyelem – ezt a gyermeket jelenleg más is megnyitotta: ") + c.labels +
                      QStringLiteral(". Mentés előtt egyeztessetek, hogy ne írjátok felül egymás munkáját!"));
    }
    banner.show();
    if (!qEnvironmentVariableIsEmpty("NIDORA_SCREENSHOTS"))
        banner.grab().save(QStringLiteral("/tmp/presence_banner.png"));
}

TEST(OptimisticConflictDialogTest, EachButtonGivesItsAnswer) {
    struct Case {
        const char* button; // nullptr: closed with Escape
        ConflictResolution answer;
    };
    const Case cases[] = {
        {"conflictCancel", ConflictResolution::Cancel},
        {"conflictOverwrite", ConflictResolution::Overwrite},
        {"conflictReload", ConflictResolution::ReloadLatest},
        {nullptr, ConflictResolution::Cancel},
    };
    QWidget window;
    window.resize(800, 600);
    window.show();
    const OptimisticConflictException error(
        QStringLiteral("child"), QStringLiteral("c1"), QStringLiteral("t"),
        QStringLiteral("Időközben egy másik gépen már módosították ezt az adatlapot."));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "escape");
        const char* button = c.button;
        QTimer::singleShot(50, &window, [&window, button] {
            auto* dialog = window.findChild<OptimisticConflictDialog*>();
            ASSERT_NE(dialog, nullptr);
            if (!qEnvironmentVariableIsEmpty("NIDORA_SCREENSHOTS"))
                dialog->grab().save(QStringLiteral("/tmp/conflict_dialog.png"));
            if (button)
                QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(runSync(showOptimisticConflictDialog(&window, error), 5000), c.answer);
    }
}

// The dialog is as wide as its button row and as tall as the message wraps at that width: no line of
// the text is cut and no button is narrower than its label.
TEST(OptimisticConflictDialogTest, ShowsTheWholeTextAndEveryButton) {
    InstalledTheme theme;
    QWidget window;
    window.resize(1000, 700);
    window.show();
    for (const char* message : {"Időközben egy másik gépen már módosították ezt az adatlapot.",
                                "Időközben egy másik gépen módosították ezt az adatlapot."}) {
        SCOPED_TRACE(message);
        auto* dialog = new OptimisticConflictDialog(QString::fromUtf8(message), &window);
        dialog->show();
        QCoreApplication::processEvents();
        auto* body = dialog->findChild<QLabel*>(QStringLiteral("conflictBody"));
        ASSERT_NE(body, nullptr);
        EXPECT_GE(body->width(), 480);
        EXPECT_GE(body->height(), body->heightForWidth(body->width()));
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_GE(b->width(), b->sizeHint().width());
        }
        delete dialog;
    }
}
