// "Send to Newton…" against the fake Newton over TCP loopback: the dialog runs the session on
// the event loop, shows its progress and reports the outcome for the status line.
#include "app/SendDialog.h"

#include "FakeNewtonLine.h"
#include "SerialLocks.h"
#include "TestEnvironment.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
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
    int barChanges = 0; // each one an accessibility event
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        highest = std::max(highest, value);
        ++barChanges;
    });

    dialog.show();
    QElapsedTimer sending;
    sending.start();
    dialog.findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    QSignalSpy done(&dialog, &SendDialog::outcome);
    ASSERT_TRUE(done.wait(20'000));
    const qint64 took = sending.elapsed();
    const fake::LineResult result = line->finish();

    EXPECT_EQ(outcome.level, StatusLevel::ok) << outcome.text.toStdString();
    EXPECT_EQ(outcome.text, QStringLiteral("Installed Harbour.pkg on Fake Newton's Newton."));
    EXPECT_EQ(highest, 100);
    EXPECT_GT(ticks, 20); // the loop ran all along
    // A screen reader hears the progress a few times a second however many frames go out (the
    // bar would otherwise move through every percent): once per tick, and the last besides.
    EXPECT_LE(barChanges, took / SendDialog::progressIntervalMs + 2) << "in " << took << " ms";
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

// Cancelled by the user, the dialog closes and the window hears neutral news, not an error.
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.arrived; }, 2000));
    EXPECT_EQ(outcome.level, StatusLevel::ok);
    EXPECT_EQ(outcome.text, QStringLiteral("Sending cancelled."));
    EXPECT_FALSE(dialog.isVisible());
}

// Cancelled in the middle of the package, the session says goodbye to the Newton first; the
// dialog closes once it has.
TEST(SendDialog, CancelDuringTheTransferClosesWithSendingCancelled) {
    QTemporaryDir dir;
    const QString package = copyOfTemplate(dir, QStringLiteral("Harbour.pkg"));
    const std::uint16_t port = fake::freeTcpPort();
    fake::LineOptions slow;
    slow.bitsPerSecond = 38400; // about 17 s for the package
    auto line = fake::FakeNewtonLine::overTcp(port, {}, slow);
    MemorySettingsStore settings;
    SendDialog dialog(package, emulatorOn(port), settings);
    dialog.findChild<QComboBox*>(QStringLiteral("connection"))->setCurrentIndex(1);
    Outcome outcome;
    collect(dialog, outcome);
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progress"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.arrived || bar->value() > 0; }, 20'000));
    ASSERT_FALSE(outcome.arrived) << outcome.text.toStdString();

    dialog.reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.arrived; }, 5000));
    EXPECT_EQ(outcome.level, StatusLevel::ok);
    EXPECT_EQ(outcome.text, QStringLiteral("Sending cancelled."));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(line->finish().packages.empty());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.arrived; }, 2000));
    EXPECT_EQ(outcome.text, QStringLiteral("Sending cancelled."));
}

// A file that is not a package is refused before anything is sent; the dialog keeps the
// message whole, naming the file, so that another package can be chosen.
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
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    EXPECT_EQ(outcome.level, StatusLevel::error);
    EXPECT_TRUE(outcome.text.startsWith(
        QStringLiteral("Error: %1 is not a valid Newton package: ").arg(package)))
        << outcome.text.toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("failure"))->text(), outcome.text);
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("chooseButton"))->isEnabled());
}

QString progressText(const SendDialog& dialog) {
    return dialog.findChild<QLabel*>(QStringLiteral("progressText"))->text();
}

// Until the Newton answers, the dialog says so and counts the wait down; when nothing came, the
// failure stays in the dialog in full, and Try Again sends once the Newton is there.
TEST(SendDialog, CountsTheWaitDownAndOffersToTryAgain) {
    QTemporaryDir dir;
    const QString package = copyOfTemplate(dir, QStringLiteral("Harbour.pkg"));
    const std::uint16_t port = fake::freeTcpPort();
    MemorySettingsStore settings;
    dock::SessionOptions options;
    options.connectTimeout = std::chrono::seconds{3};
    SendDialog dialog(package, emulatorOn(port), settings, nullptr, options);
    dialog.findChild<QComboBox*>(QStringLiteral("connection"))->setCurrentIndex(1);
    Outcome outcome;
    collect(dialog, outcome);
    dialog.show();
    auto* send = dialog.findChild<QPushButton*>(QStringLiteral("sendButton"));
    send->click();

    EXPECT_EQ(progressText(dialog), QStringLiteral("Waiting for the Newton... 3 s left."));
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("steps"))->text().contains("Connect"));
    // Each second the count goes down, and a count is shown before the wait ends, also on a
    // loop that stalls: the countdown's tick comes before the deadline's.
    const QString first = progressText(dialog);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return outcome.arrived || progressText(dialog) != first; }, 5000));
    const QRegularExpression counted(
        QStringLiteral(R"(Waiting for the Newton\.\.\. [0-2] s left\.)"));
    EXPECT_TRUE(counted.match(progressText(dialog)).hasMatch())
        << progressText(dialog).toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.arrived; }, 10'000));
    EXPECT_EQ(outcome.level, StatusLevel::error);
    EXPECT_TRUE(outcome.text.startsWith(QStringLiteral("Error: No Newton connected within 3")))
        << outcome.text.toStdString();
    EXPECT_TRUE(dialog.isVisible());
    auto* failure = dialog.findChild<QLabel*>(QStringLiteral("failure"));
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), outcome.text);
    EXPECT_TRUE(failure->wordWrap());
    EXPECT_EQ(send->text(), QStringLiteral("&Try Again"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(),
              QStringLiteral("C&lose"));

    auto line = fake::FakeNewtonLine::overTcp(port, {});
    outcome = {};
    send->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.arrived; }, 20'000));
    EXPECT_EQ(outcome.text, QStringLiteral("Installed Harbour.pkg on Fake Newton's Newton."));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(failure->isVisible());
    EXPECT_EQ(line->finish().packages.size(), 1u);
}

