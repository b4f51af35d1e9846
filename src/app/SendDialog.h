#pragma once

#include "app/SettingsStore.h"
#include "core/Types.h"
#include "transport/NewtonConnection.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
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

// Whether the window sends the file instead of loading it as a picture: it is named *.pkg or
// begins with a Newton package's signature.
bool isPackageFile(const QString& path);

// "Send to Newton…": installs one package on a Newton, the last one saved or any other chosen
// in it. The connection (one offered, or a device path typed in, such as an emulator's
// pseudo-terminal) and the speed are remembered under keys of their own. The link runs on the
// event loop: the window stays responsive, and Cancel ends the session at once. Until the
// Newton answers it says what to tap on the Newton and how long it waits; a failure stays in
// the dialog, in full, with Try Again.
class SendDialog final : public QDialog {
    Q_OBJECT

public:
    struct Keys {
        static inline const QString connection = QStringLiteral("Send/connection");
        static inline const QString speed = QStringLiteral("Send/speed");
    };
    // Asks for a package file; none when the user cancels. Without one the desktop's file
    // dialog asks.
    using PackageChooser =
        std::function<std::optional<QString>(QWidget* parent, const QString& startFolder)>;

    // Screen readers hear the progress at most this often.
    static constexpr int progressIntervalMs = 250;

    // An empty package path: the user chooses one first.
    SendDialog(QString packagePath, std::vector<ConnectionChoice> choices, SettingsStore& settings,
               QWidget* parent = nullptr, dock::SessionOptions options = {},
               PackageChooser chooser = nullptr);

    QString packagePath() const { return packagePath_; }
    void reject() override; // Cancel, Escape and the close button: ends a running session

signals:
    // The status line for the window: "Installed NAME.pkg on OWNER's Newton.", "Sending
    // cancelled." or "Error: …".
    void outcome(StatusLevel level, const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choosePackage();
    void showPackage();
    QString packageName() const;
    // The package's file name, cut in the middle where the label is too narrow for it.
    void fitPackageName();
    void send();
    void showChoice();
    // The entry picked, or a serial port by the device path typed in.
    ConnectionChoice chosen() const;
    void showWaiting();
    void showConnected();
    void showProgress();
    void finish(const QString& error);
    void showFailure(const QString& error);

    QString packagePath_;
    std::vector<ConnectionChoice> choices_;
    SettingsStore& settings_;
    dock::SessionOptions options_;
    PackageChooser chooser_;
    QLabel* package_ = nullptr;
    QPushButton* choose_ = nullptr;
    QComboBox* connection_ = nullptr;
    QComboBox* speed_ = nullptr;
    QLabel* steps_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<transport::NewtonConnection> link_;
    QElapsedTimer waiting_;
    QTimer countdown_;
    QTimer progressTicks_;
    QElapsedTimer sending_;
    std::optional<dock::SessionProgress> latest_;
    QString installed_;
    bool cancelled_ = false;
};

} // namespace kestrelbay
