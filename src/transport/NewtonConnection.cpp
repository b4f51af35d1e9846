#include "transport/NewtonConnection.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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

// A device path given relative to the working folder is opened there, and so is a bare name
// found there but not under /dev, where Qt looks for a bare port name such as ttyUSB0.
QString serialPortPath(const QString& port) {
    const bool relative =
        port.contains('/') ||
        (QFileInfo::exists(port) && !QFileInfo::exists(QStringLiteral("/dev/") + port));
    return relative ? QFileInfo(port).absoluteFilePath() : port;
}

// A pseudo-terminal (Einstein's, or a test's) carries bytes at once whatever its speed says.
bool isPseudoTerminal(int fd) {
    constexpr unsigned firstPtySlaveMajor = 136, lastPtySlaveMajor = 143; // Unix98 /dev/pts/*
    struct stat status {};
    return ::fstat(fd, &status) == 0 && major(status.st_rdev) >= firstPtySlaveMajor &&
           major(status.st_rdev) <= lastPtySlaveMajor;
}

// Bounds how long the last frames may take to leave once the session is over.
constexpr int flushMilliseconds = 1'000;

// Waits, within `limit`, until the system has sent what it holds for the serial port: closing
// puts the port's old settings back at once, and the rest would go out at the old speed.
void drainSerial(const QSerialPort& port, const QDeadlineTimer& limit) {
    int queued = 0;
    while (::ioctl(port.handle(), TIOCOUTQ, &queued) == 0 && queued > 0 && !limit.hasExpired())
        QThread::msleep(2);
    // The system's count leaves out the few bytes in the port's own FIFO: give them their time.
    constexpr int fifoBytes = 64;
    const int fifoMilliseconds = fifoBytes * 10 * 1'000 / std::max(1, port.baudRate()) + 1;
    QThread::msleep(static_cast<unsigned long>(
        std::min<qint64>(fifoMilliseconds, std::max<qint64>(0, limit.remainingTime()))));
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
    pace_.setSingleShot(true);
    pace_.setTimerType(Qt::PreciseTimer);
    connect(&pace_, &QTimer::timeout, this, &NewtonConnection::writePaced);
}

NewtonConnection::~NewtonConnection() = default;

dock::Millis NewtonConnection::now() const {
    return dock::Millis{clock_.elapsed()};
}

mnp::Micros NewtonConnection::nowMicros() const {
    return mnp::Micros{clock_.nsecsElapsed() / 1000};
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
    serial_ = new QSerialPort(serialPortPath(endpoint_.serialPort), this);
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
    // A frame's time on the line counts from its write: its bytes at the port's speed.
    pacer_.emplace(isPseudoTerminal(serial_->handle()) ? 0 : endpoint_.speed);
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
        if (done_ || session_.isLinkRequested()) {
            socket->abort(); // one Newton per session
            socket->deleteLater();
            continue;
        }
        // A peer that has not asked for a link makes way for a newer one: an emulator that
        // started over comes back on a new connection.
        if (socket_)
            dropPeer();
        socket_ = socket;
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::disconnected, this, &NewtonConnection::peerLeft);
        attach(socket_);
        session_.peerConnected();
    }
}

void NewtonConnection::dropPeer() {
    session_.peerLeft();
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
    device_ = nullptr;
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

// A peer that leaves before it asks for a link (a port scan, an emulator starting over) does not
// end the session: the next one may be the Newton.
void NewtonConnection::peerLeft() {
    if (done_)
        return;
    if (session_.isLinkRequested()) {
        lineClosed();
        return;
    }
    dropPeer();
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
    session_.tick(now()); // so that the session counts its second from now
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
    if (pacer_) {
        pacer_->push(session_.takeFrames());
        writePaced();
        return;
    }
    const ByteBuffer output = session_.takeOutput();
    if (device_ && device_->isOpen() && !output.empty())
        device_->write(reinterpret_cast<const char*>(output.data()),
                       static_cast<qint64>(output.size()));
}

// Each frame in a write of its own, once the line has carried the one before and a pause.
void NewtonConnection::writePaced() {
    if (!device_ || !device_->isOpen())
        return;
    while (const auto frame = pacer_->next(nowMicros()))
        device_->write(reinterpret_cast<const char*>(frame->data()),
                       static_cast<qint64>(frame->size()));
    if (const auto due = pacer_->nextTime()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - nowMicros());
        pace_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
    }
}

// The session's last frames (the acknowledgement of the Newton's `disc`, our `disc`, the LD)
// reach the line before it is closed: Qt would otherwise drop what it still holds.
void NewtonConnection::flushBeforeClosing() {
    if (!device_ || !device_->isOpen())
        return;
    const QDeadlineTimer limit(flushMilliseconds);
    while (pacer_ && !pacer_->isEmpty() && !limit.hasExpired()) {
        const auto wait = *pacer_->nextTime() - nowMicros();
        if (wait > mnp::Micros{0})
            QThread::usleep(static_cast<unsigned long>(wait.count()));
        writePaced();
    }
    pace_.stop();
    while (device_->bytesToWrite() > 0 && !limit.hasExpired())
        if (!device_->waitForBytesWritten(static_cast<int>(limit.remainingTime())))
            break;
    if (serial_)
        drainSerial(*serial_, limit);
}

void NewtonConnection::close(const QString& error) {
    if (done_)
        return;
    done_ = true;
    deadline_.stop();
    flushBeforeClosing();
    if (serial_ && serial_->isOpen())
        serial_->close(); // the system sends what it still holds before the port closes
    if (socket_) {
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->waitForDisconnected(flushMilliseconds);
    }
    if (server_)
        server_->close();
    emit finished(error);
}

} // namespace kestrelbay::transport
