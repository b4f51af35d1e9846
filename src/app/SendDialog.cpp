/*
 * Lets the user pick a package and a connection, then runs one link at a time and follows it
 * through its signals. send() stores the choices, reads the package and creates link_; the link's
 * signals then start the countdown, swap it for progress ticks and end in finish(), which closes
 * the dialog or shows the failure. A non-null link_ marks a session as running: it locks the
 * controls through showChoice() and makes reject() cancel instead of close. So showChoice() has to
 * run after each change of link_ that leaves the dialog open.
 */
#include "app/SendDialog.h"

#include "app/FileDialog.h"
#include "app/SavePanel.h"
#include "dock/PackageToSend.h"
#include "template/PackageHeader.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cmath>

namespace kestrelbay {
namespace {

const QString einsteinId = QStringLiteral("einstein");
const QString sendText = QStringLiteral("&Send");
const QString tryAgainText = QStringLiteral("&Try Again");
const QString cancelText = QStringLiteral("&Cancel");
const QString closeText = QStringLiteral("C&lose");

// Counts 1000 bytes to the kilobyte and keeps one decimal, so 12345 bytes gives "12.3".
QString kilobytes(std::uint64_t bytes) {
    return QString::number(double(bytes) / 1000.0, 'f', 1);
}

// The package as it is on disk now, checked to be a Newton package; a sentence naming the file
// and saying why not otherwise.
std::optional<dock::PackageToSend> readPackage(const QString& path, QString& error) {
    try {
        // Only a DomainError becomes a message for the user; any other exception passes through to
        // the caller.
        return dock::readPackageToSend(QFile::encodeName(path).toStdString());
    } catch (const DomainError& failure) {
        error = QString::fromStdString(failure.message());
        return std::nullopt;
    }
}

std::optional<QString> choosePackageFile(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent, QStringLiteral("Choose a Package"), startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({packageNameFilter, QStringLiteral("All files (*)")});
    if (execFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

QString standardPackageFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

bool isPackageFile(const QString& path) {
    // The name is enough, and the file is not opened, so a *.pkg that cannot be read still counts
    // as a package here and fails later, when it is read for sending.
    if (path.endsWith(QStringLiteral(".pkg"), Qt::CaseInsensitive))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the signature gives fewer bytes, which is why the size read is passed on
    // and not the size asked for.
    const QByteArray start = file.read(NewtonPackage::signatureLength);
    return NewtonPackage::hasSignature(
        {reinterpret_cast<const std::uint8_t*>(start.constData()), std::size_t(start.size())});
}

std::vector<ConnectionChoice> availableConnections() {
    std::vector<ConnectionChoice> choices;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        const QString label =
            port.description().isEmpty()
                ? port.systemLocation()
                : QStringLiteral("%1 (%2)").arg(port.systemLocation(), port.description());
        // The id is the device path itself, the same id chosen() gives a path typed by hand, so a
        // typed port that is listed next time is found again by its id.
        choices.push_back(
            {port.systemLocation(), label, transport::LinkEndpoint::serial(port.systemLocation())});
    }
    // Added whether or not there are serial ports, so the list has at least one entry.
    choices.push_back({einsteinId, QStringLiteral("Einstein emulator (TCP port 3679)"),
                       transport::LinkEndpoint::tcp()});
    return choices;
}

SendDialog::SendDialog(QString packagePath, std::vector<ConnectionChoice> choices,
                       SettingsStore& settings, QWidget* parent, dock::SessionOptions options,
                       PackageChooser chooser)
    : QDialog(parent), packagePath_(std::move(packagePath)), choices_(std::move(choices)),
      settings_(settings), options_(options),
      chooser_(chooser ? std::move(chooser) : PackageChooser(choosePackageFile)) {
    setWindowTitle(QStringLiteral("Send to Newton"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    auto* packageRow = new QHBoxLayout;
    package_ = new QLabel;
    package_->setObjectName(QStringLiteral("package"));
    package_->setAccessibleDescription(QStringLiteral("Package to install"));
    // A long file name is cut in the middle rather than widening the dialog.
    package_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    packageRow->addWidget(package_, 1);
    choose_ = new QPushButton(QStringLiteral("C&hoose a package..."));
    choose_->setObjectName(QStringLiteral("chooseButton"));
    // Keeps Send the default button even while this one has the focus.
    choose_->setAutoDefault(false);
    connect(choose_, &QPushButton::clicked, this, &SendDialog::choosePackage);
    packageRow->addWidget(choose_);
    form->addRow(QStringLiteral("Package:"), packageRow);

    connection_ = new QComboBox;
    connection_->setObjectName(QStringLiteral("connection"));
    connection_->setEditable(true);
    // Typed text must not become an item: chosen() uses an item's index to look into choices_, so
    // the two have to keep the same length and order.
    connection_->setInsertPolicy(QComboBox::NoInsert);
    // The field a screen reader lands in; the box itself is named by its choice and labelled.
    connection_->lineEdit()->setAccessibleName(QStringLiteral("Connection"));
    for (const ConnectionChoice& choice : choices_)
        connection_->addItem(choice.label, choice.id);
    speed_ = new QComboBox;
    speed_->setObjectName(QStringLiteral("speed"));
    for (const int speed : transport::speeds)
        speed_->addItem(QStringLiteral("%1 bit/s").arg(speed), speed);
    form->addRow(QStringLiteral("Co&nnection:"), connection_);
    form->addRow(QStringLiteral("S&peed:"), speed_);
    layout->addLayout(form);

    steps_ = new QLabel;
    steps_->setObjectName(QStringLiteral("steps"));
    steps_->setWordWrap(true);
    layout->addWidget(steps_);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setAccessibleName(QStringLiteral("Sending progress"));
    progress_->setValue(0);
    layout->addWidget(progress_);
    progressText_ = new QLabel;
    progressText_->setObjectName(QStringLiteral("progressText"));
    layout->addWidget(progressText_);
    failure_ = new QLabel;
    failure_->setObjectName(QStringLiteral("failure"));
    failure_->setWordWrap(true);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    failure_->hide();
    layout->addWidget(failure_);

    auto* buttons = new QDialogButtonBox;
    send_ = buttons->addButton(sendText, QDialogButtonBox::AcceptRole);
    send_->setObjectName(QStringLiteral("sendButton"));
    cancel_ = buttons->addButton(cancelText, QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    connect(send_, &QPushButton::clicked, this, &SendDialog::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &SendDialog::reject);
    layout->addWidget(buttons);
    send_->setDefault(true); // only a button inside its dialog becomes the dialog's default

    const QString remembered = settings_.readText(Keys::connection, QString());
    // The remembered id is looked up among the offered ones. If "/dev/pts/3" was typed last time
    // and is not offered, findData() gives -1, the first entry is selected and the path is then
    // put back as typed text, which chosen() turns into a serial port.
    const int offered = connection_->findData(remembered);
    connection_->setCurrentIndex(std::max(offered, 0));
    if (offered < 0 && !remembered.isEmpty())
        connection_->setEditText(remembered);
    // A stored speed that is not a number reads as 0; like one that is no longer in the list, it
    // falls back to the first speed.
    const int speed = speed_->findData(
        settings_.readText(Keys::speed, QString::number(transport::defaultSpeed)).toInt());
    speed_->setCurrentIndex(std::max(speed, 0));
    // Connected only after the remembered choice is in place, so restoring it does not trigger
    // showChoice(); the call at the end does that once.
    connect(connection_, &QComboBox::currentTextChanged, this, &SendDialog::showChoice);

    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &SendDialog::showWaiting);
    progressTicks_.setInterval(progressIntervalMs);
    connect(&progressTicks_, &QTimer::timeout, this, &SendDialog::showProgress);
    showPackage();
    showChoice();
}

void SendDialog::showPackage() {
    // Screen readers get the whole name here, even when the visible text is cut.
    package_->setAccessibleName(packageName());
    package_->setToolTip(QDir::toNativeSeparators(packagePath_));
    fitPackageName();
}

QString SendDialog::packageName() const {
    return packagePath_.isEmpty() ? QStringLiteral("None chosen")
                                  : QFileInfo(packagePath_).fileName();
}

// Starts from the full name each time and not from the label's text, so a name that was cut comes
// back whole when the dialog is widened.
void SendDialog::fitPackageName() {
    const QString name = packageName();
    // Whole until the layout has given the label its width.
    const bool laidOut = package_->testAttribute(Qt::WA_Resized);
    package_->setText(
        laidOut ? package_->fontMetrics().elidedText(name, Qt::ElideMiddle, package_->width())
                : name);
}

void SendDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitPackageName();
}

void SendDialog::choosePackage() {
    const QString folder =
        packagePath_.isEmpty() ? standardPackageFolder() : QFileInfo(packagePath_).absolutePath();
    // A cancelled choice leaves the package, the failure text and the buttons as they were.
    const std::optional<QString> chosen = chooser_(this, folder);
    if (!chosen || chosen->isEmpty())
        return;
    packagePath_ = *chosen;
    // A new package makes the last failure moot, so the message goes and Try Again turns back into
    // Send.
    failure_->hide();
    send_->setText(sendText);
    showPackage();
    showChoice();
}

ConnectionChoice SendDialog::chosen() const {
    const QString text = connection_->currentText().trimmed();
    // The match is on the whole label. A bare device path typed for a port listed as "path
    // (description)" finds no item, but the line below builds a serial endpoint for that same
    // path.
    const int index = connection_->findText(text);
    if (index >= 0)
        return choices_[static_cast<std::size_t>(index)];
    return {text, text, transport::LinkEndpoint::serial(text)};
}

void SendDialog::showChoice() {
    const ConnectionChoice choice = chosen();
    const bool serial = choice.endpoint.kind == transport::LinkEndpoint::Kind::serial;
    // This runs on every edit of the connection and when a session starts or fails, so it derives
    // all the enabled states afresh. The speed stays locked for a TCP connection, and Send needs
    // both a connection and a package.
    const bool idle = !link_;
    choose_->setEnabled(idle);
    connection_->setEnabled(idle);
    speed_->setEnabled(serial && idle);
    send_->setEnabled(idle && !choice.id.isEmpty() && !packagePath_.isEmpty());
    steps_->setText(transport::newtonSteps(choice.endpoint));
}

void SendDialog::send() {
    const ConnectionChoice choice = chosen();
    // Repeats the conditions of the Send button, so that a second call cannot replace a link that
    // is still running.
    if (link_ || choice.id.isEmpty() || packagePath_.isEmpty())
        return;
    // Stored before the package is read, so the choice is remembered even if this attempt fails.
    settings_.writeText(Keys::connection, choice.id);
    settings_.writeText(Keys::speed, speed_->currentData().toString());
    failure_->hide();
    progress_->setValue(0);
    progressText_->clear();
    progressText_->show();
    // What the last attempt left must go: finish() calls showProgress(), which would otherwise
    // show old figures, and an old cancelled_ would turn a new error into "Sending cancelled."
    latest_.reset();
    installed_.clear();
    cancelled_ = false;

    QString error;
    std::optional<dock::PackageToSend> package = readPackage(packagePath_, error);
    if (!package) {
        // No link exists yet at this point; finish() copes with that and shows the error like any
        // other.
        finish(error);
        return;
    }
    transport::LinkEndpoint endpoint = choice.endpoint;
    endpoint.speed = speed_->currentData().toInt();

    std::vector<dock::PackageToSend> packages;
    packages.push_back(*std::move(package));
    // The dialog is the link's parent, so a link still alive when the dialog is destroyed goes
    // with it. The signals are connected before start(), so none is missed.
    link_ = new transport::NewtonConnection(endpoint, std::move(packages), options_, this);
    connect(link_, &transport::NewtonConnection::waitingForNewton, this, [this] {
        waiting_.start();
        countdown_.start();
        showWaiting();
    });
    connect(link_, &transport::NewtonConnection::newtonConnected, this, &SendDialog::showConnected);
    // Shown on the progress ticks, so that screen readers are not flooded with every frame.
    connect(link_, &transport::NewtonConnection::progressed, this,
            [this](const dock::SessionProgress& progress) { latest_ = progress; });
    connect(link_, &transport::NewtonConnection::packageInstalled, this,
            [this](const QString& message) { installed_ = message; });
    connect(link_, &transport::NewtonConnection::finished, this, &SendDialog::finish);
    showChoice();
    link_->start();
}

// Until the first frame from the Newton: what the session waits for, and for how long.
void SendDialog::showWaiting() {
    // With 30000 ms allowed and 1200 ms gone, 28800 ms are left, shown rounded up as 29 s. A late
    // tick shows 0, not a negative number.
    const auto left = std::max<qint64>(0, options_.connectTimeout.count() - waiting_.elapsed());
    progressText_->setText(QStringLiteral("Waiting for the Newton... %1 s left.")
                               .arg(static_cast<long long>(std::ceil(double(left) / 1000.0))));
}

void SendDialog::showConnected() {
    countdown_.stop();
    // The clock for the estimate starts here, so the time spent waiting for the Newton does not
    // count as sending time.
    sending_.start();
    progressText_->setText(QStringLiteral("Connected."));
    progressTicks_.start();
}

void SendDialog::showProgress() {
    // Nothing is shown before the first progress report or outside a connected session, and a
    // total of 0 would divide by zero below.
    if (!latest_ || latest_->total == 0 || !sending_.isValid())
        return;
    const dock::SessionProgress progress = *latest_;
    // The cast drops the fraction: 2999 of 3000 gives 99, so the bar reaches 100 only when
    // everything is sent.
    progress_->setValue(static_cast<int>(progress.sent * 100 / progress.total));
    QString text =
        QStringLiteral("%1 of %2 KB").arg(kilobytes(progress.sent), kilobytes(progress.total));
    const double seconds = double(sending_.elapsed()) / 1000.0;
    if (progress.sent > 0 && progress.sent < progress.total && seconds > 0.0) {
        // Assumes the average speed so far goes on: 250 of 1000 bytes in 2 s leaves 750 * 2 / 250
        // = 6 s. The test above keeps a zero count out of the divisor and drops the estimate once
        // all is sent.
        const double left =
            double(progress.total - progress.sent) * seconds / double(progress.sent);
        text += QStringLiteral(", %1 s left").arg(static_cast<long long>(std::ceil(left)));
    }
    progressText_->setText(text);
}

// Each attempt ends here, whether it was installed, cancelled, failed or stopped at an unreadable
// package; an empty error means success. The last progress is shown first because showProgress()
// does nothing once sending_ is invalidated.
void SendDialog::finish(const QString& error) {
    showProgress(); // the last of it, which a tick may not have shown yet
    countdown_.stop();
    progressTicks_.stop();
    if (link_)
        link_->deleteLater();
    link_ = nullptr;
    sending_.invalidate();
    // An install the Newton finished as Cancel was pressed is reported as installed.
    if (error.isEmpty()) {
        emit outcome(StatusLevel::ok, installed_);
        QDialog::accept();
        return;
    }
    // After Cancel, whatever error ends the session is reported as a cancellation and not as a
    // failure.
    if (cancelled_) {
        emit outcome(StatusLevel::ok, QStringLiteral("Sending cancelled."));
        QDialog::reject();
        return;
    }
    showFailure(error);
    emit outcome(StatusLevel::error, QStringLiteral("Error: ") + error);
}

// The dialog stays, with the whole message, so the user can mend the cause and try again.
void SendDialog::showFailure(const QString& error) {
    progressText_->hide();
    failure_->setText(QStringLiteral("Error: ") + error);
    failure_->show();
    send_->setText(tryAgainText);
    cancel_->setText(closeText);
    cancel_->setEnabled(true);
    // Unlocks the controls again, which works only because finish() has cleared link_ by now.
    showChoice();
}

void SendDialog::reject() {
    if (link_) {
        // With a session running the dialog stays open: this only notes the wish and asks the link
        // to stop. The link's finished signal then leads to finish(), which closes the dialog.
        cancelled_ = true;
        cancel_->setEnabled(false);
        progressText_->setText(QStringLiteral("Cancelling..."));
        link_->cancel(); // the session says goodbye to the Newton, then finishes
        return;
    }
    QDialog::reject();
}

} // namespace kestrelbay
