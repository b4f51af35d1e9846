#pragma once

#include "dock/FramePacer.h"
#include "dock/InstallSession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QIODevice;
class QSerialPort;
class QTcpServer;
class QTcpSocket;

// Runs an install session over a serial port or over TCP on Qt's event loop: nothing blocks,
// the session's deadlines become a timer, and every step is reported by a signal.
namespace kestrelbay::transport {

inline constexpr int defaultSpeed = 38400;
inline constexpr quint16 defaultTcpPort = 3679; // Einstein's serial driver connects here
inline constexpr std::string_view transportDomain = "Connection";

struct LinkEndpoint {
    enum class Kind { serial, tcp };
    Kind kind = Kind::serial;
    QString serialPort; // a device path such as /dev/ttyUSB0, or a port name Qt lists
    int speed = defaultSpeed;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = defaultTcpPort;

    static LinkEndpoint serial(QString port, int speed = defaultSpeed);
    static LinkEndpoint tcp(QString host = QStringLiteral("127.0.0.1"),
                            quint16 port = defaultTcpPort);
};

// "/dev/ttyUSB0 at 38400 bit/s", "127.0.0.1:3679".
QString describe(const LinkEndpoint& endpoint);
// What the user does on the Newton (or in the emulator) to start the connection.
QString newtonSteps(const LinkEndpoint& endpoint);

// The serial speeds offered, slowest first; defaultSpeed is the Newton's own "Serial" rate.
inline constexpr int speeds[] = {9600, 19200, 38400, 57600, 115200};

class NewtonConnection : public QObject {
    Q_OBJECT
public:
    NewtonConnection(LinkEndpoint endpoint, std::vector<dock::PackageToSend> packages,
                     dock::SessionOptions options, QObject* parent = nullptr);
    ~NewtonConnection() override;

    // Opens the port or starts listening; failure to do so is reported through finished().
    void start();
    // Says `disc` and then the LD to a connected Newton, and finishes within a second.
    void cancel();

    const dock::InstallSession& session() const { return session_; }

signals:
    void waitingForNewton();
    void newtonConnected();
    void progressed(dock::SessionProgress progress);
    void packageInstalled(const QString& message);
    // `error` is empty when every package was installed.
    void finished(const QString& error);

private:
    void openSerial();
    void listenTcp();
    void attach(QIODevice* device);
    void acceptConnection();
    void readLine();
    void lineClosed();
    void peerLeft();
    void dropPeer();
    void onDeadline();
    void afterStep();
    void writeOutput();
    void writePaced();
    void flushBeforeClosing();
    void close(const QString& error);
    dock::Millis now() const;
    mnp::Micros nowMicros() const;

    LinkEndpoint endpoint_;
    dock::InstallSession session_;
    QElapsedTimer clock_;
    QTimer deadline_;
    QTimer pace_;                          // the next frame on a serial line
    std::optional<mnp::FramePacer> pacer_; // serial only: TCP carries frames back to back
    QSerialPort* serial_ = nullptr;
    QTcpServer* server_ = nullptr;
    QTcpSocket* socket_ = nullptr;
    QIODevice* device_ = nullptr;
    bool connected_ = false;
    bool done_ = false;
    std::size_t installedReported_ = 0;
    std::optional<dock::SessionProgress> lastProgress_;
};

} // namespace kestrelbay::transport
