#pragma once

#include <QTranslator>

namespace kp {

// Qt's own texts (file dialog, message boxes) in Italian, whatever the machine's locale, while
// this object lives.
class ItalianQtTexts {
  public:
    ItalianQtTexts();
    ~ItalianQtTexts();
    ItalianQtTexts(const ItalianQtTexts&) = delete;
    ItalianQtTexts& operator=(const ItalianQtTexts&) = delete;

  private:
    QTranslator translator_;
};

}  // namespace kp
