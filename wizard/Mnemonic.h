#pragma once

#include <QString>

namespace kp {

// A button's caption as Qt takes it, the letter key underlined: Alt and that letter press the
// button. The caption shows as written; key is its first letter of that case to underline.
inline QString WithMnemonic(const char* caption, QChar key) {
    QString text = QString::fromUtf8(caption);
    const qsizetype at = text.indexOf(key);
    if (at >= 0) text.insert(at, QLatin1Char('&'));
    return text;
}

}  // namespace kp
