#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/MessageBox.h"
#include "platform/QtFileDialog.h"
#include "platform/QtMessageBox.h"
#include "resources/Resources.h"
#include "wizard/HandlerGuard.h"
#include "wizard/cnMain.h"

// The conversion wizard: the host window is the only entry. --version alone prints the version
// without opening a window, before any display is needed.
int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "kpconvert " KP_VERSION "\n";
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KP_VERSION));
    QApplication::setWindowIcon(kp::ProgramIcon());

    // Qt's own texts (file dialog, message boxes) in Italian, whatever the machine's locale.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }

    kp::QtMessageBox messages;
    kp::QtFileDialog fileDialog;
    std::unique_ptr<kp::cnMain> window;
    kp::RunHandler(messages, [&] {
        window = std::make_unique<kp::cnMain>(messages, fileDialog);
        window->show();
    });
    return QApplication::exec();
}
