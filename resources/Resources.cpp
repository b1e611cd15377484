/*
 * Builds both images from Qt resource paths; QPixmap needs an existing QGuiApplication.
 */
#include "resources/Resources.h"

namespace kp {

QIcon ProgramIcon() {
    return QIcon(QString::fromUtf8(kIconResource));
}

QPixmap WizardPicture() {
    return QPixmap(QString::fromUtf8(kWizardPictureResource));
}

}  // namespace kp
