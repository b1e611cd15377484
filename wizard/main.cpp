#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/ItalianQtTexts.h"
#include "platform/MessageBox.h"
#include "platform/QtFileDialog.h"
#include "platform/QtMessageBox.h"
#include "resources/Resources.h"
#include "wizard/HandlerGuard.h"
#include "wizard/HostTexts.h"
#include "wizard/cnMain.h"

namespace {

// What Qt says while it connects to the window system, held until it has: its warnings are
// for developers, in English, and when no window system answers Qt ends the process with a
// message of its own. The program says then, in Italian, what is missing and what to use
// instead, and ends with status 1.
QString heldMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        heldMessages += qFormatLogMessage(type, context, message) + QLatin1Char('\n');
        return;
    }
    const char* display = std::getenv("DISPLAY");
    std::cerr << kp::NoDisplayMessage(display ? display : "") << "\n" << std::flush;
    _exit(EXIT_FAILURE);
}

// The application, connected to the window system.
std::unique_ptr<QApplication> StartOnTheDisplay(int& argc, char* argv[]) {
    const QtMessageHandler previous = qInstallMessageHandler(HoldStartMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    std::cerr << heldMessages.toStdString() << std::flush;
    return application;
}

}  // namespace

// The conversion wizard: the host window is the only entry. --version and --help alone print
// their text without opening a window, before any display is needed.
int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "kpconvert " KP_VERSION "\n";
        return EXIT_SUCCESS;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kp::kProgramHelp;
        return EXIT_SUCCESS;
    }
    const std::unique_ptr<QApplication> application = StartOnTheDisplay(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KP_VERSION));
    QApplication::setWindowIcon(kp::ProgramIcon());

    const kp::ItalianQtTexts qtTexts;

    kp::QtMessageBox messages;
    kp::QtFileDialog fileDialog;
    std::unique_ptr<kp::cnMain> window;
    kp::RunHandler(messages, [&] {
        window = std::make_unique<kp::cnMain>(messages, fileDialog);
        window->show();
    });
    return QApplication::exec();
}
