#pragma once

#include "app/SettingsStore.h"
#include "core/Types.h"
#include "transport/NewtonConnection.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrelbay {

// One way to reach the Newton, as the dialog offers it.
struct ConnectionChoice {
    QString id; // what the settings remember: the port's device path, or "einstein"
    QString label;
    transport::LinkEndpoint endpoint;
};

// The serial ports Qt finds, with their descriptions, then the Einstein emulator over TCP.
std::vector<ConnectionChoice> availableConnections();

// "Send to Newton…": installs one saved package on a Newton. The connection (one offered, or a
// device path typed in, such as an emulator's pseudo-terminal) and the speed are remembered under
// keys of their own. The link runs on the event loop: the window stays
// responsive, and Cancel ends the session at once.
class SendDialog final : public QDialog {
    Q_OBJECT

public:
    struct Keys {
        static inline const QString connection = QStringLiteral("Send/connection");
        static inline const QString speed = QStringLiteral("Send/speed");
    };

    SendDialog(QString packagePath, std::vector<ConnectionChoice> choices, SettingsStore& settings,
               QWidget* parent = nullptr);

    void reject() override; // Cancel, Escape and the close button: ends a running session

signals:
    // The status line for the window: "Installed NAME.pkg on OWNER's Newton." or "Error: …".
    void outcome(StatusLevel level, const QString& text);

private:
    void send();
    void showChoice();
    // The entry picked, or a serial port by the device path typed in.
    ConnectionChoice chosen() const;
    void showProgress(const dock::SessionProgress& progress);
    void finish(const QString& error);

    QString packagePath_;
    std::vector<ConnectionChoice> choices_;
    SettingsStore& settings_;
    QComboBox* connection_ = nullptr;
    QComboBox* speed_ = nullptr;
    QLabel* steps_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QPushButton* send_ = nullptr;
    QPointer<transport::NewtonConnection> link_;
    QElapsedTimer sending_;
    QString installed_;
};

} // namespace kestrelbay
