#include "app/SendDialog.h"

#include "package/PackageReader.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>
#include <cmath>

namespace kestrelbay {
namespace {

const QString einsteinId = QStringLiteral("einstein");

QString kilobytes(std::uint64_t bytes) {
    return QString::number(double(bytes) / 1000.0, 'f', 1);
}

// The package as it is on disk now, checked to be whole; a sentence saying why not otherwise.
std::optional<dock::PackageToSend> readPackage(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Could not read %1: %2.").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    ByteBuffer package(bytes.begin(), bytes.end());
    try {
        PackageReader::readEveryPart(package);
    } catch (const PackageReader::PackageFault& fault) {
        error = QStringLiteral("%1 is not a valid Newton package: %2.")
                    .arg(path, QString::fromStdString(fault.what()));
        return std::nullopt;
    }
    return dock::PackageToSend{QFileInfo(path).fileName().toStdString(), std::move(package)};
}

} // namespace

std::vector<ConnectionChoice> availableConnections() {
    std::vector<ConnectionChoice> choices;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        const QString label =
            port.description().isEmpty()
                ? port.systemLocation()
                : QStringLiteral("%1 (%2)").arg(port.systemLocation(), port.description());
        choices.push_back(
            {port.systemLocation(), label, transport::LinkEndpoint::serial(port.systemLocation())});
    }
    choices.push_back({einsteinId, QStringLiteral("Einstein emulator (TCP port 3679)"),
                       transport::LinkEndpoint::tcp()});
    return choices;
}

SendDialog::SendDialog(QString packagePath, std::vector<ConnectionChoice> choices,
                       SettingsStore& settings, QWidget* parent)
    : QDialog(parent), packagePath_(std::move(packagePath)), choices_(std::move(choices)),
      settings_(settings) {
    setWindowTitle(QStringLiteral("Send to Newton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Install %1 on a Newton.").arg(QFileInfo(packagePath_).fileName())));

    auto* form = new QFormLayout;
    connection_ = new QComboBox;
    connection_->setObjectName(QStringLiteral("connection"));
    connection_->setEditable(true);
    connection_->setInsertPolicy(QComboBox::NoInsert);
    for (const ConnectionChoice& choice : choices_)
        connection_->addItem(choice.label, choice.id);
    speed_ = new QComboBox;
    speed_->setObjectName(QStringLiteral("speed"));
    for (const int speed : transport::speeds)
        speed_->addItem(QStringLiteral("%1 bit/s").arg(speed), speed);
    form->addRow(QStringLiteral("Connection:"), connection_);
    form->addRow(QStringLiteral("Speed:"), speed_);
    layout->addLayout(form);

    steps_ = new QLabel;
    steps_->setObjectName(QStringLiteral("steps"));
    steps_->setWordWrap(true);
    layout->addWidget(steps_);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setValue(0);
    layout->addWidget(progress_);
    progressText_ = new QLabel;
    progressText_->setObjectName(QStringLiteral("progressText"));
    layout->addWidget(progressText_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    send_ = buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
    send_->setObjectName(QStringLiteral("sendButton"));
    connect(send_, &QPushButton::clicked, this, &SendDialog::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &SendDialog::reject);
    layout->addWidget(buttons);
    send_->setDefault(true); // only a button inside its dialog becomes the dialog's default

    const QString remembered = settings_.readText(Keys::connection, QString());
    const int offered = connection_->findData(remembered);
    connection_->setCurrentIndex(std::max(offered, 0));
    if (offered < 0 && !remembered.isEmpty())
        connection_->setEditText(remembered);
    const int speed = speed_->findData(
        settings_.readText(Keys::speed, QString::number(transport::defaultSpeed)).toInt());
    speed_->setCurrentIndex(std::max(speed, 0));
    connect(connection_, &QComboBox::currentTextChanged, this, &SendDialog::showChoice);
    showChoice();
}

ConnectionChoice SendDialog::chosen() const {
    const QString text = connection_->currentText().trimmed();
    const int index = connection_->findText(text);
    if (index >= 0)
        return choices_[static_cast<std::size_t>(index)];
    return {text, text, transport::LinkEndpoint::serial(text)};
}

void SendDialog::showChoice() {
    const ConnectionChoice choice = chosen();
    const bool serial = choice.endpoint.kind == transport::LinkEndpoint::Kind::serial;
    speed_->setEnabled(serial && !link_);
    send_->setEnabled(!choice.id.isEmpty() && !link_);
    steps_->setText(transport::newtonSteps(choice.endpoint));
}

void SendDialog::send() {
    const ConnectionChoice choice = chosen();
    if (link_ || choice.id.isEmpty())
        return;
    settings_.writeText(Keys::connection, choice.id);
    settings_.writeText(Keys::speed, speed_->currentData().toString());

    QString error;
    std::optional<dock::PackageToSend> package = readPackage(packagePath_, error);
    if (!package) {
        finish(error);
        return;
    }
    transport::LinkEndpoint endpoint = choice.endpoint;
    endpoint.speed = speed_->currentData().toInt();

    std::vector<dock::PackageToSend> packages;
    packages.push_back(*std::move(package));
    link_ = new transport::NewtonConnection(endpoint, std::move(packages), {}, this);
    connect(link_, &transport::NewtonConnection::waitingForNewton, this,
            [this] { progressText_->setText(QStringLiteral("Waiting for the Newton…")); });
    connect(link_, &transport::NewtonConnection::newtonConnected, this, [this] {
        progressText_->setText(QStringLiteral("Connected."));
        sending_.start();
    });
    connect(link_, &transport::NewtonConnection::progressed, this, &SendDialog::showProgress);
    connect(link_, &transport::NewtonConnection::packageInstalled, this,
            [this](const QString& message) { installed_ = message; });
    connect(link_, &transport::NewtonConnection::finished, this, &SendDialog::finish);
    connection_->setEnabled(false);
    speed_->setEnabled(false);
    send_->setEnabled(false);
    link_->start();
}

void SendDialog::showProgress(const dock::SessionProgress& progress) {
    if (progress.total == 0)
        return;
    progress_->setValue(static_cast<int>(progress.sent * 100 / progress.total));
    QString text =
        QStringLiteral("%1 of %2 KB").arg(kilobytes(progress.sent), kilobytes(progress.total));
    const double seconds = sending_.isValid() ? double(sending_.elapsed()) / 1000.0 : 0.0;
    if (progress.sent > 0 && progress.sent < progress.total && seconds > 0.0) {
        const double left =
            double(progress.total - progress.sent) * seconds / double(progress.sent);
        text += QStringLiteral(", %1 s left").arg(static_cast<long long>(std::ceil(left)));
    }
    progressText_->setText(text);
}

void SendDialog::finish(const QString& error) {
    if (error.isEmpty())
        emit outcome(StatusLevel::ok, installed_);
    else
        emit outcome(StatusLevel::error, QStringLiteral("Error: ") + error);
    if (link_)
        link_->deleteLater();
    QDialog::accept();
}

void SendDialog::reject() {
    if (link_) {
        link_->cancel(); // finishes with "Sending was cancelled."
        return;
    }
    QDialog::reject();
}

} // namespace kestrelbay
