/*
 * Loads Qt's Italian catalogue and installs it application-wide until destruction; if loading
 * fails, Qt's texts stay as they were.
 */
#include "platform/ItalianQtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kp {

ItalianQtTexts::ItalianQtTexts() {
    if (translator_.load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator_);
}

ItalianQtTexts::~ItalianQtTexts() {
    QCoreApplication::removeTranslator(&translator_);
}

}  // namespace kp
