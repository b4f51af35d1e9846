// "Send to Newton…" against the fake Newton over TCP loopback: the dialog runs the session on
// the event loop, shows its progress and reports the outcome for the status line.
#include "app/SendDialog.h"

#include "FakeNewtonLine.h"
#include "SerialLocks.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace kestrelbay {
namespace {

QString copyOfTemplate(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(QStringLiteral(KB_TEMPLATES_DIR "/LONGNAME-V-LONGNAME.pkg"), path));
    return path;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

std::vector<ConnectionChoice> emulatorOn(std::uint16_t port) {
    return {{QStringLiteral("/dev/ttyS9"), QStringLiteral("ttyS9"),
             transport::LinkEndpoint::serial(QStringLiteral("/dev/ttyS9"))},
            {QStringLiteral("einstein"), QStringLiteral("Einstein emulator (TCP port 3679)"),
             transport::LinkEndpoint::tcp(QStringLiteral("127.0.0.1"), port)}};
}

struct Outcome {
    StatusLevel level = StatusLevel::ok;
    QString text;
    bool arrived = false;
};

void collect(SendDialog& dialog, Outcome& outcome) {
    QObject::connect(&dialog, &SendDialog::outcome, [&](StatusLevel level, const QString& text) {
        outcome = {level, text, true};
    });
}

TEST(SendDialog, InstallsWhileTheEventLoopKeepsRunningAndRemembersTheChoice) {
    QTemporaryDir dir;
    const QString package = copyOfTemplate(dir, QStringLiteral("Harbour.pkg"));
    const std::uint16_t port = fake::freeTcpPort();
    fake::FakeNewtonOptions newton;
    newton.loseAcknowledgement = 10; // a repeat that takes two retransmissions: a few seconds
    auto line = fake::FakeNewtonLine::overTcp(port, newton);

    MemorySettingsStore settings;
    SendDialog dialog(package, emulatorOn(port), settings);
    auto* connection = dialog.findChild<QComboBox*>(QStringLiteral("connection"));
    connection->setCurrentIndex(1);
    EXPECT_FALSE(dialog.findChild<QComboBox*>(QStringLiteral("speed"))->isEnabled());
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("steps"))->text().contains("Einstein"));
    Outcome outcome;
    collect(dialog, outcome);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    int highest = 0;
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&](int value) { highest = std::max(highest, value); });

    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    QSignalSpy done(&dialog, &SendDialog::outcome);
    ASSERT_TRUE(done.wait(20'000));
    const fake::LineResult result = line->finish();

    EXPECT_EQ(outcome.level, StatusLevel::ok) << outcome.text.toStdString();
    EXPECT_EQ(outcome.text, QStringLiteral("Installed Harbour.pkg on Fake Newton's Newton."));
    EXPECT_EQ(highest, 100);
    EXPECT_GT(ticks, 20); // the loop ran all along
    ASSERT_EQ(result.packages.size(), 1u);
    const QByteArray file = contents(package);
    EXPECT_EQ(result.packages[0], ByteBuffer(file.begin(), file.end()));
    EXPECT_EQ(settings.values().value(SendDialog::Keys::connection).toString(), "einstein");
    EXPECT_EQ(settings.values().value(SendDialog::Keys::speed).toString(), "38400");

    // A new dialog offers the remembered connection.
    SendDialog again(package, emulatorOn(port), settings);
    EXPECT_EQ(again.findChild<QComboBox*>(QStringLiteral("connection"))->currentIndex(), 1);
}

// A device path typed in, here a pseudo-terminal as an emulator offers one, is a serial port.
TEST(SendDialog, SendsToATypedDevicePathAndRemembersIt) {
    KB_SKIP_UNLESS_SERIAL_LOCKS_ARE_PRIVATE();
    QTemporaryDir dir;
    const QString package = copyOfTemplate(dir, QStringLiteral("Harbour.pkg"));
    auto line = fake::FakeNewtonLine::onPty({});
    const QString device = QString::fromStdString(line->devicePath());

    MemorySettingsStore settings;
    SendDialog dialog(package, emulatorOn(fake::freeTcpPort()), settings);
    auto* connection = dialog.findChild<QComboBox*>(QStringLiteral("connection"));
    connection->setEditText(device);
    EXPECT_TRUE(dialog.findChild<QComboBox*>(QStringLiteral("speed"))->isEnabled());
    Outcome outcome;
    collect(dialog, outcome);
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    QSignalSpy done(&dialog, &SendDialog::outcome);
    ASSERT_TRUE(outcome.arrived || done.wait(20'000));
    const fake::LineResult result = line->finish();

    EXPECT_EQ(outcome.text, QStringLiteral("Installed Harbour.pkg on Fake Newton's Newton."));
    ASSERT_EQ(result.packages.size(), 1u);
    const QByteArray file = contents(package);
    EXPECT_EQ(result.packages[0], ByteBuffer(file.begin(), file.end()));
    EXPECT_EQ(settings.values().value(SendDialog::Keys::connection).toString(), device);
    SendDialog again(package, emulatorOn(fake::freeTcpPort()), settings);
    EXPECT_EQ(again.findChild<QComboBox*>(QStringLiteral("connection"))->currentText(), device);
}

TEST(SendDialog, CancelEndsTheWaitAtOnce) {
    QTemporaryDir dir;
    const QString package = copyOfTemplate(dir, QStringLiteral("Harbour.pkg"));
    MemorySettingsStore settings;
    SendDialog dialog(package, emulatorOn(fake::freeTcpPort()), settings);
    dialog.findChild<QComboBox*>(QStringLiteral("connection"))->setCurrentIndex(1);
    Outcome outcome;
    collect(dialog, outcome);
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    ASSERT_FALSE(outcome.arrived);

    dialog.reject();
    EXPECT_TRUE(outcome.arrived);
    EXPECT_EQ(outcome.level, StatusLevel::error);
    EXPECT_EQ(outcome.text, QStringLiteral("Error: Sending was cancelled."));
    EXPECT_FALSE(dialog.isVisible());
}

// A keyboard user chooses the connection and presses Return: that sends, as Send is the default.
TEST(SendDialog, ReturnInTheConnectionFieldSends) {
    QTemporaryDir dir;
    const QString package = copyOfTemplate(dir, QStringLiteral("Harbour.pkg"));
    MemorySettingsStore settings;
    SendDialog dialog(package, emulatorOn(fake::freeTcpPort()), settings);
    auto* connection = dialog.findChild<QComboBox*>(QStringLiteral("connection"));
    connection->setCurrentIndex(1);
    Outcome outcome;
    collect(dialog, outcome);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    connection->setFocus();

    QTest::keyClick(connection->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(connection->isEnabled()); // waiting for the Newton
    EXPECT_FALSE(outcome.arrived);
    dialog.reject();
    EXPECT_EQ(outcome.text, QStringLiteral("Error: Sending was cancelled."));
}

TEST(SendDialog, RefusesAFileThatIsNoLongerAPackage) {
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("Harbour.pkg"));
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("package0 but nothing more");
    file.close();
    MemorySettingsStore settings;
    SendDialog dialog(package, emulatorOn(fake::freeTcpPort()), settings);
    Outcome outcome;
    collect(dialog, outcome);
    dialog.findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    EXPECT_EQ(outcome.level, StatusLevel::error);
    EXPECT_TRUE(outcome.text.startsWith(
        QStringLiteral("Error: %1 is not a valid Newton package: ").arg(package)))
        << outcome.text.toStdString();
}

} // namespace
} // namespace kestrelbay
