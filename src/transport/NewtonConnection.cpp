#include "transport/NewtonConnection.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace kestrelbay::transport {
namespace {

QString serialOpenError(const QSerialPort& port) {
    switch (port.error()) {
    case QSerialPort::PermissionError:
        return QStringLiteral("permission denied; add yourself to the dialout group and log in "
                              "again, or close the program that has it open");
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("there is no such serial port");
    default:
        return port.errorString();
    }
}

} // namespace

LinkEndpoint LinkEndpoint::serial(QString port, int speed) {
    LinkEndpoint endpoint;
    endpoint.kind = Kind::serial;
    endpoint.serialPort = std::move(port);
    endpoint.speed = speed;
    return endpoint;
}

LinkEndpoint LinkEndpoint::tcp(QString host, quint16 port) {
    LinkEndpoint endpoint;
    endpoint.kind = Kind::tcp;
    endpoint.host = std::move(host);
    endpoint.port = port;
    return endpoint;
}

QString describe(const LinkEndpoint& endpoint) {
    if (endpoint.kind == LinkEndpoint::Kind::tcp)
        return QStringLiteral("%1:%2").arg(endpoint.host).arg(endpoint.port);
    return QStringLiteral("%1 at %2 bit/s").arg(endpoint.serialPort).arg(endpoint.speed);
}

QString newtonSteps(const LinkEndpoint& endpoint) {
    if (endpoint.kind == LinkEndpoint::Kind::tcp)
        return QStringLiteral("In Einstein, with its serial port on the TCP driver (%1), open Dock "
                              "on the Newton, "
                              "choose Serial and tap Connect.")
            .arg(describe(endpoint));
    return QStringLiteral("On the Newton, open Dock (Connection on a MessagePad 100 to 130), "
                          "choose Serial and tap Connect.");
}

NewtonConnection::NewtonConnection(LinkEndpoint endpoint, std::vector<dock::PackageToSend> packages,
                                   dock::SessionOptions options, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), session_(std::move(packages), options) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &NewtonConnection::onDeadline);
}

NewtonConnection::~NewtonConnection() = default;

dock::Millis NewtonConnection::now() const {
    return dock::Millis{clock_.elapsed()};
}

void NewtonConnection::start() {
    clock_.start();
    session_.start(now());
    if (endpoint_.kind == LinkEndpoint::Kind::serial)
        openSerial();
    else
        listenTcp();
    if (done_)
        return;
    emit waitingForNewton();
    afterStep();
}

void NewtonConnection::openSerial() {
    serial_ = new QSerialPort(endpoint_.serialPort, this);
    // Raw 8N1 without flow control, at the speed chosen.
    if (!serial_->open(QIODevice::ReadWrite) || !serial_->setBaudRate(endpoint_.speed) ||
        !serial_->setDataBits(QSerialPort::Data8) || !serial_->setParity(QSerialPort::NoParity) ||
        !serial_->setStopBits(QSerialPort::OneStop) ||
        !serial_->setFlowControl(QSerialPort::NoFlowControl)) {
        close(QStringLiteral("Cannot open %1: %2.")
                  .arg(endpoint_.serialPort, serialOpenError(*serial_)));
        return;
    }
    // Whatever came before is stale; the Newton repeats its link request.
    serial_->clear();
    connect(serial_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ResourceError)
            lineClosed();
    });
    attach(serial_);
}

void NewtonConnection::listenTcp() {
    const QHostAddress address(endpoint_.host);
    server_ = new QTcpServer(this);
    if (address.isNull() || !server_->listen(address, endpoint_.port)) {
        close(QStringLiteral("Cannot listen on %1: %2.")
                  .arg(describe(endpoint_), address.isNull() ? QStringLiteral("not an IP address")
                                                             : server_->errorString()));
        return;
    }
    connect(server_, &QTcpServer::newConnection, this, &NewtonConnection::acceptConnection);
}

void NewtonConnection::acceptConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (socket_ || done_) {
            socket->abort(); // one Newton per session
            socket->deleteLater();
            continue;
        }
        socket_ = socket;
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::disconnected, this, &NewtonConnection::lineClosed);
        attach(socket_);
    }
}

void NewtonConnection::attach(QIODevice* device) {
    device_ = device;
    connect(device_, &QIODevice::readyRead, this, &NewtonConnection::readLine);
}

void NewtonConnection::readLine() {
    if (done_)
        return;
    const QByteArray bytes = device_->readAll();
    session_.receive({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                      static_cast<std::size_t>(bytes.size())},
                     now());
    afterStep();
}

void NewtonConnection::lineClosed() {
    if (done_)
        return;
    session_.lineClosed();
    afterStep();
}

void NewtonConnection::onDeadline() {
    if (done_)
        return;
    session_.tick(now());
    afterStep();
}

void NewtonConnection::cancel() {
    if (done_)
        return;
    session_.cancel();
    afterStep();
}

void NewtonConnection::afterStep() {
    writeOutput();
    if (!connected_ && session_.isConnected()) {
        connected_ = true;
        emit newtonConnected();
    }
    const dock::SessionProgress progress = session_.progress();
    if (!lastProgress_ || progress.package != lastProgress_->package ||
        progress.sent != lastProgress_->sent) {
        lastProgress_ = progress;
        emit progressed(progress);
    }
    const auto& installed = session_.installedMessages();
    for (; installedReported_ < installed.size(); ++installedReported_)
        emit packageInstalled(QString::fromStdString(installed[installedReported_]));
    if (session_.isFinished()) {
        const auto& failure = session_.failure();
        close(failure ? QString::fromStdString(failure->message()) : QString());
        return;
    }
    if (const auto next = session_.nextDeadline())
        deadline_.start(static_cast<int>(std::max<dock::Millis::rep>(0, (*next - now()).count())));
}

void NewtonConnection::writeOutput() {
    const ByteBuffer output = session_.takeOutput();
    if (device_ && device_->isOpen() && !output.empty())
        device_->write(reinterpret_cast<const char*>(output.data()),
                       static_cast<qint64>(output.size()));
}

void NewtonConnection::close(const QString& error) {
    if (done_)
        return;
    done_ = true;
    deadline_.stop();
    if (serial_ && serial_->isOpen()) {
        serial_->flush();
        serial_->close();
    }
    if (socket_)
        socket_->disconnectFromHost(); // after what is still to be written
    if (server_)
        server_->close();
    emit finished(error);
}

} // namespace kestrelbay::transport
