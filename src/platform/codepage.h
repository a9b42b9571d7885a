#pragma once
// The system's 8-bit code page: the ANSI code page on Windows, GB18030 (the superset of the
// Chinese Windows code page 936) elsewhere. Header only, so every layer can use it.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace codepage {

inline QStringEncoder Encoder() {
#ifdef Q_OS_WIN
    return QStringEncoder(QStringConverter::System);
#else
    return QStringEncoder("GB18030");
#endif
}

inline QStringDecoder Decoder() {
#ifdef Q_OS_WIN
    return QStringDecoder(QStringConverter::System);
#else
    return QStringDecoder("GB18030");
#endif
}

// Characters the code page cannot hold become "?". One encoder a thread: making one looks the
// code page up, which costs more than encoding an identity number.
inline QByteArray FromUnicode(const QString& text) {
    thread_local QStringEncoder enc = Encoder();
    enc.resetState();
    return enc.encode(text);
}

inline QString ToUnicode(const QByteArray& bytes) {
    QStringDecoder dec = Decoder();
    return dec.decode(bytes);
}

}  // namespace codepage
