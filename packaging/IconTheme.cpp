// Writes the program's icon into a hicolor icon theme tree, at each size given, scaled from the
// 32 x 32 original by nearest neighbour: no pixel is blended, so the icon stays sharp and keeps
// its 16 colours at every size.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "resources/Resources.h"

namespace {

constexpr const char* kIconName = "kpconvert.png";

bool WriteSize(const QImage& original, const QDir& theme, int size) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    return theme.mkpath(folder) &&
           original.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
               .save(theme.filePath(folder + QLatin1Char('/') + QLatin1String(kIconName)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "uso: %s CARTELLA DIMENSIONE...\n", argv[0]);
        return 2;
    }
    const QImage original(QString::fromUtf8(kp::kIconResource));
    if (original.isNull()) {
        std::fprintf(stderr, "%s: l'icona del programma non si legge\n", argv[0]);
        return 1;
    }
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        bool isNumber = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&isNumber);
        if (!isNumber || size <= 0) {
            std::fprintf(stderr, "%s: dimensione non valida: %s\n", argv[0], argv[i]);
            return 2;
        }
        if (!WriteSize(original, theme, size)) {
            std::fprintf(stderr, "%s: impossibile scrivere l'icona di %d pixel in %s\n", argv[0], size,
                         argv[1]);
            return 1;
        }
    }
    return 0;
}
