#pragma once

#include <QIcon>
#include <QPixmap>

namespace kp {

// The program's icon (32 x 32, 16 colours) and the wizard's side picture (134 x 267, 24-bit).
inline constexpr const char* kIconResource = ":/kp/kpconvert.png";
inline constexpr const char* kWizardPictureResource = ":/kp/wizard-picture.png";

QIcon ProgramIcon();
QPixmap WizardPicture();

}  // namespace kp