// Without a saved package the user chooses one; any file the chooser gives is sent as it is.
TEST(SendDialog, SendsAChosenPackage) {
    QTemporaryDir dir;
    const QString chosen = copyOfTemplate(dir, QStringLiteral("Beach.pkg"));
    const std::uint16_t port = fake::freeTcpPort();
    auto line = fake::FakeNewtonLine::overTcp(port, {});
    MemorySettingsStore settings;
    QString startedIn;
    SendDialog dialog({}, emulatorOn(port), settings, nullptr, {},
                      [&](QWidget*, const QString& folder) -> std::optional<QString> {
                          startedIn = folder;
                          return chosen;
                      });
    dialog.findChild<QComboBox*>(QStringLiteral("connection"))->setCurrentIndex(1);
    auto* send = dialog.findChild<QPushButton*>(QStringLiteral("sendButton"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("package"))->text(), "None chosen");
    EXPECT_FALSE(send->isEnabled());

    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("chooseButton"))->click();
    EXPECT_EQ(startedIn, QString::fromStdString(fixtures::TestEnvironment::home()));
    EXPECT_EQ(dialog.packagePath(), chosen);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("package"))->text(), "Beach.pkg");
    ASSERT_TRUE(send->isEnabled());
    Outcome outcome;
    collect(dialog, outcome);
    send->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.arrived; }, 20'000));
    EXPECT_EQ(outcome.text, QStringLiteral("Installed Beach.pkg on Fake Newton's Newton."));
    const fake::LineResult result = line->finish();
    ASSERT_EQ(result.packages.size(), 1u);
    const QByteArray file = contents(chosen);
    EXPECT_EQ(result.packages[0], ByteBuffer(file.begin(), file.end()));
}

// A long file name keeps the dialog at its own width: cut in the middle, so ".pkg" still shows,
// and whole in the tooltip and for screen readers.
TEST(SendDialog, CutsALongPackageNameInTheMiddle) {
    QTemporaryDir dir;
    const QString name = QStringLiteral("Harbour and the lighthouse at dawn in November, the "
                                        "second and much longer version.pkg");
    const QString package = copyOfTemplate(dir, name);
    MemorySettingsStore settings;
    SendDialog dialog(package, emulatorOn(fake::freeTcpPort()), settings);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    auto* label = dialog.findChild<QLabel*>(QStringLiteral("package"));
    EXPECT_LT(dialog.width(), label->fontMetrics().horizontalAdvance(name));
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Harb"))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral(".pkg")));
    EXPECT_LT(label->text().size(), name.size());
    EXPECT_EQ(label->accessibleName(), name);
    EXPECT_EQ(label->toolTip(), QDir::toNativeSeparators(package));
}

// What a keyboard and a screen reader meet: a mnemonic on every control, each its own, named
// fields, and the speeds from slowest to fastest.
TEST(SendDialog, EveryControlHasAMnemonicAndAName) {
    MemorySettingsStore settings;
    SendDialog dialog({}, emulatorOn(fake::freeTcpPort()), settings);
    QStringList keys;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        keys << QKeySequence::mnemonic(button->text()).toString();
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy())
            keys << QKeySequence::mnemonic(label->text()).toString();
    }
    EXPECT_EQ(keys.size(), 5) << keys.join(' ').toStdString(); // choose, send, cancel, 2 fields
    EXPECT_FALSE(keys.contains(QString())) << keys.join(' ').toStdString();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size())
        << keys.join(' ').toStdString();
    for (QComboBox* field : dialog.findChildren<QComboBox*>()) {
        bool labelled = false;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            labelled = labelled || label->buddy() == field;
        EXPECT_TRUE(labelled) << field->objectName().toStdString();
    }

    auto accessible = [&](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget);
    };
    EXPECT_EQ(
        accessible(dialog.findChild<QWidget*>(QStringLiteral("progress")))->text(QAccessible::Name),
        QStringLiteral("Sending progress"));
    auto* connection = dialog.findChild<QComboBox*>(QStringLiteral("connection"));
    EXPECT_EQ(accessible(connection->lineEdit())->text(QAccessible::Name),
              QStringLiteral("Connection"));
    // A combo box is named by its choice, as every one is; its caption labels it.
    for (const auto& [object, caption] :
         {std::pair{"connection", "Connection:"}, std::pair{"speed", "Speed:"}}) {
        const auto labels = accessible(dialog.findChild<QWidget*>(QString::fromLatin1(object)))
                                ->relations(QAccessible::Label);
        ASSERT_FALSE(labels.isEmpty()) << object;
        EXPECT_EQ(labels.constFirst().first->text(QAccessible::Name), QString::fromLatin1(caption))
            << object;
    }

    auto* speed = dialog.findChild<QComboBox*>(QStringLiteral("speed"));
    std::vector<int> speeds;
    for (int i = 0; i < speed->count(); ++i)
        speeds.push_back(speed->itemData(i).toInt());
    EXPECT_TRUE(std::is_sorted(speeds.begin(), speeds.end()));
    EXPECT_EQ(speed->currentData().toInt(), 38400);
}

} // namespace
} // namespace kestrelbay
