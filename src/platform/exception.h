#pragma once
// Base of every error the program raises itself; carries a user-facing (Chinese) message.
#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
  public:
    explicit Exception(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

  private:
    QString message_;
    std::string utf8_;
};

// Raised by the data-access components themselves (closed query, missing field, no connection).
class EDatabaseError : public Exception {
  public:
    using Exception::Exception;
};

// Raised when the database engine refuses a statement; the connection's Errors hold the details.
class EOleException : public Exception {
  public:
    using Exception::Exception;
};
