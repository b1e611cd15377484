#include "wizard/ConversionProgressWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "conversion/ConversionTexts.h"

namespace kp {
namespace {

constexpr const char* kTitle = "Conversione dell'archivio in corso";
constexpr int kScale = 1000;
constexpr int kWidth = 360;
// Short runs end before the window would be worth showing.
constexpr int kShowAfterMilliseconds = 500;

}  // namespace

ConversionProgressWindow::ConversionProgressWindow(MessageBox& messages, QWidget* parent)
    : messages_(messages),
      window_(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      phase_(new QLabel(&window_)),
      bar_(new QProgressBar(&window_)) {
    window_.setWindowTitle(QString::fromUtf8(kTitle));
    window_.setWindowModality(Qt::ApplicationModal);
    window_.setFixedWidth(kWidth);
    bar_->setRange(0, kScale);
    auto* layout = new QVBoxLayout(&window_);
    layout->addWidget(phase_);
    layout->addWidget(bar_);
    running_.start();
}

void ConversionProgressWindow::Report(const ConversionProgress& progress) {
    phase_->setText(QString::fromUtf8(conversion::PhaseLabel(progress.phase)) + QStringLiteral("..."));
    const auto done = progress.total == 0 ? kScale : progress.done * kScale / progress.total;
    bar_->setValue(static_cast<int>(std::min<std::uint64_t>(done, kScale)));
    if (!window_.isVisible() && running_.hasExpired(kShowAfterMilliseconds)) {
        window_.adjustSize();
        window_.move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window_.size(),
                                         window_.parentWidget()->window()->geometry())
                         .topLeft());
        window_.show();
    }
    // Lets the windows repaint; being modal, the window keeps the user's input from the wizard.
    if (window_.isVisible()) QCoreApplication::processEvents();
}

void ConversionProgressWindow::Show(const std::string& text, MessageStyle style,
                                    const std::optional<std::string>& title) {
    window_.hide();
    messages_.Show(text, style, title);
}

}  // namespace kp
