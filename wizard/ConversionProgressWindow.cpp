/*
 * Shows a conversion's progress in a delayed modal window and passes the run's messages on to
 * another message box. A report made on any thread is queued to the window's thread, where it
 * becomes a bar value and a phase text. A single-shot timer brings the window up; the first
 * message stops it and hides the window for good, while later reports still update the hidden bar.
 */
#include "wizard/ConversionProgressWindow.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "conversion/UserTexts.h"

namespace kp {
namespace {

constexpr const char* kTitle = "Conversione dell'archivio in corso";
// Steps of the bar over the whole run: a fraction of 0.4237 becomes 424, which %p shows as 42.
constexpr int kScale = 1000;
constexpr int kWidth = 360;
// Short runs end before the window would be worth showing.
constexpr int kShowAfterMilliseconds = 500;

}  // namespace

// Refuses to close, whatever asks: the window manager's close button, Alt+F4.
class ConversionProgressWindow::Window final : public QWidget {
  public:
    explicit Window(QWidget* parent)
        : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

ConversionProgressWindow::ConversionProgressWindow(MessageBox& messages, QWidget* parent)
    : messages_(messages),
      window_(new Window(parent)),
      bar_(new QProgressBar(window_)),
      showing_(new QTimer(window_)) {
    window_->setWindowTitle(QString::fromUtf8(kTitle));
    window_->setWindowModality(Qt::ApplicationModal);
    bar_->setRange(0, kScale);
    bar_->setValue(0);
    bar_->setTextVisible(true);
    // Leaves the bar without text until the first report names a phase.
    bar_->setFormat(QString());
    auto* layout = new QVBoxLayout(window_);
    layout->addWidget(bar_);
    window_->setFixedSize(kWidth, window_->sizeHint().height());
    showing_->setSingleShot(true);
    QObject::connect(showing_, &QTimer::timeout, window_, [this] { ShowCentred(); });
    showing_->start(kShowAfterMilliseconds);
}

ConversionProgressWindow::~ConversionProgressWindow() {
    // Takes the bar, the timer and the reports still queued along with it; those calls capture
    // this and must not outlive it.
    delete window_;
}

void ConversionProgressWindow::Report(const conversion::ConversionProgress& progress) {
    const int value = static_cast<int>(std::lround(conversion::WholeRunFraction(progress) * kScale));
    // The bar never moves back: after 500, a report worth 480 leaves it at 500, though the phase
    // text still changes.
    bar_->setValue(std::max(bar_->value(), value));
    bar_->setFormat(QString::fromUtf8(conversion::PhaseLabel(progress.phase)) + QStringLiteral("... %p%"));
}

void ConversionProgressWindow::ShowCentred() {
    window_->adjustSize();
    // Centres over the top-level window that holds the parent, so a parent is required.
    window_->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window_->size(),
                                      window_->parentWidget()->window()->geometry())
                      .topLeft());
    window_->show();
}

void ConversionProgressWindow::Show(const std::string& text, MessageStyle style,
                                    const std::optional<std::string>& title) {
    // Once a message is up the window stays away, or, modal, it would stand over the message.
    showing_->stop();
    window_->hide();
    messages_.Show(text, style, title);
}

conversion::ProgressCallback ConversionProgressWindow::FromAnyThread() {
    return [this](const conversion::ConversionProgress& progress) {
        // Queued even when called on the window thread; the report is copied, since the caller's
        // may be gone when it is handled.
        QMetaObject::invokeMethod(
            window_, [this, progress] { Report(progress); }, Qt::QueuedConnection);
    };
}

QObject* ConversionProgressWindow::Context() {
    return window_;
}

}  // namespace kp
