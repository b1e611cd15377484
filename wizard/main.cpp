#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "platform/MessageBox.h"
#include "platform/QtFileDialog.h"
#include "platform/QtMessageBox.h"
#include "resources/Resources.h"
#include "wizard/HandlerGuard.h"
#include "wizard/cnMain.h"

// The conversion wizard: no arguments, the host window is the only entry.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("2.0.0.0"));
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
