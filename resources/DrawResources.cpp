// Draws the program's icon and the wizard's side picture into the folder given as the only
// argument; the build ships both as Qt resources.
#include <QDir>
#include <QImage>
#include <QVector>
#include <QtGlobal>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kIconSize = 32;

// The standard 16 colours of a 16-colour icon.
enum IconColour : uchar {
    Black,
    DarkRed,
    DarkGreen,
    DarkYellow,
    DarkBlue,
    DarkMagenta,
    DarkCyan,
    LightGrey,
    DarkGrey,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    White
};

const QVector<QRgb> kIconPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

using Mask = std::array<std::array<bool, kIconSize>, kIconSize>;  // [y][x]

// The arrow along the top edge, pointing right: a shaft three pixels thick and a head whose
// tip stands at x = 27.
Mask TopArrow() {
    Mask arrow{};
    for (int x = 7; x <= 21; ++x) {
        for (int y = 4; y <= 6; ++y) arrow[y][x] = true;
    }
    for (int x = 21; x <= 27; ++x) {
        const int half = (27 - x) * 2 / 3;
        for (int y = 5 - half; y <= 5 + half; ++y) arrow[y][x] = true;
    }
    return arrow;
}

// The same shape turned a quarter clockwise about the icon's centre.
Mask QuarterTurn(const Mask& mask) {
    Mask turned{};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) turned[x][kIconSize - 1 - y] = mask[y][x];
    }
    return turned;
}

// Four coloured squares, a dark-blue centre, and four light-grey arrows, outlined in black,
// circling the centre clockwise.
QImage DrawIcon() {
    QImage icon(kIconSize, kIconSize, QImage::Format_Indexed8);
    icon.setColorTable(kIconPalette);
    const int half = kIconSize / 2;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const bool left = x < half;
            const bool top = y < half;
            icon.setPixel(x, y, top ? (left ? Green : Yellow) : (left ? Magenta : Cyan));
        }
    }
    for (int y = 10; y <= 21; ++y) {
        for (int x = 10; x <= 21; ++x) icon.setPixel(x, y, DarkBlue);
    }

    Mask arrows{};
    Mask arrow = TopArrow();
    for (int turn = 0; turn < 4; ++turn, arrow = QuarterTurn(arrow)) {
        for (int y = 0; y < kIconSize; ++y) {
            for (int x = 0; x < kIconSize; ++x) arrows[y][x] = arrows[y][x] || arrow[y][x];
        }
    }
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            if (arrows[y][x]) {
                icon.setPixel(x, y, LightGrey);
                continue;
            }
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < kIconSize && ny < kIconSize && arrows[ny][nx]) {
                        icon.setPixel(x, y, Black);
                    }
                }
            }
        }
    }
    return icon;
}

constexpr int kPictureWidth = 134;
constexpr int kPictureHeight = 267;
constexpr int kPictureBands = 33;

// A left-to-right gradient from light green to dark green in 33 bands, every column one colour.
QImage DrawPicture() {
    QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB888);
    const int lastBand = kPictureBands - 1;
    for (int x = 0; x < kPictureWidth; ++x) {
        const int band = (x * 2 * lastBand + kPictureWidth - 1) / (2 * (kPictureWidth - 1));
        const auto shade = [&](int from, int to) { return from + (to - from) * band / lastBand; };
        const QRgb colour = qRgb(shade(148, 0), shade(255, 132), shade(148, 0));
        for (int y = 0; y < kPictureHeight; ++y) picture.setPixel(x, y, colour);
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CARTELLA\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!DrawIcon().save(folder.filePath(QStringLiteral("kpconvert.png"))) ||
        !DrawPicture().save(folder.filePath(QStringLiteral("wizard-picture.png")))) {
        std::fprintf(stderr, "%s: impossibile scrivere le immagini in %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
