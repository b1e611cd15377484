// Saves a screenshot of the whole X screen once it has settled, for the end-to-end test.
//   kpscreengrab OUTPUT.png [PREVIOUS.png]
// With PREVIOUS, waits first until the screen differs from it in a whole region, not in a
// blinking text cursor or a focus frame: the program has reacted to the last key. Settled means
// two grabs in a row alike but for such details. Gives up after a minute with status 1.
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

// A new step or window changes thousands of pixels; a cursor or a focus frame a few hundred.
constexpr long kChangedPixels = 3000;
constexpr long kSettledPixels = 1000;

QImage Grab() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

long DifferingPixels(const QImage& one, const QImage& other) {
    if (one.size() != other.size()) return one.width() * one.height();
    long differing = 0;
    for (int y = 0; y < one.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(one.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(other.constScanLine(y));
        for (int x = 0; x < one.width(); ++x) differing += a[x] != b[x] ? 1 : 0;
    }
    return differing;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "uso: kpscreengrab OUTPUT.png [PREVIOUS.png]\n");
        return 2;
    }
    const QImage previous =
        arguments.size() == 3 ? QImage(arguments[2]).convertToFormat(QImage::Format_RGB32) : QImage();
    const QDeadlineTimer deadline(60'000);
    QImage last;
    while (!deadline.hasExpired()) {
        const QImage now = Grab();
        const bool changed = previous.isNull() || DifferingPixels(now, previous) >= kChangedPixels;
        if (changed && !last.isNull() && DifferingPixels(now, last) < kSettledPixels) {
            return now.save(arguments[1]) ? 0 : 1;
        }
        last = now;
        QThread::msleep(150);
    }
    std::fprintf(stderr, "kpscreengrab: lo schermo non si è assestato\n");
    return 1;
}
