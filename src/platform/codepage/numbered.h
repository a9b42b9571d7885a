#pragma once
// Text in a numbered Windows code page that a file names as its own (1252, 936, ...), whatever
// the system's code page is: Windows' own conversion there, Qt's codecs elsewhere (a Qt for
// Windows built without ICU knows no code page by name).
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace codepage {

class NumberedDecoder {
  public:
    explicit NumberedDecoder(int codePage = 0);
    // False when this system cannot convert the code page.
    bool IsValid() const { return valid_; }
    int CodePage() const { return codePage_; }
    // One whole text: bytes that make no character, an incomplete tail included, become U+FFFD.
    QString Decode(QByteArrayView bytes);

  private:
    int codePage_;
    bool valid_ = false;
#ifndef Q_OS_WIN
    QStringDecoder decoder_;
#endif
};

}  // namespace codepage
